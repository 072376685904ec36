#include <QApplication>
#include <QIcon>

#include "app/AboutBox.h"
#include "app/ClientForm.h"
#include "app/HelpFrm.h"
#include "platform/Clock.h"
#include "platform/PulseSoundOutput.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/QuitSignals.h"
#include "platform/gui/Shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvix Client"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvix-client.svg")));

    QtDialogs dialogs;
    DesktopShell shell;
    SystemClock clock;
    PulseSoundOutput sound;

    FormEnvironment env;
    env.programDir = QCoreApplication::applicationDirPath();
    env.dialogs = &dialogs;
    env.shell = &shell;
    env.clock = &clock;
    env.sound = &sound;

    // The main window first: it is the application's main window and fixes the
    // program directory; then the about box and the help window, hidden.
    TClientForm form(env);
    TAboutBox about(env);
    THelpFrm help(env);
    form.SetSideWindows(&about, &help);

    // A quit request from the system (a signal, the end of the session) closes
    // the window in order, everything saved, and ends every loop, a modal
    // window's included.
    QuitSignals quit;
    QObject::connect(&quit, &QuitSignals::QuitRequested, &form, [&form] {
        form.CloseWithoutQuestion();
        QCoreApplication::exit(0);
    });

    form.show();
    return app.exec();
}
