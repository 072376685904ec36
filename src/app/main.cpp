#include <QApplication>
#include <QIcon>

#include "app/AboutBox.h"
#include "app/ClientForm.h"
#include "app/HelpFrm.h"
#include "platform/Clock.h"
#include "platform/PulseSoundOutput.h"
#include "platform/gui/Dialogs.h"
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
    form.show();
    return app.exec();
}
