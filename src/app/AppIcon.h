#pragma once
// The program's icon for its windows, from images made beforehand at the
// sizes the desktop asks for (data/icons, rendered from data/orvix-client.svg).
// Drawing the SVG at start-up would load Qt's SVG support and render five
// sizes before the first window shows.
#include <QIcon>

QIcon AppIcon();
