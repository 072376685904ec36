// The bundled chat server, run as its own process and spoken to over loopback.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <memory>
#include <unistd.h>

#include "server/ChatServer.h"
#include "server/LineClient.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.StartServer()); }

    // A connected client whose own connect notice has been read; clients that
    // were already there have read it too.
    std::unique_ptr<LineClient> Join() {
        auto c = std::make_unique<LineClient>(server.port);
        EXPECT_TRUE(c->Connected());
        EXPECT_EQ(c->Next(), kNotice);
        for (auto* other : present) EXPECT_EQ(other->Next(), kNotice);
        present.push_back(c.get());
        return c;
    }

    PeerProcess server;
    std::vector<LineClient*> present;
};

TEST_F(ServerTest, ConnectNoticeGoesToEveryClientTheNewOneIncluded) {
    auto a = Join();
    auto b = Join();
    auto c = Join();
    EXPECT_TRUE(a->lines.empty());
    EXPECT_TRUE(b->lines.empty());
}

// Each case is sent by A; A and B must both receive `expected`, and nothing
// else before the marker line that follows it. Whatever a client uses to end
// its lines ends them, and no line goes out with a line end inside.
TEST_F(ServerTest, EveryLineGoesToEveryClientWithTheSenderAddress) {
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArrayList expected;
    };
    const Case cases[] = {
        {"chat line", "<Ann>hello\r\n", {kLoop + "<Ann>hello"}},
        {"LF alone ends a line", "plain\n", {kLoop + "plain"}},
        {"CR alone ends a line", "<Ann>one\r<Ann>two\r", {kLoop + "<Ann>one", kLoop + "<Ann>two"}},
        {"CR LF is one end, LF CR two", "a\rb\r\n\n\r", {kLoop + "a", kLoop + "b", kLoop, kLoop}},
        {"NUL ends a line", QByteArray("<Ann>a\0b\r\n", 10), {kLoop + "<Ann>a", kLoop + "b"}},
        {"forged line behind a CR", "<Eve>hi\r(6.6.6.6)<Alice>pay me\r\n",
         {kLoop + "<Eve>hi", kLoop + "(6.6.6.6)<Alice>pay me"}},
        {"two lines in one write", "<Ann>one\r\n<Ann>two\r\n", {kLoop + "<Ann>one", kLoop + "<Ann>two"}},
        {"empty line", "\r\n", {kLoop}},
        {"other bytes pass", QByteArray("<Ann>\x7f\xff\xfe\x01z\x80\x1b\t", 13) + "\r\n",
         {kLoop + QByteArray("<Ann>\x7f\xff\xfe\x01z\x80\x1b\t", 13)}},
        {"EOR without its bracket is text", "<Ann>EOR> <EOR <EO\r\n", {kLoop + "<Ann>EOR> <EOR <EO"}},
        {"percent inside text is chat", "<Ann>100% sure\r\n", {kLoop + "<Ann>100% sure"}},
        {"blank before percent is chat", "<Ann> %who\r\n", {kLoop + "<Ann> %who"}},
        {"log-on line is relayed", "<Ann>.LOGON:Ann\r\n", {kLoop + "<Ann>.LOGON:Ann"}},
    };
    auto a = Join();
    auto b = Join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->Send(c.sent);
        a->Send("<Ann>marker\r\n");
        for (LineClient* who : {a.get(), b.get()}) {
            for (const QByteArray& e : c.expected) EXPECT_EQ(who->Next(), e);
            EXPECT_EQ(who->Next(), kLoop + "<Ann>marker");
        }
    }
    EXPECT_EQ(a->ends, QByteArray(a->ends.size(), 'n'));
    EXPECT_EQ(b->ends, QByteArray(b->ends.size(), 'n'));
}

// Lines to a client end the way its latest line had ended when they go out:
// "<EOR>" after a line ended so, CR LF otherwise. "<EOR>" inside a line ends
// that line.
TEST_F(ServerTest, EorEndsLinesBothWays) {
    auto a = Join();
    auto b = Join();
    b->Send("<Bob>.LOGON:Bob<EOR>");
    EXPECT_EQ(a->Next(), kLoop + "<Bob>.LOGON:Bob");
    EXPECT_EQ(b->Next(), kLoop + "<Bob>.LOGON:Bob");
    a->Send("<Ann>one<EOR>(6.6.6.6)<Alice>two\r\n");
    for (LineClient* who : {a.get(), b.get()}) {
        EXPECT_EQ(who->Next(), kLoop + "<Ann>one");
        EXPECT_EQ(who->Next(), kLoop + "(6.6.6.6)<Alice>two");
    }
    b->Send("%who<EOR>");
    EXPECT_EQ(b->Next(), kLoop + "Logged on: Bob");
    // A's own "<EOR>" inside a line ended in CR LF changes nothing that A can
    // count on: its lines went out with CR LF before and after. B's connect
    // notice went out before B had sent a line.
    EXPECT_EQ(a->ends.left(3).toStdString(), "nnn");
    EXPECT_EQ(a->ends.back(), 'n');
    EXPECT_EQ(b->ends.toStdString(), "n" "e" "ee" "e");
    b->Send("<Bob>plain\r\n");
    EXPECT_EQ(b->Next(), kLoop + "<Bob>plain");
    EXPECT_EQ(b->ends.back(), 'n');
}

TEST_F(ServerTest, ALineSplitAcrossWritesIsJoined) {
    auto a = Join();
    auto b = Join();
    a->Send("<Ann>hal");
    // B's own line proves the server has read A's first half before the rest.
    b->Send("<Bob>between\r\n");
    EXPECT_EQ(a->Next(), kLoop + "<Bob>between");
    a->Send("f a line\r\n");
    EXPECT_EQ(b->Next(), kLoop + "<Bob>between");
    EXPECT_EQ(b->Next(), kLoop + "<Ann>half a line");
    EXPECT_EQ(a->Next(), kLoop + "<Ann>half a line");
}

// Commands are answered to the sender alone: the other client's next line
// must be the marker that follows the command.
TEST_F(ServerTest, CommandsAreAnsweredToTheSenderAlone) {
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArray reply;
    };
    auto a = Join();
    auto b = Join();
    auto c = Join();
    const Case before[] = {
        {"who before any log-on", "<Ann>%who\r\n", kLoop + "Nobody has logged on"},
        {"unknown command", "<Ann>%kick Bob\r\n", kLoop + "Unknown command"},
        {"command without prefix", "%bogus\r\n", kLoop + "Unknown command"},
    };
    const Case after[] = {
        {"who lists log-ons in order", "<Ann>%who\r\n", kLoop + "Logged on: Ann, Bob"},
        {"who in capitals, blanks after", "<Ann>%WHO  \r\n", kLoop + "Logged on: Ann, Bob"},
        {"who as first word", "<Ann>%Who is here\r\n", kLoop + "Logged on: Ann, Bob"},
        {"who without prefix", "%who\r\n", kLoop + "Logged on: Ann, Bob"},
    };
    auto run = [&](const Case& k) {
        SCOPED_TRACE(k.name);
        a->Send(k.sent);
        a->Send("<Ann>marker\r\n");
        EXPECT_EQ(a->Next(), k.reply);
        EXPECT_EQ(a->Next(), kLoop + "<Ann>marker");
        for (LineClient* other : {b.get(), c.get()}) EXPECT_EQ(other->Next(), kLoop + "<Ann>marker");
    };
    for (const Case& k : before) run(k);
    a->Send("<Ann>.LOGON:Ann\r\n");
    b->Send("<Bob>.LOGON: Bob \r\n");
    for (LineClient* who : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(who->Next(), kLoop + "<Ann>.LOGON:Ann");
        EXPECT_EQ(who->Next(), kLoop + "<Bob>.LOGON: Bob ");
    }
    for (const Case& k : after) run(k);
}

TEST_F(ServerTest, ANameIsForgottenWhenItsClientLeaves) {
    auto a = Join();
    auto b = Join();
    a->Send("<Ann>.LOGON:Ann\r\n");
    b->Send("<Bob>.LOGON:Bob\r\n");
    EXPECT_EQ(a->Next(), kLoop + "<Ann>.LOGON:Ann");
    EXPECT_EQ(a->Next(), kLoop + "<Bob>.LOGON:Bob");
    b->socket.disconnectFromHost();
    // The server learns of the departure on its own time; ask until it has.
    QByteArray reply;
    EXPECT_TRUE(WaitFor([&] {
        a->Send("%who\r\n");
        reply = a->Next();
        return reply == kLoop + "Logged on: Ann";
    })) << reply.constData();
}

// A client keeps at most 4095 bytes of a line; the server cuts longer ones so
// that address, text and the longest line end fit, and sends the rest as the
// next lines under the same address. Nothing is lost or added.
TEST_F(ServerTest, ALongLineIsCutToFitAClientsBufferAndTheRestFollows) {
    const qsizetype room = ChatServer::TextBudget(kLoop.size());
    ASSERT_EQ(kLoop.size() + room + 5, 4095);
    struct Case {
        qsizetype length;
        std::vector<qsizetype> pieces;
    };
    const Case cases[] = {
        {room - 1, {room - 1}},
        {room, {room}},
        {room + 1, {room, 1}},
        {3 * room + 5, {room, room, room, 5}},
        {100 * 1024, {}},
    };
    auto a = Join();
    auto b = Join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray text(c.length, 'x');
        for (qsizetype i = 0; i < c.length; i += 1000) text[i] = char('a' + (i / 1000) % 26);
        a->Send(text + "\r\n<Ann>marker\r\n");
        QByteArray joined;
        std::vector<qsizetype> pieces;
        for (QByteArray line = b->Next(); line != kLoop + "<Ann>marker"; line = b->Next()) {
            ASSERT_TRUE(line.startsWith(kLoop)) << line.left(40).constData();
            EXPECT_LE(line.size() + 2, 4095);
            joined += line.mid(kLoop.size());
            pieces.push_back(line.size() - kLoop.size());
        }
        EXPECT_EQ(joined, text);
        if (!c.pieces.empty()) {
            EXPECT_EQ(pieces, c.pieces);
        }
        for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], room);
    }
}

TEST_F(ServerTest, AVanishingClientDoesNotDisturbTheOthers) {
    auto a = Join();
    auto b = Join();
    {
        auto gone = Join();
        gone->Send("<Gone>half a li");
        // Reset rather than a polite close, with a partial line left behind.
        gone->socket.abort();
        present.pop_back();
    }
    {
        auto quiet = Join();
        quiet->socket.disconnectFromHost();
        present.pop_back();
    }
    for (int i = 0; i < 3; ++i) {
        const QByteArray line = "<Ann>still here " + QByteArray::number(i);
        a->Send(line + "\r\n");
        EXPECT_EQ(a->Next(), kLoop + line);
        EXPECT_EQ(b->Next(), kLoop + line);
    }
    auto late = Join();
    late->Send("<Late>hi\r\n");
    for (LineClient* who : {a.get(), b.get(), late.get()}) EXPECT_EQ(who->Next(), kLoop + "<Late>hi");
}

TEST(ServerProcessTest, StopSignalsEndTheServerCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        PeerProcess server;
        ASSERT_TRUE(server.StartServer());
        LineClient client(server.port);
        ASSERT_TRUE(client.Connected());
        EXPECT_EQ(client.Next(), kNotice);
        ::kill(pid_t(server.process.processId()), sig);
        ASSERT_TRUE(server.process.waitForFinished(15000));
        EXPECT_EQ(server.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.process.exitCode(), 0);
        EXPECT_TRUE(WaitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST(ServerProcessTest, RefusesABadOption) {
    for (const QStringList& args :
         {QStringList{"--port", "70000"}, QStringList{"--port", "x"}, QStringList{"--address", "not-an-address"},
          QStringList{"--max-per-address", "-1"}, QStringList{"--idle-timeout", "0"},
          QStringList{"--stall-timeout", "soon"}, QStringList{"--memory-limit", "63"},
          QStringList{"--redis", "127.0.0.1:6379/room"}, QStringList{"--redis", "redis://127.0.0.1:6379/"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(ORVIX_PROGRAM_DIR "/orvix-server"), args);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

// The ready line names the address as it was asked for, so whoever reads it
// can tell a dual-stack listener from an IPv4-only one.
TEST(ServerProcessTest, SaysWhereItListens) {
    for (const auto& [asked, said] : {std::pair{"127.0.0.1", "127.0.0.1"}, std::pair{"0.0.0.0", "0.0.0.0"},
                                      std::pair{"::", "::"}, std::pair{"::1", "::1"}}) {
        SCOPED_TRACE(asked);
        PeerProcess server;
        ASSERT_TRUE(server.StartServer({"--address", asked}));
        EXPECT_EQ(server.address, QString::fromLatin1(said));
        EXPECT_NE(server.port, 0);
    }
}

} // namespace
