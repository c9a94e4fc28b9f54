// An icon whose pictures are made at the first question about them. Qt
// decodes an icon's image files when they are added, though many icons made
// at a window's start are never drawn (a window icon the platform does not
// show, the menu bar's overflow button).
#pragma once

#include <QIcon>

#include <functional>

// The icon `make` returns, made when a picture, size or paint is first asked
// for; `make` must give an icon with pictures, since the icon is never null.
// Copies of it share the one made.
QIcon deferredIcon(std::function<QIcon()> make);
