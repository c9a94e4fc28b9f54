// The settings window, the file import window, and the main window's reload
// after either update window closes.
#include "AddFinder.h"
#include "ArchiveFixtures.h"
#include "DataFolder.h"
#include "HttpFixture.h"
#include "ListRows.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "TestFiles.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kivonatest;

namespace {

// Finds the button by object name and clicks it. A missing button is recorded as a failure, but
// QVERIFY2 returns from this helper alone, so the calling test carries on. The click is delivered
// synchronously: whatever the button's slot does, a nested modal loop included, has finished by
// the time this returns. Callers rely on that and check results on the next line.
void click(QWidget* parent, const char* name)
{
    auto* button = parent->findChild<QPushButton*>(name);
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the field's text the way a user would, through focus, key and input method events
// rather than setText. The pointer is used unchecked, so the caller must pass a field that exists.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // Selecting first lets the single Delete below clear the whole old text; without it the
    // committed string would be inserted into what was there.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Japanese text arrives from the input method as a committed string.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent handles the event before returning, so the event can live on the stack and the new
    // text is in place when the caller clicks a button.
    QApplication::sendEvent(edit, &commit);
}

// Runs `step` once `ready` holds, from inside whatever modal loop is then running.
void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> step)
{
    // Owned by the context, so a step whose condition never held dies with the window. Call this
    // before the click or trigger that opens the modal loop, since that call blocks. Callers'
    // lambdas often capture locals by reference, so those must still exist when the step runs.
    auto* timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, step] {
        // Not ready yet: the timer stays on and asks again 5 ms later. There is no limit on the
        // number of tries.
        if (!ready()) return;
        // Stopped before the step runs, because the step may enter an event loop of its own, where
        // another timeout would run it a second time.
        timer->stop();
        // The timer holds the lambda now executing, so it may not be deleted on the spot;
        // deleteLater puts that off until control is back in the event loop.
        timer->deleteLater();
        step();
    });
    timer->start();
}

// Takes the boxes recorded since the last call and turns each into one string. An "information"
// box gives its bare text; other kinds get the kind in front, as in "warning: fail\n...".
// Comparing with an empty list thus proves that no box of any kind came up.
QStringList messages()
{
    QStringList texts;
    for (const auto& s : Dialogs::takeShown())
        texts << (s.kind == "information" ? s.text : s.kind + ": " + s.text);
    return texts;
}

// Records the label's text each time it is painted, and whether the wait
// cursor was on at that moment.
class PaintLog : public QObject {
public:
    // Watches the label through an event filter, without owning it. Create it just before the
    // action to be observed, since earlier paints are not recorded.
    explicit PaintLog(QLabel* label)
        : label(label)
    {
        label->installEventFilter(this);
    }
    // Runs ahead of the label's own paint handling, so the text noted is the one about to be
    // drawn.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            texts << label->text();
            // Null when no override cursor is set, hence the check before its shape is read.
            const QCursor* cursor = QApplication::overrideCursor();
            if (cursor && cursor->shape() == Qt::WaitCursor) underWait << label->text();
        }
        // False passes the event on; returning true would swallow it and the label would never be
        // drawn.
        return false;
    }
    QLabel* label;
    QStringList texts;
    // The texts painted while the wait cursor was on, in paint order.
    QStringList underWait;
};

} // namespace

// Drives the settings window against a kivona.ini in a temporary data folder: an address is typed,
// "更新" clicked, and the file's bytes compared. The error box is read from the Dialogs record
// rather than from the screen.
class TestPropertyWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The record of shown boxes is
    // shared by the whole program, so leftovers of an earlier test are dropped here.
    void init() { Dialogs::takeShown(); }

    // Checks both directions: the stored address appears in the field, and a typed one reaches the
    // file. The hand-written comment, the other section and the LF endings around it must survive
    // the save.
    void showsAndStoresTheAddress()
    {
        DataFolder data;
        const fs::path ini = data.path / "kivona.ini";
        writeFile(ini, sj("; 手で書いた\n[郵便番号データ]\nURL=http://例え.jp/旧.lzh\n[他]\nA=1\n"));
        {
            // The inner block ends this window's life before the second one is made, so the second
            // can show the address only by reading the file.
            TfrmProperty w(data.path);
            QCOMPARE(w.windowTitle(), QString("設定"));
            QCOMPARE(w.findChild<QLabel*>("Label1")->text(), QString("郵便番号データURL"));
            QCOMPARE(w.findChild<QPushButton*>("btnUpdate")->text(), QString("更新"));
            QCOMPARE(w.findChild<QPushButton*>("btnClose")->text(), QString("閉じる"));
            w.show();
            auto* edit = w.findChild<QLineEdit*>("editZipFileURL");
            QCOMPARE(edit->text(), QString("http://例え.jp/旧.lzh"));
            typeInto(edit, "http://新しい.jp/ken_all.lzh");
            click(&w, "btnUpdate");
            // Saving does not close the window; that is left to "閉じる".
            QVERIFY(w.isVisible());
            QCOMPARE(
                readFile(ini), sj("; 手で書いた\n[郵便番号データ]\nURL=http://新しい.jp/ken_all.lzh\n[他]\nA=1\n"));

            // Closing without "更新" keeps what is stored.
            typeInto(edit, "http://not.saved/");
            click(&w, "btnClose");
            QVERIFY(!w.isVisible());
        }
        TfrmProperty again(data.path);
        QCOMPARE(again.findChild<QLineEdit*>("editZipFileURL")->text(), QString("http://新しい.jp/ken_all.lzh"));
        QCOMPARE(messages(), QStringList());
    }

    // Two ways for a save to fail: a folder occupies the file's name, or the text holds U+1F600,
    // which has no code in code page 932, the encoding of the file prepared for that row.
    void failuresShowTheErrorBoxAndKeepTheWindow_data()
    {
        QTest::addColumn<bool>("iniIsAFolder");
        QTest::addColumn<QString>("typed");
        QTest::newRow("settings file cannot be written") << true << "http://x/";
        QTest::newRow("a character code page 932 lacks") << false << "http://x/\U0001F600";
    }

    void failuresShowTheErrorBoxAndKeepTheWindow()
    {
        QFETCH(bool, iniIsAFolder);
        QFETCH(QString, typed);
        DataFolder data;
        const fs::path ini = data.path / "kivona.ini";
        if (iniIsAFolder)
            fs::create_directory(ini);
        else
            writeFile(ini, sj("[郵便番号データ]\r\nURL=http://old/\r\n"));
        // A folder has no bytes to compare, so that row keeps an empty string here and is checked
        // by is_directory at the end instead.
        const std::string before = iniIsAFolder ? std::string() : readFile(ini);

        TfrmProperty w(data.path);
        w.show();
        typeInto(w.findChild<QLineEdit*>("editZipFileURL"), typed);
        click(&w, "btnUpdate");
        // Taken raw rather than through messages(), because the kind and the text are checked
        // separately: the wording of the error is free, but it may not be empty.
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("critical"));
        QVERIFY(!shown[0].text.isEmpty());
        QVERIFY(w.isVisible());
        if (iniIsAFolder)
            QVERIFY(fs::is_directory(ini));
        else
            QCOMPARE(readFile(ini), before);
    }
};

// Runs the file import window on real files of many kinds, with a one-prefecture data folder as
// the starting point. Both the data folder and the folder of the chosen file are compared before
// and after, so leftovers in either place show up as failures.
class TestFileImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Dialogs::takeShown(); }

    void layout()
    {
        DataFolder data;
        TZipInportMain w(data.path);
        QCOMPARE(w.windowTitle(), QString("郵政省郵便番号インポート"));
        QCOMPARE(w.findChild<QPushButton*>("BtOpenFile")->text(), QString("参照"));
        QCOMPARE(w.findChild<QPushButton*>("btInport")->text(), QString("インポート実行"));
        QCOMPARE(w.findChild<QPushButton*>("btCancel")->text(), QString("キャンセル"));
        QVERIFY(!w.findChild<QLabel*>("lbState")->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred on the primary screen with integer division: a window 401 pixels wide on a 1024
        // pixel screen would stand at x = 623 / 2 = 311.
        QCOMPARE(w.pos(), QPoint((screen.width() - w.width()) / 2, (screen.height() - w.height()) / 2));
    }

    // Each row names a kind of file that the test below builds, whether it must import, and a part
    // of the reason expected on failure. An empty "why" matches any reason, so those rows ask only
    // that some reason is given.
    void importChosenFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("imports");
        QTest::addColumn<QString>("why"); // a part of the reason shown
        const QString special = "通常のファイルではありません";
        QTest::newRow("list") << "csv" << true << "";
        QTest::newRow("LHA archive named .LZH") << "LZH" << true << "";
        QTest::newRow("ZIP archive named .zip") << "zip" << true << "";
        QTest::newRow("ZIP archive named .lzh") << "zip as lzh" << true << "";
        QTest::newRow("empty path") << "empty" << false << "指定されていません";
        QTest::newRow("missing file") << "missing" << false << "ありません";
        QTest::newRow("folder") << "folder" << false << special;
        QTest::newRow("FIFO named like the list") << "fifo csv" << false << special;
        QTest::newRow("FIFO named like an archive") << "fifo lzh" << false << special;
        QTest::newRow("device") << "device" << false << special;
        QTest::newRow("neither archive nor list") << "other" << false << "";
        QTest::newRow("empty file") << "empty file" << false << "";
        QTest::newRow("archive without the list") << "no list" << false << "ありません";
        QTest::newRow("damaged archive") << "damaged" << false << "";
        QTest::newRow("no temporary folder for an archive") << "no tmp" << false << "TMPDIR";
    }

    // A chosen file anywhere on disk is converted into the program folder's
    // data; anything else gets "fail" and leaves the data as it was.
    void importChosenFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, imports);
        QFETCH(QString, why);
        DataFolder data;
        QTemporaryDir elsewhere;
        const fs::path dir = elsewhere.path().toStdString();
        // Stays empty for the "empty" kind, which no line below matches. In the other rows the
        // assignment inside the call both sets the path and passes it on.
        fs::path chosen;
        if (kind == "csv") writeFile(chosen = dir / "KEN_ALL.CSV", joinRows(threeTownList()));
        if (kind == "LZH") writeLha(chosen = dir / "LIST.LZH", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        if (kind == "zip") writeZip(chosen = dir / "ken_all.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        // Two mismatches in one row: ZIP content under an .lzh name, and the list inside in lower
        // case. It must import all the same.
        if (kind == "zip as lzh")
            writeZip(chosen = dir / "ken_all.lzh", { { "ken_all.csv", joinRows(threeTownList()) } });
        if (kind == "missing") chosen = dir / "nothing.csv";
        if (kind == "folder") fs::create_directory(chosen = dir / "KEN_ALL.CSV");
        if (kind == "fifo csv") QCOMPARE(mkfifo((chosen = dir / "KEN_ALL.CSV").c_str(), 0600), 0);
        if (kind == "fifo lzh") QCOMPARE(mkfifo((chosen = dir / "ken_all.lzh").c_str(), 0600), 0);
        // An endless source: a reader that waited for the end of this file would never finish.
        if (kind == "device") chosen = "/dev/zero";
        if (kind == "no tmp") writeZip(chosen = dir / "ken_all.zip", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        if (kind == "other") writeFile(chosen = dir / "notes.txt", "これは一覧ではありません\r\n");
        if (kind == "empty file") writeFile(chosen = dir / "KEN_ALL.CSV", "");
        // The content is a valid list, so it is the entry's name, README.TXT, that makes this
        // archive one without a list.
        if (kind == "no list") writeZip(chosen = dir / "ken_all.zip", { { "README.TXT", joinRows(threeTownList()) } });
        if (kind == "damaged") {
            writeLha(chosen = dir / "ken_all.lzh", { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
            std::string bytes = readFile(chosen);
            // XOR with 0x55 flips four bits, so the byte is sure to differ from what it was, while
            // the archive keeps its length. The index counts from the end and needs at least 20
            // bytes.
            bytes[bytes.size() - 20] ^= 0x55;
            writeFile(chosen, bytes);
        }
        // All three snapshots are taken before the window exists, so anything its constructor
        // creates would count as a change too.
        const auto before = data.dataFiles();
        const QStringList dataListing = data.listing();
        const QStringList chosenListing = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        TZipInportMain w(data.path);
        w.show();
        // Paint events reach a window only once it is exposed, and the paint log below depends on
        // them.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* lbState = w.findChild<QLabel*>("lbState");
        // Installed after the first exposure and before the import, so it covers the paints during
        // the work.
        PaintLog painted(lbState);
        typeInto(w.findChild<QLineEdit*>("EdFilename"), QString::fromStdString(chosen.string()));
        // A null array means the variable was unset, as opposed to set but empty; the restore
        // below keeps the two apart.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        if (kind == "no tmp") qputenv("TMPDIR", "/nonexistent/kivona-tmp");
        click(&w, "btInport");
        // The environment belongs to the whole process, so it is put back before the first check:
        // a failing QCOMPARE returns from the test at once and would leave later rows with the bad
        // folder.
        if (kind == "no tmp") tmpdir.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmpdir);

        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), imports ? 0 : 1);
        if (!imports) {
            // "fail" with the reason under it, in a warning; the reason one hover away on the status too.
            QCOMPARE(shown[0].kind, QString("warning"));
            QVERIFY2(shown[0].text.startsWith("fail\n"), qPrintable(shown[0].text));
            // "fail" and its line break are five characters, so the reason starts at index 5.
            const QString reason = shown[0].text.mid(5);
            QVERIFY(!reason.isEmpty());
            QVERIFY2(reason.contains(why), qPrintable(reason));
            QCOMPARE(lbState->toolTip(), reason);
        } else {
            // What the new list changed against the old one (one town in 沖縄県), one hover away.
            // The counts that differ come first.
            QVERIFY2(lbState->toolTip().startsWith("前のデータからの変更:\n")
                    && lbState->toolTip().contains("町域の数: 1 → 3（2件増）\n")
                    && lbState->toolTip().contains("\n追加された郵便番号: 3件\n")
                    && lbState->toolTip().contains("削除された郵便番号: 1件\n  900-0000 沖縄県"),
                qPrintable(lbState->toolTip()));
        }
        // "処理中" is painted under the wait cursor, which is gone afterwards.
        QVERIFY(painted.underWait.contains("処理中"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(lbState->isVisible());
        // A failure is not reported as the end of the work.
        QCOMPARE(lbState->text(), imports ? QString("処理終了") : QString("インポートに失敗しました"));
        if (imports) {
            // The new set replaces the old one rather than joining it: 沖縄県, the prefecture held
            // before, is gone.
            QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));
        } else {
            QVERIFY(data.dataFiles() == before);
        }
        // Nothing unpacked beside the chosen file, nothing left in the data folder.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), chosenListing);
        QCOMPARE(data.listing(), dataListing);
    }

    void realArchives_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lzh") << "ken_all.lzh";
        QTest::newRow("zip") << "ken_all.zip";
    }

    // Imports the archives in the source tree's data folder, so that the full-sized list is
    // covered as well as the small made-up ones. All 47 prefectures of Japan must come out.
    void realArchives()
    {
        QFETCH(QString, name);
        DataFolder data;
        TZipInportMain w(data.path);
        w.show();
        typeInto(w.findChild<QLineEdit*>("EdFilename"), QString(KIVONA_DATA_DIR "/") + name);
        click(&w, "btInport");
        QCOMPARE(messages(), QStringList());
        QCOMPARE(data.prefectures().size(), 47);
    }

    // An office list leaves the national set alone: the status says how many
    // offices came in, not that nothing changed.
    void officeListSaysHowManyOfficesCameIn()
    {
        DataFolder data;
        QTemporaryDir elsewhere;
        const QString list = elsewhere.path() + "/JIGYOSYO.CSV";
        writeFile(list.toStdString(), joinOfficeRows(smallOfficeList()));
        const auto before = data.dataFiles();
        TZipInportMain w(data.path);
        w.show();
        typeInto(w.findChild<QLineEdit*>("EdFilename"), list);
        click(&w, "btInport");
        QCOMPARE(messages(), QStringList());
        auto* lbState = w.findChild<QLabel*>("lbState");
        QCOMPARE(lbState->text(), QString("処理終了"));
        QCOMPARE(lbState->toolTip(), QString("事業所 5 件を取り込みました。"));
        // The count in the tooltip shows that the offices were taken in; this shows that the
        // national files were left untouched meanwhile.
        QVERIFY(data.dataFiles() == before);
    }

    // The label keeps its text and visibility when the window is closed and opened again.
    void stateKeptBetweenOpenings()
    {
        DataFolder data;
        TZipInportMain w(data.path);
        w.show();
        click(&w, "btInport"); // empty path: fails
        QCOMPARE(messages(), QStringList { "warning: fail\nファイルが指定されていません。" });
        click(&w, "btCancel");
        QVERIFY(!w.isVisible());
        // The same object is shown again, not a new window, so the label's state is what the
        // failed import left behind.
        w.show();
        auto* lbState = w.findChild<QLabel*>("lbState");
        QVERIFY(lbState->isVisible());
        QCOMPARE(lbState->text(), QString("インポートに失敗しました"));
    }

    // "参照" hides the status, opens in the user's documents (then in the
    // folder last chosen from), offers the list's kinds, puts the chosen path
    // into the field and leaves the working directory alone.
    void browse()
    {
        DataFolder data;
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.path() + "/LIST.LZH";
        writeLha(picked.toStdString(), { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        // Noted before the dialog opens, to be compared once a file has been chosen in another
        // folder.
        const QString cwd = QDir::currentPath();

        TZipInportMain w(data.path);
        w.show();
        // Fails on the empty path on purpose: this makes the status visible, so that finding it
        // hidden later proves "参照" hid it. The next line throws away the warning this raised.
        click(&w, "btInport");
        messages();
        // The dialog is made at the first 参照.
        QFileDialog* dialog = nullptr;
        QString startedIn;
        QStringList kinds;
        bool statusHidden = false;
        whenReady(
            &w,
            [&] {
                // Looked up anew at each try, since the dialog does not exist until the button
                // below is clicked; the pointer is kept for the second opening.
                dialog = w.findChild<QFileDialog*>("OpenDialog");
                return dialog && dialog->isVisible();
            },
            [&] {
                // Values are only noted here and checked after the click returns. A failing check
                // inside this lambda would leave just the lambda, with the dialog still open and
                // the click below still waiting.
                kinds = dialog->nameFilters();
                startedIn = dialog->directory().absolutePath();
                statusHidden = !w.findChild<QLabel*>("lbState")->isVisible();
                // The name typed into the dialog's own field, then Enter.
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                // "fileNameEdit" is the object name inside Qt's own file dialog, so this works
                // with that dialog and not with a native one of the desktop.
                name->setText(picked);
                QTest::keyClick(name, Qt::Key_Return);
            });
        // Blocks until the step above has closed the dialog, so the noted values are filled in
        // from here on.
        click(&w, "BtOpenFile");
        QVERIFY(!kinds.isEmpty());
        QVERIFY2(kinds.first().contains("*.zip") && kinds.first().contains("*.lzh") && kinds.first().contains("*.csv"),
            qPrintable(kinds.join('|')));
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The expected starting folder: a documents folder that is unset or does not exist gives
        // way to the home folder.
        if (documents.isEmpty() || !QFileInfo(documents).isDir()) documents = QDir::homePath();
        QCOMPARE(startedIn, QDir(documents).absolutePath());
        QVERIFY(statusHidden);
        QCOMPARE(w.findChild<QLineEdit*>("EdFilename")->text(), picked);
        QCOMPARE(QDir::currentPath(), cwd);

        click(&w, "btInport");
        QCOMPARE(messages(), QStringList());
        QCOMPARE(data.prefectures(), (QStringList { "北海道", "東京都" }));

        // Cancelling the dialog keeps the field; it opened where the file was chosen from.
        whenReady(
            &w, [dialog] { return dialog->isVisible(); },
            [&] {
                startedIn = dialog->directory().absolutePath();
                // Rejecting must leave the path from the first round in the field.
                dialog->reject();
            });
        click(&w, "BtOpenFile");
        QCOMPARE(w.findChild<QLineEdit*>("EdFilename")->text(), picked);
        QCOMPARE(startedIn, QDir(elsewhere.path()).absolutePath());
    }
};

// The main window shows the new data once an update window has closed.
class TestReloadAfterUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Dialogs::takeShown(); }

    // Opens the import window from the main window's menu action, imports inside its modal loop
    // and closes it. The prefecture list must then go from one row to two without a restart.
    void afterFileImport()
    {
        DataFolder data;
        TfAddressFinder main(data.dir.path());
        TZipInportMain fileImport(data.path);
        TF_UpdateOnline online(data.path);
        TAboutBox about(data.path);
        // The three windows are locals declared after the main window, so they are destroyed
        // before it.
        main.setUpdateWindows(&fileImport, &online, &about);
        main.show();
        auto* lstPrefecture = main.findChild<QListWidget*>("lstPrefecture");
        QCOMPARE(lstPrefecture->count(), 1);

        QTemporaryDir elsewhere;
        const QString list = elsewhere.path() + "/KEN_ALL.CSV";
        writeFile(list.toStdString(), joinRows(threeTownList()));
        whenReady(
            &main, [&] { return fileImport.isVisible(); },
            [&] {
                typeInto(fileImport.findChild<QLineEdit*>("EdFilename"), list);
                click(&fileImport, "btInport");
                // Closing the window ends the modal loop, which lets the trigger below return.
                click(&fileImport, "btCancel");
            });
        // The step has to be waiting before this call, which comes back once the import window has
        // closed.
        main.findChild<QAction*>("N8")->trigger();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(lstPrefecture->count(), 2);
        QCOMPARE(lstPrefecture->item(0)->text(), QString("北海道"));
        // The city list is empty after the reload, so no city of the old data stays on view.
        QCOMPARE(main.findChild<QListWidget*>("lsCity")->count(), 0);
    }

    // Same reload, this time after a download from a local HTTP server. The whole chain is
    // covered: address from the settings file, question, download, import, reload on closing.
    void afterOnlineUpdate()
    {
        DataFolder data;
        HttpFixture http;
        const fs::path zip = data.path / "served.zip";
        writeZip(zip, { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        // The bytes are served from memory, so the archive built in the data folder can be deleted
        // before the windows are made.
        http.routes["/ken_all.lzh"] = { 200, bytes(readFile(zip)) };
        fs::remove(zip);
        WriteZipFileURL(data.path, http.url("/ken_all.lzh").toString().toStdString());

        TfAddressFinder main(data.dir.path());
        TZipInportMain fileImport(data.path);
        TF_UpdateOnline online(data.path);
        TAboutBox about(data.path);
        main.setUpdateWindows(&fileImport, &online, &about);
        main.show();
        auto* lstPrefecture = main.findChild<QListWidget*>("lstPrefecture");
        QCOMPARE(lstPrefecture->count(), 1);

        // Queued ahead of time, because the question comes up inside the trigger below, where the
        // test has no chance to reply. The checks at the end confirm that this question was the
        // one box shown.
        Dialogs::queueAnswer(Dialogs::Answer::Ok);
        QString status;
        whenReady(
            &main, [&] { return online.isVisible() && online.findChild<QLabel*>("lblStatus")->isVisible(); },
            [&] {
                // Copied before the window is closed, and compared once the modal loop is over.
                status = online.findChild<QLabel*>("lblStatus")->text();
                click(&online, "btnClose");
            });
        main.findChild<QAction*>("N7")->trigger();
        QCOMPARE(status, QString("終了しました"));
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("question"));
        QCOMPARE(lstPrefecture->count(), 2);
        QCOMPARE(lstPrefecture->item(1)->text(), QString("東京都"));
    }
};

// Each window works on the folder it is handed, whatever DataDir names: the
// lookup's folder is the start routine's business, not the windows'.
class TestHandedFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Dialogs::takeShown(); }

    // Three rows open a window directly, three reach the same work through the main window, which
    // has to pass its own folder on.
    void changesItsFolderOnly_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("settings") << "settings";
        QTest::newRow("file import") << "import";
        QTest::newRow("online update") << "online";
        QTest::newRow("main window, file import") << "main import";
        QTest::newRow("main window, settings") << "main settings";
        QTest::newRow("main window, loose box") << "main loose";
    }

    void changesItsFolderOnly()
    {
        QFETCH(QString, window);
        // Folder a is the one handed to the windows; b is the one DataDir names. Changes must land
        // in a, and b must stay as it was.
        DataFolder a;
        DataFolder b;
        SetDataDir(b.path);
        HttpFixture http;
        const fs::path zip = a.path / "served.zip";
        writeZip(zip, { { "KEN_ALL.CSV", joinRows(threeTownList()) } });
        http.routes["/ken_all.lzh"] = { 200, bytes(readFile(zip)) };
        fs::remove(zip);
        WriteZipFileURL(a.path, http.url("/ken_all.lzh").toString().toStdString());
        // The .invalid domain is reserved and never resolves, so an online update that took b's
        // address would fail instead of quietly fetching something.
        WriteZipFileURL(b.path, "http://b.invalid/ken_all.lzh");
        // Taken after both addresses are stored, so the preparation itself does not count as a
        // change.
        const auto bFiles = b.dataFiles();
        const QStringList bListing = b.listing();
        const std::string bSettings = readFile(b.path / "kivona.ini");
        const std::string aSettings = readFile(a.path / "kivona.ini");

        QTemporaryDir elsewhere;
        const QString list = elsewhere.path() + "/KEN_ALL.CSV";
        writeFile(list.toStdString(), joinRows(threeTownList()));
        auto importChosen = [&](TZipInportMain& w) {
            typeInto(w.findChild<QLineEdit*>("EdFilename"), list);
            click(&w, "btInport");
            // Under the main window this also ends the modal loop, letting the menu action return.
            click(&w, "btCancel");
        };
        auto saveAddress = [](TfrmProperty& w) {
            typeInto(w.findChild<QLineEdit*>("editZipFileURL"), "http://a.example/new.zip");
            click(&w, "btnUpdate");
            click(&w, "btnClose");
        };

        if (window == "settings") {
            TfrmProperty w(a.path);
            w.show();
            saveAddress(w);
        } else if (window == "import") {
            TZipInportMain w(a.path);
            w.show();
            importChosen(w);
        } else if (window == "online") {
            TF_UpdateOnline w(a.path);
            // Connected before the window is shown: no button is clicked here, the update starts
            // with the showing.
            QSignalSpy ended(&w, &TF_UpdateOnline::sequenceEnded);
            w.show();
            QVERIFY(ended.wait(10000));
        } else {
            TfAddressFinder main(QString::fromStdString(a.path.string()));
            // Makes the windows as the main window's children, which is why the import window can
            // be found by its type just below.
            main.createUpdateWindows();
            main.show();
            if (window == "main import") {
                auto* fileImport = main.findChild<TZipInportMain*>();
                whenReady(
                    &main, [&] { return fileImport->isVisible(); }, [&] { importChosen(*fileImport); });
                main.findChild<QAction*>("N8")->trigger();
            } else if (window == "main settings") {
                // Unlike the import window, the settings window is searched for at each try: it
                // comes into being only when the action is triggered.
                whenReady(
                    &main, [&] { return main.findChild<TfrmProperty*>() != nullptr; },
                    [&] { saveAddress(*main.findChild<TfrmProperty*>()); });
                main.findChild<QAction*>("N9")->trigger();
            } else {
                main.findChild<QCheckBox*>("chkLooseSeek")->click();
            }
        }
        QCOMPARE(messages(), QStringList());

        // Matches both "settings" and "main settings", which save the same address.
        if (window.endsWith("settings")) {
            QVERIFY(readFile(a.path / "kivona.ini").find("http://a.example/new.zip") != std::string::npos);
        } else if (window == "main loose") {
            // The saved text is not spelled out here; the row asks that the click on the box
            // changed a's settings file.
            QVERIFY(readFile(a.path / "kivona.ini") != aSettings);
        } else {
            // Reached by the file and online rows alike: both bring in the same three-town list,
            // so one expectation serves them.
            QCOMPARE(a.prefectures(), (QStringList { "北海道", "東京都" }));
        }
        QVERIFY(b.dataFiles() == bFiles);
        QCOMPARE(b.listing(), bListing);
        QCOMPARE(readFile(b.path / "kivona.ini"), bSettings);
    }
};

// Runs the four test classes in turn within one application object, which Qt requires before any
// widget is made.
int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    // Set before the first test, since the tests read boxes from the record and queue answers
    // instead of clicking them away.
    Dialogs::setTestMode(true);
    // qExec returns the number of failed tests, so the sum is 0, the exit status for success, just
    // when every class passed.
    int failed = 0;
    {
        TestPropertyWindow t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestFileImport t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestReloadAfterUpdate t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestHandedFolder t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_windows.moc"
