// The main window: three ways to find a postal code (address to code, code to
// address, free text), the menu that reaches the update windows, help and the
// About box. Every control is a member with the same objectName, so tests and
// accessibility tools find it.
#pragma once

#include "U_EOrpex.h"

#include <QMainWindow>

#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QFileSystemWatcher;
class QKeyEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QPushButton;
class QWidget;

class TAboutBox;
class TF_UpdateOnline;
class TZipInportMain;

class TfAddressFinder : public QMainWindow {
    Q_OBJECT
public:
    // An empty dataDir means the executable's folder.
    explicit TfAddressFinder(const QString& dataDir = QString(), QWidget* parent = nullptr);
    ~TfAddressFinder() override;

    // The update windows are created hidden by the start routine and reused.
    void setUpdateWindows(TZipInportMain* fileImport, TF_UpdateOnline* onlineUpdate, TAboutBox* about);

    void LoadPrefectures();

    // Records of the lists: item i of a list carries record i.
    std::vector<TPrefectureRec> PrefectureRecs;
    std::vector<TCityRec> CityRecs;
    std::vector<TTownRec> TownRecs;
    // The hit lines of the last free-text search, item i <-> line i.
    std::vector<std::string> SeekHits;

    // The tabs: picture 1 idle, 2 pressed, 3 active.
    QLabel *imgAdd1, *imgAdd2, *imgAdd3;
    QLabel *imgZip1, *imgZip2, *imgZip3;
    QLabel *imgStr1, *imgStr2, *imgStr3;
    QFrame *PnlAdd, *PnlZip, *PnlStr;
    QPushButton* Bt_Close;

    QMenuBar* MainMenu1;
    QMenu *N1, *N3, *N6;
    QAction *N2, *N4, *N5, *N7, *N8, *N9;

    // Address to code.
    QLabel* Label1;
    QLineEdit* edZip;
    QLineEdit* ed_Address;
    QLabel *Label2, *Label3;
    QListWidget* lstPrefecture;
    QLineEdit* Ed_CityKana;
    QListWidget* lsCity;
    QLineEdit* Ed_CityFind;
    QPushButton* Bt_CityFind;
    QListWidget* lsTown;
    QLineEdit* Ed_TownKana;
    QLineEdit* Ed_FindString;
    QPushButton* Bt_Find;
    QPushButton *btnTKana01, *btnTKana02, *btnTKana03, *btnTKana04, *btnTKana05;
    QPushButton *btnTKana06, *btnTKana07, *btnTKana08, *btnTKana09, *btnTKana10;

    // Code to address.
    QLineEdit* edZipUpr;
    QLabel* Label5;
    QLineEdit* edZipLwr;
    QPushButton* btSearch;
    QLineEdit* ed_Address2;
    QListWidget* lsResult;

    // Free text.
    QLabel* Label7;
    QListWidget* lstPrefectureAll;
    QLineEdit* editAllSeekStr;
    QPushButton* btnAllSeek;
    // Off: the exact search alone. On: readings and other spellings too.
    QCheckBox* chkLooseSeek;
    QLineEdit* editSeekZip;
    QLineEdit* editSeekAddress;
    QListWidget* lstAllSeek;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Tab { Add, Zip, Str, None };

    void FormCreate();
    void FormDestroy();
    void SetupHints();
    void buildWindow();
    void buildAddressPanel();
    void buildCodePanel();
    void buildSearchPanel();
    void buildMenu();
    void connectHandlers();

    // The data set on disk may be replaced while the window is open (by
    // kivona-tool, or another copy of the program). Records read from the old
    // set must not be used with the new files: a city run of one set read from
    // another set's city.dat is some other prefecture's cities.
    // True when the four files are still those read; otherwise the window
    // reloads as after an update and the caller has nothing left to work on.
    bool dataSetUnchanged();
    void reloadChangedDataSet();
    void watchDataFolder();

    void lstPrefectureClick();
    void lsCityClick();
    void lsTownClick();
    void Bt_CityFindClick();
    void Ed_CityFindChange();
    void Bt_FindClick();
    void Ed_FindStringChange();
    void JumpToKana(const QString& letter);
    void FindNext(const QLineEdit* edit, const std::vector<std::string>& names, QListWidget* list,
        void (TfAddressFinder::*choice)());
    void btnTKana01Click();
    void btnTKana02Click();
    void btnTKana03Click();
    void btnTKana04Click();
    void btnTKana05Click();
    void btnTKana06Click();
    void btnTKana07Click();
    void btnTKana08Click();
    void btnTKana09Click();
    void btnTKana10Click();

    void edZipUprChange();
    void edZipLwrChange();
    void btSearchClick();
    void lsResultClick();

    void btnAllSeekClick();
    void lstAllSeekClick();
    void chkLooseSeekClick();

    void N2Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();
    void N9Click();

    // The keyboard rule of the code fields; false means the event is dropped.
    bool edZipKeyDown(QKeyEvent* event);
    bool edZipKeyPress(QKeyEvent* event);
    void edZipKeyUp();

    void tabPress(Tab tab);
    void tabRelease();
    void showTab(Tab tab, int picture);
    Tab tabOfIdlePicture(QObject* watched) const;
    QLabel* pressedPicture(Tab tab) const;

    bool listPress(QObject* viewport, const QMouseEvent* event);

    // The row of a list whose item is selected, or -1.
    static int chosenRow(const QListWidget* list);

    TZipInportMain* fileImport = nullptr;
    TF_UpdateOnline* onlineUpdate = nullptr;
    TAboutBox* about = nullptr;

    QList<QPushButton*> kanaButtons;
    struct ChoiceList {
        QListWidget* list;
        void (TfAddressFinder::*handler)();
    };
    QList<ChoiceList> choiceLists;

    // What identifies the four files as they were when the prefecture list was
    // read: device, inode, size and modification time of each.
    std::string dataStamp;
    QFileSystemWatcher* dataWatch = nullptr;
    // An update window of our own is open: it reloads when it closes.
    bool updating = false;

    bool CtrlDown = false;
    Tab pressedTab = Tab::None;
    bool centred = false;
};
