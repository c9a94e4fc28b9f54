// The artwork the main window paints for itself at start-up: the three looks
// of each mode tab.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

enum class TabLook { Idle, Pressed, Active };

inline constexpr int kTabWidth = 142;
inline constexpr int kTabHeight = 37;

// A tab picture: the label on a gradient (blue-white idle, orange-white active;
// pressed adds a dark frame), a thin red frame and corners in the window's red.
QPixmap paintTabPicture(const QString& label, TabLook look, const QFont& font, qreal devicePixelRatio = 1.0);
