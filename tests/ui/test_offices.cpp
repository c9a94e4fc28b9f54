// The offices in the main window: after a code's towns in 郵便番号から, and
// after the towns' hits in the loose free-text search.
#include "UiTestSupport.h"

#include "ListRows.h"
#include "TestFiles.h"
#include "offices/OfficeList.h"

#include <QCheckBox>
#include <QTemporaryDir>

namespace {

// An office sharing the code of 北野 and 桜 (0640821), and one whose code no
// town has.
std::vector<kivonatest::OfficeRow> offices()
{
    // The second entry takes OfficeRow's own default values; the tests below expect it to be 財務省
    // with the code 1008940.
    return {
        { .city = "01101",
            .kana = "ｻｯﾎﾟﾛｷﾀﾉﾋﾞﾙ",
            .name = "札幌北野ビル",
            .pref = "北海道",
            .cityName = "札幌市中央区",
            .town = "北野",
            .block = "１条",
            .zip = "0640821",
            .oldZip = "064",
            .postOffice = "札幌中央" },
        {},
    };
}

} // namespace

class TestOffices : public QObject {
    Q_OBJECT

private:
    QTemporaryDir data;
    // Declared after data, so the window is destroyed before the folder it reads.
    std::unique_ptr<TfAddressFinder> w;

    template <typename T> T* c(const char* name) { return child<T>(w.get(), name); }
    QListWidget* list(const char* name) { return c<QListWidget>(name); }
    QLineEdit* edit(const char* name) { return c<QLineEdit>(name); }

    QStringList lookUp(const QString& code) { return lookUpInWindow(w.get(), code); }
    // Returns the hit lines of one search. The box is clicked only when it differs from `loose`,
    // since its state may carry over from an earlier search.
    QStringList search(const QString& text, bool loose, int prefecture)
    {
        clickOn(c<QLabel>("imgStr1"));
        QCheckBox* box = c<QCheckBox>("chkLooseSeek");
        if (box->isChecked() != loose) clickOn(box);
        // A plain click leaves just this prefecture selected, so the question about searching
        // nationwide does not come up.
        clickRow(list("lstPrefectureAll"), prefecture);
        typeInto(edit("editAllSeekStr"), text);
        clickOn(c<QPushButton>("btnAllSeek"));
        return itemsOf(list("lstAllSeek"));
    }

private Q_SLOTS:
    // The order matters: the towns are imported first, then the offices are added to the same
    // folder, and only then does init() open a window on it.
    void initTestCase()
    {
        QVERIFY(data.isValid());
        const QString why = importList(sourceDir() + "/tests/ui/data/small_list.csv", data.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const std::filesystem::path folder = QFile::encodeName(data.path()).toStdString();
        kivonatest::writeFile(folder / "offices.csv", kivonatest::joinOfficeRows(offices()));
        std::string reason;
        QVERIFY2(ImportJigyosyo(folder / "offices.csv", folder, &reason), reason.c_str());
    }
    void init()
    {
        Dialogs::setTestMode(true);
        w = openWindow(data.path());
    }
    void cleanup() { w.reset(); }

    void codeModeListsOfficesAfterTowns()
    {
        QCOMPARE(lookUp("0640821"),
            QStringList(
                { "北海道札幌市中央区北野", "北海道札幌市中央区桜", "北海道札幌市中央区北野１条　札幌北野ビル" }));
        clickRow(list("lsResult"), 2);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("北海道札幌市中央区北野１条　札幌北野ビル"));

        // A code that only an office has.
        QCOMPARE(lookUp("1008940"), QStringList({ "東京都千代田区霞が関３丁目１－１　財務省" }));
        clickRow(list("lsResult"), 0);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("東京都千代田区霞が関３丁目１－１　財務省"));
        // One above the office's code: nothing matches, and the office listed before must be gone.
        QCOMPARE(lookUp("1008941"), QStringList());
    }

    void looseSearchFindsOfficesAfterTowns()
    {
        // 北海道 (row 0): 北野 by its reading ｷﾀﾉ, then the office by its reading.
        QCOMPARE(search("きたの", true, 0),
            QStringList({ "0640821,北海道札幌市中央区北野", "0640821,北海道札幌市中央区北野１条　札幌北野ビル" }));
        // Row 1 is the office. Its line holds the bare seven digits, the field shows them with a
        // hyphen.
        clickRow(list("lstAllSeek"), 1);
        QCOMPARE(edit("editSeekZip")->text(), QStringLiteral("064-0821"));
        QCOMPARE(edit("editSeekAddress")->text(), QStringLiteral("北海道札幌市中央区北野１条　札幌北野ビル"));
    }

    void looseSearchKeepsToTheChosenPrefectures()
    {
        // ざいむ is the start of 財務省's reading. The office is in 東京都, row 2 of this small list, so
        // 北海道 must give nothing.
        QCOMPARE(search("ざいむ", true, 0), QStringList());
        QCOMPARE(search("ざいむ", true, 2), QStringList({ "1008940,東京都千代田区霞が関３丁目１－１　財務省" }));
    }

    void exactSearchIsAsItWas()
    {
        // With the box off no office is found: 財務 stands only in an office name, and 北野 gives the
        // town without 札幌北野ビル.
        QCOMPARE(search("財務", false, 2), QStringList());
        QCOMPARE(search("北野", false, 0), QStringList({ "0640821,北海道札幌市中央区北野" }));
    }
};

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    TestOffices t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_offices.moc"
