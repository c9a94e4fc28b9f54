// The settings window: the addresses the online update downloads the national
// list archive and, after it, the office list archive from.
#pragma once

#include <QDialog>

#include <filesystem>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmProperty : public QDialog {
    Q_OBJECT
public:
    // The settings of the data folder `dataFolder`.
    explicit TfrmProperty(std::filesystem::path dataFolder, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* editZipFileURL;
    QLabel* Label2;
    QLineEdit* editOfficeFileURL;
    QPushButton* btnUpdate;
    QPushButton* btnClose;

    void FormCreate();
    void btnUpdateClick();
    void btnCloseClick();

private:
    const std::filesystem::path dataFolder;
};
