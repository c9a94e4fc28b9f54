// The settings window: the one setting, the address the online update
// downloads the list archive from.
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
    QPushButton* btnUpdate;
    QPushButton* btnClose;

    void FormCreate();
    void btnUpdateClick();
    void btnCloseClick();

private:
    const std::filesystem::path dataFolder;
};
