#pragma once
// The program's icon for its windows, from images made beforehand at the
// sizes the desktop asks for (data/icons, rendered from data/orvix-client.svg).
// Their pixels are compiled in (made at build time from those images): the
// window shows its icon without Qt's SVG support, image decoders or image
// plugins being loaded at start-up.
#include <QIcon>

#include "platform/gui/PixelImage.h"

// The icon for pictures drawn in the program (the about box's), at any size.
QIcon AppIcon();
// The icon the program's windows carry on the desktop, at the sizes made.
QIcon AppWindowIcon();

// The icon's sizes, square, from the smallest, in straight ARGB32.
extern const PixelImage kAppIconImages[];
extern const int kAppIconImagesCount;
