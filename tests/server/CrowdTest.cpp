// Many connections at once: idle crowds, many from one address, more than the
// server has descriptors for. Whoever cannot be served is told so in one line
// and closed; everyone else chats on.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "server/LineClient.h"
#include "server/RawPeer.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

// The server's open-file limit as the system reports it: soft and hard.
std::pair<qint64, qint64> OpenFileLimit(qint64 pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly)) return {-1, -1};
    static const QRegularExpression row(QStringLiteral("^Max open files\\s+(\\d+)\\s+(\\d+)"),
                                        QRegularExpression::MultilineOption);
    const auto m = row.match(QString::fromLatin1(limits.readAll()));
    if (!m.hasMatch()) return {-1, -1};
    return {m.captured(1).toLongLong(), m.captured(2).toLongLong()};
}

// Starts the server with its open-file limit set to `soft` and `hard` first.
bool StartLimited(PeerProcess& server, rlim_t soft, rlim_t hard, const QStringList& args = {}) {
    server.process.setChildProcessModifier([soft, hard] {
        const rlimit limit{soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    return server.StartServer(args);
}

// Two clients chat through the server: each sees its own connect notice,
// then both see a line of the first. The bound is generous: behind a crowd,
// a sanitizer build of the server takes its time.
void ExpectChat(quint16 port) {
    constexpr int kWaitMs = 90000;
    LineClient a(port);
    ASSERT_TRUE(a.Connected());
    EXPECT_EQ(a.Next(kWaitMs), kNotice);
    LineClient b(port);
    ASSERT_TRUE(b.Connected());
    EXPECT_EQ(b.Next(kWaitMs), kNotice);
    EXPECT_EQ(a.Next(kWaitMs), kNotice);
    a.Send("<Ann>still served\r\n");
    EXPECT_EQ(a.Next(kWaitMs), kLoop + "<Ann>still served");
    EXPECT_EQ(b.Next(kWaitMs), kLoop + "<Ann>still served");
}

// 2,000 connections that say nothing, 16 from each of 125 loopback addresses
// (the most one address may hold), past the usual limit of 1,024 open files
// the server starts with here: a newcomer still chats.
// Under load the crowd's connect notices wait a while before they reach the
// sockets; none of those clients may be taken for a stalled reader meanwhile.
TEST(CrowdTest, TwoThousandIdleConnectionsThenANewClientChats) {
    constexpr int kIdle = 2000;
    if (RaiseOwnFileLimit() < rlim_t(kIdle + 200)) GTEST_SKIP() << "this process may not open 2,200 files";
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    PeerProcess server;
    ASSERT_TRUE(StartLimited(server, 1024, own.rlim_max));
    const auto [soft, hard] = OpenFileLimit(server.process.processId());
    EXPECT_EQ(soft, hard) << "the server did not raise its open-file limit";

    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + i / 16);
        const int fd = RawPeer::Connect(server.port, from.constData());
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    ExpectChat(server.port);
    EXPECT_EQ(server.process.state(), QProcess::Running)
        << "exit " << server.process.exitCode() << " status " << int(server.process.exitStatus()) << ": "
        << server.process.readAllStandardError().constData();
    // None of the crowd was turned away: each is still open.
    int ended = 0;
    for (int fd : idle) ended += RawPeer::Ended(fd) ? 1 : 0;
    EXPECT_EQ(ended, 0);
    for (int fd : idle) ::close(fd);
}

TEST(CrowdTest, OneAddressMayHoldOnlySoManyConnections) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer({"--max-per-address", "2"}));
    auto first = std::make_unique<LineClient>(server.port);
    ASSERT_TRUE(first->Connected());
    LineClient second(server.port);
    ASSERT_TRUE(second.Connected());

    LineClient third(server.port);
    EXPECT_EQ(third.Next(), kLoop + "Too many connections from 127.0.0.1");
    EXPECT_TRUE(third.Closed());
    EXPECT_TRUE(third.lines.empty());

    LineClient other(server.port, QHostAddress("127.0.0.2"));
    EXPECT_EQ(other.Next(), "(127.0.0.2)<Unknown 127.0.0.2> Connected");

    // Once one leaves, its place is free again; the server learns of the
    // departure on its own time, so ask until it has.
    first.reset();
    std::unique_ptr<LineClient> again;
    EXPECT_TRUE(WaitFor([&] {
        again = std::make_unique<LineClient>(server.port);
        return again->Next() == kNotice;
    }));
}

TEST(CrowdTest, AConnectionThatSaysNothingIsClosed) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer({"--idle-timeout", "1"}));
    LineClient silent(server.port);
    ASSERT_TRUE(silent.Connected());
    LineClient speaker(server.port);
    ASSERT_TRUE(speaker.Connected());
    // Half a line is something said.
    speaker.Send("<Sam>half");
    EXPECT_TRUE(silent.Closed());
    EXPECT_EQ(speaker.socket.state(), QAbstractSocket::ConnectedState);
    speaker.Send(" a line\r\n");
    QByteArray line;
    EXPECT_TRUE(WaitFor([&] {
        if (!speaker.lines.empty()) line = speaker.Next();
        return line == kLoop + "<Sam>half a line";
    })) << line.constData();
}

// A server that may hold only 40 files: the connections it cannot take are
// told so and closed, not left waiting; once some leave, newcomers chat.
TEST(CrowdTest, OutOfDescriptorsTheServerRefusesInOneLine) {
    PeerProcess server;
    ASSERT_TRUE(StartLimited(server, 40, 40, {"--max-per-address", "0"}));
    std::vector<std::unique_ptr<LineClient>> clients;
    int refused = 0;
    for (int i = 0; i < 60; ++i) {
        auto c = std::make_unique<LineClient>(server.port);
        const QByteArray first = c->Next();
        if (first == kLoop + "Server full") {
            EXPECT_TRUE(c->Closed());
            ++refused;
            continue;
        }
        EXPECT_EQ(first, kNotice) << "client " << i;
        clients.push_back(std::move(c));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(clients.size(), 20u);
    clients.resize(clients.size() - 5);
    // The departures reach the server on its own time.
    EXPECT_TRUE(WaitFor([&] {
        LineClient probe(server.port);
        return probe.Next() == kNotice;
    }));
    clients.clear();
    EXPECT_NO_FATAL_FAILURE(ExpectChat(server.port));
}

} // namespace
