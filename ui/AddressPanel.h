// The address-to-code mode (PnlAdd): prefecture, city and town lists, the
// incremental searches and the kana jump, and the code of the chosen town.
#pragma once

#include "PanelParts.h"

#include <QFrame>

#include <string>
#include <vector>

class TAddressPanel : public QFrame {
    Q_OBJECT
public:
    explicit TAddressPanel(FinderData& data);

    // The lists' records: item i of a list carries record i. A town the list
    // writes over several records is one item, with its first record.
    std::vector<TCityRec> CityRecs;
    std::vector<TTownRec> TownRecs;
    // The whole name and reading of town item i, as shown and copied.
    std::vector<std::string> TownNames, TownReadings;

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

    // A new set: its prefectures listed, nothing of the old one left.
    void showPrefectures(const QStringList& names);
    // The set is gone or replaced: the lists and records of it go; the fields stay.
    void forgetDataSet();

    void lstPrefectureClick();
    void lsCityClick();
    void lsTownClick();
    void Bt_CityFindClick();
    void Ed_CityFindChange();
    void Bt_FindClick();
    void Ed_FindStringChange();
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

private:
    void build();
    void connectHandlers();

    void JumpToKana(const QString& letter);
    void FindNext(const QLineEdit* edit, const std::vector<std::string>& names, QListWidget* list,
        void (TAddressPanel::*choice)());

    FinderData& data;
    QList<QPushButton*> kanaButtons;
};
