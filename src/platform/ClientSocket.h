#pragma once
// The client's one TCP connection, on QTcpSocket and QHostInfo, offering what the
// connection manager, the receive half and the send path rely on and nothing more.
// Events are delivered on the GUI thread through the callbacks below; they may run
// nested inside another handler that lets the message loop run.
//
// Both address families are spoken: a name's addresses are raced in the
// resolver's order (see ConnectRace). With Proto "tls" the connection is
// encrypted with Qt's TLS, the certificate verified against the system's
// authorities and the host name; a certificate that fails is accepted only
// when the user trusted exactly that one for this host and port before.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "platform/Certificate.h"

class ConnectRace;
class QSslError;
class QTcpSocket;
class QTimer;

// Raised by socket operations that cannot be carried out (for example a send
// while not connected, or no local host name).
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SocketState { wsClosed, wsConnecting, wsConnected };

class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject* parent = nullptr);
    ~ClientSocket() override;

    SocketState State() const;

    // Accepted only while the socket is closed; stored trimmed.
    QString Proto() const { return proto_; }
    void SetProto(const QString& p);
    QString Port() const { return port_; }
    void SetPort(const QString& p);
    QString Addr() const { return addr_; }
    void SetAddr(const QString& a);

    // Starts a name look-up. For an address (dotted IPv4, or IPv6 bare or in
    // brackets, blanks around it allowed) OnDnsLookupDone runs before this
    // returns; otherwise later, from the event loop. A new look-up cancels an
    // unfinished one.
    void DnsLookup(const QString& host);
    // The first address of the latest look-up, as text; empty when it failed.
    QString DnsResult() const { return dnsResult_; }
    // A look-up is under way: OnDnsLookupDone is still to come.
    bool LookupPending() const { return lookupId_ != -1; }
    // Look-ups asked of the resolver whose answer has not come back yet,
    // forgotten ones included: until it comes, Qt holds a callback for each.
    int LookupsUnanswered() const { return lookupsUnanswered_; }
    // Ends an unfinished look-up; it reports nothing.
    void CancelLookup();

    // Starts connecting to Addr:Port (resolving Addr itself, or taking the
    // addresses of the latest look-up when it was for the same name). State
    // becomes wsConnecting; the outcome comes as OnSessionConnected (0:
    // connected, over TLS once the handshake is done), and a failure is
    // followed by OnSessionClosed. Raises SocketError for a problem found at
    // once (bad port, empty address, a protocol other than tcp and tls).
    void Connect();
    // The address connected to, as text; while connecting or after a failure,
    // the first address tried. Empty before any attempt.
    QString PeerAddr() const { return peerAddr_; }
    // The TLS version of the open connection ("TLS 1.3"); empty over plain TCP.
    QString TlsVersion() const { return tlsVersion_; }
    // A certificate the latest attempt refused, once; then it is forgotten.
    CertificateProblem TakeCertificateProblem();
    // Asked during a TLS handshake whose certificate failed verification: the
    // fingerprint the user trusted for host and port, or an empty text.
    std::function<QString(const QString& host, quint16 port)> TrustedFingerprint;
    // How long a TLS handshake may take once the connection is made.
    static constexpr int kHandshakeMs = 10000;
    // If a connection is open or being opened, runs OnSessionClosed before it
    // returns and leaves the state wsClosed; on a closed socket does nothing.
    void Close();
    // Why the latest attempt failed, in words a user understands ("Connection
    // refused", "Timed out"); empty before any failure.
    QString FailureReason() const { return failureReason_; }

    // Queues all bytes for sending and returns at once; 0 for empty data.
    // Raises SocketError while not connected.
    qint64 SendStr(const QByteArray& data);
    // Bytes that SendStr took and the system has not yet accepted for sending:
    // they grow while the peer reads nothing. 0 without a connection.
    qint64 BytesToSend() const;
    // Hands waiting bytes to the system now, as many as it takes without
    // waiting, instead of at the event loop's next turn. A connection found
    // broken meanwhile ends here: OnSessionClosed may run before this returns.
    void Flush();
    // Copies up to maxLen waiting bytes into buf; returns the count, 0 or less
    // when none were copied. Bytes left unread raise OnDataAvailable again.
    qint64 Receive(char* buf, qint64 maxLen);
    // Raises OnDataAvailable again from the event loop, without the short
    // delay that follows an event whose handler read nothing, when bytes are
    // waiting: for a handler that left them unread and now has room.
    void RemindDataAvailable();

    // The local host name; raises SocketError when it cannot be had.
    static QString LocalHostName();
    // The machine's IPv4 addresses, dotted, non-loopback first, then its global
    // IPv6 addresses; never empty while the machine has loopback. Raises
    // SocketError when none can be had.
    static QStringList LocalIPList();

    std::function<void(int errCode)> OnDnsLookupDone;
    std::function<void(quint16 errCode)> OnSessionConnected;
    std::function<void(quint16 errCode)> OnSessionClosed;
    std::function<void(quint16 errCode)> OnDataAvailable;

private:
    void StartRace(const QList<QHostAddress>& targets, quint16 port);
    void RaceWon(QTcpSocket* socket, const QHostAddress& address);
    void HandleSslErrors(const QList<QSslError>& errors);
    void HandleConnected();
    void HandleError(int error);
    void HandleDisconnected();
    void HandleReadyRead();
    // The attempt failed: the failure event, then the closed event.
    void FailAttempt(quint16 errCode, const QString& reason);
    void RaiseClosed(quint16 errCode);
    void RaisePendingClosed();
    void ScheduleMoreData(bool progressed);
    void FinishLookup(int id, const QString& name, const QList<QHostAddress>& addresses, int errCode);
    // Hands the current QTcpSocket over to a graceful shutdown of its own, so
    // that bytes already queued still go out while no event reaches us.
    void ReleaseSocket(bool graceful);

    QTcpSocket* socket_ = nullptr;
    QPointer<ConnectRace> race_;
    QTimer* handshakeTimer_ = nullptr;
    SocketState state_ = SocketState::wsClosed;
    QString proto_ = QStringLiteral("tcp");
    QString port_;
    QString addr_;
    QString dnsResult_;
    QString dnsName_;                 // the name the addresses below belong to
    QList<QHostAddress> dnsAddresses_;
    QString peerAddr_;
    QString tlsVersion_;
    QString verifyName_;              // the host name the certificate must carry
    CertificateProblem certificateProblem_;
    int lookupId_ = -1;
    int connectLookupId_ = -1;
    int nextLocalLookupId_ = -2;  // ids of look-ups answered without the resolver
    int lookupsUnanswered_ = 0;
    bool pendingClosed_ = false;  // a failed attempt still owes its closed event
    quint16 lastError_ = 0;       // error seen on an open connection before it ended
    quint64 attempt_ = 0;         // counts connects, so a deferred failure finds its own
    bool moreDataPending_ = false;
    QString failureReason_;
};
