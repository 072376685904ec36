// IPv6 and dual stack on the real window: the bundled server on each address
// family, and names that resolve to several addresses, in a private network
// with its own hosts file and name server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHostInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTimer>

#include "app/ChatDisplay.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/PeerProcess.h"
#include "support/PrivateNetwork.h"
#include "support/WaitFor.h"

namespace {

const QString kTime = QStringLiteral("14:03:27");

bool HasIPv6Loopback() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// One window pointed at `box`:`port`, chat mode, with a fixed clock.
struct Window {
    Window(const QString& box, quint16 port) {
        h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 5, 6), QTime(14, 3, 27));
        f = &h.StartForPeer(QString::number(port), QStringLiteral("Tom"));
        f->ServerEdit->setText(box);
        QObject::connect(f->Sbar, &QStatusBar::messageChanged, f, [this](const QString& m) {
            if (!m.isEmpty()) statuses << m;
        });
        before = f->DisplayMemo->Lines().size();
    }
    ~Window() {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    QStringList NewLines() const { return f->DisplayMemo->Lines().mid(before); }
    void Type(const QString& text) { SetTextAndEnter(*f, text); }
    bool Shows(const QString& line) {
        return WaitFor([&] { return f->DisplayMemo->Lines().contains(line); });
    }
    FormHarness h;
    TClientForm* f = nullptr;
    QStringList statuses;
    qsizetype before = 0;
};

TEST(DualStackForm, BundledServerOnEachFamily) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    struct Case {
        const char* listen;  // --address of the server
        const char* box;     // the server box
        const char* reached; // the address connected to; nullptr: refused
    } cases[] = {
        {"::1", "::1", "::1"},
        {"::1", " [::1] ", "::1"},
        {"::1", "127.0.0.1", nullptr},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "::1", nullptr},
        {"::", "::1", "::1"},
        {"::", "127.0.0.1", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " to a server on " + c.listen);
        PeerProcess server;
        ASSERT_TRUE(server.StartServer({QStringLiteral("--address"), QString::fromLatin1(c.listen)}));
        const QString port = QString::number(server.port);
        Window w(QString::fromLatin1(c.box), server.port);
        const QString host = QString::fromLatin1(c.box).trimmed();
        w.f->ConnectBtnClick();
        if (!c.reached) {
            const QString addr = QString::fromLatin1(c.box).remove(QLatin1Char('[')).remove(QLatin1Char(']')).trimmed();
            EXPECT_EQ(w.NewLines(),
                      (QStringList{QStringLiteral("Error, Can't connect to ") + QString::fromLatin1(c.box) + QLatin1Char('/') +
                                       addr + QLatin1Char(':') + port + QLatin1Char(' ') + kTime,
                                   QStringLiteral("Connection refused"),
                                   host + QLatin1Char('/') + addr + QLatin1Char(':') + port + QStringLiteral(" closed at ") + kTime}));
            continue;
        }
        ASSERT_EQ(w.f->CliSocket->State(), SocketState::wsConnected);
        const QString reached = QString::fromLatin1(c.reached);
        EXPECT_EQ(w.f->Sbar->currentMessage(),
                  QStringLiteral("Connected to ") + host + QLatin1Char('/') + reached + QLatin1Char(':') + port +
                      QStringLiteral(" at ") + kTime);
        // The server puts the sender's address in front of every line; an
        // IPv6 address holds ':' but never ')', so the prefix still comes off.
        EXPECT_TRUE(w.Shows(QStringLiteral("<Unknown ") + reached + QStringLiteral("> Connected")))
            << w.NewLines().join('|').toStdString();
        w.Type(QStringLiteral("hello (there)"));
        EXPECT_TRUE(w.Shows(QStringLiteral("<Tom>hello (there)"))) << w.NewLines().join('|').toStdString();
    }
}

// Runs the cases below in a private network and reports what they found.
TEST(DualStackForm, NamesOfSeveralAddressesAndASlowResolver) {
    const QByteArray hosts = "127.0.0.1 localhost\n"
                             "::1 localhost ip6-localhost\n"
                             "::1 dual.test\n"
                             "127.0.0.1 dual.test\n";
    const privatenet::Outcome run = privatenet::Run(QStringLiteral("DualStackInside.*"), hosts);
    if (!run.available) GTEST_SKIP() << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  SKIPPED ]"))) << run.output.toStdString();
}

class DualStackInside : public ::testing::Test {
protected:
    void SetUp() override {
        if (!privatenet::Inside())
            GTEST_SKIP() << "runs inside the private network that DualStackForm.NamesOfSeveralAddressesAndASlowResolver makes";
    }
};

TEST_F(DualStackInside, FirstAddressRefusesAndTheSecondAccepts) {
    const QList<QHostAddress> order = QHostInfo::fromName(QStringLiteral("dual.test")).addresses();
    ASSERT_EQ(order.size(), 2);
    // Only the resolver's second address has a server.
    LoopbackServer server(order[1]);
    ASSERT_TRUE(server.listening());
    Window w(QStringLiteral("dual.test"), server.port());
    w.f->ConnectBtnClick();
    ASSERT_EQ(w.f->CliSocket->State(), SocketState::wsConnected) << w.NewLines().join('|').toStdString();
    const QString port = server.portText();
    // Before the attempt the name's first address shows; once connected, the
    // one actually reached.
    EXPECT_TRUE(w.statuses.contains(QStringLiteral("Attempting connection to dual.test/") + order[0].toString() +
                                    QLatin1Char(':') + port + QStringLiteral(" at ") + kTime))
        << w.statuses.join('|').toStdString();
    EXPECT_EQ(w.NewLines(), QStringList{QStringLiteral("Connected to dual.test/") + order[1].toString() +
                                        QLatin1Char(':') + port + QStringLiteral(" at ") + kTime});
    EXPECT_EQ(w.f->ResolvedAddr, order[1].toString());
    EXPECT_TRUE(server.WaitForText(0, "<Tom>.LOGON:Tom\r\n"));
}

TEST_F(DualStackInside, ServerOnIPv6OnlyIsReachedByName) {
    LoopbackServer server(QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(server.listening());
    for (const char* name : {"ip6-localhost", "localhost", "::1"}) {
        SCOPED_TRACE(name);
        Window w(QString::fromLatin1(name), server.port());
        w.f->ConnectBtnClick();
        ASSERT_EQ(w.f->CliSocket->State(), SocketState::wsConnected) << w.NewLines().join('|').toStdString();
        EXPECT_EQ(w.f->Sbar->currentMessage(), QStringLiteral("Connected to ") + QString::fromLatin1(name) +
                                                   QStringLiteral("/::1:") + server.portText() + QStringLiteral(" at ") + kTime);
    }
}

TEST_F(DualStackInside, SlowNameServerIsWaitedFor) {
    // Longer than the look-up wait used to be, well within the system's own.
    privatenet::SlowNameServer names(2000);
    ASSERT_TRUE(names.listening());
    names.Add("slow.test", QHostAddress::LocalHost);
    LoopbackServer server;
    Window w(QStringLiteral("slow.test"), server.port());
    w.f->ConnectBtnClick();
    ASSERT_EQ(w.f->CliSocket->State(), SocketState::wsConnected) << w.NewLines().join('|').toStdString();
    EXPECT_EQ(w.NewLines(), QStringList{QStringLiteral("Connected to slow.test/127.0.0.1:") + server.portText() +
                                        QStringLiteral(" at ") + kTime});

    // A name the server does not know fails as before, with no connection.
    w.f->DisconnectButtonClick();
    w.f->ServerEdit->setText(QStringLiteral("nobody.test"));
    w.before = w.f->DisplayMemo->Lines().size();
    w.f->ConnectBtnClick();
    EXPECT_EQ(w.NewLines(), QStringList{QStringLiteral("DNS lookup for nobody.test failed at ") + kTime});
    EXPECT_TRUE(w.f->ConnectBtn->isEnabled());
}

TEST_F(DualStackInside, DisconnectDuringASlowLookUpSaysNothingMore) {
    privatenet::SlowNameServer names(2000);
    ASSERT_TRUE(names.listening());
    // A name of its own: Qt keeps the answers of earlier look-ups for a while.
    names.Add("cancelled.test", QHostAddress::LocalHost);
    LoopbackServer server;
    Window w(QStringLiteral("cancelled.test"), server.port());
    // Pressed while the attempt waits for the name server.
    bool pressed = false;
    names.onQuestion = [&] {
        if (pressed) return;
        pressed = true;
        QTimer::singleShot(0, w.f, [&] { w.f->DisconnectButtonClick(); });
    };
    w.f->ConnectBtnClick();
    const QStringList expected{QStringLiteral("cancelled.test/:") + server.portText() + QStringLiteral(" disconnected by user")};
    EXPECT_EQ(w.NewLines(), expected);
    EXPECT_TRUE(w.f->ConnectBtn->isEnabled());
    EXPECT_FALSE(w.f->DisconnectButton->isEnabled());
    // The answer that comes afterwards changes nothing.
    ASSERT_TRUE(WaitFor([&] { return names.answered > 0; }));
    // Qt hands the answer over from its resolver thread; until it has, it
    // holds our callback, which it would lose if the window went first.
    ASSERT_TRUE(WaitFor([&] { return w.f->CliSocket->LookupsUnanswered() == 0; }));
    EXPECT_EQ(w.NewLines(), expected);
    EXPECT_EQ(w.f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_EQ(server.clientCount(), 0);
}

TEST_F(DualStackInside, UnreachableNetworkSaysSo) {
    // This network has no route beyond its loopback.
    Window w(QStringLiteral("192.0.2.1"), 3036);
    w.f->ConnectBtnClick();
    const QStringList lines = w.NewLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Network is unreachable"));
}

} // namespace
