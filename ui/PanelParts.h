// What the main window and its three mode panels share: the design's colours
// and measures, the factories of its controls, and the list and code field
// habits that more than one mode has.
#pragma once

#include "U_EOrpex.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What every mode reads of the data set the window shows. The main window is one.
class FinderData {
public:
    // The prefectures of the set: item i of lstPrefecture and lstPrefectureAll carries record i.
    std::vector<TPrefectureRec> PrefectureRecs;

    const std::filesystem::path& dataFolder() const { return folder; }
    // True when the four files are still those read; otherwise the window
    // reloads as after an update and the caller has nothing left to work on.
    virtual bool dataSetUnchanged() = 0;

protected:
    explicit FinderData(std::filesystem::path dataFolder)
        : folder(std::move(dataFolder))
    {
    }
    ~FinderData() = default;

private:
    const std::filesystem::path folder;
};

namespace panel {

// Colours are given as Windows stores them (0x00BBGGRR).
inline QColor bgr(quint32 v)
{
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}
inline const QColor kStripColour = bgr(11141004);
inline const QColor kListAreaColour = bgr(16771513);
inline const QColor kListColour = bgr(14155775);
inline const QColor kCodeColour = bgr(12713983);
inline const QColor kReadingColour = bgr(13820415);

// A panel's measures; the main window places the panels.
inline constexpr int kClientWidth = 753;
inline constexpr int kPanelLeft = 4;
inline constexpr int kPanelWidth = kClientWidth - 2 * kPanelLeft;
inline constexpr int kPanelHeight = 365;
inline constexpr int kStripHeight = 44;

// Lists and buttons of the main window use a 16-pixel font; list rows are
// 16 pixels high.
inline constexpr int kFontPixels = 16;
inline constexpr int kRowHeight = 16;

void setBackground(QWidget* w, QPalette::ColorRole role, const QColor& colour);
// Text in `colour` in every state, on what lies behind the label.
void setTextColour(QLabel* label, const QColor& colour);
QFrame* strip(QWidget* parent, const QRect& geometry, const QColor& colour);

template <typename W> W* named(W* w, const char* name, const QRect& geometry)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

QLineEdit* edit(
    QWidget* parent, const char* name, const QRect& geometry, const QFont& font, const QColor& colour = Qt::white);
QListWidget* list(QWidget* parent, const char* name, const QRect& geometry, const QColor& colour);
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& geometry);
QLabel* label(QWidget* parent, const char* name, const QString& caption, const QPoint& at);

// The system's colour for info tips, as the result lists use it.
QColor infoTipColour();

template <typename Rec> std::vector<std::string> namesOf(const std::vector<Rec>& recs)
{
    std::vector<std::string> names;
    names.reserve(recs.size());
    for (const auto& r : recs)
        names.push_back(r.Name.str());
    return names;
}

// What a list shows of its records.
QStringList displayNames(const std::vector<TPrefectureRec>& recs);
QStringList displayNames(const std::vector<TCityRec>& recs);
QStringList displayNames(const std::vector<TTownRec>& recs);

// Fills a list in one batch with painting off and without announcing a change
// of selection.
void fill(QListWidget* list, const QStringList& items);
// Clears a list without announcing a change of selection: no handler runs.
void clearSilently(QListWidget* list);
// Selects a row as the program's own choice; the caller runs the handler itself.
void choose(QListWidget* list, int row);
// The row of a list whose item is selected, or -1.
int chosenRow(const QListWidget* list);

// A result list that says, in grey in its empty viewport, that a search found
// nothing ("該当する住所はありません"): not an item, not a box. Hidden until told.
void addNothingFoundNote(QListWidget* list);
void showNothingFound(QListWidget* list, bool shown);

// A list of a window without data says, in grey in its viewport, where the
// data comes from and which menu fetches it. Hidden until told.
void addNoDataNote(QListWidget* list);
void showNoData(QListWidget* list, bool shown);

// A list whose handler runs once for every click on an item, chosen or not,
// and once for every change by the keyboard. A change of selection covers
// clicks on another item and the keys; the mouse filter of the list's viewport
// covers the click on the item already chosen and keeps a click on the empty
// area (or with the middle button) from changing the choice. A right-click
// chooses as a left one does, before the list's menu opens.
class ChoiceList : public QObject {
public:
    ChoiceList(QListWidget* list, std::function<void()> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* const list;
    const std::function<void()> handler;
};

// A code field that shows a result to copy, not a place to type (edZip,
// editSeekZip): typed characters (Backspace too) are dropped, Ctrl
// combinations and keys without a character (arrows, Delete) still work.
class CopyOnlyField : public QObject {
public:
    explicit CopyOnlyField(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool edZipKeyDown(QKeyEvent* event);
    bool edZipKeyPress(QKeyEvent* event);
    void edZipKeyUp();

    bool CtrlDown = false;
};

} // namespace panel
