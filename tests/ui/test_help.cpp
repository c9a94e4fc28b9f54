// The help menu item: the original help file when the data folder holds one,
// else the program's own page, with the desktop's browser call intercepted.
#include "UiTestSupport.h"

#include "Help.h"

#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QUrl>

namespace {

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Stands in for the desktop's browser: records what it was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

class TestHelp : public QObject {
    Q_OBJECT
    Browser browser;
    std::unique_ptr<QTemporaryDir> dir;

    QString at(const QString& relative) const { return QDir::cleanPath(dir->path() + "/" + relative); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        browser.opened.clear();
        Dialogs::takeShown();
    }
    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        dir.reset();
    }

    void opensWhatIsThere_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        const QString installed = QStringLiteral("bin/" KIVONA_BIN_TO_DATA "/help/index.html");
        QTest::newRow("the original help file wins")
            << QStringList { "data/OrpexHelp.chm", "bin/help/index.html" } << "data/OrpexHelp.chm";
        QTest::newRow("the page beside the programs")
            << QStringList { "bin/help/index.html", installed } << "bin/help/index.html";
        QTest::newRow("the installed page") << QStringList { installed } << installed;
        QTest::newRow("a folder of that name is no help file")
            << QStringList { "data/OrpexHelp.chm/x", "bin/help/index.html/x", installed } << installed;
    }
    void opensWhatIsThere()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        for (const QString& f : files)
            writeFile(at(f));
        OpenProgramHelp(nullptr, at("data") + "/", at("bin"));
        QCOMPARE(Dialogs::takeShown().size(), 0);
        QCOMPARE(browser.opened, QList<QUrl> { QUrl::fromLocalFile(at(expected)) });
    }

    void noHelpAnywhereIsSaid()
    {
        QDir().mkpath(at("data"));
        OpenProgramHelp(nullptr, at("data"), at("bin"));
        QVERIFY(browser.opened.isEmpty());
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QStringLiteral("ヘルプ"));
        QCOMPARE(shown[0].text,
            QStringLiteral("ヘルプファイル「%1」を開けませんでした。")
                .arg(at("bin/" KIVONA_BIN_TO_DATA "/help/index.html")));
    }

    // Through the window's menu, clicked as a user would: ヘルプ → ヘルプ.
    void theMenuItemOpensIt()
    {
        writeFile(at("data/OrpexHelp.chm"));
        auto w = openWindow(at("data") + "/");
        auto* bar = w->findChild<QMenuBar*>();
        QVERIFY(bar);
        auto* menu = child<QMenu>(w.get(), "N3");
        QTest::mouseClick(
            windowOf(bar), Qt::LeftButton, {}, bar->mapTo(w.get(), bar->actionGeometry(menu->menuAction()).center()));
        QTRY_VERIFY(menu->isVisible());
        auto* item = child<QAction>(w.get(), "N4");
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_COMPARE(browser.opened, QList<QUrl> { QUrl::fromLocalFile(at("data/OrpexHelp.chm")) });
        QCOMPARE(Dialogs::takeShown().size(), 0);
    }
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);
    TestHelp test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_help.moc"
