/*
 * Shows a small fixed-size box with the program's icon, name, version and purpose, and the state
 * of the postal data. The constructor lays out everything but leaves the data line empty; each
 * showing reads the data folder again and fills that line before the box appears.
 */
#include "U_AboutBox.h"

#include "Operations.h"
#include "Platform.h"
#include "ProgramIcon.h"
#include "U_EOrpex.h"
#include "lists/DataSetChanges.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// The parent owns the label. The geometry is relative to that parent, here the sunken panel and
// not the dialog.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setFont(font);
    return l;
}

} // namespace

TAboutBox::TAboutBox(const std::filesystem::path& dataFolder, QWidget* parent)
    : QDialog(parent)
    , dataFolder(dataFolder)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    // This replaces the whole set of window flags, so the title bar and close button have to be
    // named again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFont(gothicFont(12));
    // The measures below add up to this size: the panel spans 8 + 304 + 8 = 320, and the button is
    // centred at (320 - 80) / 2 = 120 and ends at 186 + 30 = 216.
    setFixedSize(320, 226);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(8, 8, 304, 168);

    ProgramIcon = makeLabel(panel, "ProgramIcon", QString(), QRect(12, 12, 48, 48), font());
    ProgramIcon->setPixmap(programIcon().pixmap(48, 48));
    ProductName
        = makeLabel(panel, "ProductName", QStringLiteral("Kivona"), QRect(76, 12, 210, 30), gothicFont(22, true));
    // KIVONA_VERSION must be a string literal, as it is joined to the text at compile time.
    Version
        = makeLabel(panel, "Version", QStringLiteral("Ver.  " KIVONA_VERSION), QRect(76, 46, 210, 20), gothicFont(14));
    // Room for three lines: without data it says how to get it.
    DataSet = makeLabel(panel, "DataSet", QString(), QRect(12, 70, 282, 50), gothicFont(12));
    DataSet->setWordWrap(true);
    DataSet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Copyright = makeLabel(panel, "Copyright",
        QStringLiteral("郵便番号と住所を相互に検索するプログラムです。\n"
                       "データは日本郵便が公開する郵便番号データから作成します。"),
        QRect(12, 122, 282, 40), gothicFont(12));
    Copyright->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(120, 186, 80, 30);
    // Enter closes the box.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // Read at each showing: an update may have replaced the set since.
    const DataSetReport report = DescribeDataSet(dataFolder);
    // The report may hold no national set, so it is tested before it is dereferenced; without one
    // the line names the menu path that fetches the data.
    const QString set = report.national ? QString::fromStdString(DataSetDateAndTowns(*report.national))
                                        : QStringLiteral("ありません。メニューの「ファイル」→「郵便番号データの更新」→"
                                                         "「オンライン更新」で日本郵便のサイトから取得できます。");
    DataSet->setText(QStringLiteral("郵便番号データ: ") + set);
    QDialog::showEvent(event);
    // Centred on the screen, not on the main window.
    centreOnScreen(this);
}
