// Two servers joined into one room through a real redis-server started here,
// with clients on each: every line reaches every client once, in its sender's
// order and under its sender's address; %who lists the names on both; and
// the room survives Redis going away and coming back.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <csignal>
#include <memory>
#include <vector>

#include "server/LineClient.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

// redis-server on `port` (a free one when 0), keeping nothing on disk.
bool StartRedis(PeerProcess& redis, quint16 port = 0) {
    const QStringList args{"--port", "%PORT%", "--bind", "127.0.0.1", "--save", "", "--appendonly", "no"};
    if (port == 0) return redis.StartOnFreePort(QStringLiteral("redis-server"), args);
    QStringList fixed = args;
    fixed[1] = QString::number(port);
    redis.port = port;
    redis.process.start(QStandardPaths::findExecutable(QStringLiteral("redis-server")), fixed);
    return redis.process.waitForStarted(15000) && WaitForListener(port);
}

// A server's standard error, gathered as it comes.
struct Server {
    PeerProcess process;
    QByteArray errors;
    int Count(const QByteArray& what) {
        errors += process.process.readAllStandardError();
        return int(errors.count(what));
    }
};

class RedisTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("redis-server")).isEmpty())
            GTEST_SKIP() << "redis-server is not installed";
        ASSERT_TRUE(StartRedis(redis));
        const QString url = QStringLiteral("redis://127.0.0.1:%1/room").arg(redis.port);
        for (Server* s : {&a, &b}) ASSERT_TRUE(s->process.StartServer({"--redis", url}));
        ASSERT_TRUE(BothJoined(1));
    }

    bool BothJoined(int times) {
        return WaitFor([&] { return a.Count("joined the room") >= times && b.Count("joined the room") >= times; });
    }

    // A client of `server` whose own connect notice has come.
    std::unique_ptr<LineClient> Client(Server& server, const char* from = nullptr) {
        auto c = std::make_unique<LineClient>(server.process.port, from ? QHostAddress(from) : QHostAddress());
        EXPECT_TRUE(c->Connected());
        EXPECT_TRUE(c->Next().endsWith("> Connected"));
        return c;
    }

    PeerProcess redis;
    Server a, b;
};

// The next line that is not a connect notice (those come from both servers,
// in no order relative to the chat).
QByteArray NextSaid(LineClient& c) {
    for (;;) {
        const QByteArray line = c.Next();
        if (!line.endsWith("> Connected")) return line;
    }
}

TEST_F(RedisTest, EveryLineReachesEveryClientOnceInItsSendersOrder) {
    struct Speaker {
        QByteArray tag, address;
        std::unique_ptr<LineClient> client;
    };
    std::vector<Speaker> speakers;
    speakers.push_back({"A1", "127.0.0.2", Client(a, "127.0.0.2")});
    speakers.push_back({"A2", "127.0.0.1", Client(a)});
    speakers.push_back({"B1", "127.0.0.3", Client(b, "127.0.0.3")});
    speakers.push_back({"B2", "127.0.0.1", Client(b)});
    constexpr int kLines = 60;
    for (int i = 0; i < kLines; ++i)
        for (Speaker& s : speakers)
            s.client->Send("<" + s.tag + ">" + QByteArray::number(i).rightJustified(7, '0') + " said\r\n");
    // A last line from each, so that anything extra would show before it.
    for (Speaker& s : speakers) s.client->Send("<" + s.tag + ">end\r\n");

    static const QRegularExpression said(QStringLiteral("^\\((\\S+)\\)<(\\w+)>(\\d{7}) said$"));
    for (Speaker& listener : speakers) {
        SCOPED_TRACE(listener.tag.constData());
        std::map<QByteArray, int> next;
        int ends = 0;
        while (ends < int(speakers.size())) {
            const QByteArray line = NextSaid(*listener.client);
            ASSERT_NE(line, "<no line arrived>");
            if (line.endsWith(">end")) {
                ++ends;
                continue;
            }
            const auto m = said.match(QString::fromLatin1(line));
            ASSERT_TRUE(m.hasMatch()) << line.constData();
            const QByteArray tag = m.captured(2).toLatin1();
            const auto from = std::find_if(speakers.begin(), speakers.end(), [&](const Speaker& s) { return s.tag == tag; });
            ASSERT_NE(from, speakers.end()) << line.constData();
            EXPECT_EQ(m.captured(1).toLatin1(), from->address) << line.constData();
            EXPECT_EQ(m.captured(3).toInt(), next[tag]++) << line.constData();
        }
        for (const Speaker& s : speakers) EXPECT_EQ(next[s.tag], kLines) << s.tag.constData();
    }
}

TEST_F(RedisTest, WhoListsTheNamesOnEveryServer) {
    auto ann = Client(a);
    auto bob = Client(b);
    ann->Send("<Ann>.LOGON:Ann\r\n");
    bob->Send("<Bob>.LOGON:Bob\r\n");
    // Names travel on their own time: ask until both are known.
    auto asks = [](LineClient& c, const QByteArray& reply) {
        QByteArray got;
        const bool ok = WaitFor([&] {
            c.Send("%who\r\n");
            do got = NextSaid(c);
            while (got.contains(">.LOGON:"));
            return got == reply;
        });
        return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "last reply: " << got.constData();
    };
    EXPECT_TRUE(asks(*ann, kLoop + "Logged on: Ann, Bob"));
    EXPECT_TRUE(asks(*bob, kLoop + "Logged on: Bob, Ann"));
    bob.reset();
    EXPECT_TRUE(asks(*ann, kLoop + "Logged on: Ann"));

    // A server that stops takes its names out of the others' %who at once,
    // not only when they would expire.
    auto cid = Client(b);
    cid->Send("<Cid>.LOGON:Cid\r\n");
    EXPECT_TRUE(asks(*ann, kLoop + "Logged on: Ann, Cid"));
    ::kill(pid_t(b.process.process.processId()), SIGTERM);
    ASSERT_TRUE(b.process.process.waitForFinished(15000));
    EXPECT_EQ(b.process.process.exitCode(), 0);
    EXPECT_TRUE(asks(*ann, kLoop + "Logged on: Ann"));
}

TEST_F(RedisTest, ChatGoesOnWhileRedisIsAwayAndJoinsAgainAfter) {
    auto a1 = Client(a);
    auto a2 = Client(a);
    auto b1 = Client(b);
    a1->Send("<Ann>before\r\n");
    for (LineClient* c : {a1.get(), a2.get(), b1.get()}) EXPECT_EQ(NextSaid(*c), kLoop + "<Ann>before");

    const quint16 port = redis.port;
    redis.Stop();
    EXPECT_TRUE(WaitFor([&] { return a.Count("lost the connection to Redis") >= 1; }));
    EXPECT_TRUE(WaitFor([&] { return b.Count("lost the connection to Redis") >= 1; }));
    a1->Send("<Ann>while Redis is away\r\n");
    for (LineClient* c : {a1.get(), a2.get()}) EXPECT_EQ(NextSaid(*c), kLoop + "<Ann>while Redis is away");

    PeerProcess again;
    ASSERT_TRUE(StartRedis(again, port));
    ASSERT_TRUE(BothJoined(2));
    a1->Send("<Ann>after\r\n");
    b1->Send("<Bob>back\r\n");
    // Each sees both lines, in either order (they come from two senders);
    // what was said while Redis was away stayed on its own server.
    for (LineClient* c : {a1.get(), a2.get(), b1.get()}) {
        QByteArrayList got{NextSaid(*c), NextSaid(*c)};
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (QByteArrayList{kLoop + "<Ann>after", kLoop + "<Bob>back"}));
    }
}

} // namespace
