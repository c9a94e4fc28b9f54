#include "ZipInport.h"

#include "ExtractLzh.h"
#include "Platform.h"
#include "U_EOrpex.h"
#include "base/KivonaError.h"
#include "lists/DataSetChanges.h"
#include "offices/OfficeList.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QString& name)
{
    return fs::path(QFile::encodeName(name).toStdString());
}

// The national set's import id; empty when there is none to read.
std::string importIdIn(const fs::path& folder)
{
    try {
        return ReadDataSetInfo(folder).importId;
    } catch (const KivonaError&) {
        return {};
    }
}

} // namespace

TZipInportMain::TZipInportMain(std::filesystem::path dataFolder_, QWidget* parent)
    : QDialog(parent)
    , dataFolder(std::move(dataFolder_))
{
    setObjectName("ZipInportMain");
    setWindowTitle("郵政省郵便番号インポート");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lbState = new QLabel(this);
    lbState->setObjectName("lbState");
    // Its place is kept while hidden, so "処理中" can be painted at once
    // without waiting for a new layout.
    QSizePolicy keepPlace = lbState->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    lbState->setSizePolicy(keepPlace);
    lbState->setVisible(false);
    EdFilename = new QLineEdit(this);
    EdFilename->setObjectName("EdFilename");
    BtOpenFile = new QPushButton("参照", this);
    BtOpenFile->setObjectName("BtOpenFile");
    btInport = new QPushButton("インポート実行", this);
    btInport->setObjectName("btInport");
    btCancel = new QPushButton("キャンセル", this);
    btCancel->setObjectName("btCancel");
    for (QPushButton* b : { BtOpenFile, btInport, btCancel })
        b->setAutoDefault(false);
    lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (lastFolder.isEmpty() || !QFileInfo(lastFolder).isDir()) lastFolder = QDir::homePath();

    auto* grid = new QGridLayout(this);
    grid->addWidget(EdFilename, 0, 0, 1, 2);
    grid->addWidget(BtOpenFile, 0, 2);
    grid->addWidget(lbState, 1, 0);
    grid->addWidget(btInport, 1, 1, Qt::AlignRight);
    grid->addWidget(btCancel, 1, 2);
    grid->setColumnStretch(0, 1);
    resize(358, 121);

    connect(BtOpenFile, &QPushButton::clicked, this, guarded(this, &TZipInportMain::BtOpenFileClick));
    connect(btInport, &QPushButton::clicked, this, guarded(this, &TZipInportMain::btInportClick));
    connect(btCancel, &QPushButton::clicked, this, guarded(this, &TZipInportMain::btCancelClick));
    runHandler(this, [this] { FormCreate(); });
}

void TZipInportMain::FormCreate()
{
    centreOnScreen(this);
}

void TZipInportMain::BtOpenFileClick()
{
    lbState->setVisible(false);
    lbState->repaint();
    if (!OpenDialog) {
        // Made at its first use: it reads the folder and its icons, which
        // the program's start need not wait for.
        OpenDialog = new QFileDialog(this);
        OpenDialog->setObjectName("OpenDialog");
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
        // The kinds the authority publishes its lists in, either case of name.
        OpenDialog->setNameFilters({ QStringLiteral("郵便番号データ (*.zip *.ZIP *.lzh *.LZH *.csv *.CSV)"),
            QStringLiteral("ZIP 書庫 (*.zip *.ZIP)"), QStringLiteral("LZH 書庫 (*.lzh *.LZH)"),
            QStringLiteral("CSV (*.csv *.CSV)"), QStringLiteral("すべてのファイル (*)") });
    }
    // Qt's dialog leaves the process's working directory alone.
    OpenDialog->setDirectory(lastFolder);
    OpenDialog->selectFile(QString());
    if (OpenDialog->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog->selectedFiles();
    if (chosen.isEmpty()) return;
    EdFilename->setText(chosen.first());
    lastFolder = QFileInfo(chosen.first()).absolutePath();
}

void TZipInportMain::btInportClick()
{
    QString reason;
    QString changes;
    bool imported = false;
    {
        // Set before "処理中" is painted: the import that follows blocks the window.
        WaitCursor wait;
        lbState->setText("処理中");
        lbState->setToolTip(QString());
        lbState->setVisible(true);
        lbState->repaint();
        const SetChangeReport report(dataFolder);
        const std::string setBefore = importIdIn(dataFolder);
        QString both; // said when an archive held both lists
        imported = importChosenFile(EdFilename->text(), &reason, &both);
        if (imported && !both.isEmpty()) {
            changes = both + "\n" + QString::fromStdString(report.afterImport());
        } else if (imported && importIdIn(dataFolder) == setBefore) {
            // An office list leaves the national set as it was: its count is said instead.
            changes = QStringLiteral("事業所 %1 件を取り込みました。")
                          .arg(QString::fromStdString(GroupedNumber(CheckOfficeSet(dataFolder).offices)));
        } else if (imported) {
            changes = QString::fromStdString(report.afterImport());
        }
    }
    if (!imported) {
        // The importer's word, and under it why, in Japanese; the status says
        // the import failed, not that it ended.
        lbState->setText("インポートに失敗しました");
        lbState->setToolTip(reason);
        Dialogs::warning(this, "fail\n" + reason);
        return;
    }
    // What the new list changed, one hover away as a failure's reason is.
    lbState->setToolTip(changes);
    lbState->setText("処理終了");
}

bool TZipInportMain::importChosenFile(const QString& chosen, QString* reason, QString* note)
{
    if (chosen.isEmpty()) {
        *reason = "ファイルが指定されていません。";
        return false;
    }
    std::string why, both;
    if (ImportListFile(pathOf(chosen), dataFolder, &why, &both)) {
        if (note) *note = QString::fromStdString(both);
        return true;
    }
    *reason = QString::fromStdString(why);
    return false;
}

void TZipInportMain::btCancelClick()
{
    close();
}
