#include "FloodSender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray FloodStream::Line(qint64 i) {
    QByteArray line("(10.0.0.5)<user");
    line += QByteArray::number(i % 20).rightJustified(2, '0');
    line += ">line ";
    line += QByteArray::number(i).rightJustified(7, '0');
    line += " the quick brown fox jumps over a dog";
    return line;
}

QByteArray FloodStream::Terminator() const {
    switch (termMode) {
    case 1: return QByteArray("\r");
    case 2: return QByteArray("<EOR>");
    default: return QByteArray("\r\n");
    }
}

qint64 FloodStream::TotalBytes() const {
    qint64 total = 0;
    const qint64 term = Terminator().size();
    // Lines differ in length only by the digits of the number past 7.
    for (qint64 i = 0; i < lines; ++i) total += Line(i).size() + term;
    return total;
}

FloodSender::FloodSender(const FloodStream& stream) : stream_(stream) {}

FloodSender::~FloodSender() {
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
    QByteArray block;
    block.reserve(70 * 1024);
    bool first = true;
    for (qint64 i = 0; i < stream_.lines && !failed;) {
        block.clear();
        while (i < stream_.lines && block.size() < 64 * 1024) block += FloodStream::Line(i++) + term;
        const char* p = block.constData();
        qsizetype left = block.size();
        while (left > 0) {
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
