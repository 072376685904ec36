// Quit requests from the system: the signals reach the GUI thread as one Qt
// signal, and the window then closes in order without asking anything. The
// signals are raised for real; each test raises them only while our handler
// is installed, so they never reach the default action.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <csignal>

#include "app/ChatDisplay.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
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

} // namespace
