#include "ProgramIcon.h"

#include "DeferredIcon.h"

#include <QDirIterator>

QIcon programIcon()
{
    // The window sets it before it is shown, and the platform may never ask
    // for it (offscreen, Wayland) or asks once the window exists.
    return deferredIcon([] {
        // One file per size (":/icons/48.png"); QIcon picks the nearest.
        QIcon icon;
        QDirIterator it(QStringLiteral(":/icons"));
        while (it.hasNext())
            icon.addFile(it.next());
        return icon;
    });
}
