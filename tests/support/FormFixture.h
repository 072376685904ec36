#pragma once
// Drives the real main window on the offscreen platform, in a temporary program
// directory, with dialogs, shell, sound and clock replaced by recorders.
#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/AppWindows.h"
#include "platform/Clock.h"
#include "platform/SoundOutput.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Shell.h"

class ScriptedDialogs : public Dialogs {
public:
    void ErrorBox(QWidget*, const QString& text) override {
        errors.push_back(text);
        if (onError) onError();
    }
    bool Question(QWidget*, const QString& text) override {
        questions.push_back(text);
        if (onQuestion) onQuestion();
        if (answers.empty()) return defaultAnswer;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void StandardError(QWidget*, const QString& message) override { standardErrors.push_back(message); }
    QString OpenFile(QWidget*, const QString& dir, const QString&, const QString&) override {
        openDirs.push_back(dir);
        return openPath;
    }
    QString SaveFile(QWidget*, const QString& dir) override {
        saveDirs.push_back(dir);
        return savePath;
    }
    bool ChooseFont(QWidget*, const QFont& initial, QFont& chosen) override {
        fontOffered = initial;
        if (!fontAnswer) return false;
        chosen = *fontAnswer;
        return true;
    }

    QStringList errors, questions, standardErrors, openDirs, saveDirs;
    std::function<void()> onQuestion;  // runs while the question is open, before it is answered
    std::function<void()> onError;     // runs while an error box is open
    std::deque<bool> answers;
    bool defaultAnswer = true;
    QString openPath, savePath;  // empty: the user cancels
    std::unique_ptr<QFont> fontAnswer;
    QFont fontOffered;
};

class RecordingShell : public Shell {
public:
    bool Open(const QString& address) override {
        opened.push_back(address);
        return result;
    }
    QStringList opened;
    bool result = true;  // false: no program could open it
};

class RecordingSound : public SoundOutput {
public:
    struct Call {
        bool isFile;
        QString path;
        QByteArray image;
        int flags;
    };
    bool PlayImage(const QByteArray& image, int flags) override {
        calls.push_back({false, {}, image, flags});
        return result;
    }
    bool PlayFile(const QString& path, int flags) override {
        calls.push_back({true, path, {}, flags});
        return result;
    }
    std::vector<Call> calls;
    bool result = true;
};

// Real time shifted by an offset the test controls.
class TestClock : public Clock {
public:
    QDateTime Now() const override { return fixed ? *fixed : QDateTime::currentDateTime().addMSecs(offsetMs); }
    QDateTime UtcNow() const override { return Now().toUTC(); }
    qint64 offsetMs = 0;
    std::unique_ptr<QDateTime> fixed;
};

// One main window in a fresh program directory. Files may be placed in dir()
// before Start(), which creates the window and shows it (the first showing
// loads the settings).
class FormHarness {
public:
    FormHarness();
    // Uses the program directory of an earlier harness, which must outlive
    // this one: a second start of the program on the files the first left.
    explicit FormHarness(const QString& programDir);
    ~FormHarness();

    QString dir() const;                 // program directory, with trailing '/'
    QString path(const QString& name) const { return dir() + name; }
    void WriteFile(const QString& name, const QByteArray& bytes) const;
    QByteArray ReadFile(const QString& name) const;

    // The program directory and the recorders below; a test that needs another
    // stand-in for one of them puts it into this and passes it to Start/Create.
    FormEnvironment Env();
    TClientForm& Start() { return Start(Env()); }  // create and show
    TClientForm& Start(const FormEnvironment& env);
    TClientForm& Create() { return Create(Env()); }  // create only: the window as built, not yet shown
    TClientForm& Create(const FormEnvironment& env);
    // Creates and shows the window and points it at a peer on this machine's
    // port `port`: chat mode, CR LF, no echo, no chirp, no auto reconnect.
    TClientForm& StartForPeer(const QString& port, const QString& user);
    TClientForm& form() { return windows_->form; }
    AppWindows& windows() { return *windows_; }
    void Close();                        // asks the window to close (close query, close)
    void Destroy();                      // deletes the windows without closing them

    ScriptedDialogs dialogs;
    RecordingShell shell;
    RecordingSound sound;
    TestClock clock;

private:
    QTemporaryDir tmp_;
    QString reusedDir_;  // set when the directory belongs to an earlier harness
    std::unique_ptr<AppWindows> windows_;
};

// Puts `text` into the send box, as a paste would, and presses Enter.
void SetTextAndEnter(TClientForm& f, const QString& text);
