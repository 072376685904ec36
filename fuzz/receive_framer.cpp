// The receive half over arbitrary byte streams, cut into data-available events
// at arbitrary points, in all three terminator modes and with mode changes
// between events.
//
// Input layout:
//   byte 0        bits 0-1: starting mode (3 counts as 0); bit 2: every split
//                 entry carries a mode byte; bits 3-7: number of split entries
//   split table   one byte per entry (two with per-entry modes): the size of
//                 one offer of bytes from the peer. 0 is a receive that yields
//                 nothing; 255 offers everything left; the table repeats while
//                 bytes remain (a few rounds, then the rest goes in one offer).
//   the rest      the byte stream the peer sends.
// One offer may take several events: each reads at most the buffer's free
// room, and the bytes not taken stay with the peer, as they do on a socket.
//
// Every event is checked against a model that follows the receiving rules
// literally (compaction as the repeated move, not its closed form), and the
// invariants are checked on their own: RxLength within 0..4095, a NUL after
// the held bytes, no queued line longer than 4095 bytes, shorter than two, or
// holding its mode's terminator.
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

// The receiving rules, spelt out step by step over a std::string.
class Model {
public:
    std::string held;  // the held bytes, NULs included

    // One event that reads `got` (at most the free room). Returns the lines.
    std::vector<std::string> Receive(const std::string& got, int mode) {
        std::vector<std::string> lines;
        held += got;
        std::string work = held.substr(0, held.find('\0'));
        Strip(work, mode);
        if (mode == 2) {
            CutRecords(work, lines);
            held.clear();
            return lines;
        }
        const char sep = mode == 1 ? '\r' : '\n';
        const char removed = mode == 1 ? '\n' : '\r';
        for (std::size_t at; (at = work.find(sep)) != std::string::npos;) {
            std::string line = work.substr(0, at);
            const std::size_t r = line.find(removed);
            if (r != std::string::npos) line.erase(r, 1);
            work.erase(0, at + 1);
            Queue(std::move(line), lines);
        }
        Compact(sep);
        // The buffer is full and holds no terminator: it goes out as one line.
        if (held.size() == static_cast<std::size_t>(kHeldMax)) {
            std::string line = held.substr(0, held.find('\0'));
            Strip(line, mode);
            held.clear();
            Queue(std::move(line), lines);
        }
        return lines;
    }

private:
    static void Queue(std::string&& line, std::vector<std::string>& lines) {
        if (line.size() > 1) lines.push_back(std::move(line));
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

    static void CutRecords(std::string& work, std::vector<std::string>& lines) {
        for (;;) {
            DropAll(work, " ");
            while (work.starts_with("EOR> ")) work.erase(0, 4);
            const std::size_t at = work.find("<EOR>");
            if (at == std::string::npos) return;
            std::string line = work.substr(0, at);
            work.erase(0, at + 5);
            Queue(std::move(line), lines);
        }
    }

    // The repeated rule: find the first terminator among the held bytes; if it
    // lies at or behind the first NUL, forget everything; else move what
    // follows it, up to the first NUL, to the front, and look again.
    void Compact(char sep) {
        for (;;) {
            const std::size_t t = held.find(sep);
            if (t == std::string::npos) return;
            const std::size_t nul = held.find('\0');
            const std::size_t before = nul == std::string::npos ? held.size() : nul;
            if (t >= before) {
                held.clear();
                return;
            }
            held = held.substr(t + 1, before - (t + 1));
        }
    }
};

struct Offer {
    std::size_t size;  // 0: a read that yields nothing; SIZE_MAX: the rest
    int mode;          // -1: keep the current mode
};

void CheckState(const ReceiveFramer& rx, const Model& model) {
    FUZZ_CHECK(rx.RxLength >= 0 && rx.RxLength <= kHeldMax, QByteArray::number(rx.RxLength));
    FUZZ_CHECK(rx.RxBuffer[rx.RxLength] == 0, QByteArray(rx.RxBuffer, rx.RxLength));
    FUZZ_CHECK(static_cast<std::size_t>(rx.RxLength) == model.held.size(),
               QByteArray(rx.RxBuffer, rx.RxLength) + " | model: " + Bytes(model.held));
    FUZZ_CHECK(std::memcmp(rx.RxBuffer, model.held.data(), model.held.size()) == 0,
               QByteArray(rx.RxBuffer, rx.RxLength) + " | model: " + Bytes(model.held));
}

void CheckLine(const QByteArray& line, int mode) {
    FUZZ_CHECK(line.size() > 1, line);
    FUZZ_CHECK(line.size() <= kHeldMax, QByteArray::number(line.size()));
    if (mode == 0) FUZZ_CHECK(!line.contains('\n'), line);
    if (mode == 1) FUZZ_CHECK(!line.contains('\r'), line);
    if (mode == 2) FUZZ_CHECK(!line.contains("<EOR>"), line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t head = data[0];
    int mode = (head & 3) == 3 ? 0 : head & 3;
    const bool entryModes = (head & 4) != 0;
    const std::size_t entries = head >> 3;
    std::size_t pos = 1;

    std::vector<Offer> table;
    for (std::size_t i = 0; i < entries && pos < size; ++i) {
        const std::uint8_t s = data[pos++];
        Offer o{s == 255 ? SIZE_MAX : s, -1};
        if (entryModes && pos < size) {
            const std::uint8_t m = data[pos++];
            o.mode = m % 4 == 3 ? -1 : m % 4;
        }
        table.push_back(o);
    }
    const char* stream = reinterpret_cast<const char*>(data) + pos;
    const std::size_t streamSize = size - pos;

    ReceiveFramer rx;
    Model model;
    std::deque<QByteArray> queue;
    std::size_t sent = 0;
    std::size_t emptyReads = 0;

    // One offer: events until the peer's bytes of this offer are all taken.
    auto offer = [&](std::size_t n) {
        n = std::min(n, streamSize - sent);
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
                std::memcpy(dest, stream + sent, k);
                got.assign(stream + sent, k);
                sent += k;
                left -= k;
                return static_cast<qint64>(k);
            };
            const std::size_t queued = queue.size();
            const bool took = rx.Receive(read, mode, queue);
            // The receive half must keep reading while the peer has bytes,
            // whatever the buffer holds.
            FUZZ_CHECK(took && !got.empty(), "a receive took nothing while bytes were waiting");
            const std::vector<std::string> expected = model.Receive(got, mode);
            FUZZ_CHECK(queue.size() - queued == expected.size(),
                       "queued " + QByteArray::number(qsizetype(queue.size() - queued)) + ", model " +
                           QByteArray::number(qsizetype(expected.size())) + " after " + Bytes(got));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const QByteArray& line = queue[queued + i];
                CheckLine(line, mode);
                FUZZ_CHECK(line == Bytes(expected[i]), line + " | model: " + Bytes(expected[i]));
            }
            CheckState(rx, model);
        }
    };

    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds && sent < streamSize && !table.empty(); ++round) {
        for (const Offer& o : table) {
            if (o.mode >= 0) mode = o.mode;
            offer(o.size);
        }
    }
    offer(SIZE_MAX);
    return 0;
}
