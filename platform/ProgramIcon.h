// The program icon, shared by every window and the About box.
#pragma once

#include <QIcon>

// The postal mark on red, the picture the desktop shows for the program: the
// PNGs rendered from dist/'s drawing, bundled into the program.
QIcon programIcon();
