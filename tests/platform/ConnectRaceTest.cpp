// Connecting over several addresses of one host: the race between them, and
// the socket layer reaching a server over either address family.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "platform/ClientSocket.h"
#include "platform/ConnectRace.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

// True when this machine can listen on ::1; some containers have no IPv6.
bool HasIPv6Loopback() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

struct Outcome {
    int wins = 0, failures = 0;
    QHostAddress winner;
    int error = -1;
    std::unique_ptr<QTcpSocket> socket;
};

std::unique_ptr<ConnectRace> Race(const QList<QHostAddress>& targets, quint16 port, Outcome& out) {
    auto race = std::make_unique<ConnectRace>(targets, port, [] { return new QTcpSocket; });
    race->OnWon = [&out](QTcpSocket* s, const QHostAddress& a) {
        ++out.wins;
        out.winner = a;
        out.socket.reset(s);
    };
    race->OnFailed = [&out](int e, const QString&) {
        ++out.failures;
        out.error = e;
    };
    race->Start();
    return race;
}

TEST(ConnectRace, RefusedFirstAddressFallsBackToTheNext) {
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(second.listening());
    // Nothing listens on 127.0.0.1 at the port the second one was given.
    Outcome out;
    auto race = Race({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.2"))},
                     second.port(), out);
    EXPECT_EQ(out.wins + out.failures, 0) << "the outcome comes from the event loop";
    ASSERT_TRUE(WaitFor([&] { return out.wins + out.failures > 0; }));
    ASSERT_EQ(out.wins, 1);
    EXPECT_EQ(out.winner, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(out.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(second.WaitForClients(1));
}

TEST(ConnectRace, UnansweredFirstAddressDoesNotHoldUpTheNext) {
    // 127.0.0.1 at this port takes no handshake: its attempt would wait for
    // the system's whole connect timeout.
    // The second address needs a listener at the same port, which another
    // program on this machine may hold: a few ports are tried.
    std::unique_ptr<PendingPort> pending;
    std::unique_ptr<LoopbackServer> second;
    for (int tries = 0; tries < 20 && !(second && second->listening()); ++tries) {
        pending = std::make_unique<PendingPort>();
        second = std::make_unique<LoopbackServer>(QHostAddress(QStringLiteral("127.0.0.2")), pending->port());
    }
    ASSERT_TRUE(second->listening());
    Outcome out;
    auto race = Race({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.2"))},
                     pending->port(), out);
    ASSERT_TRUE(WaitFor([&] { return out.wins + out.failures > 0; }));
    ASSERT_EQ(out.wins, 1);
    EXPECT_EQ(out.winner, QHostAddress(QStringLiteral("127.0.0.2")));
    // The loser was dropped with the race's end: one connection, and the
    // outcome is not reported twice.
    race.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(out.wins + out.failures, 1);
    EXPECT_EQ(second->clientCount(), 1);
}

TEST(ConnectRace, AllRefusedFailsOnceWithTheFirstError) {
    const quint16 port = LoopbackServer::UnusedPort();
    Outcome out;
    auto race = Race({QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.3"))}, port, out);
    ASSERT_TRUE(WaitFor([&] { return out.failures > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(out.wins, 0);
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(out.error, int(QAbstractSocket::ConnectionRefusedError));

    Outcome none;
    auto empty = Race({}, port, none);
    EXPECT_EQ(none.failures, 0);
    ASSERT_TRUE(WaitFor([&] { return none.failures > 0; }));
    EXPECT_EQ(none.error, int(QAbstractSocket::HostNotFoundError));
}

TEST(ConnectRace, AcrossAddressFamilies) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    LoopbackServer v4;
    Outcome out;
    auto race = Race({QHostAddress::LocalHostIPv6, QHostAddress::LocalHost}, v4.port(), out);
    ASSERT_TRUE(WaitFor([&] { return out.wins + out.failures > 0; }));
    ASSERT_EQ(out.wins, 1);
    EXPECT_EQ(out.winner, QHostAddress(QHostAddress::LocalHost));
}

// The socket layer over IPv6 and IPv4 literals, against servers of one family.
TEST(ClientSocketFamilies, ReachesTheServerOfItsFamilyOnly) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    struct Case {
        bool serverV6;
        const char* addr;
        bool connects;
        const char* peer;
    } cases[] = {
        {true, "::1", true, "::1"},   {true, "[::1]", true, "::1"},  {true, "127.0.0.1", false, "127.0.0.1"},
        {false, "::1", false, "::1"}, {false, "127.0.0.1", true, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.addr) + (c.serverV6 ? " to a server on ::1" : " to a server on 127.0.0.1"));
        LoopbackServer server(c.serverV6 ? QHostAddress(QHostAddress::LocalHostIPv6) : QHostAddress(QHostAddress::LocalHost));
        ASSERT_TRUE(server.listening());
        ClientSocket s;
        int connected = -1, closed = 0;
        s.OnSessionConnected = [&](quint16 e) { connected = e; };
        s.OnSessionClosed = [&](quint16) { ++closed; };
        s.SetProto(QStringLiteral("tcp"));
        s.SetAddr(QString::fromLatin1(c.addr));
        s.SetPort(server.portText());
        s.Connect();
        ASSERT_TRUE(WaitFor([&] { return s.State() != SocketState::wsConnecting; }));
        EXPECT_EQ(connected == 0, c.connects);
        EXPECT_EQ(s.PeerAddr(), QString::fromLatin1(c.peer));
        if (c.connects) {
            ASSERT_TRUE(server.WaitForClients(1));
            s.SendStr("hello\r\n");
            EXPECT_TRUE(server.WaitForText(0, "hello\r\n"));
        } else {
            EXPECT_EQ(closed, 1);
            EXPECT_EQ(s.FailureReason(), QStringLiteral("Connection refused"));
        }
    }
}

} // namespace
