#include "app/AppIcon.h"

#include <QPixmap>

QIcon AppIcon() {
    QIcon icon;
    for (int i = 0; i < kAppIconImagesCount; ++i) icon.addPixmap(QPixmap::fromImage(kAppIconImages[i].Image()));
    return icon;
}
