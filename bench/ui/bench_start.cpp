// The window's start, offscreen, to the first moment the event loop is idle:
// the steps of main() on a data folder given, then quit. bench_start_bare does
// the same with a bare QMainWindow, the floor to compare with; start.sh times
// both as whole processes.
//
// Usage: bench_start DATA_FOLDER
#include "AddFinder.h"
#include "Platform.h"
#include "QtJapanese.h"
#include "U_EOrpex.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
        return 2;
    }
    KivonaApplication app(argc, argv);
    KivonaApplication::setApplicationName(QStringLiteral("Kivona"));
    installQtJapanese();
    SetDataDir(argv[1]);
    TfAddressFinder window(QFile::decodeName(argv[1]));
    window.createUpdateWindows();
    window.show();
    // The same zero timer main() starts after show, then the quit behind it.
    QTimer::singleShot(0, &window, [] {});
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
