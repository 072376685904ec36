// Starts the real main window as the program does, draws it whole, and
// prints how many of Qt's image plugins the process has loaded by then:
//   orvix-picture-check [--plain]
// --plain leaves the application's style as Qt made it, which shows what the
// check would find without the lazy picture style.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "app/AppIcon.h"
#include "platform/gui/LazyPictureStyle.h"
#include "support/FormFixture.h"

namespace {

int LoadedImagePlugins() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    QList<QByteArray> seen;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at >= 0 && !seen.contains(line.mid(at))) seen << line.mid(at);
    }
    return int(seen.size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(AppWindowIcon());
    if (!plain) UseLazyPictureStyle();
    int plugins = -1;
    {
        FormHarness harness;
        TClientForm& form = harness.Start();
        // Every control drawn once, the group box's frame among them.
        if (form.grab().isNull()) return 2;
        QCoreApplication::processEvents();
        plugins = LoadedImagePlugins();
    }
    std::printf("image plugins: %d\n", plugins);
    return plugins < 0 ? 2 : 0;
}
