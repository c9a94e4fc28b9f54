// Our thin layer over Qt for what the windows expect of a desktop platform:
// the standard error box for an exception that leaves an event handler, the
// plain message boxes, the wait cursor, and the code page 932 text boundary.
#pragma once

#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

QString fromCp932(std::string_view bytes);

// The Japanese proportional Gothic every window uses: "ＭＳ Ｐゴシック" where it
// is installed, else the one Debian ships; sizes in pixels.
QFont gothicFont(int pixels, bool bold = false);
// Text that code page 932 cannot hold comes back empty with ok == false.
std::string toCp932(const QString& text, bool* ok = nullptr);

// Every message box of the program goes through here, so that tests can record
// them and answer them instead of a person.
namespace Dialogs {

enum class Answer { Ok, Cancel, Yes, No };

struct Shown {
    QString kind; // "information", "warning", "question", "critical"
    QString caption;
    QString text;
    QString details; // the box's detailed text, shown on request
};

// `details`, when given, says why in the box's expandable detailed text, so
// the box itself keeps its short fixed text.
void message(
    QWidget* parent, const QString& text, const QString& caption = QString(), const QString& details = QString());
// A failure the user should read: the warning icon, the reason in the text.
void warning(QWidget* parent, const QString& text, const QString& caption = QString());
Answer okCancel(QWidget* parent, const QString& text, const QString& caption);
Answer yesNo(QWidget* parent, const QString& text, const QString& caption);
// The standard error box.
void critical(QWidget* parent, const QString& text);

// Test mode: boxes are not shown but recorded; questions take queued answers
// (Cancel / No when none is queued).
void setTestMode(bool on);
void queueAnswer(Answer answer);
QList<Shown> takeShown();

} // namespace Dialogs

// Why every handler is wrapped: the windows work as the original platform's
// did, where an exception that leaves an event handler ends that handler only,
// the standard error box shows its message and the program goes on. Qt gives
// no such guarantee: an exception thrown through its event dispatch is
// undefined behaviour and usually ends the process. So each handler is run
// through runHandler (or connected with guarded()), which catches it at the
// handler's own edge, with the handler's window as the box's parent.
//
// Runs an event handler; an exception that leaves it ends the handler and shows
// its message in the standard error box, and the program goes on.
void runHandler(QWidget* window, const std::function<void()>& handler);

// Wraps a member handler for connect(): connect(b, &QPushButton::clicked, this, guarded(this, &T::bClick)).
template <typename W> auto guarded(W* window, void (W::*handler)())
{
    return [window, handler] { runHandler(window, [&] { (window->*handler)(); }); };
}

// Centres a top-level window, frame included, on the available area of its
// screen (the desktop without its panels). The one way every window is centred.
void centreOnScreen(QWidget* window);

// The wait cursor for the lifetime of a scope, restored on every way out.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The application.
//
// notify() is a backstop, not the way errors are meant to travel: an event
// override (a paint, a resize, an event filter) that throws and was not
// wrapped would otherwise take the program down. It shows the message in the
// standard error box over the active window; a wrapped handler never reaches it.
//
// It also gives every window the keyboard habits of the original platform,
// in one place instead of in each dialog:
// - Return and the keypad Enter press the push button that has the focus. No
//   button is made a default for this, so Enter in an edit stays the edit's.
// - When the program moves the focus to a button (not the mouse), the window
//   shows the focus frame, as after a Tab, so the user sees which button
//   Enter will press.
// Its default font is gothicFont(12), so every window and message box shares it.
class KivonaApplication : public QApplication {
public:
    KivonaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

QString messageOf(const std::exception& e);
