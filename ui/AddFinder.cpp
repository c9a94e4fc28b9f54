#include "AddFinder.h"

#include "AddressCheck.h"
#include "DataSetWatch.h"
#include "Help.h"
#include "Platform.h"
#include "ProgramIcon.h"
#include "TabArt.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"
#include "base/KivonaError.h"
#include "lists/DataSetChanges.h"
#include "offices/OfficeList.h"
#include "text/WrittenText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>
#include <utility>

using namespace panel;

namespace {

const QColor kWindowRed(255, 0, 0);

// Layout of the client area (the menu bar sits above it). With a usual frame,
// caption and menu bar the whole window comes out at about 761 x 510.
constexpr int kTabTop = 3;
constexpr int kPanelTop = kTabTop + kTabHeight;
constexpr int kCloseStripHeight = 52;
constexpr int kClientHeight = kPanelTop + kPanelHeight + kCloseStripHeight;

const QString kNoDataText = QStringLiteral("郵便番号データがありません（prefecture.dat が空です）。\n"
                                           "メニューの「ファイル」→「郵便番号データの更新」から"
                                           "「オンライン更新」または「ファイル更新」でデータを取り込んでください。");

std::filesystem::path folderOf(const QString& dataDir)
{
    const QString dir = dataDir.isEmpty() ? QCoreApplication::applicationDirPath() : dataDir;
    return QFile::encodeName(dir).toStdString();
}

} // namespace

TfAddressFinder::TfAddressFinder(const QString& dataDir, QWidget* parent)
    : QMainWindow(parent)
    , FinderData(folderOf(dataDir))
    , PnlAdd(new TAddressPanel(*this))
    , PnlZip(new TCodePanel(*this))
    , PnlStr(new TSearchPanel(*this))
    , CityRecs(PnlAdd->CityRecs)
    , TownRecs(PnlAdd->TownRecs)
    , SeekHits(PnlStr->SeekHits)
    , dataWatch(new DataSetWatch(dataFolder(), this))
{
    buildWindow();
    connectHandlers();

    // A damaged prefecture.dat must not keep the window from coming up.
    runHandler(this, [this] { FormCreate(); });
}

TfAddressFinder::~TfAddressFinder()
{
    FormDestroy();
}

void TfAddressFinder::FormCreate()
{
    PnlStr->SetupHints();
    PnlStr->restoreLooseSeek();
    PrefectureRecs.clear();
    // An import killed in the middle may have left the set half replaced: put
    // it right before anything is read. A leftover it cannot handle is shown,
    // and the window still starts.
    runHandler(this, [this] { RecoverDataSet(dataFolder()); });
    LoadPrefectures();
}

void TfAddressFinder::FormDestroy()
{
    forgetDataSet();
}

void TfAddressFinder::createUpdateWindows()
{
    // Owned by the main window: they close with it and never keep the program alive.
    // The About box, which only shows, is made at its first use.
    setUpdateWindows(new TZipInportMain(dataFolder(), this), new TF_UpdateOnline(dataFolder(), this), nullptr);
}

void TfAddressFinder::setUpdateWindows(TZipInportMain* fileImport_, TF_UpdateOnline* onlineUpdate_, TAboutBox* about_)
{
    fileImport = fileImport_;
    onlineUpdate = onlineUpdate_;
    about = about_;
}

// ---------------------------------------------------------------------------
// Building the window

void TfAddressFinder::buildWindow()
{
    setObjectName(QStringLiteral("fAddressFinder"));
    setWindowTitle(QStringLiteral("Kivona"));
    setWindowIcon(programIcon());
    // Close box only; the frame stays resizable and the controls keep their places.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(gothicFont(12));

    buildMenu();
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setBackground(client, QPalette::Window, kWindowRed);
    setCentralWidget(client);

    // A picture is painted when it is first shown (showTab): most wait for a click.
    auto tabPictures = [&](const char* base, const QString& caption, int index) {
        QLabel* pictures[3];
        for (int i = 0; i < 3; ++i) {
            auto* l = new QLabel(client);
            l->setObjectName(QString::fromLatin1(base) + QString::number(i + 1));
            l->setGeometry(kPanelLeft + index * kTabWidth, kTabTop, kTabWidth, kTabHeight);
            l->setAccessibleName(caption);
            l->installEventFilter(this);
            pictures[i] = l;
        }
        return std::array<QLabel*, 3> { pictures[0], pictures[1], pictures[2] };
    };
    std::tie(imgAdd1, imgAdd2, imgAdd3) = std::tuple_cat(tabPictures("imgAdd", QStringLiteral("住所から"), 0));
    std::tie(imgZip1, imgZip2, imgZip3) = std::tuple_cat(tabPictures("imgZip", QStringLiteral("郵便番号から"), 1));
    std::tie(imgStr1, imgStr2, imgStr3) = std::tuple_cat(tabPictures("imgStr", QStringLiteral("文字列検索"), 2));

    const QRect panel(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    for (QFrame* p : { static_cast<QFrame*>(PnlAdd), static_cast<QFrame*>(PnlZip), static_cast<QFrame*>(PnlStr) }) {
        p->setParent(client);
        p->setGeometry(panel);
    }

    // The red strip below the panels.
    const int stripTop = kPanelTop + kPanelHeight;
    Bt_Close = button(client, "Bt_Close", QStringLiteral("閉じる"),
        QRect(kPanelLeft + kPanelWidth - 100, stripTop + (kCloseStripHeight - 30) / 2, 100, 30));
    lblDataNote = new QLabel(client);
    lblDataNote->setObjectName(QStringLiteral("lblDataNote"));
    lblDataNote->setGeometry(kPanelLeft + 4, stripTop, kPanelWidth - 112, kCloseStripHeight);
    lblDataNote->setFont(gothicFont(14, true));
    setTextColour(lblDataNote, Qt::white);
    lblDataNote->setWordWrap(true);

    showTab(Tab::Add, 3);
    showTab(Tab::Zip, 1);
    showTab(Tab::Str, 1);
    PnlAdd->show();
    PnlZip->hide();
    PnlStr->hide();

    const TAddressPanel& a = *PnlAdd;
    const TCodePanel& z = *PnlZip;
    const TSearchPanel& s = *PnlStr;
    QWidget* order[] = { Bt_Close, a.edZip, a.ed_Address, a.lstPrefecture, a.Ed_CityKana, a.lsCity, a.Ed_CityFind,
        a.Bt_CityFind, a.Ed_TownKana, a.lsTown, a.btnTKana01, a.btnTKana02, a.btnTKana03, a.btnTKana04, a.btnTKana05,
        a.btnTKana06, a.btnTKana07, a.btnTKana08, a.btnTKana09, a.btnTKana10, a.Ed_FindString, a.Bt_Find, z.edZipUpr,
        z.edZipLwr, z.btSearch, z.ed_Address2, z.lsResult, s.lstPrefectureAll, s.editAllSeekStr, s.btnAllSeek,
        s.chkLooseSeek, s.editSeekZip, s.editSeekAddress, s.lstAllSeek };
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    Bt_Close->setFocus();
}

void TfAddressFinder::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    auto menu = [](QMenu* m, const char* name) {
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [](QAction* a, const char* name) {
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Every title and item with its access key, as the desktop writes it in
    // Japanese: Alt+F, then U, then O reaches オンライン更新.
    N1 = menu(MainMenu1->addMenu(QStringLiteral("ファイル(&F)")), "N1");
    N6 = menu(N1->addMenu(QStringLiteral("郵便番号データの更新(&U)")), "N6");
    N7 = item(N6->addAction(QStringLiteral("オンライン更新(&O)")), "N7");
    N8 = item(N6->addAction(QStringLiteral("ファイル更新(&F)")), "N8");
    N10 = item(N1->addAction(QStringLiteral("住所録の郵便番号チェック(&C)")), "N10");
    N9 = item(N1->addAction(QStringLiteral("設定(&S)")), "N9");
    N1->addSeparator();
    N2 = item(N1->addAction(QStringLiteral("閉じる(&X)")), "N2");
    N3 = menu(MainMenu1->addMenu(QStringLiteral("ヘルプ(&H)")), "N3");
    N4 = item(N3->addAction(QStringLiteral("ヘルプ(&H)")), "N4");
    N5 = item(N3->addAction(QStringLiteral("バージョン(&A)")), "N5");
}

void TfAddressFinder::connectHandlers()
{
    connect(Bt_Close, &QPushButton::clicked, this, guarded(this, &TfAddressFinder::N2Click));
    connect(N2, &QAction::triggered, this, guarded(this, &TfAddressFinder::N2Click));
    connect(N4, &QAction::triggered, this, guarded(this, &TfAddressFinder::N4Click));
    connect(N5, &QAction::triggered, this, guarded(this, &TfAddressFinder::N5Click));
    connect(N7, &QAction::triggered, this, guarded(this, &TfAddressFinder::N7Click));
    connect(N8, &QAction::triggered, this, guarded(this, &TfAddressFinder::N8Click));
    connect(N9, &QAction::triggered, this, guarded(this, &TfAddressFinder::N9Click));
    connect(N10, &QAction::triggered, this, guarded(this, &TfAddressFinder::N10Click));

    connectKeys();

    // Our own update reloads once it is over, not at each file it replaces.
    connect(dataWatch, &DataSetWatch::changed, this, [this] {
        if (!updating) runHandler(this, [this] { reloadChangedDataSet(); });
    });
}

void TfAddressFinder::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (centred) return;
    centred = true;
    centreOnScreen(this);
}

// ---------------------------------------------------------------------------
// The data set

void TfAddressFinder::LoadPrefectures()
{
    // However it ends, the lists say whether there is data to show.
    const auto showState = qScopeGuard([this] { showDataState(); });
    // Taken before reading: a set replaced meanwhile is then seen as changed.
    dataWatch->markRead();
    const std::filesystem::path file = dataFolder() / kPrefectureFile;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;

    forgetDataSet();

    // Present but empty is not a first start: the data is gone and every list
    // and search would come up empty without a word. Say so, and how to mend it.
    if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0 && !ec) {
        Dialogs::message(this, kNoDataText);
        return;
    }

    PrefectureRecs = ReadPrefectures(file);
    const QStringList names = displayNames(PrefectureRecs);
    PnlAdd->showPrefectures(names);
    PnlStr->showPrefectures(names);
    dropAnswersOfOldSet();
}

void TfAddressFinder::showDataState()
{
    const bool none = PrefectureRecs.empty();
    showNoData(PnlAdd->lsTown, none);
    showNoData(PnlZip->lsResult, none);
    showNoData(PnlStr->lstAllSeek, none);
}

bool TfAddressFinder::listed(const QString& code, const QString& address) const
{
    bool ok = false;
    const std::string written = toCp932(code, &ok);
    const auto zip = ok ? ParseWrittenCode(written) : std::nullopt;
    if (!zip) return false;
    bool found = false;
    try {
        GetAddressesByZips(dataFolder(), { FormatZip7(*zip) }, [&](std::size_t, const TArrayOfString& addresses) {
            // The lookup leaves out a placeholder town the field shows; a
            // matcher's hit shows the address without the list's notes.
            for (const std::string& a : addresses)
                found = found || address.startsWith(fromCp932(a)) || address == fromCp932(CleanAddressText(a));
        });
        if (!found) {
            TArrayOfString offices;
            GetOfficesByZip(dataFolder(), FormatZip7(*zip), offices);
            for (const std::string& o : offices)
                found = found || fromCp932(o) == address;
        }
    } catch (const KivonaError&) {
        return false;
    }
    return found;
}

void TfAddressFinder::dropAnswersOfOldSet()
{
    TAddressPanel& a = *PnlAdd;
    if (!(a.edZip->text().isEmpty() && a.ed_Address->text().isEmpty())
        && !listed(a.edZip->text(), a.ed_Address->text())) {
        for (QLineEdit* e : { a.edZip, a.ed_Address, a.Ed_CityKana, a.Ed_TownKana })
            e->clear();
    }
    TSearchPanel& s = *PnlStr;
    if (!(s.editSeekZip->text().isEmpty() && s.editSeekAddress->text().isEmpty())
        && !listed(s.editSeekZip->text(), s.editSeekAddress->text())) {
        s.editSeekZip->clear();
        s.editSeekAddress->clear();
    }
}

bool TfAddressFinder::dataSetUnchanged()
{
    if (dataWatch->unchanged()) return true;
    reloadChangedDataSet();
    return false;
}

void TfAddressFinder::reloadChangedDataSet()
{
    std::error_code ec;
    if (std::filesystem::exists(dataFolder() / kPrefectureFile, ec)) {
        LoadPrefectures();
        // Said where the user looks up from the lists, without a box to close.
        QString set;
        try {
            set = QString::fromStdString(DataSetDateAndTowns(ReadDataSetInfo(dataFolder())));
        } catch (const KivonaError&) {
            set = QStringLiteral("日付不明");
        }
        lblDataNote->setText(QStringLiteral("郵便番号データが更新されました（%1）。").arg(set));
        return;
    }
    // The set is gone: what was read from it belongs to nothing on disk now.
    dataWatch->markRead();
    forgetDataSet();
    for (QLineEdit* e : { PnlAdd->edZip, PnlAdd->ed_Address, PnlAdd->Ed_CityKana, PnlAdd->Ed_TownKana,
             PnlStr->editSeekZip, PnlStr->editSeekAddress })
        e->clear();
    lblDataNote->setText(QStringLiteral("郵便番号データがなくなりました。"));
    showDataState();
}

void TfAddressFinder::forgetDataSet()
{
    PrefectureRecs.clear();
    PnlAdd->forgetDataSet();
    PnlZip->forgetDataSet();
    PnlStr->forgetDataSet();
}

// ---------------------------------------------------------------------------
// Menu

void TfAddressFinder::N2Click()
{
    close();
}

void TfAddressFinder::N4Click()
{
    OpenProgramHelp(this, QFile::decodeName(dataFolder().c_str()), QCoreApplication::applicationDirPath());
}

void TfAddressFinder::N5Click()
{
    if (!about) about = new TAboutBox(dataFolder(), this);
    about->show();
    about->raise();
    about->activateWindow();
}

void TfAddressFinder::N7Click()
{
    updating = true;
    const auto done = qScopeGuard([this] { updating = false; });
    if (Dialogs::okCancel(this, QStringLiteral("郵便番号の更新を開始します。"), QStringLiteral("オンライン更新"))
            == Dialogs::Answer::Ok
        && onlineUpdate) {
        onlineUpdate->exec();
    }
    LoadPrefectures();
}

void TfAddressFinder::N8Click()
{
    updating = true;
    const auto done = qScopeGuard([this] { updating = false; });
    if (fileImport) fileImport->exec();
    LoadPrefectures();
}

void TfAddressFinder::N10Click()
{
    // A window of its own beside the main one, made anew so it reads the set as it is now.
    delete addressCheck;
    addressCheck = new TfAddressCheck(dataFolder(), this);
    addressCheck->show();
}

void TfAddressFinder::N9Click()
{
    TfrmProperty settings(dataFolder(), this);
    settings.exec();
}

// ---------------------------------------------------------------------------
// Tabs

TfAddressFinder::Tab TfAddressFinder::tabOfIdlePicture(QObject* watched) const
{
    if (watched == imgAdd1) return Tab::Add;
    if (watched == imgZip1) return Tab::Zip;
    if (watched == imgStr1) return Tab::Str;
    return Tab::None;
}

void TfAddressFinder::showTab(Tab tab, int picture)
{
    QLabel* pictures[3] = {};
    switch (tab) {
    case Tab::Add:
        pictures[0] = imgAdd1, pictures[1] = imgAdd2, pictures[2] = imgAdd3;
        break;
    case Tab::Zip:
        pictures[0] = imgZip1, pictures[1] = imgZip2, pictures[2] = imgZip3;
        break;
    case Tab::Str:
        pictures[0] = imgStr1, pictures[1] = imgStr2, pictures[2] = imgStr3;
        break;
    case Tab::None:
        return;
    }
    static constexpr TabLook kLooks[3] = { TabLook::Idle, TabLook::Pressed, TabLook::Active };
    for (int i = 0; i < 3; ++i) {
        QLabel* l = pictures[i];
        const bool shown = i + 1 == picture;
        if (shown && l->pixmap().isNull())
            l->setPixmap(
                paintTabPicture(l->accessibleName(), kLooks[i], gothicFont(kFontPixels, true), devicePixelRatioF()));
        l->setVisible(shown);
    }
}

QLabel* TfAddressFinder::pressedPicture(Tab tab) const
{
    switch (tab) {
    case Tab::Add:
        return imgAdd2;
    case Tab::Zip:
        return imgZip2;
    case Tab::Str:
        return imgStr2;
    case Tab::None:
        break;
    }
    return nullptr;
}

void TfAddressFinder::tabPress(Tab tab)
{
    pressedTab = tab;
    showTab(tab, 2);
    // The free-text tab lets go of the others at once.
    if (tab == Tab::Str) {
        showTab(Tab::Add, 1);
        showTab(Tab::Zip, 1);
    }
    // Picture 1, which took the press, is hidden now, and Qt would hand the
    // release to no widget at all. The pressed picture takes the mouse, so the
    // release comes to it wherever the pointer then is, and nothing under the
    // pointer gets it.
    pressedPicture(tab)->grabMouse();
}

void TfAddressFinder::tabRelease()
{
    const Tab tab = pressedTab;
    pressedTab = Tab::None;
    if (QLabel* grabber = pressedPicture(tab)) grabber->releaseMouse();
    showMode(tab);
}

void TfAddressFinder::showMode(Tab tab)
{
    if (tab == Tab::None) return;
    for (Tab t : { Tab::Add, Tab::Zip, Tab::Str })
        showTab(t, t == tab ? 3 : 1);
    PnlAdd->setVisible(tab == Tab::Add);
    PnlZip->setVisible(tab == Tab::Zip);
    PnlStr->setVisible(tab == Tab::Str);
    shownTab = tab;
    // Not a mouse focus: the code field selects its text, ready to be typed over.
    QWidget* first = tab == Tab::Add ? static_cast<QWidget*>(PnlAdd->lstPrefecture)
        : tab == Tab::Zip            ? static_cast<QWidget*>(PnlZip->edZipUpr)
                                     : static_cast<QWidget*>(PnlStr->editAllSeekStr);
    first->setFocus(Qt::TabFocusReason);
}

void TfAddressFinder::stepMode(int step)
{
    // A press held on a tab picture is let go first, as a click elsewhere would.
    if (pressedTab != Tab::None) tabRelease();
    const Tab order[] = { Tab::Add, Tab::Zip, Tab::Str };
    const int at = static_cast<int>(std::find(std::begin(order), std::end(order), shownTab) - std::begin(order));
    showMode(order[(at + step + 3) % 3]);
}

void TfAddressFinder::connectKeys()
{
    auto key = [this](const QKeySequence& sequence, std::function<void()> action) {
        auto* s = new QShortcut(sequence, this);
        connect(s, &QShortcut::activated, this, [this, action] { runHandler(this, action); });
    };
    // As a click on the tab: a press held on a picture is let go, the free-text
    // tab's pictures reset, the panel shown.
    auto show = [this](Tab tab) {
        return [this, tab] {
            if (pressedTab != Tab::None) tabRelease();
            showMode(tab);
        };
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_1), show(Tab::Add));
    key(QKeySequence(Qt::CTRL | Qt::Key_2), show(Tab::Zip));
    key(QKeySequence(Qt::CTRL | Qt::Key_3), show(Tab::Str));
    key(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { stepMode(1); });
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { stepMode(-1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { stepMode(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { stepMode(-1); });
    // F10 opens the menu bar at its first menu, as on other desktops.
    key(QKeySequence(Qt::Key_F10), [this] { MainMenu1->setActiveAction(N1->menuAction()); });
    N4->setShortcut(QKeySequence(Qt::Key_F1));
    N4->setShortcutContext(Qt::WindowShortcut);
    // Alt alone too. A style's own Alt navigation at most highlights the
    // title, which Fusion does not even draw: the menu is opened here.
    QCoreApplication::instance()->installEventFilter(this);
}

void TfAddressFinder::watchAltAlone(QObject* watched, QEvent* event)
{
    // A style's own Alt navigation gives the menu bar the focus and highlights
    // a title, which Fusion does not draw: the menu is opened instead.
    // Only after Alt alone: the focus also comes back to the bar when Escape closes a menu.
    if (watched == MainMenu1 && event->type() == QEvent::FocusIn) {
        if (!std::exchange(altAlone, false)) return;
        QTimer::singleShot(0, this, [this] {
            if (MainMenu1->hasFocus() && !QApplication::activePopupWidget())
                MainMenu1->setActiveAction(N1->menuAction());
        });
        return;
    }
    // Key events reach the focus widget of this window first, then its parents.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this) return;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Whether Alt's own press counts it among the modifiers depends on the platform.
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat() && (key->modifiers() & ~Qt::AltModifier) == 0)
            altAlone = true;
        else if (key->key() != Qt::Key_Alt)
            altAlone = false;
        break;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && altAlone && !QApplication::activePopupWidget()) {
            altAlone = false;
            // After the style's own handling of the release, which would take the title back.
            QTimer::singleShot(0, this, [this] {
                if (!QApplication::activePopupWidget()) MainMenu1->setActiveAction(N1->menuAction());
            });
        }
        break;
    case QEvent::MouseButtonPress:
        altAlone = false;
        break;
    default:
        break;
    }
}

bool TfAddressFinder::eventFilter(QObject* watched, QEvent* event)
{
    watchAltAlone(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* me = static_cast<QMouseEvent*>(event);
        const Tab tab = tabOfIdlePicture(watched);
        if (tab != Tab::None && me->button() == Qt::LeftButton && pressedTab == Tab::None) {
            runHandler(this, [&] { tabPress(tab); });
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (pressedTab != Tab::None && me->button() == Qt::LeftButton && watched == pressedPicture(pressedTab)) {
            runHandler(this, [&] { tabRelease(); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
