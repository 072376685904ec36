#include "platform/ClientSocket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include "common/Text.h"
#include "platform/ConnectRace.h"

namespace {

// A flooding peer fills at most this much of our memory; beyond it TCP's own
// flow control holds the sender back until the receive half has read.
constexpr qint64 kReadBufferSize = 64 * 1024;

// A closed connection whose last bytes the peer will not take is dropped after
// this long, so a released socket cannot linger for ever.
constexpr int kReleaseGraceMs = 30000;

// When a data handler read nothing at all, the next reminder waits a little so
// that a handler that is not ready yet does not keep the processor busy.
constexpr int kIdleDataRetryMs = 50;

// Failure codes are never 0; which non-zero value comes is informative only.
quint16 ErrorCode(int socketError) { return static_cast<quint16>(10001 + socketError); }
constexpr quint16 kHostNotFound = 10001 + QAbstractSocket::HostNotFoundError;

// What went wrong with an attempt, as a user would put it. The system's own
// words are used where they are already plain.
QString ReasonText(int socketError, const QString& detail) {
    switch (static_cast<QAbstractSocket::SocketError>(socketError)) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("Connection refused");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("Host not found");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("Timed out");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("Permission denied");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("Connection closed by the server");
    case QAbstractSocket::NetworkError:
        // One code stands for several causes; the text tells them apart.
        if (detail.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return QStringLiteral("Network is unreachable");
        if (detail.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return QStringLiteral("Host is unreachable");
        if (detail.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return QStringLiteral("Timed out");
        break;
    default: break;
    }
    return detail.isEmpty() ? QStringLiteral("Connection failed") : detail;
}

// Removes the characters with codes 0 to 32 at both ends.
QString TrimText(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// Four decimal parts of 0 to 255, the only form answered without a look-up.
bool ParseDotted(const QString& s, QString& normalized) {
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    QStringList out;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3) return false;
        int v = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            v = v * 10 + (c.unicode() - '0');
        }
        if (v > 255) return false;
        out << QString::number(v);
    }
    normalized = out.join(QLatin1Char('.'));
    return true;
}

// An address written out: dotted IPv4 as above, or IPv6, bare ("::1",
// "fe80::1%eth0") or in brackets ("[::1]").
bool ParseAddress(const QString& s, QHostAddress& address) {
    QString dotted;
    if (ParseDotted(s, dotted)) {
        address = QHostAddress(dotted);
        return true;
    }
    QString inner = s;
    if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']'))) inner = inner.mid(1, inner.size() - 2);
    if (!inner.contains(QLatin1Char(':'))) return false;
    const QHostAddress a(inner);
    if (a.protocol() != QAbstractSocket::IPv6Protocol) return false;
    address = a;
    return true;
}

// A host as written, without the brackets an IPv6 address may wear.
QString BareHost(const QString& host) {
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) return host.mid(1, host.size() - 2);
    return host;
}

// Names under "invalid" never resolve (RFC 6761); answering them here keeps
// such a look-up from reaching a name server at all.
bool IsInvalidName(const QString& host) {
    QString h = host.toLower();
    while (h.endsWith(QLatin1Char('.'))) h.chop(1);
    return h == QLatin1String("invalid") || h.endsWith(QLatin1String(".invalid"));
}

// Runs an event through a copy of its callback, so that a handler which
// replaces or clears the callbacks does not destroy the one running.
template <typename Code>
void Raise(const std::function<void(Code)>& callback, Code code) {
    if (!callback) return;
    const std::function<void(Code)> running = callback;
    running(code);
}

} // namespace

ClientSocket::ClientSocket(QObject* parent) : QObject(parent) {}

ClientSocket::~ClientSocket() {
    // No event may reach a half-destroyed owner.
    OnDnsLookupDone = nullptr;
    OnSessionConnected = nullptr;
    OnSessionClosed = nullptr;
    OnDataAvailable = nullptr;
    // The socket may be in the middle of raising the event whose handler
    // deletes us, so it goes later, on its own.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->setParent(nullptr);
        socket_->deleteLater();
    }
}

SocketState ClientSocket::State() const { return state_; }

void ClientSocket::SetProto(const QString& p) {
    if (state_ != SocketState::wsClosed) throw SocketError("Cannot change Proto if not closed");
    proto_ = TrimText(p);
}

void ClientSocket::SetPort(const QString& p) {
    if (state_ != SocketState::wsClosed) throw SocketError("Cannot change Port if not closed");
    port_ = TrimText(p);
}

void ClientSocket::SetAddr(const QString& a) {
    if (state_ != SocketState::wsClosed) throw SocketError("Cannot change Addr if not closed");
    addr_ = TrimText(a);
}

void ClientSocket::DnsLookup(const QString& host) {
    // A look-up under way is forgotten, not aborted (see CancelLookup).
    lookupId_ = -1;
    dnsResult_.clear();
    dnsName_.clear();
    dnsAddresses_.clear();
    const QString name = TrimText(host);

    QHostAddress literal;
    if (ParseAddress(name, literal)) {
        dnsName_ = name;
        dnsAddresses_ = {literal};
        dnsResult_ = literal.toString();
        Raise(OnDnsLookupDone, 0);
        return;
    }

    if (name.isEmpty() || IsInvalidName(name)) {
        // Still reported from the event loop, like any other look-up by name.
        const int id = nextLocalLookupId_--;
        lookupId_ = id;
        QMetaObject::invokeMethod(
            this, [this, id] { FinishLookup(id, QString(), {}, kHostNotFound); }, Qt::QueuedConnection);
        return;
    }

    ++lookupsUnanswered_;
    lookupId_ = QHostInfo::lookupHost(name, this, [this, name](const QHostInfo& info) {
        --lookupsUnanswered_;
        const QList<QHostAddress> addresses = info.addresses();
        FinishLookup(info.lookupId(), name, addresses, addresses.isEmpty() ? kHostNotFound : 0);
    });
}

void ClientSocket::CancelLookup() {
    // Forgotten rather than aborted: its answer, when it comes, matches no
    // look-up and is dropped (and dropped by Qt with us if we are gone).
    // Aborting a look-up that the resolver has begun loses the callback Qt
    // holds for it.
    lookupId_ = -1;
}

void ClientSocket::FinishLookup(int id, const QString& name, const QList<QHostAddress>& addresses, int errCode) {
    // A look-up that a newer one replaced reports nothing.
    if (id != lookupId_) return;
    lookupId_ = -1;
    dnsName_ = name;
    dnsAddresses_ = addresses;
    dnsResult_ = addresses.isEmpty() ? QString() : addresses.first().toString();
    Raise(OnDnsLookupDone, errCode);
}

void ClientSocket::Connect() {
    RaisePendingClosed();
    if (state_ != SocketState::wsClosed) throw SocketError("Connect: socket already in use");
    const bool tls = proto_.compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0;
    if (!tls && proto_.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0)
        throw SocketError("Connect: unsupported protocol '" + proto_.toStdString() + "'");
    if (addr_.isEmpty()) throw SocketError("Connect: no address given");
    const qint32 port = text::ReadNumber(text::FromUser(port_), -1);
    if (port < 1 || port > 65535) throw SocketError("Connect: invalid port '" + port_.toStdString() + "'");
    if (tls && !QSslSocket::supportsSsl())
        throw SocketError("Connect: TLS is not available (no TLS library found)");

    ReleaseSocket(false);
    state_ = SocketState::wsConnecting;
    lastError_ = 0;
    failureReason_.clear();
    tlsVersion_.clear();
    peerAddr_.clear();
    certificateProblem_ = {};
    verifyName_ = BareHost(addr_);
    ++attempt_;
    const quint64 mine = attempt_;

    if (IsInvalidName(addr_)) {
        QMetaObject::invokeMethod(
            this,
            [this, mine] {
                if (mine == attempt_ && state_ == SocketState::wsConnecting)
                    FailAttempt(kHostNotFound, ReasonText(QAbstractSocket::HostNotFoundError, QString()));
            },
            Qt::QueuedConnection);
        return;
    }

    // An address goes where DnsLookup said it does: decimal parts, never the
    // octal reading that a leading zero gets elsewhere.
    QHostAddress literal;
    if (ParseAddress(addr_, literal)) {
        StartRace({literal}, quint16(port));
        return;
    }
    if (addr_ == dnsName_ && !dnsAddresses_.isEmpty()) {
        StartRace(dnsAddresses_, quint16(port));
        return;
    }
    connectLookupId_ = QHostInfo::lookupHost(addr_, this, [this, mine, port](const QHostInfo& info) {
        if (info.lookupId() != connectLookupId_) return;
        connectLookupId_ = -1;
        if (mine != attempt_ || state_ != SocketState::wsConnecting) return;
        StartRace(info.addresses(), quint16(port));
    });
}

void ClientSocket::StartRace(const QList<QHostAddress>& targets, quint16 port) {
    if (!targets.isEmpty()) peerAddr_ = targets.first().toString();
    const bool tls = proto_.compare(QLatin1String("tls"), Qt::CaseInsensitive) == 0;
    auto* race = new ConnectRace(targets, port, [tls]() -> QTcpSocket* {
        if (!tls) return new QTcpSocket;
        return new QSslSocket;
    }, this);
    race_ = race;
    // The race ends itself: it is inside its own call while these run.
    race->OnWon = [this, race](QTcpSocket* socket, const QHostAddress& address) {
        race_.clear();
        race->deleteLater();
        peerAddr_ = address.toString();
        RaceWon(socket, address);
    };
    race->OnFailed = [this, race](int error, const QString& detail) {
        race_.clear();
        race->deleteLater();
        if (state_ == SocketState::wsConnecting) FailAttempt(ErrorCode(error), ReasonText(error, detail));
    };
    race->Start();
}

void ClientSocket::RaceWon(QTcpSocket* socket, const QHostAddress&) {
    socket->setParent(this);
    socket_ = socket;
    if (state_ != SocketState::wsConnecting) {
        ReleaseSocket(false);
        return;
    }
    socket_->setReadBufferSize(kReadBufferSize);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSocket::HandleDisconnected);
    connect(socket_, &QTcpSocket::readyRead, this, &ClientSocket::HandleReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { HandleError(static_cast<int>(e)); });
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (!ssl) {
        QPointer<ClientSocket> self(this);
        HandleConnected();
        // Bytes that came with the connection, before anyone listened for them.
        if (self && socket_ == socket) ScheduleMoreData(true);
        return;
    }
    // The system's authorities and the host name, as a browser checks them.
    ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl->setPeerVerifyName(verifyName_);
    connect(ssl, &QSslSocket::encrypted, this, [this, ssl] {
        if (handshakeTimer_) handshakeTimer_->stop();
        tlsVersion_ = certificate::ProtocolName(ssl->sessionProtocol());
        HandleConnected();
    });
    connect(ssl, &QSslSocket::sslErrors, this, &ClientSocket::HandleSslErrors);
    if (!handshakeTimer_) {
        handshakeTimer_ = new QTimer(this);
        handshakeTimer_->setSingleShot(true);
        connect(handshakeTimer_, &QTimer::timeout, this, [this] {
            // A server that never answers the handshake (a plain one that
            // waits for a line, say) must not keep the attempt open for ever.
            if (state_ == SocketState::wsConnecting)
                FailAttempt(ErrorCode(QAbstractSocket::SocketTimeoutError),
                            QStringLiteral("Timed out: the server did not answer the TLS handshake"));
        });
    }
    handshakeTimer_->start(kHandshakeMs);
    ssl->startClientEncryption();
}

void ClientSocket::HandleSslErrors(const QList<QSslError>& errors) {
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (!ssl || state_ != SocketState::wsConnecting) return;
    const QString seen = certificate::Fingerprint(ssl->peerCertificate());
    const quint16 port = quint16(text::ReadNumber(text::FromUser(port_), 0));
    const QString trusted = TrustedFingerprint ? TrustedFingerprint(verifyName_, port) : QString();
    if (!seen.isEmpty() && trusted.compare(seen, Qt::CaseInsensitive) == 0) {
        // Exactly the certificate the user chose to trust here: only its own
        // faults are forgiven.
        ssl->ignoreSslErrors(errors);
        return;
    }
    certificateProblem_.host = verifyName_;
    certificateProblem_.port = port;
    certificateProblem_.fingerprint = seen;
    certificateProblem_.reasons = certificate::Reasons(errors);
    certificateProblem_.trustedFingerprint = trusted;
    // The handshake fails once this returns; the error event says so.
}

CertificateProblem ClientSocket::TakeCertificateProblem() {
    CertificateProblem p = certificateProblem_;
    certificateProblem_ = {};
    return p;
}

void ClientSocket::HandleConnected() {
    if (state_ != SocketState::wsConnecting) return;
    state_ = SocketState::wsConnected;
    Raise(OnSessionConnected, quint16(0));
}

void ClientSocket::HandleError(int error) {
    const quint16 code = ErrorCode(error);
    if (state_ == SocketState::wsConnecting) {
        // Only the TLS handshake fails here; the connect itself fails in the race.
        QString reason;
        if (certificateProblem_.IsSet())
            reason = certificateProblem_.Changed()
                         ? QStringLiteral("The server's certificate has changed since you trusted it")
                         : QStringLiteral("Certificate not accepted: ") + certificateProblem_.reasons.join(QStringLiteral(", "));
        else if (error == QAbstractSocket::SslHandshakeFailedError)
            reason = QStringLiteral("TLS handshake failed: the server does not speak TLS on this port");
        else
            reason = ReasonText(error, socket_ ? socket_->errorString() : QString());
        FailAttempt(code, reason);
        return;
    }
    if (state_ == SocketState::wsConnected) {
        lastError_ = code;
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) HandleDisconnected();
    }
}

void ClientSocket::FailAttempt(quint16 errCode, const QString& reason) {
    state_ = SocketState::wsClosed;
    failureReason_ = reason;
    if (handshakeTimer_) handshakeTimer_->stop();
    pendingClosed_ = true;
    ReleaseSocket(false);
    QPointer<ClientSocket> self(this);
    Raise(OnSessionConnected, errCode);
    // A Close or Connect inside the handler may already have raised it.
    if (self && pendingClosed_) {
        pendingClosed_ = false;
        RaiseClosed(errCode);
    }
}

void ClientSocket::RaisePendingClosed() {
    if (!pendingClosed_) return;
    pendingClosed_ = false;
    RaiseClosed(0);
}

void ClientSocket::HandleDisconnected() {
    if (state_ != SocketState::wsConnected) return;
    state_ = SocketState::wsClosed;
    // Bytes that arrived before the peer's close stay readable on socket_.
    RaiseClosed(lastError_);
}

void ClientSocket::Close() {
    RaisePendingClosed();
    CancelLookup();
    connectLookupId_ = -1;
    if (handshakeTimer_) handshakeTimer_->stop();
    if (state_ == SocketState::wsClosed) return;
    const bool wasConnected = state_ == SocketState::wsConnected;
    state_ = SocketState::wsClosed;
    ReleaseSocket(wasConnected);
    RaiseClosed(0);
}

void ClientSocket::RaiseClosed(quint16 errCode) {
    Raise(OnSessionClosed, errCode);
}

void ClientSocket::ReleaseSocket(bool graceful) {
    // An unfinished race drops its attempts with it.
    delete race_.data();
    QTcpSocket* old = socket_;
    socket_ = nullptr;
    moreDataPending_ = false;
    if (!old) return;
    old->disconnect(this);
    // Released sockets end on their own and must not die with us.
    old->setParent(nullptr);
    if (graceful && old->state() == QAbstractSocket::ConnectedState && old->bytesToWrite() > 0) {
        connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
        QTimer::singleShot(kReleaseGraceMs, old, [old] {
            old->abort();
            old->deleteLater();
        });
        old->disconnectFromHost();
        return;
    }
    if (graceful) old->disconnectFromHost();
    old->abort();
    old->deleteLater();
}

qint64 ClientSocket::SendStr(const QByteArray& data) {
    if (state_ != SocketState::wsConnected || !socket_) throw SocketError("Send: socket is not connected");
    if (data.isEmpty()) return 0;
    const qint64 n = socket_->write(data);
    if (n < 0) throw SocketError("Send: " + socket_->errorString().toStdString());
    return n;
}

qint64 ClientSocket::BytesToSend() const { return socket_ ? socket_->bytesToWrite() : 0; }

void ClientSocket::Flush() {
    if (state_ != SocketState::wsConnected || !socket_ || socket_->bytesToWrite() <= 0) return;
    // A failed write ends the connection through the usual error and
    // disconnected events, raised from inside flush.
    socket_->flush();
}

qint64 ClientSocket::Receive(char* buf, qint64 maxLen) {
    if (!socket_ || !buf || maxLen <= 0) return -1;
    return socket_->read(buf, maxLen);
}

void ClientSocket::HandleReadyRead() {
    if (!socket_) return;
    QPointer<ClientSocket> self(this);
    QPointer<QTcpSocket> current = socket_;
    const qint64 before = socket_->bytesAvailable();
    Raise(OnDataAvailable, quint16(0));
    if (!self || current != socket_ || !socket_) return;
    ScheduleMoreData(socket_->bytesAvailable() < before);
}

void ClientSocket::ScheduleMoreData(bool progressed) {
    if (moreDataPending_ || !socket_ || socket_->bytesAvailable() <= 0) return;
    // QTcpSocket reports only new data, so bytes a handler left behind would
    // otherwise wait for the next packet. The reminder is queued, never nested.
    moreDataPending_ = true;
    QPointer<QTcpSocket> current = socket_;
    auto remind = [this, current] {
        if (current != socket_ || !socket_ || !moreDataPending_) return;
        moreDataPending_ = false;
        HandleReadyRead();
    };
    if (progressed)
        QMetaObject::invokeMethod(this, remind, Qt::QueuedConnection);
    else
        QTimer::singleShot(kIdleDataRetryMs, this, remind);
}

void ClientSocket::RemindDataAvailable() {
    if (!socket_ || socket_->bytesAvailable() <= 0) return;
    // A delayed reminder still waiting is overtaken: whichever of the two
    // comes first raises the event, the other then finds nothing to do.
    moreDataPending_ = false;
    ScheduleMoreData(true);
}

QString ClientSocket::LocalHostName() {
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty()) throw SocketError("Cannot get the local host name");
    return name;
}

QStringList ClientSocket::LocalIPList() {
    // The list stands for the addresses of this host, so a host without a name
    // has none to offer.
    LocalHostName();
    QStringList outer, loopback, v6;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (!(nif.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress a = entry.ip();
            QStringList* to = nullptr;
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                to = a.isLoopback() ? &loopback : &outer;
            else if (a.protocol() == QAbstractSocket::IPv6Protocol && a.isGlobal())
                // Link-local and loopback addresses mean nothing to another machine.
                to = &v6;
            if (to && !to->contains(a.toString())) *to << a.toString();
        }
    }
    // The IPv4 addresses keep the front: the who reply names the first one.
    const QStringList all = outer + loopback + v6;
    if (all.isEmpty()) throw SocketError("Cannot get the local address list");
    return all;
}
