#pragma once
// A TCP server on 127.0.0.1 for connection tests: it accepts clients, records
// what each one sent, sends bytes to them and closes or aborts them. Every wait
// is a condition-wait with a generous bound.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

class LoopbackServer {
public:
    static constexpr int kWaitMs = 15000;

    // Listens on 127.0.0.1 at a port the system picks.
    LoopbackServer();
    // Listens on `address` (::1, say) at `port`, 0 for one the system picks;
    // listening() tells whether that worked.
    explicit LoopbackServer(const QHostAddress& address, quint16 port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const;
    quint16 port() const;
    QString portText() const { return QString::number(port()); }

    // Clients accepted so far, in order of arrival (disconnected ones included).
    int clientCount() const;
    bool WaitForClients(int n, int timeoutMs = kWaitMs);

    // Everything client i has sent so far.
    QByteArray Received(int i) const;
    // Waits until client i has sent at least n bytes in all.
    bool WaitForBytes(int i, qsizetype n, int timeoutMs = kWaitMs);
    // Waits until what client i sent contains part.
    bool WaitForText(int i, const QByteArray& part, int timeoutMs = kWaitMs);

    void Send(int i, const QByteArray& bytes);
    // Closes after the queued bytes are out.
    void CloseClient(int i);
    // Drops the connection at once.
    void AbortClient(int i);
    bool IsConnected(int i) const;
    // Waits until client i's connection has ended (by either side).
    bool WaitForDisconnect(int i, int timeoutMs = kWaitMs);

    // Stops accepting; clients already connected stay.
    void StopListening();

    // A loopback port that was just bound and released, so nothing listens there
    // and a connect to it is refused.
    static quint16 UnusedPort();

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool disconnected = false;
    };
    void Accept();
    Client& At(int i);
    const Client& At(int i) const;

    QObject context_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// A loopback port where a connect neither succeeds nor fails: the listener
// never accepts and its one-entry backlog is already taken, so the kernel drops
// further handshakes and the connecting side keeps waiting until it gives up.
class PendingPort {
public:
    PendingPort();
    ~PendingPort();
    PendingPort(const PendingPort&) = delete;
    PendingPort& operator=(const PendingPort&) = delete;
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};
