/*
 * Turns a chosen address into clipboard text, from the copy key or a context menu. The owner
 * supplies callbacks that are asked when the key is pressed or the menu opens, so no answer is
 * stored here. A menu entry carries the text made at opening, so it copies what was chosen at that
 * moment.
 */
#include "AnswerCopy.h"

#include "Platform.h"
#include "U_EOrpex.h"
#include "text/WrittenText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

namespace {

// The clipboard, and the primary selection for a middle click.
void copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // Platforms such as Windows have no selection clipboard, so it is asked for first.
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
}

QString both(const CopiedAnswer& a)
{
    // Gives, for example, 〒100-0001, a blank and the address.
    return QStringLiteral("〒") + a.code + QLatin1Char(' ') + a.address;
}

void showMenu(QMenu* menu, const QPoint& globalPos)
{
    // popup() returns before an entry is picked, so the menu has to delete itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace

CopiedAnswer answerOf(std::int32_t zip, std::string_view cp932Address)
{
    // The cleaning works on code page 932 bytes and so comes before the conversion.
    return { QString::fromStdString(FormatZipCode(zip)), fromCp932(CleanAddressText(cp932Address)) };
}

CopiedAnswer answerOfHit(std::string_view hitLine)
{
    std::string zip;
    std::string address;
    SplitHitLine(hitLine, zip, address);
    return { fromCp932(zip), fromCp932(CleanAddressText(address)) };
}

AnswerCopy::AnswerCopy(QObject* parent, Chosen chosen_, All all_)
    : QObject(parent)
    , chosen(std::move(chosen_))
    , all(std::move(all_))
{
}

void AnswerCopy::onList(QListWidget* list)
{
    list->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
        auto* menu = new QMenu(list);
        addActions(menu, static_cast<bool>(all));
        // A scroll area reports the position relative to its viewport, not to its frame.
        showMenu(menu, list->viewport()->mapToGlobal(pos));
    });
}

void AnswerCopy::onField(QLineEdit* field)
{
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(field, &QWidget::customContextMenuRequested, this, [this, field](const QPoint& pos) {
        // The custom policy replaces the field's own menu, so its usual entries are created here;
        // the caller owns this menu, and showMenu() has it deleted.
        QMenu* menu = field->createStandardContextMenu();
        menu->addSeparator();
        addActions(menu, false);
        showMenu(menu, field->mapToGlobal(pos));
    });
}

void AnswerCopy::addActions(QMenu* menu, bool withAll) const
{
    const std::optional<CopiedAnswer> answer = chosen();
    auto item = [&](const QString& caption, const QString& text) {
        // The text is captured by value, because `answer` is gone by the time the entry is picked.
        QAction* a = menu->addAction(caption, menu, [text] { copy(text); });
        // Without a chosen answer the entries are still listed, but disabled.
        a->setEnabled(answer.has_value());
    };
    item(QStringLiteral("郵便番号と住所をコピー"), answer ? both(*answer) : QString());
    item(QStringLiteral("郵便番号をコピー"), answer ? answer->code : QString());
    item(QStringLiteral("住所をコピー"), answer ? answer->address : QString());
    // Leaving here also keeps an empty `all` from being called, which would throw.
    if (!withAll) return;
    const std::vector<CopiedAnswer> answers = all();
    // One a line, code and address a tab apart: ready for a spreadsheet.
    QString lines;
    for (const CopiedAnswer& a : answers)
        lines += a.code + QLatin1Char('\t') + a.address + QLatin1Char('\n');
    QAction* everything = menu->addAction(QStringLiteral("すべてコピー"), menu, [lines] { copy(lines); });
    everything->setEnabled(!answers.empty());
}

bool AnswerCopy::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // The list's own copy would take the row's text, notes and all.
        if (const auto answer = chosen()) copy(both(*answer));
        // The key is taken even when nothing is chosen: the clipboard then stays as it was and the
        // list does not copy its own text.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
