#pragma once
// A picture whose pixels are compiled into the program, made at build time
// from an image file by orvix-image-pixels: shown without an image file being
// read or decoded at start-up.
#include <QImage>

struct PixelImage {
    int width;
    int height;
    const quint32* pixels;  // row by row
    QImage::Format format;  // ARGB32, premultiplied or straight

    // The image borrows the compiled-in pixels; a pixmap made from it does
    // too, and nothing is copied unless it is painted on.
    QImage Image() const {
        return QImage(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, format);
    }
};
