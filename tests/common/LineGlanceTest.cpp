#include <gtest/gtest.h>

#include <QByteArray>
#include <ostream>
#include <random>

#include "common/LineGlance.h"

void PrintTo(const LineGlance& g, std::ostream* os) {
    *os << "{plain " << g.plain << ", question " << g.question << ", earlyAt " << g.earlyAt << ", noticeMark " << g.noticeMark << ", linkMark "
        << g.linkMark << "}";
}

namespace {

// What each flag means, written the plain way.
LineGlance Reference(QByteArrayView line) {
    LineGlance g;
    for (char c : line) g.plain = g.plain && static_cast<unsigned char>(c) < 128 && c != '\n' && c != '\r';
    g.question = line.contains('?');
    g.earlyAt = line.first(std::min(line.size(), kEarlyAtSpan)).contains('@');
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        if (line[i] != '>') continue;
        const char next = line[i + 1];
        g.noticeMark = g.noticeMark || next == ' ' || next == '.';
        g.linkMark = g.linkMark || QByteArrayView("hwfmHWFM").contains(next);
    }
    return g;
}

std::string Show(QByteArrayView line) {
    std::string s;
    for (char c : line) s += (c >= ' ' && c < 127) ? std::string(1, c) : "\\x" + QByteArray(1, c).toHex().toStdString();
    return s;
}

} // namespace

// Each mark at every place of lines of every length across three chunks of
// sixteen, so that it falls at the start, in the middle and at the end of a
// chunk, in the overlapping last chunk and in a short line.
TEST(LineGlanceTest, EachMarkAtEveryPlace) {
    const QByteArray marks[] = {"?", "@", "> ", ">.", ">h", ">W", ">f", ">M", ">x", ">>", "\xc8", QByteArray(1, '\0'),
                                "\n", "\r", "\x80", "\xff", "\x7f"};
    for (int n = 0; n <= 50; ++n) {
        QByteArray line(n, 'a');
        ASSERT_EQ(GlanceAt(line), LineGlance{}) << n;
        for (const QByteArray& mark : marks) {
            for (int at = 0; at + mark.size() <= n; ++at) {
                QByteArray marked = line;
                marked.replace(at, mark.size(), mark);
                ASSERT_EQ(GlanceAt(marked), Reference(marked)) << "length " << n << ": " << Show(marked);
            }
        }
    }
    // A ">" as the last byte has no follower, whatever the buffer holds next,
    // and an "@" past the span or past the line does not count.
    const QByteArray buffer = QByteArray(30, 'a') + ">h@";
    EXPECT_EQ(GlanceAt(QByteArrayView(buffer).first(31)), LineGlance{});
    EXPECT_EQ(GlanceAt(QByteArrayView(buffer).sliced(16, 15)), LineGlance{});
    const QByteArray lateAt = QByteArray(kEarlyAtSpan, 'a') + "@";
    EXPECT_FALSE(GlanceAt(lateAt).earlyAt);
    EXPECT_TRUE(GlanceAt(lateAt.sliced(1)).earlyAt);
}

// Lines made of the bytes that matter, many marks to a line.
TEST(LineGlanceTest, AgreesWithThePlainReadingOnRandomLines) {
    const char bytes[] = {'>', '>', '?', '@', ' ', '.', 'h', 'H', 'w', 'W', 'f', 'F', 'm', 'M', 'x', '\0', '\xc8', '\xe8', '\n', '\r'};
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> length(0, 90);
    std::uniform_int_distribution<size_t> pick(0, std::size(bytes) - 1);
    std::uniform_int_distribution<int> sparse(0, 30);
    for (int i = 0; i < 20000; ++i) {
        QByteArray line(length(random), 'a');
        // Half the lines with a byte of interest here and there, half dense.
        const bool dense = i % 2 == 0;
        for (char& c : line)
            if (dense || sparse(random) == 0) c = bytes[pick(random)];
        ASSERT_EQ(GlanceAt(line), Reference(line)) << Show(line);
    }
}

// A display line is plain ASCII without CR or LF. The glance reads sixteen
// bytes at a time with the last block overlapping, so every length up to three
// blocks gets the odd byte at every place: first, last, on and around a
// block's edge, and in the overlap.
TEST(LineGlanceTest, PlainOnlyWithoutAnOddByteAnywhere) {
    const char odd[] = {'\n', '\r', char(0x80), char(0xFF), char(0xC3)};
    const char plain[] = {'\0', '\t', '\x0B', '\x0C', '\x1F', ' ', '~', '\x7F'};
    for (int n = 0; n <= 48; ++n) {
        QByteArray line(n, 'a');
        EXPECT_TRUE(GlanceAt(QByteArrayView(line).first(n)).plain) << n;
        for (int at = 0; at < n; ++at) {
            for (char c : odd) {
                line[at] = c;
                EXPECT_FALSE(GlanceAt(QByteArrayView(line).first(n)).plain) << "length " << n << ", byte " << int(uchar(c)) << " at " << at;
            }
            for (char c : plain) {
                line[at] = c;
                EXPECT_TRUE(GlanceAt(QByteArrayView(line).first(n)).plain) << "length " << n << ", byte " << int(uchar(c)) << " at " << at;
            }
            line[at] = 'a';
        }
    }
    // Bytes past the length are not read as part of the line.
    const QByteArray longer = QByteArray(20, 'a') + '\n';
    EXPECT_TRUE(GlanceAt(QByteArrayView(longer).first(20)).plain);
}
