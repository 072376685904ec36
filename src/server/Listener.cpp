/*
 * Takes waiting connections off the listening socket and hands them on. Listen lets QTcpServer
 * bind, then puts its own notifier in charge, whose readiness runs AcceptAll. When descriptors run
 * out, AcceptAll turns to RefuseOne, which gives up spareFd_ to answer one client and then tries
 * to open it anew.
 */
#include "server/Listener.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

QHostAddress LocalAddress(int fd) {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&local));
}

} // namespace

Listener::Listener(QObject* parent) : QTcpServer(parent), spareFd_(OpenSpare()) {}

Listener::~Listener() {
    if (spareFd_ >= 0) ::close(spareFd_);
}

bool Listener::Listen(const QHostAddress& address, quint16 port) {
    setListenBacklogSize(1024);
    if (!listen(address, port)) return false;
    pauseAccepting();
    notifier_ = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Listener::AcceptAll);
    return true;
}

QTcpSocket* Listener::nextPendingConnection() {
    QTcpSocket* socket = QTcpServer::nextPendingConnection();
    pauseAccepting();
    return socket;
}

// An IPv4-mapped IPv6 address is unwrapped first, so an IPv4 client reads the same on a dual-stack
// socket as on a plain one.
QByteArray Listener::Dotted(QHostAddress address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) address = QHostAddress(v4);
    return address.toString().toLatin1();
}

void Listener::AcceptAll() {
    for (;;) {
        const int fd = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // One refusal ends the loop; connections still waiting keep the socket readable, so
            // the notifier fires again.
            if (errno == EMFILE || errno == ENFILE) RefuseOne();
            return;
        }
        incomingConnection(fd);
        Q_EMIT newConnection();
    }
}

void Listener::RefuseOne() {
    if (spareFd_ < 0) {
        spareFd_ = OpenSpare();
        return;  // nothing to give up; the next readiness tries again
    }
    ::close(spareFd_);
    spareFd_ = -1;
    const int fd = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        const QByteArray line = ServerPrefix(LocalAddress(fd)) + "Server full\r\n";
        // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE; the result is
        // ignored because fd is closed next either way.
        [[maybe_unused]] const ssize_t sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        ::close(fd);
    }
    // Comes after fd is closed, whose descriptor it can then take. On failure spareFd_ is -1 and
    // the next refusal retries.
    spareFd_ = OpenSpare();
}
