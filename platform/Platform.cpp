#include "Platform.h"

#include "DeferredIcon.h"
#include "text/Cp932.h"

#include <QCursor>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>

#include <utility>

QString fromCp932(std::string_view bytes)
{
    return QString::fromStdString(Cp932ToUtf8(bytes));
}

std::string toCp932(const QString& text, bool* ok)
{
    auto bytes = Utf8ToCp932(text.toStdString());
    if (ok) *ok = bytes.has_value();
    return bytes ? *bytes : std::string();
}

QFont gothicFont(int pixels, bool bold)
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& name : { QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                 QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"), QStringLiteral("Noto Sans CJK JP") }) {
            if (families.contains(name)) return name;
        }
        return QString();
    }();
    QFont font;
    if (!family.isEmpty()) font.setFamily(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

namespace Dialogs {
namespace {

    bool testMode = false;
    QList<Answer> queued;
    QList<Shown> shown;

    QString captionOr(const QString& caption)
    {
        return caption.isEmpty() ? QApplication::applicationName() : caption;
    }

    Answer record(
        const QString& kind, const QString& caption, const QString& text, Answer fallback, const QString& details = {})
    {
        shown.append({ kind, caption, text, details });
        return queued.isEmpty() ? fallback : queued.takeFirst();
    }

} // namespace

void message(QWidget* parent, const QString& text, const QString& caption, const QString& details)
{
    if (testMode) {
        record("information", captionOr(caption), text, Answer::Ok, details);
        return;
    }
    QMessageBox box(QMessageBox::Information, captionOr(caption), text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

void warning(QWidget* parent, const QString& text, const QString& caption)
{
    if (testMode) {
        record("warning", captionOr(caption), text, Answer::Ok);
        return;
    }
    QMessageBox::warning(parent, captionOr(caption), text);
}

Answer okCancel(QWidget* parent, const QString& text, const QString& caption)
{
    if (testMode) return record("question", caption, text, Answer::Cancel);
    const auto b = QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return b == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

Answer yesNo(QWidget* parent, const QString& text, const QString& caption)
{
    if (testMode) return record("question", caption, text, Answer::No);
    const auto b = QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return b == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void critical(QWidget* parent, const QString& text)
{
    if (testMode) {
        record("critical", captionOr({}), text, Answer::Ok);
        return;
    }
    QMessageBox::critical(parent, captionOr({}), text);
}

void setTestMode(bool on)
{
    testMode = on;
    queued.clear();
    shown.clear();
}

void queueAnswer(Answer answer)
{
    queued.append(answer);
}

QList<Shown> takeShown()
{
    return std::exchange(shown, {});
}

} // namespace Dialogs

QString messageOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void runHandler(QWidget* window, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        Dialogs::critical(window, messageOf(e));
    }
}

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

namespace {

// Every menu bar makes its overflow button at once, and the style reads the
// button's PNGs for it: the first image of the start, which also makes Qt
// look through its image format plugins. The button shows only when the
// window is too narrow for the menus; its icon is made when it is drawn.
class DeferredOverflowIcon : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        // The arrow's direction is the only thing the style takes from the option.
        QStyleOption direction;
        direction.direction = option ? option->direction : QGuiApplication::layoutDirection();
        const QPointer<QStyle> base = baseStyle();
        return deferredIcon(
            [base, icon, direction] { return base ? base->standardIcon(icon, &direction, nullptr) : QIcon(); });
    }
};

} // namespace

KivonaApplication::KivonaApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Over the style Qt chose (the desktop's, or -style).
    setStyle(new DeferredOverflowIcon(style()));
    setFont(gothicFont(12));
}

namespace {

// Return or the keypad Enter, alone, on a focused push button: press it.
bool pressFocusedButton(QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(receiver);
    if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
    // A held key presses once, not at the repeat rate.
    if (!key->isAutoRepeat()) button->click();
    return true;
}

// The focus frame shows after a Tab only; show it too when the program put
// the focus on a button, so the button Enter presses can be seen.
void showFocusFrame(QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::FocusIn) return;
    auto* button = qobject_cast<QPushButton*>(receiver);
    if (!button) return;
    switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return;
    default:
        button->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        button->update();
    }
}

} // namespace

bool KivonaApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        if (pressFocusedButton(receiver, event)) return true;
        showFocusFrame(receiver, event);
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Dialogs::critical(QApplication::activeWindow(), messageOf(e));
    }
    return false;
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}
