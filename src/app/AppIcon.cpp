#include "app/AppIcon.h"

#include <QPixmap>

namespace {

QIcon IconFromPixels(Qt::ImageConversionFlags flags) {
    QIcon icon;
    for (int i = 0; i < kAppIconImagesCount; ++i) icon.addPixmap(QPixmap::fromImage(kAppIconImages[i].Image(), flags));
    return icon;
}

} // namespace

QIcon AppIcon() { return IconFromPixels(Qt::AutoColor); }

// The pixmaps keep the straight pixels the window system is sent, without a
// copy. In Qt's usual premultiplied form each size would be copied and turned
// back for it, a half-transparent pixel changed on the way.
QIcon AppWindowIcon() { return IconFromPixels(Qt::NoFormatConversion); }
