// The file import window: converts a national list the user already has on
// disk (KEN_ALL.CSV itself, or an LHA or ZIP archive holding it) into the data
// files of the data folder it is given.
#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TZipInportMain : public QDialog {
    Q_OBJECT
public:
    // Imports into `dataFolder`, whose folder the file dialog opens in.
    explicit TZipInportMain(std::filesystem::path dataFolder, QWidget* parent = nullptr);

    QLabel* lbState;
    QLineEdit* EdFilename;
    QPushButton* BtOpenFile;
    QPushButton* btInport;
    QPushButton* btCancel;
    QFileDialog* OpenDialog = nullptr; // made at the first 参照

    void FormCreate();
    void BtOpenFileClick();
    void btInportClick();
    void btCancelClick();

private:
    // True when the chosen file was converted into the data files; false
    // with the reason otherwise.
    bool importChosenFile(const QString& chosen, QString* reason, QString* note = nullptr);

    const std::filesystem::path dataFolder;
    // Where 参照 opens: the user's documents at first, then the folder last chosen from.
    QString lastFolder;
};
