// Quit requests from the system: the signals reach the GUI thread as one Qt
// signal, and the window then closes in order without asking anything. The
// signals are raised for real; each test raises them only while our handler
// is installed, so they never reach the default action.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/ChatDisplay.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
#include "platform/TickTimer.h"
#include "persist/SafeFile.h"
#include "platform/gui/QuitSignals.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

TEST(QuitSignals, EachSignalArrivesAsOneRequestOnTheGuiThread) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        QuitSignals quit;
        ASSERT_TRUE(quit.Installed());
        std::vector<int> heard;
        QObject::connect(&quit, &QuitSignals::QuitRequested, [&](int s) { heard.push_back(s); });
        ASSERT_EQ(std::raise(signo), 0);
        ASSERT_TRUE(WaitFor([&] { return !heard.empty(); }));
        EXPECT_EQ(heard, std::vector<int>{signo});
    }
}

TEST(QuitSignals, OnlyOneInstanceHoldsTheSignals) {
    QuitSignals first;
    QuitSignals second;
    EXPECT_TRUE(first.Installed());
    EXPECT_FALSE(second.Installed());
}

// The window wired as the program wires it.
class QuitClose : public ::testing::Test {
protected:
    void SetUp() override {
        f = &h.Start();
        f->ConfirmShutdown1->setChecked(true);
        h.dialogs.defaultAnswer = false;  // a question would refuse the close
        ASSERT_TRUE(quit.Installed());
        QObject::connect(&quit, &QuitSignals::QuitRequested, f, [this] { f->CloseWithoutQuestion(); });
    }
    bool Closed() const { return !f->isVisible() && QFileInfo::exists(h.path(QStringLiteral("OrvixClient.Ini"))); }

    FormHarness h;
    TClientForm* f = nullptr;
    QuitSignals quit;
};

TEST_F(QuitClose, TerminationClosesInOrderWithoutTheQuestion) {
    f->UserEd->setText(QStringLiteral("quitting user"));
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return !f->isVisible(); }));
    EXPECT_TRUE(h.dialogs.questions.isEmpty());
    EXPECT_TRUE(Closed());
    // The settings were written with what the window held.
    EXPECT_TRUE(h.ReadFile(QStringLiteral("OrvixClient.Ini")).contains("quitting user"));
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_FALSE(f->Reconnect->isActive());
    EXPECT_TRUE(messageloop::AppEnding());
}

TEST_F(QuitClose, AnOpenConnectionIsClosedFirst) {
    LoopbackServer server;
    f->TelNetChk->setChecked(true);
    f->UserEd->setText(QStringLiteral("Tom"));
    f->ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f->PortEdit->setText(server.portText());
    f->ConnectBtnClick();
    ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    ASSERT_TRUE(server.WaitForClients(1));
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return !f->isVisible(); }));
    EXPECT_TRUE(h.dialogs.questions.isEmpty());
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    ASSERT_FALSE(f->DisplayMemo->Lines().isEmpty());
    EXPECT_TRUE(f->DisplayMemo->Lines().last().contains(QStringLiteral(" closed at ")));
    EXPECT_TRUE(server.WaitForDisconnect(0));
    EXPECT_TRUE(Closed());
}

TEST_F(QuitClose, ARequestWhileTheQuestionIsOpenClosesAndTheAnswerNoLongerMatters) {
    h.dialogs.onQuestion = [this] { f->CloseWithoutQuestion(); };
    EXPECT_TRUE(f->close());
    EXPECT_EQ(h.dialogs.questions, QStringList{QStringLiteral("Shut down Orvix?")});
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(f->Timer1->isActive());
}

TEST_F(QuitClose, ARequestAfterTheCloseChangesNothing) {
    h.dialogs.defaultAnswer = true;
    ASSERT_TRUE(f->close());
    ASSERT_TRUE(Closed());
    const QByteArray written = h.ReadFile(QStringLiteral("OrvixClient.Ini"));
    f->UserEd->setText(QStringLiteral("changed after the close"));
    bool heard = false;
    QObject::connect(&quit, &QuitSignals::QuitRequested, [&] { heard = true; });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return heard; }));
    EXPECT_EQ(h.ReadFile(QStringLiteral("OrvixClient.Ini")), written);
    EXPECT_EQ(h.dialogs.questions.size(), 1);
}

// The run as the program runs it, ended by itself or, should it hang, by a
// bound that fails the test.
int RunBounded(FormHarness& h, QuitSignals& quit, bool& hung) {
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        hung = true;
        QCoreApplication::exit(1);
    });
    bound.start(20000);
    return h.windows().Run(quit);
}

// A quit request while start-up still reports a file it cannot read (its box
// waits for a person): none of the settings, which were not read yet, are
// written, and the run ends instead of going on without a window.
TEST(QuitDuringStartUp, SavesNothingOfTheSettingsAndTheRunEnds) {
    FormHarness h;
    const QByteArray ini = "[Data]\r\nUser=Ann\r\nServer=chat.example\r\nTelNet=1\r\nConfirmShutDown=1\r\n";
    h.WriteFile(QStringLiteral("OrvixClient.Ini"), ini);
    h.WriteFile(QStringLiteral("Sent.txt"), "kept line\r\n");
    ASSERT_TRUE(QDir(h.dir()).mkpath(QStringLiteral("ServerList.txt")));  // there, but no file to read
    h.dialogs.onError = [] {
        // The box is open, as a real one would be, until something ends its loop.
        ASSERT_EQ(std::raise(SIGTERM), 0);
        QEventLoop box;
        box.exec();
    };
    TClientForm& f = h.Create();
    QuitSignals quit;
    ASSERT_TRUE(quit.Installed());
    bool hung = false;
    EXPECT_EQ(RunBounded(h, quit, hung), 0);
    EXPECT_FALSE(hung) << "the run went on after the window had closed";
    EXPECT_EQ(h.dialogs.errors.size(), 1);  // the server list's; nothing more was loaded
    EXPECT_TRUE(h.dialogs.questions.isEmpty());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(h.ReadFile(QStringLiteral("OrvixClient.Ini")), ini);
    EXPECT_EQ(h.ReadFile(QStringLiteral("Sent.txt")), QByteArray("kept line\r\n"));
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("Http.txt"))));
}

// A quit request while the windows are still being built (nobody listens
// yet): the window is never shown, nothing is written, and the run ends.
TEST(QuitDuringStartUp, ARequestBeforeTheRunEndsItWithoutShowingTheWindow) {
    FormHarness h;
    QuitSignals quit;
    ASSERT_TRUE(quit.Installed());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return quit.Requested(); }));
    TClientForm& f = h.Create();
    bool hung = false;
    EXPECT_EQ(RunBounded(h, quit, hung), 0);
    EXPECT_FALSE(hung);
    EXPECT_FALSE(f.ShownOnce);
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("OrvixClient.Ini"))));
}

// Standard error as the program writes it while `act` runs.
QByteArray StandardErrorDuring(const std::function<void()>& act) {
    QTemporaryFile capture;
    if (!capture.open()) return "<no capture>";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    act();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

// With files that cannot be written (a read-only program folder, a full
// disk), a quit from the system reports each failure on standard error, waits
// for nobody, leaves the files whole and leaves a note that the next start
// shows once.
TEST(QuitWithUnwritableFiles, ReportsOnStandardErrorAndTheNextStartShowsTheNoteOnce) {
    QTemporaryDir userData;
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", userData.path().toUtf8());
    FormHarness h;
    const QByteArray ini = "[Data]\r\nUser=Ann\r\nConfirmShutDown=1\r\n";
    h.WriteFile(QStringLiteral("OrvixClient.Ini"), ini);
    h.WriteFile(QStringLiteral("Sent.txt"), "old line\r\n");
    h.WriteFile(QStringLiteral("Http.txt"), "http://old.example\r\n");
    TClientForm& f = h.Create();
    const QString programDir = h.dir();
    // Every file of the program folder fails as on a full disk: written out
    // in full, then not put in place.
    safefile::SetBeforeCommitHook([programDir](const QString& path) { return !path.startsWith(programDir); });
    QuitSignals quit;
    ASSERT_TRUE(quit.Installed());
    QTimer::singleShot(0, [&] {
        f.UserEd->setText(QStringLiteral("Bob"));
        f.SendCmb->addItem(QStringLiteral("new line"));
        f.HttpCmb->addItem(QStringLiteral("http://new.example"));
        ASSERT_EQ(std::raise(SIGTERM), 0);
    });
    bool hung = false;
    int code = -1;
    const QByteArray errors = StandardErrorDuring([&] { code = RunBounded(h, quit, hung); });
    safefile::SetBeforeCommitHook({});
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(hung);
    EXPECT_TRUE(h.dialogs.errors.isEmpty()) << h.dialogs.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
    EXPECT_TRUE(h.dialogs.questions.isEmpty());  // "Confirm Shutdown" asks nothing of a quit from the system
    for (const char* name : {"Sent.txt", "Http.txt", "OrvixClient.Ini"})
        EXPECT_TRUE(errors.contains(name)) << name << " in: " << errors.toStdString();
    EXPECT_EQ(h.ReadFile(QStringLiteral("OrvixClient.Ini")), ini);
    EXPECT_EQ(h.ReadFile(QStringLiteral("Sent.txt")), QByteArray("old line\r\n"));
    EXPECT_EQ(h.ReadFile(QStringLiteral("Http.txt")), QByteArray("http://old.example\r\n"));
    h.Destroy();

    // The next start says which files were not saved, once.
    {
        FormHarness next(programDir);
        next.Start();
        ASSERT_EQ(next.dialogs.errors.size(), 1);
        for (const char* name : {"Sent.txt", "Http.txt", "OrvixClient.Ini"})
            EXPECT_TRUE(next.dialogs.errors.first().contains(QLatin1String(name))) << name;
        next.Destroy();
    }
    {
        FormHarness again(programDir);
        again.Start();
        EXPECT_TRUE(again.dialogs.errors.isEmpty());
        again.Destroy();
    }
    if (oldDataHome.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldDataHome);
}

} // namespace
