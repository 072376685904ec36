// The receive half over arbitrary byte streams, cut into data-available events
// at arbitrary points, in all three terminator modes, with mode changes and
// ends of stream between events.
//
// Input layout:
//   byte 0        bits 0-1: starting mode (3 counts as 0); bit 2: every split
//                 entry carries a mode byte; bits 3-7: number of split entries
//   split table   one byte per entry (two with per-entry modes): the size of
//                 one offer of bytes from the peer. 0 is a receive that yields
//                 nothing; 255 offers everything left; the table repeats while
//                 bytes remain (a few rounds, then the rest goes in one offer).
//                 A mode byte: bits 0-1 the mode for this offer (3: keep the
//                 mode), bit 2: the stream ends after the offer (a connection
//                 closes).
//   the rest      the byte stream the peer sends.
// One offer may take several events: each reads at most the buffer's free
// room, and the bytes not taken stay with the peer, as they do on a socket.
//
// First pass: every event is checked against a model that follows the
// receiving rules literally, and the invariants are checked on their own:
// RxLength within 0..4095, a NUL after the held bytes, room to read whenever
// the peer has bytes, no queued line longer than 4095 bytes, shorter than two
// (one for a piece that continues a line cut by the full buffer, which may not
// be empty), holding a NUL or its mode's terminator.
//
// Second pass: the stream is made into lines of text that the rules leave
// alone (they start with a letter and hold no terminator), of any length,
// sent with NULs wherever the input had them and the terminators in the forms
// peers use (CR LF or LF, CR or CR LF, "<EOR>" with or without a blank), and
// cut by the same split table. Every line must come out whole and in order, a
// line longer than the buffer as a first piece and pieces that continue it,
// the last line (without its terminator) at the end of the stream: no byte of
// a complete line is lost, at any split.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "connection/ReceiveFramer.h"

namespace {

constexpr int kHeldMax = ReceiveFramer::kBufferSize - 1;

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string Separator(int mode) { return mode == 0 ? "\n" : mode == 1 ? "\r" : "<EOR>"; }

struct Piece {
    std::string bytes;
    bool continued = false;
};

// The receiving rules, spelt out step by step over a std::string.
class Model {
public:
    std::string held;        // the held bytes
    bool continues = false;  // they continue a line a full buffer cut

    // One event that reads `got` (at most the free room). Returns the lines.
    std::vector<Piece> Receive(const std::string& got, int mode) {
        std::vector<Piece> lines;
        for (char c : got)
            if (c != '\0') held += c;
        Cut(held, mode, lines);
        // Everything through a separator has been cut; drop it, one line at a
        // time, until no separator is left.
        const std::string sep = Separator(mode);
        for (std::size_t at; (at = held.find(sep)) != std::string::npos;) held.erase(0, at + sep.size());
        // A full buffer goes out as one line, bar a first part of the
        // terminator at its end.
        if (held.size() == static_cast<std::size_t>(kHeldMax)) {
            const std::string wire = mode == 0 ? "\r\n" : mode == 1 ? "\r" : "<EOR>";
            std::size_t keep = 0;
            for (std::size_t k = 1; k < wire.size(); ++k)
                if (held.ends_with(wire.substr(0, k))) keep = k;
            std::string line = held.substr(0, held.size() - keep);
            held.erase(0, held.size() - keep);
            if (continues) {
                QueueContinuation(std::move(line), lines);
            } else {
                Strip(line, mode);
                if (mode == 2) SkipBetweenRecords(line);
                Queue(std::move(line), lines);
            }
            continues = true;
        }
        return lines;
    }

    // The end of the stream: the held bytes are cut as if the separator came.
    std::vector<Piece> Finish(int mode) {
        std::vector<Piece> lines;
        if (!held.empty()) Cut(held + Separator(mode), mode, lines);
        held.clear();
        continues = false;
        return lines;
    }

private:
    static void Queue(std::string&& line, std::vector<Piece>& lines) {
        if (line.size() > 1) lines.push_back({std::move(line), false});
    }
    static void QueueContinuation(std::string&& piece, std::vector<Piece>& lines) {
        if (!piece.empty()) lines.push_back({std::move(piece), true});
    }

    static void DropAll(std::string& s, const std::string& pattern) {
        while (s.starts_with(pattern)) s.erase(0, pattern.size());
    }

    static void Strip(std::string& work, int mode) {
        if (mode == 2) DropAll(work, " ");
        DropAll(work, "\r");
        DropAll(work, "\n");
        DropAll(work, "<EOR>");
        DropAll(work, "EOR>");
    }

    static void SkipBetweenRecords(std::string& work) {
        DropAll(work, " ");
        while (work.starts_with("EOR> ")) work.erase(0, 4);
    }

    // The line before `at` by the rule of the mode.
    static std::string LineAt(const std::string& work, std::size_t at, int mode) {
        std::string line = work.substr(0, at);
        if (mode == 2) return line;
        const std::size_t r = line.find(mode == 1 ? '\n' : '\r');
        if (r != std::string::npos) line.erase(r, 1);
        return line;
    }

    // Cuts every line of `work`: the rest of a cut line first, when the held
    // bytes continue one, else the start of the work text is stripped.
    void Cut(std::string work, int mode, std::vector<Piece>& lines) {
        if (continues) {
            const std::size_t at = work.find(Separator(mode));
            if (at == std::string::npos) return;
            QueueContinuation(LineAt(work, at, mode), lines);
            work.erase(0, at + Separator(mode).size());
            continues = false;
        } else {
            Strip(work, mode);
        }
        if (mode == 2) {
            for (;;) {
                SkipBetweenRecords(work);
                const std::size_t at = work.find("<EOR>");
                if (at == std::string::npos) return;
                std::string line = work.substr(0, at);
                work.erase(0, at + 5);
                Queue(std::move(line), lines);
            }
        }
        const char sep = mode == 1 ? '\r' : '\n';
        for (std::size_t at; (at = work.find(sep)) != std::string::npos;) {
            std::string line = LineAt(work, at, mode);
            work.erase(0, at + 1);
            Queue(std::move(line), lines);
        }
    }
};

struct Offer {
    std::size_t size;  // 0: a read that yields nothing; SIZE_MAX: the rest
    int mode;          // -1: keep the current mode
    bool endsStream;   // the connection closes after this offer
};

void CheckState(const ReceiveFramer& rx, const Model& model) {
    FUZZ_CHECK(rx.RxLength >= 0 && rx.RxLength < kHeldMax, QByteArray::number(rx.RxLength));
    FUZZ_CHECK(rx.RxBuffer[rx.RxLength] == 0, QByteArray(rx.RxBuffer, rx.RxLength));
    FUZZ_CHECK(static_cast<std::size_t>(rx.RxLength) == model.held.size(),
               QByteArray(rx.RxBuffer, rx.RxLength) + " | model: " + Bytes(model.held));
    FUZZ_CHECK(std::memcmp(rx.RxBuffer, model.held.data(), model.held.size()) == 0,
               QByteArray(rx.RxBuffer, rx.RxLength) + " | model: " + Bytes(model.held));
}

void CheckLine(const ReceivedLine& piece, int mode) {
    const QByteArray& line = piece.bytes;
    FUZZ_CHECK(line.size() > (piece.continued ? 0 : 1), line);
    FUZZ_CHECK(line.size() <= kHeldMax, QByteArray::number(line.size()));
    FUZZ_CHECK(!line.contains('\0'), line);
    if (mode == 0) FUZZ_CHECK(!line.contains('\n'), line);
    if (mode == 1) FUZZ_CHECK(!line.contains('\r'), line);
    if (mode == 2) FUZZ_CHECK(!line.contains("<EOR>"), line);
}

void CheckNewLines(const ReceivedLines& queue, std::size_t from, const std::vector<Piece>& expected, int mode,
                   const QByteArray& context) {
    FUZZ_CHECK(queue.size() - from == expected.size(),
               "queued " + QByteArray::number(qsizetype(queue.size() - from)) + ", model " +
                   QByteArray::number(qsizetype(expected.size())) + " after " + context);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ReceivedLine& line = queue[from + i];
        CheckLine(line, mode);
        FUZZ_CHECK(line.bytes == Bytes(expected[i].bytes), line.bytes + " | model: " + Bytes(expected[i].bytes));
        FUZZ_CHECK(line.continued == expected[i].continued, line.bytes);
    }
}

// Feeds `stream` to `rx` offer by offer, as a peer would. `each` runs after
// every event that took bytes, with what it took; `ended` after an offer that
// ends the stream.
template <typename Each, typename Ended>
void Feed(ReceiveFramer& rx, const std::vector<Offer>& table, const std::string& stream, int& mode,
          ReceivedLines& queue, Each each, Ended ended) {
    std::size_t sent = 0;
    std::size_t emptyReads = 0;
    auto offer = [&](std::size_t n) {
        n = std::min(n, stream.size() - sent);
        if (n == 0) {
            // A receive that yields nothing changes nothing.
            const QByteArray before(rx.RxBuffer, ReceiveFramer::kBufferSize);
            const qint32 lengthBefore = rx.RxLength;
            const std::size_t queued = queue.size();
            const qint64 yield = emptyReads++ % 2 == 0 ? 0 : -1;
            const bool took = rx.Receive([yield](char*, qint64) { return yield; }, mode, queue);
            FUZZ_CHECK(!took, "");
            FUZZ_CHECK(rx.RxLength == lengthBefore, "");
            FUZZ_CHECK(QByteArray(rx.RxBuffer, ReceiveFramer::kBufferSize) == before, "");
            FUZZ_CHECK(queue.size() == queued, "");
            return;
        }
        std::size_t left = n;
        while (left > 0) {
            std::string got;
            auto read = [&](char* dest, qint64 room) -> qint64 {
                FUZZ_CHECK(room > 0 && room <= kHeldMax - rx.RxLength, QByteArray::number(room));
                const std::size_t k = std::min<std::size_t>(left, static_cast<std::size_t>(room));
                std::memcpy(dest, stream.data() + sent, k);
                got.assign(stream.data() + sent, k);
                sent += k;
                left -= k;
                return static_cast<qint64>(k);
            };
            const std::size_t queued = queue.size();
            const bool took = rx.Receive(read, mode, queue);
            // The receive half must keep reading while the peer has bytes,
            // whatever the buffer holds.
            FUZZ_CHECK(took && !got.empty(), "a receive took nothing while bytes were waiting");
            each(got, queued);
        }
    };

    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds && sent < stream.size() && !table.empty(); ++round) {
        for (const Offer& o : table) {
            if (o.mode >= 0) mode = o.mode;
            offer(o.size);
            if (o.endsStream) ended();
        }
    }
    offer(SIZE_MAX);
    ended();
}

// Lines the rules leave alone, made from the input stream, and the bytes a
// peer sends for them.
struct CleanStream {
    std::string wire;
    std::vector<std::string> lines;  // as they must come out
};

CleanStream MakeClean(const std::string& source, int mode) {
    CleanStream out;
    std::size_t start = 0;
    for (std::size_t index = 0; start <= source.size(); ++index) {
        std::size_t end = source.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = source.size();
        std::string line = "L";
        std::string shown = "L";
        for (std::size_t i = start; i < end; ++i) {
            char c = source[i];
            if (c == '\r') c = 'x';
            if (mode == 2 && c == '<') c = '[';
            line += c;
            if (c != '\0') shown += c;
        }
        const int form = static_cast<int>((index * 7 + (end - start)) % 4);
        std::string terminator = mode == 0 ? (form & 1 ? "\n" : "\r\n")
                                 : mode == 1 ? (form & 1 ? "\r\n" : "\r")
                                             : (form & 1 ? "<EOR> " : "<EOR>");
        if (form & 2) terminator.insert(1, 1, '\0');
        out.wire += line;
        if (!last) out.wire += terminator;
        if (shown.size() > 1) out.lines.push_back(shown);
        start = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t head = data[0];
    const int startMode = (head & 3) == 3 ? 0 : head & 3;
    const bool entryModes = (head & 4) != 0;
    const std::size_t entries = head >> 3;
    std::size_t pos = 1;

    std::vector<Offer> table;
    for (std::size_t i = 0; i < entries && pos < size; ++i) {
        const std::uint8_t s = data[pos++];
        Offer o{s == 255 ? SIZE_MAX : s, -1, false};
        if (entryModes && pos < size) {
            const std::uint8_t m = data[pos++];
            o.mode = (m & 3) == 3 ? -1 : m & 3;
            o.endsStream = (m & 4) != 0;
        }
        table.push_back(o);
    }
    const std::string stream(reinterpret_cast<const char*>(data) + pos, size - pos);

    // First pass: any bytes, against the model.
    {
        ReceiveFramer rx;
        Model model;
        ReceivedLines queue;
        int mode = startMode;
        Feed(
            rx, table, stream, mode, queue,
            [&](const std::string& got, std::size_t queued) {
                CheckNewLines(queue, queued, model.Receive(got, mode), mode, Bytes(got));
                CheckState(rx, model);
                FUZZ_CHECK(rx.RxContinues == model.continues, Bytes(got));
            },
            [&] {
                const std::size_t queued = queue.size();
                rx.Finish(mode, queue);
                CheckNewLines(queue, queued, model.Finish(mode), mode, "the end of the stream");
                FUZZ_CHECK(rx.RxLength == 0 && rx.RxBuffer[0] == 0, QByteArray(rx.RxBuffer, rx.RxLength));
            });
    }

    // Second pass: clean lines come out whole, in one mode, at any split.
    {
        const CleanStream clean = MakeClean(stream, startMode);
        std::vector<Offer> sizes = table;
        for (Offer& o : sizes) {
            o.mode = -1;
            o.endsStream = false;
        }
        ReceiveFramer rx;
        ReceivedLines queue;
        int mode = startMode;
        Feed(rx, sizes, clean.wire, mode, queue, [](const std::string&, std::size_t) {}, [&] { rx.Finish(mode, queue); });
        std::vector<QByteArray> joined;
        for (const ReceivedLine& piece : queue) {
            FUZZ_CHECK(piece.bytes.size() <= kHeldMax, QByteArray::number(piece.bytes.size()));
            FUZZ_CHECK(!piece.continued || !joined.empty(), piece.bytes);
            if (piece.continued && !joined.empty())
                joined.back() += piece.bytes;
            else
                joined.push_back(piece.bytes);
        }
        FUZZ_CHECK(joined.size() == clean.lines.size(), "queued " + QByteArray::number(qsizetype(joined.size())) +
                                                             ", sent " + QByteArray::number(qsizetype(clean.lines.size())));
        for (std::size_t i = 0; i < clean.lines.size(); ++i)
            FUZZ_CHECK(joined[i] == Bytes(clean.lines[i]), joined[i].left(200) + " | sent: " + Bytes(clean.lines[i]).left(200));
    }
    return 0;
}
