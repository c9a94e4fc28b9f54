// The address book check: paste lines or open a CSV, choose the address and
// code columns (guessed), run, and read each row's state in a table that can
// be filtered, saved as CSV with two columns added, and copied.
#pragma once

#include "Operations.h"
#include "addresses/AddressBook.h"

#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QLabel;
class QListWidget;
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
    // Writes the rows with 判定 and 郵便番号 added, in the input's encoding;
    // a book saved so before gets its pair replaced, not a second one.
    void saveFile(const QString& path);
    // Where 「CSV で保存」 proposes to save: beside the book, named after it.
    QString suggestedSavePath() const;

    QPlainTextEdit* edLines;
    QPushButton* btOpen;
    QLabel* lblSource;
    // The address columns, ticked: several are joined in column order.
    QListWidget* lstAddressColumns;
    QComboBox* cbCodeColumn;
    QPushButton* btRun;
    QPushButton* btCancel;
    QProgressBar* pbProgress;
    QComboBox* cbFilter;
    QTableView* tblResult;
    QLabel* lblSummary;
    // How to get the office list, shown when a code needs it to be judged.
    QLabel* lblOfficeHint;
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
    void lstAddressColumnsChange();

    const AddressIndex& index();
    void load(std::FILE* in, const QString& source);
    void guessColumns();
    void runStep();
    void showSummary();
    QString decode(std::string_view bytes) const;
    std::vector<int> chosenAddressColumns() const;
    // The record as it goes back into a file: without the pair of a check before.
    std::string_view ownFields(const Row& row) const;

    std::filesystem::path dataFolder;
    AddressIndexCache addressIndexes;
    const AddressIndex* runIndex = nullptr; // the index a run checks its rows with
    std::vector<Row> rows;
    TextEncoding encoding = TextEncoding::Undecided;
    bool hadBom = false;
    // The book ends with the 判定 and 郵便番号 columns of a check before.
    bool checkedBefore = false;
    QString sourceFile; // empty when the rows came from edLines
    // The records too long to hold, as read: saving never reads the book again.
    std::shared_ptr<std::FILE> longRows;
    bool loading = false; // edLines is being set by the program
    std::size_t next = 0; // the next row a run checks
    bool cancelled = false;
    AddressCheckModel* model;
    QSortFilterProxyModel* filter;
};
