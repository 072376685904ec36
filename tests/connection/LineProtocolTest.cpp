#include <gtest/gtest.h>

#include <QByteArray>
#include <iterator>

#include "connection/LineProtocol.h"

namespace {

using namespace lineproto;

// What goes on the wire for one text: the sender prefix in chat mode, then the
// text, then the terminator.
TEST(LineProtocol, OutgoingFraming) {
    struct {
        bool telnet;
        QByteArray user, computer, text;
        int mode;
        QByteArray wire;
        bool computerNameUsed;
    } const cases[] = {
        {false, "Tom", "PC1", "hello", 0, "<Tom>hello\r\n", false},
        {true, "Tom", "PC1", "hello", 1, "hello\r", false},
        {true, "Tom", "PC1", "hello", 2, "hello<EOR>", false},
        {false, " Bob ", "PC1", "hi", 0, "<Bob>hi\r\n", false},
        {false, "\t\x01" "Bob\x1f", "PC1", "hi", 0, "<Bob>hi\r\n", false},
        {false, "   ", "PC1", "hi", 0, "<PC1>hi\r\n", true},
        {false, "", " PC 1 ", "hi", 1, "< PC 1 >hi\r", true},
        {false, "Bob", "PC1", "hi", 2, "<Bob>hi<EOR>", false},
        {false, "Bob", "PC1", "", 0, "<Bob>\r\n", false},
        {true, "Bob", "PC1", "", 0, "\r\n", false},
        {true, "Bob", "PC1", "", 1, "\r", false},
        {false, "Bob", "PC1", " a\tb \x7f\xe9 ", 0, "<Bob> a\tb \x7f\xe9 \r\n", false},
        {true, "", "", "x", -1, "x\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire.toStdString());
        QByteArray prefix;
        bool computerNameUsed = false;
        if (!c.telnet) {
            const SenderName sender = ChooseSenderName(c.user, c.computer);
            prefix = SenderPrefix(sender.name);
            computerNameUsed = sender.isComputerName;
        }
        EXPECT_EQ(FramedLine(prefix, c.text, c.mode), c.wire);
        EXPECT_EQ(computerNameUsed, c.computerNameUsed);
    }
}

TEST(LineProtocol, ParenthesisedPrefixStrip) {
    struct {
        QByteArray line, shown;
    } const cases[] = {
        {"(10.0.0.5)<Tom>hello", "<Tom>hello"},
        {"(10.1.2.3)<Bob>hi", "<Bob>hi"},
        {"(abc)<Tom>x", "(abc)<Tom>x"},         // no dot at all
        {"12345(1.2)x", "12345(1.2)x"},         // "(" at position 6
        {"123(1.2)x", "x"},                     // "(" at position 4
        {"<Bob>see (a.b)", "<Bob>see (a.b)"},   // "(" at position 10
        {"ab(c.d)e", "e"},
        {"(ab)c.d", "(ab)c.d"},                 // first "." after first ")"
        {".)(x", "(x"},                         // "(" need not precede ")"
        {"(1.2)", ""},
        {"(1.2", "(1.2"},                       // no ")"
        {"(1.2)a)b", "a)b"},                    // only through the first ")"
        // IPv6 senders: colons instead of dots.
        {"(::1)<Tom>hello", "<Tom>hello"},
        {"(2001:db8::5)<Ann>hi", "<Ann>hi"},
        {"(fe80::1%eth0)<Bob>x", "<Bob>x"},
        {"(ab)c:d", "(ab)c:d"},                 // first ":" after first ")"
    };
    for (const auto& c : cases) EXPECT_EQ(StripAddressPrefix(c.line), c.shown) << c.line.toStdString();
}

// Received lines as a client sees them: in chat mode after the prefix strip,
// in TelNet mode as they came.
TEST(LineProtocol, MarkersInBothDialects) {
    struct {
        const char* line;
        const char* user;
        bool telnet;
        Notice notice;
        bool alert, alertForMe, links, attention, who;
    } const cases[] = {
        // notices: case-sensitive, connect wins over log-on
        {"(1.2.3.4)<Unknown 1.2.3.4> Connected", "joe", false, Notice::Connect, 0, 0, 1, 0, 0},
        {"> Connected <Unknown", "joe", true, Notice::Connect, 0, 0, 0, 0, 0},
        {"<unknown> connected", "joe", false, Notice::None, 0, 0, 1, 0, 0},
        {"<Unknown> Connected >.LOGON:Ann", "joe", false, Notice::Connect, 0, 0, 1, 0, 0},
        {"(1.2.3.4)<Ann>.LOGON:Ann", "joe", false, Notice::Logon, 0, 0, 1, 0, 0},
        {"<Ann>.logon:Ann", "joe", false, Notice::None, 0, 0, 1, 0, 0},
        // alerts: for all, for this user only, never tested further
        {"<Bob>alert?", "joe", false, Notice::None, 1, 1, 0, 0, 0},
        {"<Tom>ALERT?   \t", "joe", false, Notice::None, 1, 1, 0, 0, 0},
        {"<Tom>Alert?Ann?", "joe", false, Notice::None, 1, 0, 0, 0, 0},
        {"<Tom>Alert?Ann?", "aNN", false, Notice::None, 1, 1, 0, 0, 0},
        {"<Bob>alert?joe?", "Joe", false, Notice::None, 1, 1, 0, 0, 0},
        {"<Bob>alert? ?joe?", "Joe", false, Notice::None, 1, 1, 0, 0, 0},
        {"<Bob>alert? joe?", "Joe", false, Notice::None, 1, 0, 0, 0, 0},
        {"<Tom>Alert? who?", "joe", false, Notice::None, 1, 0, 0, 0, 0},
        {"<Tom>Alert?", "joe", true, Notice::None, 1, 1, 0, 0, 0},
        {"<Tom>alert???", "", false, Notice::None, 1, 1, 0, 0, 0},  // blank name: "??"
        {"(9.9.9.9)<Unknown 9> Connected <x>alert?Ann?", "joe", false, Notice::Connect, 1, 0, 0, 0, 0},
        // attention: name or all, "?" needed anywhere
        {"<Tom>ANN? are you there", "ann", false, Notice::None, 0, 0, 1, 1, 0},
        {"<Bob>joe?", "Joe", false, Notice::None, 0, 0, 1, 1, 0},
        {"<Bob>hey joe?", "Joe", false, Notice::None, 0, 0, 1, 0, 0},
        {"<Bob>joe?", "joe ", false, Notice::None, 0, 0, 1, 0, 0},  // the blank stays in the pattern
        {"<Bob>all?", "Joe", false, Notice::None, 0, 0, 1, 1, 0},
        {"<Bob>joe?all?", "joe", false, Notice::None, 0, 0, 1, 1, 0},
        {"<Bob>?", "", false, Notice::None, 0, 0, 1, 1, 0},        // blank name: ">?"
        {"login>all?", "joe", true, Notice::None, 0, 0, 0, 1, 0},
        {"<Bob>all", "joe", false, Notice::None, 0, 0, 1, 0, 0},
        // who: needs "<", ">WHO?"
        {"<Tom>who?", "joe", false, Notice::None, 0, 0, 1, 0, 1},
        {"(10.0.0.1)<Tom>WhO?", "joe", false, Notice::None, 0, 0, 1, 0, 1},
        {"<Bob>hey who?", "joe", false, Notice::None, 0, 0, 1, 0, 0},
        {"x>who?", "joe", true, Notice::None, 0, 0, 0, 0, 0},
        {"x>who? <", "joe", true, Notice::None, 0, 0, 0, 0, 1},
        {"<Tom>all? who?", "joe", false, Notice::None, 0, 0, 1, 1, 0},  // ">" must precede WHO?
        {"<Tom>all?>who?", "joe", false, Notice::None, 0, 0, 1, 1, 1},
        // TelNet keeps the prefix, so the "(" line is no link text
        {"(10.0.0.5)<Tom>hello", "joe", true, Notice::None, 0, 0, 0, 0, 0},
        {"(10.0.0.5)<Tom>hello", "joe", false, Notice::None, 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / user '" + c.user + "'" + (c.telnet ? " telnet" : " chat"));
        const QByteArray line = c.telnet ? QByteArray(c.line) : StripAddressPrefix(c.line);
        const LineMarks m = Examine(line, c.user);
        EXPECT_EQ(m.notice, c.notice);
        EXPECT_EQ(m.alert, c.alert);
        EXPECT_EQ(m.alertForMe, c.alertForMe);
        EXPECT_EQ(m.links, c.links);
        EXPECT_EQ(m.attention, c.attention);
        EXPECT_EQ(m.who, c.who);
    }
}

// The bound on bytes held for a server that is not reading; a line that finds
// nothing waiting goes whatever its length.
TEST(LineProtocol, SendBacklogBound) {
    constexpr qint64 kMax = 1024 * 1024;
    ASSERT_EQ(kSendBacklogMax, kMax);
    struct {
        qint64 waiting, line;
        bool queued;
    } const cases[] = {
        {0, 10, true},
        {0, 5 * kMax, true},
        {kMax - 10, 10, true},
        {kMax - 10, 11, false},
        {kMax, 1, false},
        {kMax + 1, 0, false},
        {1, kMax - 1, true},
        {1, kMax, false},
        {3 * kMax, 2, false},  // a long line queued earlier still holds the rest back
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayQueue(c.waiting, c.line), c.queued) << c.waiting << " waiting, line of " << c.line;
}

// The size of the parenthesised prefix, and that stripping takes exactly it.
TEST(LineProtocol, AddressPrefixSize) {
    struct {
        QByteArray line;
        qsizetype size;
    } const cases[] = {
        {"(10.0.0.5)<Tom>hello", 10},
        {"...(a)", 6},          // "(" at position 4, "." before ")"
        {"....(1.2)x", 0},      // "(" at position 5
        {"a(b", 0},
        {")(.", 0},             // the only "." after the first ")"
        {"(.)", 3},
        {"(1.2)", 5},
        {"", 0},
        {"(", 0},
        {"x(y)z.", 0},
        {"((.))", 4},
        {QByteArray("(\0.)a", 5), 4},
        {"(::1)x", 5},
        {"(:)", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(AddressPrefixSize(c.line), c.size);
        EXPECT_EQ(StripAddressPrefix(c.line), c.line.sliced(c.size));
    }
}

// Notices found only by where "<" and ">" stand must agree with plain
// substring tests, whatever else surrounds them.
TEST(LineProtocol, NoticeAmongOtherMarks) {
    struct {
        QByteArray line;
        Notice notice;
    } const cases[] = {
        {">>> Connected <<Unknown", Notice::Connect},
        {"x<Unknow> Connected<Unknown", Notice::Connect},
        {"<Unknown> Connecte", Notice::None},
        {"<Unknown>  Connected", Notice::None},
        {">.LOGON> Connected", Notice::None},
        {">.LOGON:> Connected", Notice::Logon},
        {"> Connected>.LOGON:", Notice::Logon},
        {"<Unknown>.LOGON:", Notice::Logon},
        {">.LOGON", Notice::None},
        {">>>>.LOGON:", Notice::Logon},
        {"<Unknown> Connected", Notice::Connect},
        {"", Notice::None},
    };
    for (const auto& c : cases) EXPECT_EQ(NoticeOf(c.line), c.notice) << c.line.toStdString();

    // Lines built from pieces of the patterns, so that near misses abound.
    const QByteArray pieces[] = {"<Unknown", "> Connected", ">.LOGON:", "<", ">", " ", "Unknow",
                                 "> Connecte", ".LOGON:", "x", "<Unknown>", ">>"};
    const auto reference = [](const QByteArray& l) {
        if (l.contains("<Unknown") && l.contains("> Connected")) return Notice::Connect;
        return l.contains(">.LOGON:") ? Notice::Logon : Notice::None;
    };
    quint32 seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int found[3] = {};
    for (int i = 0; i < 20000; ++i) {
        QByteArray line;
        for (quint32 n = next() % 6; n > 0; --n) line += pieces[next() % std::size(pieces)];
        const Notice want = reference(line);
        ++found[static_cast<int>(want)];
        ASSERT_EQ(NoticeOf(line), want) << line.toStdString();
    }
    // Every outcome came up often enough to mean something.
    for (int n : found) EXPECT_GT(n, 500);
}

TEST(LineProtocol, ReplyTexts) {
    EXPECT_EQ(kAttentionReply, "beep");
    EXPECT_EQ(AlertAcknowledgement("14:03:27z"), "ALERT received at 14:03:27z");
    struct {
        QByteArray time, address, computer, reply;
    } const cases[] = {
        {"2:03:27 PM CEST", "192.168.1.20", "PC1", "2:03:27 PM CEST, Orvix Client 3.0, 192.168.1.20 PC1"},
        {"14:03:27", "10.0.0.1", "", "14:03:27, Orvix Client 3.0, 10.0.0.1 "},
        {"14:03:27", "", "PC1", "14:03:27, Orvix Client 3.0, PC1"},
    };
    for (const auto& c : cases) EXPECT_EQ(WhoReply(c.time, c.address, c.computer), c.reply);
}

} // namespace
