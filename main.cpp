// The start routine: the application, the main window, then the update windows
// and the About box, created hidden and reused for the whole run.
#include "AddFinder.h"
#include "Platform.h"
#include "QtJapanese.h"
#include "U_AboutBox.h"
#include "U_UpdateOnLine.h"
#include "ZipInport.h"

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));

    installQtJapanese();

    TfAddressFinder window;
    // Owned by the main window: they close with it and never keep the program alive.
    auto* fileImport = new TZipInportMain(&window);
    auto* about = new TAboutBox(&window);
    auto* onlineUpdate = new TF_UpdateOnline(&window);
    window.setUpdateWindows(fileImport, onlineUpdate, about);

    window.show();
    return app.exec();
}
