// The start routine: the application, the data folder, the main window, then
// the update windows, created hidden and reused for the whole run.
#include "AddFinder.h"
#include "ExtractLzh.h"
#include "Platform.h"
#include "QtJapanese.h"
#include "files/DataFolderRule.h"

#include <QFile>
#include <QTimer>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    // Lets the desktop match the window to its menu entry and icon.
    KivonaApplication::setDesktopFileName(QStringLiteral(KIVONA_APP_ID));

    installQtJapanese();

    // The same rule as kivona-tool: the program's own folder when it holds the
    // data, else the user's own folder, made ready on its first use.
    const fs::path programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    ChosenDataFolder data { programFolder, true };
    FirstUse firstUse;
    QString problem;
    try {
        data = ChooseDataFolder(programFolder);
        if (!data.portable) firstUse = PrepareDataFolder(data.path, InstalledDataOf(programFolder));
    } catch (const std::exception& e) {
        problem = messageOf(e);
    }

    // The lookup by code reads it; everything else is handed the folder.
    SetDataDir(data.path);
    TfAddressFinder window(QFile::decodeName(data.path.c_str()));
    window.createUpdateWindows();

    window.show();
    // Once the window is up: a folder used for the first time gets the
    // installed national list, converted under the wait cursor.
    QTimer::singleShot(0, &window, [&] {
        if (!problem.isEmpty()) Dialogs::critical(&window, problem);
        if (firstUse.listToConvert.empty()) return;
        runHandler(&window, [&] {
            const WaitCursor wait;
            ConvertInstalledList(firstUse.listToConvert, data.path);
        });
        window.LoadPrefectures();
    });
    return app.exec();
}
