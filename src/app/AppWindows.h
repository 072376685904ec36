#pragma once
// The program's three windows, built from one environment in the order the
// program needs: the main window first (it is the application's main window
// and fixes the program directory), then the about box and the help window,
// hidden until their menu commands show them.
#include "app/AboutBox.h"
#include "app/ClientForm.h"
#include "app/HelpFrm.h"

struct AppWindows {
    explicit AppWindows(const FormEnvironment& env);
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    TClientForm form;
    TAboutBox about;
    THelpFrm help;
};
