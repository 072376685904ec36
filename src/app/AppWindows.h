#pragma once
// The program's three windows, built from one environment in the order the
// program needs: the main window first (it is the application's main window
// and fixes the program directory), then the about box and the help window,
// hidden until their menu commands show them.
#include "app/AboutBox.h"
#include "app/ClientForm.h"
#include "app/HelpFrm.h"

class QuitSignals;

struct AppWindows {
    explicit AppWindows(const FormEnvironment& env);
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    // Shows the main window and runs the application until it closes. A quit
    // request from the system (QuitSignals) closes the window in order without
    // asking anything and ends every loop, a modal box's included; one that
    // comes while the first showing is still loading (an error box waits
    // there) ends the run before the main loop starts. Returns the exit code.
    int Run(QuitSignals& quit);

    TClientForm form;
    TAboutBox about;
    THelpFrm help;
};
