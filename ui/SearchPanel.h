// The free-text mode (PnlStr): part of a city or town name searched in the
// chosen prefectures or the whole country, exact or loose.
#pragma once

#include "Operations.h"
#include "PanelParts.h"

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

class AddressIndex;

class QAction;
class QCheckBox;

class TSearchPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSearchPanel(FinderData& data);
    ~TSearchPanel() override;

    // The hit lines of the last search, item i <-> line i.
    std::vector<std::string> SeekHits;

    QLabel* Label7;
    QListWidget* lstPrefectureAll;
    QLineEdit* editAllSeekStr;
    QPushButton* btnAllSeek;
    // Off: the exact search alone. On: readings and other spellings too.
    QCheckBox* chkLooseSeek;
    QLineEdit* editSeekZip;
    QLineEdit* editSeekAddress;
    QListWidget* lstAllSeek;
    // The number of hits, under the list.
    QLabel* lblHitCount;
    // On lstPrefectureAll's menu, and Escape there: back to the whole country.
    QAction* actWholeCountry;

    void SetupHints();
    // The loose box as the user left it, from the data folder's settings.
    void restoreLooseSeek();
    // A new set: its prefectures listed, nothing of the old one left.
    void showPrefectures(const QStringList& names);
    // The set is gone or replaced: the lists and hits of it go; the fields stay.
    void forgetDataSet();

    void btnAllSeekClick();
    void lstAllSeekClick();
    void chkLooseSeekClick();
    void actWholeCountryClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void showHitCount(bool searched);
    void connectHandlers();

    FinderData& data;
    // The matcher's index of the set last searched, built at the first loose
    // search with a text and kept while the set stays the same.
    AddressIndexCache addressIndexes;
};
