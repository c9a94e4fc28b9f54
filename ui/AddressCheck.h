// The address book check: paste lines or open a CSV, choose the address and
// code columns (guessed), run, and read each row's state in a table that can
// be filtered, saved as CSV with two columns added, and copied.
#pragma once

#include "AddressBook.h"

#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class AddressCheckModel;

class TfAddressCheck : public QDialog {
    Q_OBJECT
public:
    // `dataFolder`: the set the addresses are matched against.
    explicit TfAddressCheck(std::filesystem::path dataFolder, QWidget* parent = nullptr);
    ~TfAddressCheck() override;

    // Reads an address book (what 「CSVを開く」 does after its dialog).
    void openFile(const QString& path);
    // Writes the rows with 判定 and 郵便番号 added, in the input's encoding.
    void saveFile(const QString& path);

    QPlainTextEdit* edLines;
    QPushButton* btOpen;
    QLabel* lblSource;
    QComboBox* cbAddressColumn;
    QComboBox* cbCodeColumn;
    QPushButton* btRun;
    QPushButton* btCancel;
    QProgressBar* pbProgress;
    QComboBox* cbFilter;
    QTableView* tblResult;
    QLabel* lblSummary;
    QPushButton* btSave;
    QPushButton* btCopy;
    QPushButton* btClose;

    struct Row {
        std::string text; // the record as read, without its line ending
        std::string ending;
        std::size_t line = 0;
        // A record too long to hold: where it is kept in longRows, and its size.
        std::uint64_t offset = 0, size = 0;
        bool tooLong = false;
        bool header = false;
        bool checked = false;
        CheckResult result;
    };

private:
    void btOpenClick();
    void btRunClick();
    void btCancelClick();
    void btSaveClick();
    void btCopyClick();
    void cbFilterChange();
    void edLinesChange();

    const AddressIndex& index();
    void load(std::FILE* in, const QString& source);
    void guessColumns();
    void runStep();
    void showSummary();
    QString decode(std::string_view bytes) const;

    std::filesystem::path dataFolder;
    std::unique_ptr<AddressIndex> addressIndex;
    std::vector<Row> rows;
    TextEncoding encoding = TextEncoding::Undecided;
    bool hadBom = false;
    QString sourceFile; // empty when the rows came from edLines
    // The records too long to hold, as read: saving never reads the book again.
    std::shared_ptr<std::FILE> longRows;
    bool loading = false; // edLines is being set by the program
    std::size_t next = 0; // the next row a run checks
    bool cancelled = false;
    AddressCheckModel* model;
    QSortFilterProxyModel* filter;
};
