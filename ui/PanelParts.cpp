#include "PanelParts.h"

#include "Platform.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace panel {

void setBackground(QWidget* w, QPalette::ColorRole role, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    if (role == QPalette::Base) pal.setColor(QPalette::Inactive, role, colour);
    w->setPalette(pal);
    if (role == QPalette::Window) w->setAutoFillBackground(true);
}

void setTextColour(QLabel* label, const QColor& colour)
{
    // A palette of its own rather than a style sheet, which would bring in the
    // style sheet machinery at the start; a label draws no background. Both
    // roles: on a list's viewport a label takes the list's Base and Text roles.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    label->setPalette(pal);
}

QFrame* strip(QWidget* parent, const QRect& geometry, const QColor& colour)
{
    auto* frame = new QFrame(parent);
    frame->setGeometry(geometry);
    setBackground(frame, QPalette::Window, colour);
    return frame;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& geometry, const QFont& font, const QColor& colour)
{
    auto* e = named(new QLineEdit(parent), name, geometry);
    e->setFont(font);
    setBackground(e, QPalette::Base, colour);
    return e;
}

namespace {

    // Every row of a list the same fixed height, whatever the font's leading.
    class FixedRows : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            return { QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight };
        }
    };

    template <typename Rec> QStringList namesShown(const std::vector<Rec>& recs)
    {
        QStringList names;
        names.reserve(static_cast<qsizetype>(recs.size()));
        for (const auto& r : recs)
            names << fromCp932(r.Name.view());
        return names;
    }

} // namespace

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

QColor infoTipColour()
{
    return QGuiApplication::palette().color(QPalette::ToolTipBase);
}

QStringList displayNames(const std::vector<TPrefectureRec>& recs)
{
    return namesShown(recs);
}
QStringList displayNames(const std::vector<TCityRec>& recs)
{
    return namesShown(recs);
}
QStringList displayNames(const std::vector<TTownRec>& recs)
{
    return namesShown(recs);
}

// Item-by-item inserts of a large hit list would lay the view out again for every row.
void fill(QListWidget* list, const QStringList& items)
{
    const QSignalBlocker block(list);
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(items);
    list->setUpdatesEnabled(true);
}

void clearSilently(QListWidget* list)
{
    const QSignalBlocker block(list);
    list->clear();
}

void choose(QListWidget* list, int row)
{
    const QSignalBlocker block(list);
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
}

int chosenRow(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected()) return -1;
    return list->row(item);
}

namespace {

    // The hints' grey: CSS "gray", not Qt::gray.
    const QColor kHintGrey(128, 128, 128);

} // namespace

void addNothingFoundNote(QListWidget* list)
{
    auto* note = new QLabel(QStringLiteral("該当する住所はありません"), list->viewport());
    note->setObjectName(QStringLiteral("nothingFound"));
    note->setFont(list->font());
    // Grey as a hint is, whatever the list's own palette and the style make of a label.
    setTextColour(note, kHintGrey);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->move(6, 6);
    // Sized when first shown (showNothingFound): most lists never show it,
    // and measuring its text at the start cost nearly as much as the list.
    note->hide();
}

void showNothingFound(QListWidget* list, bool shown)
{
    auto* note = list->viewport()->findChild<QLabel*>(QStringLiteral("nothingFound"));
    if (!note) return;
    const bool visible = shown && list->count() == 0;
    if (visible && !note->testAttribute(Qt::WA_Resized)) note->adjustSize();
    note->setVisible(visible);
}

void addNoDataNote(QListWidget* list)
{
    auto* note = new QLabel(QStringLiteral("郵便番号データがありません。\n"
                                           "日本郵便が公開している郵便番号データを、メニューの「ファイル」→"
                                           "「郵便番号データの更新」→「オンライン更新」でダウンロードするか、"
                                           "「ファイル更新」で手元の ken_all.zip や KEN_ALL.CSV から取り込んで"
                                           "ください。"),
        list->viewport());
    note->setObjectName(QStringLiteral("noData"));
    note->setFont(gothicFont(14));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(note, kHintGrey);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->hide();
}

void showNoData(QListWidget* list, bool shown)
{
    if (auto* note = list->viewport()->findChild<QLabel*>(QStringLiteral("noData"))) {
        // The list's inside, known before the viewport is laid out.
        note->setGeometry(6, 6, list->contentsRect().width() - 12, list->contentsRect().height() - 12);
        note->setVisible(shown);
    }
}

ChoiceList::ChoiceList(QListWidget* list_, std::function<void()> handler_)
    : QObject(list_)
    , list(list_)
    , handler(std::move(handler_))
{
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { runHandler(list->window(), handler); });
    list->viewport()->installEventFilter(this);
}

// A press of any button on the list's viewport, before the view sees it.
bool ChoiceList::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the viewport still sends events while the list is
    // being destroyed, when the list is no longer a scroll area to ask.
    if ((event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        || watched != list->viewport())
        return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    const QModelIndex index = list->indexAt(me->position().toPoint());
    // The left and the right button choose (the right one before its menu
    // opens, so the menu acts on the row under the pointer); the empty area
    // below the last item changes nothing: the view would clear the choice.
    const bool choosing = me->button() == Qt::LeftButton || me->button() == Qt::RightButton;
    if (!choosing || !index.isValid()) {
        if (choosing) list->setFocus(Qt::MouseFocusReason);
        return true;
    }
    if (index.row() != chosenRow(list)) {
        if (me->button() == Qt::LeftButton) return false; // the change of selection runs the handler
        // The view would not choose with the right button; as a click does,
        // and the change of selection runs the handler.
        list->setFocus(Qt::MouseFocusReason);
        list->setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
        return true;
    }
    // The item already chosen: the view would change nothing (or, with Ctrl,
    // drop the choice); the click counts all the same. Qt hands a widget the
    // second press of a double click as the double-click event alone, so that
    // one is a click too.
    list->setFocus(Qt::MouseFocusReason);
    runHandler(list->window(), handler);
    return true;
}

CopyOnlyField::CopyOnlyField(QLineEdit* field)
    : QObject(field)
{
    field->installEventFilter(this);
    // Composed input would bypass the key events the rule works on.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
}

bool CopyOnlyField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        return !(edZipKeyDown(ke) && edZipKeyPress(ke));
    }
    if (event->type() == QEvent::KeyRelease) edZipKeyUp();
    return QObject::eventFilter(watched, event);
}

bool CopyOnlyField::edZipKeyDown(QKeyEvent* event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) CtrlDown = true;
    return true;
}

bool CopyOnlyField::edZipKeyPress(QKeyEvent* event)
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

void CopyOnlyField::edZipKeyUp()
{
    CtrlDown = false;
}

} // namespace panel
