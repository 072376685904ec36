#pragma once
// The server's listening socket. QTcpServer binds and listens, but the
// connections are accepted here: running out of descriptors must not leave a
// newcomer waiting in silence, nor spin the loop on a socket that stays
// readable. A spare descriptor is kept; when the system has no more to give,
// the spare goes, the waiting connection is taken, told "Server full" (in
// plain text) and closed, and the spare is taken back.
//
// Each accepted descriptor goes to incomingConnection(), so a subclass that
// wraps connections (TLS) overrides that as with QTcpServer; the plain one
// makes a QTcpSocket. newConnection() follows every accepted descriptor.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

class QSocketNotifier;

class Listener : public QTcpServer {
    Q_OBJECT
public:
    explicit Listener(QObject* parent = nullptr);
    ~Listener() override;

    bool Listen(const QHostAddress& address, quint16 port);
    // QTcpServer's own accepting is turned back on by its
    // nextPendingConnection(); this keeps it off.
    QTcpSocket* nextPendingConnection() override;

    static QByteArray Dotted(QHostAddress address);
    // The parenthesised address a client reached the server at, as the
    // server's own lines to it begin.
    static QByteArray ServerPrefix(const QHostAddress& local) { return "(" + Dotted(local) + ")"; }

private:
    void AcceptAll();
    void RefuseOne();

    QSocketNotifier* notifier_ = nullptr;
    int spareFd_ = -1;
};
