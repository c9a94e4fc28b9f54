// The main window on a small list (data/small_list.csv, see data/README.md):
// every mode driven by mouse and keys through the window's QWindow, the tabs,
// the menu, the errors, the layout and a data set replaced under the window.
#include "UiTestSupport.h"

#include "DataSetWatch.h"
#include "files/DataFolderRule.h"
#include "files/DataSet.h"

#include "QtJapanese.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <optional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using Dialogs::Answer;

namespace {

// Colours as the window's design stores them (Windows 0x00BBGGRR).
QColor bgr(quint32 v)
{
    // The lowest byte is red, so the bytes are taken in the reverse of the usual RGB order. The
    // strip colour 11141004 is 0xA9FF8C: red 0x8C = 140, green 0xFF = 255, blue 0xA9 = 169.
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// The box text for a prefecture.dat that exists but holds no record.
// emptyPrefectureFileSaysThereIsNoData compares it as a whole, line break included, so the
// window's wording and this constant have to change together.
const QString kNoData = QStringLiteral("郵便番号データがありません（prefecture.dat が空です）。\n"
                                       "メニューの「ファイル」→「郵便番号データの更新」から"
                                       "「オンライン更新」または「ファイル更新」でデータを取り込んでください。");

} // namespace

// Drives the real main window through synthetic mouse and key events and compares what its widgets
// show. One small list is converted once for the whole run; each test then gets a fresh window on
// it, and tests that need other data open a second window on a folder of their own. Message boxes
// are recorded by Dialogs instead of waiting for a person: a test queues its answer beforehand and
// takes the record afterwards, and cleanup fails the test if a record is left over.
class TestAddressFinder : public QObject {
    Q_OBJECT

private:
    // The converted small list, filled once by initTestCase and shared by the tests. Tests that
    // replace, damage or remove data files work on a copy in their own folder, since a change here
    // would reach the tests that follow.
    QTemporaryDir data;
    // The window under test, made by init and destroyed by cleanup for each test. A test that
    // assigns a new one builds it before the old one is deleted, so for a moment both exist.
    // Widget pointers fetched from the old window dangle afterwards and have to be fetched again.
    std::unique_ptr<TfAddressFinder> w;

    // Looks the widget up by its object name in the window that w holds at the time of the call.
    // The shorthands below only fix the type, so a renamed control shows up as a failing lookup in
    // the tests and not at compile time.
    template <typename T> T* c(const char* name) { return child<T>(w.get(), name); }
    QListWidget* list(const char* name) { return c<QListWidget>(name); }
    QLineEdit* edit(const char* name) { return c<QLineEdit>(name); }
    QPushButton* button(const char* name) { return c<QPushButton>(name); }
    QLabel* picture(const char* name) { return c<QLabel>(name); }

    // Indexes are rows counted from 0. The order is fixed: the click on a prefecture fills the
    // cities and the click on a city fills the towns, so a later list has no rows to click before
    // its parent was clicked. With the small list (0, 0, 1) is 北海道, 札幌市中央区, 旭ケ丘, code 062-0931.
    void chooseTown(int pref, int city, int town)
    {
        clickRow(list("lstPrefecture"), pref);
        clickRow(list("lsCity"), city);
        clickRow(list("lsTown"), town);
    }
    // Takes the name of a tab's idle picture, the one ending in 1, because that is the picture
    // that takes the press when the tab is not active.
    void clickTab(const char* picture1) { clickOn(picture(picture1)); }
    // Types a code into the two fields as a user does: three characters move
    // the focus on by themselves, four more move it to 住所表示; beyond that the
    // user clicks back into the field and types on at its end.
    void typeCode(const QString& upr, const QString& lwr)
    {
        // The caller must have switched to the code tab first, since both fields sit on its panel.
        typeInto(edit("edZipUpr"), upr);
        QLineEdit* lower = edit("edZipLwr");
        // After three characters the focus is already on the second field. With a shorter first
        // part, such as "06", it is not, and a click takes it there.
        if (!lower->hasFocus()) clickOn(lower);
        // What an earlier code left in the second field is selected and deleted, so the same test
        // can enter several codes one after another. This also makes an empty lwr an empty field.
        keyIn(w.get(), Qt::Key_A, Qt::ControlModifier);
        keyIn(w.get(), Qt::Key_Delete);
        // One character at a time, looking at the focus before each. With "064" and "08210" the
        // fourth digit sends the focus away; the field is clicked again and End puts the caret
        // behind "0821", so the last "0" is appended and not inserted where the click landed.
        for (const QChar ch : lwr) {
            if (!lower->hasFocus()) {
                clickOn(lower);
                keyIn(w.get(), Qt::Key_End);
            }
            typeText(w.get(), QString(ch));
        }
    }
    // Runs a search in the free-text mode with the current prefecture selection.
    void search(const QString& text)
    {
        // The search starts by the button and not by Return, which returnInTheSearchTextSearches
        // covers. If no prefecture is chosen the click brings up the nationwide question, so an
        // answer other than No has to be queued before this call.
        typeInto(edit("editAllSeekStr"), text);
        clickOn(button("btnAllSeek"));
    }
    static QString question()
    {
        // The exact text of the nationwide question. Its lines are parted by CR LF, which the
        // comparison includes.
        return QStringLiteral("都道府県が選択されていないので全国で検索します。\r\n"
                              "特定の都道府県で検索する場合はリストで選択してください。\r\n"
                              "続けますか？");
    }
    // True only if the widget and its parents up to the window are shown, so a control on the
    // panel of another mode counts as not visible.
    bool shows(const char* name) { return c<QWidget>(name)->isVisible(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the tests. importList returns an empty string on success and otherwise
        // the reason, which is printed here. If this function fails, Qt Test runs none of the test
        // functions, as they would all lack their data.
        QVERIFY(data.isValid());
        const QString why = importList(sourceDir() + "/tests/ui/data/small_list.csv", data.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void init()
    {
        // Runs before each test function and again before each row of a data-driven one, so rows
        // cannot pass state to each other through the window.
        Dialogs::setTestMode(true);
        w = openWindow(data.path());
    }
    void cleanup()
    {
        // The window goes first, so a box that its closing brings up is counted as well. A test
        // that expects a box therefore has to call takeShown itself before it ends.
        w.reset();
        // A box that a test did not take and check is a fault of its own.
        const auto left = Dialogs::takeShown();
        // The message of QVERIFY2 below is fixed; kind and text of each box are printed here so
        // that the log tells which one it was.
        for (const auto& s : left)
            qWarning("unexpected box: %s %s", qPrintable(s.kind), qPrintable(s.text));
        QVERIFY2(left.isEmpty(), "a message box was shown that the test did not expect");
    }

    // --- The shell ------------------------------------------------------------

    void startShowsTheWindow()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Kivona"));
        // The client area below the menu bar; a usual frame brings the whole
        // window to about 761 x 510.
        QCOMPARE(w->centralWidget()->size(), QSize(753, 457));
        // The window is exactly as wide as its client area, so nothing stands beside it; the
        // height is not compared, as the menu bar adds to it.
        QCOMPARE(w->width(), 753);
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Other tests build on this starting point: closeButtonAndMenuClose presses Return right
        // after opening and expects the window to close.
        QCOMPARE(QApplication::focusWidget(), button("Bt_Close"));
        QVERIFY(shows("PnlAdd"));
        QVERIFY(!shows("PnlZip"));
        QVERIFY(!shows("PnlStr"));
        QCOMPARE(itemsOf(list("lstPrefecture")), QStringList({ "北海道", "青森県", "東京都" }));
        QCOMPARE(itemsOf(list("lstPrefectureAll")), QStringList({ "北海道", "青森県", "東京都" }));
    }

    // Sizes and places as designed ("about" figures: within 3 pixels), fonts
    // in pixels, backgrounds as Windows BGR values (0: not checked). `after`
    // says where the control sits: "right:X" on the row of X and right of it,
    // "below:X" under X.
    void layoutAsDesigned_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // -1: not fixed
        QTest::addColumn<int>("font");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<uint>("base"); // the control's own background
        QTest::addColumn<uint>("area"); // the background it sits on
        QTest::addColumn<QString>("after");
        // The control's name is also the name of the data row, so a failure names the control, and
        // a control can appear once only. Names go through Latin-1, which is enough for the ASCII
        // object names.
        auto row = [](const char* tab, const char* name, QSize size, int font, bool bold, uint base, uint area,
                       const char* after) {
            QTest::newRow(name) << QString::fromLatin1(tab) << QString::fromLatin1(name) << size << font << bold << base
                                << area << QString::fromLatin1(after);
        };
        // The colours are decimal BGR values that bgr() takes apart: listArea 16771513 is
        // 0xFFE9B9, so red 185, green 233, blue 255. As 0 stands for "not checked", a black
        // background could not be asked for in this table.
        const uint strip = 11141004, listArea = 16771513, lists = 14155775, code = 12713983, reading = 13820415;
        const uint white = 0xFFFFFF;
        row("", "imgAdd3", QSize(142, 37), 0, false, 0, 0, "");
        // The chain of "right:" and "below:" entries ties each control to a neighbour, so the rows
        // together describe the arrangement without a fixed coordinate for any of them.
        row("", "imgZip1", QSize(142, 37), 0, false, 0, 0, "right:imgAdd3");
        row("", "imgStr1", QSize(142, 37), 0, false, 0, 0, "right:imgZip1");
        row("", "PnlAdd", QSize(-1, -1), 0, false, 0, 0, "below:imgAdd3");
        row("", "Bt_Close", QSize(-1, -1), 16, false, 0, 0, "below:PnlAdd");
        row("", "Label1", QSize(-1, -1), 16, false, 0, strip, "");
        row("", "edZip", QSize(113, -1), 16, true, code, strip, "right:Label1");
        row("", "ed_Address", QSize(525, -1), 16, true, code, strip, "right:edZip");
        row("", "Label2", QSize(-1, -1), 16, false, 0, listArea, "below:edZip");
        row("", "lstPrefecture", QSize(105, 281), 16, false, lists, listArea, "below:Label2");
        row("", "Label3", QSize(-1, -1), 16, false, 0, listArea, "");
        row("", "Ed_CityKana", QSize(177, -1), 12, false, reading, listArea, "below:Label3");
        row("", "lsCity", QSize(177, -1), 16, false, lists, listArea, "below:Ed_CityKana");
        row("", "Ed_CityFind", QSize(-1, -1), 16, false, white, listArea, "below:lsCity");
        row("", "Bt_CityFind", QSize(-1, -1), 16, false, 0, listArea, "right:Ed_CityFind");
        row("", "Ed_TownKana", QSize(417, -1), 12, false, reading, listArea, "right:Ed_CityKana");
        row("", "lsTown", QSize(417, -1), 16, false, lists, listArea, "below:Ed_TownKana");
        row("", "btnTKana01", QSize(19, 21), 16, false, 0, listArea, "below:lsTown");
        row("", "btnTKana02", QSize(19, 21), 16, false, 0, listArea, "right:btnTKana01");
        row("", "btnTKana10", QSize(19, 21), 16, false, 0, listArea, "right:btnTKana09");
        row("", "Ed_FindString", QSize(-1, -1), 16, false, white, listArea, "right:btnTKana10");
        row("", "Bt_Find", QSize(-1, -1), 16, false, 0, listArea, "right:Ed_FindString");
        // From here on the rows name a tab to click first: the controls of the other two modes are
        // hidden at start and would fail the visibility check.
        row("imgZip1", "edZipUpr", QSize(41, -1), 16, false, white, strip, "");
        row("imgZip1", "Label5", QSize(-1, -1), 16, false, 0, strip, "right:edZipUpr");
        row("imgZip1", "edZipLwr", QSize(49, -1), 16, false, white, strip, "right:Label5");
        row("imgZip1", "btSearch", QSize(-1, -1), 16, false, 0, strip, "right:edZipLwr");
        row("imgZip1", "ed_Address2", QSize(501, -1), 16, true, code, strip, "right:btSearch");
        row("imgZip1", "lsResult", QSize(713, 305), 16, false, 0, listArea, "below:edZipUpr");
        row("imgStr1", "Label7", QSize(-1, -1), 16, false, 0, listArea, "");
        row("imgStr1", "lstPrefectureAll", QSize(105, 325), 16, false, lists, listArea, "below:Label7");
        row("imgStr1", "editAllSeekStr", QSize(317, -1), 16, true, white, strip, "");
        row("imgStr1", "btnAllSeek", QSize(-1, -1), 16, false, 0, strip, "right:editAllSeekStr");
        row("imgStr1", "editSeekZip", QSize(113, -1), 16, true, code, strip, "below:editAllSeekStr");
        row("imgStr1", "editSeekAddress", QSize(481, -1), 16, true, code, strip, "right:editSeekZip");
        row("imgStr1", "lstAllSeek", QSize(601, 233), 16, false, 0, listArea, "below:editSeekZip");
        row("imgStr1", "lblHitCount", QSize(601, -1), 14, false, 0, listArea, "below:lstAllSeek");
    }
    void layoutAsDesigned()
    {
        QFETCH(QString, tab);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(int, font);
        QFETCH(bool, bold);
        QFETCH(uint, base);
        QFETCH(uint, area);
        QFETCH(QString, after);
        if (!tab.isEmpty()) clickTab(qPrintable(tab));
        QWidget* x = c<QWidget>(qPrintable(name));
        QVERIFY(x);
        QVERIFY(x->isVisible());
        // Both this rectangle and the neighbour's below are mapped into the window's coordinates.
        // Their own geometry() would be relative to different parents and could not be compared.
        const QRect r(x->mapTo(w.get(), QPoint(0, 0)), x->size());
        constexpr int about = 3;
        // A width or height of -1 skips that check. Otherwise 3 pixels either way are let through:
        // a designed 142 accepts 139 to 145.
        if (size.width() >= 0)
            QVERIFY2(qAbs(r.width() - size.width()) <= about, qPrintable(QString::number(r.width())));
        if (size.height() >= 0)
            QVERIFY2(qAbs(r.height() - size.height()) <= about, qPrintable(QString::number(r.height())));
        // A font size of 0 skips the weight as well, so the bold column means something only in
        // rows with a size.
        if (font > 0) {
            QCOMPARE(x->font().pixelSize(), font);
            QCOMPARE(x->font().bold(), bold);
        }
        if (base) QCOMPARE(x->palette().color(QPalette::Base), bgr(base));
        // The surrounding colour is read from the parent's palette, because a label or button does
        // not itself say what it stands on.
        if (area) QCOMPARE(x->parentWidget()->palette().color(QPalette::Window), bgr(area));
        // Row height can be measured only on an existing row, so an empty list gets one. That
        // changes only this row's window, which cleanup throws away.
        if (auto* l = qobject_cast<QListWidget*>(x)) {
            // Rows 16 pixels high, whatever the list holds.
            if (l->count() == 0) l->addItem(QStringLiteral("北海道"));
            QCOMPARE(l->visualItemRect(l->item(0)).height(), 16);
        }
        if (!after.isEmpty()) {
            // Splits the entry at the colon: "right:imgAdd3" gives how = "right" and otherName =
            // "imgAdd3". Anything other than "right" is treated as "below" in the branches that
            // follow.
            const auto [how, otherName] = std::pair(after.section(':', 0, 0), after.section(':', 1));
            const QWidget* o = c<QWidget>(qPrintable(otherName));
            QVERIFY(o);
            const QRect p(o->mapTo(w.get(), QPoint(0, 0)), o->size());
            if (how == "right") {
                // QRect::right() is the last pixel inside the rectangle, so two controls that
                // touch differ by 1. The range 1 to 24 therefore means no overlap and at most 23
                // free pixels between them; the same holds for bottom() in the other branch.
                QVERIFY2(r.left() > p.right() && r.left() - p.right() <= 24, qPrintable(otherName));
                // On the same row: their vertical middles within a few pixels.
                QVERIFY2(qAbs(r.center().y() - p.center().y()) <= 8, qPrintable(otherName));
            } else {
                QVERIFY2(r.top() > p.bottom() && r.top() - p.bottom() <= 24, qPrintable(otherName));
            }
        }
        // The window's red beside the tabs and in the strip at the bottom.
        QCOMPARE(w->centralWidget()->palette().color(QPalette::Window), QColor(255, 0, 0));
    }

    // No box at start without data, but the lists of each mode say where
    // the data comes from and which menu fetches it; once there is data they
    // list it.
    void startWithoutDataSaysWhereItComesFrom()
    {
        QTemporaryDir empty;
        // Replaces the window of init, whose lists are already filled, by one that starts on an
        // empty folder.
        w = openWindow(empty.path());
        for (const char* name : { "lstPrefecture", "lstPrefectureAll", "lsCity", "lsTown", "lsResult", "lstAllSeek" })
            QCOMPARE(list(name)->count(), 0);
        QVERIFY(Dialogs::takeShown().isEmpty());
        // The note is a label inside the list's viewport, found by its object name, and so lies
        // over the area where the rows would be. The lambda reads w at each call.
        auto note
            = [&](const char* name) { return list(name)->viewport()->findChild<QLabel*>(QStringLiteral("noData")); };
        const std::pair<const char*, const char*> modes[]
            = { { "imgAdd1", "lsTown" }, { "imgZip1", "lsResult" }, { "imgStr1", "lstAllSeek" } };
        for (const auto& [tab, name] : modes) {
            clickTab(tab);
            QVERIFY(note(name));
            QVERIFY2(note(name)->isVisible(), name);
            QVERIFY(note(name)->text().contains(QStringLiteral("「郵便番号データの更新」→「オンライン更新」")));
            QVERIFY(note(name)->text().contains(QStringLiteral("「ファイル更新」")));
            // The text is a full sentence; a label squeezed to a few characters' width would still
            // contain it and be visible, so its width is checked too.
            QVERIFY(note(name)->width() > 300);
        }
        // The files arrive behind the window's back and the menu action that follows makes it read
        // them. The note labels stay alive and are only hidden, which is why the last loop may
        // still dereference them.
        copyDataFiles(data.path(), empty.path());
        c<QAction>("N8")->trigger();
        QCOMPARE(list("lstPrefecture")->count(), 3);
        for (const auto& [tab, name] : modes) {
            clickTab(tab);
            QVERIFY2(!note(name)->isVisible(), name);
        }
    }

    void emptyPrefectureFileSaysThereIsNoData()
    {
        QTemporaryDir hollow;
        // The third argument names the file that is not copied. prefecture.dat is then created
        // with no content: other than with a wholly empty folder, where no box appears, this is
        // expected to bring up the information box.
        copyDataFiles(data.path(), hollow.path(), QStringLiteral("prefecture.dat"));
        QFile f(hollow.path() + "/prefecture.dat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        w = openWindow(hollow.path());
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("information"));
        QCOMPARE(shown[0].text, kNoData);
        QCOMPARE(list("lstPrefecture")->count(), 0);
        QVERIFY(w->isVisible());
        // Said again after the update windows close, while there is still no data.
        c<QAction>("N8")->trigger();
        QCOMPARE(Dialogs::takeShown().size(), 1);
    }

    void damagedPrefectureFileShowsOneErrorAtStart()
    {
        QTemporaryDir broken;
        QFile f(broken.path() + "/prefecture.dat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(19, '\x01')); // not a whole 20-byte record
        f.close();
        // Held in a local variable beside the window of init, so both are open here. Building it
        // must succeed although the file is damaged: the error becomes one box and the window
        // still shows.
        auto window = openWindow(broken.path());
        const auto shown = Dialogs::takeShown();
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
        // A tab consists of three pictures, of which one is shown at a time. Each of them needs
        // the caption as its name, or a screen reader would lose the tab whenever its picture
        // changes.
        for (const auto& [base, caption] : tabs) {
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

    // One click, pressed and released in the same place, switches the mode.
    void oneClickSwitchesTheMode_data()
    {
        // The names stand without their digit: "imgZip" becomes "imgZip1" for the click, and pic()
        // adds 1, 2 or 3 to look at each state.
        QTest::addColumn<QString>("before"); // tab made active first ("" = none)
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("panel");
        QTest::newRow("code tab") << ""
                                  << "imgZip"
                                  << "PnlZip";
        QTest::newRow("free-text tab") << ""
                                       << "imgStr"
                                       << "PnlStr";
        QTest::newRow("free text from code") << "imgZip"
                                             << "imgStr"
                                             << "PnlStr";
        QTest::newRow("address from free text") << "imgStr"
                                                << "imgAdd"
                                                << "PnlAdd";
    }
    void oneClickSwitchesTheMode()
    {
        QFETCH(QString, before);
        QFETCH(QString, tab);
        QFETCH(QString, panel);
        // The tab to start from is reached by a click as well, so the row tests the change from a
        // mode the window really was in.
        if (!before.isEmpty()) clickTab(qPrintable(before + "1"));
        clickTab(qPrintable(tab + "1"));
        auto pic = [&](const QString& base, int n) { return picture(qPrintable(base + QString::number(n))); };
        // Picture 3 is the active state, 1 the idle one and 2 the pressed one. After a whole click
        // the chosen tab shows 3 alone and the other two show 1 alone.
        QVERIFY(pic(tab, 3)->isVisible());
        QVERIFY(!pic(tab, 1)->isVisible() && !pic(tab, 2)->isVisible());
        for (const char* other : { "imgAdd", "imgZip", "imgStr" }) {
            if (tab == other) continue;
            QVERIFY(pic(other, 1)->isVisible() && !pic(other, 2)->isVisible() && !pic(other, 3)->isVisible());
        }
        // Goes over the panels by name and expects exactly the one of the row, so a panel left
        // visible under another is caught.
        for (const char* p : { "PnlAdd", "PnlZip", "PnlStr" })
            QCOMPARE(shows(p), panel == p);
        // No press is left hanging: the next click elsewhere is an ordinary click.
        clickTab("imgAdd1");
        QVERIFY(shows("PnlAdd"));
    }

    void tabPressAndRelease_data()
    {
        QTest::addColumn<QString>("before"); // tab made active first ("" = none)
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("idleAtPress"); // tabs that must already be idle on press
        QTest::addColumn<QString>("panel");
        // 住所から, the tab active at start, is not listed for this row, and likewise 文字列検索 is not in
        // the last one. What the tab just being left shows while the button is down is thus pinned
        // for the middle row alone.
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

        auto pic = [&](const QString& base, int n) { return picture(qPrintable(base + QString::number(n))); };
        // Sends the press without a release, so the state in between can be looked at. Picture 2
        // has to replace picture 1 at once.
        pressOn(pic(pressed, 1));
        QVERIFY(pic(pressed, 2)->isVisible());
        QVERIFY(!pic(pressed, 1)->isVisible());
        QVERIFY(!pic(pressed, 3)->isVisible());
        // The column may hold several names: "imgAdd,imgZip" is split and both have to show their
        // idle picture already, before the button is let go.
        for (const QString& t : idleAtPress.split(','))
            QVERIFY2(pic(t, 1)->isVisible() && !pic(t, 3)->isVisible(), qPrintable(t));
        // Panels change only on release.
        QVERIFY(!shows(qPrintable(panel)));

        // Released far away from the tab, in the red strip at the bottom.
        QTest::mouseRelease(windowOf(w.get()), Qt::LeftButton, {}, QPoint(20, w->height() - 10));
        QVERIFY(pic(pressed, 3)->isVisible());
        QVERIFY(!pic(pressed, 1)->isVisible() && !pic(pressed, 2)->isVisible());
        // After the release the state must equal that of a whole click, wherever the pointer was
        // let go: one tab at 3, the others at 1, and one panel.
        for (const char* base : { "imgAdd", "imgZip", "imgStr" }) {
            if (pressed == base) continue;
            QVERIFY(pic(base, 1)->isVisible() && !pic(base, 2)->isVisible() && !pic(base, 3)->isVisible());
        }
        for (const char* p : { "PnlAdd", "PnlZip", "PnlStr" })
            QCOMPARE(shows(p), panel == p);
    }

    // The release belongs to the tab: what lies under the pointer gets nothing.
    void releaseOverAnotherControlGoesToTheTab()
    {
        // Fills the city list, so that there is a row under the pointer which a stray release
        // could choose.
        clickRow(list("lstPrefecture"), 0);
        pressOn(picture("imgZip1"));
        releaseOn(list("lsCity")->viewport(), Qt::LeftButton,
            list("lsCity")->visualItemRect(list("lsCity")->item(1)).center());
        QVERIFY(shows("PnlZip"));
        // No city chosen and no towns filled show that the list took the release neither as a
        // selection nor as a click for its handler.
        QCOMPARE(selectedRow(list("lsCity")), -1);
        QCOMPARE(list("lsTown")->count(), 0);

        pressOn(picture("imgAdd1"));
        // The pointer is let go over 閉じる. The window has to stay open and the button must not
        // remain drawn as pressed, while the tab still completes its change of mode.
        releaseOn(button("Bt_Close"));
        QVERIFY(w->isVisible());
        QVERIFY(shows("PnlAdd"));
        QVERIFY(!button("Bt_Close")->isDown());
        // The close button still works with a click of its own.
        clickOn(button("Bt_Close"));
        QVERIFY(!w->isVisible());
    }

    void onlyIdlePictureReactsToMouse()
    {
        // Address tab is active: its picture 3 is on top and does not react.
        clickOn(picture("imgAdd3"));
        QVERIFY(picture("imgAdd3")->isVisible());
        QVERIFY(!picture("imgAdd2")->isVisible());
        // A non-left button leaves the code tab idle.
        clickOn(picture("imgZip1"), Qt::RightButton);
        QVERIFY(picture("imgZip1")->isVisible());
        QVERIFY(shows("PnlAdd"));
    }

    // --- Address to code --------------------------------------------------------

    void townShowsCodeAndAddress_data()
    {
        QTest::addColumn<int>("pref");
        QTest::addColumn<int>("city");
        QTest::addColumn<int>("town");
        QTest::addColumn<QStringList>("towns");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("cityKana");
        QTest::addColumn<QString>("townKana");
        // The code starts with 0 and has to appear with all seven digits: 062-0931, not 620931 or
        // a shifted hyphen. The kana columns hold half-width readings, where a voiced sound takes
        // two characters.
        QTest::newRow("leading zero restored")
            << 0 << 0 << 1 << QStringList({ "上中", "旭ケ丘", "一条", "神山", "北野", "桜" }) << "062-0931"
            << "北海道札幌市中央区旭ケ丘"
            << "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"
            << "ｱｻﾋｶﾞｵｶ";
        // As a number this code is 10000, five digits; two zeros have to come back in front before
        // it is split into 001 and 0000. The town is the list's entry for places not listed, which
        // this mode shows as it stands.
        QTest::newRow("five significant digits")
            << 0 << 1 << 0 << QStringList({ "以下に掲載がない場合", "愛の里", "一番町", "上野" }) << "001-0000"
            << "北海道札幌市北区以下に掲載がない場合"
            << "ｻｯﾎﾟﾛｼｷﾀｸ"
            << "ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ";
        QTest::newRow("seven significant digits")
            << 2 << 0 << 1 << QStringList({ "以下に掲載がない場合", "千代田", "鍛冶町" }) << "100-0001"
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
        clickRow(list("lsCity"), city);
        // QTEST compares with the column of the current row by name. The lists and the city
        // reading are looked at before the town is clicked, as they depend on the city alone.
        QTEST(itemsOf(list("lsTown")), "towns");
        QTEST(edit("Ed_CityKana")->text(), "cityKana");
        clickRow(list("lsTown"), town);
        QTEST(edit("edZip")->text(), "code");
        QTEST(edit("ed_Address")->text(), "address");
        QTEST(edit("Ed_TownKana")->text(), "townKana");
        QVERIFY(edit("ed_Address")->isReadOnly());
        // The code field is deliberately not read-only, unlike the address. It drops typed
        // characters by other means; codeFieldsIgnoreTypingButCopy covers what it still accepts.
        QVERIFY(!edit("edZip")->isReadOnly());
    }

    void listsFillFromTheirParent()
    {
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "札幌市中央区", "札幌市北区", "函館市" }));
        clickRow(list("lsCity"), 1);
        QCOMPARE(itemsOf(list("lsTown")), QStringList({ "以下に掲載がない場合", "愛の里", "一番町", "上野" }));
        // Choosing another prefecture has to replace the cities and not add to them: the three of
        // 北海道 give way to the two of 東京都.
        clickRow(list("lstPrefecture"), 2);
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "千代田区", "中央区" }));
    }

    void otherPrefectureEmptiesTownsAndCodeOnly()
    {
        // Fills the fields first, so that what is emptied and what stays can be told apart. Only
        // the towns and the code go; the address and both readings keep showing the earlier choice
        // until another one is made.
        chooseTown(0, 0, 1);
        clickRow(list("lstPrefecture"), 1);
        QCOMPARE(list("lsTown")->count(), 0);
        QCOMPARE(edit("edZip")->text(), QString());
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
        QCOMPARE(edit("Ed_TownKana")->text(), QStringLiteral("ｱｻﾋｶﾞｵｶ"));
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "青森市" }));
    }

    // Every click on an item runs its list's handler once, on the item already
    // chosen too. A handler that refills the list below shows as one insertion
    // of rows there.
    void everyClickRunsTheHandlerOnce()
    {
        // The counts stand for handler runs on the condition that a handler inserts its rows in
        // one go. If a list were filled item by item, each item would count and the numbers below
        // would no longer fit.
        QSignalSpy cityFills(list("lsCity")->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy townFills(list("lsTown")->model(), &QAbstractItemModel::rowsInserted);
        chooseTown(0, 0, 1);
        QCOMPARE(cityFills.size(), 1);
        QCOMPARE(townFills.size(), 1);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("062-0931"));

        // The prefecture already chosen: cities refilled, towns and code emptied.
        clickRow(list("lstPrefecture"), 0);
        // Second filling of the cities, from a click that changes no selection: a handler tied
        // only to a change of the current row would not run here.
        QCOMPARE(cityFills.size(), 2);
        QCOMPARE(list("lsTown")->count(), 0);
        QCOMPARE(edit("edZip")->text(), QString());
        QCOMPARE(selectedRow(list("lstPrefecture")), 0);

        // The city already chosen, twice: its towns each time.
        clickRow(list("lsCity"), 0);
        clickRow(list("lsCity"), 0);
        // One filling from chooseTown and two from the repeated clicks make 3.
        QCOMPARE(townFills.size(), 3);
        QCOMPARE(itemsOf(list("lsTown")), QStringList({ "上中", "旭ケ丘", "一条", "神山", "北野", "桜" }));
        QCOMPARE(selectedRow(list("lsCity")), 0);

        // With Ctrl the view would drop the choice; the click counts instead.
        clickRow(list("lsCity"), 0, Qt::ControlModifier);
        QCOMPARE(townFills.size(), 4);
        QCOMPARE(selectedRow(list("lsCity")), 0);

        // A double click is two clicks.
        QListWidget* cities = list("lsCity");
        // Aimed at row 1, so the double click also moves the choice. It adds two fillings to the
        // four so far, one for each of its clicks.
        QTest::mouseDClick(windowOf(w.get()), Qt::LeftButton, {},
            inWindow(cities->viewport(), cities->visualItemRect(cities->item(1)).center()));
        QCOMPARE(townFills.size(), 6);
        QCOMPARE(selectedRow(cities), 1);
    }

    // The town, result and hit handlers fill fields; a click on the chosen item
    // fills them again.
    void clickOnTheChosenItemRunsItsHandlerAgain_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("town") << ""
                              << "lsTown"
                              << "Ed_TownKana"
                              << "ｱｻﾋｶﾞｵｶ";
        QTest::newRow("result") << "imgZip1"
                                << "lsResult"
                                << "ed_Address2"
                                << "北海道札幌市中央区旭ケ丘";
        QTest::newRow("hit") << "imgStr1"
                             << "lstAllSeek"
                             << "editSeekAddress"
                             << "北海道札幌市中央区旭ケ丘";
    }
    void clickOnTheChosenItemRunsItsHandlerAgain()
    {
        QFETCH(QString, tab);
        QFETCH(QString, listName);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Each branch goes the way a user would to get one row chosen in the list of that mode: by
        // prefecture and city, by code, or by a text search limited to 北海道.
        if (tab.isEmpty()) {
            chooseTown(0, 0, 1);
        } else if (tab == "imgZip1") {
            clickTab("imgZip1");
            typeCode(QStringLiteral("062"), QStringLiteral("0931"));
            keyIn(w.get(), Qt::Key_Return);
            clickRow(list("lsResult"), 0);
        } else {
            clickTab("imgStr1");
            clickRow(list("lstPrefectureAll"), 0);
            search(QStringLiteral("区旭"));
            clickRow(list("lstAllSeek"), 0);
        }
        QLineEdit* shown = edit(qPrintable(field));
        QCOMPARE(shown->text(), expected);
        QListWidget* l = list(qPrintable(listName));
        const int chosen = selectedRow(l);
        QVERIFY(chosen >= 0);
        // Connected after the field was filled once, so the earlier filling is not counted.
        QSignalSpy changes(shown, &QLineEdit::textChanged);
        // The field is emptied by hand, because QLineEdit emits no textChanged when the same text
        // is set again. The empty text is change 1 and the handler's filling is change 2.
        shown->clear();
        clickRow(l, chosen);
        QCOMPARE(shown->text(), expected);
        QCOMPARE(changes.size(), 2); // cleared, filled once
        QCOMPARE(selectedRow(l), chosen);
    }

    void keyboardChangeRunsTheHandlerOnce()
    {
        clickRow(list("lstPrefecture"), 0);
        // The click leaves the keyboard focus on the city list, which is where the Down key then
        // goes.
        clickRow(list("lsCity"), 0);
        QSignalSpy townFills(list("lsTown")->model(), &QAbstractItemModel::rowsInserted);
        keyIn(w.get(), Qt::Key_Down);
        // A key moves the choice without any mouse event. One filling shows that the path for keys
        // and the path for clicks do not both answer to the same change.
        QCOMPARE(townFills.size(), 1);
        QCOMPARE(selectedRow(list("lsCity")), 1);
        QCOMPARE(itemsOf(list("lsTown")), QStringList({ "以下に掲載がない場合", "愛の里", "一番町", "上野" }));
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼｷﾀｸ"));
    }

    // A click below the last item keeps the choice and all that it shows.
    void clickBelowTheLastItemChangesNothing_data()
    {
        QTest::addColumn<QString>("listName");
        QTest::newRow("prefectures") << "lstPrefecture";
        QTest::newRow("cities") << "lsCity";
        QTest::newRow("towns") << "lsTown";
    }
    void clickBelowTheLastItemChangesNothing()
    {
        QFETCH(QString, listName);
        // 東京都, 千代田区, 鍛冶町: short lists, so each has free space below its last row.
        chooseTown(2, 0, 2);
        QSignalSpy cityFills(list("lsCity")->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy townFills(list("lsTown")->model(), &QAbstractItemModel::rowsInserted);
        QListWidget* l = list(qPrintable(listName));
        const int chosen = selectedRow(l);
        // A condition of the test itself: the last row has to end more than 10 pixels above the
        // lower edge, so that the click 5 pixels above the edge really meets empty space.
        QVERIFY(l->visualItemRect(l->item(l->count() - 1)).bottom() < l->viewport()->height() - 10);
        clickOn(l->viewport(), Qt::LeftButton, {}, QPoint(10, l->viewport()->height() - 5));
        // Beside the list that was clicked the other two are checked as well, and with them the
        // counters: a handler run for the old choice would refill a list and empty what hangs
        // below it.
        QCOMPARE(selectedRow(l), chosen);
        QCOMPARE(selectedRow(list("lstPrefecture")), 2);
        QCOMPARE(selectedRow(list("lsCity")), 0);
        QCOMPARE(selectedRow(list("lsTown")), 2);
        QCOMPARE(cityFills.size(), 0);
        QCOMPARE(townFills.size(), 0);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("101-0044"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("東京都千代田区鍛冶町"));
        QCOMPARE(edit("Ed_TownKana")->text(), QStringLiteral("ｶｼﾞﾁｮｳ"));
    }

    void clickBelowTheLastResultOrHitChangesNothing()
    {
        clickTab("imgZip1");
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        keyIn(w.get(), Qt::Key_Return);
        clickRow(list("lsResult"), 1);
        QListWidget* results = list("lsResult");
        // The same click into free space as in the test above, for the two lists that are filled
        // by a search and not by a parent list.
        clickOn(results->viewport(), Qt::LeftButton, {}, QPoint(10, results->viewport()->height() - 5));
        QCOMPARE(selectedRow(results), 1);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("北海道札幌市中央区桜"));

        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        clickRow(list("lstAllSeek"), 1);
        QListWidget* hits = list("lstAllSeek");
        clickOn(hits->viewport(), Qt::LeftButton, {}, QPoint(10, hits->viewport()->height() - 5));
        QCOMPARE(selectedRow(hits), 1);
        QCOMPARE(edit("editSeekZip")->text(), QStringLiteral("040-0001"));
    }

    void kanaButtons_data()
    {
        QTest::addColumn<int>("city");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row"); // -1: nothing chosen
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kana");
        // The towns are 上中, 旭ケ丘, 一条, 神山, 北野, 桜. The button goes past the ones read ｱ and ｲ and
        // stops at row 3, ｶﾐﾔﾏ. The later ｷ town does not matter, since the first match is taken.
        QTest::newRow("カ passes ｱ and ｲ") << 0 << "btnTKana02" << 3 << "064-0820"
                                           << "ｶﾐﾔﾏ";
        QTest::newRow("サ") << 0 << "btnTKana03" << 5 << "064-0821"
                            << "ｻｸﾗ";
        // Row 1 is 旭ケ丘. Row 0 is left out of the search, so the first town cannot be reached by
        // these buttons.
        QTest::newRow("ア never takes the first town") << 0 << "btnTKana01" << 1 << "062-0931"
                                                       << "ｱｻﾋｶﾞｵｶ";
        // The towns of 札幌市北区 end before the カ row is reached. Nothing is chosen then, and the code
        // and reading stay empty.
        QTest::newRow("カ not reached") << 1 << "btnTKana02" << -1 << ""
                                        << "";
        QTest::newRow("ワ beyond every reading") << 0 << "btnTKana10" << -1 << ""
                                                 << "";
    }
    void kanaButtons()
    {
        QFETCH(int, city);
        QFETCH(QString, button);
        QFETCH(int, row);
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), city);
        // The row's QString is also called button and hides the helper of that name inside this
        // function, hence the this->.
        clickOn(this->button(qPrintable(button)));
        QCOMPARE(selectedRow(list("lsTown")), row);
        QTEST(edit("edZip")->text(), "code");
        QTEST(edit("Ed_TownKana")->text(), "kana");
    }

    void kanaButtonOnEmptyTownListDoesNothing()
    {
        // No city is chosen, so the list the button would search has no rows. That no error box
        // came up is checked by cleanup.
        clickOn(button("btnTKana02"));
        QCOMPARE(edit("edZip")->text(), QString());
    }

    void citySearchStartsAfterSelectionWithoutWrap()
    {
        clickRow(list("lstPrefecture"), 0);
        QLineEdit* find = edit("Ed_CityFind");
        clickOn(find);
        // With no city chosen the search starts at the top, so 札 finds row 0. The hit has to act
        // like a click: reading and towns are filled too.
        typeText(find, QStringLiteral("札"));
        QCOMPARE(selectedRow(list("lsCity")), 0);
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"));
        QCOMPARE(list("lsTown")->count(), 6);
        // One more character searches from the item after the one found.
        typeText(find, QStringLiteral("幌"));
        QCOMPARE(selectedRow(list("lsCity")), 1);
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("ｻｯﾎﾟﾛｼｷﾀｸ"));
        // No later city contains it, and the search does not wrap around.
        clickOn(button("Bt_CityFind"));
        QCOMPARE(selectedRow(list("lsCity")), 1);
    }

    // Row 0 itself contains 札幌市 but is already chosen, so the search begins at row 1. Whether the
    // text arrives whole or character by character, row 1 is the end: 函館市 after it matches neither
    // 札 nor more of it.
    void citySearchWithSelectedNameFindsTheNextOne()
    {
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        typeInto(edit("Ed_CityFind"), QStringLiteral("札幌市"));
        QCOMPARE(selectedRow(list("lsCity")), 1);
    }

    void townSearch()
    {
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        // 山 stands at the end of 神山: the search looks for the text anywhere in a name and not just
        // at its start. The hit fills the code and address as a click would.
        typeInto(edit("Ed_FindString"), QStringLiteral("山"));
        QCOMPARE(selectedRow(list("lsTown")), 3);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("064-0820"));
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区神山"));
        // A character code page 932 lacks finds nothing and changes nothing.
        typeInto(edit("Ed_FindString"), QStringLiteral("😀"));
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
        // Brings the same town, 旭ケ丘, into the code field of either mode, so the steps below can be
        // the same for both.
        if (tab.isEmpty()) {
            chooseTown(0, 0, 1);
        } else {
            clickTab(qPrintable(tab));
            clickRow(list("lstPrefectureAll"), 0);
            search(QStringLiteral("区旭"));
            clickRow(list("lstAllSeek"), 0);
        }
        QLineEdit* e = edit(qPrintable(field));
        QCOMPARE(e->text(), QStringLiteral("062-0931"));
        clickOn(e);
        QVERIFY(e->hasFocus());
        // Puts the caret behind the last digit without a selection. If a character got through it
        // would be appended, and Backspace would remove the final 1.
        keyIn(e, Qt::Key_End);
        typeText(e, QStringLiteral("5a-"));
        keyIn(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("062-0931"));

        // Emptied first, so that the code found afterwards can only come from this Ctrl+C.
        QGuiApplication::clipboard()->clear();
        keyIn(e, Qt::Key_A, Qt::ControlModifier);
        keyIn(e, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("062-0931"));
        // Typing right after a Ctrl combination is still dropped.
        keyIn(e, Qt::Key_End);
        typeText(e, QStringLiteral("7"));
        QCOMPARE(e->text(), QStringLiteral("062-0931"));

        // Keys without a character keep working.
        keyIn(e, Qt::Key_Home);
        // Delete does take away the leading 0, while Backspace above was dropped: the field
        // filters by the character a key carries and not by whether it edits.
        keyIn(e, Qt::Key_Delete);
        QCOMPARE(e->text(), QStringLiteral("62-0931"));
        keyIn(e, Qt::Key_Z, Qt::ControlModifier); // undo
        QCOMPARE(e->text(), QStringLiteral("062-0931"));
    }

    // --- Code to address ---------------------------------------------------------

    // Seven digits typed in a row leave the focus on 住所表示, framed, and a key
    // presses it: Space as any button, Return and Enter as the user expects.
    void sevenTypedDigitsThenAKeyLooksUp_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // Enter on the keypad arrives as another key code and with the keypad modifier set, so a
        // handler that looks for Qt::Key_Return without modifiers would pass it by.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
    void sevenTypedDigitsThenAKeyLooksUp()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        clickTab("imgZip1");
        QLineEdit* upr = edit("edZipUpr");
        clickOn(upr);
        // Sent to the window and not to a field: where the digits land is decided by the focus,
        // which moves from the first field to the second and then to 住所表示.
        typeText(w.get(), QStringLiteral("064"));
        QCOMPARE(QApplication::focusWidget(), edit("edZipLwr"));
        typeText(w.get(), QStringLiteral("0821"));
        QPushButton* search = button("btSearch");
        QCOMPARE(QApplication::focusWidget(), search);
        QCOMPARE(upr->text(), QStringLiteral("064"));
        QCOMPARE(edit("edZipLwr")->text(), QStringLiteral("0821"));

        // The style is told to draw the focus frame, as after a Tab.
        QStyleOptionButton option;
        // initFrom copies the widget's state the way its own painting does. Many styles draw the
        // frame only if State_KeyboardFocusChange is set, which Qt does after a Tab but not after
        // a focus change by the program.
        option.initFrom(search);
        QVERIFY(option.state & QStyle::State_HasFocus);
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);

        keyIn(w.get(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(itemsOf(list("lsResult")), QStringList({ "北海道札幌市中央区北野", "北海道札幌市中央区桜" }));
        // Ready for the next code: focus back on the first field, all selected.
        QCOMPARE(QApplication::focusWidget(), upr);
        // With the old digits selected the next code can be typed straight over them, without
        // deleting anything first.
        QCOMPARE(upr->selectedText(), QStringLiteral("064"));

        clickRow(list("lsResult"), 1);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("北海道札幌市中央区桜"));
        QVERIFY(edit("ed_Address2")->isReadOnly());
    }

    // Return in an edit is the edit's: no button takes it as a default.
    void returnInAnEditPressesNoButton()
    {
        clickRow(list("lstPrefecture"), 0);
        typeInto(edit("Ed_CityFind"), QStringLiteral("札"));
        QCOMPARE(selectedRow(list("lsCity")), 0);
        // Row 0 and row 1 both contain 札. If Return reached 検索 the choice would go on from row 0
        // to row 1, so an unchanged row 0 proves that it did not.
        keyIn(w.get(), Qt::Key_Return);
        keyIn(w.get(), Qt::Key_Enter, Qt::KeypadModifier);
        // 検索 pressed would have gone on to the next city with "札".
        QCOMPARE(selectedRow(list("lsCity")), 0);
        QVERIFY(w->isVisible());

        // In a code field Return looks up, as 住所表示 does: a short code is said to be one.
        clickTab("imgZip1");
        clickOn(edit("edZipUpr"));
        typeText(w.get(), QStringLiteral("06"));
        keyIn(w.get(), Qt::Key_Return);
        // After the refused code the focus stays in the field that was being typed in, so the user
        // can go on with the missing digits.
        QCOMPARE(QApplication::focusWidget(), edit("edZipUpr"));
        QCOMPARE(list("lsResult")->count(), 0);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("'06' は 7 桁の郵便番号ではありません"));
    }

    void keyboardFocusSelectsMouseFocusPlacesCaret()
    {
        clickTab("imgZip1");
        // Both parts are shorter than their fields take, so no automatic move of the focus gets in
        // the way of the ones tested here.
        typeCode(QStringLiteral("12"), QStringLiteral("456"));
        // From 閉じる one Tab has to lead to the first field of the mode that is shown. Coming in by
        // the keyboard selects the whole text, while the click further down only places the caret.
        button("Bt_Close")->setFocus();
        keyIn(w.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit("edZipUpr"));
        QCOMPARE(edit("edZipUpr")->selectedText(), QStringLiteral("12"));
        clickOn(edit("edZipLwr"), Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(QApplication::focusWidget(), edit("edZipLwr"));
        QVERIFY(!edit("edZipLwr")->hasSelectedText());
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("upr");
        QTest::addColumn<QString>("lwr");
        QTest::addColumn<QStringList>("expected");
        // This code belongs to the entry for places not listed. The results show the city alone,
        // where the town list of the address mode shows the entry's own words.
        QTest::newRow("row without town name") << "001"
                                               << "0000" << QStringList({ "北海道札幌市北区" });
        QTest::newRow("seven significant digits") << "100"
                                                  << "0001" << QStringList({ "東京都千代田区千代田" });
        // Seven digits that no town has are a proper question with an empty answer. That no box
        // appears is checked by cleanup.
        QTest::newRow("no match, no message") << "999"
                                              << "9999" << QStringList();
        // A number of 0 must not be taken for "no code" and answered with an error or with every
        // town: it is looked up and finds nothing.
        QTest::newRow("seven zeros") << "000"
                                     << "0000" << QStringList();
        // The parts are joined before the lookup: "06" and "40820" give 0640820, the code of 神山,
        // although neither part has its usual length.
        QTest::newRow("digits split otherwise") << "06"
                                                << "40820" << QStringList({ "北海道札幌市中央区神山" });
    }
    void lookups()
    {
        QFETCH(QString, upr);
        QFETCH(QString, lwr);
        clickTab("imgZip1");
        // A previous result must go away in every case.
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        clickOn(button("btSearch"));
        QCOMPARE(list("lsResult")->count(), 2);

        typeCode(upr, lwr);
        clickOn(button("btSearch"));
        QTEST(itemsOf(list("lsResult")), "expected");
    }

    // Codes as people write them, typed key by key or pasted whole into either
    // field: both fields end with the three and four digits, the focus on 住所表示.
    void writtenCodes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("text");
        auto row = [](const char* label, const char* field, bool paste, const QString& text) {
            QTest::newRow(label) << QString::fromLatin1(field) << paste << text;
        };
        // The typed rows all begin in the first field. Signs between the digits must neither take
        // up one of the three or four places nor stop the move to the second field.
        row("typed full-width", "edZipUpr", false, QStringLiteral("１０００００１"));
        row("typed with a hyphen", "edZipUpr", false, QStringLiteral("100-0001"));
        row("typed with a space", "edZipUpr", false, QStringLiteral("100 0001"));
        row("typed with a full-width hyphen", "edZipUpr", false, QStringLiteral("100－0001"));
        row("typed full-width with the long vowel mark", "edZipUpr", false, QStringLiteral("１００ー０００１"));
        row("pasted digits", "edZipUpr", true, QStringLiteral("1000001"));
        row("pasted with a hyphen", "edZipUpr", true, QStringLiteral("100-0001"));
        row("pasted with the postal mark", "edZipUpr", true, QStringLiteral("〒100-0001"));
        row("pasted with blanks around", "edZipUpr", true, QStringLiteral("  100-0001 "));
        row("pasted full-width with blanks", "edZipUpr", true, QStringLiteral("　〒１００－０００１　"));
        // A whole code pasted into the second field has to be spread over both, so the first three
        // digits go back into the field before it.
        row("pasted into the second field", "edZipLwr", true, QStringLiteral("100-0001"));
        row("pasted digits into the second field", "edZipLwr", true, QStringLiteral("〒1000001"));
        // A spreadsheet cell copied: the code and a line break, or tabs around.
        row("pasted cell with a line break", "edZipUpr", true, QStringLiteral("1000001\n"));
        row("pasted cell with CR LF", "edZipUpr", true, QStringLiteral("100-0001\r\n"));
        row("pasted between tabs", "edZipLwr", true, QStringLiteral("\t1000001\t"));
    }
    void writtenCodes()
    {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, text);
        clickTab("imgZip1");
        QLineEdit* upr = edit("edZipUpr");
        QLineEdit* lwr = edit("edZipLwr");
        // The second field is emptied first and the first one last. Both have to be empty, or
        // digits left over would be counted with the new ones.
        typeInto(lwr, QString());
        typeInto(upr, QString());
        if (paste) {
            // The clipboard text arrives in one piece by Ctrl+V, so the splitting has to work on a
            // whole text and not only character by character.
            QGuiApplication::clipboard()->setText(text);
            clickOn(edit(qPrintable(field)));
            keyIn(w.get(), Qt::Key_V, Qt::ControlModifier);
        } else {
            typeInto(edit(qPrintable(field)), text);
        }
        QCOMPARE(upr->text(), QStringLiteral("100"));
        QCOMPARE(lwr->text(), QStringLiteral("0001"));
        QCOMPARE(QApplication::focusWidget(), button("btSearch"));
        // The button has the focus, so Return looks the code up. The one town found shows that the
        // fields hold plain digits that the lookup accepts.
        keyIn(w.get(), Qt::Key_Return);
        QCOMPARE(itemsOf(list("lsResult")), QStringList({ "東京都千代田区千代田" }));
    }

    // The address beside the results is the chosen one: it goes with them. A
    // search that finds nothing says so in grey in the empty list.
    void emptiedResultsTakeTheChosenAddress()
    {
        clickTab("imgZip1");
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        clickOn(button("btSearch"));
        clickRow(list("lsResult"), 1);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("北海道札幌市中央区桜"));
        // The label lies in the viewport of the result list and is made together with the window,
        // so one pointer serves the whole test while it is shown and hidden.
        auto* note = list("lsResult")->viewport()->findChild<QLabel*>();
        QVERIFY(note);
        QVERIFY(!note->isVisible());

        typeCode(QStringLiteral("999"), QStringLiteral("9999"));
        clickOn(button("btSearch"));
        QCOMPARE(list("lsResult")->count(), 0);
        QCOMPARE(edit("ed_Address2")->text(), QString());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("該当する住所はありません"));
        // Read through the label's own foreground role, which is the colour its text is painted
        // in.
        QCOMPARE(note->palette().color(note->foregroundRole()), QColor(QStringLiteral("gray")));

        // Six digits are no code: that is said, not that nothing was found.
        typeCode(QStringLiteral("064"), QStringLiteral("082"));
        clickOn(button("btSearch"));
        // Takes the error box off the record, as cleanup would otherwise count it against this
        // test. The note stays hidden although the list is empty, since no lookup took place.
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QVERIFY(!note->isVisible());
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        clickOn(button("btSearch"));
        QCOMPARE(list("lsResult")->count(), 2);
        QVERIFY(!note->isVisible());
    }

    void freeTextSearchThatFindsNothingSaysSo()
    {
        clickTab("imgStr1");
        // A chosen prefecture keeps the nationwide question away, so the two searches run without
        // an answer being queued.
        clickRow(list("lstPrefectureAll"), 0);
        auto* note = list("lstAllSeek")->viewport()->findChild<QLabel*>();
        QVERIFY(note);
        search(QStringLiteral("存在しない町"));
        QCOMPARE(list("lstAllSeek")->count(), 0);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("該当する住所はありません"));
        // A search with hits right after the empty one: the note has to go again and must not lie
        // over the rows.
        search(QStringLiteral("町"));
        QCOMPARE(list("lstAllSeek")->count(), 2);
        QVERIFY(!note->isVisible());
    }

    // Every bad code, looked up by Return or by 住所表示, gets kivona-tool's
    // message in one error box, and the towns of the code before go.
    void badCodesGetTheToolsMessage_data()
    {
        QTest::addColumn<QString>("upr");
        QTest::addColumn<QString>("lwr");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<QString>("message");
        // Two messages for two faults: digits throughout but not seven of them, or some character
        // that is no digit. The code as understood stands in quotes before either.
        const QString digits = QStringLiteral(" は 7 桁の郵便番号ではありません");
        const QString letters = QStringLiteral(" は郵便番号ではありません（7 桁の数字で指定してください）");
        QTest::newRow("three digits, Return") << "100"
                                              << "" << true << "'100'" + digits;
        QTest::newRow("three digits, 住所表示") << "100"
                                                << "" << false << "'100'" + digits;
        QTest::newRow("five digits, Return") << "100"
                                             << "00" << true << "'10000'" + digits;
        QTest::newRow("six digits, 住所表示") << "064"
                                              << "082" << false << "'064082'" + digits;
        QTest::newRow("eight digits") << "064"
                                      << "08210" << false << "'06408210'" + digits;
        // Eleven digits do not fit into 32 bits. The number must not wrap round and look up some
        // other code; the digits are counted and quoted in full.
        QTest::newRow("beyond 32 bits") << "999"
                                        << "99999999" << false << "'99999999999'" + digits;
        QTest::newRow("letters, Return") << "ab"
                                         << "c" << true << "'abc'" + letters;
        QTest::newRow("letter among digits") << "06a"
                                             << "0821" << false << "'06a0821'" + letters;
        // Full-width digits are turned into plain ones before the code is judged, but the
        // full-width letter is kept: ０６ａ with 0821 is quoted as 06ａ0821.
        QTest::newRow("full-width letter among digits") << "０６ａ"
                                                        << "0821" << false << "'06ａ0821'" + letters;
        // Shows that the quoted code does not pass through code page 932 on its way into the
        // message, where this character would be lost.
        QTest::newRow("outside code page 932") << "한06"
                                               << "0821" << false << "'한060821'" + letters;
        QTest::newRow("nothing typed") << ""
                                       << "" << false << "空の郵便番号は指定できません";
    }
    void badCodesGetTheToolsMessage()
    {
        QFETCH(QString, upr);
        QFETCH(QString, lwr);
        QFETCH(bool, byReturn);
        clickTab("imgZip1");
        // Starts from a good code with a chosen row, so that there are results and an address
        // which the error has to take away.
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        clickOn(button("btSearch"));
        clickRow(list("lsResult"), 1);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("北海道札幌市中央区桜"));

        typeCode(upr, lwr);
        if (byReturn) {
            // The rows marked for Return have fewer than seven characters, so the focus is still
            // in one of the two fields and the key goes to an edit. With it on 住所表示 the row would
            // test the button instead.
            QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
            keyIn(w.get(), Qt::Key_Return);
        } else {
            clickOn(button("btSearch"));
        }
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        QTEST(shown[0].text, "message");
        QCOMPARE(list("lsResult")->count(), 0);
        QCOMPARE(edit("ed_Address2")->text(), QString());
        // The program goes on.
        typeCode(QStringLiteral("100"), QStringLiteral("0001"));
        clickOn(button("btSearch"));
        QCOMPARE(itemsOf(list("lsResult")), QStringList({ "東京都千代田区千代田" }));
    }

    // The keys people type by habit around the automatic moves: a Tab or a
    // hyphen right after one is that move; Backspace goes back into the
    // digits from the empty second field, and from 住所表示 right after the
    // seventh digit. "\t" is Tab, "\b" Backspace.
    void codesTypedByHabit_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("upr");
        QTest::addColumn<QString>("lwr");
        QTest::addColumn<QString>("focus");
        // UTF-8 and Latin-1 keep the control characters as they are, so "\t" and "\b" reach the
        // test as single characters of the key string.
        auto row = [](const char* label, const char* keys, const char* upr, const char* lwr, const char* focus) {
            QTest::newRow(label) << QString::fromUtf8(keys) << QString::fromUtf8(upr) << QString::fromUtf8(lwr)
                                 << QString::fromLatin1(focus);
        };
        row("Tab after the third digit", "100\t0001", "100", "0001", "btSearch");
        row("hyphen after the third digit", "100-0001", "100", "0001", "btSearch");
        // After the seventh digit the focus is on 住所表示 already. The Tab typed by habit is taken as
        // that same move and does not carry it one control further.
        row("Tab after the seventh digit", "1000001\t", "100", "0001", "btSearch");
        row("a second Tab moves on", "1000001\t\t", "100", "0001", "ed_Address2");
        row("Tab before the third digit moves", "10\t", "10", "", "edZipLwr");
        // The first Tab repeats the automatic move into the second field and is dropped; the
        // second is an ordinary Tab and goes on to 住所表示.
        row("Tab later than right after moves", "100\t\t", "100", "", "btSearch");
        row("Backspace in the empty second field", "100\b", "10", "", "edZipUpr");
        row("Backspace twice", "100\b\b", "1", "", "edZipUpr");
        row("Backspace on 住所表示 after the seventh digit", "1000001\b", "100", "000", "edZipLwr");
        // Continues the row above: Backspace goes back to the second field and takes the last
        // digit, leaving 000; the 2 then makes 0002, which completes the code and moves the focus
        // on again.
        row("then the right digit", "1000001\b2", "100", "0002", "btSearch");
        row("Backspace in the second field's digits", "10000\b", "100", "0", "edZipLwr");
        // The first Tab is dropped and the second leads to the address field. Backspace there must
        // not reach back for a digit, since the last key was not the seventh digit any more.
        row("Backspace on 住所表示 reached otherwise", "1000001\t\t\b", "100", "0001", "ed_Address2");
    }
    void codesTypedByHabit()
    {
        QFETCH(QString, keys);
        clickTab("imgZip1");
        // The test sends its keys to the window, so it depends on the tab click having put the
        // focus on the first field.
        QCOMPARE(QApplication::focusWidget(), edit("edZipUpr"));
        // One key event for each character, as a person types. The outcome of a Tab or Backspace
        // depends on the key just before it, so nothing else may touch the window inside this
        // loop.
        for (const QChar ch : keys) {
            if (ch == QLatin1Char('\t'))
                keyIn(w.get(), Qt::Key_Tab);
            else if (ch == QLatin1Char('\b'))
                keyIn(w.get(), Qt::Key_Backspace);
            else
                typeText(w.get(), QString(ch));
        }
        QTEST(edit("edZipUpr")->text(), "upr");
        QTEST(edit("edZipLwr")->text(), "lwr");
        QFETCH(QString, focus);
        QCOMPARE(QApplication::focusWidget(), c<QWidget>(qPrintable(focus)));
    }

    // A code of one town chooses it: the address field and Ctrl+C are ready.
    void codeOfOneTownIsChosen()
    {
        clickTab("imgZip1");
        typeCode(QStringLiteral("100"), QStringLiteral("0001"));
        keyIn(w.get(), Qt::Key_Return);
        // No row was clicked: the lookup itself chose the single town and filled the address
        // field.
        QCOMPARE(selectedRow(list("lsResult")), 0);
        QCOMPARE(edit("ed_Address2")->text(), QStringLiteral("東京都千代田区千代田"));
        QGuiApplication::clipboard()->clear();
        // A click below the row focuses the list and keeps the choice.
        QWidget* viewport = list("lsResult")->viewport();
        clickOn(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 10));
        QCOMPARE(QApplication::focusWidget(), list("lsResult"));
        QCOMPARE(selectedRow(list("lsResult")), 0);
        keyIn(w.get(), Qt::Key_C, Qt::ControlModifier);
        // The form for an envelope: postal mark, code with hyphen, one space, then the address.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("〒100-0001 東京都千代田区千代田"));

        // Two towns: the user chooses.
        typeCode(QStringLiteral("064"), QStringLiteral("0821"));
        keyIn(w.get(), Qt::Key_Return);
        QCOMPARE(list("lsResult")->count(), 2);
        // Choosing a row here would be a guess between two towns. It also shows that the choice
        // made for the code before does not carry over.
        QCOMPARE(selectedRow(list("lsResult")), -1);
        QCOMPARE(edit("ed_Address2")->text(), QString());
    }

    // --- Free text ---------------------------------------------------------------

    void nationwideConfirmation_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("hits");
        // One hit from each of four cities, in the order of the prefectures 北海道, 青森県, 東京都. The
        // list shows the code as seven digits without a hyphen, followed by a comma and the
        // address.
        QTest::newRow("yes") << true
                             << QStringList({ "0010011,北海道札幌市北区一番町", "0400001,北海道函館市旭町",
                                    "0300801,青森県青森市新町", "1010044,東京都千代田区鍛冶町" });
        QTest::newRow("no") << false << QStringList();
    }
    void nationwideConfirmation()
    {
        QFETCH(bool, yes);
        clickTab("imgStr1");
        // Queued before the search, since the question comes up inside the click that search()
        // makes and is answered there and then.
        Dialogs::queueAnswer(yes ? Answer::Yes : Answer::No);
        search(QStringLiteral("町"));
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("question"));
        QCOMPARE(shown[0].caption, QStringLiteral("検索実行確認"));
        QCOMPARE(shown[0].text, question());
        QTEST(itemsOf(list("lstAllSeek")), "hits");
    }

    // A new install searches loosely (the default settings turn it on), so
    // readings find their towns; settings that say off keep it off.
    void newInstallSearchesLoosely_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("loose");
        // A null array means that no settings file is written, which is how the test body tells
        // this row from one with settings.
        QTest::newRow("new install") << QByteArray() << true;
        QTest::newRow("settings that say off") << QByteArray("[FreeTextSearch]\nLoose=0\n") << false;
    }
    void newInstallSearchesLoosely()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, loose);
        QTemporaryDir fresh;
        // A folder of its own, because the first-use step below writes into it and the shared one
        // must stay without a settings file.
        const QString why = importList(sourceDir() + "/tests/ui/data/small_list.csv", fresh.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        if (!settings.isNull()) {
            QFile ini(fresh.filePath(QStringLiteral("kivona.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        // What the program does for a data folder's first use.
        PrepareDataFolder(QFile::encodeName(fresh.path()).toStdString(),
            { {}, QFile::encodeName(sourceDir() + "/dist/kivona.ini").toStdString() });
        w = openWindow(fresh.path());
        clickTab("imgStr1");
        QCOMPARE(c<QCheckBox>("chkLooseSeek")->isChecked(), loose);
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("かみやま"));
        // The town is written 神山 and read ｶﾐﾔﾏ, so hiragana finds it by its reading only. The same
        // comparison serves both rows: the hit has to be there exactly when the search is loose.
        QCOMPARE(itemsOf(list("lstAllSeek")).contains(QStringLiteral("0640820,北海道札幌市中央区神山")), loose);
        // Closed here while the folder still exists. Left to cleanup the window would outlive it,
        // as the local QTemporaryDir is removed when this function returns.
        w.reset();
    }

    // The number of hits beside the list: after each search, gone with the list.
    void hitCountShowsBesideTheList()
    {
        clickTab("imgStr1");
        auto* count = c<QLabel>("lblHitCount");
        // Empty before the first search, which is different from the "0 件" of a search without
        // hits.
        QCOMPARE(count->text(), QString());
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        QCOMPARE(count->text(), QStringLiteral("2 件"));
        search(QStringLiteral("存在しない町"));
        QCOMPARE(count->text(), QStringLiteral("0 件"));
        // No prefecture and No to the whole country: no search, no count.
        clickRow(list("lstPrefectureAll"), 0, Qt::ControlModifier);
        QCOMPARE(list("lstPrefectureAll")->selectedItems().size(), 0);
        clickOn(button("btnAllSeek"));
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QCOMPARE(count->text(), QString());
    }

    // One step back to the whole country: Escape on the list, or its menu.
    void chosenPrefecturesClearInOneStep_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Escape") << false;
        QTest::newRow("menu") << true;
    }
    void chosenPrefecturesClearInOneStep()
    {
        QFETCH(bool, byMenu);
        clickTab("imgStr1");
        QListWidget* prefectures = list("lstPrefectureAll");
        clickRow(prefectures, 0);
        // Two prefectures, so that clearing them in one step differs from unchoosing a single row.
        clickRow(prefectures, 2, Qt::ControlModifier);
        QCOMPARE(prefectures->selectedItems().size(), 2);
        if (byMenu) {
            // The right-click keeps the two chosen and opens the menu.
            clickOn(prefectures->viewport(), Qt::RightButton, {},
                prefectures->visualItemRect(prefectures->item(1)).center());
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QCOMPARE(prefectures->selectedItems().size(), 2);
            QAction* whole = c<QAction>("actWholeCountry");
            QVERIFY(menu->actions().contains(whole));
            // A popup menu is a window of its own, so the click goes to its window handle, with
            // the position taken from the menu's geometry for that entry.
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(whole).center());
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else {
            // The clicks on the rows left the focus on the list, which is where Escape has to be
            // pressed to clear it.
            QCOMPARE(QApplication::focusWidget(), prefectures);
            keyIn(w.get(), Qt::Key_Escape);
        }
        QCOMPARE(prefectures->selectedItems().size(), 0);
        // The next search is the whole country's.
        Dialogs::queueAnswer(Answer::Yes);
        search(QStringLiteral("町"));
        QCOMPARE(Dialogs::takeShown().size(), 1);
        // Four hits are the whole country's; 北海道 alone has two. So the cleared choice really
        // widened the search.
        QCOMPARE(list("lstAllSeek")->count(), 4);
    }

    void answerNoOpensNoFile()
    {
        QTemporaryDir partial;
        // Without town.dat any attempt to search fails with an error box. The file thus acts as a
        // probe: as long as the question alone is recorded, nobody tried to read it.
        copyDataFiles(data.path(), partial.path(), QStringLiteral("town.dat"));
        w = openWindow(partial.path());
        clickTab("imgStr1");
        search(QStringLiteral("町"));
        QCOMPARE(Dialogs::takeShown().size(), 1); // the question only, no error
        // The same search with Yes: now the file is opened and the error follows the question,
        // which makes two boxes.
        Dialogs::queueAnswer(Answer::Yes);
        clickOn(button("btnAllSeek"));
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].kind, QStringLiteral("critical"));
        QCOMPARE(list("lstAllSeek")->count(), 0);
        // A search that ends in an error has to put the mouse pointer back as well, or the wait
        // cursor would stay over the whole program.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void selectedPrefecturesGroupHitsInListOrder()
    {
        clickTab("imgStr1");
        QListWidget* prefs = list("lstPrefectureAll");
        // Chosen from bottom to top on purpose: the hits have to follow the order of the list, 北海道
        // before 青森県, and not the order of the clicks.
        clickRow(prefs, 1);
        clickRow(prefs, 0, Qt::ControlModifier);
        QCOMPARE(prefs->selectedItems().size(), 2);
        search(QStringLiteral("町"));
        QCOMPARE(itemsOf(list("lstAllSeek")),
            QStringList({ "0010011,北海道札幌市北区一番町", "0400001,北海道函館市旭町", "0300801,青森県青森市新町" }));
    }

    void prefectureSelectionKeys()
    {
        clickTab("imgStr1");
        QListWidget* prefs = list("lstPrefectureAll");
        clickRow(prefs, 0);
        // With Shift the rows from 0 to 2 are taken, three in all. The plain click after that
        // drops them and leaves one, and Ctrl+A takes the three again.
        clickRow(prefs, 2, Qt::ShiftModifier);
        QCOMPARE(prefs->selectedItems().size(), 3);
        clickRow(prefs, 1);
        QCOMPARE(prefs->selectedItems().size(), 1);
        keyIn(prefs, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(prefs->selectedItems().size(), 3);
    }

    void searchTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hits");
        // 区 ends the city's name and 旭 begins the town's. The text is found across the join, so
        // city and town are searched as one string.
        QTest::newRow("spans city and town") << "区旭" << QStringList({ "0620931,北海道札幌市中央区旭ケ丘" });
        QTest::newRow("spans another city") << "市旭" << QStringList({ "0400001,北海道函館市旭町" });
        // Each hit shows the name of its prefecture, but a search for that name finds nothing: the
        // prefecture is narrowed down in the list and not by the text.
        QTest::newRow("prefecture name is not searched") << "北海道" << QStringList();
        // An empty text is contained in any name. It has to give no hit at all instead of the
        // whole list.
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("outside code page 932") << "😀" << QStringList();
    }
    void searchTexts()
    {
        QFETCH(QString, text);
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        // The click gave the focus to the prefecture list, so Ctrl+A chooses all of them. With a
        // choice made, the nationwide question does not appear.
        keyIn(w.get(), Qt::Key_A, Qt::ControlModifier);
        search(text);
        QTEST(itemsOf(list("lstAllSeek")), "hits");
    }

    void hitShowsCodeAndAddress()
    {
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        clickRow(list("lstAllSeek"), 0);
        // The list shows the hit as 0010011 and the field as 001-0011: the hyphen is put in when
        // the row is chosen.
        QCOMPARE(edit("editSeekZip")->text(), QStringLiteral("001-0011"));
        QCOMPARE(edit("editSeekAddress")->text(), QStringLiteral("北海道札幌市北区一番町"));
        QVERIFY(edit("editSeekAddress")->isReadOnly());
    }

    // --- Errors that leave a handler ---------------------------------------------

    void missingCityFileShowsOneErrorAndGoesOn()
    {
        QTemporaryDir partial;
        // The data set without its city.dat: the prefectures can still be listed, and the first
        // click that needs the cities is the one to fail.
        copyDataFiles(data.path(), partial.path(), QStringLiteral("city.dat"));
        w = openWindow(partial.path());
        clickRow(list("lstPrefecture"), 0);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        // The prefectures survive the error and the city list is left empty, not half filled.
        QCOMPARE(list("lstPrefecture")->count(), 3);
        QCOMPARE(list("lsCity")->count(), 0);
        // Still alive: the code mode works without city.dat.
        clickTab("imgZip1");
        typeCode(QStringLiteral("062"), QStringLiteral("0931"));
        clickOn(button("btSearch"));
        QCOMPARE(itemsOf(list("lsResult")), QStringList({ "北海道札幌市中央区旭ケ丘" }));
    }

    void missingTownFileKeepsCityReading()
    {
        QTemporaryDir partial;
        copyDataFiles(data.path(), partial.path(), QStringLiteral("town.dat"));
        w = openWindow(partial.path());
        // A marker that no reading could equal. Since it is still there at the end, the reading is
        // written only after the towns have been read, so a failure cannot leave a new reading
        // over an empty town list.
        edit("Ed_CityKana")->setText(QStringLiteral("before"));
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 0);
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QCOMPARE(edit("Ed_CityKana")->text(), QStringLiteral("before"));
        QCOMPARE(list("lsCity")->count(), 3);
        QCOMPARE(list("lsTown")->count(), 0);
    }

    // town.dat of another import beside the other three (a copy gone wrong):
    // the cities still list, since they rest on the two files that agree, and
    // choosing one says what is wrong instead of listing towns of another place.
    void mixedSetIsReportedNotRead()
    {
        QTemporaryDir other;
        // importList gives an empty string if the conversion worked; comparing with one prints the
        // reason otherwise.
        QCOMPARE(importList(sourceDir() + "/tests/ui/data/okinawa_list.csv", other.path()), QString());
        QTemporaryDir mixed;
        // town.dat is left out of the copy because QFile::copy does not overwrite: the one from
        // the other set could not be put in its place on the next line.
        copyDataFiles(data.path(), mixed.path(), QStringLiteral("town.dat"));
        QVERIFY(QFile::copy(other.path() + "/town.dat", mixed.path() + "/town.dat"));
        w = openWindow(mixed.path());
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(list("lsCity")->count(), 3);
        clickRow(list("lsCity"), 0);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // Only the advice to import again is compared, so the rest of the message may be worded
        // freely.
        QVERIFY2(shown[0].text.contains(QStringLiteral("取り込み直すと直ります")), qPrintable(shown[0].text));
        QCOMPARE(list("lsTown")->count(), 0);
    }

    // An import killed after two of the four files were replaced (a crash, a
    // power cut): the window's start puts the old set back before reading it,
    // so it shows the old prefectures, no message, and nothing left over.
    void killedImportIsRepairedAtStart()
    {
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        // Hidden files are included, so that working files with a leading dot, left by the import,
        // would show up in the comparisons as well.
        const QStringList before = QDir(live.path()).entryList(QDir::Files | QDir::Hidden);
        // The import runs in a process of its own, because it has to die in the middle like a
        // crashed program. A SIGKILL runs no destructor and no handler that could tidy up.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Set after the fork and so in the child alone; the test's own process keeps its hook
            // as it was. The kill comes at the moment town.dat is about to be renamed into place.
            storedetail::setStepHook = [](storedetail::SetStep step, const char* file) {
                if (step == storedetail::SetStep::Rename && std::string_view(file) == kTownFile) ::raise(SIGKILL);
            };
            const QString list = sourceDir() + "/tests/ui/data/okinawa_list.csv";
            // Does not return if the hook fires. If it does, the child leaves by _exit at once: it
            // must neither go on with the tests nor run the exit handlers of the program it was
            // copied from.
            ImportKenAll(QFile::encodeName(list).toStdString(), QFile::encodeName(live.path()).toStdString());
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Makes sure that the child was ended by the signal. Had the import run through, the child
        // would have exited with 0 and the folder would hold a finished new set, which tests
        // nothing.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the import did not reach town.dat");
        // The folder must look different from before, or there would be nothing for the window to
        // repair.
        QVERIFY(QDir(live.path()).entryList(QDir::Files | QDir::Hidden) != before);

        w = openWindow(live.path());
        QCOMPARE(itemsOf(list("lstPrefecture")), QStringList({ "北海道", "青森県", "東京都" }));
        QCOMPARE(Dialogs::takeShown().size(), 0);
        // The same file names as before the import: the old files are back and the working files
        // are gone. The click after this reads the cities, so the contents work too.
        QCOMPARE(QDir(live.path()).entryList(QDir::Files | QDir::Hidden), before);
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(list("lsCity")->count(), 3);
    }

    // --- A data set replaced while the window is open -------------------------------

    // Another list converted into the folder (as kivona-tool update does) while
    // the window shows the old one. The old records point into the new files
    // at runs of other prefectures: each action that would use them reloads
    // instead, as after the update windows, and shows nothing of another place.
    void replacedDataSetIsReloadedNotMixed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("prefecture click") << "prefecture";
        QTest::newRow("city click") << "city";
        QTest::newRow("kana button") << "kana";
        QTest::newRow("free-text search") << "search";
    }
    void replacedDataSetIsReloadedNotMixed()
    {
        QFETCH(QString, action);
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        w = openWindow(live.path());
        // Prepares the ground for all four actions: a prefecture and a city with its towns for the
        // address mode, and 東京都 chosen for the free-text search.
        clickRow(list("lstPrefecture"), 0);
        clickRow(list("lsCity"), 1);
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 2);
        clickTab("imgAdd1");

        // Written into the folder by the import itself and not through the window, which holds its
        // old records until it notices.
        const QString why = importList(sourceDir() + "/tests/ui/data/okinawa_list.csv", live.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // From here on nothing read with the old records may appear, not even
        // for a moment before a later reload.
        QSignalSpy cityFills(list("lsCity")->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy townFills(list("lsTown")->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy hitFills(list("lstAllSeek")->model(), &QAbstractItemModel::rowsInserted);

        if (action == "prefecture") {
            clickRow(list("lstPrefecture"), 2); // 東京都 in the old list
        } else if (action == "city") {
            // Row 2 of the old cities is 函館市. Its record would point to some run of towns in the
            // new town.dat.
            clickRow(list("lsCity"), 2);
        } else if (action == "kana") {
            clickOn(button("btnTKana01"));
        } else {
            clickTab("imgStr1");
            // 市 occurs in the names of the new list, such as 那覇市, so a search with the old records
            // in the new files would have had something to show.
            search(QStringLiteral("市"));
            QCOMPARE(itemsOf(list("lstAllSeek")), QStringList());
            // The watch may have reloaded first, leaving no prefecture chosen:
            // then the nationwide question comes (and is answered No).
            for (const auto& shown : Dialogs::takeShown())
                QCOMPARE(shown.text, question());
        }
        // Not one row was inserted into any of the three lists since the import, which also rules
        // out rows that were shown and removed again.
        QCOMPARE(cityFills.size(), 0);
        QCOMPARE(townFills.size(), 0);
        QCOMPARE(hitFills.size(), 0);
        QCOMPARE(itemsOf(list("lstPrefecture")), QStringList({ "沖縄県" }));
        QCOMPARE(itemsOf(list("lstPrefectureAll")), QStringList({ "沖縄県" }));
        QCOMPARE(list("lsCity")->count(), 0);
        QCOMPARE(list("lsTown")->count(), 0);
        QCOMPARE(edit("edZip")->text(), QString());

        // The new set works from here on.
        clickTab("imgAdd1");
        // Reloading alone is not enough: the new prefecture has to lead to its own cities, read
        // with the new records.
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(
            itemsOf(list("lsCity")), QStringList({ "那覇市", "宜野湾市", "石垣市", "浦添市", "名護市", "糸満市" }));
    }

    // Without any click: the folder is watched and the window reloads.
    void replacedDataSetShowsWithoutAClick()
    {
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        w = openWindow(live.path());
        clickRow(list("lstPrefecture"), 2);
        QCOMPARE(itemsOf(list("lsCity")), QStringList({ "千代田区", "中央区" }));
        const QString why = importList(sourceDir() + "/tests/ui/data/okinawa_list.csv", live.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The notice about the folder comes through the event loop some time after the import, so
        // the list is compared again and again until it fits or the time runs out.
        QTRY_COMPARE(itemsOf(list("lstPrefecture")), QStringList({ "沖縄県" }));
        QCOMPARE(list("lsCity")->count(), 0);
    }

    // A set replaced under the window (kivona-tool update): the window says
    // so with the new set's date; a code and address the new set no longer
    // lists are cleared, those it still lists stay.
    void replacedDataSetIsSaidAndItsOldAnswersGo_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another list") << "okinawa_list.csv" << false;
        QTest::newRow("the same list again") << "small_list.csv" << true;
    }
    void replacedDataSetIsSaidAndItsOldAnswersGo()
    {
        // This string hides the helper list() inside the function, so the widgets below are
        // reached through edit() and c().
        QFETCH(QString, list);
        QFETCH(bool, kept);
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        w = openWindow(live.path());
        chooseTown(0, 0, 1);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("062-0931"));
        // Fills the fields of the free-text mode as well, with 100-0001, so that both modes hold
        // an answer from the old set when it is replaced.
        chooseAnswer(QStringLiteral("free"));
        QCOMPARE(edit("editSeekZip")->text(), QStringLiteral("100-0001"));
        auto* note = c<QLabel>("lblDataNote");
        QCOMPARE(note->text(), QString());

        const QString why = importList(sourceDir() + "/tests/ui/data/" + list, live.path());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTRY_VERIFY(!note->text().isEmpty());
        // The date depends on the list file used for the import, so either a date or 日付不明 is
        // accepted, followed by the number of entries. 郵便番号データが更新されました（2026年11月28日 (18件)）。 would
        // match.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^郵便番号データが更新されました（(\\d+年\\d+月\\d+日|日付不明) \\(\\d+件\\)）。$"))
                     .match(note->text())
                     .hasMatch(),
            qPrintable(note->text()));
        QVERIFY(note->isVisible());
        // An answer is judged by whether the new set still lists it, not by the mere fact of a
        // reload: the same list imported again keeps both codes and both addresses.
        QCOMPARE(edit("edZip")->text(), kept ? QStringLiteral("062-0931") : QString());
        QCOMPARE(edit("ed_Address")->text(), kept ? QStringLiteral("北海道札幌市中央区旭ケ丘") : QString());
        QCOMPARE(edit("editSeekZip")->text(), kept ? QStringLiteral("100-0001") : QString());
        QCOMPARE(edit("editSeekAddress")->text(), kept ? QStringLiteral("東京都千代田区千代田") : QString());
    }

    // Other files in the folder change too (the settings file, a download): the
    // choices stay.
    void otherFilesInTheFolderChangeNothing()
    {
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        w = openWindow(live.path());
        chooseTown(0, 0, 1);
        // The watch has looked at the change once the folder's watcher has told it.
        auto* watch = w->findChild<DataSetWatch*>();
        QVERIFY(watch);
        // The watcher is a child of DataSetWatch. Its signal is delivered by the event loop, which
        // does not run between the writing of the file and the wait, so the signal cannot be
        // missed.
        QSignalSpy seen(watch->findChild<QFileSystemWatcher*>(), &QFileSystemWatcher::directoryChanged);
        QFile ini(live.path() + "/kivona.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[x]\r\n");
        ini.close();
        QVERIFY(seen.wait(10000));
        // Clicked in the town list filled before the change. If the file had caused a reload, that
        // list would be empty and the code could not become 神山's.
        clickRow(list("lsTown"), 3);
        QCOMPARE(selectedRow(list("lstPrefecture")), 0);
        QCOMPARE(selectedRow(list("lsCity")), 0);
        QCOMPARE(edit("edZip")->text(), QStringLiteral("064-0820"));
    }

    // The data removed under the window: nothing of it is used any more.
    void removedDataSetEmptiesTheLists()
    {
        QTemporaryDir live;
        copyDataFiles(data.path(), live.path());
        w = openWindow(live.path());
        clickRow(list("lstPrefecture"), 0);
        for (const char* name : { "prefecture.dat", "city.dat", "town.dat", "zipindex.dat" })
            QVERIFY(QFile::remove(live.path() + "/" + name));
        // The city was listed before the files went. The click has to notice that and empty the
        // lists instead of reading with the old records or reporting an error.
        clickRow(list("lsCity"), 0);
        QCOMPARE(list("lstPrefecture")->count(), 0);
        QCOMPARE(list("lsCity")->count(), 0);
        QCOMPARE(list("lsTown")->count(), 0);
        // No city had been chosen earlier, so an empty reading shows that the click did not fill
        // in 札幌市中央区's either.
        QCOMPARE(edit("Ed_CityKana")->text(), QString());
    }

    // --- Enter in every window -------------------------------------------------------

    // Return and the keypad Enter press the button that has the focus, in each
    // window of the program; in an edit they press nothing.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        // Both keys are given as int, as Qt::Key is not used as a column type here; the test turns
        // the number back into a key when it sends it.
        const int ret = Qt::Key_Return, enter = Qt::Key_Enter;
        QTest::newRow("settings 閉じる") << "settings"
                                         << "btnClose" << ret << "closes";
        QTest::newRow("settings 閉じる, keypad") << "settings"
                                                 << "btnClose" << enter << "closes";
        QTest::newRow("settings 更新") << "settings"
                                       << "btnUpdate" << ret << "saves";
        QTest::newRow("settings address field") << "settings"
                                                << "editZipFileURL" << ret << "nothing";
        QTest::newRow("import キャンセル") << "import"
                                           << "btCancel" << ret << "closes";
        QTest::newRow("import インポート実行") << "import"
                                               << "btInport" << enter << "imports";
        QTest::newRow("import file field") << "import"
                                           << "EdFilename" << ret << "nothing";
        QTest::newRow("online update 閉じる") << "online"
                                              << "btnClose" << ret << "closes";
        QTest::newRow("About OK") << "about"
                                  << "OKButton" << ret << "closes";
        QTest::newRow("About OK, keypad") << "about"
                                          << "OKButton" << enter << "closes";
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, effect);
        // An empty folder without kivona.ini: the file's appearance later is the sign that the
        // settings were saved.
        QTemporaryDir folder;
        w = openWindow(folder.path());
        // The dialogs have the main window as parent, but this pointer owns them too. It is
        // declared in the function and so ends before cleanup deletes the window, which by then no
        // longer has the dialog among its children.
        std::unique_ptr<QDialog> dialog;
        if (window == "settings")
            dialog = std::make_unique<TfrmProperty>(w->dataFolder(), w.get());
        else if (window == "import")
            dialog = std::make_unique<TZipInportMain>(w->dataFolder(), w.get());
        else if (window == "online")
            dialog = std::make_unique<TF_UpdateOnline>(w->dataFolder(), w.get());
        else
            dialog = std::make_unique<TAboutBox>(w->dataFolder(), w.get());
        // The online update runs on showing and fails at once (no address set).
        auto* online = qobject_cast<TF_UpdateOnline*>(dialog.get());
        // Optional, because the signal exists only in the online window. The spy has to be
        // connected before show(), since the run starts with the showing and could be over before
        // a later connection.
        std::optional<QSignalSpy> over;
        if (online) over.emplace(online, &TF_UpdateOnline::sequenceEnded);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        if (online) {
            // Waits until the failed run has ended and drops its boxes, so that the boxes counted
            // below come from the key alone.
            QTRY_COMPARE(over->size(), 1);
            Dialogs::takeShown();
        }
        QWidget* target = child<QWidget>(dialog.get(), qPrintable(focus));
        QVERIFY(target);
        // In an edit a character is typed first, so Return comes while the user is in the middle
        // of an entry. Nothing may be saved, imported or closed by it.
        if (auto* e = qobject_cast<QLineEdit*>(target)) {
            clickOn(e);
            typeText(e, QStringLiteral("x"));
        } else {
            target->setFocus();
        }
        QVERIFY(target->hasFocus());

        keyIn(dialog.get(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

        const auto shown = Dialogs::takeShown();
        // Closing is the one effect that shows on the window itself; for the others the dialog has
        // to stay open.
        QCOMPARE(dialog->isVisible(), effect != "closes");
        if (effect == "saves") {
            // Looked for in the other rows too, with the opposite expectation: closing the
            // settings or pressing Return in the address field must not write the file.
            QVERIFY(QFile::exists(folder.path() + "/kivona.ini"));
        } else {
            QVERIFY(!QFile::exists(folder.path() + "/kivona.ini"));
        }
        if (effect == "imports") {
            // No file chosen: the import says it failed.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, QStringLiteral("fail\nファイルが指定されていません。"));
        } else {
            QCOMPARE(shown.size(), 0);
        }
    }

    // --- The answer copied in one step ----------------------------------------------

    // Brings up the answer of a mode: a row chosen in its list.
    void chooseAnswer(const QString& mode)
    {
        // The two address modes differ in the town: row 0 is the entry for places not listed,
        // 100-0000, and row 1 is 千代田, 100-0001.
        if (mode == "address placeholder") {
            chooseTown(2, 0, 0);
        } else if (mode == "address") {
            chooseTown(2, 0, 1);
        } else if (mode == "code") {
            clickTab("imgZip1");
            typeCode(QStringLiteral("001"), QStringLiteral("0000"));
            clickOn(button("btSearch"));
            clickRow(list("lsResult"), 0);
        } else {
            clickTab("imgStr1");
            clickRow(list("lstPrefectureAll"), 2);
            // The hits are 100-0000, 100-0001 and 101-0044, as the city's name is searched too.
            // Row 1 is therefore the same answer as in address mode.
            search(QStringLiteral("千代田"));
            clickRow(list("lstAllSeek"), 1);
        }
    }
    static const char* listOf(const QString& mode)
    {
        // The prefix covers "address" and "address placeholder" alike; a mode that is neither of
        // these nor "code" means the free-text list.
        return mode.startsWith("address") ? "lsTown" : mode == "code" ? "lsResult" : "lstAllSeek";
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    // Right-clicks `target` (a list's viewport or a field) at `at` (near its
    // top left by default) and clicks the menu's `caption`.
    void copyByMenu(QWidget* target, const QString& caption, QPoint at = QPoint(10, 8))
    {
        // Emptied before the menu is opened, so an entry that does nothing cannot pass on what an
        // earlier copy left. A QVERIFY that fails in here leaves this helper only; the caller goes
        // on and then fails on the empty clipboard.
        QGuiApplication::clipboard()->clear();
        clickOn(target, Qt::RightButton, {}, at);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == caption) found = a;
        QVERIFY2(found, qPrintable(caption));
        // A disabled entry would take the click without effect, and the test would then report a
        // wrong clipboard instead of the real cause.
        QVERIFY(found->isEnabled());
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(found).center());
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // Ctrl+C on a chosen row copies the code and the address as on an envelope.
    void ctrlCCopiesTheChosenAnswer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("copied");
        QTest::newRow("address mode") << "address" << QStringLiteral("〒100-0001 東京都千代田区千代田");
        // The entry for places not listed is no name of a place, so on an envelope the address
        // ends with the city.
        QTest::newRow("placeholder copies as the city alone")
            << "address placeholder" << QStringLiteral("〒100-0000 東京都千代田区");
        QTest::newRow("code mode") << "code" << QStringLiteral("〒001-0000 北海道札幌市北区");
        QTest::newRow("free text") << "free" << QStringLiteral("〒100-0001 東京都千代田区千代田");
    }
    void ctrlCCopiesTheChosenAnswer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, copied);
        chooseAnswer(mode);
        QGuiApplication::clipboard()->clear();
        QListWidget* l = list(listOf(mode));
        // The key goes to the list and not to a field. In an edit Ctrl+C would copy the text
        // selected there, as codeFieldsIgnoreTypingButCopy expects.
        l->setFocus();
        keyIn(w.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboardText(), copied);
        // Platforms with a second clipboard for the selection, such as X11, get the answer there
        // too. Elsewhere the check is left out.
        if (QGuiApplication::clipboard()->supportsSelection())
            QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), copied);
        // The list itself still shows the list's text.
        if (mode == "address placeholder") QCOMPARE(l->currentItem()->text(), QStringLiteral("以下に掲載がない場合"));
    }

    // The menu on the lists and on the code and address fields of each mode.
    void menuCopiesCodeAddressOrBoth_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("copied");
        const QString both = QStringLiteral("郵便番号と住所をコピー"), code = QStringLiteral("郵便番号をコピー"),
                      address = QStringLiteral("住所をコピー"), all = QStringLiteral("すべてコピー");
        // The rows mix lists and fields with the menu's captions so that each caption is used at
        // least once and each mode has its list and its fields covered.
        QTest::newRow("lsTown, both") << "address"
                                      << "lsTown" << both << QStringLiteral("〒100-0001 東京都千代田区千代田");
        QTest::newRow("edZip, code") << "address"
                                     << "edZip" << code << QStringLiteral("100-0001");
        QTest::newRow("ed_Address, address") << "address placeholder"
                                             << "ed_Address" << address << QStringLiteral("東京都千代田区");
        QTest::newRow("lsResult, code") << "code"
                                        << "lsResult" << code << QStringLiteral("001-0000");
        QTest::newRow("edZipUpr, both") << "code"
                                        << "edZipUpr" << both << QStringLiteral("〒001-0000 北海道札幌市北区");
        QTest::newRow("ed_Address2, address") << "code"
                                              << "ed_Address2" << address << QStringLiteral("北海道札幌市北区");
        // One line for each row: code, tab, address, line feed, the last line included. Pasted
        // into a spreadsheet this makes two columns.
        QTest::newRow("lsResult, all") << "code"
                                       << "lsResult" << all << QStringLiteral("001-0000\t北海道札幌市北区\n");
        QTest::newRow("lstAllSeek, address") << "free"
                                             << "lstAllSeek" << address << QStringLiteral("東京都千代田区千代田");
        QTest::newRow("editSeekZip, code") << "free"
                                           << "editSeekZip" << code << QStringLiteral("100-0001");
        QTest::newRow("editSeekAddress, both")
            << "free"
            << "editSeekAddress" << both << QStringLiteral("〒100-0001 東京都千代田区千代田");
        QTest::newRow("lstAllSeek, all") << "free"
                                         << "lstAllSeek" << all
                                         << QStringLiteral("100-0000\t東京都千代田区\n100-0001\t東京都千代田区千代田\n"
                                                           "101-0044\t東京都千代田区鍛冶町\n");
    }
    void menuCopiesCodeAddressOrBoth()
    {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        QFETCH(QString, caption);
        QFETCH(QString, copied);
        chooseAnswer(mode);
        QWidget* t = c<QWidget>(qPrintable(target));
        // For a list the click has to meet the chosen row. The default point near the top left
        // would land on the first row and choose that one instead.
        if (auto* l = qobject_cast<QListWidget*>(t)) {
            // On the chosen row, which a right-click chooses again.
            copyByMenu(l->viewport(), caption, l->visualItemRect(l->currentItem()).center());
        } else {
            copyByMenu(t, caption);
        }
        QCOMPARE(clipboardText(), copied);
    }

    // A right-click on a row chooses it as a left click does, then opens the
    // menu, which copies that row: never the row chosen before.
    void rightClickActsOnTheRowUnderThePointer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("copied");
        QTest::newRow("lsTown") << "address" << 2 << "edZip" << QStringLiteral("101-0044")
                                << QStringLiteral("〒101-0044 東京都千代田区鍛冶町");
        // Needs a code with two towns, since with a single result there would be no other row to
        // right-click.
        QTest::newRow("lsResult") << "code two" << 0 << "ed_Address2" << QStringLiteral("北海道札幌市中央区北野")
                                  << QStringLiteral("〒064-0821 北海道札幌市中央区北野");
        QTest::newRow("lstAllSeek") << "free" << 2 << "editSeekZip" << QStringLiteral("101-0044")
                                    << QStringLiteral("〒101-0044 東京都千代田区鍛冶町");
    }
    void rightClickActsOnTheRowUnderThePointer()
    {
        QFETCH(QString, mode);
        QFETCH(int, row);
        QFETCH(QString, field);
        if (mode == "code two") {
            clickTab("imgZip1");
            typeCode(QStringLiteral("064"), QStringLiteral("0821"));
            clickOn(button("btSearch"));
            clickRow(list("lsResult"), 1);
            // The row's own name for the mode is changed back, so that listOf() finds the result
            // list.
            mode = QStringLiteral("code");
        } else {
            chooseAnswer(mode);
        }
        QListWidget* l = list(listOf(mode));
        // A condition of the test: another row has to be chosen beforehand, or copying the old
        // choice could not be told from copying the row under the pointer.
        QVERIFY(selectedRow(l) != row);
        copyByMenu(l->viewport(), QStringLiteral("郵便番号と住所をコピー"), l->visualItemRect(l->item(row)).center());
        QTEST(clipboardText(), "copied");
        QCOMPARE(selectedRow(l), row);
        // The fields follow the right-click too, so what the window shows and what was copied are
        // the same answer.
        QTEST(edit(qPrintable(field))->text(), "shown");
    }

    // --- Every mode from the keyboard -------------------------------------------------

    // Keys switch the mode as a click on its tab does: the pictures, the panel,
    // and the focus on the mode's first field (the code field's text selected).
    void keysSwitchModesAsATabClick_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("focus");
        // The keys are written as QKeySequence reads them; several separated by commas are pressed
        // one after another.
        QTest::newRow("Ctrl+2") << "Ctrl+2"
                                << "Zip"
                                << "edZipUpr";
        QTest::newRow("Ctrl+3") << "Ctrl+3"
                                << "Str"
                                << "editAllSeekStr";
        QTest::newRow("Ctrl+3, Ctrl+1") << "Ctrl+3, Ctrl+1"
                                        << "Add"
                                        << "lstPrefecture";
        QTest::newRow("Ctrl+Tab") << "Ctrl+Tab"
                                  << "Zip"
                                  << "edZipUpr";
        // Three steps forward through three modes lead back to the first, so the order is a ring.
        // The row after this one goes backwards from the first to the last.
        QTest::newRow("Ctrl+Tab thrice, round") << "Ctrl+Tab, Ctrl+Tab, Ctrl+Tab"
                                                << "Add"
                                                << "lstPrefecture";
        QTest::newRow("Ctrl+Shift+Tab, round") << "Ctrl+Shift+Tab"
                                               << "Str"
                                               << "editAllSeekStr";
        QTest::newRow("Ctrl+PgDown twice") << "Ctrl+PgDown, Ctrl+PgDown"
                                           << "Str"
                                           << "editAllSeekStr";
        QTest::newRow("Ctrl+PgUp") << "Ctrl+PgUp"
                                   << "Str"
                                   << "editAllSeekStr";
    }
    void keysSwitchModesAsATabClick()
    {
        QFETCH(QString, keys);
        QFETCH(QString, mode);
        QFETCH(QString, focus);
        // Set without typing, so the focus does not move and the text is there to be selected when
        // the code mode opens.
        edit("edZipUpr")->setText(QStringLiteral("06"));
        // Puts the focus into a list before the keys are sent, so the shortcuts have to work from
        // inside a control which handles keys of its own.
        clickRow(list("lstPrefecture"), 0);
        const QKeySequence sequence(keys);
        QVERIFY(!sequence.isEmpty());
        // A sequence holds its combinations in order. Each one is split into key and modifiers and
        // sent as a separate press.
        for (int i = 0; i < sequence.count(); ++i)
            keyIn(w.get(), sequence[i].key(), sequence[i].keyboardModifiers());
        for (const QString& m : { QStringLiteral("Add"), QStringLiteral("Zip"), QStringLiteral("Str") }) {
            const bool shown = m == mode;
            // Builds the object names from the mode: "Zip" gives imgZip1 to imgZip3 and PnlZip.
            // Picture 2, the pressed state, may not show in any mode, as no mouse button is down.
            const QByteArray base = "img" + m.toLatin1();
            QCOMPARE(picture(QByteArray(base + "1").constData())->isVisible(), !shown);
            QCOMPARE(picture(QByteArray(base + "2").constData())->isVisible(), false);
            QCOMPARE(picture(QByteArray(base + "3").constData())->isVisible(), shown);
            QCOMPARE(shows(QByteArray("Pnl" + m.toLatin1()).constData()), shown);
        }
        QCOMPARE(QApplication::focusWidget(), c<QWidget>(qPrintable(focus)));
        if (mode == "Zip") QCOMPARE(edit("edZipUpr")->selectedText(), QStringLiteral("06"));
    }

    // A click on a tab gives the focus to the mode's first field too.
    void tabClickFocusesTheFirstField()
    {
        edit("edZipUpr")->setText(QStringLiteral("064"));
        // The click on a picture would leave the focus where it was, as labels do not take it; the
        // window has to move it. The code field's text is selected, as if reached by Tab.
        clickTab("imgZip1");
        QCOMPARE(QApplication::focusWidget(), edit("edZipUpr"));
        QCOMPARE(edit("edZipUpr")->selectedText(), QStringLiteral("064"));
        clickTab("imgStr1");
        QCOMPARE(QApplication::focusWidget(), edit("editAllSeekStr"));
        clickTab("imgAdd1");
        QCOMPARE(QApplication::focusWidget(), list("lstPrefecture"));
    }

    void returnInTheSearchTextSearches()
    {
        // Reaches the mode by its key, so the whole search needs the mouse for the prefecture and
        // the text field only.
        keyIn(w.get(), Qt::Key_3, Qt::ControlModifier);
        clickRow(list("lstPrefectureAll"), 0);
        clickOn(edit("editAllSeekStr"));
        typeText(w.get(), QStringLiteral("町"));
        keyIn(w.get(), Qt::Key_Return);
        QCOMPARE(list("lstAllSeek")->count(), 2);
    }

    void f1OpensTheHelp()
    {
        keyIn(w.get(), Qt::Key_F1);
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // The help page is not found next to the test program, and the box about it serves as the
        // sign that F1 got through to the help.
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("ヘルプファイル「")), qPrintable(shown[0].text));
    }

    // --- Menu and About box ---------------------------------------------------------

    void cancelledOnlineUpdateStillReloads()
    {
        QTemporaryDir later;
        w = openWindow(later.path());
        QCOMPARE(list("lstPrefecture")->count(), 0);
        // The data arrives after the window has started without any, so a filled list at the end
        // can only come from a later reading of the folder.
        copyDataFiles(data.path(), later.path());
        c<QAction>("N7")->trigger();
        const auto shown = Dialogs::takeShown();
        // No answer is queued, which counts as a refusal: the update does not begin, yet the
        // window reads its data again afterwards.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("郵便番号の更新を開始します。"));
        QCOMPARE(shown[0].caption, QStringLiteral("オンライン更新"));
        QCOMPARE(itemsOf(list("lstPrefecture")), QStringList({ "北海道", "青森県", "東京都" }));
        QCOMPARE(itemsOf(list("lstPrefectureAll")), QStringList({ "北海道", "青森県", "東京都" }));
    }

    void reloadEmptiesLowerListsKeepsFields()
    {
        chooseTown(0, 0, 1);
        clickTab("imgStr1");
        clickRow(list("lstPrefectureAll"), 0);
        search(QStringLiteral("町"));
        QCOMPARE(list("lstAllSeek")->count(), 2);
        // Reached from the free-text mode with results showing. The lists that depend on a choice
        // are emptied, because their rows belong to records that have just been read anew.
        c<QAction>("N8")->trigger();
        for (const char* name : { "lsCity", "lsTown", "lsResult", "lstAllSeek" })
            QCOMPARE(list(name)->count(), 0);
        QCOMPARE(list("lstPrefecture")->count(), 3);
        // The fields are the user's: the address found and the text typed stay, as the set has not
        // changed and both are still right.
        QCOMPARE(edit("ed_Address")->text(), QStringLiteral("北海道札幌市中央区旭ケ丘"));
        QCOMPARE(edit("editAllSeekStr")->text(), QStringLiteral("町"));
    }

    // The captions, each with its access key as Japanese menus write it; in
    // every menu each key is one item's.
    void menuItems()
    {
        const std::pair<const char*, const char*> captions[] = { { "N2", "閉じる(&X)" }, { "N4", "ヘルプ(&H)" },
            { "N5", "バージョン(&A)" }, { "N7", "オンライン更新(&O)" }, { "N8", "ファイル更新(&F)" },
            { "N9", "設定(&S)" }, { "N10", "住所録の郵便番号チェック(&C)" } };
        for (const auto& [name, caption] : captions)
            QCOMPARE(c<QAction>(name)->text(), QString::fromUtf8(caption));
        QCOMPARE(c<QMenu>("N1")->title(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(c<QMenu>("N6")->title(), QStringLiteral("郵便番号データの更新(&U)"));
        QCOMPARE(c<QMenu>("N3")->title(), QStringLiteral("ヘルプ(&H)"));
        // Finds the key in a caption that ends in a bracket with an ampersand and a capital
        // letter: 閉じる(&X) gives X.
        const QRegularExpression accessKey(QStringLiteral("\\(&([A-Z])\\)$"));
        // A menu bar and a menu share QWidget as their base, and with it actions(), so the cast
        // lets one loop serve both. The keys are collected anew for each, so H may stand in the
        // bar and again inside the help menu.
        for (QWidget* menu : { static_cast<QWidget*>(c<QMenuBar>("MainMenu1")), static_cast<QWidget*>(c<QMenu>("N1")),
                 static_cast<QWidget*>(c<QMenu>("N6")), static_cast<QWidget*>(c<QMenu>("N3")) }) {
            QStringList keys;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                const auto m = accessKey.match(a->text());
                QVERIFY2(m.hasMatch(), qPrintable(a->text()));
                QVERIFY2(!keys.contains(m.captured(1)), qPrintable(a->text()));
                keys << m.captured(1);
            }
        }
    }

    // The menus without the mouse: Alt with a title's key, F10, Alt alone,
    // then the items' keys.
    void menusFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("opened");
        QTest::newRow("Alt+F") << "Alt+F"
                               << "N1";
        QTest::newRow("Alt+H") << "Alt+H"
                               << "N3";
        QTest::newRow("F10") << "F10"
                             << "N1";
        // Alt+F opens the first menu and U its submenu, which is then the active popup in place of
        // the menu that holds it.
        QTest::newRow("Alt+F, U") << "Alt+F, U"
                                  << "N6";
        QTest::newRow("F10, Right") << "F10, Right"
                                    << "N3";
    }
    void menusFromTheKeyboard()
    {
        QFETCH(QString, keys);
        QFETCH(QString, opened);
        const QKeySequence sequence(keys);
        QVERIFY(!sequence.isEmpty());
        for (int i = 0; i < sequence.count(); ++i)
            keyIn(w.get(), sequence[i].key(), sequence[i].keyboardModifiers());
        QTRY_COMPARE(QApplication::activePopupWidget(), c<QMenu>(qPrintable(opened)));
        // Each Escape closes one level. Three are enough for a submenu, its menu and the highlight
        // left on the bar; pressed with nothing open they do nothing to the test.
        keyIn(w.get(), Qt::Key_Escape);
        keyIn(w.get(), Qt::Key_Escape);
        keyIn(w.get(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // Alt pressed and let go alone takes the menu bar: ファイル open, or
    // highlighted where the style does that itself, and Down opens it.
    void altAloneOpensTheMenuBar()
    {
        // The code mode puts the focus into an edit, so Alt has to reach the menu bar from a field
        // that takes typing.
        clickTab("imgZip1");
        QTest::keyPress(windowOf(w.get()), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(windowOf(w.get()), Qt::Key_Alt);
        auto* bar = c<QMenuBar>("MainMenu1");
        QTRY_COMPARE(bar->activeAction(), c<QMenu>("N1")->menuAction());
        // Covers both kinds of style: if the bar is only highlighted, Down opens the menu; if it
        // is open already, the key would move inside it and is left out.
        if (!QApplication::activePopupWidget()) keyIn(w.get(), Qt::Key_Down);
        QTRY_COMPARE(QApplication::activePopupWidget(), c<QMenu>("N1"));
        keyIn(w.get(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // The items' keys run them: Alt+F, U, O asks before the online update;
    // Alt+H, H opens the help.
    void accessKeysRunTheItems()
    {
        for (const auto key : { Qt::Key_U, Qt::Key_O }) {
            // Alt+F goes out once, before the U, so the keys sent are Alt+F, U, O. The question
            // appears within the last of them.
            if (key == Qt::Key_U) keyIn(w.get(), Qt::Key_F, Qt::AltModifier);
            keyIn(w.get(), key);
        }
        auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("郵便番号の更新を開始します。"));
        keyIn(w.get(), Qt::Key_H, Qt::AltModifier);
        keyIn(w.get(), Qt::Key_H);
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("ヘルプファイル「")), qPrintable(shown[0].text));
    }

    void helpThatCannotOpenIsReported()
    {
        c<QAction>("N4")->trigger();
        const auto shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // Neither the original help file nor our own page is beside the test program.
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("ヘルプファイル「"))
                && shown[0].text.endsWith(QStringLiteral("/help/index.html」を開けませんでした。")),
            qPrintable(shown[0].text));
    }

    void aboutBoxIsShownWithoutBlocking()
    {
        TAboutBox about(w->dataFolder(), w.get());
        // Hands the window a ready-made About box and no update windows. The box lives on the
        // stack and so ends before cleanup deletes the window that is its parent.
        w->setUpdateWindows(nullptr, nullptr, &about);
        c<QAction>("N5")->trigger();
        QVERIFY(about.isVisible());
        // A modal box would hold back the clicks on the main window that follow further down.
        QVERIFY(!about.isModal());
        QCOMPARE(about.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(child<QLabel>(&about, "ProductName")->text(), QStringLiteral("Kivona"));
        QCOMPARE(child<QLabel>(&about, "Version")->text(), QStringLiteral("Ver.  1.0"));
        auto* ok = child<QPushButton>(&about, "OKButton");
        QVERIFY(ok->isDefault());
        // The main window still takes clicks meanwhile.
        clickRow(list("lstPrefecture"), 0);
        QCOMPARE(list("lsCity")->count(), 3);
        clickOn(ok);
        QVERIFY(!about.isVisible());
    }

    // The start makes the update windows but not the About box: the menu
    // makes it at its first use and shows the same one after.
    void aboutBoxIsMadeAtItsFirstUse()
    {
        // Called by the test itself, so that the windows made at start are there and the About box
        // is shown not to be one of them.
        w->createUpdateWindows();
        QVERIFY(!w->findChild<TAboutBox*>());
        c<QAction>("N5")->trigger();
        auto* about = w->findChild<TAboutBox*>();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        clickOn(child<QPushButton>(about, "OKButton"));
        QVERIFY(!about->isVisible());
        c<QAction>("N5")->trigger();
        // A second use must not make a second box: there is still one child of this type, and the
        // pointer from the first use shows it.
        QCOMPARE(w->findChildren<TAboutBox*>().size(), 1);
        QVERIFY(about->isVisible());
        clickOn(child<QPushButton>(about, "OKButton"));
    }

    void standardButtonsSpeakJapanese()
    {
        // Has to come before the message box is made, as the buttons get their texts when they are
        // created.
        QVERIFY(installQtJapanese());
        QMessageBox box(QMessageBox::Question, QStringLiteral("検索実行確認"), QStringLiteral("続けますか？"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The texts carry a keyboard mnemonic such as "(&Y)".
        auto caption = [&](QMessageBox::StandardButton b) {
            // Cuts a mnemonic at the end, so はい(&Y) becomes はい; a text without one stays as it is.
            return box.button(b)->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        };
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("はい"));
        QCOMPARE(caption(QMessageBox::No), QStringLiteral("いいえ"));
        QCOMPARE(caption(QMessageBox::Cancel), QStringLiteral("キャンセル"));
    }

    void closeButtonAndMenuClose()
    {
        clickOn(button("Bt_Close"));
        // Closing hides the window but does not delete it, so it can still be asked whether it is
        // visible. A new one is opened for each of the three ways to close.
        QVERIFY(!w->isVisible());
        w = openWindow(data.path());
        // At start the focus is on 閉じる: Return closes.
        keyIn(w.get(), Qt::Key_Return);
        QVERIFY(!w->isVisible());
        w = openWindow(data.path());
        c<QAction>("N2")->trigger();
        QVERIFY(!w->isVisible());
    }
};

// Written out instead of QTEST_MAIN because the application object has to be a KivonaApplication.
int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    // Turned on before the first window exists, so that no box of any test can wait for a person.
    Dialogs::setTestMode(true);
    TestAddressFinder test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_addfinder.moc"
