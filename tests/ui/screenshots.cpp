// Puts the main window into each mode on real data and saves what the X
// server shows of it (docs/screenshots). Built only when asked
// (-DKIVONA_SCREENSHOTS=ON); run under Xvfb:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/kivona_shots DATA_DIR OUT_DIR
// Needs ImageMagick's `import`.
#include "UiTestSupport.h"

#include "AddressCheck.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(50);
    }
}

bool shoot(QWidget* window, const QString& file)
{
    settle();
    const QRect r = window->frameGeometry();
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    return QProcess::execute(QStringLiteral("import"), { "-window", "root", "-crop", crop, "+repage", file }) == 0;
}

void clickTab(QWidget* window, const char* name)
{
    clickOn(child<QLabel>(window, name));
}

} // namespace

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: kivona_shots DATA_DIR OUT_DIR\n");
        return 2;
    }
    Dialogs::setTestMode(true);
    const QString out = QString::fromLocal8Bit(argv[2]);
    auto w = openWindow(QString::fromLocal8Bit(argv[1]));
    const std::filesystem::path folder = QFile::encodeName(QString::fromLocal8Bit(argv[1])).toStdString();
    bool ok = true;

    clickRow(child<QListWidget>(w.get(), "lstPrefecture"), 0);
    clickRow(child<QListWidget>(w.get(), "lsCity"), 0);
    clickOn(child<QPushButton>(w.get(), "btnTKana06"));
    ok &= shoot(w.get(), out + "/address.png");

    clickTab(w.get(), "imgZip1");
    clickOn(child<QLineEdit>(w.get(), "edZipUpr"));
    typeText(w.get(), QStringLiteral("0294206"));
    keyIn(w.get(), Qt::Key_Return);
    clickRow(child<QListWidget>(w.get(), "lsResult"), 2);
    ok &= shoot(w.get(), out + "/code.png");

    clickTab(w.get(), "imgStr1");
    // The exact search first, whatever the settings say.
    auto* loose = child<QCheckBox>(w.get(), "chkLooseSeek");
    if (loose->isChecked()) clickOn(loose);
    auto* prefs = child<QListWidget>(w.get(), "lstPrefectureAll");
    clickRow(prefs, 12);
    clickRow(prefs, 13, Qt::ControlModifier);
    clickOn(child<QLineEdit>(w.get(), "editAllSeekStr"));
    typeText(w.get(), QStringLiteral("本町"));
    clickOn(child<QPushButton>(w.get(), "btnAllSeek"));
    clickRow(child<QListWidget>(w.get(), "lstAllSeek"), 3);
    ok &= shoot(w.get(), out + "/search.png");

    // The loose search: a reading in hiragana finds the towns of 渋谷区.
    clickRow(prefs, 12);
    clickOn(loose);
    child<QLineEdit>(w.get(), "editAllSeekStr")->clear();
    clickOn(child<QLineEdit>(w.get(), "editAllSeekStr"));
    typeText(w.get(), QStringLiteral("しぶや"));
    clickOn(child<QPushButton>(w.get(), "btnAllSeek"));
    clickRow(child<QListWidget>(w.get(), "lstAllSeek"), 2);
    ok &= shoot(w.get(), out + "/loose.png");

    // The address book check on a small book of our own, every state shown.
    {
        QTemporaryDir books;
        const QString book = books.path() + QStringLiteral("/住所録.csv");
        QFile file(book);
        file.open(QIODevice::WriteOnly);
        file.write("名前,住所,郵便番号\r\n"
                   "山田 太郎,東京都千代田区千代田1-1,100-0001\r\n"
                   "鈴木 花子,大阪市北区梅田3丁目1番1号 グランフロント大阪 5F,530-0000\r\n"
                   "佐藤 一郎,東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス 5F,150-6005\r\n"
                   "田中 次郎,札幌市中央区北1条西20丁目1-1,060-0001\r\n"
                   "高橋 三郎,京都市中京区寺町通三条上ル石橋町,604-8036\r\n"
                   "伊藤 四郎,府中市,\r\n"
                   "渡辺 五郎,月の裏側1-2-3,100-0001\r\n"
                   "小林 六郎,\xff\xfe,\r\n"
                   "加藤 七郎,東京都新宿区西新宿2-8-1,\r\n"
                   "財務省 会計課,東京都千代田区霞が関3-1-1,100-8940\r\n");
        file.close();
        TfAddressCheck check(folder, w.get());
        check.show();
        check.openFile(book);
        clickOn(child<QPushButton>(&check, "btRun"));
        settle();
        check.lblSource->setText(QStringLiteral("住所録.csv（11 行、UTF-8）"));
        ok &= shoot(&check, out + "/check.png");
        check.close();
    }

    // The smaller windows, each as the menu opens it.
    TAboutBox about(w->dataFolder(), w.get());
    about.show();
    ok &= shoot(&about, out + "/about.png");
    about.close();

    TfrmProperty settings(folder, w.get());
    settings.show();
    ok &= shoot(&settings, out + "/settings.png");
    settings.close();

    // The bundled archive imported into the data folder: the status after it.
    TZipInportMain fileImport(folder, w.get());
    fileImport.show();
    // A copy of the bundled archive, so the picture does not show where this
    // checkout happens to be.
    QTemporaryDir downloads;
    const QString archive = downloads.path() + QStringLiteral("/ken_all.zip");
    QFile::copy(QStringLiteral(KIVONA_SOURCE_DIR "/data/ken_all.zip"), archive);
    child<QLineEdit>(&fileImport, "EdFilename")->setText(archive);
    clickOn(child<QPushButton>(&fileImport, "btInport"));
    ok &= shoot(&fileImport, out + "/import.png");
    fileImport.close();

    // With no address set the download fails at once; the window as it is then.
    TF_UpdateOnline online(folder, w.get());
    online.show();
    ok &= shoot(&online, out + "/online.png");
    online.close();

    return ok ? 0 : 1;
}
