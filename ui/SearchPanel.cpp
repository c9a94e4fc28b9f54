/*
 * Searches the addresses of the chosen prefectures for a piece of text and lists the hits; a click
 * on a hit splits it into a postal code field and an address field. The constructor makes the
 * widgets first and then connects them, since the connections need the finished pointers. A search
 * clears the old results, asks before covering the whole country, collects the prefecture records
 * and fills the list. The raw code page 932 lines stay in SeekHits, where line i belongs to row i
 * of lstAllSeek, so the two must be emptied and filled together.
 */
#include "SearchPanel.h"

#include "AnswerCopy.h"
#include "Operations.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "text/TextFold.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

using namespace panel;

TSearchPanel::TSearchPanel(FinderData& data_)
    : data(data_)
{
    setObjectName(QStringLiteral("PnlStr"));
    build();
    connectHandlers();
}

void TSearchPanel::build()
{
    QWidget* left = strip(this, QRect(0, 0, 125, kPanelHeight), kListAreaColour);
    Label7 = label(left, "Label7", QStringLiteral("検索範囲"), QPoint(10, 8));
    lstPrefectureAll = list(left, "lstPrefectureAll", QRect(10, 30, 105, 325), kListColour);
    // Click, Ctrl+click, Shift+click; the view also offers Ctrl+A.
    lstPrefectureAll->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Label7->setBuddy(lstPrefectureAll);

    // The panel is 745 wide (753 - 2 * 4), so what lies right of the 125-wide prefecture strip is
    // 620. Below this strip 365 - 96 = 269 remain, and the hit count ends at 243 + 20 = 263 within
    // them.
    const int stripHeight = 96;
    QWidget* top = strip(this, QRect(125, 0, kPanelWidth - 125, stripHeight), kStripColour);
    editAllSeekStr = edit(top, "editAllSeekStr", QRect(8, 14, 317, 28), gothicFont(kFontPixels, true));
    btnAllSeek = button(top, "btnAllSeek", QStringLiteral("検索"), QRect(331, 13, 70, 30));
    // The width takes what is left of the strip less a margin of 8: 620 - 411 - 8 = 201.
    chkLooseSeek = named(new QCheckBox(QStringLiteral("読み・表記ゆれも検索"), top), "chkLooseSeek",
        QRect(411, 13, kPanelWidth - 125 - 411 - 8, 30));
    chkLooseSeek->setFont(gothicFont(14));
    chkLooseSeek->setToolTip(QStringLiteral("読み（しぶや、ｼﾌﾞﾔ）や書き方の違い（霞ヶ関と霞が関、全角と半角）も"
                                            "同じとみなして検索します。"));
    editSeekZip = edit(top, "editSeekZip", QRect(8, 54, 113, 28), gothicFont(kFontPixels, true), kCodeColour);
    editSeekAddress = edit(top, "editSeekAddress", QRect(127, 54, 481, 28), gothicFont(kFontPixels, true), kCodeColour);
    // Read-only is enough here; editSeekZip gets its own key rule from CopyOnlyField in
    // connectHandlers.
    editSeekAddress->setReadOnly(true);

    QWidget* area
        = strip(this, QRect(125, stripHeight, kPanelWidth - 125, kPanelHeight - stripHeight), kListAreaColour);
    lstAllSeek = list(area, "lstAllSeek", QRect(8, 8, 601, 233), infoTipColour());
    addNothingFoundNote(lstAllSeek);
    addNoDataNote(lstAllSeek);
    lblHitCount = named(new QLabel(area), "lblHitCount", QRect(8, 243, 601, 20));
    lblHitCount->setFont(gothicFont(14));
    lblHitCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Back to the whole country in one step, whatever was chosen.
    actWholeCountry = new QAction(QStringLiteral("選択を解除して全国にする(&Z)"), lstPrefectureAll);
    actWholeCountry->setObjectName(QStringLiteral("actWholeCountry"));
    actWholeCountry->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape clears the choice only while the prefecture list has the focus, and the action must
    // be added to the list for the key to work at all.
    actWholeCountry->setShortcutContext(Qt::WidgetShortcut);
    lstPrefectureAll->addAction(actWholeCountry);
    lstPrefectureAll->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstPrefectureAll, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // popup returns at once, so the menu lives on the heap and deletes itself on closing. The
        // action belongs to the list and outlives each menu.
        auto* menu = new QMenu(lstPrefectureAll);
        menu->addAction(actWholeCountry);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(lstPrefectureAll->viewport()->mapToGlobal(pos));
    });
    // The menu's right-click must not choose one prefecture in place of several.
    lstPrefectureAll->viewport()->installEventFilter(this);

    lstPrefectureAll->setAccessibleName(QStringLiteral("検索範囲"));
    editAllSeekStr->setAccessibleName(QStringLiteral("検索する文字"));
    editSeekZip->setAccessibleName(QStringLiteral("郵便番号"));
    editSeekAddress->setAccessibleName(QStringLiteral("住所"));
    lstAllSeek->setAccessibleName(QStringLiteral("検索結果"));
    lblHitCount->setAccessibleName(QStringLiteral("検索結果の件数"));
}

void TSearchPanel::connectHandlers()
{
    // The object makes the list its parent, so it goes with the list and needs no delete here. A
    // second click on the same hit runs the handler again and refills the fields.
    new ChoiceList(lstAllSeek, [this] { lstAllSeekClick(); });
    connect(btnAllSeek, &QPushButton::clicked, this, guarded(this, &TSearchPanel::btnAllSeekClick));
    // Return in the text runs the search as 検索 does.
    connect(editAllSeekStr, &QLineEdit::returnPressed, this, guarded(this, &TSearchPanel::btnAllSeekClick));
    connect(chkLooseSeek, &QCheckBox::toggled, this, guarded(this, &TSearchPanel::chkLooseSeekClick));
    connect(actWholeCountry, &QAction::triggered, this, guarded(this, &TSearchPanel::actWholeCountryClick));
    new CopyOnlyField(editSeekZip);

    // Both functions read SeekHits when they are called, not now, so they answer for the latest
    // search. The first gives the selected row, or nothing when no row is selected; the second
    // gives every hit in list order.
    auto* copier = new AnswerCopy(
        this,
        [this]() -> std::optional<CopiedAnswer> {
            const int i = chosenRow(lstAllSeek);
            if (i < 0 || i >= static_cast<int>(SeekHits.size())) return std::nullopt;
            return answerOfHit(SeekHits[i]);
        },
        [this] {
            std::vector<CopiedAnswer> answers;
            answers.reserve(SeekHits.size());
            for (const std::string& hit : SeekHits)
                answers.push_back(answerOfHit(hit));
            return answers;
        });
    copier->onList(lstAllSeek);
    copier->onField(editSeekZip);
    copier->onField(editSeekAddress);
}

TSearchPanel::~TSearchPanel() = default;

void TSearchPanel::SetupHints()
{
    editAllSeekStr->setToolTip(QStringLiteral("住所から検索する文字を入力。"));
    lstPrefectureAll->setToolTip(QStringLiteral("クリックで選択\r\n"
                                                "Ctrlキーを押しながらクリックで複数選択\r\n"
                                                "Shiftキーを押しながらクリックで範囲選択\r\n"
                                                "Ctrl+Aで全選択"));
}

void TSearchPanel::restoreLooseSeek()
{
    // The box's own handler would only write it back.
    const QSignalBlocker block(chkLooseSeek);
    chkLooseSeek->setChecked(ReadLooseSeek(data.dataFolder()));
}

void TSearchPanel::showPrefectures(const QStringList& names)
{
    // Must come before the fill, because it empties the prefecture list too.
    forgetDataSet();
    fill(lstPrefectureAll, names);
}

// Hits and indexes describe the old set, so they go along with the rows. All clearing is silent:
// no click handler runs on a half-emptied panel.
void TSearchPanel::forgetDataSet()
{
    clearSilently(lstPrefectureAll);
    clearSilently(lstAllSeek);
    showNothingFound(lstAllSeek, false);
    showHitCount(false);
    SeekHits.clear();
    addressIndexes.clear();
}

// Counts the rows of the list, so call it after the fill. 1234 rows give "1,234 件"; before a
// search the label is blank, which keeps "0 件" for a search that found nothing.
void TSearchPanel::showHitCount(bool searched)
{
    lblHitCount->setText(
        searched ? QStringLiteral("%1 件").arg(QLocale(QLocale::Japanese).toString(lstAllSeek->count())) : QString());
}

void TSearchPanel::actWholeCountryClick()
{
    // No selection is what btnAllSeekClick takes as the whole country.
    lstPrefectureAll->clearSelection();
}

bool TSearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstPrefectureAll->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        lstPrefectureAll->setFocus(Qt::MouseFocusReason);
        // Swallowing the press keeps a multiple selection as it is. The menu still opens, since
        // its request comes as a separate event.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TSearchPanel::btnAllSeekClick()
{
    // The old results go before anything that can return early, so a replaced data set or a "no"
    // to the question leaves an empty list, not the hits of an earlier search.
    clearSilently(lstAllSeek);
    showNothingFound(lstAllSeek, false);
    showHitCount(false);
    SeekHits.clear();
    // On false the window has reloaded its data, and the prefecture rows the user chose from may
    // be gone.
    if (!data.dataSetUnchanged()) return;

    const bool everywhere = lstPrefectureAll->selectedItems().isEmpty();
    if (everywhere) {
        const QString question = QStringLiteral("都道府県が選択されていないので全国で検索します。\r\n"
                                                "特定の都道府県で検索する場合はリストで選択してください。\r\n"
                                                "続けますか？");
        if (Dialogs::yesNo(this, question, QStringLiteral("検索実行確認")) != Dialogs::Answer::Yes) return;
    }

    const WaitCursor wait;
    std::vector<TPrefectureRec> chosen;
    // Row i stands for record i, and the smaller count keeps both indexes in range. With rows 0
    // and 2 selected, records 0 and 2 are taken; with none selected, all of them.
    const int count = std::min(lstPrefectureAll->count(), static_cast<int>(data.PrefectureRecs.size()));
    for (int i = 0; i < count; ++i) {
        if (everywhere || lstPrefectureAll->item(i)->isSelected()) chosen.push_back(data.PrefectureRecs[i]);
    }

    bool ok = false;
    std::string text = toCp932(editAllSeekStr->text(), &ok);
    // The loose search first writes what the code page lacks (ゔ) as it holds it.
    if (const auto loose = LooseSearchTextToCp932(editAllSeekStr->text().toStdString());
        !ok && loose && chkLooseSeek->isChecked()) {
        text = *loose;
        ok = true;
    }
    // A character code page 932 lacks is in no name: nothing to find. The scan
    // still runs (with no text) so a missing data file is reported as usual.
    const std::string searched = ok ? text : std::string();
    // The search, the matcher's rows and the offices from one open set.
    const bool loose = chkLooseSeek->isChecked();
    const auto set = std::make_shared<const OpenSet>(data.dataFolder(), SearchParts(loose));
    std::vector<std::string> hits = SearchAddresses(set, { searched, chosen, everywhere, loose }, addressIndexes);

    // The display texts are made from the hits before these are moved into SeekHits, which keeps
    // the original bytes for splitting and copying.
    QStringList items;
    items.reserve(static_cast<qsizetype>(hits.size()));
    for (const auto& h : hits)
        items << fromCp932(h);
    SeekHits = std::move(hits);
    fill(lstAllSeek, items);
    // This and the count both look at the number of rows, so they follow the fill. With no rows
    // the note appears and the count says 0.
    showNothingFound(lstAllSeek, true);
    showHitCount(true);
}

void TSearchPanel::lstAllSeekClick()
{
    // chosenRow gives -1 when nothing is selected; the fields then keep their last values. The raw
    // line is split, not the row's text, and each part is converted afterwards.
    const int i = chosenRow(lstAllSeek);
    if (i < 0 || i >= static_cast<int>(SeekHits.size())) return;
    std::string zip;
    std::string address;
    SplitHitLine(SeekHits[i], zip, address);
    editSeekZip->setText(fromCp932(zip));
    editSeekAddress->setText(fromCp932(address));
}

void TSearchPanel::chkLooseSeekClick()
{
    // Only stores the setting. The list keeps its hits, and the next search reads the box itself.
    WriteLooseSeek(data.dataFolder(), chkLooseSeek->isChecked());
}
