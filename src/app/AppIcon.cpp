#include "app/AppIcon.h"

#include <QImage>
#include <QPixmap>

QIcon AppIcon() {
    QIcon icon;
    for (int i = 0; i < kAppIconImageCount; ++i) {
        const AppIconImage& image = kAppIconImages[i];
        // The image only borrows the compiled-in pixels; the pixmap copies them.
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(image.pixels), image.size, image.size,
                                                 image.size * 4, QImage::Format_ARGB32_Premultiplied)));
    }
    return icon;
}
