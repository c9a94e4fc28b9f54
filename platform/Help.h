// The help menu item and F1.
#pragma once

#include <QString>

class QWidget;

// The original help file, OrpexHelp.chm, when the data folder holds one (a
// user carrying it over from the original program, with a viewer for it);
// otherwise the program's own HTML page in the desktop's browser. A help that
// cannot be opened is said in a box over `parent`, with the file's path: also
// when xdg-open is there but finds no browser, once it has given up. Folders
// end in a separator or not, either way.
void OpenProgramHelp(QWidget* parent, const QString& dataFolder, const QString& programFolder);
