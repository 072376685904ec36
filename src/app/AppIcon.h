#pragma once
// The program's icon for its windows, from images made beforehand at the
// sizes the desktop asks for (data/icons, rendered from data/orvix-client.svg).
// Their pixels are compiled in (made at build time from those images): the
// window shows its icon without Qt's SVG support, image decoders or image
// plugins being loaded at start-up.
#include <QIcon>

QIcon AppIcon();

// One size of the icon: size x size premultiplied ARGB32 pixels, row by row.
struct AppIconImage {
    int size;
    const quint32* pixels;
};
extern const AppIconImage kAppIconImages[];
extern const int kAppIconImageCount;
