#include "AddFinder.h"

#include "DataSetWatch.h"
#include "Help.h"
#include "Platform.h"
#include "ProgramIcon.h"
#include "TabArt.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>

#include <array>
#include <tuple>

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
    setUpdateWindows(
        new TZipInportMain(dataFolder(), this), new TF_UpdateOnline(dataFolder(), this), new TAboutBox(this));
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

    const QFont tabFont = gothicFont(kFontPixels, true);
    const qreal dpr = devicePixelRatioF();
    auto tabPictures = [&](const char* base, const QString& caption, int index) {
        QLabel* pictures[3];
        const TabLook looks[3] = { TabLook::Idle, TabLook::Pressed, TabLook::Active };
        for (int i = 0; i < 3; ++i) {
            auto* l = new QLabel(client);
            l->setObjectName(QString::fromLatin1(base) + QString::number(i + 1));
            l->setGeometry(kPanelLeft + index * kTabWidth, kTabTop, kTabWidth, kTabHeight);
            l->setPixmap(paintTabPicture(caption, looks[i], tabFont, dpr));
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
    N1 = menu(MainMenu1->addMenu(QStringLiteral("ファイル")), "N1");
    N6 = menu(N1->addMenu(QStringLiteral("郵便番号データの更新")), "N6");
    N7 = item(N6->addAction(QStringLiteral("オンライン更新")), "N7");
    N8 = item(N6->addAction(QStringLiteral("ファイル更新")), "N8");
    N9 = item(N1->addAction(QStringLiteral("設定")), "N9");
    N1->addSeparator();
    N2 = item(N1->addAction(QStringLiteral("閉じる")), "N2");
    N3 = menu(MainMenu1->addMenu(QStringLiteral("ヘルプ")), "N3");
    N4 = item(N3->addAction(QStringLiteral("ヘルプ")), "N4");
    N5 = item(N3->addAction(QStringLiteral("バージョン")), "N5");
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
        return;
    }
    // The set is gone: what was read from it belongs to nothing on disk now.
    dataWatch->markRead();
    forgetDataSet();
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
    if (!about) about = new TAboutBox(this);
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
    for (int i = 0; i < 3; ++i)
        pictures[i]->setVisible(i + 1 == picture);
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
    for (Tab t : { Tab::Add, Tab::Zip, Tab::Str })
        showTab(t, t == tab ? 3 : 1);
    PnlAdd->setVisible(tab == Tab::Add);
    PnlZip->setVisible(tab == Tab::Zip);
    PnlStr->setVisible(tab == Tab::Str);
}

bool TfAddressFinder::eventFilter(QObject* watched, QEvent* event)
{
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
