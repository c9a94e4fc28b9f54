/*
 * Checks the postal codes written in an address list against the data set and lets the user
 * filter, copy or save the verdicts. A list comes from a CSV file or from pasted lines; both ways
 * end in load, which fills `rows` with undecoded bytes, settles the encoding and guesses the
 * columns. btRunClick then starts runStep, which judges one slice of `rows` and queues itself
 * again until the end or a cancel. The table model reads the same `rows` by reference and decodes
 * a field when a view asks for it, with a filter proxy in between. Saving writes the stored bytes
 * back with the verdict columns put before each line ending.
 */
#include "AddressCheck.h"

#include "Operations.h"
#include "Platform.h"
#include "U_EOrpex.h"
#include "base/SystemErrorText.h"
#include "text/Cp932.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace {

// Rows checked between two looks at the event loop, so that 中止 and the
// progress bar stay alive on a long list.
constexpr std::size_t kRowsPerStep = 2000;

// The order is shared: headerData indexes its names by it, and btCopyClick copies from ColAddress
// up to ColumnCount, which must stay last.
enum Column { ColLine, ColAddress, ColWritten, ColState, ColCode, ColumnCount };

QString stateText(CheckState state)
{
    return QString::fromUtf8(CheckStateText(state));
}

// The filter's entries besides the states themselves.
constexpr int kShowAll = -1;
// Both are negative so that they cannot meet a state's number, which the filter's entries carry as
// data from 0 up.
constexpr int kShowProblems = -2;

// A state that needs the user: wrong or unread rows in red, rows to decide in yellow.
bool isWrong(CheckState state)
{
    return state == CheckState::Differs || state == CheckState::NotFound || state == CheckState::Unreadable;
}

// The fields of a record after which a check before added its pair: the
// record without its last two fields, as written.
std::string_view withoutLastTwoFields(std::string_view record)
{
    // Positions of the commas that part fields. The scan goes by bytes in either encoding: the
    // second byte of a CP932 character is never a comma or a double quote, and UTF-8 uses no ASCII
    // bytes inside a longer character.
    std::vector<std::size_t> commas;
    bool quoted = false, fieldStart = true;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            if (c == '"') quoted = false; // a doubled quote opens again at once
        } else if (c == '"' && fieldStart) {
            quoted = true;
        } else if (c == ',') {
            commas.push_back(i);
        }
        fieldStart = !quoted && c == ',';
    }
    // With commas c0, c1, c2 the record has four fields and the cut falls at c1, so
    // "A,100-0001,S,100-0001" becomes "A,100-0001". With fewer than two commas there is no pair to
    // take off and the record comes back whole. The result is a view into the caller's bytes.
    if (commas.size() < 2) return record;
    return record.substr(0, commas[commas.size() - 2]);
}

} // namespace

// The rows as a table: line, address, written code, state and the right code.
class AddressCheckModel : public QAbstractTableModel {
public:
    explicit AddressCheckModel(const std::vector<TfAddressCheck::Row>& rows)
        : rows(rows)
    {
    }
    std::vector<int> addressColumns;
    int codeColumn = -1;
    // Turns a field's bytes into text by the book's encoding, which the dialog knows; it must be
    // set before a view asks for an address or a written code.
    std::function<QString(std::string_view)> decode;

    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowsChanged(std::size_t from, std::size_t to)
    {
        // The lower right corner of dataChanged is inclusive, hence `to` - 1; an empty range would
        // name a corner above its start and is not announced.
        if (from < to) Q_EMIT dataChanged(index(int(from), 0), index(int(to) - 1, ColumnCount - 1));
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const names[] = { "行", "住所", "書かれた郵便番号", "判定", "郵便番号" };
        return QString::fromUtf8(names[section]);
    }
    // The state as a number for the filter; none for a header or a row not checked yet.
    static constexpr int StateRole = Qt::UserRole;

    QVariant data(const QModelIndex& at, int role) const override
    {
        if (!at.isValid()) return {};
        const TfAddressCheck::Row& row = rows[std::size_t(at.row())];
        // A header row is skipped by the run and has no result of its own, so it gets neither
        // colour, icon nor state number.
        const bool judged = row.checked && !row.header;
        switch (role) {
        case StateRole:
            // A row without a verdict gives an empty value, which the filter sees as an empty
            // string: it passes the show-all pattern and fails the patterns that ask for digits.
            return judged ? QVariant(int(row.result.state)) : QVariant();
        case Qt::BackgroundRole:
            if (!judged || row.result.state == CheckState::Fits) return {};
            return isWrong(row.result.state) ? QColor(255, 214, 214) : QColor(255, 240, 190);
        case Qt::DecorationRole:
            if (!judged || row.result.state == CheckState::Fits || at.column() != ColState) return {};
            return QApplication::style()->standardIcon(
                isWrong(row.result.state) ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation);
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            break;
        default:
            return {};
        }
        switch (at.column()) {
        case ColLine:
            // The book's record number, as a spreadsheet numbers its rows: a
            // field holding a line break does not shift the rows after it.
            return qulonglong(at.row() + 1);
        case ColAddress: {
            if (row.tooLong) return QStringLiteral("（1 MiB を超える行）");
            // The record is split anew at each request, because a row keeps its bytes and not its
            // fields. Records may differ in length, so a chosen column can lie beyond the end of
            // this one and is then left out, as an empty field is; the others are joined by a
            // single space.
            const auto fields = SplitCsvRecord(row.text);
            QStringList parts;
            for (const int column : addressColumns)
                if (column >= 0 && column < int(fields.size()) && !fields[std::size_t(column)].empty())
                    parts << decode(fields[std::size_t(column)]);
            return parts.join(QLatin1Char(' '));
        }
        case ColWritten: {
            if (row.tooLong) return QString();
            const auto fields = SplitCsvRecord(row.text);
            // -1 stands for no code column, the first entry of the combo box.
            if (codeColumn < 0 || codeColumn >= int(fields.size())) return QString();
            return decode(fields[std::size_t(codeColumn)]);
        }
        case ColState:
            if (row.header) return QStringLiteral("（見出し）");
            return row.checked ? stateText(row.result.state) : QString();
        case ColCode:
            return row.checked ? QString::fromStdString(row.result.codeColumn()) : QString();
        default:
            return {};
        }
    }

private:
    // The dialog's own vector, not a copy: it has to outlive the model, and a change to it shows
    // in the views only after reset or rowsChanged.
    const std::vector<TfAddressCheck::Row>& rows;
};

TfAddressCheck::TfAddressCheck(std::filesystem::path folder, QWidget* parent)
    : QDialog(parent)
    , dataFolder(std::move(folder))
{
    setObjectName(QStringLiteral("TfAddressCheck"));
    setWindowTitle(QStringLiteral("住所録の郵便番号チェック"));
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    edLines = named(new QPlainTextEdit(this), "edLines");
    edLines->setPlaceholderText(
        QStringLiteral("住所を 1 行に 1 件ずつ貼り付けるか（「住所,郵便番号」の CSV や、表計算ソフトからコピーした"
                       "タブ区切りの行も可）、CSV ファイルを開いてください。"));
    edLines->setMaximumHeight(110);
    btOpen = named(new QPushButton(QStringLiteral("CSV を開く..."), this), "btOpen");
    lblSource = named(new QLabel(this), "lblSource");
    lstAddressColumns = named(new QListWidget(this), "lstAddressColumns");
    // One line of ticked columns, wrapped when the book is wide.
    lstAddressColumns->setFlow(QListView::LeftToRight);
    lstAddressColumns->setWrapping(true);
    lstAddressColumns->setFixedHeight(2 * lstAddressColumns->fontMetrics().height() + 14);
    lstAddressColumns->setToolTip(
        QStringLiteral("住所が入っている列にチェックを付けます。複数の列（都道府県、市区町村、番地、建物など）は"
                       "左から順につないで 1 つの住所として調べます。"));
    cbCodeColumn = named(new QComboBox(this), "cbCodeColumn");
    btRun = named(new QPushButton(QStringLiteral("チェック"), this), "btRun");
    btCancel = named(new QPushButton(QStringLiteral("中止"), this), "btCancel");
    btCancel->setEnabled(false);
    pbProgress = named(new QProgressBar(this), "pbProgress");
    pbProgress->setValue(0);
    cbFilter = named(new QComboBox(this), "cbFilter");
    // The positions matter as well as the data: showSummary rewrites the text of entry 1 for the
    // problems and of entry s + 2 for state s, so a new entry placed before the states shifts them
    // all.
    cbFilter->addItem(QStringLiteral("すべて"), kShowAll);
    cbFilter->addItem(QStringLiteral("一致以外"), kShowProblems);
    for (int s = 0; s < kCheckStateCount; ++s)
        cbFilter->addItem(stateText(CheckState(s)), s);
    tblResult = named(new QTableView(this), "tblResult");
    lblSummary = named(new QLabel(this), "lblSummary");
    lblOfficeHint = named(new QLabel(this), "lblOfficeHint");
    lblOfficeHint->setWordWrap(true);
    lblOfficeHint->setText(QStringLiteral("「事業所リストが必要」の行の郵便番号は、大口事業所の個別番号かもしれません。"
                                          "事業所リストがあれば判定できます。メインウィンドウのメニュー「ファイル」→"
                                          "「郵便番号データの更新」→「オンライン更新」で取得できます。"));
    lblOfficeHint->hide();
    btSave = named(new QPushButton(QStringLiteral("CSV で保存..."), this), "btSave");
    btCopy = named(new QPushButton(QStringLiteral("コピー"), this), "btCopy");
    btClose = named(new QPushButton(QStringLiteral("閉じる"), this), "btClose");
    btSave->setEnabled(false);
    btCopy->setEnabled(false);

    // The model gets no parent, so the destructor has to delete it. Its decode goes through the
    // dialog at each call and thus follows the encoding of whichever book is loaded.
    model = new AddressCheckModel(rows);
    model->decode = [this](std::string_view bytes) { return decode(bytes); };
    filter = new QSortFilterProxyModel(this);
    filter->setSourceModel(model);
    // The filter matches the state's number and not the words in that column, so its patterns do
    // not depend on the texts shown.
    filter->setFilterKeyColumn(ColState);
    filter->setFilterRole(AddressCheckModel::StateRole);
    tblResult->setModel(filter);
    tblResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblResult->verticalHeader()->hide();
    tblResult->horizontalHeader()->setSectionResizeMode(ColAddress, QHeaderView::Stretch);
    tblResult->setColumnWidth(ColLine, 50);
    tblResult->setColumnWidth(ColWritten, 120);
    tblResult->setColumnWidth(ColState, 90);
    tblResult->setColumnWidth(ColCode, 150);

    auto* source = new QHBoxLayout;
    source->addWidget(btOpen);
    source->addWidget(lblSource, 1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(new QLabel(QStringLiteral("住所の列"), this));
    columns->addWidget(lstAddressColumns, 1);
    columns->addWidget(new QLabel(QStringLiteral("郵便番号の列"), this));
    columns->addWidget(cbCodeColumn, 1);
    columns->addWidget(btRun);
    columns->addWidget(btCancel);
    auto* shown = new QHBoxLayout;
    shown->addWidget(new QLabel(QStringLiteral("表示"), this));
    shown->addWidget(cbFilter);
    shown->addWidget(pbProgress, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblSummary, 1);
    bottom->addWidget(btSave);
    bottom->addWidget(btCopy);
    bottom->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edLines);
    layout->addLayout(source);
    layout->addLayout(columns);
    layout->addLayout(shown);
    layout->addWidget(tblResult, 1);
    layout->addWidget(lblOfficeHint);
    layout->addLayout(bottom);
    resize(760, 540);

    // The handlers are connected last: filling cbFilter above already changes its current index,
    // and cbFilterChange needs `filter`, which did not exist then.
    connect(btOpen, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btOpenClick));
    connect(btRun, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btRunClick));
    connect(btCancel, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btCancelClick));
    connect(btSave, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btSaveClick));
    connect(btCopy, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btCopyClick));
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    connect(cbFilter, &QComboBox::currentIndexChanged, this, guarded(this, &TfAddressCheck::cbFilterChange));
    connect(edLines, &QPlainTextEdit::textChanged, this, guarded(this, &TfAddressCheck::edLinesChange));
    connect(
        lstAddressColumns, &QListWidget::itemChanged, this, guarded(this, &TfAddressCheck::lstAddressColumnsChange));
}

TfAddressCheck::~TfAddressCheck()
{
    // The model reads `rows`, a member: it goes first, with the filter over it.
    delete filter;
    delete model;
}

// Opens the folder's set at each call, for guessing columns as well as for a run. A run therefore
// asks once and keeps the address in runIndex instead of calling this for each step.
const AddressIndex& TfAddressCheck::index()
{
    // The set as it is now: an update since the last check is read anew.
    const auto set = std::make_shared<const OpenSet>(dataFolder);
    WaitCursor wait;
    return addressIndexes.of(set);
}

QString TfAddressCheck::decode(std::string_view bytes) const
{
    if (encoding == TextEncoding::Cp932) return fromCp932(bytes);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void TfAddressCheck::btOpenClick()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("住所録を開く"), QString(), QStringLiteral("CSV (*.csv *.txt);;すべてのファイル (*)"));
    if (!path.isEmpty()) openFile(path);
}

void TfAddressCheck::openFile(const QString& path)
{
    std::FILE* in = OpenCsvFile(QFile::encodeName(path).toStdString());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
    sourceFile = path;
    load(in, path);
    // clear() emits textChanged before it returns; without the flag edLinesChange would take the
    // emptied box for a new, empty list and throw away the rows just loaded.
    loading = true;
    edLines->clear();
    loading = false;
}

void TfAddressCheck::edLinesChange()
{
    if (loading) return;
    // Pasted lines replace an opened file as what is checked. Cells copied
    // from a spreadsheet come a tab apart: each is a column of its own.
    QString pasted = edLines->toPlainText();
    // One tab anywhere makes the whole paste tab-separated. A line without a tab then becomes a
    // single cell, and commas within a cell are part of its text; CsvField prepares each cell
    // before the commas between fields are added.
    if (pasted.contains(QLatin1Char('\t'))) {
        QStringList records;
        for (const QString& line : pasted.split(QLatin1Char('\n'))) {
            QStringList fields;
            for (const QString& cell : line.split(QLatin1Char('\t')))
                fields << QString::fromStdString(CsvField(cell.toStdString()));
            records << fields.join(QLatin1Char(','));
        }
        pasted = records.join(QLatin1Char('\n'));
    }
    // The stream made below reads straight from this buffer, so it has to live until the stream is
    // closed. `closer` is declared later and is therefore destroyed first.
    QByteArray text = pasted.toUtf8();
    sourceFile.clear();
    std::FILE* in = fmemopen(text.data(), std::size_t(text.size()), "rb");
    // Both are tested because fmemopen may refuse a length of zero or may return a stream for it,
    // which then still has to be closed.
    if (text.isEmpty() || !in) {
        if (in) std::fclose(in);
        rows.clear();
        model->reset();
        lblSource->clear();
        return;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
    load(in, QString());
}

// Replaces the current book by the records of `in`, which stays the caller's to close. The order
// counts: the encoding must be settled before the fields are decoded to look for an earlier
// verdict pair, checkedBefore must be known before guessColumns leaves that pair out, and the
// model is reset once its columns are set.
void TfAddressCheck::load(std::FILE* in, const QString& source)
{
    // A run still going is stopped before its rows disappear; the step it has queued finds
    // `cancelled` set and returns. With no run going this does nothing.
    btCancelClick();
    rows.clear();
    longRows.reset();
    encoding = TextEncoding::Undecided;
    CsvReader reader(in);
    CsvReader::Record record;
    QStringList longLines;
    while (reader.next(record)) {
        Row row;
        row.line = record.line;
        row.tooLong = record.tooLong;
        if (record.tooLong) {
            // Not held in memory: kept aside in a scratch file, for saving.
            if (!longRows) longRows.reset(std::tmpfile(), std::fclose);
            if (!longRows || std::fseek(longRows.get(), 0, SEEK_END) != 0)
                throw StoreError("一時ファイルを作れません: " + SystemErrorText(errno));
            // Offset and size are all that leads back to a long record. The first starts at 0; if
            // it has 2,000,000 bytes, the next starts at 2,000,000.
            row.offset = std::uint64_t(::ftello(longRows.get()));
            bool kept = true;
            // Takes first the part already read and then, through passRest, the remainder block by
            // block. After a failed write nothing more is written, yet the reader is still led to
            // the end of the record; the failure is reported afterwards.
            auto keep = [&](std::string_view block) {
                kept = kept && std::fwrite(block.data(), 1, block.size(), longRows.get()) == block.size();
                row.size += block.size();
            };
            keep(record.text);
            reader.passRest(keep, record.ending);
            // Flushing makes buffered bytes meet a full disk here, while loading, and not when the
            // user saves.
            if (!kept || std::fflush(longRows.get()) != 0)
                throw StoreError("一時ファイルに書き込めません: " + SystemErrorText(errno));
            longLines.push_back(QString::number(record.line));
        } else {
            // Each record is judged together with the decision reached so far, so the encoding
            // belongs to the book and not to a row. Records that are too long take no part.
            encoding = BookEncoding(reader.hadBom, encoding, record.text);
            row.text = std::move(record.text);
        }
        // The ending is kept apart from the text so that saving can put the new columns between
        // the two and leave each line ended as it was.
        row.ending = std::move(record.ending);
        rows.push_back(std::move(row));
        record = {};
    }
    hadBom = reader.hadBom;
    // This last call also serves a book that is empty or holds only records that are too long, for
    // which the loop never asked.
    encoding = BookEncoding(hadBom, encoding, {});
    if (reader.failed()) throw StoreError(QFile::encodeName(source).toStdString() + " を読めません");
    // A book saved by a check before ends with its 判定 and 郵便番号: named so
    // in a header, or, without one, a state (or nothing) and codes in every row.
    checkedBefore = false;
    // Matches one code, several with single spaces between, or nothing: "100-0001", "100-0001
    // 100-0002" and an empty field all pass, "1000001" does not.
    const QRegularExpression codes(QStringLiteral("^(\\d{3}-\\d{4}( \\d{3}-\\d{4})*)?$"));
    bool first = true;
    for (const Row& row : rows) {
        if (row.tooLong || row.text.empty()) continue;
        const auto fields = SplitCsvRecord(row.text);
        const QString state = fields.size() >= 3 ? decode(fields[fields.size() - 2]) : QString();
        // A record of fewer than three fields cannot hold an address and the pair. Its state is
        // left empty, which would count as known, so the code is set to "x", which the pattern
        // refuses; one such row settles that the book was not checked before.
        const QString code = fields.size() >= 3 ? decode(fields.back()) : QStringLiteral("x");
        if (first && state == QStringLiteral("判定") && code == QStringLiteral("郵便番号")) {
            checkedBefore = true;
            break;
        }
        // Only the first row that is neither empty nor too long may be the header; the same two
        // names further down are tested as ordinary values.
        first = false;
        bool known = state.isEmpty();
        for (int s = 0; s < kCheckStateCount && !known; ++s)
            known = state == stateText(CheckState(s));
        checkedBefore = known && codes.match(code).hasMatch();
        if (!checkedBefore) break;
    }
    next = rows.size();
    guessColumns();
    model->reset();
    btSave->setEnabled(false);
    btCopy->setEnabled(false);
    pbProgress->setValue(0);
    const QString kind = encoding == TextEncoding::Cp932 ? QStringLiteral("シフト JIS") : QStringLiteral("UTF-8");
    lblSource->setText((source.isEmpty() ? QStringLiteral("貼り付けた行") : source)
        + QStringLiteral("（%1 行、%2）").arg(rows.size()).arg(kind));
    lblSummary->clear();
    if (!longLines.isEmpty())
        Dialogs::message(
            this, QStringLiteral("%1 行目は 1 MiB を超えるため読めません。").arg(longLines.join(QStringLiteral("、"))));
}

// Fills the column choices from the first kBookGuessRows rows that are not too long, and gives the
// guess to the list, the combo box and the model alike, so the table shows the guessed address
// before any run.
void TfAddressCheck::guessColumns()
{
    std::vector<std::vector<std::string>> first;
    std::vector<std::string_view> records;
    std::size_t width = 0;
    for (std::size_t i = 0; i < rows.size() && first.size() < kBookGuessRows; ++i) {
        if (rows[i].tooLong) continue;
        // These are views into the rows' own text, so `rows` must not be changed before
        // GuessBookColumns has returned.
        records.push_back(rows[i].text);
        std::vector<std::string> fields;
        // The pair a check before added is not offered: it is replaced.
        for (const std::string& f : SplitCsvRecord(ownFields(rows[i]))) {
            std::string cp932;
            FieldToCp932(f, encoding, cp932);
            fields.push_back(std::move(cp932));
        }
        width = std::max(width, fields.size());
        first.push_back(std::move(fields));
    }
    const CsvColumns guess = GuessBookColumns(index(), records, encoding);
    // If the first row is too long, the guess was made from later rows, and its header must not be
    // pinned on a row it never saw.
    if (guess.header && !rows.empty() && !rows.front().tooLong) rows.front().header = true;
    // Adding items and ticking them emits itemChanged, which would call lstAddressColumnsChange
    // for a half-filled list and reset the table for each column.
    const QSignalBlocker block(lstAddressColumns);
    lstAddressColumns->clear();
    cbCodeColumn->clear();
    cbCodeColumn->addItem(QStringLiteral("（なし）"), -1);
    for (std::size_t c = 0; c < width; ++c) {
        QString sample;
        // The label shows the first value found in the column, cut to 16 characters, so that a
        // column empty in the first row can still be recognised. Labels count columns from 1, the
        // stored data from 0.
        for (const auto& fields : first)
            if (c < fields.size() && !fields[c].empty()) {
                sample = fromCp932(fields[c]).left(16);
                break;
            }
        const QString label = QStringLiteral("%1: %2").arg(c + 1).arg(sample);
        auto* item = new QListWidgetItem(label, lstAddressColumns);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        const bool address = std::find(guess.addresses.begin(), guess.addresses.end(), int(c)) != guess.addresses.end();
        item->setCheckState(address ? Qt::Checked : Qt::Unchecked);
        cbCodeColumn->addItem(label, int(c));
    }
    // Entry 0 is "none", so column c sits at c + 1: a guess of -1 selects entry 0, a guess of 2
    // selects entry 3.
    cbCodeColumn->setCurrentIndex(guess.code + 1);
    model->addressColumns = guess.addresses;
    model->codeColumn = guess.code;
}

// An item's position in the list is its column number, as guessColumns adds one item per column
// from the left. The result is ascending, and the parts of an address are joined in that order.
std::vector<int> TfAddressCheck::chosenAddressColumns() const
{
    std::vector<int> columns;
    for (int i = 0; i < lstAddressColumns->count(); ++i)
        if (lstAddressColumns->item(i)->checkState() == Qt::Checked) columns.push_back(i);
    return columns;
}

void TfAddressCheck::lstAddressColumnsChange()
{
    // The table shows the address as it will be read.
    model->addressColumns = chosenAddressColumns();
    model->reset();
}

// The row as it stood before any earlier check added its pair. The view points into row.text and
// is good only while that row is unchanged.
std::string_view TfAddressCheck::ownFields(const Row& row) const
{
    return checkedBefore ? withoutLastTwoFields(row.text) : std::string_view(row.text);
}

void TfAddressCheck::btRunClick()
{
    if (rows.empty()) {
        Dialogs::message(this, QStringLiteral("チェックする住所がありません。"));
        return;
    }
    if (chosenAddressColumns().empty()) {
        Dialogs::message(this, QStringLiteral("住所の列を選んでください。"));
        return;
    }
    // The whole run reads the set as it is now.
    runIndex = &index();
    model->addressColumns = chosenAddressColumns();
    model->codeColumn = cbCodeColumn->currentData().toInt();
    // Verdicts of the run before are dropped first, so rows that a cancelled run did not reach
    // show no state and are not counted in its summary.
    for (Row& row : rows)
        row.checked = false;
    model->reset();
    next = 0;
    cancelled = false;
    pbProgress->setRange(0, int(rows.size()));
    pbProgress->setValue(0);
    // The cancel button being enabled is also what marks a run as going: btCancelClick tests it.
    // Saving and copying open again only when a run reaches its last row, not after a cancel.
    btRun->setEnabled(false);
    btCancel->setEnabled(true);
    btSave->setEnabled(false);
    btCopy->setEnabled(false);
    runStep();
}

// Judges up to kRowsPerStep rows and returns to the event loop. A book of 5,000 rows takes three
// steps: rows 0 to 1,999, 2,000 to 3,999 and 4,000 to 4,999.
void TfAddressCheck::runStep()
{
    if (cancelled) return;
    const std::size_t from = next;
    const std::size_t to = std::min(rows.size(), next + kRowsPerStep);
    runHandler(this, [&] {
        for (; next < to; ++next) {
            Row& row = rows[next];
            // The header stays unchecked, which keeps it out of the counts.
            if (row.header) continue;
            row.result = row.tooLong
                ? CheckResult { CheckState::Unreadable, {} }
                : CheckRecord(*runIndex, row.text, encoding, model->addressColumns, model->codeColumn);
            row.checked = true;
        }
    });
    next = to;
    model->rowsChanged(from, to);
    pbProgress->setValue(int(next));
    if (next < rows.size()) {
        // A zero timer runs the next step after the events already waiting, a click on cancel
        // among them. With `this` as its context, the step is dropped if the dialog is destroyed
        // meanwhile.
        QTimer::singleShot(0, this, [this] { runStep(); });
        return;
    }
    btRun->setEnabled(true);
    btCancel->setEnabled(false);
    btSave->setEnabled(true);
    btCopy->setEnabled(true);
    filter->invalidate();
    showSummary();
}

void TfAddressCheck::btCancelClick()
{
    if (!btCancel->isEnabled()) return;
    cancelled = true;
    btRun->setEnabled(true);
    btCancel->setEnabled(false);
    // showSummary sets the whole label, so it runs first and the notice is put in front of its
    // text. Steps end at multiples of 2,000, so a book of 5,000 rows stopped after two steps reads
    // 4000 / 5000.
    showSummary();
    lblSummary->setText(QStringLiteral("中止しました（%1 / %2 行）。").arg(next).arg(rows.size()) + lblSummary->text());
}

void TfAddressCheck::showSummary()
{
    std::array<std::size_t, kCheckStateCount> counts {};
    for (const Row& row : rows)
        if (row.checked) ++counts[std::size_t(row.result.state)];
    // The filter's entries with their counts; the summary as kivona-tool writes it.
    std::size_t problems = 0;
    // Only the texts of the entries change, not their data or the selection, so the filter in
    // force stays. A state's number serves as index into the counts and therefore has to lie
    // between 0 and kCheckStateCount - 1.
    for (int s = 0; s < kCheckStateCount; ++s) {
        const std::size_t n = counts[std::size_t(s)];
        if (s != int(CheckState::Fits)) problems += n;
        cbFilter->setItemText(s + 2, stateText(CheckState(s)) + QStringLiteral("（%1）").arg(n));
    }
    cbFilter->setItemText(1, QStringLiteral("一致以外（%1）").arg(problems));
    lblSummary->setText(QString::fromStdString(BookSummary(counts)));
    lblOfficeHint->setVisible(counts[std::size_t(CheckState::OfficeListNeeded)] > 0);
}

void TfAddressCheck::cbFilterChange()
{
    const int chosen = cbFilter->currentData().toInt();
    if (chosen == kShowAll)
        filter->setFilterRegularExpression(QString());
    else if (chosen == kShowProblems)
        filter->setFilterRegularExpression(QStringLiteral("^(?!%1$)\\d+$").arg(int(CheckState::Fits)));
    else
        filter->setFilterRegularExpression(QStringLiteral("^%1$").arg(chosen));
}

QString TfAddressCheck::suggestedSavePath() const
{
    const QString suffix = QStringLiteral("_チェック結果");
    if (sourceFile.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QDir(documents.isEmpty() ? QDir::homePath() : documents).filePath(QStringLiteral("チェック結果.csv"));
    }
    const QFileInfo book(sourceFile);
    // A result checked again is proposed under its own name, not a longer one.
    QString name = book.completeBaseName();
    if (!name.endsWith(suffix)) name += suffix;
    return book.dir().filePath(name + QStringLiteral(".csv"));
}

void TfAddressCheck::btSaveClick()
{
    QFileDialog dialog(this, QStringLiteral("チェック結果を保存"), suggestedSavePath(),
        QStringLiteral("CSV (*.csv);;すべてのファイル (*)"));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString path = dialog.selectedFiles().first();
    // A desktop's own dialog may not add it.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
    saveFile(path);
}

// QSaveFile collects the output in a temporary file and puts it in place of the target at commit.
// A throw on the way leaves an existing file as it was, and the opened book itself can be the
// target, since its rows are held in memory and in the scratch file.
void TfAddressCheck::saveFile(const QString& path)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw StoreError(
            QFile::encodeName(path).toStdString() + " に書き込めません: " + out.errorString().toStdString());
    // The result of a single write is not looked at here: QSaveFile remembers a failed one, and
    // commit then returns false.
    auto write = [&](std::string_view bytes) { out.write(bytes.data(), qint64(bytes.size())); };
    write(BookPreamble(hadBom));
    for (const Row& row : rows) {
        if (row.tooLong) {
            // Copied from where it was kept when read, a block at a time.
            std::vector<char> block(64 * 1024);
            if (!longRows || ::fseeko(longRows.get(), off_t(row.offset), SEEK_SET) != 0)
                throw StoreError("一時ファイルを読めません: " + SystemErrorText(errno));
            // Never asks for more than is left, or the read would run on into the next long
            // record. A record of 150,000 bytes is copied as 65,536, 65,536 and 18,928.
            for (std::uint64_t left = row.size; left > 0;) {
                const std::size_t got = std::fread(
                    block.data(), 1, std::size_t(std::min<std::uint64_t>(left, block.size())), longRows.get());
                if (got == 0) throw StoreError("一時ファイルを読めません");
                write(std::string_view(block.data(), got));
                left -= got;
            }
        } else {
            // Leaving out the pair of an earlier check lets the new pair take its place, so
            // checking a saved result again does not make the record grow.
            write(ownFields(row));
        }
        // The header gets column titles instead of a verdict, and a row without a result passes
        // null. Both sorts of text are made in the book's encoding, so they fit the untouched
        // bytes before them.
        write(row.header ? BookHeaderColumns(encoding)
                         : BookResultColumns(row.checked ? &row.result : nullptr, encoding));
        write(row.ending);
    }
    if (!out.commit())
        throw StoreError(
            QFile::encodeName(path).toStdString() + " に書き込めません: " + out.errorString().toStdString());
}

void TfAddressCheck::btCopyClick()
{
    // The rows on show, as tab-separated lines for a spreadsheet.
    QString text;
    // Going through the proxy takes just the rows the filter lets through, in the order shown. The
    // line number is left out, and each cell is the text the table displays.
    for (int r = 0; r < filter->rowCount(); ++r) {
        QStringList cells;
        for (int c = ColAddress; c < ColumnCount; ++c)
            cells << filter->index(r, c).data().toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}
