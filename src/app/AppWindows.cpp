#include "app/AppWindows.h"

#include <QApplication>

#include "platform/gui/QuitSignals.h"

AppWindows::AppWindows(const FormEnvironment& env) : form(env), about(env), help(env) {
    form.SetSideWindows(&about, &help);
}

// The side windows go before the main window; it must not point at them
// while it closes down.
AppWindows::~AppWindows() { form.SetSideWindows(nullptr, nullptr); }

int AppWindows::Run(QuitSignals& quit) {
    bool quitting = false;
    const QMetaObject::Connection heard =
        QObject::connect(&quit, &QuitSignals::QuitRequested, &form, [this, &quitting] {
            quitting = true;
            form.CloseWithoutQuestion();
            QCoreApplication::exit(0);
        });
    // A request that came while the windows were being built: nothing was
    // loaded, so nothing is saved, and the window is never shown.
    if (quit.Requested()) {
        QObject::disconnect(heard);
        return 0;
    }
    form.show();
    // The loop that exit() ended was a box's inside the showing; a main loop
    // started now would run on without a window.
    const int code = quitting || form.Closing() ? 0 : QApplication::exec();
    QObject::disconnect(heard);
    return code;
}
