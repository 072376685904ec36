#pragma once
// What a benchmark's main window runs on: no person answers its dialogs, no
// desktop opens its addresses, the clock is the real one and, unless the
// benchmark brings its own sound output, nothing plays. The benchmark folders
// include this file by its relative path.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/AppWindows.h"
#include "platform/Clock.h"
#include "platform/SoundOutput.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Shell.h"

// A question is answered yes and every file or font dialog is cancelled.
// Errors go to stderr, so that a run that went wrong says so beside its figures.
class QuietDialogs final : public Dialogs {
public:
    void ErrorBox(QWidget*, const QString& text) override { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); }
    bool Question(QWidget*, const QString&) override { return true; }
    void StandardError(QWidget*, const QString& message) override {
        std::fprintf(stderr, "standard error: %s\n", qPrintable(message));
    }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(QWidget*, const QString&) override { return {}; }
    bool ChooseFont(QWidget*, const QFont&, QFont&) override { return false; }
};

class NoShell final : public Shell {
public:
    bool Open(const QString&) override { return true; }
};

// The program's windows in a fresh program directory, as at a first start:
// the main window shown and its first events handled.
class QuietWindows {
public:
    explicit QuietWindows(SoundOutput* sound = nullptr)
        : windows_({.programDir = dir_.path() + QLatin1Char('/'),
                    .dialogs = &dialogs_,
                    .shell = &shell_,
                    .clock = &clock_,
                    .sound = sound ? sound : &silence_}) {
        windows_.form.show();
        QCoreApplication::processEvents();
    }
    QuietWindows(const QuietWindows&) = delete;
    QuietWindows& operator=(const QuietWindows&) = delete;

    TClientForm& form() { return windows_.form; }

private:
    QTemporaryDir dir_;
    QuietDialogs dialogs_;
    NoShell shell_;
    SystemClock clock_;
    SilentSoundOutput silence_;
    AppWindows windows_;  // last: built from the members above, destroyed before them
};
