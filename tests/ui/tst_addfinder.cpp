// The main window on a small list (data/small_list.csv, see data/README.md):
// every mode driven by real clicks and keys, the tabs, the menu and the errors.
#include "UiTestSupport.h"

#include "QtJapanese.h"
#include "U_AboutBox.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

using Dialogs::Answer;

class TestAddressFinder : public QObject {
    Q_OBJECT

private:
    // Filled once and only read by the tests. Those that need a missing or damaged file work on a
    // folder of their own.
    QTemporaryDir data;
    std::unique_ptr<TfAddressFinder> w;

    template <typename T> T* c(const char* name) { return child<T>(w.get(), name); }
    QListWidget* list(const char* name) { return c<QListWidget>(name); }
    QLineEdit* edit(const char* name) { return c<QLineEdit>(name); }
    QPushButton* button(const char* name) { return c<QPushButton>(name); }
    QLabel* picture(const char* name) { return c<QLabel>(name); }

    // From the top down, since each click fills the list that the next one needs.
    void chooseTown(int pref, int city, int town)
    {
        clickRow(list("lstPrefecture"), pref);
        clickRow(list("lsCity"), city);
        clickRow(list("lsTown"), town);
    }
    // Clicks the idle picture, so the tab must not be the active one: an active tab shows picture
    // 3 and hides this one.
    void clickTab(const char* picture1) { QTest::mouseClick(picture(picture1), Qt::LeftButton); }
    // Runs a search in the free-text mode with the current prefecture selection.
    void search(const QString& text)
    {
        edit("editAllSeekStr")->setText(text);
        QTest::mouseClick(button("btnAllSeek"), Qt::LeftButton);
    }
    // Compared character by character with the box, so the CRLF line ends count too.
    static QString question()
    {
        return QStringLiteral("都道府県が選択されていないので全国で検索します。\r\n"
                              "特定の都道府県で検索する場合はリストで選択してください。\r\n"
                              "続けますか？");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        const QString why = importList(sourceDir() + "/tests/ui/data/small_list.csv", data.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void init()
    {
        Dialogs::setTestMode(true);
        w = openWindow(data.path());
    }
    void cleanup()
    {
        w.reset();
        // Taking the boxes also empties the record, so the next test counts from zero. One left
        // over is only logged and does not fail the test.
        const auto left = Dialogs::takeShown();
        for (const auto& s : left)
            qWarning("unchecked box: %s %s", qPrintable(s.kind), qPrintable(s.text));
    }

    // --- The shell ------------------------------------------------------------

    void startShowsWindowAsDescribed()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Kivona"));
        QCOMPARE(w->size(), QSize(761, 510));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(QApplication::focusWidget(), button("Bt_Close"));
        QVERIFY(c<QWidget>("PnlAdd")->isVisible());
        QVERIFY(!c<QWidget>("PnlZip")->isVisible());
        QVERIFY(!c<QWidget>("PnlStr")->isVisible());
        QCOMPARE(itemsOf(list("lstPrefecture")), QStringList({ "北海道", "青森県", "東京都" }));
        QCOMPARE(itemsOf(list("lstPrefectureAll")), itemsOf(list("lstPrefecture")));
        // One record for each row: the tests use a list row as the index into these records.
        QCOMPARE(w->PrefectureRecs.size(), std::size_t(3));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void startWithoutDataIsEmptyAndSilent()
    {
        QTemporaryDir empty;
        // A second window beside the one from init(), which stays open meanwhile.
        auto bare = openWindow(empty.path());
        for (const char* name : { "lstPrefecture", "lstPrefectureAll", "lsCity", "lsTown", "lsResult", "lstAllSeek" })
            QCOMPARE(child<QListWidget>(bare.get(), name)->count(), 0);
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void damagedPrefectureFileShowsOneErrorAtStart()
    {
        QTemporaryDir broken;
        QFile f(broken.path() + "/prefecture.dat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(19, '\x01')); // not a whole 20-byte record
        f.close();
        auto window = openWindow(broken.path());
        const auto shown = Dialogs::takeShown();
        // One box, although the file feeds two lists, lstPrefecture and lstPrefectureAll.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        QVERIFY(window->isVisible());
    }

    void hintsAndAccessibleNames()
    {
        QCOMPARE(edit("editAllSeekStr")->toolTip(), QStringLiteral("住所から検索する文字を入力。"));
        QCOMPARE(list("lstPrefectureAll")->toolTip(),
            QStringLiteral("クリックで選択\r\nCtrlキーを押しながらクリックで複数選択\r\n"
                           "Shiftキーを押しながらクリックで範囲選択\r\nCtrl+Aで全選択"));
        QCOMPARE(edit("Ed_CityFind")->toolTip(), QStringLiteral("市区町村から検索する文字列を入力"));
        QCOMPARE(edit("Ed_FindString")->toolTip(), QStringLiteral("大字名から検索する文字列を入力"));
        QCOMPARE(button("btnTKana05")->toolTip(), QStringLiteral("頭出し"));
        QCOMPARE(button("btnTKana05")->text(), QStringLiteral("ナ"));

        const std::pair<const char*, const char*> tabs[]
            = { { "imgAdd", "住所から" }, { "imgZip", "郵便番号から" }, { "imgStr", "文字列検索" } };
        for (const auto& [base, caption] : tabs) {
            // All three pictures of a tab carry the name, because only one of them is visible at a
            // time and a screen reader must find it on whichever that is.
            for (int i = 1; i <= 3; ++i) {
                const QByteArray name = QByteArray(base) + QByteArray::number(i);
                QCOMPARE(picture(name.constData())->accessibleName(), QString::fromUtf8(caption));
            }
        }
        QCOMPARE(list("lstPrefecture")->accessibleName(), QStringLiteral("都道府県"));
        QCOMPARE(list("lsCity")->accessibleName(), QStringLiteral("市区町村"));
        QCOMPARE(edit("edZip")->accessibleName(), QStringLiteral("郵便番号"));
        QCOMPARE(list("lstPrefectureAll")->accessibleName(), QStringLiteral("検索範囲"));
        // Every edit and list carries a name for screen readers.
        for (auto* e : w->findChildren<QLineEdit*>())
            QVERIFY2(!e->accessibleName().isEmpty(), qPrintable(e->objectName()));
        for (auto* l : w->findChildren<QListWidget*>())
            QVERIFY2(!l->accessibleName().isEmpty(), qPrintable(l->objectName()));
    }

    // --- Tabs -------------------------------------------------------------------

    void tabPressAndRelease_data()
    {
        QTest::addColumn<QString>("before"); // tab made active first ("" = none)
        QTest::addColumn<QString>("pressed");
        // Only the tabs named here are checked at press. The first and third rows leave out the
        // tab that is active at that moment, so nothing is said about it until the release.
        QTest::addColumn<QString>("idleAtPress"); // tabs that must already be idle on press
        QTest::addColumn<QString>("panel");
        QTest::newRow("code tab from start") << ""
                                             << "imgZip"
                                             << "imgStr"
                                             << "PnlZip";
        QTest::newRow("free text resets the active code tab on press") << "imgZip"
                                                                       << "imgStr"
                                                                       << "imgAdd,imgZip"
                                                                       << "PnlStr";
        QTest::newRow("address tab back from free text") << "imgStr"
                                                         << "imgAdd"
                                                         << "imgZip"
                                                         << "PnlAdd";
    }
    void tabPressAndRelease()
    {
        QFETCH(QString, before);
        QFETCH(QString, pressed);
        QFETCH(QString, idleAtPress);
        QFETCH(QString, panel);
        if (!before.isEmpty()) clickTab(qPrintable(before + "1"));

        // Picture 1 is the idle tab, 2 the pressed one, 3 the active one; just one of a tab's
        // three shows at a time.
        auto pic = [&](const QString& base, int n) { return picture(qPrintable(base + QString::number(n))); };
        QTest::mousePress(pic(pressed, 1), Qt::LeftButton);
        QVERIFY(pic(pressed, 2)->isVisible());
        QVERIFY(!pic(pressed, 1)->isVisible());
        QVERIFY(!pic(pressed, 3)->isVisible());
        for (const QString& t : idleAtPress.split(','))
            QVERIFY2(pic(t, 1)->isVisible() && !pic(t, 3)->isVisible(), qPrintable(t));
        // Panels change only on release.
        QVERIFY(!c<QWidget>(qPrintable(panel))->isVisible());

        // Released far away from the tab, over the close button's strip.
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(20, w->height() - 10));
        QVERIFY(pic(pressed, 3)->isVisible());
        QVERIFY(!pic(pressed, 1)->isVisible() && !pic(pressed, 2)->isVisible());
        // The pressed tab is skipped, as it was checked just above; the other two must be fully
        // idle, including the one active before.
        for (const char* base : { "imgAdd", "imgZip", "imgStr" }) {
            if (pressed == base) continue;
            QVERIFY(pic(base, 1)->isVisible() && !pic(base, 2)->isVisible() && !pic(base, 3)->isVisible());
        }
        // Just one panel may show: the comparison asks for true on the expected one and for false
        // on the other two.
        for (const char* p : { "PnlAdd", "PnlZip", "PnlStr" })
            QCOMPARE(c<QWidget>(p)->isVisible(), panel == p);
    }

    void onlyIdlePictureReactsToMouse()
    {
        // Address tab is active: its picture 3 is on top and does not react.
        QTest::mouseClick(picture("imgAdd3"), Qt::LeftButton);
        QVERIFY(picture("imgAdd3")->isVisible());
        QVERIFY(!picture("imgAdd2")->isVisible());
        // A non-left button leaves the code tab idle.
        QTest::mouseClick(picture("imgZip1"), Qt::RightButton);
        QVERIFY(picture("imgZip1")->isVisible());
        QVERIFY(c<QWidget>("PnlAdd")->isVisible());
    }

    // --- Address to code --------------------------------------------------------

    void townShowsCodeAndAddress_data()
    {
        // The three rows have codes of different length without their leading zeros: 0620931 is
        // 620931, 0010000 is 10000, and 1000001 has none to lose. The field must show three
        // digits, a hyphen and four digits each time.
        QTest::addColumn<int>("pref");
        QTest::addColumn<int>("city");
        QTest::addColumn<int>("town");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cityKana");
        QTest::addColumn<QString>("townKana");
        QTest::newRow("leading zero restored") << 0 << 0 << 1 << "062-0931"
                                               << "北海道札幌市中央区旭ケ丘"
                                               << "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"
                                               << "ｱｻﾋｶﾞｵｶ";
        // In this mode the town's text is shown as it stands in the list, even 以下に掲載がない場合. The
        // lookup by code leaves it out; see lookups_data.
        QTest::newRow("five significant digits") << 0 << 1 << 0 << "001-0000"
                                                 << "北海道札幌市北区以下に掲載がない場合"
                                                 << "ｻｯﾎﾟﾛｼｷﾀｸ"
                                                 << "ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ";
        QTest::newRow("seven significant digits") << 2 << 0 << 1 << "100-0001"
                                                  << "東京都千代田区千代田"
                                                  << "ﾁﾖﾀﾞｸ"
                                                  << "ﾁﾖﾀﾞ";
    }
    void townShowsCodeAndAddress()
    {
        QFETCH(int, pref);
        QFETCH(int, city);
        QFETCH(int, town);
        clickRow(list("lstPrefecture"), pref);
        // Rows and records must agree in number, because a click uses the row as index.
        QCOMPARE(list("lsCity")->count(), static_cast<int>(w->CityRecs.size()));
        clickRow(list("lsCity"), city);
        QCOMPARE(list("lsTown")->count(), static_cast<int>(w->TownRecs.size()));
        // Checked before a town is clicked: the city's reading appears with the city.
        QTEST(edit("Ed_CityKana")->text(), "cityKana");
        clickRow(list("lsTown"), town);
        QTEST(edit("edZip")->text(), "code");
        QTEST(edit("ed_Address")->text(), "address");
        QTEST(edit("Ed_TownKana")->text(), "townKana");
        QVERIFY(edit("ed_Address")->isReadOnly());
        // Not read-only, although typed characters are dropped; codeFieldsIgnoreTypingButCopy
        // shows which keys still work.
        QVERIFY(!edit("edZip")->isReadOnly());
    }

    void listsFillFromTheirParent()
    {
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "札幌市中央区", "札幌市北区", "函館市" }));
        clickRow(list("lsCity"), 1);
        QCOMPARE(itemsOf(list("lsTown")), QStringList({ "以下に掲載がない場合", "愛の里", "一番町", "上野" }));
        // The new cities replace the old ones and are not added to them.
        clickRow(list("lstPrefecture"), 2);
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "千代田区", "中央区" }));
    }

    void otherPrefectureEmptiesTownsAndCodeOnly()
    {
        chooseTown(0, 0, 1);
        // Another prefecture clears what would no longer match the lists, the towns and the code.
        // The address and both readings stay from the town chosen before.
        clickRow(list("lstPrefecture"), 1);
        QCOMPARE(list("lsTown")->count(), 0);
        QCOMPARE(edit("edZip")->text(), QString());
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
        QCOMPARE(edit("Ed_TownKana")->text(), QStringLiteral("ｱｻﾋｶﾞｵｶ"));
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "青森市" }));
    }

    void clickOnEmptyAreaDoesNothing()
    {
        clickRow(list("lstPrefecture"), 0);
        QListWidget* cities = list("lsCity");
        // Five pixels above the lower edge, well below the three cities, so the click hits no
        // item.
        QTest::mouseClick(cities->viewport(), Qt::LeftButton, {}, QPoint(10, cities->viewport()->height() - 5));
        QCOMPARE(list("lsTown")->count(), 0);
        QCOMPARE(edit("Ed_CityKana")->text(), QString());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void kanaButtons_data()
    {
        QTest::addColumn<int>("city");
        QTest::addColumn<QString>("button");
        // The expected row is the first one after row 0 whose reading starts at the button's kana
        // or later.
        QTest::addColumn<int>("row"); // -1: nothing chosen
        QTest::newRow("カ passes ｱ and ｲ") << 0 << "btnTKana02" << 3;
        QTest::newRow("サ") << 0 << "btnTKana03" << 5;
        // Row 0 is passed over without being compared, so even the lowest kana gives row 1, whose
        // reading is ｱｻﾋｶﾞｵｶ.
        QTest::newRow("ア never takes the first town") << 0 << "btnTKana01" << 1;
        // The towns here are 以下に掲載がない場合, 愛の里, 一番町 and 上野. Their readings start with ｲ, ｱ, ｲ and ｳ,
        // all before ｶ, so nothing is chosen.
        QTest::newRow("カ not reached") << 1 << "btnTKana02" << -1;
        QTest::newRow("ワ beyond every reading") << 0 << "btnTKana10" << -1;
    }
    void kanaButtons()
    {
        QFETCH(int, city);
        QFETCH(QString, button);
        QFETCH(int, row);
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), city);
        // this-> is needed because the fetched value named button hides the member function.
        QTest::mouseClick(this->button(qPrintable(button)), Qt::LeftButton);
        QCOMPARE(selectedRow(list("lsTown")), row);
        if (row >= 0) {
            // A jump must fill the fields as a click on the row does, so they are compared with
            // that row's record.
            QCOMPARE(edit("edZip")->text(), QString::fromStdString(FormatZipCode(w->TownRecs[row].Zip)));
            QCOMPARE(edit("Ed_TownKana")->text(), fromCp932(w->TownRecs[row].Kana.view()));
        } else {
            QCOMPARE(edit("edZip")->text(), QString());
        }
    }

    void kanaButtonOnEmptyTownListDoesNothing()
    {
        // No city is chosen yet, so there is no town to jump to.
        QTest::mouseClick(button("btnTKana02"), Qt::LeftButton);
        QCOMPARE(edit("edZip")->text(), QString());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void citySearchStartsAfterSelectionWithoutWrap()
    {
        clickRow(list("lstPrefecture"), 0);
        QLineEdit* find = edit("Ed_CityFind");
        find->setFocus();
        // Each typed character starts a search from the row after the selected one. With nothing
        // selected, 札 takes row 0; then 札幌 is looked for from row 1 and takes 札幌市北区.
        typeText(find, QStringLiteral("札"));
        QCOMPARE(selectedRow(list("lsCity")), 0);
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
        // A city found by searching fills the towns just as a clicked one does.
        QVERIFY(list("lsTown")->count() > 0);
        // One more character searches from the item after the one found.
        typeText(find, QStringLiteral("幌"));
        QCOMPARE(selectedRow(list("lsCity")), 1);
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼｷﾀｸ"));
        // No later city contains it, and the search does not wrap around.
        QTest::mouseClick(button("Bt_CityFind"), Qt::LeftButton);
        QCOMPARE(selectedRow(list("lsCity")), 1);
    }

    void citySearchWithSelectedNameFindsTheNextOne()
    {
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        // Setting the text is enough to start the search. Row 0 contains it too but is the
        // selected row, so the search begins behind it and takes row 1.
        edit("Ed_CityFind")->setText(QStringLiteral("札幌市"));
        QCOMPARE(selectedRow(list("lsCity")), 1);
    }

    void townSearch()
    {
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        typeText(edit("Ed_FindString"), QStringLiteral("山"));
        // Row 3 is 神山. The text may stand anywhere in the name, not only at its start.
        QCOMPARE(selectedRow(list("lsTown")), 3);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("064-0820"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区神山"));
        // A character code page 932 lacks finds nothing and changes nothing.
        edit("Ed_FindString")->setText(QStringLiteral("😀"));
        QCOMPARE(selectedRow(list("lsTown")), 3);
    }

    void codeFieldsIgnoreTypingButCopy_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("field");
        QTest::newRow("edZip") << ""
                               << "edZip";
        QTest::newRow("editSeekZip") << "imgStr1"
                                     << "editSeekZip";
    }
    void codeFieldsIgnoreTypingButCopy()
    {
        QFETCH(QString, tab);
        QFETCH(QString, field);
        if (!tab.isEmpty()) clickTab(qPrintable(tab));
        QLineEdit* e = edit(qPrintable(field));
        // Text set by the program is taken as it is; only keys are filtered.
        e->setText(QStringLiteral("062-0931"));
        QTest::mouseClick(e, Qt::LeftButton);
        QVERIFY(e->hasFocus());
        // Puts the caret at the end with nothing selected, so that Backspace would remove the 1 if
        // it got through.
        QTest::keyClick(e, Qt::Key_End);
        typeText(e, QStringLiteral("5a-"));
        QTest::keyClick(e, Qt::Key_Backspace);
        // Backspace is dropped like the digits, as it carries a character of its own; Delete,
        // tried further down, does not and works.
        QCOMPARE(e->text(), QStringLiteral("062-0931"));

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
        // Ctrl+A and Ctrl+C must pass the filter, or the code could not be copied by keyboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("062-0931"));
        // Typing right after a Ctrl combination is still dropped.
        QTest::keyClick(e, Qt::Key_End);
        typeText(e, QStringLiteral("7"));
        QCOMPARE(e->text(), QStringLiteral("062-0931"));

        // Keys without a character keep working.
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClick(e, Qt::Key_Delete);
        // The caret is at the start, so Delete takes the leading 0 of 062-0931.
        QCOMPARE(e->text(), QStringLiteral("62-0931"));
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier); // undo
        QCOMPARE(e->text(), QStringLiteral("062-0931"));
    }

    // --- Code to address ---------------------------------------------------------

    void sevenTypedDigitsReachTheButtonAndLookUp()
    {
        clickTab("imgZip1");
        QLineEdit* upr = edit("edZipUpr");
        QTest::mouseClick(upr, Qt::LeftButton);
        // Typed at whatever has the focus, as a user would. Typing into a fixed field would miss
        // the jump after the third digit.
        typeAtFocus(QStringLiteral("064"));
        QCOMPARE(QApplication::focusWidget(), edit("edZipLwr"));
        typeAtFocus(QStringLiteral("0821"));
        QCOMPARE(QApplication::focusWidget(), button("btSearch"));
        QCOMPARE(upr->text(), QStringLiteral("064"));
        QCOMPARE(edit("edZipLwr")->text(), QStringLiteral("0821"));

        // Space presses the focused button, so the whole lookup is done without the mouse.
        QTest::keyClick(button("btSearch"), Qt::Key_Space);
        QStringList results = itemsOf(list("lsResult"));
        // Only the copy is sorted: this test does not depend on which of the two towns is listed
        // first.
        results.sort();
        QCOMPARE(results, QStringList({ "北海道札幌市中央区北野", "北海道札幌市中央区桜" }));
        // Ready for the next code: focus back on the first field, all selected.
        QCOMPARE(QApplication::focusWidget(), upr);
        QCOMPARE(upr->selectedText(), QStringLiteral("064"));

        clickRow(list("lsResult"), 1);
        // Compared with the row's own text, since the order of the two towns is left open here.
        QCOMPARE(edit("ed_Address2")->text(), list("lsResult")->item(1)->text());
        QVERIFY(edit("ed_Address2")->isReadOnly());
    }

    void keyboardFocusSelectsMouseFocusPlacesCaret()
    {
        clickTab("imgZip1");
        edit("edZipUpr")->setText(QStringLiteral("12"));
        edit("edZipLwr")->setText(QStringLiteral("456"));
        button("Bt_Close")->setFocus();
        // From the close button Tab goes to the first code field, which selects its text because
        // the focus came by keyboard.
        QTest::keyClick(button("Bt_Close"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit("edZipUpr"));
        QCOMPARE(edit("edZipUpr")->selectedText(), QStringLiteral("12"));
        // A mouse click must leave the text unselected, so that the user can correct a single
        // digit.
        QTest::mouseClick(edit("edZipLwr"), Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(QApplication::focusWidget(), edit("edZipLwr"));
        QVERIFY(!edit("edZipLwr")->hasSelectedText());
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("upr");
        QTest::addColumn<QString>("lwr");
        QTest::addColumn<QStringList>("expected");
        // The town's text 以下に掲載がない場合 is left out, so the address ends with the city.
        QTest::newRow("row without town name") << "001"
                                               << "0000" << QStringList({ "北海道札幌市北区" });
        QTest::newRow("seven significant digits") << "100"
                                                  << "0001" << QStringList({ "東京都千代田区千代田" });
        QTest::newRow("no match, no message") << "999"
                                              << "9999" << QStringList();
        // Zero counts as an ordinary code that no town has, not as an error.
        QTest::newRow("seven zeros") << "000"
                                     << "0000" << QStringList();
        // 06408210 has eight digits. It must not be cut to 0640821, which would find two towns.
        QTest::newRow("more than seven digits") << "064"
                                                << "08210" << QStringList();
        // 064082 is not padded or matched as a beginning; fewer than seven digits give an empty
        // list.
        QTest::newRow("six digits look nothing up") << "064"
                                                    << "082" << QStringList();
    }
    void lookups()
    {
        QFETCH(QString, upr);
        QFETCH(QString, lwr);
        clickTab("imgZip1");
        // A previous result must go away in every case.
        edit("edZipUpr")->setText(QStringLiteral("064"));
        edit("edZipLwr")->setText(QStringLiteral("0821"));
        QTest::mouseClick(button("btSearch"), Qt::LeftButton);
        QCOMPARE(list("lsResult")->count(), 2);

        edit("edZipUpr")->setText(upr);
        edit("edZipLwr")->setText(lwr);
        QTest::mouseClick(button("btSearch"), Qt::LeftButton);
        QTEST(itemsOf(list("lsResult")), "expected");
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void badCodesShowTheErrorBoxOnce_data()
    {
        QTest::addColumn<QString>("upr");
        QTest::addColumn<QString>("lwr");
        // Joined, the fields read 99999999999, far above 4294967295, the largest unsigned 32-bit
        // number. It must be reported, not wrapped round to some other code.
        QTest::newRow("beyond 32 bits") << "999"
                                        << "99999999";
        QTest::newRow("letter among digits") << "06a"
                                             << "0821";
        // These fields take ASCII digits only; ０６４ is an error and is not converted.
        QTest::newRow("full-width digits") << "０６４"
                                           << "0821";
    }
    void badCodesShowTheErrorBoxOnce()
    {
        QFETCH(QString, upr);
        QFETCH(QString, lwr);
        clickTab("imgZip1");
        edit("edZipUpr")->setText(upr);
        edit("edZipLwr")->setText(lwr);
        QTest::mouseClick(button("btSearch"), Qt::LeftButton);
        const auto shown = Dialogs::takeShown();
        // One box for a failed lookup, even though both fields go into it.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        QCOMPARE(list("lsResult")->count(), 0);
        // The program goes on.
        edit("edZipUpr")->setText(QStringLiteral("100"));
        edit("edZipLwr")->setText(QStringLiteral("0001"));
        QTest::mouseClick(button("btSearch"), Qt::LeftButton);
        QCOMPARE(list("lsResult")->count(), 1);
    }

    // --- Free text ---------------------------------------------------------------

    void nationwideConfirmation_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("hits");
        // The hits come in the order of the prefectures: two from 北海道, then 青森県, then 東京都.
        QTest::newRow("yes") << true
                             << QStringList({ "0010011,北海道札幌市北区一番町", "0400001,北海道函館市旭町",
                                    "0300801,青森県青森市新町", "1010044,東京都千代田区鍛冶町" });
        QTest::newRow("no") << false << QStringList();
    }
    void nationwideConfirmation()
    {
        QFETCH(bool, yes);
        clickTab("imgStr1");
        // Queued before the search, since the question is answered while the button's click is
        // still being handled.
        Dialogs::queueAnswer(yes ? Answer::Yes : Answer::No);
        search(QStringLiteral("町"));
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("question"));
        QCOMPARE(shown[0].caption, QStringLiteral("検索実行確認"));
        QCOMPARE(shown[0].text, question());
        QTEST(itemsOf(list("lstAllSeek")), "hits");
    }

    void answerNoOpensNoFile()
    {
        QTemporaryDir partial;
        // Everything is copied except town.dat, so any attempt to search ends in an error box.
        // That makes it visible whether a file was opened at all.
        copyDataFiles(data.path(), partial.path(), QStringLiteral("town.dat"));
        w = openWindow(partial.path());
        clickTab("imgStr1");
        // No answer is queued here, and the test relies on that counting as No.
        search(QStringLiteral("町"));
        QCOMPARE(Dialogs::takeShown().size(), 1); // the question only, no error
        Dialogs::queueAnswer(Answer::Yes);
        search(QStringLiteral("町"));
        const auto shown = Dialogs::takeShown();
        // The question comes first, the error second; the search starts only after Yes.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].kind, QStringLiteral("critical"));
        QCOMPARE(list("lstAllSeek")->count(), 0);
        // The failed search must not leave a wait cursor over the application.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void selectedPrefecturesGroupHitsInListOrder()
    {
        clickTab("imgStr1");
        QListWidget* prefs = list("lstPrefectureAll");
        // Selected in reverse, 青森県 before 北海道, to show that the hits follow the list and not the
        // order of the clicks.
        clickRow(prefs, 1);
        clickRow(prefs, 0, Qt::ControlModifier);
        QCOMPARE(prefs->selectedItems().size(), 2);
        search(QStringLiteral("町"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(itemsOf(list("lstAllSeek")),
            QStringList({ "0010011,北海道札幌市北区一番町", "0400001,北海道函館市旭町", "0300801,青森県青森市新町" }));
    }

    void prefectureSelectionKeys()
    {
        clickTab("imgStr1");
        QListWidget* prefs = list("lstPrefectureAll");
        clickRow(prefs, 0);
        // The first click is the anchor, so Shift takes rows 0 to 2. The plain click after it
        // drops all three and keeps just its own row.
        clickRow(prefs, 2, Qt::ShiftModifier);
        QCOMPARE(prefs->selectedItems().size(), 3);
        clickRow(prefs, 1);
        QCOMPARE(prefs->selectedItems().size(), 1);
        QTest::keyClick(prefs, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(prefs->selectedItems().size(), 3);
    }

    void searchTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hits");
        // City and town are searched as one text: 札幌市中央区 and 旭ケ丘 meet in 区旭, which neither holds
        // alone. 市旭 does the same for 函館市 and 旭町.
        QTest::newRow("spans city and town") << "区旭" << QStringList({ "0620931,北海道札幌市中央区旭ケ丘" });
        QTest::newRow("spans another city") << "市旭" << QStringList({ "0400001,北海道函館市旭町" });
        // Every row of 北海道 would match if the prefecture were part of the searched text.
        QTest::newRow("prefecture name is not searched") << "北海道" << QStringList();
        // An empty text finds nothing, although every name contains it.
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("outside code page 932") << "😀" << QStringList();
    }
    void searchTexts()
    {
        QFETCH(QString, text);
        clickTab("imgStr1");
        // With every prefecture selected the whole list is searched and still no question comes,
        // which the last check confirms.
        QTest::keyClick(list("lstPrefectureAll"), Qt::Key_A, Qt::ControlModifier);
        search(text);
        QTEST(itemsOf(list("lstAllSeek")), "hits");
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void hitShowsCodeAndAddress()
    {
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        clickRow(list("lstAllSeek"), 0);
        // The line starts with 0010011; the code field adds the hyphen and leaves the address to
        // the other field.
        QCOMPARE(edit("editSeekZip")->text(), QStringLiteral("001-0011"));
        QCOMPARE(edit("editSeekAddress")->text(), QStringLiteral("北海道札幌市北区一番町"));
        QVERIFY(edit("editSeekAddress")->isReadOnly());
    }

    // --- Errors that leave a handler ---------------------------------------------

    void missingCityFileShowsOneErrorAndGoesOn()
    {
        QTemporaryDir partial;
        copyDataFiles(data.path(), partial.path(), QStringLiteral("city.dat"));
        w = openWindow(partial.path());
        clickRow(list("lstPrefecture"), 0);
        // The error comes from the click: the window opens without city.dat and misses it only
        // when the cities are needed.
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        QCOMPARE(list("lstPrefecture")->count(), 3);
        QCOMPARE(list("lsCity")->count(), 0);
        // Still alive: the code mode works without city.dat.
        clickTab("imgZip1");
        // A lookup by code fills in the prefecture and city names without that file.
        edit("edZipUpr")->setText(QStringLiteral("062"));
        edit("edZipLwr")->setText(QStringLiteral("0931"));
        QTest::mouseClick(button("btSearch"), Qt::LeftButton);
        QCOMPARE(itemsOf(list("lsResult")), QStringList({ "北海道札幌市中央区旭ケ丘" }));
    }

    void missingTownFileKeepsCityReading()
    {
        QTemporaryDir partial;
        copyDataFiles(data.path(), partial.path(), QStringLiteral("town.dat"));
        w = openWindow(partial.path());
        // A marker that no city has as its reading, so any change to the field would show.
        edit("Ed_CityKana")->setText(QStringLiteral("before"));
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        QCOMPARE(Dialogs::takeShown().size(), 1);
        // The reading is set only after the towns have loaded. When that fails, the field keeps
        // its old text while the cities stay listed.
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("before"));
        QCOMPARE(list("lsCity")->count(), 3);
        QCOMPARE(list("lsTown")->count(), 0);
    }

    // --- Menu and About box ---------------------------------------------------------

    void cancelledOnlineUpdateStillReloads()
    {
        QTemporaryDir later;
        w = openWindow(later.path());
        QCOMPARE(list("lstPrefecture")->count(), 0);
        // The files arrive after the window has opened on an empty folder, so rows can appear only
        // if the folder is read again.
        copyDataFiles(data.path(), later.path());
        c<QAction>("N7")->trigger();
        const auto shown = Dialogs::takeShown();
        // No answer is queued, which the program takes as a refusal: nothing is fetched, but the
        // lists are reloaded all the same.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("郵便番号の更新を開始します。"));
        QCOMPARE(shown[0].caption, QStringLiteral("オンライン更新"));
        QCOMPARE(list("lstPrefecture")->count(), 3);
        QCOMPARE(list("lstPrefectureAll")->count(), 3);
    }

    void reloadEmptiesLowerListsKeepsFields()
    {
        // Fills the lists of the address mode, and the search below those of the free-text mode,
        // so that the reload has something to empty.
        chooseTown(0, 0, 1);
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        QVERIFY(list("lstAllSeek")->count() > 0);
        c<QAction>("N8")->trigger();
        for (const char* name : { "lsCity", "lsTown", "lsResult", "lstAllSeek" })
            QCOMPARE(list(name)->count(), 0);
        QCOMPARE(list("lstPrefecture")->count(), 3);
        // Fields are not lists: the last address and the typed search text outlive the reload.
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("editAllSeekStr")->text(), QStringLiteral("町"));
    }

    void menuItems()
    {
        const std::pair<const char*, const char*> captions[] = { { "N2", "閉じる" }, { "N4", "ヘルプ" },
            { "N5", "バージョン" }, { "N7", "オンライン更新" }, { "N8", "ファイル更新" }, { "N9", "設定" } };
        // The names are the objects' own in the window; a renamed action fails here before its
        // caption is compared.
        for (const auto& [name, caption] : captions)
            QCOMPARE(c<QAction>(name)->text(), QString::fromUtf8(caption));
        QCOMPARE(c<QMenu>("N1")->title(), QStringLiteral("ファイル"));
        QCOMPARE(c<QMenu>("N6")->title(), QStringLiteral("郵便番号データの更新"));
        QCOMPARE(c<QMenu>("N3")->title(), QStringLiteral("ヘルプ"));
    }

    void helpThatCannotOpenIsReported()
    {
        c<QAction>("N4")->trigger();
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].text.contains(QStringLiteral("OrpexHelp.chm")));
    }

    void aboutBoxIsShownWithoutBlocking()
    {
        // On the stack, so it is gone before cleanup() destroys the main window it was created
        // with.
        TAboutBox about(w.get());
        w->setUpdateWindows(nullptr, nullptr, &about);
        // Returns at once because the box is not modal; a blocking one would hold the test here.
        c<QAction>("N5")->trigger();
        QVERIFY(about.isVisible());
        QVERIFY(!about.isModal());
        QCOMPARE(about.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(child<QLabel>(&about, "ProductName")->text(), QStringLiteral("Kivona"));
        QCOMPARE(child<QLabel>(&about, "Version")->text(), QStringLiteral("Ver.  1.0"));
        auto* ok = child<QPushButton>(&about, "OKButton");
        QVERIFY(ok->isDefault());
        // The main window still takes clicks meanwhile.
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(list("lsCity")->count(), 3);
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }

    void standardButtonsSpeakJapanese()
    {
        // Must come before the box is made, as the buttons take their texts when they are created.
        QVERIFY(installQtJapanese());
        QMessageBox box(QMessageBox::Question, QStringLiteral("検索実行確認"), QStringLiteral("続けますか？"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The texts carry a keyboard mnemonic such as "(&Y)".
        auto caption = [&](QMessageBox::StandardButton b) {
            // Works on a copy of the text and cuts one bracketed mnemonic at its end: はい(&Y)
            // becomes はい, and a text without one stays whole.
            return box.button(b)->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        };
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("はい"));
        QCOMPARE(caption(QMessageBox::No), QStringLiteral("いいえ"));
        QCOMPARE(caption(QMessageBox::Cancel), QStringLiteral("キャンセル"));
    }

    void closeButtonAndMenuClose()
    {
        QTest::mouseClick(button("Bt_Close"), Qt::LeftButton);
        // Closing only hides the window. The object still belongs to w, so it can be asked here,
        // and a fresh one is opened for the menu item.
        QVERIFY(!w->isVisible());
        w = openWindow(data.path());
        c<QAction>("N2")->trigger();
        QVERIFY(!w->isVisible());
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before any window or message box and outlive the test
    // object, so it is declared first.
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    Dialogs::setTestMode(true);
    TestAddressFinder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addfinder.moc"
