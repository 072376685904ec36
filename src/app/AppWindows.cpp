#include "app/AppWindows.h"

AppWindows::AppWindows(const FormEnvironment& env) : form(env), about(env), help(env) {
    form.SetSideWindows(&about, &help);
}

// The side windows go before the main window; it must not point at them
// while it closes down.
AppWindows::~AppWindows() { form.SetSideWindows(nullptr, nullptr); }
