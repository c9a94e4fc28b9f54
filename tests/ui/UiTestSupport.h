// Shared helpers of the window tests: data folders converted with the real
// importer, and real mouse clicks on list items and tab pictures.
#pragma once

#include "AddFinder.h"
#include "Platform.h"
#include "U_EOrpex.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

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

inline void clickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods = {})
{
    QListWidgetItem* item = list->item(row);
    QVERIFY2(item, "no such row");
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(item).center());
}

// Types text key by key; characters without a key of their own (Japanese)
// arrive as key events carrying the text, as an input method commits them.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        const char latin = ch.toLatin1();
        if (latin >= 0x20 && latin < 0x7f)
            QTest::keyClick(widget, latin);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Types where the keyboard focus is, following it as it moves.
inline void typeAtFocus(const QString& text)
{
    for (const QChar ch : text)
        typeText(QApplication::focusWidget(), QString(ch));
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

inline std::unique_ptr<TfAddressFinder> openWindow(const QString& dataDir)
{
    auto window = std::make_unique<TfAddressFinder>(dataDir);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("main window did not become active");
    return window;
}
