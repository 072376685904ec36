#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "app/AppIcon.h"

namespace {

const QString kImages = QStringLiteral(ORVIX_TEST_SOURCE_DIR "/../data/icons/orvix-client-%1.png");
const int kSizes[] = {16, 24, 32, 48, 64, 128};

// The icon as Qt builds it from the image files themselves.
QIcon IconFromFiles() {
    QIcon icon;
    for (int size : kSizes) icon.addFile(kImages.arg(size), QSize(size, size));
    return icon;
}

QImage Pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// The compiled-in pixels are the images of data/icons: the desktop gets the
// same sizes, and every picture drawn from the icon (the window icon, the
// about box's picture at its odd size, sizes in between) is the same, pixel
// for pixel.
TEST(AppIconPixels, DrawLikeTheIconImages) {
    const QIcon icon = AppIcon();
    const QIcon files = IconFromFiles();
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QList<QSize> expected;
    for (int size : kSizes) expected << QSize(size, size);
    EXPECT_EQ(sizes, expected);
    ASSERT_EQ(files.availableSizes().size(), std::size(kSizes)) << "the image files did not load";

    const QSize asked[] = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128},
                           {20, 20}, {66, 50}, {100, 100}, {256, 256}, {12, 12}};
    for (const QSize size : asked) {
        const QImage mine = Pixels(icon.pixmap(size));
        const QImage theirs = Pixels(files.pixmap(size));
        ASSERT_FALSE(theirs.isNull());
        EXPECT_EQ(mine.size(), theirs.size()) << size.width() << "x" << size.height();
        EXPECT_TRUE(mine == theirs) << "the pictures differ at " << size.width() << "x" << size.height();
    }
}

// The icon a window carries on the desktop: the X server is sent each size
// in straight ARGB32, and gets the image files' pixels unchanged, the
// half-transparent ones at the edges too.
TEST(AppIconPixels, WindowIconIsTheImagesExactly) {
    const QIcon icon = AppWindowIcon();
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const QImage file = QImage(kImages.arg(size)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(file.isNull()) << "the image file did not load";
        const QImage sent = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(sent.size(), file.size());
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) differing += sent.pixel(x, y) != file.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
