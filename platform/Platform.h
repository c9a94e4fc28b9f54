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
    QString kind; // "information", "question", "critical"
    QString caption;
    QString text;
};

void message(QWidget* parent, const QString& text, const QString& caption = QString());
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

// Runs an event handler; an exception that leaves it ends the handler and shows
// its message in the standard error box, and the program goes on.
void runHandler(QWidget* window, const std::function<void()>& handler);

// Wraps a member handler for connect(): connect(b, &QPushButton::clicked, this, guarded(this, &T::bClick)).
template <typename W> auto guarded(W* window, void (W::*handler)())
{
    return [window, handler] { runHandler(window, [&] { (window->*handler)(); }); };
}

// The wait cursor for the lifetime of a scope, restored on every way out.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The application: a backstop that turns an exception escaping any event into
// the standard error box instead of ending the program. Its default font is
// gothicFont(12), so every window and message box shares it.
class KivonaApplication : public QApplication {
public:
    KivonaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

QString messageOf(const std::exception& e);
