// A participant who floods, among participants who read and chat: the server
// holds the flooder back instead of dropping anyone, and keeps its memory
// bounded. Only a reader that leaves lines waiting for a long while goes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "server/LineClient.h"
#include "server/RawPeer.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

// What one reader has received: each sender's numbered lines must come whole,
// all of them and in order ("<Tag>" seven digits, then the rest).
class Tally {
public:
    void Take(std::deque<QByteArray>& lines) {
        for (; !lines.empty(); lines.pop_front()) {
            const QByteArray& l = lines.front();
            if (l.endsWith("> Connected")) continue;
            const qsizetype gt = l.indexOf('>', kLoop.size());
            if (!l.startsWith(kLoop + "<") || gt < 0) {
                Fault(l);
                continue;
            }
            const QByteArray tag = l.mid(kLoop.size() + 1, gt - kLoop.size() - 1);
            const QByteArray text = l.mid(kLoop.size());
            qint64& next = next_[tag];
            const QByteArray expected = tag == "Flood" ? Flooder::Line(next) : Own(tag, next);
            if (text != expected) Fault(l);
            next = text.mid(gt - kLoop.size() + 1, 7).toLongLong() + 1;
        }
    }
    qint64 Count(const QByteArray& tag) const {
        const auto it = next_.find(tag);
        return it == next_.end() ? 0 : it->second;
    }
    static QByteArray Own(const QByteArray& tag, qint64 i) {
        return "<" + tag + ">" + QByteArray::number(i).rightJustified(7, '0') + " said while the flood runs";
    }

    int faults = 0;
    QByteArray firstFault;

private:
    void Fault(const QByteArray& line) {
        if (faults++ == 0) firstFault = line.left(120);
    }
    std::map<QByteArray, qint64> next_;
};

struct Reader {
    QByteArray tag;
    std::unique_ptr<LineClient> client;
    Tally tally;
    int said = 0;
};

std::vector<Reader> Readers(quint16 port, int n) {
    std::vector<Reader> readers(n);
    for (int i = 0; i < n; ++i) {
        readers[i].tag = "R" + QByteArray::number(i);
        readers[i].client = std::make_unique<LineClient>(port);
        EXPECT_TRUE(readers[i].client->Connected());
    }
    return readers;
}

// Runs until every reader has every flood line and every reader's `own`
// lines. Each reader says its lines spread over the flood, as it sees it.
bool ReadAll(std::vector<Reader>& readers, qint64 floodLines, int own, int timeoutMs) {
    return WaitFor([&] {
        bool all = true;
        for (Reader& r : readers) {
            r.tally.Take(r.client->lines);
            const qint64 seen = r.tally.Count("Flood");
            if (r.said < own && seen >= (r.said + 1) * floodLines / (own + 1))
                r.client->Send(Tally::Own(r.tag, r.said++) + "\r\n");
            all = all && seen == floodLines;
            for (const Reader& other : readers) all = all && r.tally.Count(other.tag) == own;
        }
        return all;
    }, timeoutMs);
}

qint64 GrowthKiB(const PeerProcess& server, qint64 before) {
    return PeakMemoryKiB(server.process.processId()) - before;
}

// A sanitizer's own bookkeeping makes a process's memory no measure of ours.
#ifdef ORVIX_SANITIZED
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

TEST(FloodTest, AFlooderAmongReadersSlowsOnlyItself) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer());
    const qint64 before = PeakMemoryKiB(server.process.processId());
    std::vector<Reader> readers = Readers(server.port, 6);

    constexpr qint64 kLines = 80000;  // about 8 MB
    constexpr int kOwn = 40;
    Flooder flood(server.port, kLines, true);
    const bool finished = ReadAll(readers, kLines, kOwn, 120000);
    for (Reader& r : readers) {
        SCOPED_TRACE(r.tag.constData());
        EXPECT_EQ(r.tally.Count("Flood"), kLines);
        for (const Reader& other : readers) EXPECT_EQ(r.tally.Count(other.tag), kOwn) << other.tag.constData();
        EXPECT_EQ(r.tally.faults, 0) << r.tally.firstFault.constData();
        EXPECT_EQ(r.client->socket.state(), QAbstractSocket::ConnectedState);
    }
    ASSERT_TRUE(finished);
    EXPECT_TRUE(flood.done);
    EXPECT_FALSE(flood.failed);
    EXPECT_FALSE(flood.drainEnded);
    if (kMemoryMeasurable) {
        EXPECT_LT(GrowthKiB(server, before), 64 * 1024);
    }
}

TEST(FloodTest, AReaderThatTakesNothingIsTheOneDisconnected) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer({"--stall-timeout", "1"}));
    const int stalled = RawPeer::Connect(server.port, nullptr, 4096);
    ASSERT_GE(stalled, 0);
    std::vector<Reader> readers = Readers(server.port, 3);

    // More than the system buffers toward the stalled reader hold, so that
    // lines come to wait for it at the server.
    constexpr qint64 kLines = 150000;
    Flooder flood(server.port, kLines, true);
    EXPECT_TRUE(ReadAll(readers, kLines, 10, 120000));
    for (Reader& r : readers) {
        EXPECT_EQ(r.tally.faults, 0) << r.tally.firstFault.constData();
        EXPECT_EQ(r.client->socket.state(), QAbstractSocket::ConnectedState);
    }
    EXPECT_TRUE(WaitFor([&] { return RawPeer::Ended(stalled); }));
    ::close(stalled);
    EXPECT_FALSE(flood.failed);
    EXPECT_FALSE(flood.drainEnded);
}

// A client that floods and never reads what comes back holds itself back
// (its own lines wait for it) and then goes, like any reader that takes
// nothing; the server keeps nothing like the flood in memory.
TEST(FloodTest, AFlooderThatNeverReadsIsHeldBackThenCutOff) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer({"--stall-timeout", "2"}));
    const qint64 before = PeakMemoryKiB(server.process.processId());
    ASSERT_GT(before, 0);
    constexpr qint64 kCap = 512LL * 1024 * 1024;
    {
        Flooder flood(server.port, kCap / 100, false);
        ASSERT_TRUE(WaitFor([&] { return flood.done.load(); }, 120000));
        EXPECT_TRUE(flood.failed) << "the server kept taking input from a client that never reads";
        EXPECT_LT(flood.sentBytes.load(), kCap);
    }
    if (kMemoryMeasurable) {
        EXPECT_LT(GrowthKiB(server, before), 48 * 1024);
    }
    LineClient after(server.port);
    ASSERT_TRUE(after.Connected());
    EXPECT_EQ(after.Next(), kNotice);
    after.Send("<After>served\r\n");
    EXPECT_EQ(after.Next(), kLoop + "<After>served");
}

} // namespace
