// Turns images into a C++ source holding their pixels, so that the program
// shows them without decoding image files at start-up: the program's icon
// (its PNG images) and pictures of Qt's own styles (read from Qt's resources,
// ":/..." paths).
//   orvix-image-pixels OUT.cpp HEADER TABLE FORMAT IMAGE...
// OUT.cpp includes HEADER and defines `const PixelImage TABLE[]`, one entry
// per image in the order given, and `const int TABLECount`. FORMAT is the
// form the pixels are written in: "premultiplied" (Qt's premultiplied ARGB32,
// the form a pixmap keeps them in for painting) or "straight" (ARGB32 as the
// image has it, the form a window's icon is sent to the X server in).
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUT.cpp HEADER TABLE premultiplied|straight IMAGE...\n", argv[0]);
        return 2;
    }
    const QByteArray header = argv[2];
    const QByteArray table = argv[3];
    const QByteArray formatName = argv[4];
    if (formatName != "premultiplied" && formatName != "straight") {
        std::fprintf(stderr, "%s: the format is premultiplied or straight, not %s\n", argv[0], argv[4]);
        return 2;
    }
    const bool straight = formatName == "straight";
    const QImage::Format format = straight ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
    const QByteArray formatCode = straight ? "QImage::Format_ARGB32" : "QImage::Format_ARGB32_Premultiplied";
    QByteArray out = "// Made at build time by orvix-image-pixels.\n#include \"" + header + "\"\n\n";
    QByteArray entries = "const PixelImage " + table + "[] = {\n";
    for (int i = 5; i < argc; ++i) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "%s: cannot read the image %s\n", argv[0], argv[i]);
            return 1;
        }
        image.convertTo(format);
        const QByteArray name = "kPixels" + QByteArray::number(i - 5);
        out += "// " + QByteArray(argv[i]) + "\nstatic const quint32 " + name + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (x % 8 == 0) out += "\n   ";
                out += " 0x" + QByteArray::number(line[x], 16).rightJustified(8, '0') + "u,";
            }
        }
        out += "\n};\n";
        entries += "    {" + QByteArray::number(image.width()) + ", " + QByteArray::number(image.height()) + ", " +
                   name + ", " + formatCode + "},\n";
    }
    entries += "};\nconst int " + table + "Count = int(sizeof " + table + " / sizeof " + table + "[0]);\n";
    out += "\n" + entries;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
