#pragma once
// The receive half: received bytes are appended to a fixed buffer, cut into
// lines by the terminator mode and queued; a partial line stays in the buffer
// for the next receive.
//
// Terminator modes (the same for sending):
//   0  CR LF   a line ends at LF; the first CR inside it is removed
//   1  CR      a line ends at CR; the first LF inside it is removed
//   2  <EOR>   a line ends at the five characters "<EOR>"
// Lines shorter than two bytes are dropped. NUL bytes are no text: they are
// taken out of the stream as it arrives (TelNet peers send CR NUL).
//
// A line longer than the buffer goes out in pieces, a full buffer each. Every
// piece after the first continues the line: it keeps every byte it carries
// (no start strip, no two-byte minimum; only an empty piece is dropped), and
// is queued marked as such, so that what handles lines takes it as it is.
#include <QByteArray>
#include <deque>
#include <functional>

class LinePool;

struct ReceivedLine {
    ReceivedLine() = default;
    ReceivedLine(QByteArray line, bool continuesLine = false) : bytes(std::move(line)), continued(continuesLine) {}
    ReceivedLine(const char* line) : bytes(line) {}

    QByteArray bytes;
    bool continued = false;  // a later piece of a line longer than the buffer

    friend bool operator==(const ReceivedLine&, const ReceivedLine&) = default;
};
using ReceivedLines = std::deque<ReceivedLine>;

class ReceiveFramer {
public:
    static constexpr int kBufferSize = 4096;  // holds at most 4095 bytes and a NUL

    // Reads up to `room` bytes into `dest`; returns the count, 0 or less for none.
    using Reader = std::function<qint64(char* dest, qint64 room)>;

    // One data-available event. Returns false when the reader yielded nothing
    // (nothing changed); true when bytes were taken, whether or not a line was
    // completed. Complete lines are appended to `queue`.
    bool Receive(const Reader& read, int termMode, ReceivedLines& queue);

    // The stream has ended (the connection closed): the partial line held is
    // queued as if its terminator had arrived, and the buffer is empty again,
    // so that nothing of it is lost or glued to the next stream's first line.
    void Finish(int termMode, ReceivedLines& queue);

    char RxBuffer[kBufferSize] = {};
    qint32 RxLength = 0;
    // The held bytes continue a line that a full buffer cut.
    bool RxContinues = false;
    // Where the lines' buffers come from, when the lines' last holder gives
    // them back; none: each line is a new buffer.
    LinePool* Pool = nullptr;
};
