// The connection manager on the real window, against a loopback server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

// Must agree with the fixed clock set in SetUp (14:03:27), because At() builds every expected
// timestamp from it.
const QString kTime = QStringLiteral("14:03:27");

// Fixture that freezes the clock, starts the form pointed at a loopback server and records each
// status text. A click on Connect runs the whole attempt before it returns, so tests compare the
// recorded texts and display lines straight afterwards. Anything that must happen during the
// attempt is posted to the event loop beforehand.
class ConnectionForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Start so that no text of the form can carry the real time.
        harness.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 5, 6), QTime(14, 3, 27));
        f = &harness.Start();
        f->UserEd->setText(QStringLiteral("Tom"));
        f->ServerEdit->setText(QStringLiteral("127.0.0.1"));
        f->PortEdit->setText(server.portText());
        // With TelNet mode off the form sends its logon line on connecting; tests that want a
        // silent connection switch it on themselves.
        f->TelNetChk->setChecked(false);
        f->EchoChk->setChecked(false);
        f->ReconnectChk->setChecked(false);
        f->TermGrp->SetItemIndex(0);
        f->TermMode = 0;
        // Every status text, with what held at the moment it was shown.
        QObject::connect(f->Sbar, &QStatusBar::messageChanged, f, [this](const QString& m) {
            // Qt also emits messageChanged with an empty text when a message is cleared. Dropping
            // those keeps statuses[0], [1] and [2] the first three real texts of an attempt.
            if (m.isEmpty()) return;
            statuses << m;
            // The three lists grow together, so index i means the same moment in each. A test that
            // clears one and then compares by index must clear them all.
            timerDuringStatus.push_back(f->Reconnect->isActive());
            cursorDuringStatus.push_back(QApplication::overrideCursor() != nullptr);
        });
        // Taken last, so lines written while the form starts up do not count as new.
        linesBefore = Lines().size();
    }
    // Some tests end with the socket connected or still connecting, so it is closed here while the
    // form and the server both still exist.
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }

    QStringList Lines() const { return f->DisplayMemo->Lines(); }
    // The display lines added since the test began.
    QStringList NewLines() const { return Lines().mid(linesBefore); }
    QString Status() const { return f->Sbar->currentMessage(); }
    QString At(const QString& s) const { return s + QStringLiteral(" at ") + kTime; }
    // Auto reconnect on, with an interval that never runs out within a test.
    void ArmReconnect() {
        f->ReconnectChk->setChecked(true);
        // One hour in milliseconds: the timer counts as active, yet it cannot fire and start an
        // attempt of its own.
        f->Reconnect->setInterval(3600 * 1000);
        TClientForm::SetTimerEnabled(f->Reconnect, true);
    }
    void ExpectIdleButtons() {
        EXPECT_TRUE(f->ConnectBtn->isEnabled());
        EXPECT_FALSE(f->DisconnectButton->isEnabled());
    }
    void ExpectBusyButtons() {
        EXPECT_FALSE(f->ConnectBtn->isEnabled());
        EXPECT_TRUE(f->DisconnectButton->isEnabled());
    }
    // The form may report the connection before the server has accepted it, hence the separate
    // wait. A failed ASSERT leaves only this helper, not the test that called it.
    void ConnectOk() {
        f->ConnectBtnClick();
        ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected) << Status().toStdString();
        ASSERT_TRUE(server.WaitForClients(1));
    }

    // Declared before the harness, so it is destroyed after it: the form never outlives the server
    // it talks to.
    LoopbackServer server;
    FormHarness harness;
    TClientForm* f = nullptr;
    QStringList statuses;
    std::vector<bool> timerDuringStatus, cursorDuringStatus;
    qsizetype linesBefore = 0;
};

// The checks run in the order user, server, port and stop at the first failure. The row "NEWUSER",
// "", "abc" has three bad fields but reports only the user name.
TEST_F(ConnectionForm, ValidationRefusesBadFieldsInOrder) {
    // The rows pin the edges. The placeholder "newuser" is refused in any letter case, but "
    // newuser" passes because that comparison keeps the blank. Length is counted in characters
    // after trimming, so " x " counts as one and fails. Port 64435 is the highest accepted and
    // 64436 is refused.
    struct Case {
        const char* user;
        const char* server;
        const char* port;
        const char* error;  // nullptr: the attempt goes ahead
        int focus;          // 0 UserEd, 1 ServerEdit, 2 PortEdit
    } cases[] = {
        {"newuser", "127.0.0.1", "1", "Enter a user name that contains at least 2 characters", 0},
        {"NewUser", "127.0.0.1", "1", "Enter a user name that contains at least 2 characters", 0},
        {"NEWUSER", "", "abc", "Enter a user name that contains at least 2 characters", 0},
        {" x ", "127.0.0.1", "1", "Enter a user name that contains at least 2 characters", 0},
        // One letter, though two bytes once sent.
        {" \xC3\xA9 ", "127.0.0.1", "1", "Enter a user name that contains at least 2 characters", 0},
        {"", "127.0.0.1", "1", "Enter a user name that contains at least 2 characters", 0},
        {"Tom", "   ", "1", "Server name not found!", 1},
        {"Tom", "", "abc", "Server name not found!", 1},
        {"Tom", "127.0.0.1", "0", "Invalid port number!", 2},
        {"Tom", "127.0.0.1", "-1", "Invalid port number!", 2},
        {"Tom", "127.0.0.1", "abc", "Invalid port number!", 2},
        {"Tom", "127.0.0.1", "", "Invalid port number!", 2},
        {"Tom", "127.0.0.1", "64436", "Invalid port number!", 2},
        {"Tom", "127.0.0.1", "65535", "Invalid port number!", 2},
        {" newuser", "127.0.0.1", "1", nullptr, 0},
        {"Tom", "127.0.0.1", "1", nullptr, 0},
        {"Tom", "127.0.0.1", "64435", nullptr, 0},
        {"\xC3\xA9l", "127.0.0.1", "1", nullptr, 0},
    };
    // Indexed by Case::focus, so the order must match the numbers given there.
    QWidget* focusOf[] = {f->UserEd, f->ServerEdit, f->PortEdit};
    // The timer runs beforehand so that the test can show a refused field does not stop it.
    ArmReconnect();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.user + "' '" + c.server + "' '" + c.port + "'");
        f->UserEd->setText(QString::fromUtf8(c.user));
        f->ServerEdit->setText(QString::fromLatin1(c.server));
        f->PortEdit->setText(QString::fromLatin1(c.port));
        // Focus starts on a box that no case expects, so a match below proves that the click moved
        // it.
        f->SendCmb->setFocus();
        harness.dialogs.errors.clear();
        // A marker text: if it is still there after the click, validation wrote nothing to the
        // status bar.
        f->SetStatus(QStringLiteral("before"));
        const QStringList linesBeforeCase = Lines();

        f->ConnectBtnClick();

        if (c.error) {
            EXPECT_EQ(harness.dialogs.errors, QStringList{QString::fromLatin1(c.error)});
            EXPECT_EQ(f->focusWidget(), focusOf[c.focus]);
            EXPECT_EQ(Status(), QStringLiteral("before"));
            EXPECT_EQ(Lines(), linesBeforeCase);
            EXPECT_TRUE(f->Reconnect->isActive());
            ExpectIdleButtons();
        } else {
            // Nothing listens on these ports, so the attempt ends refused.
            EXPECT_TRUE(harness.dialogs.errors.isEmpty());
            // The size is compared first, which shows that a line was added and also keeps last()
            // from being called on an empty list.
            EXPECT_TRUE(Lines().size() > linesBeforeCase.size() &&
                        Lines().last().contains(QStringLiteral(" closed at ")))
                << Lines().join(QLatin1Char('|')).toStdString();
            ExpectIdleButtons();
        }
    }
}

// Blanks are treated differently by field. The server name is trimmed, so "  localhost " becomes
// "localhost". The user name " Ann " is trimmed inside the brackets but sent as typed after the
// colon, giving "<Ann>.LOGON: Ann ".
TEST_F(ConnectionForm, ConnectsByAddressAndByName) {
    struct Case {
        const char* server;
        const char* user;
        const char* addr;  // as stored by the socket
        bool telnet;
        const char* firstBytes;  // what the server hears first
    } cases[] = {
        {"127.0.0.1", "Tom", "127.0.0.1", false, "<Tom>.LOGON:Tom\r\n"},
        {"  localhost ", " Ann ", "localhost", false, "<Ann>.LOGON: Ann \r\n"},
        {"127.0.0.1", "Tom", "127.0.0.1", true, "probe\r\n"},
        {"localhost", "Tom", "localhost", true, "probe\r\n"},
    };
    // Index of this pass's connection at the server. It is not reset between cases, because the
    // server goes on counting earlier clients: the third pass waits for three clients and reads
    // number 2.
    int client = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        statuses.clear();
        f->ServerEdit->setText(QString::fromLatin1(c.server));
        f->UserEd->setText(QString::fromLatin1(c.user));
        f->TelNetChk->setChecked(c.telnet);
        const qsizetype before = Lines().size();

        f->ConnectBtnClick();

        ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected) << Status().toStdString();
        // The form's notation is the trimmed name, a slash, the resolved address, a colon and the
        // port. The name appears even when it is itself an address.
        const QString hostPort = QString::fromLatin1(c.addr) + QStringLiteral("/127.0.0.1:") + server.portText();
        const QString connected = At(QStringLiteral("Connected to ") + hostPort);
        // Stops the test before the indexing below could run past the end of the list.
        ASSERT_GE(statuses.size(), 3);
        EXPECT_EQ(statuses[0], At(QStringLiteral("Attempting connection to ") + QString::fromLatin1(c.addr) +
                                  QLatin1Char(':') + server.portText()));
        // The second text differs from the first only by the resolved address, which is known once
        // the look-up is done.
        EXPECT_EQ(statuses[1], At(QStringLiteral("Attempting connection to ") + hostPort));
        EXPECT_EQ(statuses[2], connected);
        // The two "Attempting" texts go to the status bar alone; only the outcome reaches the
        // display.
        EXPECT_EQ(Lines().mid(before), QStringList{connected});
        EXPECT_EQ(f->ResolvedAddr, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(f->DisplayName, QString::fromLatin1(c.user));
        ExpectBusyButtons();
        EXPECT_EQ(f->focusWidget(), f->SendCmb);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(f->IPCmb->currentText().isEmpty());

        ASSERT_TRUE(server.WaitForClients(client + 1));
        // In TelNet mode nothing goes out by itself: a probe sent now is the
        // first the server hears.
        if (c.telnet) f->CliSocket->SendStr("probe\r\n");
        const QByteArray first(c.firstBytes);
        ASSERT_TRUE(server.WaitForBytes(client, first.size()));
        EXPECT_EQ(server.Received(client), first);

        // Brings the socket back to closed, so the next pass starts a fresh connection.
        f->DisconnectButtonClick();
        ++client;
    }
}

TEST_F(ConnectionForm, FocusAfterConnectingDependsOnTheUserName) {
    struct Case {
        const char* user;
        bool toSendBox;
    } cases[] = {{"Tom", true}, {" newuser", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        f->UserEd->setText(QString::fromLatin1(c.user));
        f->ConnectBtnClick();
        ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected);
        // The cast gives both branches of the conditional the same pointer type.
        EXPECT_EQ(f->focusWidget(), c.toSendBox ? static_cast<QWidget*>(f->SendCmb) : f->UserEd);
        f->DisconnectButtonClick();
    }
    // An empty user name cannot pass validation, but the outcome handler is
    // also reached from the Reconnect timer with whatever the box holds then.
    f->ConnectBtnClick();
    ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    // The handler is called directly here, since validation would refuse this name. The
    // placeholder again matches in any letter case and sends the focus back to the user box.
    f->UserEd->setText(QStringLiteral("NewUser"));
    // TelNet mode keeps these extra handler calls from sending another logon line.
    f->TelNetChk->setChecked(true);
    f->CliSocketSessionConnected(0);
    EXPECT_EQ(f->focusWidget(), f->UserEd);
    f->UserEd->clear();
    f->CNameEd->setText(QStringLiteral("HOSTX"));
    // The previous check left the focus on UserEd, so it is moved away to make the next check mean
    // something.
    f->SendCmb->setFocus();
    f->CliSocketSessionConnected(0);
    EXPECT_EQ(f->focusWidget(), f->UserEd);
    // With no user name, the display name falls back to the text of CNameEd.
    EXPECT_EQ(f->DisplayName, QStringLiteral("HOSTX"));
}

TEST_F(ConnectionForm, RefusedPortShowsFailureThenClosed) {
    struct Case {
        const char* server;
        const char* addr;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {" 127.0.0.1 ", "127.0.0.1"}, {"localhost", "localhost"}};
    const QString port = QString::number(LoopbackServer::UnusedPort());
    f->PortEdit->setText(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        f->ServerEdit->setText(QString::fromLatin1(c.server));
        const qsizetype before = Lines().size();
        f->ConnectBtnClick();
        const QString closed = At(QString::fromLatin1(c.addr) + QStringLiteral("/127.0.0.1:") + port +
                                  QStringLiteral(" closed"));
        // The failure line quotes the boxes as they are, with one blank before
        // the time; the cause follows on a line of its own.
        EXPECT_EQ(Lines().mid(before),
                  (QStringList{QStringLiteral("Error, Can't connect to ") + QString::fromLatin1(c.server) +
                                   QStringLiteral("/127.0.0.1:") + port + QLatin1Char(' ') + kTime,
                               QStringLiteral("Connection refused"), closed}));
        // The closed text comes last and replaces the failure in the status bar, so the failure
        // can be read only in the display.
        EXPECT_EQ(Status(), closed);
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
        ExpectIdleButtons();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ConnectionForm, UnresolvableNameFailsWithoutConnecting) {
    // The top-level domain "invalid" is reserved and never resolves. The second name also shows
    // that blanks are trimmed but letter case is kept.
    const char* hosts[] = {"nosuch.invalid", " Orvix-Test.INVALID "};
    for (const char* h : hosts) {
        SCOPED_TRACE(h);
        statuses.clear();
        f->ServerEdit->setText(QString::fromLatin1(h));
        const QString addr = QString::fromLatin1(h).trimmed();
        const qsizetype before = Lines().size();
        f->ConnectBtnClick();
        const QString failed = At(QStringLiteral("DNS lookup for ") + addr + QStringLiteral(" failed"));
        // The whole list is compared, so an extra status fails too. The second text is shown even
        // though the look-up found nothing, with the address left empty: "nosuch.invalid/:" and
        // the port.
        EXPECT_EQ(statuses,
                  (QStringList{At(QStringLiteral("Attempting connection to ") + addr + QLatin1Char(':') +
                                  server.portText()),
                               At(QStringLiteral("Attempting connection to ") + addr + QStringLiteral("/:") +
                                  server.portText()),
                               failed}));
        // No closed line follows, unlike after a refused port, because the socket never began to
        // connect.
        EXPECT_EQ(Lines().mid(before), QStringList{failed});
        EXPECT_TRUE(f->ResolvedAddr.isEmpty());
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
        ExpectIdleButtons();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The port box held the server's real port throughout, so a stray connect to the local machine
    // would be counted here.
    EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(ConnectionForm, ServerClosingTheConnection) {
    ConnectOk();
    server.CloseClient(0);
    // The close arrives through the event loop, so the test must let events run until the buttons
    // change.
    ASSERT_TRUE(WaitFor([&] { return f->ConnectBtn->isEnabled(); }));
    const QString closed = At(QStringLiteral("127.0.0.1/127.0.0.1:") + server.portText() + QStringLiteral(" closed"));
    EXPECT_EQ(Status(), closed);
    EXPECT_EQ(NewLines().last(), closed);
    // Guards against the close being reported twice.
    EXPECT_EQ(NewLines().count(closed), 1);
    ExpectIdleButtons();
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
}

TEST_F(ConnectionForm, DisconnectWhileConnected) {
    ConnectOk();
    const QString hostPort = QStringLiteral("127.0.0.1/127.0.0.1:") + server.portText();
    const QString closed = At(hostPort + QStringLiteral(" closed"));
    // A full display shows that the closed line trims and the last one does not.
    f->DisplayMemo->Clear();
    while (f->DisplayMemo->LineCount() < ChatDisplay::kLimit + 1) f->AddDisplayLineUntrimmed(QStringLiteral("x"));

    f->DisconnectButtonClick();

    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], closed);
    EXPECT_EQ(lines.last(), hostPort + QStringLiteral(" disconnected by user"));
    // The display starts with kLimit + 1 lines. The closed line is added and the oldest is
    // trimmed, which leaves kLimit + 1; the untrimmed user line then makes kLimit + 2.
    EXPECT_EQ(f->DisplayMemo->LineCount(), ChatDisplay::kLimit + 2);
    // The "disconnected by user" line goes to the display only, so the status bar keeps the closed
    // text.
    EXPECT_EQ(Status(), closed);
    ExpectIdleButtons();
    EXPECT_TRUE(server.WaitForDisconnect(0));
}

TEST_F(ConnectionForm, DisconnectDuringTheNameWaitEndsTheAttemptQuietly) {
    f->ServerEdit->setText(QStringLiteral("slow.invalid"));
    ArmReconnect();
    // Runs at the first pass of pending events inside the attempt.
    QTimer::singleShot(0, f, [this] { f->DisconnectButtonClick(); });
    f->ConnectBtnClick();
    // A look-up the user cancelled did not fail: nothing more is said.
    EXPECT_EQ(NewLines(),
              QStringList{QStringLiteral("slow.invalid/:") + server.portText() + QStringLiteral(" disconnected by user")});
    // Still the first status of the attempt: the second one, with the slash, must not appear after
    // the cancel.
    EXPECT_EQ(Status(), At(QStringLiteral("Attempting connection to slow.invalid:") + server.portText()));
    EXPECT_FALSE(f->CliSocket->LookupPending());
    ExpectIdleButtons();
    // Disconnecting by hand does not switch auto reconnect off; the timer runs again once the
    // attempt has ended.
    EXPECT_TRUE(f->Reconnect->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next attempt reports its own outcome as usual.
    f->ServerEdit->setText(QStringLiteral("127.0.0.1"));
    // Shows that the cancel leaves nothing behind that would silence a later attempt.
    ConnectOk();
}

TEST_F(ConnectionForm, DisconnectWhileTheConnectIsPending) {
    PendingPort pending;
    f->PortEdit->setText(QString::number(pending.port()));
    ArmReconnect();
    bool sawConnecting = false;
    // The lambda holds references to locals of this test, so it is disconnected as soon as the
    // attempt returns.
    const auto hook = QObject::connect(f->Sbar, &QStatusBar::messageChanged, f, [&](const QString& m) {
        // The second status comes just before Connect: the click lands in the wait.
        if (m.startsWith(QStringLiteral("Attempting connection to 127.0.0.1/")))
            QTimer::singleShot(0, f, [&] {
                // Recorded before the click, because disconnecting changes the state.
                sawConnecting = f->CliSocket->State() == SocketState::wsConnecting;
                f->DisconnectButtonClick();
            });
    });
    f->ConnectBtnClick();
    QObject::disconnect(hook);
    // Without this the test could pass with the click landing before or after the wait it is meant
    // to interrupt.
    EXPECT_TRUE(sawConnecting);
    const QString hostPort = QStringLiteral("127.0.0.1/127.0.0.1:") + QString::number(pending.port());
    // Closing the pending socket writes the closed line first, then the user line follows. No
    // "Can't connect" line appears, as the attempt was cancelled and did not fail.
    EXPECT_EQ(NewLines(), (QStringList{At(hostPort + QStringLiteral(" closed")),
                                       hostPort + QStringLiteral(" disconnected by user")}));
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    ExpectIdleButtons();
    EXPECT_TRUE(f->Reconnect->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The timer must be off during an attempt, or it could start a second one from the event loop
// inside the wait. Afterwards it follows the check box, whether the attempt connected, was refused
// or failed its look-up.
TEST_F(ConnectionForm, ReconnectTimerIsOffDuringTheAttemptAndArmedAfter) {
    struct Case {
        bool autoReconnect;
        const char* server;
        bool refused;
    } cases[] = {
        {true, "127.0.0.1", false}, {true, "127.0.0.1", true}, {true, "gone.invalid", false},
        {false, "127.0.0.1", false},
    };
    const QString refusedPort = QString::number(LoopbackServer::UnusedPort());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.refused ? " refused" : "") + (c.autoReconnect ? " auto" : ""));
        if (c.autoReconnect) {
            ArmReconnect();
        } else {
            f->ReconnectChk->setChecked(false);
            // The case before left the timer running, so clearing the box alone would not give a
            // stopped timer to start from.
            TClientForm::SetTimerEnabled(f->Reconnect, false);
        }
        f->ServerEdit->setText(QString::fromLatin1(c.server));
        f->PortEdit->setText(c.refused ? refusedPort : server.portText());
        statuses.clear();
        timerDuringStatus.clear();
        cursorDuringStatus.clear();

        f->ConnectBtnClick();

        int attempting = 0;
        for (int i = 0; i < statuses.size(); ++i)
            if (statuses[i].startsWith(QStringLiteral("Attempting connection to "))) {
                ++attempting;
                EXPECT_FALSE(timerDuringStatus[size_t(i)]) << statuses[i].toStdString();
                EXPECT_TRUE(cursorDuringStatus[size_t(i)]) << statuses[i].toStdString();
            }
        // Also proves that the checks inside the loop ran; with no matching status they would have
        // been skipped unnoticed.
        EXPECT_EQ(attempting, 2);
        EXPECT_EQ(f->Reconnect->isActive(), c.autoReconnect);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // After the refused and unresolved cases the socket is already closed, and the click must
        // still leave the timer as it was.
        f->DisconnectButtonClick();
        EXPECT_EQ(f->Reconnect->isActive(), c.autoReconnect);
    }
}

TEST_F(ConnectionForm, ApplicationEndingEndsThePendingWait) {
    PendingPort pending;
    f->PortEdit->setText(QString::number(pending.port()));
    ArmReconnect();
    const auto hook = QObject::connect(f->Sbar, &QStatusBar::messageChanged, f, [this](const QString& m) {
        if (m.startsWith(QStringLiteral("Attempting connection to 127.0.0.1/")))
            QTimer::singleShot(0, f, [] { messageloop::SetAppEnding(true); });
    });
    f->ConnectBtnClick();
    QObject::disconnect(hook);
    // The flag belongs to the whole process, so it is reset before TearDown and the tests that
    // follow.
    messageloop::SetAppEnding(false);
    // The wait stops without deciding the outcome: the socket is still connecting, and TearDown
    // closes it.
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnecting);
    EXPECT_TRUE(f->Reconnect->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ConnectionForm, CloseQueryWithAConnectionShowsTheClosedLine) {
    ConnectOk();
    // Switched off so that closing the window does not stop at a confirmation.
    f->ConfirmShutdown1->setChecked(false);
    harness.Close();
    const QString closed = At(QStringLiteral("127.0.0.1/127.0.0.1:") + server.portText() + QStringLiteral(" closed"));
    EXPECT_EQ(NewLines().last(), closed);
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_TRUE(server.WaitForDisconnect(0));
}

} // namespace
