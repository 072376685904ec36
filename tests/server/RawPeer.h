#pragma once
// A plain blocking socket to the server, for peers that must not go through
// the test's event loop: a flooder on a thread of its own, a reader that
// never reads, thousands of idle connections.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QByteArray>

class RawPeer {
public:
    // Connects to 127.0.0.1:port from `from` (e.g. "127.0.0.2"); -1 on failure.
    // A small receive buffer makes a peer that never reads fill up soon.
    static int Connect(quint16 port, const char* from = nullptr, int receiveBuffer = 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ::close(fd);
                return -1;
            }
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Whether the other side has ended the connection; reads and drops what
    // waits meanwhile. Does not block.
    static bool Ended(int fd) {
        char sink[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

    // Everything that arrives within the bound until the other side closes.
    static QByteArray ReadUntilClosed(int fd, int timeoutMs = 15000) {
        QByteArray all;
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) return all + "<still open>";
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return all;
            all.append(buf, n);
        }
    }
};

// A client on threads of its own that sends `lines` numbered lines as fast as
// the server takes them: "<Flood>" seven digits, then filler to ~100 bytes.
// With `drain` it also reads and drops everything that comes back.
class Flooder {
public:
    static QByteArray Line(qint64 i) {
        return "<Flood>" + QByteArray::number(i).rightJustified(7, '0') + ' ' + QByteArray(88, 'f');
    }

    Flooder(quint16 port, qint64 lines, bool drain) : lines_(lines) {
        fd_ = RawPeer::Connect(port);
        if (fd_ < 0) {
            failed = true;
            done = true;
            return;
        }
        sender_ = std::thread([this] { Send(); });
        if (drain) drainer_ = std::thread([this] { Drain(); });
    }
    ~Flooder() {
        stop_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // unblocks both threads
        if (sender_.joinable()) sender_.join();
        if (drainer_.joinable()) drainer_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::atomic<bool> done{false};      // all sent, or stopped by an error
    std::atomic<bool> failed{false};    // a send failed: the server cut us off
    std::atomic<qint64> sentBytes{0};
    std::atomic<bool> drainEnded{false};  // the server closed our connection

private:
    void Send() {
        QByteArray block;
        for (qint64 i = 0; i < lines_ && !stop_;) {
            block.clear();
            while (i < lines_ && block.size() < 64 * 1024) block += Line(i++) + "\r\n";
            const char* p = block.constData();
            qsizetype left = block.size();
            while (left > 0 && !stop_) {
                const ssize_t n = ::send(fd_, p, size_t(left), MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failed = true;
                    done = true;
                    return;
                }
                p += n;
                left -= n;
                sentBytes += n;
            }
        }
        done = true;
    }
    void Drain() {
        char sink[65536];
        while (!stop_) {
            const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        if (!stop_) drainEnded = true;
    }

    qint64 lines_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread sender_, drainer_;
};
