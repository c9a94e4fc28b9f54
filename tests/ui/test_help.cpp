// The help menu item: the original help file when the data folder holds one,
// else the program's own page, handed to an xdg-open of the test's own that
// records what it was asked to open and fails as told.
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

class TestHelp : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray path = qgetenv("PATH");

    QString at(const QString& relative) const { return QDir::cleanPath(dir->path() + "/" + relative); }
    // What the test's xdg-open was asked to open, once it has run.
    QList<QUrl> opened() const
    {
        QFile log(at("opened.log"));
        QList<QUrl> urls;
        if (!log.open(QIODevice::ReadOnly)) return urls;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.isEmpty()) urls << QUrl(QString::fromUtf8(line));
        return urls;
    }
    // An xdg-open alone on the search path, ending with `exitCode` (3: no
    // browser found, as xdg-open says it); none at all when negative.
    void useXdgOpen(int exitCode)
    {
        QDir().mkpath(at("path"));
        qputenv("PATH", QFile::encodeName(at("path")));
        QFile::remove(at("path/xdg-open"));
        if (exitCode < 0) return;
        writeFile(at("path/xdg-open"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                .arg(at("opened.log"))
                .arg(exitCode)
                .toUtf8());
        QFile(at("path/xdg-open")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        useXdgOpen(0);
        Dialogs::takeShown();
    }
    void cleanup()
    {
        qputenv("PATH", path);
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
        QTRY_COMPARE(opened(), QList<QUrl> { QUrl::fromLocalFile(at(expected)) });
        QCOMPARE(Dialogs::takeShown().size(), 0);
    }

    // xdg-open there but no browser (it fails after it started), or no
    // xdg-open at all: the box names the page, to be opened by hand.
    void helpThatNoBrowserOpensIsSaid_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("xdg-open finds no browser") << 3;
        QTest::newRow("xdg-open fails otherwise") << 4;
        QTest::newRow("no xdg-open") << -1;
    }
    void helpThatNoBrowserOpensIsSaid()
    {
        QFETCH(int, exitCode);
        useXdgOpen(exitCode);
        writeFile(at("bin/help/index.html"));
        OpenProgramHelp(nullptr, at("data"), at("bin"));
        QList<Dialogs::Shown> shown;
        QTRY_VERIFY((shown += Dialogs::takeShown(), !shown.isEmpty()));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(
            shown[0].text, QStringLiteral("ヘルプファイル「%1」を開けませんでした。").arg(at("bin/help/index.html")));
        if (exitCode >= 0) QCOMPARE(opened(), QList<QUrl> { QUrl::fromLocalFile(at("bin/help/index.html")) });
    }

    void noHelpAnywhereIsSaid()
    {
        QDir().mkpath(at("data"));
        OpenProgramHelp(nullptr, at("data"), at("bin"));
        QVERIFY(opened().isEmpty());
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
        QTRY_COMPARE(opened(), QList<QUrl> { QUrl::fromLocalFile(at("data/OrpexHelp.chm")) });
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
