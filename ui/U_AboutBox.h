// The version box of the Help menu.
#pragma once

#include <QDialog>

#include <filesystem>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The data line describes the set in dataFolder.
    explicit TAboutBox(const std::filesystem::path& dataFolder, QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    // The data set's date and number of towns, read each time the box is shown.
    QLabel* DataSet;
    QLabel* Copyright;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const std::filesystem::path dataFolder;
};
