/*
 * Walks from prefecture to city to town and ends in a postal code and a joined address. Choosing a
 * prefecture or city drops what was listed below it, reads the next level from the data folder and
 * fills the next list, so row i of a list and element i of its vectors must stay in step. The text
 * searches and the kana buttons only find a row, then run the handler a click on that row would
 * run. Each step that uses the records first asks data.dataSetUnchanged() and gives up when the
 * answer is no. Names are kept and searched as code page 932 bytes and converted to QString for
 * display.
 */
#include "AddressPanel.h"

#include "AnswerCopy.h"
#include "Platform.h"
#include "files/WholeNames.h"

using namespace panel;

TAddressPanel::TAddressPanel(FinderData& data_)
    : data(data_)
{
    setObjectName(QStringLiteral("PnlAdd"));
    build();
    // Has to follow build(): it uses the widgets and the kanaButtons list that build() creates.
    connectHandlers();
}

void TAddressPanel::build()
{
    QWidget* top = strip(this, QRect(0, 0, kPanelWidth, kStripHeight), kStripColour);
    Label1 = label(top, "Label1", QStringLiteral("郵便番号"), QPoint(10, 13));
    edZip = edit(top, "edZip", QRect(84, 8, 113, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address = edit(top, "ed_Address", QRect(205, 8, 525, 28), gothicFont(kFontPixels, true), kCodeColour);
    ed_Address->setReadOnly(true);

    QWidget* area = strip(this, QRect(0, kStripHeight, kPanelWidth, kPanelHeight - kStripHeight), kListAreaColour);
    Label2 = label(area, "Label2", QStringLiteral("都道府県"), QPoint(10, 8));
    lstPrefecture = list(area, "lstPrefecture", QRect(10, 30, 105, 281), kListColour);

    // Both columns: the reading above the list, the search row below it, level
    // with the bottom of the prefecture list.
    const int listTop = 56;
    // The search row is 26 high, so it ends at 285 + 26 = 311, the same as the prefecture list (30
    // + 281).
    const int findTop = 285;
    // 285 - 4 - 56 = 225: the city and town lists end at 281, leaving 4 pixels above the search
    // row.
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
    addNoDataNote(lsTown);

    const QString letters = QStringLiteral("アカサタナハマヤラワ");
    // Pointers to the members themselves, so that the loop can assign them. The order must match
    // `letters`: slot i gets the i-th character as its caption, and that caption is later the key
    // of the jump.
    QPushButton** slots[] = { &btnTKana01, &btnTKana02, &btnTKana03, &btnTKana04, &btnTKana05, &btnTKana06, &btnTKana07,
        &btnTKana08, &btnTKana09, &btnTKana10 };
    for (int i = 0; i < 10; ++i) {
        // Padded to two digits, so the object names run from btnTKana01 to btnTKana10 like the
        // members.
        const QByteArray name = QStringLiteral("btnTKana%1").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1();
        auto* b = button(area, name.constData(), letters.mid(i, 1), QRect(townLeft + i * 21, findTop + 2, 19, 21));
        b->setToolTip(QStringLiteral("頭出し"));
        *slots[i] = b;
        // Kept in the same order, because connectHandlers() pairs button i with handler i.
        kanaButtons.append(b);
    }
    // Ten buttons at a pitch of 21 end the kana row; with a gap of 6 the field starts at 316 + 210
    // + 6 = 532. Its width is then 316 + 417 - 59 - 532 = 142, so it ends at 674, 6 short of the
    // search button at 680.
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

void TAddressPanel::connectHandlers()
{
    new ChoiceList(lstPrefecture, [this] { lstPrefectureClick(); });
    new ChoiceList(lsCity, [this] { lsCityClick(); });
    new ChoiceList(lsTown, [this] { lsTownClick(); });

    connect(Bt_CityFind, &QPushButton::clicked, this, guarded(this, &TAddressPanel::Bt_CityFindClick));
    connect(Ed_CityFind, &QLineEdit::textChanged, this, guarded(this, &TAddressPanel::Ed_CityFindChange));
    connect(Bt_Find, &QPushButton::clicked, this, guarded(this, &TAddressPanel::Bt_FindClick));
    connect(Ed_FindString, &QLineEdit::textChanged, this, guarded(this, &TAddressPanel::Ed_FindStringChange));
    // Same order as kanaButtons; a swapped entry would make one button jump to the letter of
    // another.
    void (TAddressPanel::*kanaHandlers[])() = { &TAddressPanel::btnTKana01Click, &TAddressPanel::btnTKana02Click,
        &TAddressPanel::btnTKana03Click, &TAddressPanel::btnTKana04Click, &TAddressPanel::btnTKana05Click,
        &TAddressPanel::btnTKana06Click, &TAddressPanel::btnTKana07Click, &TAddressPanel::btnTKana08Click,
        &TAddressPanel::btnTKana09Click, &TAddressPanel::btnTKana10Click };
    for (int i = 0; i < 10; ++i)
        connect(kanaButtons[i], &QPushButton::clicked, this, guarded(this, kanaHandlers[i]));

    new CopyOnlyField(edZip);

    // Asked anew for each copy, so the answer follows the chosen town and not the text in the
    // fields. No second callback is passed, so this panel's menus have no entry for copying
    // everything.
    auto* copier = new AnswerCopy(this, [this]() -> std::optional<CopiedAnswer> {
        const int i = chosenRow(lsTown);
        if (i < 0 || i >= static_cast<int>(TownRecs.size()) || i >= static_cast<int>(TownNames.size()))
            return std::nullopt;
        const TTownRec& t = TownRecs[i];
        // The three parts are joined as code page 932 bytes, which is what answerOf() takes. The
        // town comes from TownNames, since a name written over several records is whole only
        // there.
        return answerOf(t.Zip, std::string(t.PrefName.view()) + std::string(t.CityName.view()) + TownNames[i]);
    });
    copier->onList(lsTown);
    copier->onField(edZip);
    copier->onField(ed_Address);
}

void TAddressPanel::showPrefectures(const QStringList& names)
{
    // The old records go first, so that none of them can be matched with a row of the new set.
    forgetDataSet();
    fill(lstPrefecture, names);
}

void TAddressPanel::forgetDataSet()
{
    for (QListWidget* l : { lstPrefecture, lsCity, lsTown })
        clearSilently(l);
    CityRecs.clear();
    TownRecs.clear();
    TownNames.clear();
    TownReadings.clear();
}

void TAddressPanel::lstPrefectureClick()
{
    if (!data.dataSetUnchanged()) return;
    const int i = chosenRow(lstPrefecture);
    if (i < 0 || i >= static_cast<int>(data.PrefectureRecs.size())) return;

    // Everything below the prefecture is emptied before the read: should reading throw, no cities
    // or towns of the previous prefecture are left under the new one.
    CityRecs.clear();
    clearSilently(lsCity);
    TownRecs.clear();
    TownNames.clear();
    TownReadings.clear();
    clearSilently(lsTown);
    edZip->clear();

    const TPrefectureRec& pref = data.PrefectureRecs[i];
    CityRecs = ReadCitiesIn(data.dataFolder(), pref);
    fill(lsCity, displayNames(CityRecs));
}

void TAddressPanel::lsCityClick()
{
    if (!data.dataSetUnchanged()) return;
    const int i = chosenRow(lsCity);
    if (i < 0 || i >= static_cast<int>(CityRecs.size())) return;

    // The three town vectors are emptied together with the list, because a row number indexes all
    // of them.
    TownRecs.clear();
    TownNames.clear();
    TownReadings.clear();
    clearSilently(lsTown);

    const TCityRec& city = CityRecs[i];
    // Read before touching the reading, so a missing town.dat leaves it as it was.
    std::vector<TTownRow> rows = ReadTownRowsIn(data.dataFolder(), city);
    Ed_CityKana->setText(fromCp932(city.Kana.view()));
    QStringList names;
    // Each row adds one element to every town vector and one list item, which keeps the indexes
    // equal. The name must be converted for display before it is moved into TownNames.
    for (TTownRow& row : rows) {
        TownRecs.push_back(row.Rec);
        names << fromCp932(row.Name);
        TownNames.push_back(std::move(row.Name));
        TownReadings.push_back(std::move(row.Kana));
    }
    fill(lsTown, names);
}

void TAddressPanel::lsTownClick()
{
    if (!data.dataSetUnchanged()) return;
    const int i = chosenRow(lsTown);
    // Both vectors indexed below are checked; a row without a record or a reading leaves the
    // fields as they are.
    if (i < 0 || i >= static_cast<int>(TownRecs.size()) || i >= static_cast<int>(TownReadings.size())) return;

    const TTownRec& town = TownRecs[i];
    Ed_TownKana->setText(fromCp932(TownReadings[i]));
    edZip->setText(QString::fromStdString(FormatZipCode(town.Zip)));

    // Gives an empty string when the list has no current item, so a missing part adds nothing to
    // the address.
    auto textOf = [](const QListWidget* l) {
        const QListWidgetItem* item = l->currentItem();
        return item ? item->text() : QString();
    };
    ed_Address->setText(textOf(lstPrefecture) + textOf(lsCity) + lsTown->item(i)->text());
}

// The incremental search of the city and town lists: from the item after the
// chosen one, no wrap; a find is handled as a choice.
void TAddressPanel::FindNext(
    const QLineEdit* edit, const std::vector<std::string>& names, QListWidget* list, void (TAddressPanel::*choice)())
{
    if (!data.dataSetUnchanged()) return;
    bool ok = false;
    // The names are code page 932, so the typed text is converted before comparing. Text that does
    // not convert ends the search without a message.
    const std::string text = toCp932(edit->text(), &ok);
    if (!ok) return;
    const int found = FindNextContaining(names, chosenRow(list), text);
    // A negative result means no match, and the current choice stays. The upper bound keeps a name
    // without a list item from being chosen.
    if (found < 0 || found >= list->count()) return;
    // The handler is called right after the row is set, so a find loads the towns or shows the
    // code as a click would.
    choose(list, found);
    (this->*choice)();
}

void TAddressPanel::Bt_CityFindClick()
{
    // Searches the names taken from the records, not the item texts, which come from
    // displayNames().
    FindNext(Ed_CityFind, namesOf(CityRecs), lsCity, &TAddressPanel::lsCityClick);
}

void TAddressPanel::Ed_CityFindChange()
{
    // Runs on every change of the text, each time starting after the row the previous find chose.
    Bt_CityFindClick();
}

void TAddressPanel::Bt_FindClick()
{
    // FindNext() holds TownNames by reference while lsTownClick() runs, so that handler must not
    // change the vector.
    FindNext(Ed_FindString, TownNames, lsTown, &TAddressPanel::lsTownClick);
}

void TAddressPanel::Ed_FindStringChange()
{
    Bt_FindClick();
}

void TAddressPanel::JumpToKana(const QString& letter)
{
    if (lsTown->count() == 0) return;
    if (!data.dataSetUnchanged()) return;
    bool ok = false;
    const std::string target = toCp932(letter, &ok);
    if (!ok) return;
    // The index found among the records is used directly as a list row, which works only while
    // TownRecs and lsTown are filled one for one.
    const int found = KanaJumpIndex(TownRecs, target);
    if (found < 0 || found >= lsTown->count()) return;
    choose(lsTown, found);
    lsTownClick();
}

void TAddressPanel::btnTKana01Click()
{
    // The caption is the search key, here the first character given out in build(), ア. Changing
    // the caption of any of the ten buttons changes where it jumps.
    JumpToKana(btnTKana01->text());
}
void TAddressPanel::btnTKana02Click()
{
    JumpToKana(btnTKana02->text());
}
void TAddressPanel::btnTKana03Click()
{
    JumpToKana(btnTKana03->text());
}
void TAddressPanel::btnTKana04Click()
{
    JumpToKana(btnTKana04->text());
}
void TAddressPanel::btnTKana05Click()
{
    JumpToKana(btnTKana05->text());
}
void TAddressPanel::btnTKana06Click()
{
    JumpToKana(btnTKana06->text());
}
void TAddressPanel::btnTKana07Click()
{
    JumpToKana(btnTKana07->text());
}
void TAddressPanel::btnTKana08Click()
{
    JumpToKana(btnTKana08->text());
}
void TAddressPanel::btnTKana09Click()
{
    JumpToKana(btnTKana09->text());
}
void TAddressPanel::btnTKana10Click()
{
    JumpToKana(btnTKana10->text());
}
