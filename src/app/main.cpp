#include <QApplication>

#include "app/AppWindows.h"
#include "app/AppIcon.h"
#include "platform/Clock.h"
#include "platform/FileFolder.h"
#include "platform/PulseSoundOutput.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/LazyPictureStyle.h"
#include "platform/gui/QuitSignals.h"
#include "platform/gui/Shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvix Client"));
    UseLazyPictureStyle();

    QtDialogs dialogs;
    DesktopShell shell;
    SystemClock clock;
    PulseSoundOutput sound;
    // Installed before anything is built or any file touched, so that a quit
    // request from the system (a signal, the end of the session) arriving
    // during start-up waits for the window instead of killing the process.
    QuitSignals quit;

    // The program directory when it is writable (a portable install), else the
    // per-user folder of a system-wide install.
    const FileFolder files = ChooseFileFolder(QCoreApplication::applicationDirPath());
    AppWindows windows({.programDir = files.path, .folderProblem = files.problem,
                        .dialogs = &dialogs, .shell = &shell, .clock = &clock, .sound = &sound});
    // The program's icon is set once the main window is made: a window made
    // while it is set gets it twice (as the window is made, then again from
    // the widget), and each time every size is sent to the X server.
    windows.form.MakeNativeWindow();
    QApplication::setWindowIcon(AppWindowIcon());
    // A quit request closes the window in order, everything saved, and ends
    // every loop, a modal window's included.
    return windows.Run(quit);
}
