#include "ZipInport.h"

#include "DataSetChanges.h"
#include "ExtractLzh.h"
#include "Platform.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QString& name)
{
    return fs::path(QFile::encodeName(name).toStdString());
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
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName("OpenDialog");
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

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
    // Qt's dialog leaves the process's working directory alone.
    OpenDialog->setDirectory(QFile::decodeName(dataFolder.c_str()));
    OpenDialog->selectFile(QString());
    if (OpenDialog->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog->selectedFiles();
    if (!chosen.isEmpty()) EdFilename->setText(chosen.first());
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
        QString both; // said when an archive held both lists
        imported = importChosenFile(EdFilename->text(), &reason, &both);
        if (imported) changes = QString::fromStdString(report.afterImport());
        if (imported && !both.isEmpty()) changes = both + "\n" + changes;
    }
    // The box keeps its short text; its details and the status label's tip say why.
    if (!imported) {
        lbState->setToolTip(reason);
        Dialogs::message(this, "fail", QString(), reason);
    } else {
        // What the new list changed, one hover away as a failure's reason is.
        lbState->setToolTip(changes);
    }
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
