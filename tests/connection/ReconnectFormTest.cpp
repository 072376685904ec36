// Keep-alive and automatic reconnection on the real window, against a
// loopback server. Ticks are driven by calling the tick handler, except where
// the real timer's re-arming is what is tested.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

constexpr int kLongInterval = 3600 * 1000;  // never runs out within a test
constexpr int kShortInterval = 200;

class ReconnectForm : public ::testing::Test {
protected:
    void SetUp() override {
        harness.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 5, 6), QTime(14, 3, 27));
        f = &harness.Start();
        f->UserEd->setText(QStringLiteral("Bob"));
        f->ServerEdit->setText(QStringLiteral("127.0.0.1"));
        f->PortEdit->setText(server.portText());
        f->EchoChk->setChecked(false);
        f->ReconnectChk->setChecked(false);
    }
    void TearDown() override {
        f->ReconnectChk->setChecked(false);
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }

    void SetMode(bool telnet, int termMode) {
        f->TelNetChk->setChecked(telnet);
        f->TermGrp->SetItemIndex(termMode);
        f->TermMode = termMode;
    }
    void AutoReconnect(int intervalMs) {
        f->Reconnect->setInterval(intervalMs);
        f->ReconnectChk->setChecked(true);  // its click handler arms the timer
    }
    // Connects as "Bob" and waits until the server has heard everything the
    // connection sends by itself; returns how many bytes that was.
    qsizetype Connect(int client = 0) {
        f->ConnectBtnClick();
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnected);
        EXPECT_TRUE(server.WaitForClients(client + 1));
        if (!f->TelNetChk->isChecked()) {
            EXPECT_TRUE(server.WaitForText(client, ".LOGON:Bob"));
        }
        return server.Received(client).size();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) f->ReconnectTimer();
    }

    LoopbackServer server;
    FormHarness harness;
    TClientForm* f = nullptr;
};

struct KeepAliveCase {
    const char* name;
    bool telnet;
    int termMode;
    const char* userAtTick;  // the user-name box while the ticks run
    int tick;                // the tick that sends the keep-alive
    QByteArray line;         // what the server receives then; "%c" = computer name
};

class KeepAlive : public ReconnectForm, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAlive, GoesOutOnTheTickPastTheThreshold) {
    const KeepAliveCase& c = GetParam();
    SetMode(c.telnet, c.termMode);
    AutoReconnect(kLongInterval);
    const qsizetype before = Connect();
    f->UserEd->setText(QString::fromUtf8(c.userAtTick));
    QByteArray expected = c.line;
    expected.replace("%c", f->CNameEd->text().toUtf8());

    for (int i = 1; i < c.tick; ++i) {
        f->ReconnectTimer();
        ASSERT_EQ(f->ReconnectLbl->text(), QString::number(i * 10)) << c.name;
    }
    EXPECT_EQ(f->IdleTicks, c.tick - 1);
    f->ReconnectTimer();
    EXPECT_EQ(f->IdleTicks, 0);
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("0"));
    EXPECT_TRUE(f->Reconnect->isActive());

    // Anything sent on an earlier tick would show up ahead of the line.
    ASSERT_TRUE(server.WaitForBytes(0, before + expected.size())) << c.name;
    EXPECT_EQ(server.Received(0).mid(before), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    NameAndMode, KeepAlive,
    ::testing::Values(KeepAliveCase{"chat_empty_box", false, 0, "", 58, "<%c>ID 14:03:27\r\n"},
                      KeepAliveCase{"chat_Bob", false, 0, "Bob", 61, "<Bob>ID 14:03:27\r\n"},
                      KeepAliveCase{"chat_untrimmed", false, 2, " Bob ", 63, "<Bob>ID 14:03:27<EOR>"},
                      KeepAliveCase{"telnet_empty_box", true, 0, "", 58, "\r\n"},
                      KeepAliveCase{"telnet_Bob_cr", true, 1, "Bob", 61, "\r"}),
    [](const ::testing::TestParamInfo<KeepAliveCase>& info) { return std::string(info.param.name); });

TEST_F(ReconnectForm, ReceivedBytePostponesTheKeepAlive) {
    SetMode(true, 0);
    AutoReconnect(kLongInterval);
    const qsizetype before = Connect();
    f->UserEd->clear();

    Ticks(57);
    server.Send(0, "x");  // one byte, not even a whole line
    ASSERT_TRUE(WaitFor([&] { return f->IdleTicks == 0; }));
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("570"));  // shown only at the next tick

    Ticks(1);
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("10"));
    Ticks(56);
    EXPECT_EQ(f->IdleTicks, 57);
    Ticks(1);
    EXPECT_EQ(f->IdleTicks, 0);
    ASSERT_TRUE(server.WaitForBytes(0, before + 2));
    EXPECT_EQ(server.Received(0).mid(before), "\r\n");
}

TEST_F(ReconnectForm, UncheckedBoxNeitherCountsNorReconnects) {
    f->IdleTicks = 5;
    f->ReconnectLbl->setText(QStringLiteral("50"));
    f->ReconnectTimer();
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("..."));
    EXPECT_EQ(f->IdleTicks, 0);
    EXPECT_FALSE(f->Reconnect->isActive());
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(ReconnectForm, BoxArmsAndStopsTheTimerAndKeepsTheLabel) {
    f->Reconnect->setInterval(kLongInterval);
    f->IdleTicks = 7;
    f->ReconnectChk->setChecked(true);
    EXPECT_TRUE(f->Reconnect->isActive());
    EXPECT_EQ(f->IdleTicks, 0);

    AutoReconnect(kLongInterval);
    Connect();
    Ticks(3);
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("30"));
    f->ReconnectChk->setChecked(false);
    EXPECT_FALSE(f->Reconnect->isActive());
    EXPECT_EQ(f->IdleTicks, 0);
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("30"));
}

TEST_F(ReconnectForm, RefusedInputShowsItsErrorAndTheTimerRunsOn) {
    AutoReconnect(kLongInterval);
    f->UserEd->setText(QStringLiteral("x"));
    Ticks(2);
    EXPECT_EQ(harness.dialogs.errors.size(), 2);
    EXPECT_TRUE(f->Reconnect->isActive());
    EXPECT_EQ(f->IdleTicks, 2);
    EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(ReconnectForm, TickConnectsWhenTheConnectionIsDown) {
    AutoReconnect(kLongInterval);
    f->ReconnectTimer();
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    ASSERT_TRUE(server.WaitForText(0, "<Bob>.LOGON:Bob\r\n"));
    EXPECT_EQ(f->IdleTicks, 0);  // the connection's outcome restarted the count
    EXPECT_TRUE(f->Reconnect->isActive());
}

// The real timer: after a manual disconnect or a close by the server, the
// next tick connects again.
TEST_F(ReconnectForm, ComesBackAfterDisconnectAndServerClose) {
    AutoReconnect(kLongInterval);
    Connect(0);
    f->Reconnect->setInterval(kShortInterval);

    f->DisconnectButton->click();
    EXPECT_NE(f->CliSocket->State(), SocketState::wsConnected);
    ASSERT_TRUE(server.WaitForDisconnect(0));
    ASSERT_TRUE(server.WaitForClients(2)) << "no reconnect after Disconnect";
    ASSERT_TRUE(server.WaitForText(1, ".LOGON:Bob"));

    server.CloseClient(1);
    ASSERT_TRUE(server.WaitForClients(3)) << "no reconnect after the server closed";
    ASSERT_TRUE(server.WaitForText(2, ".LOGON:Bob"));
    EXPECT_TRUE(WaitFor([&] { return f->CliSocket->State() == SocketState::wsConnected; }));
    EXPECT_TRUE(harness.dialogs.standardErrors.isEmpty());
}

// The keep-alive goes only on an open connection. While the server's name
// cannot be resolved no connection event resets the count, so the keep-alive
// falls due on a tick whose reconnect attempt has just failed: it makes no
// attempt of its own.
TEST_F(ReconnectForm, KeepAliveNeverOpensAConnection) {
    f->ServerEdit->setText(QStringLiteral("no-such-host.invalid"));
    AutoReconnect(kLongInterval);
    f->IdleTicks = 70;  // well past the threshold
    f->ReconnectTimer();
    EXPECT_EQ(f->DisplayMemo->Lines().filter(QRegularExpression(QStringLiteral("^DNS lookup for "))).size(), 1);
    EXPECT_EQ(f->IdleTicks, 0);
    EXPECT_EQ(f->ReconnectLbl->text(), QStringLiteral("0"));
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_TRUE(f->Reconnect->isActive());
}

} // namespace
