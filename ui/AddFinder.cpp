#include "AddFinder.h"

#include "KivonaError.h"
#include "OfficeList.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "ProgramIcon.h"
#include "TabArt.h"
#include "U_AboutBox.h"
#include "U_Property.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>

#include <sys/stat.h>

namespace {

// Colours are given as Windows stores them (0x00BBGGRR).
QColor bgr(quint32 v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

const QColor kStripColour = bgr(11141004);
const QColor kListAreaColour = bgr(16771513);
const QColor kListColour = bgr(14155775);
const QColor kCodeColour = bgr(12713983);
const QColor kReadingColour = bgr(13820415);
const QColor kWindowRed(255, 0, 0);

// Layout of the client area (the menu bar sits above it). With a usual frame,
// caption and menu bar the whole window comes out at about 761 x 510.
constexpr int kClientWidth = 753;
constexpr int kTabTop = 3;
constexpr int kPanelLeft = 4;
constexpr int kPanelTop = kTabTop + kTabHeight;
constexpr int kPanelWidth = kClientWidth - 2 * kPanelLeft;
constexpr int kPanelHeight = 365;
constexpr int kStripHeight = 44;
constexpr int kCloseStripHeight = 52;
constexpr int kClientHeight = kPanelTop + kPanelHeight + kCloseStripHeight;

// Lists and buttons of the main window use a 16-pixel font; list rows are
// 16 pixels high.
constexpr int kFontPixels = 16;
constexpr int kRowHeight = 16;

const char* const kHelpFile = "OrpexHelp.chm";

void setBackground(QWidget* w, QPalette::ColorRole role, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    if (role == QPalette::Base) pal.setColor(QPalette::Inactive, role, colour);
    w->setPalette(pal);
    if (role == QPalette::Window) w->setAutoFillBackground(true);
}

QFrame* strip(QWidget* parent, const QRect& geometry, const QColor& colour)
{
    auto* frame = new QFrame(parent);
    frame->setGeometry(geometry);
    setBackground(frame, QPalette::Window, colour);
    return frame;
}

template <typename W> W* named(W* w, const char* name, const QRect& geometry)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

QLineEdit* edit(
    QWidget* parent, const char* name, const QRect& geometry, const QFont& font, const QColor& colour = Qt::white)
{
    auto* e = named(new QLineEdit(parent), name, geometry);
    e->setFont(font);
    setBackground(e, QPalette::Base, colour);
    return e;
}

// Every row of a list the same fixed height, whatever the font's leading.
class FixedRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight };
    }
};

QListWidget* list(QWidget* parent, const char* name, const QRect& geometry, const QColor& colour)
{
    auto* l = named(new QListWidget(parent), name, geometry);
    l->setFont(gothicFont(kFontPixels));
    l->setItemDelegate(new FixedRows(l));
    // Every item has the same height, so the view never measures 70,000 rows.
    l->setUniformItemSizes(true);
    setBackground(l, QPalette::Base, colour);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& geometry)
{
    auto* b = named(new QPushButton(caption, parent), name, geometry);
    b->setFont(gothicFont(kFontPixels));
    // Never a default button: Enter in an edit stays the edit's. Enter on a
    // focused button presses it (KivonaApplication).
    b->setAutoDefault(false);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, const QPoint& at)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(gothicFont(kFontPixels));
    l->move(at);
    l->adjustSize();
    return l;
}

template <typename Rec> std::vector<std::string> namesOf(const std::vector<Rec>& recs)
{
    std::vector<std::string> names;
    names.reserve(recs.size());
    for (const auto& r : recs)
        names.push_back(r.Name.str());
    return names;
}

// What a list shows of its records.
template <typename Rec> QStringList displayNames(const std::vector<Rec>& recs)
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(recs.size()));
    for (const auto& r : recs)
        names << fromCp932(r.Name.view());
    return names;
}

// Fills a list in one batch with painting off: item-by-item inserts of a large
// hit list would lay the view out again for every row.
void fill(QListWidget* list, const QStringList& items)
{
    const QSignalBlocker block(list);
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(items);
    list->setUpdatesEnabled(true);
}

void empty(QListWidget* list)
{
    const QSignalBlocker block(list);
    list->clear();
}

// Selects a row as the program's own choice; the caller runs the handler itself.
void choose(QListWidget* list, int row)
{
    const QSignalBlocker block(list);
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
}

// The system's colour for info tips, as the result lists use it.
QColor infoTipColour()
{
    return QGuiApplication::palette().color(QPalette::ToolTipBase);
}

std::string dataPath(const char* file)
{
    return DataDir + file;
}

// Device, inode, size and modification time of the four files ("-" for one
// that is missing). Any replacement changes the inode, any write the time.
std::string currentDataStamp()
{
    std::string stamp;
    for (const char* name : kDataFiles) {
        struct stat st { };
        if (::stat(dataPath(name).c_str(), &st) != 0) {
            stamp += "-;";
            continue;
        }
        stamp += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':'
            + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
    }
    return stamp;
}

const QString kNoDataText = QStringLiteral("郵便番号データがありません（prefecture.dat が空です）。\n"
                                           "メニューの「ファイル」→「郵便番号データの更新」から"
                                           "「オンライン更新」または「ファイル更新」でデータを取り込んでください。");

// Where the loose search's check box is remembered in the settings file.
const char* const kLooseSeekSection = "FreeTextSearch";
const char* const kLooseSeekKey = "Loose";

} // namespace

TfAddressFinder::TfAddressFinder(const QString& dataDir, QWidget* parent)
    : QMainWindow(parent)
{
    buildWindow();
    connectHandlers();

    const QString dir = dataDir.isEmpty() ? QCoreApplication::applicationDirPath() : dataDir;
    SetDataDir(QFile::encodeName(dir).toStdString());

    // A damaged prefecture.dat must not keep the window from coming up.
    runHandler(this, [this] { FormCreate(); });

    dataWatch = new QFileSystemWatcher(this);
    auto onChange = [this] {
        if (updating) return;
        runHandler(this, [this] { dataSetUnchanged(); });
        watchDataFolder();
    };
    connect(dataWatch, &QFileSystemWatcher::directoryChanged, this, onChange);
    connect(dataWatch, &QFileSystemWatcher::fileChanged, this, onChange);
    watchDataFolder();
}

TfAddressFinder::~TfAddressFinder()
{
    FormDestroy();
}

void TfAddressFinder::FormCreate()
{
    SetupHints();
    {
        // As the user left it; the box's own handler would only write it back.
        const QSignalBlocker block(chkLooseSeek);
        chkLooseSeek->setChecked(ReadProfileString(SettingsPath(), kLooseSeekSection, kLooseSeekKey, "0") == "1");
    }
    PrefectureRecs.clear();
    CityRecs.clear();
    TownRecs.clear();
    // An import killed in the middle may have left the set half replaced: put
    // it right before anything is read. A leftover it cannot handle is shown,
    // and the window still starts.
    runHandler(this, [] { RecoverDataSet(DataDir); });
    LoadPrefectures();
}

void TfAddressFinder::FormDestroy()
{
    empty(lsCity);
    empty(lsTown);
    PrefectureRecs.clear();
    CityRecs.clear();
    TownRecs.clear();
    SeekHits.clear();
}

void TfAddressFinder::SetupHints()
{
    editAllSeekStr->setToolTip(QStringLiteral("住所から検索する文字を入力。"));
    lstPrefectureAll->setToolTip(QStringLiteral("クリックで選択\r\n"
                                                "Ctrlキーを押しながらクリックで複数選択\r\n"
                                                "Shiftキーを押しながらクリックで範囲選択\r\n"
                                                "Ctrl+Aで全選択"));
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
    PnlAdd = named(new QFrame(client), "PnlAdd", panel);
    PnlZip = named(new QFrame(client), "PnlZip", panel);
    PnlStr = named(new QFrame(client), "PnlStr", panel);

    buildAddressPanel();
    buildCodePanel();
    buildSearchPanel();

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

    QWidget* order[] = { Bt_Close, edZip, ed_Address, lstPrefecture, Ed_CityKana, lsCity, Ed_CityFind, Bt_CityFind,
        Ed_TownKana, lsTown, btnTKana01, btnTKana02, btnTKana03, btnTKana04, btnTKana05, btnTKana06, btnTKana07,
        btnTKana08, btnTKana09, btnTKana10, Ed_FindString, Bt_Find, edZipUpr, edZipLwr, btSearch, ed_Address2, lsResult,
        lstPrefectureAll, editAllSeekStr, btnAllSeek, chkLooseSeek, editSeekZip, editSeekAddress, lstAllSeek };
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

void TfAddressFinder::buildAddressPanel()
{
    QWidget* top = strip(PnlAdd, QRect(0, 0, kPanelWidth, kStripHeight), kStripColour);
    Label1 = label(top, "Label1", QStringLiteral("郵便番号"), QPoint(10, 13));
    edZip = edit(top, "edZip", QRect(84, 8, 113, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address = edit(top, "ed_Address", QRect(205, 8, 525, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address->setReadOnly(true);

    QWidget* area = strip(PnlAdd, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    Label2 = label(area, "Label2", QStringLiteral("都道府県"), QPoint(10, 8));
    lstPrefecture = list(area, "lstPrefecture", QRect(10, 30, 105, 281), kListColour);

    // Both columns: the reading above the list, the search row below it, level
    // with the bottom of the prefecture list.
    const int listTop = 56;
    const int findTop = 285;
    const int columnListHeight = findTop - 4 - listTop;
    const int cityLeft = 127;
    Label3 = label(area, "Label3", QStringLiteral("市区町村"), QPoint(cityLeft, 8));
    Ed_CityKana = edit(area, "Ed_CityKana", QRect(cityLeft, 30, 177, 24), gothicFont(12), kReadingColour);
    lsCity = list(area, "lsCity", QRect(cityLeft, listTop, 177, columnListHeight), kListColour);
    Ed_CityFind = edit(area, "Ed_CityFind", QRect(cityLeft, findTop, 121, 26), gothicFont(kFontPixels));
    Bt_CityFind = button(area, "Bt_CityFind", QStringLiteral("検索"), QRect(cityLeft + 124, findTop, 53, 26));

    const int townLeft = 316;
    const int townWidth = 417;
    Ed_TownKana = edit(area, "Ed_TownKana", QRect(townLeft, 30, townWidth, 24), gothicFont(12), kReadingColour);
    lsTown = list(area, "lsTown", QRect(townLeft, listTop, townWidth, columnListHeight), kListColour);

    const QString letters = QStringLiteral("アカサタナハマヤラワ");
    QPushButton** slots[] = { &btnTKana01, &btnTKana02, &btnTKana03, &btnTKana04, &btnTKana05, &btnTKana06, &btnTKana07,
        &btnTKana08, &btnTKana09, &btnTKana10 };
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = QStringLiteral("btnTKana%1").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1();
        auto* b = button(area, name.constData(), letters.mid(i, 1), QRect(townLeft + i * 21, findTop + 2, 19, 21));
        b->setToolTip(QStringLiteral("頭出し"));
        *slots[i] = b;
        kanaButtons.append(b);
    }
    const int findLeft = townLeft + 10 * 21 + 6;
    Ed_FindString = edit(area, "Ed_FindString", QRect(findLeft, findTop, townLeft + townWidth - 59 - findLeft, 26),
        gothicFont(kFontPixels));
    Bt_Find = button(area, "Bt_Find", QStringLiteral("検索"), QRect(townLeft + townWidth - 53, findTop, 53, 26));

    Ed_CityFind->setToolTip(QStringLiteral("市区町村から検索する文字列を入力"));
    Ed_FindString->setToolTip(QStringLiteral("大字名から検索する文字列を入力"));

    Label1->setBuddy(edZip);
    Label2->setBuddy(lstPrefecture);
    Label3->setBuddy(lsCity);
    edZip->setAccessibleName(QStringLiteral("郵便番号"));
    ed_Address->setAccessibleName(QStringLiteral("住所"));
    lstPrefecture->setAccessibleName(QStringLiteral("都道府県"));
    lsCity->setAccessibleName(QStringLiteral("市区町村"));
    Ed_CityKana->setAccessibleName(QStringLiteral("市区町村の読み"));
    Ed_CityFind->setAccessibleName(QStringLiteral("市区町村から検索"));
    lsTown->setAccessibleName(QStringLiteral("町域"));
    Ed_TownKana->setAccessibleName(QStringLiteral("町域の読み"));
    Ed_FindString->setAccessibleName(QStringLiteral("町域から検索"));
}

void TfAddressFinder::buildCodePanel()
{
    QWidget* top = strip(PnlZip, QRect(0, 0, kPanelWidth, kStripHeight), kStripColour);
    edZipUpr = edit(top, "edZipUpr", QRect(10, 8, 41, 28), gothicFont(kFontPixels));
    Label5 = label(top, "Label5", QStringLiteral("－"), QPoint(54, 13));
    edZipLwr = edit(top, "edZipLwr", QRect(72, 8, 49, 28), gothicFont(kFontPixels));
    btSearch = button(top, "btSearch", QStringLiteral("住所表示"), QRect(128, 7, 92, 30));
    ed_Address2 = edit(top, "ed_Address2", QRect(230, 8, 501, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address2->setReadOnly(true);
    for (QLineEdit* e : { edZipUpr, edZipLwr }) {
        // Input method off: the code is typed as plain digits.
        e->setInputMethodHints(Qt::ImhDigitsOnly);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->installEventFilter(this);
    }

    QWidget* area = strip(PnlZip, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    lsResult = list(area, "lsResult", QRect(16, 8, 713, 305), kListColour);
    setBackground(lsResult, QPalette::Base, infoTipColour());

    edZipUpr->setAccessibleName(QStringLiteral("郵便番号の上3桁"));
    edZipLwr->setAccessibleName(QStringLiteral("郵便番号の下4桁"));
    ed_Address2->setAccessibleName(QStringLiteral("住所"));
    lsResult->setAccessibleName(QStringLiteral("検索結果"));
}

void TfAddressFinder::buildSearchPanel()
{
    QWidget* left = strip(PnlStr, QRect(0, 0, 125, kPanelHeight), kListAreaColour);
    Label7 = label(left, "Label7", QStringLiteral("検索範囲"), QPoint(10, 8));
    lstPrefectureAll = list(left, "lstPrefectureAll", QRect(10, 30, 105, 325), kListColour);
    // Click, Ctrl+click, Shift+click; the view also offers Ctrl+A.
    lstPrefectureAll->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Label7->setBuddy(lstPrefectureAll);

    const int stripHeight = 96;
    QWidget* top = strip(PnlStr, QRect(125, 0, kPanelWidth - 125, stripHeight), kStripColour);
    editAllSeekStr = edit(top, "editAllSeekStr", QRect(8, 14, 317, 28), gothicFont(kFontPixels, true));
    btnAllSeek = button(top, "btnAllSeek", QStringLiteral("検索"), QRect(331, 13, 70, 30));
    chkLooseSeek = named(new QCheckBox(QStringLiteral("読み・表記ゆれも検索"), top), "chkLooseSeek",
        QRect(411, 13, kPanelWidth - 125 - 411 - 8, 30));
    chkLooseSeek->setFont(gothicFont(14));
    chkLooseSeek->setToolTip(QStringLiteral("読み（しぶや、ｼﾌﾞﾔ）や書き方の違い（霞ヶ関と霞が関、全角と半角）も"
                                            "同じとみなして検索します。"));
    editSeekZip = edit(top, "editSeekZip", QRect(8, 54, 113, 28), gothicFont(kFontPixels, true), kCodeColour);
    editSeekAddress = edit(top, "editSeekAddress", QRect(127, 54, 481, 28), gothicFont(kFontPixels, true), kCodeColour);
    editSeekAddress->setReadOnly(true);

    QWidget* area
        = strip(PnlStr, QRect(125, stripHeight, kPanelWidth - 125, kPanelHeight - stripHeight), kListAreaColour);
    lstAllSeek = list(area, "lstAllSeek", QRect(8, 8, 601, 253), infoTipColour());

    lstPrefectureAll->setAccessibleName(QStringLiteral("検索範囲"));
    editAllSeekStr->setAccessibleName(QStringLiteral("検索する文字"));
    editSeekZip->setAccessibleName(QStringLiteral("郵便番号"));
    editSeekAddress->setAccessibleName(QStringLiteral("住所"));
    lstAllSeek->setAccessibleName(QStringLiteral("検索結果"));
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

    // A list's handler runs once for every click on an item, chosen or not, and
    // once for every change by the keyboard. A change of selection covers
    // clicks on another item and the keys; the mouse filter of the list's
    // viewport covers the click on the item already chosen and keeps a click
    // on the empty area from clearing the choice.
    auto onChoice = [this](QListWidget* l, void (TfAddressFinder::*handler)()) {
        connect(l, &QListWidget::itemSelectionChanged, this, guarded(this, handler));
        choiceLists.append({ l, handler });
        l->viewport()->installEventFilter(this);
    };
    onChoice(lstPrefecture, &TfAddressFinder::lstPrefectureClick);
    onChoice(lsCity, &TfAddressFinder::lsCityClick);
    onChoice(lsTown, &TfAddressFinder::lsTownClick);
    onChoice(lsResult, &TfAddressFinder::lsResultClick);
    onChoice(lstAllSeek, &TfAddressFinder::lstAllSeekClick);

    connect(Bt_CityFind, &QPushButton::clicked, this, guarded(this, &TfAddressFinder::Bt_CityFindClick));
    connect(Ed_CityFind, &QLineEdit::textChanged, this, guarded(this, &TfAddressFinder::Ed_CityFindChange));
    connect(Bt_Find, &QPushButton::clicked, this, guarded(this, &TfAddressFinder::Bt_FindClick));
    connect(Ed_FindString, &QLineEdit::textChanged, this, guarded(this, &TfAddressFinder::Ed_FindStringChange));
    void (TfAddressFinder::*kanaHandlers[])() = { &TfAddressFinder::btnTKana01Click, &TfAddressFinder::btnTKana02Click,
        &TfAddressFinder::btnTKana03Click, &TfAddressFinder::btnTKana04Click, &TfAddressFinder::btnTKana05Click,
        &TfAddressFinder::btnTKana06Click, &TfAddressFinder::btnTKana07Click, &TfAddressFinder::btnTKana08Click,
        &TfAddressFinder::btnTKana09Click, &TfAddressFinder::btnTKana10Click };
    for (int i = 0; i < 10; ++i)
        connect(kanaButtons[i], &QPushButton::clicked, this, guarded(this, kanaHandlers[i]));

    connect(edZipUpr, &QLineEdit::textChanged, this, guarded(this, &TfAddressFinder::edZipUprChange));
    connect(edZipLwr, &QLineEdit::textChanged, this, guarded(this, &TfAddressFinder::edZipLwrChange));
    connect(btSearch, &QPushButton::clicked, this, guarded(this, &TfAddressFinder::btSearchClick));

    connect(btnAllSeek, &QPushButton::clicked, this, guarded(this, &TfAddressFinder::btnAllSeekClick));
    connect(chkLooseSeek, &QCheckBox::toggled, this, guarded(this, &TfAddressFinder::chkLooseSeekClick));

    for (QLineEdit* e : { edZip, editSeekZip }) {
        e->installEventFilter(this);
        // Composed input would bypass the key events the rule works on.
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
}

void TfAddressFinder::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (centred) return;
    centred = true;
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

// ---------------------------------------------------------------------------
// Prefecture list

void TfAddressFinder::LoadPrefectures()
{
    // Taken before reading: a set replaced meanwhile is then seen as changed.
    dataStamp = currentDataStamp();
    const std::string file = dataPath(kPrefectureFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;

    for (QListWidget* l : { lstPrefecture, lstPrefectureAll, lsCity, lsTown, lsResult, lstAllSeek })
        empty(l);
    PrefectureRecs.clear();
    CityRecs.clear();
    TownRecs.clear();
    SeekHits.clear();

    // Present but empty is not a first start: the data is gone and every list
    // and search would come up empty without a word. Say so, and how to mend it.
    if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0 && !ec) {
        Dialogs::message(this, kNoDataText);
        return;
    }

    PrefectureRecs = ReadPrefectures(file);
    const QStringList names = displayNames(PrefectureRecs);
    fill(lstPrefecture, names);
    fill(lstPrefectureAll, names);
}

bool TfAddressFinder::dataSetUnchanged()
{
    if (currentDataStamp() == dataStamp) return true;
    reloadChangedDataSet();
    return false;
}

void TfAddressFinder::reloadChangedDataSet()
{
    std::error_code ec;
    if (std::filesystem::exists(dataPath(kPrefectureFile), ec)) {
        LoadPrefectures();
        return;
    }
    // The set is gone: what was read from it belongs to nothing on disk now.
    dataStamp = currentDataStamp();
    for (QListWidget* l : { lstPrefecture, lstPrefectureAll, lsCity, lsTown, lsResult, lstAllSeek })
        empty(l);
    PrefectureRecs.clear();
    CityRecs.clear();
    TownRecs.clear();
    SeekHits.clear();
}

// The folder for files replaced by a rename, the files for writes in place.
// A watch ends with the file it was on, so it is set again after each change.
void TfAddressFinder::watchDataFolder()
{
    if (!dataWatch) return;
    std::string dir = DataDir;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    QStringList paths { QFile::decodeName(QByteArray::fromStdString(dir)) };
    for (const char* name : kDataFiles) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(dataPath(name)));
        if (QFileInfo(path).isFile()) paths << path;
    }
    const QStringList watched = dataWatch->files() + dataWatch->directories();
    for (const QString& p : paths) {
        if (!watched.contains(p)) dataWatch->addPath(p);
    }
}

int TfAddressFinder::chosenRow(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected()) return -1;
    return list->row(item);
}

// ---------------------------------------------------------------------------
// Address to code

void TfAddressFinder::lstPrefectureClick()
{
    if (!dataSetUnchanged()) return;
    const int i = chosenRow(lstPrefecture);
    if (i < 0 || i >= static_cast<int>(PrefectureRecs.size())) return;

    CityRecs.clear();
    empty(lsCity);
    TownRecs.clear();
    empty(lsTown);
    edZip->clear();

    const TPrefectureRec& pref = PrefectureRecs[i];
    CityRecs = ReadCitiesIn(DataDir, pref);
    fill(lsCity, displayNames(CityRecs));
}

void TfAddressFinder::lsCityClick()
{
    if (!dataSetUnchanged()) return;
    const int i = chosenRow(lsCity);
    if (i < 0 || i >= static_cast<int>(CityRecs.size())) return;

    TownRecs.clear();
    empty(lsTown);

    const TCityRec& city = CityRecs[i];
    // Read before touching the reading, so a missing town.dat leaves it as it was.
    TownRecs = ReadTownsIn(DataDir, city);
    Ed_CityKana->setText(fromCp932(city.Kana.view()));
    fill(lsTown, displayNames(TownRecs));
}

void TfAddressFinder::lsTownClick()
{
    if (!dataSetUnchanged()) return;
    const int i = chosenRow(lsTown);
    if (i < 0 || i >= static_cast<int>(TownRecs.size())) return;

    const TTownRec& town = TownRecs[i];
    Ed_TownKana->setText(fromCp932(town.Kana.view()));
    edZip->setText(QString::fromStdString(FormatZipCode(town.Zip)));

    auto textOf = [](const QListWidget* l) {
        const QListWidgetItem* item = l->currentItem();
        return item ? item->text() : QString();
    };
    ed_Address->setText(textOf(lstPrefecture) + textOf(lsCity) + lsTown->item(i)->text());
}

// The incremental search of the city and town lists: from the item after the
// chosen one, no wrap; a find is handled as a choice.
void TfAddressFinder::FindNext(
    const QLineEdit* edit, const std::vector<std::string>& names, QListWidget* list, void (TfAddressFinder::*choice)())
{
    if (!dataSetUnchanged()) return;
    bool ok = false;
    const std::string text = toCp932(edit->text(), &ok);
    if (!ok) return;
    const int found = FindNextContaining(names, chosenRow(list), text);
    if (found < 0 || found >= list->count()) return;
    choose(list, found);
    (this->*choice)();
}

void TfAddressFinder::Bt_CityFindClick()
{
    FindNext(Ed_CityFind, namesOf(CityRecs), lsCity, &TfAddressFinder::lsCityClick);
}

void TfAddressFinder::Ed_CityFindChange()
{
    Bt_CityFindClick();
}

void TfAddressFinder::Bt_FindClick()
{
    FindNext(Ed_FindString, namesOf(TownRecs), lsTown, &TfAddressFinder::lsTownClick);
}

void TfAddressFinder::Ed_FindStringChange()
{
    Bt_FindClick();
}

void TfAddressFinder::JumpToKana(const QString& letter)
{
    if (lsTown->count() == 0) return;
    if (!dataSetUnchanged()) return;
    bool ok = false;
    const std::string target = toCp932(letter, &ok);
    if (!ok) return;
    const int found = KanaJumpIndex(TownRecs, target);
    if (found < 0 || found >= lsTown->count()) return;
    choose(lsTown, found);
    lsTownClick();
}

void TfAddressFinder::btnTKana01Click()
{
    JumpToKana(btnTKana01->text());
}
void TfAddressFinder::btnTKana02Click()
{
    JumpToKana(btnTKana02->text());
}
void TfAddressFinder::btnTKana03Click()
{
    JumpToKana(btnTKana03->text());
}
void TfAddressFinder::btnTKana04Click()
{
    JumpToKana(btnTKana04->text());
}
void TfAddressFinder::btnTKana05Click()
{
    JumpToKana(btnTKana05->text());
}
void TfAddressFinder::btnTKana06Click()
{
    JumpToKana(btnTKana06->text());
}
void TfAddressFinder::btnTKana07Click()
{
    JumpToKana(btnTKana07->text());
}
void TfAddressFinder::btnTKana08Click()
{
    JumpToKana(btnTKana08->text());
}
void TfAddressFinder::btnTKana09Click()
{
    JumpToKana(btnTKana09->text());
}
void TfAddressFinder::btnTKana10Click()
{
    JumpToKana(btnTKana10->text());
}

// The code fields show a result to copy, not a place to type: typed characters
// (Backspace too) are dropped, Ctrl combinations and keys without a character
// (arrows, Delete) still work.
bool TfAddressFinder::edZipKeyDown(QKeyEvent* event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) CtrlDown = true;
    return true;
}

bool TfAddressFinder::edZipKeyPress(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        break;
    }
    if (event->text().isEmpty()) return true;
    return CtrlDown;
}

void TfAddressFinder::edZipKeyUp()
{
    CtrlDown = false;
}

// ---------------------------------------------------------------------------
// Code to address

void TfAddressFinder::edZipUprChange()
{
    if (edZipUpr->text().size() > 2) edZipLwr->setFocus();
}

void TfAddressFinder::edZipLwrChange()
{
    if (edZipLwr->text().size() > 3) btSearch->setFocus();
}

void TfAddressFinder::btSearchClick()
{
    empty(lsResult);
    const QString code = edZipUpr->text() + edZipLwr->text();
    if (code.size() < 7) return;

    TArrayOfString addresses;
    // Text outside code page 932 is no number either. Said here, as the lookup
    // would say it: its message quotes the code as code page 932 text.
    bool ok = false;
    const std::string bytes = toCp932(code, &ok);
    if (!ok) throw KivonaError(QStringLiteral("'%1' は有効な整数値ではありません。").arg(code).toStdString());
    GetAddressesByZip(bytes, addresses);
    GetOfficesByZip(bytes, addresses); // the code's offices after its towns
    QStringList items;
    for (const auto& a : addresses)
        items << fromCp932(a);
    fill(lsResult, items);
    edZipUpr->setFocus();
}

void TfAddressFinder::lsResultClick()
{
    const int i = chosenRow(lsResult);
    if (i < 0) return;
    ed_Address2->setText(lsResult->item(i)->text());
}

// ---------------------------------------------------------------------------
// Free text

void TfAddressFinder::btnAllSeekClick()
{
    empty(lstAllSeek);
    SeekHits.clear();
    if (!dataSetUnchanged()) return;

    const bool everywhere = lstPrefectureAll->selectedItems().isEmpty();
    if (everywhere) {
        const QString question = QStringLiteral("都道府県が選択されていないので全国で検索します。\r\n"
                                                "特定の都道府県で検索する場合はリストで選択してください。\r\n"
                                                "続けますか？");
        if (Dialogs::yesNo(this, question, QStringLiteral("検索実行確認")) != Dialogs::Answer::Yes) return;
    }

    const WaitCursor wait;
    std::vector<TPrefectureRec> chosen;
    const int count = std::min(lstPrefectureAll->count(), static_cast<int>(PrefectureRecs.size()));
    for (int i = 0; i < count; ++i) {
        if (everywhere || lstPrefectureAll->item(i)->isSelected()) chosen.push_back(PrefectureRecs[i]);
    }

    bool ok = false;
    const std::string text = toCp932(editAllSeekStr->text(), &ok);
    // A character code page 932 lacks is in no name: nothing to find. The scan
    // still runs (with no text) so a missing data file is reported as usual.
    const std::string searched = ok ? text : std::string();
    const bool loose = chkLooseSeek->isChecked();
    // The offices of the chosen prefectures, or of the whole country.
    const std::vector<TPrefectureRec> officePrefectures = everywhere ? std::vector<TPrefectureRec> {} : chosen;
    std::vector<std::string> hits = SearchTowns(DataDir, { searched, std::move(chosen), loose });
    // The loose search also reads office names and readings, listed after the towns.
    if (loose)
        ScanOfficesLoose(
            DataDir, officePrefectures, searched, [&hits](std::string_view line) { hits.emplace_back(line); });

    QStringList items;
    items.reserve(static_cast<qsizetype>(hits.size()));
    for (const auto& h : hits)
        items << fromCp932(h);
    SeekHits = std::move(hits);
    fill(lstAllSeek, items);
}

void TfAddressFinder::lstAllSeekClick()
{
    const int i = chosenRow(lstAllSeek);
    if (i < 0 || i >= static_cast<int>(SeekHits.size())) return;
    std::string zip;
    std::string address;
    SplitHitLine(SeekHits[i], zip, address);
    editSeekZip->setText(fromCp932(zip));
    editSeekAddress->setText(fromCp932(address));
}

void TfAddressFinder::chkLooseSeekClick()
{
    WriteProfileString(SettingsPath(), kLooseSeekSection, kLooseSeekKey, chkLooseSeek->isChecked() ? "1" : "0");
}

// ---------------------------------------------------------------------------
// Menu

void TfAddressFinder::N2Click()
{
    close();
}

void TfAddressFinder::N4Click()
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(DataDir)) + QLatin1String(kHelpFile);
    // A desktop without a viewer for the help file fails silently; say so.
    if (!QFileInfo::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        Dialogs::message(this, QStringLiteral("ヘルプファイル「%1」を開けませんでした。").arg(QLatin1String(kHelpFile)),
            QStringLiteral("ヘルプ"));
    }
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
    // Our own update reloads once it is over, not at each file it replaces.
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
    TfrmProperty settings(this);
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

// A press of any button on a list's viewport, before the view sees it. True
// when the press is dealt with here and the view must not see it.
bool TfAddressFinder::listPress(QObject* viewport, const QMouseEvent* event)
{
    const auto found = std::find_if(
        choiceLists.cbegin(), choiceLists.cend(), [&](const ChoiceList& c) { return c.list->viewport() == viewport; });
    if (found == choiceLists.cend()) return false;
    QListWidget* l = found->list;
    const QModelIndex index = l->indexAt(event->position().toPoint());
    // Only the left button chooses, and the empty area below the last item
    // changes nothing: the view would clear the choice.
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        if (event->button() == Qt::LeftButton) l->setFocus(Qt::MouseFocusReason);
        return true;
    }
    if (index.row() != chosenRow(l)) return false; // the change of selection runs the handler
    // The item already chosen: the view would change nothing (or, with Ctrl,
    // drop the choice); the click counts all the same. Qt hands a widget the
    // second press of a double click as the double-click event alone, so that
    // one is a click too.
    l->setFocus(Qt::MouseFocusReason);
    runHandler(this, [&] { (this->*(found->handler))(); });
    return true;
}

bool TfAddressFinder::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (listPress(watched, me)) return true;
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
    case QEvent::KeyPress:
        if (watched == edZip || watched == editSeekZip) {
            auto* ke = static_cast<QKeyEvent*>(event);
            return !(edZipKeyDown(ke) && edZipKeyPress(ke));
        }
        break;
    case QEvent::KeyRelease:
        if (watched == edZip || watched == editSeekZip) edZipKeyUp();
        break;
    case QEvent::FocusIn:
        // Keyboard or program focus selects the whole code; a click places the caret.
        if (watched == edZipUpr || watched == edZipLwr) {
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
                static_cast<QLineEdit*>(watched)->selectAll();
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
