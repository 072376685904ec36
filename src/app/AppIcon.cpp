#include "app/AppIcon.h"

#include <QPixmap>

QIcon AppIcon() {
    QIcon icon;
    for (int i = 0; i < kAppIconImagesCount; ++i) icon.addPixmap(QPixmap::fromImage(kAppIconImages[i].Image()));
    return icon;
}

// The pixmaps keep the straight pixels the window system is sent, without a
// copy. In Qt's usual premultiplied form each size would be copied and turned
// back for it, a half-transparent pixel changed on the way.
QIcon AppWindowIcon() {
    QIcon icon;
    for (int i = 0; i < kAppIconImagesCount; ++i)
        icon.addPixmap(QPixmap::fromImage(kAppIconImages[i].Image(), Qt::NoFormatConversion));
    return icon;
}
