// The program icon, shared by every window and the About box.
#pragma once

#include <QIcon>

// The postal mark on red, in the sizes a window system asks for.
QIcon programIcon();
