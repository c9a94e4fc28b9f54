// Shared helpers of the window tests: data folders converted with the real
// importer, and mouse and key input that goes through the top-level QWindow,
// so that Qt routes it as on a display (grabs, hidden widgets, focus, default
// buttons) instead of handing it to the widget under test.
#pragma once

#include "AddFinder.h"
#include "ExtractLzh.h"
#include "Platform.h"
#include "U_EOrpex.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <memory>

inline QString sourceDir()
{
    return QStringLiteral(KIVONA_SOURCE_DIR);
}

// Converts a list into `folder` with the importer; empty on success, else why.
inline QString importList(const QString& csv, const QString& folder)
{
    std::string reason;
    if (!ImportKenAll(QFile::encodeName(csv).toStdString(), QFile::encodeName(folder + "/").toStdString(), &reason))
        return QString::fromStdString(reason).isEmpty() ? QStringLiteral("import failed")
                                                        : QString::fromStdString(reason);
    return {};
}

// The bundled national list extracted into `folder` with the program's own
// extractor and converted there: empty on success, else why. `extracted`
// is false when the list could not be extracted (a reason to skip).
inline QString convertBundledList(const QString& folder, bool* extracted)
{
    *extracted = false;
    std::filesystem::path csv;
    try {
        csv = ExtractLzh(QFile::encodeName(sourceDir() + "/data/ken_all.zip").toStdString(),
            QFile::encodeName(folder).toStdString());
    } catch (const std::exception& e) {
        return QStringLiteral("the bundled list could not be extracted: ") + QString::fromUtf8(e.what());
    }
    *extracted = true;
    return importList(QFile::decodeName(csv.c_str()), folder);
}

// Copies the data files of `from` into `to`, leaving out `skip`.
inline void copyDataFiles(const QString& from, const QString& to, const QString& skip = {})
{
    for (const char* name : { kPrefectureFile, kCityFile, kTownFile, kZipIndexFile }) {
        const QString n = QString::fromLatin1(name);
        if (n == skip) continue;
        QFile::remove(to + "/" + n);
        QFile::copy(from + "/" + n, to + "/" + n);
    }
}

template <typename T> T* child(QWidget* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

// --- Input through the top-level window ---------------------------------------

inline QWindow* windowOf(const QWidget* w)
{
    return w->window()->windowHandle();
}

// A point of `w` (its centre by default) in its top-level window's coordinates.
inline QPoint inWindow(const QWidget* w, QPoint local = QPoint(-1, -1))
{
    if (local == QPoint(-1, -1)) local = w->rect().center();
    return w->mapTo(w->window(), local);
}

inline void clickOn(const QWidget* w, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {},
    QPoint local = QPoint(-1, -1))
{
    QTest::mouseClick(windowOf(w), button, mods, inWindow(w, local));
}

inline void pressOn(const QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint local = QPoint(-1, -1))
{
    QTest::mousePress(windowOf(w), button, {}, inWindow(w, local));
}

// Releases over `w`, which need not be where the press was.
inline void releaseOn(const QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint local = QPoint(-1, -1))
{
    QTest::mouseRelease(windowOf(w), button, {}, inWindow(w, local));
}

// A key pressed and released in the window of `w`: it goes wherever that
// window's keyboard focus is, as a real key does.
inline void keyIn(const QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(windowOf(w), key, mods);
}

inline void clickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods = {})
{
    QListWidgetItem* item = list->item(row);
    QVERIFY2(item, "no such row");
    list->scrollToItem(item);
    clickOn(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(item).center());
}

// Types text key by key into the window of `w`, wherever its focus is (and
// follows it as it moves). Characters without a key of their own (Japanese)
// arrive as key events carrying the text, as an input method commits them.
inline void typeText(const QWidget* w, const QString& text)
{
    QWindow* window = windowOf(w);
    for (const QChar ch : text) {
        const char latin = ch.toLatin1();
        if (latin >= 0x20 && latin < 0x7f)
            QTest::keyClick(window, latin);
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Clicks into an edit and replaces its text by typing.
inline void typeInto(QLineEdit* e, const QString& text)
{
    clickOn(e);
    keyIn(e, Qt::Key_A, Qt::ControlModifier);
    keyIn(e, Qt::Key_Delete);
    typeText(e, text);
}

inline QStringList itemsOf(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

inline int selectedRow(const QListWidget* list)
{
    const auto selected = list->selectedItems();
    return selected.size() == 1 ? list->row(selected.first()) : -1;
}

// A lookup as a user makes it in the main window `w`: the code typed into the
// 郵便番号から tab's two fields, then Return; the lines it lists.
inline QStringList lookUpInWindow(QWidget* w, const QString& code)
{
    clickOn(w->findChild<QLabel*>(QStringLiteral("imgZip1")));
    typeInto(w->findChild<QLineEdit*>(QStringLiteral("edZipUpr")), code.left(3));
    typeText(w, code.mid(3));
    keyIn(w, Qt::Key_Return);
    return itemsOf(w->findChild<QListWidget*>(QStringLiteral("lsResult")));
}

inline std::unique_ptr<TfAddressFinder> openWindow(const QString& dataDir)
{
    auto window = std::make_unique<TfAddressFinder>(dataDir);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("main window did not become active");
    return window;
}
