/*
 * Loads Qt's Japanese catalogue and installs it on the application object, which must be created
 * first.
 */
#include "QtJapanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtJapanese()
{
    // Lives as long as the application that uses it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    // Loading or installing failed; without this the unused translator would stay until its parent
    // is destroyed.
    delete translator;
    return false;
}
