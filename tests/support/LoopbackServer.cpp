/*
 * Accepts loopback clients through Qt signals and keeps a record of each, which tests address by
 * its index in order of arrival. Everything happens on the thread that owns the server: slots fill
 * the records while the event loop runs, and the wait methods check them until a condition holds.
 * Records are kept after a disconnect, so indexes and received bytes stay usable. PendingPort
 * works apart from this, with plain blocking sockets.
 */
#include "support/LoopbackServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/WaitFor.h"

LoopbackServer::LoopbackServer() : server_(new QTcpServer(&context_)) {
    QObject::connect(server_, &QTcpServer::newConnection, &context_, [this] { Accept(); });
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback server cannot listen: " + server_->errorString().toStdString());
}

// Does not throw when listening fails, unlike the default constructor, so the caller has to check
// listening().
LoopbackServer::LoopbackServer(const QHostAddress& address, quint16 port) : server_(new QTcpServer(&context_)) {
    QObject::connect(server_, &QTcpServer::newConnection, &context_, [this] { Accept(); });
    server_->listen(address, port);
}

LoopbackServer::~LoopbackServer() {
    // The slots hold raw pointers to the Client records, and clients_ is destroyed before
    // context_, which owns the sockets. Cutting the connections first keeps a late signal from
    // writing to a freed record.
    for (auto& c : clients_)
        if (c->socket) {
            c->socket->disconnect(&context_);
            c->socket->abort();
        }
}

bool LoopbackServer::listening() const { return server_->isListening(); }

quint16 LoopbackServer::port() const { return server_->serverPort(); }

void LoopbackServer::Accept() {
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        s->setParent(&context_);
        auto client = std::make_unique<Client>();
        client->socket = s;
        Client* raw = client.get();
        clients_.push_back(std::move(client));
        QObject::connect(s, &QTcpSocket::readyRead, &context_, [raw, s] { raw->received += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, &context_, [raw, s] {
            // The last bytes are taken before the flag is set, so that Received is complete once
            // WaitForDisconnect returns true.
            raw->received += s->readAll();
            raw->disconnected = true;
        });
        // Bytes may have arrived with the connection itself.
        raw->received += s->readAll();
    }
}

int LoopbackServer::clientCount() const { return static_cast<int>(clients_.size()); }

bool LoopbackServer::WaitForClients(int n, int timeoutMs) {
    return WaitFor([&] { return clientCount() >= n; }, timeoutMs);
}

LoopbackServer::Client& LoopbackServer::At(int i) {
    if (i < 0 || i >= clientCount()) throw std::out_of_range("no such loopback client");
    return *clients_[static_cast<size_t>(i)];
}

const LoopbackServer::Client& LoopbackServer::At(int i) const {
    if (i < 0 || i >= clientCount()) throw std::out_of_range("no such loopback client");
    return *clients_[static_cast<size_t>(i)];
}

QByteArray LoopbackServer::Received(int i) const { return At(i).received; }

bool LoopbackServer::WaitForBytes(int i, qsizetype n, int timeoutMs) {
    // At throws for an index not yet accepted, so the client is awaited first. Both waits get the
    // full timeoutMs: with 15000, the call may take about 30 seconds.
    if (!WaitForClients(i + 1, timeoutMs)) return false;
    return WaitFor([&] { return At(i).received.size() >= n; }, timeoutMs);
}

bool LoopbackServer::WaitForText(int i, const QByteArray& part, int timeoutMs) {
    if (!WaitForClients(i + 1, timeoutMs)) return false;
    return WaitFor([&] { return At(i).received.contains(part); }, timeoutMs);
}

void LoopbackServer::Send(int i, const QByteArray& bytes) {
    Client& c = At(i);
    if (c.socket) c.socket->write(bytes);
}

void LoopbackServer::CloseClient(int i) {
    Client& c = At(i);
    if (c.socket) c.socket->disconnectFromHost();
}

void LoopbackServer::AbortClient(int i) {
    Client& c = At(i);
    if (!c.socket) return;
    c.socket->abort();
    // Set here as well, so that WaitForDisconnect does not depend on abort emitting a signal.
    c.disconnected = true;
}

bool LoopbackServer::IsConnected(int i) const {
    const Client& c = At(i);
    // After CloseClient this turns false even while queued bytes are still going out, as the
    // socket is then in its closing state.
    return c.socket && !c.disconnected && c.socket->state() == QAbstractSocket::ConnectedState;
}

bool LoopbackServer::WaitForDisconnect(int i, int timeoutMs) {
    if (!WaitForClients(i + 1, timeoutMs)) return false;
    return WaitFor([&] { return At(i).disconnected; }, timeoutMs);
}

void LoopbackServer::StopListening() { server_->close(); }

quint16 LoopbackServer::UnusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot bind a loopback port");
    // Read before the close, since a closed server reports port 0.
    const quint16 p = probe.serverPort();
    probe.close();
    return p;
}

PendingPort::PendingPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // On Linux a backlog of 0 still holds one finished connection, the place filler_ takes below.
    // getsockname writes the chosen port into `a`, which the connect then reuses.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot set up a pending loopback port");
    port_ = ntohs(a.sin_port);
    // A blocking connect returns once the handshake is done, so the backlog is
    // full before anyone else tries.
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot fill the pending loopback port's backlog");
}

PendingPort::~PendingPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}
