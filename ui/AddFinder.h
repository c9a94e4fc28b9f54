// The main window: three ways to find a postal code, each a panel of its own
// (TAddressPanel, TCodePanel, TSearchPanel), the tab pictures that switch
// between them, the menu that reaches the update windows, help and the About
// box, and the reload when the data set changes on disk. Every control is a
// member of its panel with the same objectName, so tests and accessibility
// tools find it.
#pragma once

#include "AddressPanel.h"
#include "CodePanel.h"
#include "PanelParts.h"
#include "SearchPanel.h"

#include <QMainWindow>

#include <filesystem>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

class DataSetWatch;
class TAboutBox;
class TF_UpdateOnline;
class TZipInportMain;

class TfAddressFinder : public QMainWindow, public FinderData {
    Q_OBJECT
public:
    // Shows the data set in `dataDir`, which it hands on to the update and
    // settings windows; empty means the executable's folder.
    explicit TfAddressFinder(const QString& dataDir = QString(), QWidget* parent = nullptr);
    ~TfAddressFinder() override;

    // The update windows, created hidden on the window's data folder and
    // reused (the start routine); the About box is made at its first use.
    void createUpdateWindows();
    // The same windows made elsewhere (tests); the window does not own them.
    void setUpdateWindows(TZipInportMain* fileImport, TF_UpdateOnline* onlineUpdate, TAboutBox* about);

    void LoadPrefectures();
    bool dataSetUnchanged() override;

    // The three modes.
    TAddressPanel* const PnlAdd;
    TCodePanel* const PnlZip;
    TSearchPanel* const PnlStr;

    // The records of the modes' lists, where they have always been reached.
    std::vector<TCityRec>& CityRecs;
    std::vector<TTownRec>& TownRecs;
    std::vector<std::string>& SeekHits;

    // The tabs: picture 1 idle, 2 pressed, 3 active.
    QLabel *imgAdd1, *imgAdd2, *imgAdd3;
    QLabel *imgZip1, *imgZip2, *imgZip3;
    QLabel *imgStr1, *imgStr2, *imgStr3;
    QPushButton* Bt_Close;
    // Beside 閉じる: that the data was replaced under the window, and its date.
    QLabel* lblDataNote;

    QMenuBar* MainMenu1;
    QMenu *N1, *N3, *N6;
    QAction *N2, *N4, *N5, *N7, *N8, *N9, *N10;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Tab { Add, Zip, Str, None };

    void FormCreate();
    void FormDestroy();
    void buildWindow();
    void buildMenu();
    void connectHandlers();

    void reloadChangedDataSet();
    void forgetDataSet();
    // The lists say what to do when there is no data.
    void showDataState();
    // The code and address fields shown of a set that is gone are cleared
    // when the new set does not list that address under that code.
    void dropAnswersOfOldSet();
    bool listed(const QString& code, const QString& address) const;

    void N2Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();

    void tabPress(Tab tab);
    void tabRelease();
    // Shows a mode as a click on its tab does and gives its first field the focus.
    void showMode(Tab tab);
    // The mode after (step 1) or before (-1) the one shown, round.
    void stepMode(int step);
    void connectKeys();
    void showTab(Tab tab, int picture);
    Tab tabOfIdlePicture(QObject* watched) const;
    QLabel* pressedPicture(Tab tab) const;

    TZipInportMain* fileImport = nullptr;
    TF_UpdateOnline* onlineUpdate = nullptr;
    TAboutBox* about = nullptr;
    class TfAddressCheck* addressCheck = nullptr;

    DataSetWatch* dataWatch;
    // An update window of our own is open: it reloads when it closes.
    bool updating = false;

    // Alt pressed with no other key or click since: its release opens the menu bar.
    bool altAlone = false;
    void watchAltAlone(QObject* watched, QEvent* event);

    Tab pressedTab = Tab::None;
    Tab shownTab = Tab::Add;
    bool centred = false;
};
