/*
 * Generates numbered text lines and pushes them through one accepted TCP connection, timing the
 * writes. Listen must succeed before Start, whose thread runs Run: wait for a peer, fill a block,
 * send it, repeat, then close at once or hold the connection until Release. TotalBytes works out
 * the stream's size from the same line format without producing the stream.
 */
#include "FloodSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char kHead[] = "(10.0.0.5)<user";
const char kTail[] = " the quick brown fox jumps over a dog";
constexpr int kMinDigits = 7;

// Writes line i into `out` (room for 80 bytes) and returns its length; the
// same text as FloodStream::Line, without the allocations, so the sender
// thread stays a small share of the measurement.
int FormatLine(qint64 i, char* out) {
    char* p = out;
    memcpy(p, kHead, sizeof kHead - 1);
    p += sizeof kHead - 1;
    const int user = int(i % 20);
    *p++ = char('0' + user / 10);
    *p++ = char('0' + user % 10);
    memcpy(p, ">line ", 6);
    p += 6;
    char digits[24];
    int n = 0;
    for (qint64 v = i; v > 0 || n == 0; v /= 10) digits[n++] = char('0' + v % 10);
    for (int pad = n; pad < kMinDigits; ++pad) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    memcpy(p, kTail, sizeof kTail - 1);
    p += sizeof kTail - 1;
    return int(p - out);
}

} // namespace

QByteArray FloodStream::Line(qint64 i) {
    char buf[80];
    return QByteArray(buf, FormatLine(i, buf));
}

QByteArray FloodStream::Terminator() const {
    switch (termMode) {
    case 1: return QByteArray("\r");
    case 2: return QByteArray("<EOR>");
    default: return QByteArray("\r\n");
    }
}

qint64 FloodStream::TotalBytes() const {
    // Lines differ in length only where the number outgrows its seven digits.
    const qint64 fixed = Line(0).size() - kMinDigits + Terminator().size();
    qint64 total = 0;
    qint64 from = 0;
    // Each pass counts the lines whose number has `digits` digits, with 0 in the first. For
    // 10000001 lines and CR LF, seven passes add 10000000 lines of 69 bytes and the eighth adds
    // one of 70.
    for (int digits = 1; from < lines; ++digits) {
        qint64 upto = 1;
        for (int d = 0; d < digits; ++d) upto *= 10;
        const qint64 count = std::min(lines, upto) - from;
        total += count * (fixed + std::max(digits, kMinDigits));
        from += count;
    }
    return total;
}

FloodSender::FloodSender(const FloodStream& stream) : stream_(stream) {}

FloodSender::~FloodSender() {
    // Without the release, join could wait for as long as the peer keeps the connection open. The
    // listener is closed after the join because Run uses it.
    Release();
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

quint16 FloodSender::Listen() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 1) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

void FloodSender::Start(bool closeWhenSent) {
    thread_ = std::thread([this, closeWhenSent] { Run(closeWhenSent); });
}

void FloodSender::Release() { released_ = true; }

void FloodSender::Run(bool closeWhenSent) {
    pollfd waitAccept{listenFd_, POLLIN, 0};
    if (::poll(&waitAccept, 1, 60000) != 1) {
        failed = true;
        return;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        failed = true;
        return;
    }
    const QByteArray term = stream_.Terminator();
    constexpr int kBlock = 64 * 1024;
    // Filling stops once kBlock is reached, so the last line may run past it, by at most 79 bytes
    // of text and 5 of terminator.
    std::vector<char> block(kBlock + 128);
    bool first = true;
    for (qint64 i = 0; i < stream_.lines && !failed;) {
        int size = 0;
        while (i < stream_.lines && size < kBlock) {
            size += FormatLine(i++, block.data() + size);
            memcpy(block.data() + size, term.constData(), size_t(term.size()));
            size += int(term.size());
        }
        const char* p = block.data();
        qsizetype left = size;
        while (left > 0) {
            // A send may take only part of the block, hence the loop. MSG_NOSIGNAL makes a
            // vanished peer an error return instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            if (first) {
                firstByte = Clock::now();
                first = false;
            }
            p += n;
            left -= n;
        }
    }
    lastByte = Clock::now();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    cpuSeconds = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
    // Stored after the timings: the flag is atomic, so a thread that reads true also sees the
    // finished firstByte, lastByte and cpuSeconds.
    sent = !failed;
    if (!closeWhenSent) {
        // Keep the connection open, reading and discarding what the client
        // sends, until the measurement is over.
        char sink[4096];
        while (!released_) {
            pollfd w{fd, POLLIN, 0};
            if (::poll(&w, 1, 50) == 1 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}
