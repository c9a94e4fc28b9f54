// The online update window and `kivona-tool update` against a loopback server.
#include "ArchiveFixtures.h"
#include "DataFolder.h"
#include "HttpFixture.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "ToolUpdate.h"
#include "U_EOrpex.h"
#include "U_UpdateOnLine.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace fs = std::filesystem;

namespace {

const fs::path realData = KIVONA_DATA_DIR;

// Compared as an ordered list with what listing() returns, so a new entry belongs at its sorted
// position and not at the end.
const QStringList kExpectedFiles
    = { "KEN_ALL.CSV", "city.dat", "ken_all.lzh", "kivona.ini", "prefecture.dat", "town.dat", "zipindex.dat" };

// Stores the address in the settings file in CP932, the encoding the program reads back. No folder
// is passed, so every caller creates its DataFolder first.
void setUrl(const QString& url)
{
    WriteZipFileURL(toCp932(url));
}

} // namespace

// Runs the real update window against the canned routes of the loopback server, then judges it
// from four sides: the boxes shown, the widgets' state, the requests the server logged and the
// files left in a fresh DataFolder.
class TestOnlineUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so a route or
    // request added by one case can't reach the next.
    void init()
    {
        // Taking the list also empties it. Boxes left over from an earlier case would otherwise
        // turn up in this one's messages().
        Dialogs::takeShown();
        goodArchive.clear();
        const fs::path zip = fs::path(scratch.path().toStdString()) / "good.zip";
        writeZip(zip, { { "KEN_ALL.CSV", smallList(0) } });
        goodArchive = bytes(readFile(zip));
        // Reuses the path of the good archive, whose bytes must therefore be read before this
        // line. The archive itself is valid; only the list inside is broken, with text where the
        // postcode belongs, so the failure comes after a successful download.
        writeZip(zip, { { "KEN_ALL.CSV", "01101,060,not a code\r\n" } });
        badListArchive = bytes(readFile(zip));

        http.routes.clear();
        http.requests.clear();
        http.routes["/good"] = { 200, goodArchive };
        http.routes["/nolength"] = { 200, goodArchive };
        // The length is withheld from both answers, so the download has to succeed without ever
        // learning the size.
        http.routes["/nolength"].lengthOnHead = http.routes["/nolength"].lengthOnGet = false;
        http.routes["/missing"] = { 404, "not found" };
        // The target is an address that would work. If redirects were followed, the row would end
        // in an import and not in the failure box.
        http.routes["/moved"] = { 302 };
        http.routes["/moved"].location = http.url("/good").toEncoded();
        http.routes["/cut"] = { 200, goodArchive };
        http.routes["/cut"].cutAfter = goodArchive.size() / 2;
        // Status 200 makes this a successful download. The HTML page replaces ken_all.lzh and is
        // rejected only when it is unpacked.
        http.routes["/text"] = { 200, "<html>maintenance</html>" };
        http.routes["/badlist"] = { 200, badListArchive };
    }

    // The two flags part in the last two rows: a body that arrives whole replaces ken_all.lzh even
    // if it can't be converted, while the imported data stays as it was.
    void outcome_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message"); // empty: no box
        QTest::addColumn<QString>("status"); // empty: the status stays hidden
        QTest::addColumn<bool>("downloaded"); // ken_all.lzh now holds what was served
        QTest::addColumn<bool>("imported");

        const QString failed = "ダウンロードに失敗しました。";
        const QString convertError = "変換中にエラーが発生しました";
        QTest::newRow("archive with a length") << "/good"
                                               << ""
                                               << "終了しました" << true << true;
        QTest::newRow("no length on HEAD") << "/nolength"
                                           << ""
                                           << "終了しました" << true << true;
        QTest::newRow("404") << "/missing" << failed << "" << false << false;
        QTest::newRow("302 to the archive") << "/moved" << failed << "" << false << false;
        QTest::newRow("cut halfway") << "/cut" << failed << "" << false << false;
        // A placeholder, not an address: outcome() swaps "dead" for deadAddress(). Entries
        // starting with "/" are resolved against the running server, and everything else goes into
        // the settings file as written.
        QTest::newRow("nothing listens") << "dead" << failed << "" << false << false;
        QTest::newRow("empty address") << "" << failed << "" << false << false;
        QTest::newRow("malformed address") << "http://[::1" << failed << "" << false << false;
        QTest::newRow("not a web address") << "file:///etc/hostname" << failed << "" << false << false;
        QTest::newRow("not an archive") << "/text"
                                        << "fail" << convertError << true << false;
        QTest::newRow("archive with a broken list") << "/badlist"
                                                    << "fail" << convertError << true << false;
    }

    void outcome()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(bool, downloaded);
        QFETCH(bool, imported);

        DataFolder data;
        // The "/text" row replaces ken_all.lzh and still expects this snapshot to match
        // afterwards, so dataFiles() has to leave the archive out. The archive gets its own check
        // through oldArchive.
        const auto before = data.dataFiles();
        const std::string oldArchive = readFile(data.path / "ken_all.lzh");
        const QString address = url == "dead" ? deadAddress().toString()
            : url.startsWith('/')             ? http.url(url).toString()
                                              : url;
        setUrl(address);

        TF_UpdateOnline w;
        runToEnd(w);

        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList { message });
        auto* lblStatus = w.findChild<QLabel*>("lblStatus");
        // isVisible() is false for any child of a hidden window, so this has to be read while w is
        // still open.
        QCOMPARE(lblStatus->isVisible(), !status.isEmpty());
        if (!status.isEmpty()) QCOMPARE(lblStatus->text(), status);
        QVERIFY(w.findChild<QPushButton*>("btnClose")->isEnabled());

        const std::string archive = readFile(data.path / "ken_all.lzh");
        // Rows that set downloaded all use a served path, so url is itself the route's key.
        if (downloaded)
            QCOMPARE(bytes(archive), http.routes[url].body);
        else
            QCOMPARE(archive, oldArchive);
        if (imported) {
            // These two prefectures are what smallList(0) holds. An untouched DataFolder has only
            // 沖縄県, so the two outcomes can't be confused.
            QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
            QCOMPARE(readFile(data.path / "KEN_ALL.CSV"), smallList(0));
        } else {
            // Byte for byte, and the stale list lying beside them was not imported either.
            QVERIFY(data.dataFiles() == before);
            QCOMPARE(data.prefectures(), QStringList { "沖縄県" });
        }
        QCOMPARE(data.listing(), kExpectedFiles); // no temporary file left behind
    }

    void requestsAsConfigured()
    {
        DataFolder data;
        setUrl(http.url("/good").toString());
        TF_UpdateOnline w;
        runToEnd(w);
        // Checked before the indexing below, which needs both entries.
        QCOMPARE(http.requests.size(), 2);
        QCOMPARE(http.requests[0].method, QByteArray("HEAD"));
        QCOMPARE(http.requests[1].method, QByteArray("GET"));
        for (const auto& r : std::as_const(http.requests)) {
            QCOMPARE(r.path, QByteArray("/good"));
            QCOMPARE(r.headers.value("user-agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
            QCOMPARE(r.headers.value("accept"), QByteArray("text/html, */*"));
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/html"));
        }
        // The cookie set by the answer to HEAD goes back with GET.
        QCOMPARE(http.requests[1].headers.value("cookie"), QByteArray("session=good"));
    }

    // The outcome row for "/moved" sees only the failure box. The request log shows more: the 302
    // ends the sequence at the first request, with no GET and nothing sent to "/good".
    void redirectIsNotFollowed()
    {
        DataFolder data;
        setUrl(http.url("/moved").toString());
        TF_UpdateOnline w;
        runToEnd(w);
        QCOMPARE(http.requests.size(), 1);
        QCOMPARE(http.requests[0].path, QByteArray("/moved"));
    }

    // While the body arrives the bar follows it and the button stays disabled;
    // closing the window then cancels the transfer as a failed download.
    void progressThenCloseDuringTransfer_data()
    {
        QTest::addColumn<bool>("lengthOnHead");
        QTest::newRow("length known") << true;
        QTest::newRow("busy bar without a length") << false;
    }

    void progressThenCloseDuringTransfer()
    {
        QFETCH(bool, lengthOnHead);
        DataFolder data;
        const auto before = data.dataFiles();
        const QByteArray body(300'000, 'x');
        CannedResponse slow(200, body);
        // Only the answer to HEAD varies between the rows. The second row expects a busy bar, so
        // the bar's range has to come from HEAD.
        slow.lengthOnHead = lengthOnHead;
        // Together with stall this holds the transfer at 100,000 of 300,000 bytes, a steady point
        // for the timer to catch, and leaves closing the window as the way to end it.
        slow.cutAfter = 100'000;
        slow.stall = true;
        http.routes["/slow"] = slow;
        setUrl(http.url("/slow").toString());

        TF_UpdateOnline w;
        QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
        auto* PGB = w.findChild<QProgressBar*>("PGB");
        auto* btnClose = w.findChild<QPushButton*>("btnClose");
        auto* lblStatus = w.findChild<QLabel*>("lblStatus");
        auto* IdHTTP = w.findChild<ListUpdate*>("IdHTTP");

        // The sequence runs inside the window's own event loop, so the look
        // during the transfer is taken from a timer that fires in that loop.
        struct During {
            // The defaults are values the checks below reject, so a snapshot that was never taken
            // can't pass for a good one.
            bool taken = false;
            int value = -1, minimum = -1, maximum = -1;
            bool closeEnabled = true, statusVisible = true;
        } during;
        // Declared after everything its lambda captures by reference, so it is destroyed before
        // them.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &w, [&] {
            // With a known length the bar itself tells when all 100,000 bytes are in. A busy bar
            // shows no such value, so the second logged request, the GET, stands in for it.
            const bool arrived = lengthOnHead ? PGB->value() == 100'000 : http.requests.size() == 2;
            // The timer keeps firing after the first hit; taken makes sure the snapshot and the
            // close happen once.
            if (during.taken || !IdHTTP->isDownloading() || !arrived) return;
            // Has to come before close(), which ends the transfer and enables the button again.
            during
                = { true, PGB->value(), PGB->minimum(), PGB->maximum(), btnClose->isEnabled(), lblStatus->isVisible() };
            w.close(); // what the title bar's close box does
        });
        poll.start();
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30'000);

        QVERIFY(during.taken);
        QVERIFY(!during.closeEnabled);
        QVERIFY(!during.statusVisible);
        QCOMPARE(during.minimum, 0);
        QCOMPARE(during.maximum, lengthOnHead ? 300'000 : 0); // 0..0: the busy bar
        if (lengthOnHead) QCOMPARE(during.value, 100'000);

        QVERIFY(!w.isVisible());
        QVERIFY(btnClose->isEnabled());
        QVERIFY(!lblStatus->isVisible());
        QCOMPARE(messages(), QStringList { "ダウンロードに失敗しました。" });
        // The 100,000 bytes that did arrive must not have touched the archive from the last
        // update.
        QCOMPARE(readFile(data.path / "ken_all.lzh"), std::string("the previous archive"));
        QVERIFY(data.dataFiles() == before);
        QCOMPARE(data.listing(), kExpectedFiles);
    }

    // Each opening reads the settings file anew, so an address edited by hand
    // between two updates is used by the second; the update itself never
    // rewrites the file.
    void handEditedSettingsHonouredByTheNextOpening()
    {
        DataFolder data;
        const fs::path ini = data.path / "kivona.ini";
        // The comment line, the foreign section and the spaces around "=" are there for the last
        // check of the test, which compares the whole file byte for byte. The spaces also show
        // that a loosely typed URL line is understood.
        auto handWritten = [&](const QString& url) {
            return toCp932("; 手で書いた設定\r\n[表示]\r\nFont=MS\r\n\r\n[郵便番号データ]\r\nURL = " + url + "\r\n");
        };
        writeFile(ini, handWritten(http.url("/missing").toString()));
        TF_UpdateOnline w;
        runToEnd(w);
        QCOMPARE(messages(), QStringList { "ダウンロードに失敗しました。" });
        w.close();

        writeFile(ini, handWritten(http.url("/good").toString()));
        // The same window object is shown a second time, and that starts a new sequence.
        // runToEnd() makes a new spy, so its count starts from zero again.
        runToEnd(w);
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w.findChild<QLabel*>("lblStatus")->text(), QString("終了しました"));
        QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        QCOMPARE(readFile(ini), handWritten(http.url("/good").toString()));
    }

    // Runs the full-size archive from the data folder of the source tree, where the other cases
    // use a list of two prefectures. All 47 have to come out, 北海道 first.
    void realArchive()
    {
        DataFolder data;
        http.routes["/ken_all.lzh"] = { 200, bytes(readFile(realData / "ken_all.lzh")) };
        setUrl(http.url("/ken_all.lzh").toString());
        TF_UpdateOnline w;
        runToEnd(w);
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w.findChild<QLabel*>("lblStatus")->text(), QString("終了しました"));
        QCOMPARE(data.prefectures().size(), 47);
        QCOMPARE(data.prefectures().first(), QString("北海道"));
        QCOMPARE(fs::file_size(data.path / "KEN_ALL.CSV"), std::uintmax_t { 12'371'402 });
        auto* PGB = w.findChild<QProgressBar*>("PGB");
        // The bar counts bytes of the compressed download, so it ends at the archive's size and
        // not at the 12,371,402 bytes of the unpacked list.
        QCOMPARE(PGB->maximum(), 1'758'196);
        QCOMPARE(PGB->value(), 1'758'196);
    }

    // A folder of that name where the download would go: the standard error
    // box, and the button comes back.
    void downloadFileCannotBeCreated()
    {
        DataFolder data;
        setUrl(http.url("/good").toString());
        // A file can't be opened for writing where a directory has the same name, so the update
        // fails on the local side although the server answers normally.
        fs::remove(data.path / "ken_all.lzh");
        fs::create_directory(data.path / "ken_all.lzh");
        const auto before = data.dataFiles();
        TF_UpdateOnline w;
        runToEnd(w);
        // Read directly and not through messages(), because the kind of box matters here. Of the
        // text only the file name is required.
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("critical"));
        QVERIFY(shown[0].text.contains("ken_all.lzh"));
        QVERIFY(w.findChild<QPushButton*>("btnClose")->isEnabled());
        QVERIFY(data.dataFiles() == before);
    }

private:
    // Showing the window is enough to start an update. The spy is connected before show() so that
    // the signal can't be missed, and the wait, up to 30 seconds, keeps events running.
    void runToEnd(TF_UpdateOnline& w)
    {
        QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30'000);
    }

    // Boxes of any kind but "information" get their kind as a prefix, such as "critical: ...", so
    // an error box can't match an expected plain message. The call empties the record, so a second
    // call returns only newer boxes.
    static QStringList messages()
    {
        QStringList texts;
        for (const auto& s : Dialogs::takeShown()) {
            if (s.kind == "information")
                texts << s.text;
            else
                texts << s.kind + ": " + s.text;
        }
        return texts;
    }

    // Kept apart from the DataFolder, so good.zip never shows up in listing().
    QTemporaryDir scratch;
    // Lives as long as the test object and is shared by all its cases, hence the clearing in
    // init().
    HttpFixture http;
    QByteArray goodArchive;
    QByteArray badListArchive;
};

// Calls the command-line update in-process with a built argument list, and checks its exit status
// together with the data it leaves behind.
class TestToolUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Registers "/good" alone. The "/missing" row relies on the server's answer to a path without
    // a route.
    void init()
    {
        const fs::path zip = fs::path(scratch.path().toStdString()) / "good.zip";
        writeZip(zip, { { "KEN_ALL.CSV", smallList(0) } });
        http.routes["/good"] = { 200, bytes(readFile(zip)) };
    }

    // Status 2 stands for a failed download as well as for wrong usage; both must leave the data
    // as it was.
    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args"); // %D: the data folder, %U: the server
        QTest::addColumn<bool>("urlInSettings");
        QTest::addColumn<int>("status");
        QTest::newRow("address given") << QStringList { "--data", "%D", "--url", "%U/good" } << false << 0;
        QTest::newRow("address from the settings file") << QStringList { "--data", "%D" } << true << 0;
        QTest::newRow("404") << QStringList { "--data", "%D", "--url", "%U/missing" } << false << 2;
        QTest::newRow("no address anywhere") << QStringList { "--data", "%D" } << false << 2;
        QTest::newRow("unknown option") << QStringList { "--data", "%D", "--force" } << false << 2;
    }

    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, urlInSettings);
        QFETCH(int, status);
        DataFolder data;
        const auto before = data.dataFiles();
        const QString server = http.url("").toString();
        if (urlInSettings) setUrl(server + "/good");
        // Owns the characters that argv points into. It has to be complete before the first
        // pointer is taken, because a growing vector moves its strings.
        std::vector<std::string> words;
        // Copied by value because replace() changes the string in place.
        for (QString a : args)
            words.push_back(a.replace("%D", data.dir.path()).replace("%U", server).toStdString());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());

        // The list starts with the first option, without a program name: in the first row argc is
        // 4 and argv[0] is "--data".
        QCOMPARE(toolUpdate(static_cast<int>(argv.size()), argv.data()), status);
        if (status == 0)
            QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        else
            QVERIFY(data.dataFiles() == before);
    }

private:
    QTemporaryDir scratch;
    HttpFixture http;
};

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is created, and it has to outlive both
    // test objects.
    KivonaApplication app(argc, argv);
    // Set before any test runs, because the cases read message boxes back through
    // Dialogs::takeShown() and nobody is there to dismiss one.
    Dialogs::setTestMode(true);
    int failed = 0;
    {
        // The block destroys this object, with its server and scratch folder, before the second
        // class creates its own.
        TestOnlineUpdate t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestToolUpdate t;
        failed += QTest::qExec(&t, argc, argv);
    }
    // qExec() returns the number of failed tests, so the sum is zero only when both classes pass.
    return failed;
}

#include "test_online_update.moc"
