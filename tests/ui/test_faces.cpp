// The window and kivona-tool give the same answers: lookups, searches and
// address book checks driven through both faces on one data folder (the
// bundled national list and a few offices), compared byte for byte.
#include "UiTestSupport.h"

#include "AddressCheck.h"
#include "ListRows.h"
#include "TestFiles.h"
#include "offices/OfficeList.h"
#include "text/Cp932.h"

#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ToolRun {
    QByteArray out;
    // Stays -1 when the tool does not finish, a value that neither 0 nor 1 in the status checks
    // can match.
    int status = -1;
};

// Runs the tool to its end and takes only its standard output, since QProcess keeps standard error
// apart. A tool that cannot start, or is still running after 60 seconds, gives empty output and
// status -1.
ToolRun runTool(const QStringList& args)
{
    QProcess tool;
    tool.start(QStringLiteral(KIVONA_TOOL), args);
    if (!tool.waitForFinished(60000)) return {};
    return { tool.readAllStandardOutput(), tool.exitCode() };
}

// A book as people save one: name, address, code; one row of each state.
const char* const kBook = "名前,住所,郵便番号\r\n"
                          "山田,東京都千代田区千代田1-1,100-0001\r\n"
                          "\"鈴木, 花子\",\"大阪市北区梅田3丁目1番1号 グランフロント大阪 5F\",530-0000\r\n"
                          "佐藤,府中市,\r\n"
                          "財務,東京都千代田区霞が関3-1-1,100-8940\r\n"
                          "田中,どこでもない,100-0001\n"
                          "高橋,北海道札幌市中央区旭ケ丘5丁目,0640941";

} // namespace

// Each test asks the tool first, then drives the window with the same input and renders what its
// widgets hold in the tool's output format, so that one QCOMPARE covers content, order and line
// ends. The folder is shared by the whole run; the finder window is new for each data row.
class TestFaces : public QObject {
    Q_OBJECT

private:
    QTemporaryDir data;
    std::unique_ptr<TfAddressFinder> w;
    // Read from the window's own list, so a row number clicked there and the name passed to --pref
    // mean the same prefecture.
    QStringList prefectureNames;

    template <typename T> T* c(const char* name) { return child<T>(w.get(), name); }
    QListWidget* list(const char* name) { return c<QListWidget>(name); }
    QLineEdit* edit(const char* name) { return c<QLineEdit>(name); }
    QString folder() const { return data.path(); }

    // The window's answer in the tool's form: "0640941<TAB>line" a line.
    QByteArray windowLookup(const QString& code)
    {
        // The code is put before each item here; with no items the result is empty, to match a
        // tool that prints nothing.
        QByteArray out;
        for (const QString& item : lookUpInWindow(w.get(), code))
            out += (code + QLatin1Char('\t') + item + QLatin1Char('\n')).toUtf8();
        return out;
    }

    // The window's hit lines; `prefectures` are rows of the list (none: the whole country).
    QByteArray windowSearch(const QString& text, bool loose, const QList<int>& prefectures)
    {
        clickOn(c<QLabel>("imgStr1"));
        QCheckBox* box = c<QCheckBox>("chkLooseSeek");
        // A click toggles the box, so it is clicked only when its state differs from the one
        // wanted.
        if (box->isChecked() != loose) clickOn(box);
        QListWidget* prefs = list("lstPrefectureAll");
        if (prefectures.isEmpty()) {
            // Nothing chosen: the window asks, and the answer is yes.
            clickRow(prefs, 0);
            // The plain click leaves row 0 as the only choice, and the Ctrl click takes that one
            // away too.
            clickRow(prefs, 0, Qt::ControlModifier);
            Dialogs::queueAnswer(Dialogs::Answer::Yes);
        }
        // The first click is plain and drops any earlier choice, the later ones add to it: for {
        // 0, 12 }, row 0 is clicked, then row 12 with Ctrl.
        for (int i = 0; i < prefectures.size(); ++i)
            clickRow(prefs, prefectures[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        typeInto(edit("editAllSeekStr"), text);
        clickOn(c<QPushButton>("btnAllSeek"));
        QByteArray out;
        for (const QString& item : itemsOf(list("lstAllSeek")))
            out += (item + QLatin1Char('\n')).toUtf8();
        return out;
    }

    // Checks the book in a window of its own on the same data folder and returns the bytes of the
    // file it saves.
    QByteArray windowCheck(const QString& book)
    {
        TfAddressCheck check(QFile::encodeName(folder()).toStdString());
        check.show();
        check.openFile(book);
        clickOn(child<QPushButton>(&check, "btRun"));
        // The check goes on after the click returns, and btSave becoming enabled marks its end.
        // QTRY_VERIFY cannot be used in a function that returns a value, so a timeout gives a text
        // that fails the comparison.
        if (!QTest::qWaitFor([&] { return child<QPushButton>(&check, "btSave")->isEnabled(); })) return "not run";
        const QString saved = data.filePath(QStringLiteral("saved.csv"));
        check.saveFile(saved);
        // Opened without the Text flag, so the book's mix of \r\n and \n is compared as written.
        QFile file(saved);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        bool extracted = false;
        const QString why = convertBundledList(data.path(), &extracted);
        // No extracted list skips the whole class; a list that was extracted but gave an error
        // fails it.
        if (!extracted) QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const std::filesystem::path dir = QFile::encodeName(data.path()).toStdString();
        kivonatest::writeFile(dir / "offices.csv", kivonatest::joinOfficeRows(kivonatest::smallOfficeList()));
        std::string reason;
        QVERIFY2(ImportJigyosyo(dir / "offices.csv", dir, &reason), reason.c_str());
        Dialogs::setTestMode(true);
    }
    void init()
    {
        w = openWindow(data.path());
        prefectureNames = itemsOf(list("lstPrefectureAll"));
        // The searches use list rows as indexes into these names, so a short list must stop the
        // test here.
        QVERIFY(prefectureNames.size() == 47);
    }
    void cleanup() { w.reset(); }

    void lookups_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code :
            { "1000001", "0640941", "0600000", "1008940", "1008799", "0010099", "1000000", "9999999", "0000000" })
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void lookups()
    {
        QFETCH(QString, code);
        const ToolRun tool = runTool({ "lookup", "--data", folder(), code });
        QCOMPARE(windowLookup(code), tool.out);
        // Finding nothing is status 1, with no output; anything printed needs 0.
        QCOMPARE(tool.status, tool.out.isEmpty() ? 1 : 0);
    }

    void searches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("loose");
        QTest::addColumn<QList<int>>("prefectures"); // rows of the list; none for the whole country
        // Rows count from 0, so 12 is the thirteenth prefecture.
        const QList<int> tokyo { 12 }, hokkaidoAndTokyo { 0, 12 }, everywhere;
        QTest::newRow("a written address, loose") << "東京都千代田区千代田1-1" << true << everywhere;
        QTest::newRow("a written address in Tokyo") << "東京都千代田区千代田1-1" << true << tokyo;
        QTest::newRow("a written address, exact") << "東京都千代田区千代田1-1" << false << everywhere;
        QTest::newRow("readings and offices") << "ざいむ" << true << tokyo;
        QTest::newRow("folded names") << "霞ヶ関" << true << everywhere;
        QTest::newRow("exact, two prefectures") << "中央" << false << hokkaidoAndTokyo;
        QTest::newRow("romaji") << "shibuya" << true << tokyo;
        QTest::newRow("nothing") << "存在しない町" << true << everywhere;
    }
    void searches()
    {
        QFETCH(QString, text);
        QFETCH(bool, loose);
        QFETCH(QList<int>, prefectures);
        QStringList args { "search", "--data", folder() };
        if (loose) args << "--loose";
        // One --pref for each row; with none, the tool searches the whole country, as the window
        // does after its Yes.
        for (const int row : prefectures)
            args << "--pref" << prefectureNames[row];
        args << text;
        const ToolRun tool = runTool(args);
        QCOMPARE(windowSearch(text, loose, prefectures), tool.out);
        QCOMPARE(tool.status, tool.out.isEmpty() ? 1 : 0);
    }

    void bookChecks_data()
    {
        // Bytes, not QString: the encoding and the BOM are part of what is tested.
        QTest::addColumn<QByteArray>("book");
        const QByteArray utf8(kBook);
        QTest::newRow("UTF-8") << utf8;
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + utf8;
        QTest::newRow("code page 932") << QByteArray::fromStdString(Utf8ToCp932(kBook).value());
        QTest::newRow("lines without a header")
            << QByteArray("東京都千代田区千代田1-1\n〒100-8940 東京都千代田区霞が関3-1-1\n");
    }
    void bookChecks()
    {
        QFETCH(QByteArray, book);
        const QString path = data.filePath(QStringLiteral("book.csv"));
        kivonatest::writeFile(QFile::encodeName(path).toStdString(), book.toStdString());
        const ToolRun tool = runTool({ "check", "--data", folder(), path });
        // Rows judged wrong or not found do not change the status: kBook has such rows and 0 is
        // still expected.
        QCOMPARE(tool.status, 0);
        QCOMPARE(windowCheck(path), tool.out);
    }
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    TestFaces t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_faces.moc"
