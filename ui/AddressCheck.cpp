#include "AddressCheck.h"

#include "Cp932.h"
#include "Platform.h"
#include "SystemErrorText.h"
#include "U_EOrpex.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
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

enum Column { ColLine, ColAddress, ColWritten, ColState, ColCode, ColumnCount };

QString stateText(CheckState state)
{
    return QString::fromUtf8(CheckStateText(state));
}

} // namespace

// The rows as a table: line, address, written code, state and the right code.
class AddressCheckModel : public QAbstractTableModel {
public:
    explicit AddressCheckModel(const std::vector<TfAddressCheck::Row>& rows)
        : rows(rows)
    {
    }
    int addressColumn = -1, codeColumn = -1;
    std::function<QString(std::string_view)> decode;

    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowsChanged(std::size_t from, std::size_t to)
    {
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
    QVariant data(const QModelIndex& at, int role) const override
    {
        if (!at.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
        const TfAddressCheck::Row& row = rows[std::size_t(at.row())];
        switch (at.column()) {
        case ColLine:
            return qulonglong(row.line);
        case ColAddress:
        case ColWritten: {
            if (row.tooLong) return at.column() == ColAddress ? QStringLiteral("（1 MiB を超える行）") : QString();
            const int column = at.column() == ColAddress ? addressColumn : codeColumn;
            const auto fields = SplitCsvRecord(row.text);
            if (column < 0 || column >= int(fields.size())) return QString();
            return decode(fields[std::size_t(column)]);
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
    edLines->setPlaceholderText(QStringLiteral(
        "住所を 1 行に 1 件ずつ貼り付けるか（「住所,郵便番号」の CSV も可）、CSV ファイルを開いてください。"));
    edLines->setMaximumHeight(110);
    btOpen = named(new QPushButton(QStringLiteral("CSV を開く..."), this), "btOpen");
    lblSource = named(new QLabel(this), "lblSource");
    cbAddressColumn = named(new QComboBox(this), "cbAddressColumn");
    cbCodeColumn = named(new QComboBox(this), "cbCodeColumn");
    btRun = named(new QPushButton(QStringLiteral("チェック"), this), "btRun");
    btCancel = named(new QPushButton(QStringLiteral("中止"), this), "btCancel");
    btCancel->setEnabled(false);
    pbProgress = named(new QProgressBar(this), "pbProgress");
    pbProgress->setValue(0);
    cbFilter = named(new QComboBox(this), "cbFilter");
    cbFilter->addItem(QStringLiteral("すべて"));
    for (int s = 0; s < kCheckStateCount; ++s)
        cbFilter->addItem(stateText(CheckState(s)));
    tblResult = named(new QTableView(this), "tblResult");
    lblSummary = named(new QLabel(this), "lblSummary");
    btSave = named(new QPushButton(QStringLiteral("CSV で保存..."), this), "btSave");
    btCopy = named(new QPushButton(QStringLiteral("コピー"), this), "btCopy");
    btClose = named(new QPushButton(QStringLiteral("閉じる"), this), "btClose");
    btSave->setEnabled(false);
    btCopy->setEnabled(false);

    model = new AddressCheckModel(rows);
    model->decode = [this](std::string_view bytes) { return decode(bytes); };
    filter = new QSortFilterProxyModel(this);
    filter->setSourceModel(model);
    filter->setFilterKeyColumn(ColState);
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
    columns->addWidget(cbAddressColumn, 1);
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
    layout->addLayout(bottom);
    resize(760, 540);

    connect(btOpen, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btOpenClick));
    connect(btRun, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btRunClick));
    connect(btCancel, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btCancelClick));
    connect(btSave, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btSaveClick));
    connect(btCopy, &QPushButton::clicked, this, guarded(this, &TfAddressCheck::btCopyClick));
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    connect(cbFilter, &QComboBox::currentIndexChanged, this, guarded(this, &TfAddressCheck::cbFilterChange));
    connect(edLines, &QPlainTextEdit::textChanged, this, guarded(this, &TfAddressCheck::edLinesChange));
}

TfAddressCheck::~TfAddressCheck()
{
    // The model reads `rows`, a member: it goes first, with the filter over it.
    delete filter;
    delete model;
}

const AddressIndex& TfAddressCheck::index()
{
    if (!addressIndex) {
        WaitCursor wait;
        addressIndex = std::make_unique<AddressIndex>(dataFolder);
    }
    return *addressIndex;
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
    loading = true;
    edLines->clear();
    loading = false;
}

void TfAddressCheck::edLinesChange()
{
    if (loading) return;
    // Pasted lines replace an opened file as what is checked.
    QByteArray text = edLines->toPlainText().toUtf8();
    sourceFile.clear();
    std::FILE* in = fmemopen(text.data(), std::size_t(text.size()), "rb");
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

void TfAddressCheck::load(std::FILE* in, const QString& source)
{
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
            row.offset = std::uint64_t(::ftello(longRows.get()));
            bool kept = true;
            auto keep = [&](std::string_view block) {
                kept = kept && std::fwrite(block.data(), 1, block.size(), longRows.get()) == block.size();
                row.size += block.size();
            };
            keep(record.text);
            reader.passRest(keep, record.ending);
            if (!kept || std::fflush(longRows.get()) != 0)
                throw StoreError("一時ファイルに書き込めません: " + SystemErrorText(errno));
            longLines.push_back(QString::number(record.line));
        } else {
            if (encoding == TextEncoding::Undecided) encoding = EncodingByContent(record.text);
            row.text = std::move(record.text);
        }
        row.ending = std::move(record.ending);
        rows.push_back(std::move(row));
        record = {};
    }
    hadBom = reader.hadBom;
    if (hadBom) encoding = TextEncoding::Utf8;
    if (reader.failed()) throw StoreError(QFile::encodeName(source).toStdString() + " を読めません");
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

void TfAddressCheck::guessColumns()
{
    std::vector<std::vector<std::string>> first;
    std::size_t width = 0;
    for (std::size_t i = 0; i < rows.size() && first.size() < 20; ++i) {
        if (rows[i].tooLong) continue;
        std::vector<std::string> fields;
        for (const std::string& f : SplitCsvRecord(rows[i].text)) {
            std::string cp932;
            FieldToCp932(f, encoding, cp932);
            fields.push_back(std::move(cp932));
        }
        width = std::max(width, fields.size());
        first.push_back(std::move(fields));
    }
    const CsvColumns guess = GuessColumns(index(), first);
    if (guess.header && !rows.empty() && !rows.front().tooLong) rows.front().header = true;
    cbAddressColumn->clear();
    cbCodeColumn->clear();
    cbCodeColumn->addItem(QStringLiteral("（なし）"), -1);
    for (std::size_t c = 0; c < width; ++c) {
        QString sample;
        for (const auto& fields : first)
            if (c < fields.size() && !fields[c].empty()) {
                sample = fromCp932(fields[c]).left(16);
                break;
            }
        const QString label = QStringLiteral("%1: %2").arg(c + 1).arg(sample);
        cbAddressColumn->addItem(label, int(c));
        cbCodeColumn->addItem(label, int(c));
    }
    if (guess.address >= 0) cbAddressColumn->setCurrentIndex(guess.address);
    cbCodeColumn->setCurrentIndex(guess.code + 1);
    model->addressColumn = guess.address;
    model->codeColumn = guess.code;
}

void TfAddressCheck::btRunClick()
{
    if (rows.empty()) {
        Dialogs::message(this, QStringLiteral("チェックする住所がありません。"));
        return;
    }
    if (cbAddressColumn->currentIndex() < 0) {
        Dialogs::message(this, QStringLiteral("住所の列を選んでください。"));
        return;
    }
    index();
    model->addressColumn = cbAddressColumn->currentData().toInt();
    model->codeColumn = cbCodeColumn->currentData().toInt();
    for (Row& row : rows)
        row.checked = false;
    model->reset();
    next = 0;
    cancelled = false;
    pbProgress->setRange(0, int(rows.size()));
    pbProgress->setValue(0);
    btRun->setEnabled(false);
    btCancel->setEnabled(true);
    btSave->setEnabled(false);
    btCopy->setEnabled(false);
    runStep();
}

void TfAddressCheck::runStep()
{
    if (cancelled) return;
    const std::size_t from = next;
    const std::size_t to = std::min(rows.size(), next + kRowsPerStep);
    runHandler(this, [&] {
        for (; next < to; ++next) {
            Row& row = rows[next];
            if (row.header) continue;
            row.result = row.tooLong
                ? CheckResult { CheckState::Unreadable, {} }
                : CheckRecord(*addressIndex, row.text, encoding, model->addressColumn, model->codeColumn);
            row.checked = true;
        }
    });
    next = to;
    model->rowsChanged(from, to);
    pbProgress->setValue(int(next));
    if (next < rows.size()) {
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
    showSummary();
    lblSummary->setText(QStringLiteral("中止しました（%1 / %2 行）。").arg(next).arg(rows.size()) + lblSummary->text());
}

void TfAddressCheck::showSummary()
{
    std::array<std::size_t, kCheckStateCount> counts {};
    for (const Row& row : rows)
        if (row.checked) ++counts[std::size_t(row.result.state)];
    QStringList parts;
    for (int s = 0; s < kCheckStateCount; ++s)
        parts << stateText(CheckState(s)) + QStringLiteral(" %1件").arg(counts[std::size_t(s)]);
    lblSummary->setText(parts.join(QStringLiteral("、")));
}

void TfAddressCheck::cbFilterChange()
{
    const int chosen = cbFilter->currentIndex();
    if (chosen <= 0)
        filter->setFilterRegularExpression(QString());
    else
        filter->setFilterRegularExpression(
            QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(cbFilter->currentText()))));
}

void TfAddressCheck::btSaveClick()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("チェック結果を保存"), QString(), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) saveFile(path);
}

void TfAddressCheck::saveFile(const QString& path)
{
    auto text = [this](const char* utf8) {
        if (encoding == TextEncoding::Cp932) return Utf8ToCp932(utf8).value_or(std::string());
        return std::string(utf8);
    };
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw StoreError(
            QFile::encodeName(path).toStdString() + " に書き込めません: " + out.errorString().toStdString());
    auto write = [&](std::string_view bytes) { out.write(bytes.data(), qint64(bytes.size())); };
    if (hadBom) write("\xEF\xBB\xBF");
    for (const Row& row : rows) {
        if (row.tooLong) {
            // Copied from where it was kept when read, a block at a time.
            std::vector<char> block(64 * 1024);
            if (!longRows || ::fseeko(longRows.get(), off_t(row.offset), SEEK_SET) != 0)
                throw StoreError("一時ファイルを読めません: " + SystemErrorText(errno));
            for (std::uint64_t left = row.size; left > 0;) {
                const std::size_t got = std::fread(
                    block.data(), 1, std::size_t(std::min<std::uint64_t>(left, block.size())), longRows.get());
                if (got == 0) throw StoreError("一時ファイルを読めません");
                write(std::string_view(block.data(), got));
                left -= got;
            }
        } else {
            write(row.text);
        }
        if (row.header) {
            write("," + text("判定") + "," + text("郵便番号"));
        } else {
            const CheckResult result = row.checked ? row.result : CheckResult {};
            write("," + CsvField(row.checked ? text(CheckStateText(result.state)) : std::string()) + ","
                + CsvField(result.codeColumn()));
        }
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
    for (int r = 0; r < filter->rowCount(); ++r) {
        QStringList cells;
        for (int c = ColAddress; c < ColumnCount; ++c)
            cells << filter->index(r, c).data().toString();
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}
