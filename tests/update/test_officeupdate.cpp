// The office step of the online update, after the national one, against a
// loopback server: in the window, in `kivona-tool update`, and its address in
// the settings window.
#include "ArchiveFixtures.h"
#include "DataFolder.h"
#include "HttpFixture.h"
#include "ListRows.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "TestFiles.h"
#include "ToolUpdate.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "offices/OfficeList.h"
#include "text/Cp932.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace kivonatest;

namespace {

// Runs the online update end to end against a loopback HTTP server and checks what its office step
// leaves in the data folder once the national step is done. The server's routes are rebuilt before
// each test; a test writes addresses into a fresh folder's settings or passes them as arguments,
// runs the window or toolUpdate, and compares the office files with a snapshot taken earlier.
// Message boxes are collected in test mode and handed over by Dialogs::takeShown(), which empties
// the collection. A last test types an office address into the settings window and follows it into
// the settings file.
std::map<std::string, std::string> officeFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // A missing file is entered as "(none)", so two snapshots also differ when a file has appeared
    // or vanished, not only when its bytes changed.
    for (const char* name : kOfficeFiles)
        files[name] = fs::exists(folder / name) ? readFile(folder / name) : std::string("(none)");
    return files;
}

// The keyboard and the mouse through the window, as on a display.
void typeInto(QLineEdit* edit, const QString& text)
{
    // The keys go to the native window, not to the edit, so the focus decides who receives them.
    // The window must already be shown, since windowHandle() is null until the native window
    // exists.
    QWindow* window = edit->window()->windowHandle();
    edit->setFocus();
    // Select all and delete first, or the new text would be added to what the field already holds.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void click(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    // The click lands at the widget's centre in window coordinates and Qt finds the target from
    // there, so a button covered by something else would not get it.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, w->mapTo(w->window(), w->rect().center()));
}

} // namespace

class TestOfficeUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the boxes, routes or request log of the one before.
    void init()
    {
        Dialogs::takeShown();
        http.routes.clear();
        http.requests.clear();
        // One scratch path serves for all the archives: the bytes are read into the route before
        // the next writeZip replaces the file.
        const fs::path zip = scratch / "a.zip";
        writeZip(zip, { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        http.routes["/ken_all.zip"] = { 200, bytes(readFile(zip)) };
        writeZip(zip, { { "JIGYOSYO.CSV", joinOfficeRows(smallOfficeList()) } });
        http.routes["/jigyosyo.zip"] = { 200, bytes(readFile(zip)) };
        writeZip(zip, { { "JIGYOSYO.CSV", joinOfficeRows(smallOfficeList()) + "13101,\"x\"\r\n" } });
        http.routes["/broken.zip"] = { 200, bytes(readFile(zip)) };
        // A sound archive served at the wrong address: the download succeeds and only the search
        // for an office list in it can fail.
        http.routes["/national-only.zip"] = http.routes["/ken_all.zip"];
        http.routes["/missing"] = { 404, "not found" };
    }

    void windowOutcome_data()
    {
        QTest::addColumn<QString>("officePath"); // empty: no OfficeURL
        QTest::addColumn<QString>("details"); // empty: no box; else a part of its details
        QTest::newRow("both lists") << "/jigyosyo.zip"
                                    << "";
        QTest::newRow("no office address") << ""
                                           << "";
        QTest::newRow("404") << "/missing"
                             << "404";
        QTest::newRow("a broken office list") << "/broken.zip"
                                              << "6 行目";
        QTest::newRow("an archive without an office list") << "/national-only.zip"
                                                           << "事業所の一覧 がありません";
    }

    // The national step as always; the office step after it, its failure in
    // the completion box's details, the national data new all the same.
    void windowOutcome()
    {
        QFETCH(QString, officePath);
        QFETCH(QString, details);
        DataFolder data;
        // An office set is installed beforehand so that a failed step has something to preserve.
        // Its code, 1008978, differs from the 1008940 looked up later, so a hit there can only
        // come from the downloaded list.
        writeFile(data.path / "old.csv", joinOfficeRows({ OfficeRow { .name = "旧事業所", .zip = "1008978" } }));
        std::string why;
        QVERIFY2(ImportJigyosyo(data.path / "old.csv", data.path, &why), why.c_str());
        fs::remove(data.path / "old.csv");
        const auto officesBefore = officeFiles(data.path);

        WriteZipFileURL(data.path, http.url("/ken_all.zip").toString().toStdString());
        if (!officePath.isEmpty()) WriteOfficeFileURL(data.path, http.url(officePath).toString().toStdString());

        TF_UpdateOnline w(data.path);
        // The spy is connected before show(), because showing the window is what starts the
        // sequence.
        QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30'000);

        const auto shown = Dialogs::takeShown();
        QCOMPARE(w.findChild<QLabel*>("lblStatus")->text(), QString("終了しました"));
        QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        const auto found = FindOffices(data.path, 1008940);
        if (details.isEmpty()) {
            QCOMPARE(shown.size(), 0);
            if (officePath.isEmpty()) {
                QCOMPARE(officeFiles(data.path), officesBefore);
                // An attempt at the office list would add at least one more request to the log.
                QCOMPARE(http.requests.size(), 2); // HEAD and GET of the national list alone
            } else {
                QCOMPARE(found.size(), std::size_t { 1 });
                QCOMPARE(QString::fromStdString(Cp932ToUtf8(found[0].line())),
                    QString("東京都千代田区霞が関３丁目１－１　財務省"));
            }
        } else {
            // A failed office step still counts as a finished update: one information box with the
            // usual closing text, the reason only in its details.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].kind, QString("information"));
            QCOMPARE(shown[0].text, QString("終了しました"));
            QVERIFY2(
                shown[0].details.contains("事業所の個別郵便番号は更新できませんでした"), qPrintable(shown[0].details));
            QVERIFY2(shown[0].details.contains(details), qPrintable(shown[0].details));
            QCOMPARE(officeFiles(data.path), officesBefore);
        }
        QVERIFY(w.findChild<QPushButton*>("btnClose")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // No scratch folder or temporary file left behind.
        for (const QString& name : data.listing())
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    void toolOutcome_data()
    {
        QTest::addColumn<QStringList>("args"); // %D: the data folder, %U: the server
        QTest::addColumn<QString>("officeInSettings");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("officesNew");
        QTest::addColumn<QString>("said");
        QTest::newRow("both from the settings") << QStringList { "--data", "%D" } << "/jigyosyo.zip" << 0 << true << "";
        // Status 3 stands apart from 0: the national list was imported, the office list was not.
        QTest::newRow("office step fails") << QStringList { "--data", "%D" } << "/missing" << 3 << false << "404";
        // With --url given, the office address in the settings is left alone: the run ends with 0
        // and no office set, though /jigyosyo.zip would have worked.
        QTest::newRow("--url alone skips the settings' office address")
            << QStringList { "--data", "%D", "--url", "%U/ken_all.zip" } << "/jigyosyo.zip" << 0 << false << "";
        QTest::newRow("--office-url") << QStringList { "--data", "%D", "--url", "%U/ken_all.zip", "--office-url",
            "%U/jigyosyo.zip" } << "" << 0
                                      << true << "";
        QTest::newRow("broken office list")
            << QStringList { "--data", "%D", "--url", "%U/ken_all.zip", "--office-url", "%U/broken.zip" } << "" << 3
            << false << "6 行目";
    }

    void toolOutcome()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, officeInSettings);
        QFETCH(int, status);
        QFETCH(bool, officesNew);
        QFETCH(QString, said);
        DataFolder data;
        const QString server = http.url("").toString();
        WriteZipFileURL(data.path, (server + "/ken_all.zip").toStdString());
        if (!officeInSettings.isEmpty()) WriteOfficeFileURL(data.path, (server + officeInSettings).toStdString());
        // All the words are stored before a pointer to one is taken. A push_back can move the
        // strings and would leave earlier pointers dangling.
        std::vector<std::string> words;
        for (QString a : args)
            words.push_back(a.replace("%D", data.dir.path()).replace("%U", server).toStdString());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        // No row expects -1, so a call that never assigned its result cannot pass for a success.
        int result = -1;
        const QString err = capturedStderr([&] { result = toolUpdate(static_cast<int>(argv.size()), argv.data()); });
        QCOMPARE(result, status);
        QVERIFY2(err.contains(said), qPrintable(err));
        QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        // This folder starts without an office set, so its mere presence tells whether the step
        // installed one.
        QCOMPARE(CheckOfficeSet(data.path).present, officesNew);
        if (status == 3) QVERIFY2(err.contains("事業所の個別郵便番号は更新できませんでした"), qPrintable(err));
    }

    // The office address under the national one, saved the same way by 更新.
    void settingsWindow()
    {
        DataFolder data;
        const fs::path ini = data.path / "kivona.ini";
        writeFile(ini, sj("[郵便番号データ]\r\nURL=http://a/ken_all.zip\r\n"));
        {
            TfrmProperty w(data.path);
            w.show();
            // The clicks below are sent to the native window, so it has to be on the screen first.
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            auto* national = w.findChild<QLineEdit*>("editZipFileURL");
            auto* office = w.findChild<QLineEdit*>("editOfficeFileURL");
            QCOMPARE(w.findChild<QLabel*>("Label2")->text(), QString("事業所データURL"));
            // Both positions are mapped into the window, which makes them comparable even if the
            // two fields have different parents.
            QVERIFY(office->mapTo(&w, QPoint()).y() > national->mapTo(&w, QPoint()).y());
            QCOMPARE(office->text(), QString());
            // Saving with the office field empty leaves a file without the key as it was.
            click(w.findChild<QPushButton*>("btnUpdate"));
            QCOMPARE(readFile(ini), sj("[郵便番号データ]\r\nURL=http://a/ken_all.zip\r\n"));
            typeInto(office, "http://b/jigyosyo.zip");
            click(w.findChild<QPushButton*>("btnUpdate"));
            QCOMPARE(readFile(ini),
                sj("[郵便番号データ]\r\nURL=http://a/ken_all.zip\r\nOfficeURL=http://b/jigyosyo.zip\r\n"));
            // Leaving by btnClose must drop this text; the window opened below would show it if it
            // had been saved.
            typeInto(office, "http://not.saved/");
            click(w.findChild<QPushButton*>("btnClose"));
        }
        // A second window after the first is gone, so the text can only come from the settings
        // file.
        TfrmProperty again(data.path);
        QCOMPARE(again.findChild<QLineEdit*>("editOfficeFileURL")->text(), QString("http://b/jigyosyo.zip"));
        QCOMPARE(Dialogs::takeShown().size(), 0);
    }

private:
    TempDir scratch;
    HttpFixture http;
};

// A main of its own, because the tests need KivonaApplication and the dialogs' test mode in place
// before the first window opens. The result of qExec becomes the exit status, nonzero when a test
// failed.
int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);
    TestOfficeUpdate t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_officeupdate.moc"
