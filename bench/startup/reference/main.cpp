// The reference of the start-up benchmark: the least a Qt Widgets program does
// to show a window, at the size of the client's main window. Without options
// that is all it does. The options add, one by one, things the client does
// before its window shows, so that the benchmark can tell where the client's
// extra time goes:
//   --size WxH         the window's size (the client's as it shows on this
//                      display; 498x460, the client's design size, without it)
//   --load lib1,lib2   load these shared libraries first (the client links them)
//   --text             the window shows a line of text (fonts are set up)
//   --icon file        the application's window icon, from this file
//   --controls         a main window with the client's controls as plain Qt
//                      widgets, in place of the line of text
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>

#include "Controls.h"

int main(int argc, char** argv) {
    bool text = false;
    bool controls = false;
    const char* icon = nullptr;
    int width = 498, height = 460;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0) {
            text = true;
        } else if (std::strcmp(argv[i], "--controls") == 0) {
            controls = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) return 2;
        } else if (std::strcmp(argv[i], "--icon") == 0 && i + 1 < argc) {
            icon = argv[++i];
        } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            std::string libs = argv[++i];
            for (size_t at = 0; at <= libs.size();) {
                const size_t comma = libs.find(',', at);
                const std::string lib = libs.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                if (!lib.empty() && !dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL)) return 3;
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        }
    }

    QApplication app(argc, argv);
    if (icon) QApplication::setWindowIcon(QIcon(QString::fromLocal8Bit(icon)));
    if (controls) {
        QMainWindow window;
        AddClientControls(&window);
        window.resize(width, height);
        window.show();
        return app.exec();
    }
    QWidget window;
    window.resize(width, height);
    if (text) (new QLabel(QStringLiteral("Orvix Client 3.0"), &window))->move(8, 8);
    window.show();
    return app.exec();
}
