/*
 * Checks how ReceiveFramer cuts a byte stream into lines when the stream arrives in pieces of
 * varying size. Bytes go from a ChunkReader through Receive into a queue of ReceivedLines, while
 * an unfinished line stays in the framer's RxBuffer until a later Receive completes it or Finish
 * flushes it. The mode is passed with each call: 0 cuts at LF, 1 at CR, 2 at "<EOR>". Tables of
 * examples come first; random streams are then compared with the lines sent, with a second
 * implementation of the rules, and with a framer that reuses its buffers.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/LinePool.h"
#include "connection/ReceiveFramer.h"

// Stands outside the unnamed namespace, beside ReceivedLine, because gtest finds PrintTo by
// argument-dependent lookup. Printing the size and the first 40 bytes keeps a failure with a
// 4095-byte line readable.
void PrintTo(const ReceivedLine& l, std::ostream* os) {
    *os << (l.continued ? "continued " : "") << l.bytes.size() << " bytes \"" << l.bytes.left(40).toStdString() << "\"";
}

namespace {

using Lines = std::vector<QByteArray>;

// Hands out the bytes of one chunk, as much as the room allows per call.
struct ChunkReader {
    QByteArray data;
    // Lives in the struct rather than in the lambda, so several calls of the reader carry on where
    // the last one stopped.
    qsizetype pos = 0;
    // The least room a call has offered so far; -1 means that the reader has not been called yet.
    qint64 smallestRoom = -1;

    // The lambda captures this object by address, so the ChunkReader must stay alive and in place
    // while its reader is used. Once the data is used up it returns 0, which Receive treats as
    // nothing read.
    ReceiveFramer::Reader reader() {
        return [this](char* dest, qint64 room) -> qint64 {
            if (smallestRoom < 0 || room < smallestRoom) smallestRoom = room;
            // With 5000 bytes and a room of 4095, the first call hands out 4095 and the next one
            // 905.
            const qint64 n = std::min<qint64>(room, data.size() - pos);
            std::memcpy(dest, data.constData() + pos, static_cast<size_t>(n));
            pos += n;
            return n;
        };
    }
    bool done() const { return pos >= data.size(); }
};

// Empties the queue and drops the continued flag, so tests that care whether a piece continues a
// line compare the ReceivedLines themselves.
Lines Drain(ReceivedLines& q) {
    Lines out;
    for (const ReceivedLine& l : q) out.push_back(l.bytes);
    q.clear();
    return out;
}

// Copies by length rather than up to the first NUL, so a NUL left among the held bytes would show
// up in the comparison.
QByteArray Held(const ReceiveFramer& rx) { return QByteArray(rx.RxBuffer, rx.RxLength); }

// The mode belongs to the single receive, which lets one case switch modes while a partial line is
// held.
struct Receive {
    int mode;
    QByteArray bytes;
};

struct FramingCase {
    const char* name;
    std::vector<Receive> receives;  // one data-available event each
    // The lines of all receives together, in order; held is what the buffer keeps after the last
    // receive.
    Lines queued;
    QByteArray held;
};

// Takes the length explicitly, because a QByteArray made from a plain char pointer ends at the
// first NUL.
QByteArray B(const char* s, size_t n) { return QByteArray(s, static_cast<qsizetype>(n)); }

// Two traces explain the odd results. "\r\n\rab\r\n" in mode 0 loses its leading CR, then its LF,
// but the CR step is not run again; the line "\rab\r" then loses its first CR and is queued as
// "ab\r". "abc\r\ndef\r\n" in mode 1 is cut at each CR, so the LF after it opens the next line and
// is removed there, and the last LF stays held.
const FramingCase kFramingCases[] = {
    {"crlf_partial_line_joined_by_next_receive",
     {{0, "abc\r\ndef\r\ngh"}, {0, "i\r\n"}}, {"abc", "def", "ghi"}, ""},
    {"crlf_partial_line_held", {{0, "abc\r\ndef\r\ngh"}}, {"abc", "def"}, "gh"},
    {"crlf_empty_and_one_byte_lines_dropped", {{0, "\r\n\r\nx\r\n"}}, {}, ""},
    {"crlf_only_first_cr_of_a_line_deleted", {{0, "a\rb\rc\r\n"}}, {"ab\rc\r"}, ""},
    {"crlf_strip_steps_are_not_revisited", {{0, "\r\n\rab\r\n"}}, {"ab\r"}, ""},
    {"crlf_strip_only_at_start_of_work_text", {{0, "xy\n\rab\r\n"}}, {"xy", "ab\r"}, ""},
    {"crlf_line_in_many_pieces_queued_once", {{0, "ab"}, {0, "c"}, {0, "d\r"}, {0, "\n"}}, {"abcd"}, ""},
    {"crlf_eor_remnants_stripped", {{0, "<EOR><EOR>EOR>EOR>hi\r\n"}}, {"hi"}, ""},
    {"crlf_one_byte_line_between_lines", {{0, "x\r\nyz\r\n"}}, {"yz"}, ""},
    // NUL bytes are no text: they go wherever they are, in any receive, and
    // the lines around them arrive whole.
    {"crlf_nul_inside_lines_removed", {{0, B("ab\ncd\0ef\ngh", 11)}}, {"ab", "cdef"}, "gh"},
    {"crlf_nul_before_terminator_removed", {{0, B("ab\0cd\n", 6)}}, {"abcd"}, ""},
    {"crlf_nul_in_held_line_removed", {{0, B("ab\0cd", 5)}, {0, "\n"}, {0, "gh\r\n"}}, {"abcd", "gh"}, ""},
    {"crlf_nul_only_receive", {{0, "ab"}, {0, B("\0\0", 2)}, {0, "c\r\n"}}, {"abc"}, ""},
    {"crlf_nul_between_cr_and_lf", {{0, B("ab\r\0\ncd\r", 8)}, {0, B("\0\n", 2)}}, {"ab", "cd"}, ""},
    {"cr_telnet_cr_nul", {{1, B("abc\r\0def\r\0gh", 12)}}, {"abc", "def"}, "gh"},
    {"cr_with_crlf_peer_keeps_one_lf", {{1, "abc\r\ndef\r\n"}}, {"abc", "def"}, "\n"},
    {"cr_with_crlf_peer_across_receives", {{1, "abc\r\ndef\r\n"}, {1, "ghi\r\n"}}, {"abc", "def", "ghi"}, "\n"},
    {"cr_only_first_lf_of_a_line_deleted", {{1, "a\nb\nc\r"}}, {"ab\nc"}, ""},
    // A record split over receives is held like a partial line in the other
    // modes and queued once, whole.
    {"eor_record_split_over_receives", {{2, "hello<EOR>wor"}, {2, "ld<EOR>"}}, {"hello", "world"}, ""},
    {"eor_record_in_many_pieces", {{2, "ab"}, {2, "c<E"}, {2, "OR"}, {2, ">de"}}, {"abc"}, "de"},
    {"eor_blanks_and_remnants_between_records",
     {{2, "  EOR> hi<EOR>  x y<EOR>tail"}}, {"hi", "x y"}, "tail"},
    {"eor_held_record_stripped_again", {{2, "a1<EOR>  EOR> b"}, {2, "c<EOR>"}}, {"a1", "bc"}, ""},
    {"eor_nul_inside_record_removed", {{2, B("he\0llo<E\0OR>", 12)}}, {"hello"}, ""},
    {"eor_space_after_remnant_stays", {{2, "x<EOR>EOR> y<EOR>"}}, {" y"}, ""},
    {"eor_crlf_inside_record_stays", {{2, "a<EOR>\r\nb<EOR>"}}, {"\r\nb"}, ""},
    {"eor_receive_without_separator_held", {{2, "abc"}, {2, "de<EOR>"}}, {"abcde"}, ""},
    {"mode_change_recuts_held_bytes", {{0, "abc\rdef"}, {1, "\r"}}, {"abc", "def"}, ""},
    {"held_bytes_survive_into_eor_mode", {{0, "ab"}, {2, "cd<EOR>"}}, {"abcd"}, ""},
};

// Without this gtest would print the whole case as its parameter value; the name is enough to find
// it in the table.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

// Each case gets a fresh framer and feeds it the receives in order. The streams are far shorter
// than the buffer, so a single Receive call has to take each chunk completely.
TEST_P(FramingTest, QueuesLinesAndHoldsPartialLine) {
    const FramingCase& c = GetParam();
    ReceiveFramer rx;
    ReceivedLines queue;
    for (const Receive& r : c.receives) {
        ChunkReader src{r.bytes};
        EXPECT_TRUE(rx.Receive(src.reader(), r.mode, queue));
        EXPECT_TRUE(src.done());
    }
    EXPECT_EQ(Drain(queue), c.queued);
    EXPECT_EQ(Held(rx), c.held);
    // The held bytes must also be readable as a C string, so a NUL has to follow them directly.
    EXPECT_EQ(rx.RxBuffer[rx.RxLength], '\0');
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, FramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the reader returns zero, returns a negative count or throws, Receive must answer false,
// let no exception out, and leave both the queued line and the held bytes as they were.
TEST(ReceiveFramer, NothingReadChangesNothing) {
    struct {
        const char* name;
        ReceiveFramer::Reader reader;
    } const cases[] = {
        {"zero", [](char*, qint64) -> qint64 { return 0; }},
        {"negative", [](char*, qint64) -> qint64 { return -1; }},
        {"throws", [](char*, qint64) -> qint64 { throw std::runtime_error("socket gone"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveFramer rx;
        ReceivedLines queue;
        ChunkReader first{"held\r\nab"};
        ASSERT_TRUE(rx.Receive(first.reader(), 0, queue));
        EXPECT_FALSE(rx.Receive(c.reader, 0, queue));
        EXPECT_EQ(Drain(queue), Lines{"held"});
        EXPECT_EQ(Held(rx), "ab");
    }
}

// A peer that never sends the selected terminator: each full buffer goes out
// as one line, and every byte offered is taken.
TEST(ReceiveFramer, FullBufferBecomesOneLineAndReadingGoesOn) {
    // In cr_with_lf_only_peer, 3000 + 1 + 1094 bytes make 4095 and go out as one line, which
    // leaves 1906 times 'c' and "\nxy" held. In nul_takes_no_room the text with its CR LF is 4094
    // bytes, but three counted NULs would fill the buffer before the LF came.
    struct {
        const char* name;
        int mode;
        QByteArray stream;
        Lines queued;
        QByteArray held;
    } const cases[] = {
        {"crlf", 0, QByteArray(5000, 'a') + "\r\n", {QByteArray(4095, 'a'), QByteArray(905, 'a')}, ""},
        {"cr_with_lf_only_peer", 1, QByteArray(3000, 'b') + "\n" + QByteArray(3000, 'c') + "\nxy",
         {QByteArray(3000, 'b') + "\n" + QByteArray(1094, 'c')}, QByteArray(1906, 'c') + "\nxy"},
        {"exactly_full_then_line", 0, QByteArray(4095, 'z') + "ok\n", {QByteArray(4095, 'z'), "ok"}, ""},
        {"nul_takes_no_room", 0, "ab" + QByteArray(3, '\0') + QByteArray(4090, 'q') + "\r\n",
         {"ab" + QByteArray(4090, 'q')}, ""},
        {"eor_without_separator", 2, QByteArray(5000, 'e') + "<EOR>", {QByteArray(4095, 'e'), QByteArray(905, 'e')}, ""},
        // The buffer fills inside the terminator: the half that came stays
        // behind and is completed by the next receive, never shown as text.
        {"crlf_fills_at_the_cr", 0, QByteArray(4094, 'a') + "\r\nok\r\n", {QByteArray(4094, 'a'), "ok"}, ""},
        {"eor_fills_at_each_part", 2,
         QByteArray(4094, 'a') + "<EOR>" + QByteArray(4093, 'b') + "<EOR>" + QByteArray(4092, 'c') + "<EOR>" +
             QByteArray(4091, 'd') + "<EOR>ok<EOR>",
         {QByteArray(4094, 'a'), QByteArray(4093, 'b'), QByteArray(4092, 'c'), QByteArray(4091, 'd'), "ok"}, ""},
        {"eor_lookalike_at_the_end_stays_text", 2, QByteArray(4093, 'a') + "<Ex<EOR>",
         {QByteArray(4093, 'a'), "<Ex"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result must not depend on how the stream is split: byte by byte, in medium chunks,
        // in exact buffer loads, or, as 100000 exceeds every stream here, all at once.
        for (int chunk : {1, 700, 4095, 100000}) {
            SCOPED_TRACE(chunk);
            ReceiveFramer rx;
            ReceivedLines queue;
            ChunkReader src{c.stream};
            int events = 0;
            while (!src.done()) {
                // src merely stores the stream and the position in it; each chunk is read through
                // a ChunkReader of its own, as a separate arrival of data.
                ChunkReader piece{src.data.mid(src.pos, chunk)};
                const qint64 before = piece.data.size();
                while (!piece.done()) {
                    ASSERT_TRUE(rx.Receive(piece.reader(), c.mode, queue));
                    // Stops a Receive that reports success without taking bytes from looping for
                    // ever. The longest stream has 16397 bytes, so even one call per byte stays
                    // under the limit.
                    ASSERT_LT(++events, 20000);
                }
                // A reader offered no room would return 0, which looks the same as a socket with
                // nothing to read.
                EXPECT_GE(piece.smallestRoom, 1);
                src.pos += before;
            }
            EXPECT_EQ(Drain(queue), c.queued);
            EXPECT_EQ(Held(rx), c.held);
        }
    }
}

// A line longer than the buffer goes out a full buffer at a time. The pieces
// after the first continue the line and keep every byte: a one-byte rest,
// blanks and terminator remnants at their start are text, not line starts.
TEST(ReceiveFramer, LongLinePiecesKeepEveryByte) {
    const QByteArray full(4095, 'a');
    // A bare full is a piece that begins its line; true marks one that continues it. A rest of "x"
    // is queued although a one-byte line would be dropped. In crlf_buffer_fills_at_the_cr the
    // second buffer load ends in CR, which is held back, so 4094 times 'b' goes out; the LF then
    // ends the line with an empty piece, which is not queued, and "ok" starts a new line.
    struct {
        const char* name;
        int mode;
        QByteArray stream;
        bool ends;  // the stream ends (the connection closes) after it
        ReceivedLines queued;
    } const cases[] = {
        {"crlf_one_byte_rest", 0, full + "x\r\n", false, {full, {"x", true}}},
        {"crlf_two_byte_rest", 0, full + "xy\r\n", false, {full, {"xy", true}}},
        {"crlf_rest_starting_with_blanks", 0, full + "  y\r\n", false, {full, {"  y", true}}},
        {"crlf_rest_starting_with_remnants", 0, full + "<EOR>EOR>z\r\n", false, {full, {"<EOR>EOR>z", true}}},
        {"crlf_rest_like_an_address", 0, full + "(10.0.0.9)z\r\n", false, {full, {"(10.0.0.9)z", true}}},
        {"crlf_next_line_is_a_line_again", 0, full + "x\r\nok\r\n", false, {full, {"x", true}, {"ok", false}}},
        {"crlf_three_pieces", 0, full + full + "q\r\n", false, {full, {full, true}, {"q", true}}},
        {"crlf_exact_multiple_adds_no_empty_piece", 0, full + full + "\r\nok\r\n", false,
         {full, {full, true}, {"ok", false}}},
        {"crlf_buffer_fills_at_the_cr", 0, full + QByteArray(4094, 'b') + "\r\nok\r\n", false,
         {full, {QByteArray(4094, 'b'), true}, {"ok", false}}},
        {"crlf_lf_only_peer", 0, full + "x\n", false, {full, {"x", true}}},
        {"cr_one_byte_rest", 1, full + "x\r", false, {full, {"x", true}}},
        {"cr_telnet_cr_nul", 1, full + QByteArray("x\r\0", 3) + "ok\r", false, {full, {"x", true}, {"ok", false}}},
        {"eor_one_byte_rest", 2, full + "x<EOR>", false, {full, {"x", true}}},
        {"eor_rest_starting_with_blanks", 2, full + "  y<EOR>", false, {full, {"  y", true}}},
        {"eor_rest_starting_with_remnant", 2, full + "EOR> z<EOR>", false, {full, {"EOR> z", true}}},
        {"eor_buffer_fills_inside_the_terminator", 2, full + QByteArray(4093, 'b') + "<EOR> ok<EOR>", false,
         {full, {QByteArray(4093, 'b'), true}, {"ok", false}}},
        {"crlf_stream_ends_in_the_rest", 0, full + "x", true, {full, {"x", true}}},
        {"eor_stream_ends_in_the_rest", 2, full + " y", true, {full, {" y", true}}},
        {"crlf_stream_ends_after_a_full_buffer", 0, full, true, {full}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int chunk : {1, 3, 700, 4095, 100000}) {
            SCOPED_TRACE(chunk);
            ReceiveFramer rx;
            ReceivedLines queue;
            for (qsizetype pos = 0; pos < c.stream.size(); pos += chunk) {
                ChunkReader piece{c.stream.mid(pos, chunk)};
                while (!piece.done()) ASSERT_TRUE(rx.Receive(piece.reader(), c.mode, queue));
            }
            // The other streams end with a terminator and must leave nothing held without the help
            // of Finish.
            if (c.ends) rx.Finish(c.mode, queue);
            EXPECT_EQ(queue, c.queued);
            EXPECT_EQ(rx.RxLength, 0);
            // A flag left set would make the next line count as a continuation and keep bytes that
            // are stripped at a line's start. It has to be reset even when the stream ends right
            // after a full buffer, with nothing held.
            EXPECT_FALSE(rx.RxContinues);
        }
    }
}

// The end of a stream: the partial line held goes out as if its terminator had
// come, and the next stream starts from an empty buffer.
TEST(ReceiveFramer, FinishQueuesTheHeldLineOnItsOwn) {
    // The held bytes follow the usual line rules: a single byte is dropped, and in mode 1 the LF
    // held after "ab\r\n" is stripped and leaves no line. An unfinished terminator such as "<EO"
    // is text once nothing more can complete it.
    struct {
        const char* name;
        int mode;
        QByteArray received;
        Lines queued;  // by the end of the stream
    } const cases[] = {
        {"crlf_partial_line", 0, "one\r\nhalf a line", {"one", "half a line"}},
        {"crlf_cr_without_its_lf", 0, "abc\r", {"abc"}},
        {"crlf_lone_cr", 0, "ab\r\n\r", {"ab"}},
        {"crlf_one_byte_dropped", 0, "ab\r\nx", {"ab"}},
        {"crlf_start_stripped", 0, "\r\n<EOR>EOR>hi", {"hi"}},
        {"cr_lf_of_a_crlf_peer", 1, "ab\r\n", {"ab"}},
        {"cr_first_lf_removed", 1, "ab\ncd", {"abcd"}},
        {"eor_partial_record", 2, "hello<EOR>wor", {"hello", "wor"}},
        {"eor_blanks_and_remnant", 2, "  EOR> x y", {"x y"}},
        {"eor_first_part_of_terminator", 2, "ab<EOR>cd<EO", {"ab", "cd<EO"}},
        {"nothing_held", 0, "ab\r\n", {"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveFramer rx;
        ReceivedLines queue;
        ChunkReader src{c.received};
        ASSERT_TRUE(rx.Receive(src.reader(), c.mode, queue));
        rx.Finish(c.mode, queue);
        EXPECT_EQ(Drain(queue), c.queued);
        EXPECT_EQ(rx.RxLength, 0);
        EXPECT_EQ(rx.RxBuffer[0], '\0');

        // The same framer now receives another stream; anything left from the first would be glued
        // to the front of this line. The address prefix stays, as the framer does not remove it.
        ChunkReader next{c.mode == 2 ? "(10.0.0.1)WELCOME<EOR>" : "(10.0.0.1)WELCOME\r\n"};
        ASSERT_TRUE(rx.Receive(next.reader(), c.mode, queue));
        EXPECT_EQ(Drain(queue), Lines{"(10.0.0.1)WELCOME"});
    }
}

// Works on its by-value parameter, so the caller's bytes keep their NULs.
QByteArray WithoutNuls(QByteArray s) {
    s.removeIf([](char c) { return c == '\0'; });
    return s;
}

// Lines of ordinary text reach the queue whole however the stream is split,
// in all three modes and with NUL bytes anywhere, terminators included; a last
// line without its terminator arrives when the stream ends. A line longer than
// the buffer arrives as pieces that make it up exactly.
TEST(ReceiveFramer, RandomSplitsQueueEveryLineWhole) {
    // The fixed seed yields the same streams on every run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    for (const int mode : {0, 1, 2}) {
        for (int round = 0; round < 60; ++round) {
            Lines sent;
            QByteArray stream;
            const bool nuls = round % 2 == 1;
            // In odd rounds this puts a random run of NULs, often none, before each byte.
            // Terminators pass through here too and may be split by NULs, while the line recorded
            // in sent stays free of them.
            auto put = [&](const QByteArray& bytes) {
                for (char c : bytes) {
                    while (nuls && rng() % 8 == 0) stream.append('\0');
                    stream.append(c);
                }
            };
            const int count = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < count; ++i) {
                QByteArray line;
                // Most rounds use lines of up to 89 bytes; rounds ending in 0 go up to 3999, just
                // under the buffer size, and those ending in 5 up to 12999, which takes four
                // pieces.
                const int len = static_cast<int>(rng() % (round % 10 == 0 ? 4000 : round % 10 == 5 ? 13000 : 90));
                // The eleven characters include neither CR, LF nor the letters of "<EOR>", so no
                // terminator or remnant can arise inside a line by chance.
                for (int k = 0; k < len; ++k) line.append("abcxyz :?<>"[rng() % 11]);
                if (mode == 2 && line.startsWith(' ')) line[0] = 'x';  // blanks between records are skipped
                // In every third round the last line has no terminator, so it can reach the queue
                // only through Finish.
                const bool last = i == count - 1 && round % 3 == 0;
                put(line);
                if (!last) put(mode == 0 ? "\r\n" : mode == 1 ? "\r" : "<EOR>");
                // The framer drops lines of no or one byte, so they are sent but not expected.
                if (line.size() > 1) sent.push_back(line);
            }
            ReceiveFramer rx;
            ReceivedLines queue;
            for (qsizetype pos = 0; pos < stream.size();) {
                const qsizetype n = 1 + static_cast<qsizetype>(rng() % 200);
                ChunkReader piece{stream.mid(pos, n)};
                while (!piece.done()) ASSERT_TRUE(rx.Receive(piece.reader(), mode, queue));
                pos += n;
            }
            rx.Finish(mode, queue);
            Lines joined;
            for (const ReceivedLine& l : queue) {
                ASSERT_LE(l.bytes.size(), 4095);
                // The check for an empty list keeps back() valid if the first piece is wrongly
                // flagged; the comparison below then reports it.
                if (l.continued && !joined.empty())
                    joined.back() += l.bytes;
                else
                    joined.push_back(l.bytes);
            }
            EXPECT_EQ(joined, sent) << "mode " << mode << " round " << round;
            EXPECT_EQ(rx.RxLength, 0);
        }
    }
}

// The receiving rules written out step by step over a growing byte array, as
// a second opinion on the framer's lines and held bytes.
struct ReferenceFramer {
    QByteArray buf;          // the held bytes
    bool continues = false;  // they continue a line a full buffer cut

    // Mode 0 cuts at the LF alone, so peers that send no CR work as well; LineAt removes the CR.
    static QByteArray Separator(int mode) { return mode == 0 ? "\n" : mode == 1 ? "\r" : "<EOR>"; }
    // Each prefix is stripped as often as it repeats, but the steps run once and in this order, so
    // a CR uncovered by the LF step stays.
    static void StripStart(QByteArray& work, int mode) {
        auto stripAll = [&work](const QByteArray& p) {
            while (work.startsWith(p)) work.remove(0, p.size());
        };
        if (mode == 2) stripAll(" ");
        stripAll("\r");
        stripAll("\n");
        stripAll("<EOR>");
        stripAll("EOR>");
    }
    // Removes four of the five bytes it matches, so the blank after a remnant stays: "EOR> y"
    // becomes " y". That blank also ends the loop, so at most one remnant goes.
    static void SkipBetweenRecords(QByteArray& work) {
        while (work.startsWith(' ')) work.remove(0, 1);
        while (work.startsWith("EOR> ")) work.remove(0, 4);
    }
    // The line before `at` by the rule of the mode.
    static QByteArray LineAt(const QByteArray& work, qsizetype at, int mode) {
        QByteArray line = work.left(at);
        if (mode == 2) return line;
        // Just the first such byte of a line goes: "a\rb\rc\r" in mode 0 becomes "ab\rc\r".
        const char gone = mode == 1 ? '\n' : '\r';
        if (line.indexOf(gone) >= 0) line.remove(line.indexOf(gone), 1);
        return line;
    }
    // Cuts every line of `work`; the first continues a cut line when `continued`.
    static void Cut(QByteArray work, int mode, bool& continued, ReceivedLines& out) {
        if (continued) {
            const qsizetype at = work.indexOf(Separator(mode));
            // The cut line is still unfinished, so the flag stays set and nothing is stripped from
            // its rest.
            if (at < 0) return;
            const QByteArray piece = LineAt(work, at, mode);
            // A continuation is dropped only when empty, unlike a line of its own, which needs two
            // bytes; otherwise the last byte of a long line could be lost.
            if (!piece.isEmpty()) out.push_back({piece, true});
            work.remove(0, at + Separator(mode).size());
            continued = false;
        } else {
            // Stripping is for text that begins at a line's start; in the branch above it would
            // eat bytes from the middle of a line.
            StripStart(work, mode);
        }
        for (;;) {
            if (mode == 2) SkipBetweenRecords(work);
            const qsizetype at = work.indexOf(Separator(mode));
            if (at < 0) return;
            const QByteArray line = LineAt(work, at, mode);
            if (line.size() > 1) out.push_back(line);
            work.remove(0, at + Separator(mode).size());
        }
    }

    void Receive(const QByteArray& bytes, int mode, ReceivedLines& out) {
        // NULs go before anything else, so they neither take up room nor hide a terminator they
        // split.
        buf += WithoutNuls(bytes);
        Cut(buf, mode, continues, out);
        const qsizetype last = buf.lastIndexOf(Separator(mode));
        // Keeps the bytes after the last separator unstripped. The next receive cuts them again
        // from the start, possibly in another mode.
        if (last >= 0) buf.remove(0, last + Separator(mode).size());
        // Equality is enough because the test below never sends more bytes than the buffer has
        // room for.
        if (buf.size() == 4095) {
            // Here the full CR LF counts, unlike in Separator: a CR at the very end may be half of
            // a terminator and must not go out as text.
            const QByteArray wire = mode == 0 ? "\r\n" : mode == 1 ? "\r" : "<EOR>";
            // Looks for the longest beginning of the terminator at the buffer's end. A buffer
            // ending in "<EO" gives keep = 3, so 4092 bytes go out; mode 1 has a one-byte
            // terminator and holds nothing back.
            qsizetype keep = wire.size() - 1;
            while (keep > 0 && !buf.endsWith(wire.left(keep))) --keep;
            QByteArray line = buf.left(buf.size() - keep);
            if (continues) {
                if (!line.isEmpty()) out.push_back({line, true});
            } else {
                StripStart(line, mode);
                if (mode == 2) SkipBetweenRecords(line);
                if (line.size() > 1) out.push_back(line);
            }
            buf = buf.right(keep);
            continues = true;
        }
    }
    void Finish(int mode, ReceivedLines& out) {
        // Adding the separator lets Cut treat the held bytes as a finished line, with the same
        // stripping and the same minimum length.
        if (!buf.isEmpty()) Cut(buf + Separator(mode), mode, continues, out);
        buf.clear();
        continues = false;
    }
};

TEST(ReceiveFramer, RandomStreamsKeepInvariantsAndMatchStepwiseRules) {
    std::mt19937 rng(7);
    // Made mostly of terminator parts, blanks and NULs, so that broken, doubled and lookalike
    // terminators turn up often.
    const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\0', '<', 'E', 'O', 'R', '>'};
    for (int round = 0; round < 300; ++round) {
        ReceiveFramer rx;
        ReceivedLines queue;
        ReferenceFramer ref;
        ReceivedLines expected;
        const bool rareTerminators = round % 3 == 0;  // fills the buffer now and then
        // Declared outside the event loop because Finish below uses the mode of the last event.
        int mode = 0;
        for (int event = 0; event < 40; ++event) {
            mode = static_cast<int>(rng() % 3);
            // Staying within the free room lets one Receive take all the bytes, so framer and
            // reference see a full buffer at the same moment.
            const qsizetype room = 4095 - rx.RxLength;
            const qsizetype n = std::min<qsizetype>(room, 1 + static_cast<qsizetype>(rng() % 1500));
            QByteArray bytes;
            for (qsizetype k = 0; k < n; ++k) {
                char c = alphabet[rng() % sizeof alphabet];
                // Keeps about one in 50 of the bytes that can begin or form a terminator, which
                // lets lines grow long enough to fill the buffer.
                if (rareTerminators && (c == '\r' || c == '\n' || c == '<') && rng() % 50 != 0) c = 'a';
                bytes.append(c);
            }
            // Just the lines added by this event are checked below, since earlier ones were cut in
            // other modes and may contain this mode's terminator.
            const size_t before = queue.size();
            ChunkReader src{bytes};
            ASSERT_TRUE(rx.Receive(src.reader(), mode, queue));
            ASSERT_TRUE(src.done());
            ref.Receive(bytes, mode, expected);

            ASSERT_GE(rx.RxLength, 0);
            // Strictly less: a full buffer must have been passed on before Receive returns, or the
            // next call would have no room to read into.
            ASSERT_LT(rx.RxLength, 4095);
            ASSERT_EQ(rx.RxBuffer[rx.RxLength], '\0');
            ASSERT_EQ(Held(rx), ref.buf) << "round " << round << " event " << event;
            ASSERT_EQ(rx.RxContinues, ref.continues) << "round " << round << " event " << event;
            for (size_t i = before; i < queue.size(); ++i) {
                const QByteArray& line = queue[i].bytes;
                ASSERT_GT(line.size(), queue[i].continued ? 0 : 1);
                ASSERT_FALSE(line.contains('\0'));
                const QByteArray terminator = mode == 0 ? "\n" : mode == 1 ? "\r" : "<EOR>";
                ASSERT_FALSE(line.contains(terminator)) << "mode " << mode;
            }
        }
        if (round % 2 == 0) {
            rx.Finish(mode, queue);
            ref.Finish(mode, expected);
            ASSERT_EQ(rx.RxLength, 0);
        }
        ASSERT_EQ(queue, expected) << "round " << round;
    }
}

// With a pool, the lines' buffers come back (as the display gives back those
// it dropped) and are filled again: the lines are those of a framer without
// one, and a line that someone still holds keeps its bytes.
TEST(ReceiveFramer, LinesFromReusedBuffersAreTheSame) {
    std::mt19937 rng(99);
    const char alphabet[] = {'a', 'b', ' ', '(', ')', '\r', '\n', '<', 'E', 'O', 'R', '>'};
    for (int round = 0; round < 100; ++round) {
        LinePool pool;
        ReceiveFramer pooled;
        // The pool is declared before the framer that points to it, so it is destroyed after it.
        pooled.Pool = &pool;
        ReceiveFramer plain;
        ReceivedLines fromPool, fromPlain;
        Lines seen, held, heldCopies;
        for (int event = 0; event < 60; ++event) {
            const int mode = round % 3;
            QByteArray bytes;
            const int n = 1 + static_cast<int>(rng() % 600);
            for (int k = 0; k < n; ++k) bytes.append(alphabet[rng() % sizeof alphabet]);
            // Both framers get the same bytes, but each needs a reader with its own position.
            ChunkReader a{bytes}, b{bytes};
            while (!a.done()) ASSERT_TRUE(pooled.Receive(a.reader(), mode, fromPool));
            while (!b.done()) ASSERT_TRUE(plain.Receive(b.reader(), mode, fromPlain));
            for (ReceivedLine& l : fromPool) {
                // A shared copy would refer to the very buffer given back below, and overwritten
                // bytes would then change on both sides of the comparison.
                seen.push_back(QByteArray(l.bytes.constData(), l.bytes.size()));  // a deep copy
                if (rng() % 10 == 0) {
                    held.push_back(l.bytes);  // still shown somewhere: shared
                    heldCopies.push_back(seen.back());
                }
                // Moving passes on the queue's own reference, so a buffer that nobody else holds
                // can be filled again, while those in held are still shared.
                pool.Give(std::move(l.bytes));
            }
            fromPool.clear();
        }
        EXPECT_EQ(seen, Drain(fromPlain)) << "round " << round;
        // Compared after all events, when later lines have had many chances to overwrite a buffer
        // that was still in use.
        EXPECT_EQ(held, heldCopies) << "round " << round;
    }
}

} // namespace
