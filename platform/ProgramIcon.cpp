#include "ProgramIcon.h"

#include <QDirIterator>

QIcon programIcon()
{
    // One file per size (":/icons/48.png"); QIcon picks the nearest.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext())
        icon.addFile(it.next());
    return icon;
}
