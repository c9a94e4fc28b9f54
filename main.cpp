// The start routine: the application, the main window, then the update windows
// and the About box, created hidden and reused for the whole run.
#include "AddFinder.h"
#include "Platform.h"
#include "U_AboutBox.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    KivonaApplication::setApplicationDisplayName(QStringLiteral("Kivona"));

    // Qt's own Japanese texts, so the standard buttons read はい, いいえ, キャンセル.
    QTranslator qtJapanese;
    if (qtJapanese.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        KivonaApplication::installTranslator(&qtJapanese);

    TfAddressFinder window;
    // Owned by the main window: they close with it and never keep the program alive.
    auto* fileImport = new TZipInportMain(&window);
    auto* about = new TAboutBox(&window);
    auto* onlineUpdate = new TF_UpdateOnline(&window);
    window.setUpdateWindows(fileImport, onlineUpdate, about);

    window.show();
    return app.exec();
}
