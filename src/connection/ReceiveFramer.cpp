#include "connection/ReceiveFramer.h"

#include <cstring>

// One receive, step by step:
//   - read into the free room behind the held bytes and put a NUL after them;
//   - the work text runs from the buffer start to the first NUL, so a NUL among
//     received bytes ends it early;
//   - strip the start of the work text: (mode 2 only) spaces, then CRs, then
//     LFs, then "<EOR>"s, then "EOR>"s, each step once, in that order;
//   - cut lines at the mode's separator; lines of one byte or none are dropped,
//     text after the last separator is not queued;
//   - compact the buffer: mode 2 forgets everything; modes 0 and 1 keep the
//     partial line behind the last terminator byte (see Compact).
// Peers send whatever they like, so no failure here may reach the user: any
// error is swallowed and the lines queued before it stay queued.
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr QByteArrayView kEor("<EOR>");
constexpr QByteArrayView kEorTail("EOR>");
constexpr QByteArrayView kEorTailSpace("EOR> ");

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
    qsizetype IndexOf(QByteArrayView s) const { return QByteArrayView(p, n).indexOf(s); }
};

void Queue(QByteArray&& line, std::deque<QByteArray>& queue) {
    if (line.size() > 1) queue.push_back(std::move(line));
}

// The work text: the held bytes up to the first NUL, its start stripped.
Work StrippedWorkText(const char* buffer, int termMode) {
    Work w{buffer, static_cast<qsizetype>(std::strlen(buffer))};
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
}

// Modes 0 and 1: a line is the text before the separator byte with the first
// `removed` byte anywhere in it deleted (one only: the other half of a CR LF
// pair that the peer may send in the wrong order or doubled).
void CutAtByte(Work& w, char separator, char removed, std::deque<QByteArray>& queue) {
    for (qsizetype at; (at = w.IndexOf(separator)) >= 0;) {
        QByteArray line(w.p, at);
        if (const void* hit = std::memchr(line.constData(), removed, static_cast<size_t>(at)))
            line.remove(static_cast<const char*>(hit) - line.constData(), 1);
        w.Drop(at + 1);
        Queue(std::move(line), queue);
    }
}

// Mode 2: records are separated by "<EOR>". Peers of this kind put blanks and
// a stray "EOR>" remnant between records; both are skipped, but the space
// after such a remnant belongs to the next record.
void CutAtEor(Work& w, std::deque<QByteArray>& queue) {
    for (;;) {
        w.DropWhile(' ');
        while (w.StartsWith(kEorTailSpace)) w.Drop(kEorTail.size());
        const qsizetype at = w.IndexOf(kEor);
        if (at < 0) return;
        QByteArray line(w.p, at);
        w.Drop(at + kEor.size());
        Queue(std::move(line), queue);
    }
}

// Compaction, as a repeated rule: while a terminator byte lies among the held
// bytes, either it lies at or behind the first NUL (then everything is dropped)
// or the bytes after it, up to and including the first NUL, move to the front.
// After the first move the NUL ends the held bytes, so the net effect is one
// move of what follows the last terminator before the first NUL; for text
// without NULs, the partial line behind the last terminator stays.
void Compact(ReceiveFramer& rx, char terminator) {
    char* const buf = rx.RxBuffer;
    const void* firstHit = std::memchr(buf, terminator, static_cast<size_t>(rx.RxLength));
    if (!firstHit) return;
    const qsizetype beforeNul = static_cast<qsizetype>(std::strlen(buf));
    if (static_cast<const char*>(firstHit) - buf >= beforeNul) {
        Empty(rx);
        return;
    }
    const char* last = static_cast<const char*>(memrchr(buf, terminator, static_cast<size_t>(beforeNul)));
    const qsizetype keep = beforeNul - (last + 1 - buf);
    std::memmove(buf, last + 1, static_cast<size_t>(keep));
    rx.RxLength = static_cast<qint32>(keep);
    buf[rx.RxLength] = 0;
}

// The held bytes go out as if a terminator followed them.
void DeliverFull(ReceiveFramer& rx, int termMode, std::deque<QByteArray>& queue) {
    const Work w = StrippedWorkText(rx.RxBuffer, termMode);
    QByteArray line(w.p, w.n);
    Empty(rx);
    Queue(std::move(line), queue);
}

} // namespace

bool ReceiveFramer::Receive(const Reader& read, int termMode, std::deque<QByteArray>& queue) {
    constexpr qint32 kHeldMax = kBufferSize - 1;
    const char terminator = termMode == 1 ? kCR : kLF;
    bool took = false;
    try {
        if (RxLength < 0 || RxLength > kHeldMax) Empty(*this);
        if (RxLength == kHeldMax) DeliverFull(*this, termMode, queue);

        const qint64 room = kHeldMax - RxLength;
        qint64 count = read(RxBuffer + RxLength, room);
        if (count <= 0) return false;
        if (count > room) count = room;
        took = true;
        RxLength += static_cast<qint32>(count);
        RxBuffer[RxLength] = 0;

        Work w = StrippedWorkText(RxBuffer, termMode);
        if (termMode == 2) {
            CutAtEor(w, queue);
            Empty(*this);
            return true;
        }
        CutAtByte(w, terminator, terminator == kLF ? kCR : kLF, queue);
        Compact(*this, terminator);
        // A peer that never sends our terminator would leave no room for the
        // next read: what is held goes out as one line and reading goes on.
        if (RxLength == kHeldMax) DeliverFull(*this, termMode, queue);
    } catch (...) {
    }
    return took;
}
