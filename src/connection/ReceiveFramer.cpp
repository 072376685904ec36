#include "connection/ReceiveFramer.h"

#include <algorithm>
#include <cstring>

#include "common/LinePool.h"

// One receive, step by step:
//   - read into the free room behind the held bytes, take the NUL bytes out of
//     what was read, and put a NUL after the held bytes;
//   - the work text is the held bytes with their start stripped: (mode 2 only)
//     spaces, then CRs, then LFs, then "<EOR>"s, then "EOR>"s, each step once,
//     in that order;
//   - cut lines at the mode's separator; lines of one byte or none are dropped;
//   - the buffer keeps what follows the last separator, the partial line, and
//     parses it again with the next receive: a line that arrives in pieces is
//     queued once, whole, in every mode;
//   - a full buffer without a separator goes out as one line so that reading
//     goes on; a first part of the terminator at its end stays behind for the
//     next receive to complete, so no half terminator is ever taken for text;
//   - what follows such a full buffer continues its line: the start strip and
//     the two-byte minimum are rules for the start of a line, so that piece,
//     up to the next separator or the next full buffer, keeps every byte.
// What the buffer holds belongs to the stream it came from: when the stream
// ends, Finish queues it as a line of its own.
// Peers send whatever they like, so no failure here may reach the user: any
// error is swallowed and the lines queued before it stay queued.
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr QByteArrayView kEor("<EOR>");
constexpr QByteArrayView kEorTail("EOR>");
constexpr QByteArrayView kEorTailSpace("EOR> ");
constexpr qint32 kHeldMax = ReceiveFramer::kBufferSize - 1;

// A view that shrinks from the front as lines are taken from it.
struct Work {
    const char* p;
    qsizetype n;

    bool StartsWith(QByteArrayView s) const { return n >= s.size() && std::memcmp(p, s.data(), s.size()) == 0; }
    void Drop(qsizetype k) {
        p += k;
        n -= k;
    }
    void DropWhile(QByteArrayView s) {
        while (StartsWith(s)) Drop(s.size());
    }
    void DropWhile(char c) {
        while (n > 0 && *p == c) Drop(1);
    }
    qsizetype IndexOf(char c) const {
        const void* hit = n > 0 ? std::memchr(p, c, static_cast<size_t>(n)) : nullptr;
        return hit ? static_cast<const char*>(hit) - p : -1;
    }
    // Finds the first byte with memchr and compares the rest there: "<EOR>"
    // is looked for in every record, and a record holds few "<".
    qsizetype IndexOf(QByteArrayView s) const {
        if (s.isEmpty()) return 0;
        if (n < s.size()) return -1;
        const char* at = p;
        const char* const last = p + n - s.size();  // the last place s can start
        while (at <= last) {
            at = static_cast<const char*>(std::memchr(at, s[0], static_cast<size_t>(last - at + 1)));
            if (!at) return -1;
            if (std::memcmp(at + 1, s.data() + 1, static_cast<size_t>(s.size() - 1)) == 0) return at - p;
            ++at;
        }
        return -1;
    }
};

// What ends a line in the held bytes: LF, CR or "<EOR>".
QByteArrayView Separator(int termMode) {
    if (termMode == 1) return "\r";
    if (termMode == 2) return kEor;
    return "\n";
}

// The terminator as the peer sends it; only its first part can be left at the
// end of a full buffer.
QByteArrayView WireTerminator(int termMode) {
    if (termMode == 1) return "\r";
    if (termMode == 2) return kEor;
    return "\r\n";
}

void Queue(QByteArray&& line, ReceivedLines& queue) {
    if (line.size() > 1) queue.emplace_back(std::move(line));
}

// A piece that continues a line has no minimum; only an empty one (the line
// ended right where the buffer filled) shows nothing.
void QueueContinuation(QByteArray&& piece, ReceivedLines& queue) {
    if (!piece.isEmpty()) queue.emplace_back(std::move(piece), true);
}

// The work text: the text given, its start stripped.
Work StrippedWorkText(const char* text, qsizetype size, int termMode) {
    Work w{text, size};
    if (termMode == 2) w.DropWhile(' ');
    w.DropWhile(kCR);
    w.DropWhile(kLF);
    w.DropWhile(kEor);
    w.DropWhile(kEorTail);
    return w;
}

void Empty(ReceiveFramer& rx) {
    rx.RxLength = 0;
    rx.RxBuffer[0] = 0;
    rx.RxContinues = false;
}

// Forgets the first `k` held bytes.
void DropFront(ReceiveFramer& rx, qsizetype k) {
    const qsizetype rest = rx.RxLength - k;
    std::memmove(rx.RxBuffer, rx.RxBuffer + k, static_cast<size_t>(rest));
    rx.RxLength = static_cast<qint32>(rest);
    rx.RxBuffer[rx.RxLength] = 0;
}

// A buffer for a line of `size` bytes, to be written.
QByteArray NewLine(LinePool* pool, qsizetype size) {
    return pool ? pool->Take(size) : QByteArray(size, Qt::Uninitialized);
}

// Modes 0 and 1: a line is the text before the separator byte with the first
// `removed` byte anywhere in it deleted (one only: the other half of a CR LF
// pair that the peer may send in the wrong order or doubled).
QByteArray LineBefore(const Work& w, qsizetype at, char removed, LinePool* pool = nullptr) {
    const void* hit = at > 0 ? std::memchr(w.p, removed, static_cast<size_t>(at)) : nullptr;
    const qsizetype k = hit ? static_cast<const char*>(hit) - w.p : at;
    QByteArray line = NewLine(pool, hit ? at - 1 : at);
    std::memcpy(line.data(), w.p, static_cast<size_t>(k));
    if (hit && at - k > 1) std::memcpy(line.data() + k, w.p + k + 1, static_cast<size_t>(at - k - 1));
    return line;
}

void CutAtByte(Work& w, char separator, char removed, LinePool* pool, ReceivedLines& queue) {
    for (qsizetype at; (at = w.IndexOf(separator)) >= 0;) {
        QByteArray line = LineBefore(w, at, removed, pool);
        w.Drop(at + 1);
        Queue(std::move(line), queue);
    }
}

// Mode 2: peers of this kind put blanks and a stray "EOR>" remnant between
// records; both are skipped, but the space after such a remnant belongs to
// the next record.
void SkipBetweenRecords(Work& w) {
    w.DropWhile(' ');
    while (w.StartsWith(kEorTailSpace)) w.Drop(kEorTail.size());
}

void CutAtEor(Work& w, LinePool* pool, ReceivedLines& queue) {
    for (;;) {
        SkipBetweenRecords(w);
        const qsizetype at = w.IndexOf(kEor);
        if (at < 0) return;
        QByteArray line = NewLine(pool, at);
        std::memcpy(line.data(), w.p, static_cast<size_t>(at));
        w.Drop(at + kEor.size());
        Queue(std::move(line), queue);
    }
}

void Cut(Work& w, int termMode, LinePool* pool, ReceivedLines& queue) {
    if (termMode == 2)
        CutAtEor(w, pool, queue);
    else if (termMode == 1)
        CutAtByte(w, kCR, kLF, pool, queue);
    else
        CutAtByte(w, kLF, kCR, pool, queue);
}

// The rest of a line that a full buffer cut, up to the first separator, by the
// line rule of the mode but with nothing stripped from its start. False when
// no separator has come yet: the piece stays held.
bool CutContinuation(Work& w, int termMode, ReceivedLines& queue) {
    const qsizetype at = termMode == 2 ? w.IndexOf(kEor) : w.IndexOf(termMode == 1 ? kCR : kLF);
    if (at < 0) return false;
    QByteArray piece = termMode == 2 ? QByteArray(w.p, at) : LineBefore(w, at, termMode == 1 ? kLF : kCR);
    w.Drop(at + Separator(termMode).size());
    QueueContinuation(std::move(piece), queue);
    return true;
}

// The held bytes as one text: the start of a line is stripped, the rest of a
// cut line is not; then every line is cut from it.
void CutAll(ReceiveFramer& rx, const char* text, qsizetype size, int termMode, ReceivedLines& queue) {
    Work w{text, size};
    if (rx.RxContinues) {
        if (!CutContinuation(w, termMode, queue)) return;
        rx.RxContinues = false;
    } else {
        w = StrippedWorkText(text, size, termMode);
    }
    Cut(w, termMode, rx.Pool, queue);
}

// Everything up to and including the last separator has been cut into lines;
// what follows it is the partial line, kept for the next receive.
void KeepPartialLine(ReceiveFramer& rx, int termMode) {
    const QByteArrayView separator = Separator(termMode);
    const qsizetype at = QByteArrayView(rx.RxBuffer, rx.RxLength).lastIndexOf(separator);
    if (at >= 0) DropFront(rx, at + separator.size());
}

// How many bytes at the end of `held` are the first part of the terminator
// (a CR in mode 0, up to "<EOR" in mode 2).
qsizetype TerminatorStartAtEnd(QByteArrayView held, int termMode) {
    const QByteArrayView wire = WireTerminator(termMode);
    for (qsizetype k = std::min(held.size(), wire.size() - 1); k > 0; --k)
        if (held.last(k) == wire.first(k)) return k;
    return 0;
}

// A full buffer holds no separator: it goes out as one line, except for a
// first part of the terminator at its end, which stays behind. What comes
// next continues that line.
void DeliverFull(ReceiveFramer& rx, int termMode, ReceivedLines& queue) {
    const qsizetype kept = TerminatorStartAtEnd(QByteArrayView(rx.RxBuffer, rx.RxLength), termMode);
    const qsizetype taken = rx.RxLength - kept;
    if (rx.RxContinues) {
        QByteArray piece(rx.RxBuffer, taken);
        DropFront(rx, taken);
        QueueContinuation(std::move(piece), queue);
    } else {
        Work w = StrippedWorkText(rx.RxBuffer, taken, termMode);
        if (termMode == 2) SkipBetweenRecords(w);
        QByteArray line(w.p, w.n);
        DropFront(rx, taken);
        Queue(std::move(line), queue);
    }
    rx.RxContinues = true;
}

} // namespace

bool ReceiveFramer::Receive(const Reader& read, int termMode, ReceivedLines& queue) {
    bool took = false;
    try {
        if (RxLength < 0 || RxLength > kHeldMax) Empty(*this);
        if (RxLength == kHeldMax) DeliverFull(*this, termMode, queue);

        const qint64 room = kHeldMax - RxLength;
        char* const fresh = RxBuffer + RxLength;
        qint64 count = read(fresh, room);
        if (count <= 0) return false;
        if (count > room) count = room;
        took = true;
        // NULs are rare: only a read that holds one is rewritten.
        char* const nul = static_cast<char*>(std::memchr(fresh, '\0', static_cast<size_t>(count)));
        const char* const end = nul ? std::remove(nul, fresh + count, '\0') : fresh + count;
        RxLength += static_cast<qint32>(end - fresh);
        RxBuffer[RxLength] = 0;

        CutAll(*this, RxBuffer, RxLength, termMode, queue);
        KeepPartialLine(*this, termMode);
        // A peer that never sends our terminator would leave no room for the
        // next read: what is held goes out and reading goes on.
        if (RxLength == kHeldMax) DeliverFull(*this, termMode, queue);
    } catch (...) {
    }
    return took;
}

void ReceiveFramer::Finish(int termMode, ReceivedLines& queue) {
    try {
        if (RxLength > 0 && RxLength <= kHeldMax) {
            QByteArray text(RxBuffer, RxLength);
            text += Separator(termMode);
            CutAll(*this, text.constData(), text.size(), termMode, queue);
        }
    } catch (...) {
    }
    Empty(*this);
}
