// The main window on the bundled national list, converted once into a
// temporary folder: the three modes on real data, and the size of a
// nationwide hit list.
#include "UiTestSupport.h"

#include "ProfileFile.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestRealList : public QObject {
    Q_OBJECT

private:
    // Converted once and shared by every test. The settings file lies in the same folder, so
    // init() and cleanup() both remove it to keep one test's settings from the next.
    QTemporaryDir data;
    std::unique_ptr<TfAddressFinder> w;

    QListWidget* list(const char* name) { return child<QListWidget>(w.get(), name); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(w.get(), name); }
    QPushButton* button(const char* name) { return child<QPushButton>(w.get(), name); }
    void clickTab(const char* name) { clickOn(child<QLabel>(w.get(), name)); }
    void openSearchPanel()
    {
        clickTab("imgStr1");
        QVERIFY(child<QWidget>(w.get(), "PnlStr")->isVisible());
    }
    QCheckBox* looseBox() { return child<QCheckBox>(w.get(), "chkLooseSeek"); }
    QString settingsFile() const { return data.filePath(QStringLiteral("kivona.ini")); }
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument, and hides the global function.
    std::string ReadZipFileURL() const { return ::ReadZipFileURL(QFile::encodeName(data.path()).toStdString()); }
    // Two removals because the path may hold either kind: normally a file, but
    // looseBoxThatCannotBeSavedStillSearches puts a folder there, which QFile::remove does not
    // delete. The one that finds nothing of its kind does no harm.
    void removeSettings()
    {
        QFile::remove(settingsFile());
        QDir(settingsFile()).removeRecursively();
    }
    // The store's hits are bytes in code page 932; converted, they can be compared with the list's
    // items.
    static QStringList texts(const std::vector<std::string>& hitLines)
    {
        QStringList out;
        for (const auto& h : hitLines)
            out << fromCp932(h);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        bool extracted = false;
        // Two outcomes are kept apart: a list that could not be extracted skips the whole run,
        // while one that was extracted but failed to convert is a failure.
        const QString why = convertBundledList(data.path(), &extracted);
        if (!extracted) QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The store's own scans, which the window is compared with, read DataDir.
        SetDataDir(QFile::encodeName(data.path()).toStdString());
    }
    void init()
    {
        Dialogs::setTestMode(true);
        // Before the window opens, since it reads the settings then; without this the loose box
        // could start checked and looseSearch would fail its first check.
        removeSettings();
        w = openWindow(data.path());
    }
    void cleanup()
    {
        w.reset();
        removeSettings();
        // A message box nobody took fails the test, so a test that expects one has to call
        // takeShown() itself.
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void prefecturesInListOrder()
    {
        // The row numbers used further down rest on this order: 0 is 北海道, 12 is 東京都, 46 is 沖縄県.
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
        // Exact counts such as this one belong to the bundled list; a newer list may need new
        // numbers here.
        QCOMPARE(list("lsTown")->count(), 89);
        clickRow(list("lsTown"), 1);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("064-0941"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("Ed_TownKana")->text(), QStringLiteral("ｱｻﾋｶﾞｵｶ"));
        // Kana jump and town search on a long list.
        // The towns are in list order, not by reading: "カ" takes the first one
        // after the first whose reading starts at ｶ or later.
        clickOn(button("btnTKana02"));
        // The row is not fixed in the test. Instead the two sides of the rule are checked: this
        // reading starts at ｶ or later, and no earlier candidate does.
        const int chosen = selectedRow(list("lsTown"));
        QVERIFY(chosen > 0);
        // Half-width katakana follow the reading order in Unicode, so comparing single characters
        // is enough.
        const QChar ka(0xFF76); // ｶ
        QVERIFY(edit("Ed_TownKana")->text().at(0) >= ka);
        // Starts at 1 because the button never takes the first town, whatever its reading.
        for (int i = 1; i < chosen; ++i)
            QVERIFY(fromCp932(w->TownRecs[i].Kana.view()).at(0) < ka);
        clickOn(edit("Ed_FindString"));
        // The search runs while the text is being typed, each time from the row after the selected
        // one, so only the town reached at the end is checked, by its address.
        typeText(w.get(), QStringLiteral("宮の森"));
        QVERIFY(edit("ed_Address")->text().contains(QStringLiteral("宮の森")));
    }

    void sharedCodeListsAllItsTowns_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        // The row for this code carries no town name, so the line ends with the city.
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
        // All seven digits are typed in one go: the focus moves on after the third, so 4520961
        // becomes 452 and 0961, and lands on the button after the seventh. That is why Return then
        // starts the lookup.
        typeText(w.get(), code);
        QCOMPARE(QApplication::focusWidget(), button("btSearch"));
        keyIn(w.get(), Qt::Key_Return);
        QCOMPARE(list("lsResult")->count(), count);
        QVERIFY(list("lsResult")->item(0)->text().startsWith(first));
    }

    void nationwideSearchForACommonCharacter()
    {
        clickTab("imgStr1");
        // Queued before the click, because the question is asked and answered while the click is
        // being handled. No prefecture is selected, so it will come.
        Dialogs::queueAnswer(Dialogs::Answer::Yes);
        clickOn(edit("editAllSeekStr"));
        typeText(w.get(), QStringLiteral("町"));
        clickOn(button("btnAllSeek"));
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QListWidget* hits = list("lstAllSeek");
        // A lower bound instead of an exact count: the point is that a list of this size is shown
        // whole, with nothing cut off at either end.
        QVERIFY2(hits->count() > 70000, qPrintable(QString::number(hits->count())));
        // Hits are grouped by prefecture in list order, so the first must be in 北海道 and the last
        // in 沖縄県.
        static const QRegularExpression line(QStringLiteral("^\\d{7},北海道"));
        QVERIFY(line.match(hits->item(0)->text()).hasMatch());
        QVERIFY(hits->item(hits->count() - 1)->text().contains(QStringLiteral("沖縄県")));
        // The last row has to be reachable and carry its own code and address, even with tens of
        // thousands of rows above it.
        clickRow(hits, hits->count() - 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3}-\\d{4}$")).match(edit("editSeekZip")->text()).hasMatch());
        QVERIFY(edit("editSeekAddress")->text().startsWith(QStringLiteral("沖縄県")));
    }

    // --- Whole names: a building's floors, a note over several lines ---

    static QString copied() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    void copyChosen(QListWidget* l)
    {
        // Emptied first, so that text from an earlier copy cannot pass for this one.
        QGuiApplication::clipboard()->clear();
        l->setFocus();
        keyIn(w.get(), Qt::Key_C, Qt::ControlModifier);
    }

    void wholeNamesInTheTownList()
    {
        const QString tower = QStringLiteral("桜丘町渋谷サクラステージＳＨＩＢＵＹＡサイドＳＨＩＢＵＹＡタワー");
        clickRow(list("lstPrefecture"), 12);
        // Looked up by name, as its row depends on the list; indexOf gives -1 when it is missing.
        const int shibuya = itemsOf(list("lsCity")).indexOf(QStringLiteral("渋谷区"));
        QVERIFY(shibuya >= 0);
        clickRow(list("lsCity"), shibuya);
        const QStringList towns = itemsOf(list("lsTown"));
        QStringList floors;
        for (const QString& t : towns)
            if (t.startsWith(tower)) floors << t;
        QCOMPARE(floors.size(), 34);
        // removeDuplicates returns how many entries it dropped, so 0 means that each floor has a
        // name of its own.
        QCOMPARE(floors.removeDuplicates(), 0);
        QVERIFY(floors.contains(tower + QStringLiteral("（７階）")));
        QVERIFY(floors.contains(tower + QStringLiteral("（地階・階層不明）")));
        // This is the tail of （地階・階層不明）. Standing alone as a town it would mean that the name had
        // been cut in two. The check compares whole entries, not parts of them.
        QVERIFY(!towns.contains(QStringLiteral("階層不明）")));

        clickRow(list("lsTown"), towns.indexOf(tower + QStringLiteral("（７階）")));
        QCOMPARE(edit("edZip")->text(), QStringLiteral("150-6207"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("東京都渋谷区") + tower + QStringLiteral("（７階）"));
        copyChosen(list("lsTown"));
        // The copied text differs from the field: it starts with 〒 and the code, and the floor
        // stays but loses its brackets, （７階） becoming ７階.
        QCOMPARE(copied(), QStringLiteral("〒150-6207 東京都渋谷区") + tower + QStringLiteral("７階"));
    }

    void wholeNameOfACode()
    {
        clickTab("imgZip1");
        clickOn(edit("edZipUpr"));
        typeText(w.get(), QStringLiteral("0660005"));
        keyIn(w.get(), Qt::Key_Return);
        // The long note must arrive as a single entry, closing bracket included, and not as one
        // entry for each piece of it.
        QCOMPARE(itemsOf(list("lsResult")),
            QStringList {
                QStringLiteral("北海道千歳市協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－３、"
                               "４３１－１２、４４３－６、６０８－２、６４１－８、８１４、８４２－５、"
                               "１１３７－３、１３９２、１６５７、１７５２番地）") });
        clickRow(list("lsResult"), 0);
        copyChosen(list("lsResult"));
        // Unlike a floor, a note of lot numbers is left out of the copied address altogether.
        QCOMPARE(copied(), QStringLiteral("〒066-0005 北海道千歳市協和"));
    }

    // What is typed into the search: a code, an address from its prefecture.
    void searchAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        // Empty: the hits must be the single town of 1000001. Otherwise: the hits must equal those
        // of a second search for this text.
        QTest::addColumn<QString>("sameAs");
        QTest::addColumn<int>("count");
        QTest::newRow("code") << "1000001"
                              << "" << 1;
        QTest::newRow("code with hyphen") << "100-0001"
                                          << "" << 1;
        QTest::newRow("full-width code") << "１００－０００１"
                                         << "" << 1;
        // Typing the prefecture first must neither lose nor add hits compared with the city name
        // alone.
        QTest::newRow("prefecture in front") << "東京都渋谷区"
                                             << "渋谷区" << 150;
    }
    void searchAsTyped()
    {
        QFETCH(QString, text);
        QFETCH(QString, sameAs);
        QFETCH(int, count);
        openSearchPanel();
        if (looseBox()->isChecked()) clickOn(looseBox());
        // Types into an emptied field, as a second call would otherwise append to the first text.
        // The answer is queued in case the nationwide question comes, and takeShown() drops that
        // box so cleanup() does not count it.
        const auto search = [&](const QString& typed) {
            Dialogs::queueAnswer(Dialogs::Answer::Yes);
            clickOn(edit("editAllSeekStr"));
            edit("editAllSeekStr")->clear();
            typeText(w.get(), typed);
            clickOn(button("btnAllSeek"));
            Dialogs::takeShown();
            return itemsOf(list("lstAllSeek"));
        };
        // Kept as a copy of the texts, because the second search below refills the same list.
        const QStringList hits = search(text);
        QVERIFY2(hits.size() >= count, qPrintable(QString::number(hits.size())));
        if (sameAs.isEmpty()) {
            QCOMPARE(hits, QStringList { QStringLiteral("1000001,東京都千代田区千代田") });
        } else {
            QCOMPARE(hits, search(sameAs));
        }
    }

    // --- The loose search, driven through the window as a display drives it ---

    void looseSearch_data()
    {
        QTest::addColumn<bool>("loose");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("prefecture"); // row of lstPrefectureAll; -1 for the whole country
        QTest::addColumn<QString>("everyHitIn"); // what every hit line holds; empty: no such check
        // 0 means more than no lower bound: the list must then be empty.
        QTest::addColumn<int>("atLeast");
        QTest::newRow("reading, box off") << false << "しぶや" << 12 << "" << 0;
        QTest::newRow("reading, box on") << true << "しぶや" << 12 << ",東京都渋谷区" << 150;
        QTest::newRow("half-width reading, box on") << true << "ｼﾌﾞﾔ" << 12 << ",東京都渋谷区" << 150;
        QTest::newRow("霞ヶ関, box off") << false << "霞ヶ関" << -1 << "" << 0;
        QTest::newRow("霞ヶ関, box on") << true << "霞ヶ関" << -1 << "霞" << 38;
        // 北１０ and 北十 alike.
        QTest::newRow("half-width digits, box on") << true << "北10" << -1 << "北" << 12;
        QTest::newRow("romaji, box on") << true << "Shibuya" << 12 << ",東京都渋谷区" << 150;
        QTest::newRow("common character, box off") << false << "町" << -1 << "" << 70000;
    }
    void looseSearch()
    {
        QFETCH(bool, loose);
        QFETCH(QString, text);
        QFETCH(int, prefecture);
        QFETCH(QString, everyHitIn);
        QFETCH(int, atLeast);
        openSearchPanel();
        QVERIFY(!looseBox()->isChecked());
        if (loose) clickOn(looseBox());
        QCOMPARE(looseBox()->isChecked(), loose);
        // A chosen prefecture stands in for the question; without one, the question comes and
        // needs its answer. The count of boxes checked below, 0 or 1, follows from this choice.
        if (prefecture >= 0)
            clickRow(list("lstPrefectureAll"), prefecture);
        else
            Dialogs::queueAnswer(Dialogs::Answer::Yes);
        clickOn(edit("editAllSeekStr"));
        typeText(w.get(), text);
        // Guards the rows with romaji, half-width kana and digits: the text must reach the field
        // exactly as typed, or the search would be testing something else.
        QCOMPARE(edit("editAllSeekStr")->text(), text);
        clickOn(button("btnAllSeek"));
        QCOMPARE(Dialogs::takeShown().size(), prefecture < 0 ? 1 : 0);

        // The window lists what the store's scan finds, exact or loose as the box says.
        const std::vector<TPrefectureRec> chosen
            = prefecture < 0 ? w->PrefectureRecs : std::vector<TPrefectureRec> { w->PrefectureRecs.at(prefecture) };
        // The store's scan takes its text in code page 932, not in the UTF-8 of this source.
        const std::string cp932 = kivonatest::sj(text.toStdString());
        const QStringList hits = itemsOf(list("lstAllSeek"));
        // Same lines in the same order. This ties the window to the scan; the bounds below check
        // that the scan itself finds enough.
        QCOMPARE(hits, texts(SearchTowns(DataDir, { cp932, chosen, loose })));
        QVERIFY2(hits.size() >= atLeast, qPrintable(QString::number(hits.size())));
        if (atLeast == 0) QVERIFY(hits.isEmpty());
        for (const QString& hit : hits)
            QVERIFY2(everyHitIn.isEmpty() || hit.contains(everyHitIn), qPrintable(hit));
    }

    void looseBoxIsRememberedBesideTheOtherSettings()
    {
        // The window goes before its settings file is written by hand, so the next one starts from
        // that file.
        w.reset();
        // Everything a rewrite could disturb: a comment, CRLF line ends, a section name in code
        // page 932 and a blank line at the end.
        const QByteArray before = "; written by hand\r\n[" + QByteArray::fromStdString(kivonatest::sj("郵便番号データ"))
            + "]\r\nURL=http://example.invalid/ken_all.zip\r\n\r\n";
        {
            // The inner block closes the file, so its bytes are on disk before the window opens.
            QFile f(settingsFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        w = openWindow(data.path());
        QVERIFY(!looseBox()->isChecked());
        openSearchPanel();
        clickOn(looseBox());
        QVERIFY(looseBox()->isChecked());

        // Read while the window is still open: the setting is saved by the click, not on closing.
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        // Saving may only add after the old bytes; a single changed or moved byte among them fails
        // here.
        QVERIFY2(after.startsWith(before), after.constData());
        QCOMPARE(ReadZipFileURL(), std::string("http://example.invalid/ken_all.zip"));

        // A new window, so the checked state can only have come from the file. The second round
        // below does the same for switching it off again.
        w = openWindow(data.path());
        QVERIFY(looseBox()->isChecked());
        openSearchPanel();
        clickOn(looseBox());
        w = openWindow(data.path());
        QVERIFY(!looseBox()->isChecked());
    }

    void looseBoxThatCannotBeSavedStillSearches()
    {
        w.reset();
        // A folder at this path makes every attempt to write the file fail. removeSettings()
        // clears it away in cleanup().
        QVERIFY(QDir().mkpath(settingsFile())); // a folder where the settings file should be
        w = openWindow(data.path());
        openSearchPanel();
        clickOn(looseBox());
        const auto shown = Dialogs::takeShown();
        // One box for both steps: opening the window on such a folder says nothing, only the
        // failed save does.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        // The failed save does not undo the click, and the search below really is loose: a reading
        // in hiragana finds nothing with the box off.
        QVERIFY(looseBox()->isChecked());
        clickRow(list("lstPrefectureAll"), 12);
        edit("editAllSeekStr")->setText(QStringLiteral("しぶや"));
        clickOn(button("btnAllSeek"));
        QVERIFY(list("lstAllSeek")->count() > 150);
    }

    void looseBoxSitsInTheStripBesideTheButton()
    {
        openSearchPanel();
        QCheckBox* box = looseBox();
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("読み・表記ゆれも検索"));
        // Sharing a parent is also what lets the geometries below be compared, as they then use
        // the same coordinates.
        QCOMPARE(box->parentWidget(), button("btnAllSeek")->parentWidget());
        QVERIFY(box->parentWidget()->rect().contains(box->geometry()));
        // A width below the size hint would cut the caption, which depends on the font in use.
        QVERIFY2(box->width() >= box->sizeHint().width(), "the caption is cut");
        for (QWidget* other : std::initializer_list<QWidget*> {
                 button("btnAllSeek"), edit("editAllSeekStr"), edit("editSeekZip"), edit("editSeekAddress") }) {
            QVERIFY2(!box->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        }
        QVERIFY(box->geometry().left() > button("btnAllSeek")->geometry().right());
    }
};

int main(int argc, char** argv)
{
    // The application object comes first and outlives the test, since the test's windows need it.
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    Dialogs::setTestMode(true);
    TestRealList test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reallist.moc"
