#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

#include "connection/ReceiveFramer.h"

namespace {

using Lines = std::vector<QByteArray>;

// Hands out the bytes of one chunk, as much as the room allows per call.
struct ChunkReader {
    QByteArray data;
    qsizetype pos = 0;
    qint64 smallestRoom = -1;

    ReceiveFramer::Reader reader() {
        return [this](char* dest, qint64 room) -> qint64 {
            if (smallestRoom < 0 || room < smallestRoom) smallestRoom = room;
            const qint64 n = std::min<qint64>(room, data.size() - pos);
            std::memcpy(dest, data.constData() + pos, static_cast<size_t>(n));
            pos += n;
            return n;
        };
    }
    bool done() const { return pos >= data.size(); }
};

Lines Drain(std::deque<QByteArray>& q) {
    Lines out(q.begin(), q.end());
    q.clear();
    return out;
}

QByteArray Held(const ReceiveFramer& rx) { return QByteArray(rx.RxBuffer, rx.RxLength); }

struct Receive {
    int mode;
    QByteArray bytes;
};

struct FramingCase {
    const char* name;
    std::vector<Receive> receives;  // one data-available event each
    Lines queued;
    QByteArray held;
};

QByteArray B(const char* s, size_t n) { return QByteArray(s, static_cast<qsizetype>(n)); }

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
    {"crlf_nul_ends_work_text_and_held_text", {{0, B("ab\ncd\0ef\ngh", 11)}}, {"ab"}, "cd"},
    {"crlf_nul_before_terminator_empties_buffer", {{0, B("ab\0cd\n", 6)}}, {}, ""},
    {"crlf_nul_without_terminator_waits", {{0, B("ab\0cd", 5)}, {0, "\n"}}, {}, ""},
    {"crlf_held_bytes_after_nul_cleared_by_late_terminator",
     {{0, B("ab\0cd", 5)}, {0, "\n"}, {0, "gh\r\n"}}, {"gh"}, ""},
    {"cr_with_crlf_peer_keeps_one_lf", {{1, "abc\r\ndef\r\n"}}, {"abc", "def"}, "\n"},
    {"cr_with_crlf_peer_across_receives", {{1, "abc\r\ndef\r\n"}, {1, "ghi\r\n"}}, {"abc", "def", "ghi"}, "\n"},
    {"cr_only_first_lf_of_a_line_deleted", {{1, "a\nb\nc\r"}}, {"ab\nc"}, ""},
    {"eor_partial_record_lost", {{2, "hello<EOR>wor"}, {2, "ld<EOR>"}}, {"hello", "ld"}, ""},
    {"eor_blanks_and_remnants_between_records",
     {{2, "  EOR> hi<EOR>  x y<EOR>tail"}}, {"hi", "x y"}, ""},
    {"eor_space_after_remnant_stays", {{2, "x<EOR>EOR> y<EOR>"}}, {" y"}, ""},
    {"eor_crlf_inside_record_stays", {{2, "a<EOR>\r\nb<EOR>"}}, {"\r\nb"}, ""},
    {"eor_receive_without_separator_discarded", {{2, "abc"}, {2, "de<EOR>"}}, {"de"}, ""},
    {"mode_change_recuts_held_bytes", {{0, "abc\rdef"}, {1, "\r"}}, {"abc", "def"}, ""},
    {"held_bytes_survive_into_eor_mode", {{0, "ab"}, {2, "cd<EOR>"}}, {"abcd"}, ""},
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, QueuesLinesAndHoldsPartialLine) {
    const FramingCase& c = GetParam();
    ReceiveFramer rx;
    std::deque<QByteArray> queue;
    for (const Receive& r : c.receives) {
        ChunkReader src{r.bytes};
        EXPECT_TRUE(rx.Receive(src.reader(), r.mode, queue));
        EXPECT_TRUE(src.done());
    }
    EXPECT_EQ(Drain(queue), c.queued);
    EXPECT_EQ(Held(rx), c.held);
    EXPECT_EQ(rx.RxBuffer[rx.RxLength], '\0');
}

INSTANTIATE_TEST_SUITE_P(Examples, FramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
        std::deque<QByteArray> queue;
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
        {"full_with_nul_delivers_text_before_nul", 0, "ab" + QByteArray(1, '\0') + QByteArray(4092, 'q') + "cd\n",
         {"ab", "cd"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int chunk : {1, 700, 4095, 100000}) {
            SCOPED_TRACE(chunk);
            ReceiveFramer rx;
            std::deque<QByteArray> queue;
            ChunkReader src{c.stream};
            int events = 0;
            while (!src.done()) {
                ChunkReader piece{src.data.mid(src.pos, chunk)};
                const qint64 before = piece.data.size();
                while (!piece.done()) {
                    ASSERT_TRUE(rx.Receive(piece.reader(), c.mode, queue));
                    ASSERT_LT(++events, 20000);
                }
                EXPECT_GE(piece.smallestRoom, 1);
                src.pos += before;
            }
            EXPECT_EQ(Drain(queue), c.queued);
            EXPECT_EQ(Held(rx), c.held);
        }
    }
}

// Lines of ordinary text reach the queue whole however the stream is split.
TEST(ReceiveFramer, RandomSplitsQueueEveryLineWhole) {
    std::mt19937 rng(20240611);
    for (const int mode : {0, 1}) {
        for (int round = 0; round < 40; ++round) {
            Lines sent;
            QByteArray stream;
            const int count = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < count; ++i) {
                QByteArray line;
                const int len = static_cast<int>(rng() % 90);
                for (int k = 0; k < len; ++k) line.append("abcxyz :?<>"[rng() % 11]);
                stream += line + (mode == 0 ? "\r\n" : "\r");
                if (line.size() > 1) sent.push_back(line);
            }
            ReceiveFramer rx;
            std::deque<QByteArray> queue;
            for (qsizetype pos = 0; pos < stream.size();) {
                const qsizetype n = 1 + static_cast<qsizetype>(rng() % 200);
                ChunkReader piece{stream.mid(pos, n)};
                while (!piece.done()) ASSERT_TRUE(rx.Receive(piece.reader(), mode, queue));
                pos += n;
            }
            EXPECT_EQ(Drain(queue), sent) << "mode " << mode << " round " << round;
            EXPECT_EQ(rx.RxLength, 0);
        }
    }
}

// The compaction rules written out step by step, repeated moves and all, as a
// second opinion on the framer's held bytes.
struct ReferenceFramer {
    QByteArray buf;  // the held bytes; a NUL follows them

    void Receive(const QByteArray& bytes, int mode, Lines& out) {
        buf += bytes;
        QByteArray work = buf.left(buf.indexOf('\0') < 0 ? buf.size() : buf.indexOf('\0'));
        auto stripAll = [&work](const QByteArray& p) {
            while (work.startsWith(p)) work.remove(0, p.size());
        };
        if (mode == 2) stripAll(" ");
        stripAll("\r");
        stripAll("\n");
        stripAll("<EOR>");
        stripAll("EOR>");
        if (mode == 2) {
            for (;;) {
                stripAll(" ");
                while (work.startsWith("EOR> ")) work.remove(0, 4);
                const qsizetype at = work.indexOf("<EOR>");
                if (at < 0) break;
                if (at > 1) out.push_back(work.left(at));
                work.remove(0, at + 5);
            }
            buf.clear();
            return;
        }
        const char sep = mode == 1 ? '\r' : '\n';
        const char gone = mode == 1 ? '\n' : '\r';
        for (qsizetype at; (at = work.indexOf(sep)) >= 0;) {
            QByteArray line = work.left(at);
            if (line.indexOf(gone) >= 0) line.remove(line.indexOf(gone), 1);
            if (line.size() > 1) out.push_back(line);
            work.remove(0, at + 1);
        }
        for (;;) {
            const qsizetype t = buf.indexOf(sep);
            if (t < 0) break;
            const qsizetype nul = buf.indexOf('\0');
            const qsizetype beforeNul = nul < 0 ? buf.size() : nul;
            if (t >= beforeNul) {
                buf.clear();
                break;
            }
            buf = buf.mid(t + 1, beforeNul - t - 1);
        }
        if (buf.size() == 4095) {
            if (work.size() > 1) out.push_back(work);
            buf.clear();
        }
    }
};

TEST(ReceiveFramer, RandomStreamsKeepInvariantsAndMatchStepwiseRules) {
    std::mt19937 rng(7);
    const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\0', '<', 'E', 'O', 'R', '>'};
    for (int round = 0; round < 300; ++round) {
        ReceiveFramer rx;
        std::deque<QByteArray> queue;
        ReferenceFramer ref;
        Lines expected;
        const bool rareTerminators = round % 3 == 0;  // fills the buffer now and then
        for (int event = 0; event < 40; ++event) {
            const int mode = static_cast<int>(rng() % 3);
            const qsizetype room = 4095 - rx.RxLength;
            const qsizetype n = std::min<qsizetype>(room, 1 + static_cast<qsizetype>(rng() % 1500));
            QByteArray bytes;
            for (qsizetype k = 0; k < n; ++k) {
                char c = alphabet[rng() % sizeof alphabet];
                if (rareTerminators && (c == '\r' || c == '\n' || c == '\0') && rng() % 50 != 0) c = 'a';
                bytes.append(c);
            }
            const size_t before = queue.size();
            ChunkReader src{bytes};
            ASSERT_TRUE(rx.Receive(src.reader(), mode, queue));
            ASSERT_TRUE(src.done());
            ref.Receive(bytes, mode, expected);

            ASSERT_GE(rx.RxLength, 0);
            ASSERT_LT(rx.RxLength, 4095);
            ASSERT_EQ(rx.RxBuffer[rx.RxLength], '\0');
            ASSERT_EQ(Held(rx), ref.buf) << "round " << round << " event " << event;
            for (size_t i = before; i < queue.size(); ++i) {
                const QByteArray& line = queue[i];
                ASSERT_GT(line.size(), 1);
                const QByteArray terminator = mode == 0 ? "\n" : mode == 1 ? "\r" : "<EOR>";
                ASSERT_FALSE(line.contains(terminator)) << "mode " << mode;
            }
        }
        ASSERT_EQ(Drain(queue), expected) << "round " << round;
    }
}

} // namespace
