// The online update window and `kivona-tool update` against a loopback server.
#include "ArchiveFixtures.h"
#include "DataFolder.h"
#include "HttpFixture.h"
#include "ListRows.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "TestFiles.h"
#include "ToolUpdate.h"
#include "U_EOrpex.h"
#include "U_UpdateOnLine.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kivonatest;

namespace {

// Tests the national list's online update at three levels against a loopback server: the whole
// window, the ListUpdate download alone, and toolUpdate with its exit status. In the window, an
// address from the settings file leads to HEAD, then GET, then the conversion of the saved
// ken_all.lzh, and sequenceEnded marks the point where results can be checked. Most of the routes
// misbehave in one way each, and the tests check both the reason given and that the previous data
// outlive the failure. The three test classes run one after the other from main, each with a
// server of its own.
const fs::path realData = KIVONA_DATA_DIR;

// Compared as an ordered list with the folder's whole listing, so a stray temporary file fails a
// test as surely as a missing data file. A file added to the data set needs its entry here at its
// sorted place.
const QStringList kExpectedFiles = { "KEN_ALL.CSV", "city.dat", "dataset.info", "ken_all.lzh", "kivona.ini",
    "names.dat", "prefecture.dat", "readings.dat", "town.dat", "zipindex.dat" };

void setUrl(const fs::path& folder, const QString& url)
{
    WriteZipFileURL(folder, sj(url.toStdString()));
}

// A device that takes `room` bytes, then fails every write as a full disk does.
class FailDevice : public QIODevice {
public:
    explicit FailDevice(qint64 room)
        : room(room)
    {
        // Opened at once, so a test can hand the device straight to the download.
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A block is taken whole or refused whole. With room for 10'000 bytes and 8'000 written, a
    // block of 4'000 returns -1 and the count stays at 8'000. The error text is set before
    // returning, because the test expects to find it in the download's reason.
    qint64 writeData(const char*, qint64 length) override
    {
        if (written + length > room) {
            setErrorString("No space left on device");
            return -1;
        }
        written += length;
        return length;
    }

private:
    qint64 room;
    qint64 written = 0;
};

// What the progress bar looked like each time it was painted.
class BarPaints : public QObject {
public:
    // One sample per paint event: the bar's two numbers and whether the wait cursor was up at that
    // moment.
    struct Paint {
        int value, maximum;
        bool waitCursor;
    };
    explicit BarPaints(QProgressBar* bar)
        : bar(bar)
    {
        // Watching starts here, so the object has to be made before the window is shown or the
        // first paints are missed.
        bar->installEventFilter(this);
    }
    // An event filter runs before the widget handles the event, so the sample holds the values
    // about to be drawn. overrideCursor() is null when no override is set, hence the check before
    // shape().
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            const QCursor* cursor = QApplication::overrideCursor();
            paints.append({ bar->value(), bar->maximum(), cursor && cursor->shape() == Qt::WaitCursor });
        }
        // False passes the event on to the bar; true would swallow it and the bar would never be
        // drawn.
        return false;
    }
    QProgressBar* bar;
    QList<Paint> paints;
};

} // namespace

class TestOnlineUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row too. Tests add routes of their own and count requests, so both the
    // routes and the log start afresh.
    void init()
    {
        Dialogs::takeShown();
        goodArchive.clear();
        const fs::path zip = scratch / "good.zip";
        writeZip(zip, { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        goodArchive = bytes(readFile(zip));
        // A sound archive around a line the importer rejects: the download succeeds and the
        // conversion is what fails.
        writeZip(zip, { { "KEN_ALL.CSV", "01101,060,not a code\r\n" } });
        badListArchive = bytes(readFile(zip));

        http.routes.clear();
        http.requests.clear();
        http.routes["/good"] = { 200, goodArchive };
        http.routes["/nolength"] = { 200, goodArchive };
        http.routes["/nolength"].lengthOnHead = http.routes["/nolength"].lengthOnGet = false;
        http.routes["/missing"] = { 404, "not found" };
        http.routes["/moved"] = { 302 };
        // The target is the working archive, so a client that followed the redirect would succeed
        // and the row expecting a failure would catch it.
        http.routes["/moved"].location = http.url("/good").toEncoded();
        http.routes["/cut"] = { 200, goodArchive };
        http.routes["/cut"].cutAfter = goodArchive.size() / 2;
        http.routes["/text"] = { 200, "<html>maintenance</html>" };
        http.routes["/badlist"] = { 200, badListArchive };
        http.routes["/headerror"] = { 200, goodArchive };
        // Only HEAD is refused. GET would deliver a good archive, which shows that the sequence
        // does not go on to try it.
        http.routes["/headerror"].headStatus = 405;
        http.routes["/unavailable"] = { 503, "try later" };
        // HEAD announces one length, GET sends its body until it closes.
        http.routes["/longer"] = { 200, goodArchive };
        // HEAD announces half the size and GET gives no length, so the surplus can be noticed only
        // by counting the bytes against HEAD's figure. /shorter below is the reverse, with twice
        // the size announced.
        http.routes["/longer"].headLength = goodArchive.size() / 2;
        http.routes["/longer"].lengthOnGet = false;
        http.routes["/shorter"] = { 200, goodArchive };
        http.routes["/shorter"].headLength = goodArchive.size() * 2;
        http.routes["/shorter"].lengthOnGet = false;
        http.routes["/huge"] = { 200, goodArchive };
        // One byte above the cap, while the body itself is small: the refusal has to come from the
        // announced length alone.
        http.routes["/huge"].headLength = static_cast<qint64>(kMaxListBytes) + 1;
        // The two members hold different lists, so taking the one under old/ would show up as the
        // wrong prefectures after the import.
        writeZip(zip, { { "old/KEN_ALL.CSV", joinRows(kyotoList()) }, { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        http.routes["/twolists"] = { 200, bytes(readFile(zip)) };
        // Neither member lies at the top level, so nothing decides between them and the import has
        // to refuse.
        writeZip(zip, { { "a/KEN_ALL.CSV", joinRows(threeTownList()) }, { "b/KEN_ALL.CSV", joinRows(okinawaList()) } });
        http.routes["/ambiguous"] = { 200, bytes(readFile(zip)) };
        http.routes["/bomb"] = { 200, bomb };
    }

    // A small archive whose list expands beyond the cap.
    void initTestCase()
    {
        // Qt Test calls initTestCase once, ahead of the first init(), which then only has to serve
        // these bytes again for each row.
        const fs::path zip = scratch / "bomb.zip";
        // The cap plus one byte is the smallest content that must be refused.
        writeZipOfZeros(zip, "KEN_ALL.CSV", kMaxListBytes + 1);
        bomb = bytes(readFile(zip));
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message"); // empty: no box
        QTest::addColumn<QString>("details"); // a part of the box's details: the reason
        QTest::addColumn<QString>("status"); // empty: the status stays hidden
        QTest::addColumn<bool>("downloaded"); // ken_all.lzh now holds what was served
        QTest::addColumn<bool>("imported");

        // The usual text of the box for a failed download. Rows whose message is "fail" are the
        // other kind: the download was complete and the conversion failed, which outcome() checks
        // against a different box.
        const QString failed = "ダウンロードに失敗しました。";
        const QString convertError = "変換中にエラーが発生しました";
        const QString badAddress = "が正しくありません";
        QTest::newRow("archive with a length") << "/good"
                                               << ""
                                               << ""
                                               << "終了しました" << true << true;
        QTest::newRow("no length on HEAD") << "/nolength"
                                           << ""
                                           << ""
                                           << "終了しました" << true << true;
        QTest::newRow("two lists, the top-level one taken") << "/twolists"
                                                            << ""
                                                            << ""
                                                            << "終了しました" << true << true;
        QTest::newRow("404") << "/missing" << failed << "404"
                             << "" << false << false;
        QTest::newRow("HEAD refused, GET would work") << "/headerror" << failed << "405"
                                                      << "" << false << false;
        QTest::newRow("503") << "/unavailable" << failed << "503"
                             << "" << false << false;
        // The reason is expected to name the address the server pointed to.
        QTest::newRow("302 to the archive")
            << "/moved" << failed << http.url("/good").toString() << "" << false << false;
        QTest::newRow("cut halfway") << "/cut" << failed << ""
                                     << "" << false << false;
        QTest::newRow("more bytes than HEAD announced") << "/longer" << failed << "より多くのデータ"
                                                        << "" << false << false;
        QTest::newRow("fewer bytes than HEAD announced") << "/shorter" << failed << "途中で切れています"
                                                         << "" << false << false;
        QTest::newRow("HEAD announces more than the cap") << "/huge" << failed << "大きすぎます"
                                                          << "" << false << false;
        // Not an address but a mark that outcome() replaces with one where nothing listens.
        QTest::newRow("nothing listens") << "dead" << failed << "通信エラー"
                                         << "" << false << false;
        QTest::newRow("empty address") << "" << failed << "設定されていません"
                                       << "" << false << false;
        // The bracket of the IPv6 host is never closed, so no valid address can be parsed from
        // this.
        QTest::newRow("malformed address") << "http://[::1" << failed << badAddress << "" << false << false;
        QTest::newRow("not a web address") << "file:///etc/hostname" << failed << badAddress << "" << false << false;
        // Unlike the row above it, this address has a host, so having one must not be enough to be
        // accepted.
        QTest::newRow("a file on localhost")
            << "file://localhost/etc/hostname" << failed << badAddress << "" << false << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/ken_all.lzh" << failed << badAddress << "" << false << false;
        // Here downloaded is true and imported false: ken_all.lzh is replaced by what was served,
        // while the data files stay as they were.
        QTest::newRow("not an archive") << "/text"
                                        << "fail"
                                        << "開けません" << convertError << true << false;
        QTest::newRow("archive with a broken list") << "/badlist"
                                                    << "fail"
                                                    << "" << convertError << true << false;
        QTest::newRow("two lists, none at the top") << "/ambiguous"
                                                    << "fail"
                                                    << "2 個" << convertError << true << false;
        QTest::newRow("archive bomb") << "/bomb"
                                      << "fail"
                                      << "大きすぎます" << convertError << true << false;
    }

    void outcome()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, status);
        QFETCH(bool, downloaded);
        QFETCH(bool, imported);

        DataFolder data;
        const auto before = data.dataFiles();
        const std::string oldArchive = readFile(data.path / "ken_all.lzh");
        const std::string oldList = readFile(data.path / "KEN_ALL.CSV");
        // Three kinds of entry: the mark "dead", a path starting with a slash that gets the server
        // put before it, and anything else used as it stands, the empty string included.
        const QString address = url == "dead" ? deadAddress().toString()
            : url.startsWith('/')             ? http.url(url).toString()
                                              : url;
        setUrl(data.path, address);

        TF_UpdateOnline w(data.path);
        auto* PGB = w.findChild<QProgressBar*>("PGB");
        // Declared after the window, so the filter is gone before the bar it points to.
        BarPaints painted(PGB);
        runToEnd(w);

        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), message.isEmpty() ? 0 : 1);
        if (message == "fail") {
            // The importer's word with the reason under it, as a warning.
            QCOMPARE(shown[0].kind, QString("warning"));
            // "fail\n" is five characters long, so a size above 5 demands some reason after the
            // line break. That matters for the broken list, whose row names no particular text.
            QVERIFY2(shown[0].text.startsWith("fail\n") && shown[0].text.size() > 5, qPrintable(shown[0].text));
            QVERIFY2(shown[0].text.contains(details), qPrintable(shown[0].text));
        } else if (!message.isEmpty()) {
            QCOMPARE(shown[0].kind, QString("information"));
            QCOMPARE(shown[0].text, message);
            // The reason is in the box's details, where the user sees it.
            QVERIFY(!shown[0].details.isEmpty());
            QVERIFY2(shown[0].details.contains(details), qPrintable(shown[0].details));
        }
        auto* lblStatus = w.findChild<QLabel*>("lblStatus");
        // The status shows after a conversion, failed or not, and stays hidden when the download
        // itself failed.
        QCOMPARE(lblStatus->isVisible(), !status.isEmpty());
        if (!status.isEmpty()) QCOMPARE(lblStatus->text(), status);
        // What the new list changed against the old one, one hover away on the status.
        if (imported)
            QVERIFY2(lblStatus->toolTip().contains("削除された郵便番号: 1件"), qPrintable(lblStatus->toolTip()));
        QVERIFY(w.findChild<QPushButton*>("btnClose")->isEnabled());

        // Never left busy; full after a complete download, a length announced or not.
        QVERIFY(PGB->maximum() > 0);
        if (downloaded) {
            QCOMPARE(PGB->value(), PGB->maximum());
            // The conversion ran under the wait cursor, the full bar painted before it.
            const bool fullUnderWait = std::any_of(painted.paints.begin(), painted.paints.end(),
                [](const BarPaints::Paint& p) { return p.waitCursor && p.value == p.maximum && p.maximum > 0; });
            // All of it must hold in a single paint. The test for a maximum above 0 keeps out the
            // busy bar, where 0 == 0 would otherwise look full.
            QVERIFY(fullUnderWait);
        }
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // The archive changes only with a complete download. After a failed one the old bytes must
        // still be there, not an empty or partial file.
        const std::string archive = readFile(data.path / "ken_all.lzh");
        if (downloaded)
            QCOMPARE(bytes(archive), http.routes[url].body);
        else
            QCOMPARE(archive, oldArchive);
        if (imported) {
            QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
            QCOMPARE(readFile(data.path / "KEN_ALL.CSV"), joinRows(threeTownList()));
        } else {
            // Byte for byte, and the stale list lying beside them was not imported either.
            QVERIFY(data.dataFiles() == before);
            // 沖縄県 is the data the folder starts with, so its presence shows that the old set can
            // still be read, beyond its bytes being equal.
            QCOMPARE(data.prefectures(), QStringList { "沖縄県" });
            // The list taken out of a failed archive is gone; the one that was there stays.
            QCOMPARE(readFile(data.path / "KEN_ALL.CSV"), oldList);
        }
        QCOMPARE(data.listing(), kExpectedFiles); // no temporary file left behind
    }

    void requestsAsConfigured()
    {
        DataFolder data;
        setUrl(data.path, http.url("/good").toString());
        TF_UpdateOnline w(data.path);
        runToEnd(w);
        // One HEAD and one GET, logged in the order they arrived; the cookie check at the end
        // relies on that order.
        QCOMPARE(http.requests.size(), 2);
        QCOMPARE(http.requests[0].method, QByteArray("HEAD"));
        QCOMPARE(http.requests[1].method, QByteArray("GET"));
        for (const auto& r : std::as_const(http.requests)) {
            QCOMPARE(r.path, QByteArray("/good"));
            // The header texts are compared exactly, so a change to what the client sends has to
            // be made here as well.
            QCOMPARE(r.headers.value("user-agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
            QCOMPARE(r.headers.value("accept"), QByteArray("text/html, */*"));
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/html"));
        }
        // The cookie set by the answer to HEAD goes back with GET.
        QCOMPARE(http.requests[1].headers.value("cookie"), QByteArray("session=good"));
    }

    // A failed HEAD ends the download: no GET, and no redirect followed.
    void failedHeadSendsNoGet_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("302") << "/moved";
        QTest::newRow("405 to HEAD") << "/headerror";
    }

    void failedHeadSendsNoGet()
    {
        QFETCH(QString, url);
        DataFolder data;
        setUrl(data.path, http.url(url).toString());
        TF_UpdateOnline w(data.path);
        runToEnd(w);
        // Both routes would lead to a good archive if the client went on, so the single logged
        // request is the proof that it stopped.
        QCOMPARE(http.requests.size(), 1);
        QCOMPARE(http.requests[0].method, QByteArray("HEAD"));
        QCOMPARE(http.requests[0].path, url.toLatin1());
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
        slow.lengthOnHead = lengthOnHead;
        // The server sends 100'000 of the 300'000 bytes and then holds the connection, which gives
        // the test a stable moment at one third of the bar to look at and to close the window.
        slow.cutAfter = 100'000;
        slow.stall = true;
        slow.stallEndsAfterMs = 5'000; // so that an ignored cancel ends differently, not in a time-out
        http.routes["/slow"] = slow;
        setUrl(data.path, http.url("/slow").toString());

        TF_UpdateOnline w(data.path);
        QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
        auto* PGB = w.findChild<QProgressBar*>("PGB");
        auto* btnClose = w.findChild<QPushButton*>("btnClose");
        auto* lblStatus = w.findChild<QLabel*>("lblStatus");
        auto* IdHTTP = w.findChild<ListUpdate*>("IdHTTP");

        // The sequence runs inside the window's own event loop, so the look
        // during the transfer is taken from a timer that fires in that loop.
        struct During {
            // The starting values are the opposite of what is expected or out of range, so a look
            // that was never taken cannot pass.
            bool taken = false;
            int value = -1, minimum = -1, maximum = -1;
            bool closeEnabled = true, statusVisible = true;
        } during;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &w, [&] {
            // With a length the bar's value counts the bytes received, so 100'000 means the first
            // part is in. Without one the bar gives no such figure, and the second logged request,
            // the GET, is the sign instead.
            const bool arrived = lengthOnHead ? PGB->value() == 100'000 : http.requests.size() == 2;
            // The timer keeps firing while the transfer winds down; checking taken first prevents
            // a second look and a second close.
            if (during.taken || !IdHTTP->isDownloading() || !arrived) return;
            during
                = { true, PGB->value(), PGB->minimum(), PGB->maximum(), btnClose->isEnabled(), lblStatus->isVisible() };
            w.close(); // what the title bar's close box does
        });
        // Started before show(), so the timer is already running when the sequence begins.
        poll.start();
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30'000);

        // Checked first: if the moment never came, the failure is reported here and not as odd bar
        // values below.
        QVERIFY(during.taken);
        QVERIFY(!during.closeEnabled);
        QVERIFY(!during.statusVisible);
        QCOMPARE(during.minimum, 0);
        QCOMPARE(during.maximum, lengthOnHead ? 300'000 : 0); // 0..0: the busy bar
        if (lengthOnHead) QCOMPARE(during.value, 100'000);

        QVERIFY(!w.isVisible());
        QVERIFY(btnClose->isEnabled());
        QVERIFY(!lblStatus->isVisible());
        // A failed download leaves the bar still and not full, never busy.
        QVERIFY(PGB->maximum() > 0);
        // Together with the line above this rules out both 0 of 0, the busy look, and a bar
        // jumping to full on a cancelled transfer.
        QVERIFY(PGB->value() < PGB->maximum());
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QString("ダウンロードに失敗しました。"));
        // The whole text is compared, so a cancelled transfer may not be reported as a network
        // error or as a stall.
        QCOMPARE(shown[0].details, QString("ダウンロードが中止されました。"));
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
        // A comment, a foreign section and spaces around the equals sign: things that a rewrite of
        // the file could lose. The comparison at the end of the test would show it.
        auto handWritten = [&](const QString& url) {
            return sj(
                "; 手で書いた設定\r\n[表示]\r\nFont=MS\r\n\r\n[郵便番号データ]\r\nURL = " + url.toStdString() + "\r\n");
        };
        writeFile(ini, handWritten(http.url("/missing").toString()));
        TF_UpdateOnline w(data.path);
        runToEnd(w);
        QCOMPARE(messages(), QStringList { "ダウンロードに失敗しました。" });
        // The same window is shown again below. It must be hidden first, as it is the showing that
        // starts a sequence.
        w.close();

        writeFile(ini, handWritten(http.url("/good").toString()));
        // runToEnd makes a new spy, so the count starts from zero and the first run's signal
        // cannot satisfy the second wait.
        runToEnd(w);
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w.findChild<QLabel*>("lblStatus")->text(), QString("終了しました"));
        QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        QCOMPARE(readFile(ini), handWritten(http.url("/good").toString()));
    }

    void realArchive()
    {
        DataFolder data;
        // The archive comes from the data directory set at build time and is served under its
        // usual name.
        http.routes["/ken_all.lzh"] = { 200, bytes(readFile(realData / "ken_all.lzh")) };
        setUrl(data.path, http.url("/ken_all.lzh").toString());
        TF_UpdateOnline w(data.path);
        runToEnd(w);
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w.findChild<QLabel*>("lblStatus")->text(), QString("終了しました"));
        QCOMPARE(data.prefectures().size(), 47);
        QCOMPARE(data.prefectures().first(), QString("北海道"));
        // These sizes belong to that particular archive: the extracted list here, and the
        // download's length in bytes on the bar below. Replacing the archive means changing both.
        QCOMPARE(fs::file_size(data.path / "KEN_ALL.CSV"), std::uintmax_t { 12'371'402 });
        auto* PGB = w.findChild<QProgressBar*>("PGB");
        QCOMPARE(PGB->maximum(), 1'758'196);
        QCOMPARE(PGB->value(), 1'758'196);
    }

    // A folder of that name where the download would go: the standard error
    // box, and the button comes back.
    void downloadFileCannotBeCreated()
    {
        DataFolder data;
        setUrl(data.path, http.url("/good").toString());
        // The file has to go before a directory can take its name. The snapshot follows, so it
        // describes the folder as the window finds it.
        fs::remove(data.path / "ken_all.lzh");
        fs::create_directory(data.path / "ken_all.lzh");
        const auto before = data.dataFiles();
        TF_UpdateOnline w(data.path);
        runToEnd(w);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // Not the information box of a failed download: a file that cannot be created is reported
        // as critical, with its name in the text.
        QCOMPARE(shown[0].kind, QString("critical"));
        QVERIFY(shown[0].text.contains("ken_all.lzh"));
        QVERIFY(w.findChild<QPushButton*>("btnClose")->isEnabled());
        QVERIFY(data.dataFiles() == before);
    }

    // The disk fills up during the download (here: the file size limit): the
    // write error is the reason, the old archive and data stay, nothing is left.
    void diskFullDuringDownload()
    {
        DataFolder data;
        const auto before = data.dataFiles();
        QByteArray body(300'000, '\0');
        // The pattern repeats only after 251 bytes: 0, 138, 25 and so on, since 7919 % 251 is 138.
        // The product reaches about 2.4 billion at the end, more than a 32-bit int holds, so the
        // index has to be the wider qsizetype.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 7919 % 251);
        http.routes["/big"] = { 200, body };
        setUrl(data.path, http.url("/big").toString());

        TF_UpdateOnline w(data.path);
        {
            rlimit old {};
            getrlimit(RLIMIT_FSIZE, &old);
            // Only the soft limit is lowered. The hard limit stays, because an ordinary process
            // may raise the soft one again only up to it.
            rlimit small = old;
            small.rlim_cur = 64 * 1024;
            // By default SIGXFSZ ends the process. Ignored, it lets the write beyond 64 KiB fail
            // with an error, which is what the download has to handle.
            const auto previous = signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
            runToEnd(w);
            // The limit holds for the whole process, so it is lifted before anything else is
            // written, and the signal handler is put back only after that. A time-out in runToEnd
            // leaves just that function, so these lines are still reached.
            setrlimit(RLIMIT_FSIZE, &old);
            signal(SIGXFSZ, previous);
        }
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QString("ダウンロードに失敗しました。"));
        QVERIFY2(shown[0].details.contains("書き込めません"), qPrintable(shown[0].details));
        // Stopping the transfer after the write error may produce a cancellation of its own, which
        // must not take the place of the real reason.
        QVERIFY2(!shown[0].details.contains("cancel", Qt::CaseInsensitive), qPrintable(shown[0].details));
        QCOMPARE(readFile(data.path / "ken_all.lzh"), std::string("the previous archive"));
        QVERIFY(data.dataFiles() == before);
        QCOMPARE(data.listing(), kExpectedFiles);
    }

private:
    // Shows the window and waits up to 30 seconds for the end of the sequence. The window must be
    // hidden when this is called, and the spy is connected before show() so that even a quick
    // failure is counted. On a time-out the macro marks the test as failed and returns from here
    // only; the caller goes on.
    void runToEnd(TF_UpdateOnline& w)
    {
        QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30'000);
    }

    // Empties the collected boxes and returns their texts. A box other than an information gets
    // its kind in front, as in "warning: ...", so it cannot be mistaken for a plain message with
    // the same words.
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

    TempDir scratch;
    HttpFixture http;
    QByteArray goodArchive;
    QByteArray badListArchive;
    // Filled once by initTestCase() and kept for the whole run, unlike the two archives above,
    // which init() makes anew.
    QByteArray bomb;
};

// The download alone, into a device of the test's own.
class TestDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        http.routes.clear();
        http.routes["/body"] = { 200, QByteArray(300'000, 'k') };
    }

    // A link named ken_all.lzh pointing out of the data folder: the download
    // replaces the link, and the file it pointed to stays as it was.
    void linkAtTheArchiveNameIsReplaced()
    {
        // The link and its target lie in separate folders, so a write that followed the link would
        // show in the second one.
        TempDir folder, elsewhere;
        writeFile(elsewhere / "precious", "not an archive");
        fs::create_symlink(elsewhere / "precious", folder / "ken_all.lzh");
        ListUpdate update;
        QString reason;
        QVERIFY2(update.download(http.url("/body").toString(), folder.path(), &reason), qPrintable(reason));
        QVERIFY(!fs::is_symlink(folder / "ken_all.lzh"));
        // The size is that of the served body, so the name now stands for the complete download.
        QCOMPARE(fs::file_size(folder / "ken_all.lzh"), std::uintmax_t { 300'000 });
        QCOMPARE(readFile(elsewhere / "precious"), std::string("not an archive"));
    }

    // The write error is the reason, not the abort that follows it.
    void writeErrorIsTheReason()
    {
        // Room for 10'000 of the 300'000 bytes: the failure comes in the middle of the body, after
        // some writes may have succeeded.
        FailDevice full(10'000);
        ListUpdate update;
        QSignalSpy ended(&update, &ListUpdate::workEnd);
        QCOMPARE(update.DownloadZipData(http.url("/body").toString(), full), -1);
        QVERIFY2(update.reason().contains("No space left on device"), qPrintable(update.reason()));
        QVERIFY2(!update.reason().contains("cancel", Qt::CaseInsensitive), qPrintable(update.reason()));
        // workEnd is kept for a complete download, so a listener may take it as success.
        QCOMPARE(ended.count(), 0);
    }

    void progressSignals_data()
    {
        QTest::addColumn<bool>("lengthOnHead");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length") << false;
    }

    void progressSignals()
    {
        QFETCH(bool, lengthOnHead);
        http.routes["/body"].lengthOnHead = lengthOnHead;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ListUpdate update;
        QSignalSpy begin(&update, &ListUpdate::workBegin);
        QSignalSpy work(&update, &ListUpdate::work);
        QSignalSpy end(&update, &ListUpdate::workEnd);
        QCOMPARE(update.DownloadZipData(http.url("/body").toString(), buffer), 0);
        QCOMPARE(begin.count(), 1);
        // Without a length on HEAD, -1 is announced. The GET does send its length here, but
        // workBegin still goes by HEAD.
        QCOMPARE(begin.first().first().toLongLong(), lengthOnHead ? 300'000 : -1);
        // How many reports arrive depends on how the network splits the body, so only a minimum is
        // asked for; the last one must equal the full size.
        QVERIFY(work.count() >= 1);
        QCOMPARE(work.last().first().toLongLong(), 300'000);
        QCOMPARE(end.count(), 1);
        QCOMPARE(end.first().first().toLongLong(), 300'000);
        QCOMPARE(buffer.data(), http.routes["/body"].body);
    }

    // The body is bounded whether or not a length was announced; it stops at the cap.
    void bodyCap_data()
    {
        QTest::addColumn<bool>("lengthOnHead");
        QTest::addColumn<bool>("lengthOnGet");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<QString>("reason"); // empty: the download succeeds
        QTest::newRow("no length anywhere") << false << false << 300'000 << "上限";
        QTest::newRow("only GET announces, beyond the cap") << false << true << 300'000 << "大きすぎます";
        QTest::newRow("HEAD announces beyond the cap") << true << true << 300'000 << "大きすぎます";
        // The cap is inclusive: 64'000 bytes pass under a cap of 64'000, and the first byte beyond
        // would fail.
        QTest::newRow("no length, exactly the cap") << false << false << 64'000 << "";
    }

    void bodyCap()
    {
        QFETCH(bool, lengthOnHead);
        QFETCH(bool, lengthOnGet);
        QFETCH(int, bodySize);
        QFETCH(QString, reason);
        CannedResponse r(200, QByteArray(bodySize, 'b'));
        r.lengthOnHead = lengthOnHead;
        r.lengthOnGet = lengthOnGet;
        http.routes["/capped"] = r;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ListUpdate update;
        // A small cap set for the test, so bodies of 300'000 bytes are enough to pass it.
        update.setMaxBytes(64'000);
        const int result = update.DownloadZipData(http.url("/capped").toString(), buffer);
        QCOMPARE(result, reason.isEmpty() ? 0 : -1);
        // An empty reason is contained in any text, so for the row that succeeds this line asks
        // nothing and the result above decides.
        QVERIFY2(update.reason().contains(reason), qPrintable(update.reason()));
        // Holds in the failing rows too: what lies beyond the cap must not reach the device, even
        // if the server sent it.
        QVERIFY(buffer.size() <= 64'000);
    }

    // A server that stops sending fails the download once the stall limit passes.
    void stallLimit_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("no answer to HEAD") << true;
        QTest::newRow("body stops halfway") << false;
    }

    void stallLimit()
    {
        QFETCH(bool, silent);
        CannedResponse r(200, QByteArray(300'000, 's'));
        r.silent = silent;
        r.cutAfter = 100'000;
        r.stall = true;
        // Far longer than the limit of 300 ms set below. If that limit did not work, the server
        // would end the wait after 20 seconds with a different reason.
        r.stallEndsAfterMs = 20'000;
        http.routes["/stalled"] = r;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ListUpdate update;
        update.setStallTimeout(std::chrono::milliseconds(300));
        QCOMPARE(update.DownloadZipData(http.url("/stalled").toString(), buffer), -1);
        QVERIFY2(update.reason().contains("0.3 秒のあいだ"), qPrintable(update.reason()));
    }

private:
    HttpFixture http;
};

// The command-line update, judged by its exit status, what it writes to standard error and the
// data folder. Status 0 must come with the new list, and 2 with the data files unchanged, whether
// the arguments, the address or the transfer were at fault.
class TestToolUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        const fs::path zip = scratch / "good.zip";
        writeZip(zip, { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        http.routes["/good"] = { 200, bytes(readFile(zip)) };
        CannedResponse stalled(200, bytes(readFile(zip)));
        // Ten bytes and then silence for up to 20 seconds, against the limit of one second that
        // the row passes on the command line.
        stalled.cutAfter = 10;
        stalled.stall = true;
        stalled.stallEndsAfterMs = 20'000;
        http.routes["/stalled"] = stalled;
    }

    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("args"); // %D: the data folder, %U: the server
        QTest::addColumn<bool>("urlInSettings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // a part of what goes to standard error
        // What the new list changed against the old one (one town in 沖縄県) is said too.
        QTest::newRow("address given") << QStringList { "--data", "%D", "--url", "%U/good" } << false << 0
                                       << "削除された郵便番号: 1件\n  900-0000 沖縄県那覇市";
        QTest::newRow("address from the settings file") << QStringList { "--data", "%D" } << true << 0 << "";
        // No route is set for this path; the fixture's answer to an unknown one is the 404
        // expected here.
        QTest::newRow("404") << QStringList { "--data", "%D", "--url", "%U/missing" } << false << 2 << "404";
        QTest::newRow("no address anywhere") << QStringList { "--data", "%D" } << false << 2 << "設定されていません";
        QTest::newRow("unknown option") << QStringList { "--data", "%D", "--force" } << false << 2 << "使い方";
        QTest::newRow("a stalled server") << QStringList { "--data", "%D", "--url", "%U/stalled", "--stall-timeout",
            "1" } << false << 2 << "1 秒のあいだ";
        // Zero is a valid value and switches the limit off, whereas a word or a negative number in
        // the rows below gets the usage text.
        QTest::newRow("no stall limit") << QStringList { "--data", "%D", "--url", "%U/good", "--stall-timeout", "0" }
                                        << false << 0 << "";
        QTest::newRow("stall limit not a number")
            << QStringList { "--data", "%D", "--url", "%U/good", "--stall-timeout", "soon" } << false << 2 << "使い方";
        QTest::newRow("negative stall limit")
            << QStringList { "--data", "%D", "--url", "%U/good", "--stall-timeout", "-5" } << false << 2 << "使い方";
    }

    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, urlInSettings);
        QFETCH(int, status);
        QFETCH(QString, said);
        DataFolder data;
        const auto before = data.dataFiles();
        const QString server = http.url("").toString();
        if (urlInSettings) setUrl(data.path, server + "/good");
        std::vector<std::string> words;
        // Each argument is taken as a copy, because replace() changes the string in place and the
        // fetched row should stay as it is.
        for (QString a : args)
            words.push_back(a.replace("%D", data.dir.path()).replace("%U", server).toStdString());
        // Pointers are collected only when words has its final size. Adding to it could move the
        // strings and invalidate them.
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());

        int result = -1;
        const QString stderrText
            = capturedStderr([&] { result = toolUpdate(static_cast<int>(argv.size()), argv.data()); });
        QCOMPARE(result, status);
        QVERIFY2(stderrText.contains(said), qPrintable(stderrText));
        // On failure the check is against the snapshot taken before the run, so a partly replaced
        // set is noticed as well.
        if (status == 0)
            QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        else
            QVERIFY(data.dataFiles() == before);
    }

private:
    TempDir scratch;
    HttpFixture http;
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    Dialogs::setTestMode(true);
    // The failures of the three runs are added up, so the exit status is nonzero if any of them
    // failed, and a failure in one does not keep the next from running.
    int failed = 0;
    {
        // Each test object lives in its own block, so its server and scratch folder are gone
        // before the next one starts.
        TestOnlineUpdate t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestDownload t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestToolUpdate t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_online.moc"
