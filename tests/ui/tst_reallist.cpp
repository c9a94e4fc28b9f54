// The main window on the bundled national list, converted once into a
// temporary folder: the three modes on real data, and the size of a
// nationwide hit list.
#include "UiTestSupport.h"

#include "ExtractLzh.h"

#include <QRegularExpression>
#include <QTemporaryDir>

// Drives the window with simulated clicks and keys, then compares what its lists and edit fields
// show with known entries of the list. Qt Test calls initTestCase once, which fills the shared
// folder, and then init and cleanup around each test function and each data row. So every case
// starts with a new window, while the converted files are shared by all of them.
class TestRealList : public QObject {
    Q_OBJECT

private:
    // Declared before the window, so it is destroyed after it: the folder outlives anything that
    // may still be using its files.
    QTemporaryDir data;
    std::unique_ptr<TfAddressFinder> w;

    QListWidget* list(const char* name) { return child<QListWidget>(w.get(), name); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(w.get(), name); }
    QPushButton* button(const char* name) { return child<QPushButton>(w.get(), name); }
    void clickTab(const char* name) { clickOn(child<QLabel>(w.get(), name)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        const std::filesystem::path archive = QFile::encodeName(sourceDir() + "/data/ken_all.zip").toStdString();
        std::filesystem::path csv;
        try {
            csv = ExtractLzh(archive, QFile::encodeName(data.path()).toStdString());
        } catch (const std::exception& e) {
            // A skip here makes Qt Test leave out all the test functions, so a failed extraction
            // does not count as a failure. An import error below does fail.
            QSKIP(
                qPrintable(QStringLiteral("the bundled list could not be extracted: ") + QString::fromUtf8(e.what())));
        }
        const QString why = importList(QFile::decodeName(csv.c_str()), data.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void init()
    {
        Dialogs::setTestMode(true);
        w = openWindow(data.path());
    }
    void cleanup()
    {
        // Closing comes first so that a dialog raised while closing is caught too. A test that
        // expects a dialog must take it itself, or this check fails.
        w.reset();
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void prefecturesInListOrder()
    {
        QCOMPARE(list("lstPrefecture")->count(), 47);
        QCOMPARE(list("lstPrefecture")->item(0)->text(), QStringLiteral("北海道"));
        QCOMPARE(list("lstPrefecture")->item(12)->text(), QStringLiteral("東京都"));
        QCOMPARE(list("lstPrefecture")->item(46)->text(), QStringLiteral("沖縄県"));
    }

    void sapporoTown()
    {
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(list("lsCity")->item(0)->text(), QStringLiteral("札幌市中央区"));
        clickRow(list("lsCity"), 0);
        QCOMPARE(list("lsTown")->count(), 89);
        clickRow(list("lsTown"), 1);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("064-0941"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("Ed_TownKana")->text(), QStringLiteral("ｱｻﾋｶﾞｵｶ"));
        // Kana jump and town search on a long list.
        // The towns are in list order, not by reading: "カ" takes the first one
        // after the first whose reading starts at ｶ or later.
        clickOn(button("btnTKana02"));
        const int chosen = selectedRow(list("lsTown"));
        QVERIFY(chosen > 0);
        const QChar ka(0xFF76); // ｶ
        QVERIFY(edit("Ed_TownKana")->text().at(0) >= ka);
        // Together with the check above, this proves that the chosen row is the first match: it
        // starts at U+FF76 or later, and rows 1 to chosen - 1 start below it. ｱｻﾋｶﾞｵｶ in row 1
        // starts with U+FF71, so it is passed over. The loop relies on list rows and TownRecs
        // sharing the same index.
        for (int i = 1; i < chosen; ++i)
            QVERIFY(fromCp932(w->TownRecs[i].Kana.view()).at(0) < ka);
        clickOn(edit("Ed_FindString"));
        typeText(w.get(), QStringLiteral("宮の森"));
        QVERIFY(edit("ed_Address")->text().contains(QStringLiteral("宮の森")));
    }

    void sharedCodeListsAllItsTowns_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("prefecture and city only") << "0600000" << 1 << "北海道札幌市中央区";
        QTest::newRow("66 towns share it") << "4520961" << 66 << "愛知県";
    }
    void sharedCodeListsAllItsTowns()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(QString, first);
        clickTab("imgZip1");
        clickOn(edit("edZipUpr"));
        typeText(w.get(), code);
        // Focus must have reached the search button after the seventh digit, because the Return
        // key below is meant for whichever widget has it.
        QCOMPARE(QApplication::focusWidget(), button("btSearch"));
        keyIn(w.get(), Qt::Key_Return);
        QCOMPARE(list("lsResult")->count(), count);
        QVERIFY(list("lsResult")->item(0)->text().startsWith(first));
    }

    void nationwideSearchForACommonCharacter()
    {
        clickTab("imgStr1");
        // Queued before the click, since the question comes up while the search is being started.
        // Taking the one shown dialog afterwards leaves none for cleanup.
        Dialogs::queueAnswer(Dialogs::Answer::Yes);
        clickOn(edit("editAllSeekStr"));
        typeText(w.get(), QStringLiteral("町"));
        clickOn(button("btnAllSeek"));
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QListWidget* hits = list("lstAllSeek");
        QVERIFY2(hits->count() > 70000, qPrintable(QString::number(hits->count())));
        // Hits carry the code as seven plain digits before a comma, while the edit field checked
        // below has the hyphen: 0640941 against 064-0941.
        static const QRegularExpression line(QStringLiteral("^\\d{7},北海道"));
        QVERIFY(line.match(hits->item(0)->text()).hasMatch());
        QVERIFY(hits->item(hits->count() - 1)->text().contains(QStringLiteral("沖縄県")));
        clickRow(hits, hits->count() - 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3}-\\d{4}$")).match(edit("editSeekZip")->text()).hasMatch());
        QVERIFY(edit("editSeekAddress")->text().startsWith(QStringLiteral("沖縄県")));
    }
};

int main(int argc, char** argv)
{
    // The application object has to exist before any widget is created, so it comes ahead of the
    // test object and the run.
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    Dialogs::setTestMode(true);
    TestRealList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reallist.moc"
