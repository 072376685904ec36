// Turns the program's icon images (PNG) into a C++ source holding their
// pixels, so that the program shows its icon without decoding images at
// start-up.
//   orvix-icon-pixels OUT.cpp IMAGE.png...
// Each image must be square; the pixels are written as Qt's premultiplied
// ARGB32 values, the form a pixmap keeps them in.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.cpp IMAGE.png...\n", argv[0]);
        return 2;
    }
    QByteArray out =
        "// Made at build time by orvix-icon-pixels from the icon images in data/icons.\n"
        "#include \"app/AppIcon.h\"\n\n";
    QByteArray table = "const AppIconImage kAppIconImages[] = {\n";
    for (int i = 2; i < argc; ++i) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "%s: %s is not a square image\n", argv[0], argv[i]);
            return 1;
        }
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        const QByteArray name = "kPixels" + QByteArray::number(image.width());
        out += "static const quint32 " + name + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (x % 8 == 0) out += "\n   ";
                out += " 0x" + QByteArray::number(line[x], 16).rightJustified(8, '0') + "u,";
            }
        }
        out += "\n};\n";
        table += "    {" + QByteArray::number(image.width()) + ", " + name + "},\n";
    }
    table += "};\nconst int kAppIconImageCount = int(sizeof kAppIconImages / sizeof kAppIconImages[0]);\n";
    out += "\n" + table;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
