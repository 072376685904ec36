// The bundled chat server, run as its own process and spoken to over loopback.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

const QByteArray kLoop("(127.0.0.1)");
const QByteArray kNotice = kLoop + "<Unknown 127.0.0.1> Connected";

// One chat client: collects the CR LF lines the server sends.
class LineClient {
public:
    explicit LineClient(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            buffer += socket.readAll();
            qsizetype lf;
            while ((lf = buffer.indexOf('\n')) >= 0) {
                QByteArray line = buffer.left(lf + 1);
                buffer.remove(0, lf + 1);
                // Every server line must end in CR LF; anything else is kept
                // whole so that the comparison shows it.
                if (line.endsWith("\r\n")) line.chop(2);
                lines.push_back(line);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool Connected() { return WaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    void Send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The next line, or a marker text when none came within the bound.
    QByteArray Next() {
        if (!WaitFor([this] { return !lines.empty(); })) return "<no line arrived>";
        QByteArray line = lines.front();
        lines.pop_front();
        return line;
    }

    QTcpSocket socket;
    QByteArray buffer;
    std::deque<QByteArray> lines;
};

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
// else before the marker line that follows it.
TEST_F(ServerTest, EveryLineGoesToEveryClientWithTheSenderAddress) {
    struct Case {
        const char* name;
        QByteArray sent;
        QByteArrayList expected;
    };
    const Case cases[] = {
        {"chat line", "<Ann>hello\r\n", {kLoop + "<Ann>hello"}},
        {"LF alone ends a line", "plain\n", {kLoop + "plain"}},
        {"only the CR before LF goes", "a\rb\r\r\n", {kLoop + "a\rb\r"}},
        {"two lines in one write", "<Ann>one\r\n<Ann>two\r\n", {kLoop + "<Ann>one", kLoop + "<Ann>two"}},
        {"empty line", "\r\n", {kLoop}},
        {"garbage bytes pass", QByteArray("<Ann>\0\xff\xfe\x01z\x80", 11) + "\r\n",
         {kLoop + QByteArray("<Ann>\0\xff\xfe\x01z\x80", 11)}},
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

TEST_F(ServerTest, ALongLineIsCutAt64KiBAndTheRestFollows) {
    struct Case {
        qsizetype length;
        std::vector<qsizetype> pieces;
    };
    const Case cases[] = {
        {65536, {65536}},
        {65537, {65536, 1}},
        {100 * 1024, {65536, 36864}},
        {3 * 65536 + 5, {65536, 65536, 65536, 5}},
    };
    auto a = Join();
    auto b = Join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray text(c.length, 'x');
        for (qsizetype i = 0; i < c.length; i += 1000) text[i] = char('a' + (i / 1000) % 26);
        a->Send(text + "\r\n");
        qsizetype at = 0;
        for (qsizetype piece : c.pieces) {
            EXPECT_EQ(b->Next(), kLoop + text.mid(at, piece));
            at += piece;
        }
        b->Send("<Bob>marker\r\n");
        EXPECT_EQ(b->Next(), kLoop + "<Bob>marker");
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

qint64 PeakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A client that floods and never reads what comes back: the server must cut it
// off instead of keeping everything it could not deliver.
TEST_F(ServerTest, AFloodingClientThatNeverReadsIsCutOffAndMemoryStaysBounded) {
    constexpr qint64 kCap = 512LL * 1024 * 1024;
    const qint64 before = PeakMemoryKiB(server.process.processId());
    ASSERT_GT(before, 0);

    std::atomic<bool> done{false};
    std::atomic<qint64> sent{0};
    std::atomic<int> sendError{0};
    std::atomic<int> socketFd{-1};
    const quint16 port = server.port;
    std::thread flooder([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        socketFd = fd;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            QByteArray line = "<Flood>" + QByteArray(990, 'f') + "\r\n";
            QByteArray block;
            while (block.size() < 64 * 1024) block += line;
            while (sent < kCap) {
                const ssize_t n = ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
                if (n < 0) {
                    sendError = errno;
                    break;
                }
                sent += n;
            }
        }
        if (fd >= 0) ::close(fd);
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); }, 120000);
    if (!finished) ::shutdown(socketFd, SHUT_RDWR);  // unblocks the flooder so it can be joined
    flooder.join();
    ASSERT_TRUE(finished);

    EXPECT_NE(sendError.load(), 0) << "the server kept taking input from a client that never reads";
    EXPECT_LT(sent.load(), kCap);
    const qint64 peak = PeakMemoryKiB(server.process.processId());
    EXPECT_LT(peak - before, 48 * 1024) << "peak grew from " << before << " KiB to " << peak << " KiB";

    auto after = Join();
    after->Send("<After>served\r\n");
    EXPECT_EQ(after->Next(), kLoop + "<After>served");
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

TEST(ServerProcessTest, RefusesABadPortOrAddress) {
    for (const QStringList& args : {QStringList{"--port", "70000"}, QStringList{"--port", "x"},
                                    QStringList{"--address", "not-an-address"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(ORVIX_PROGRAM_DIR "/orvix-server"), args);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

} // namespace
