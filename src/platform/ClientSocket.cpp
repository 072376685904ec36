#include "platform/ClientSocket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "common/Text.h"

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
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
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
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    dnsResult_.clear();
    const QString name = TrimText(host);

    QString dotted;
    if (ParseDotted(name, dotted)) {
        dnsResult_ = dotted;
        Raise(OnDnsLookupDone, 0);
        return;
    }

    if (name.isEmpty() || IsInvalidName(name)) {
        // Still reported from the event loop, like any other look-up by name.
        const int id = nextLocalLookupId_--;
        lookupId_ = id;
        QMetaObject::invokeMethod(
            this, [this, id] { FinishLookup(id, QString(), kHostNotFound); }, Qt::QueuedConnection);
        return;
    }

    lookupId_ = QHostInfo::lookupHost(name, this, [this](const QHostInfo& info) {
        QString first;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                first = a.toString();
                break;
            }
        }
        const int err = first.isEmpty() ? kHostNotFound : 0;
        FinishLookup(info.lookupId(), first, err);
    });
}

void ClientSocket::FinishLookup(int id, const QString& result, int errCode) {
    // A look-up that a newer one replaced reports nothing.
    if (id != lookupId_) return;
    lookupId_ = -1;
    dnsResult_ = result;
    Raise(OnDnsLookupDone, errCode);
}

void ClientSocket::Connect() {
    RaisePendingClosed();
    if (state_ != SocketState::wsClosed) throw SocketError("Connect: socket already in use");
    if (proto_.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0)
        throw SocketError("Connect: unsupported protocol '" + proto_.toStdString() + "'");
    if (addr_.isEmpty()) throw SocketError("Connect: no address given");
    const qint32 port = text::ReadNumber(text::FromUser(port_), -1);
    if (port < 1 || port > 65535) throw SocketError("Connect: invalid port '" + port_.toStdString() + "'");

    ReleaseSocket(false);
    socket_ = new QTcpSocket(this);
    socket_->setReadBufferSize(kReadBufferSize);
    connect(socket_, &QTcpSocket::connected, this, &ClientSocket::HandleConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSocket::HandleDisconnected);
    connect(socket_, &QTcpSocket::readyRead, this, &ClientSocket::HandleReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { HandleError(static_cast<int>(e)); });

    state_ = SocketState::wsConnecting;
    lastError_ = 0;
    ++attempt_;

    if (IsInvalidName(addr_)) {
        const quint64 mine = attempt_;
        QMetaObject::invokeMethod(
            this,
            [this, mine] {
                if (mine == attempt_ && state_ == SocketState::wsConnecting) FailAttempt(kHostNotFound);
            },
            Qt::QueuedConnection);
        return;
    }

    // A dotted address goes where DnsLookup said it does: decimal parts, never
    // the octal reading that a leading zero gets elsewhere.
    QString target = addr_;
    QString dotted;
    if (ParseDotted(addr_, dotted)) target = dotted;
    inConnect_ = true;
    socket_->connectToHost(target, static_cast<quint16>(port), QIODevice::ReadWrite,
                           QAbstractSocket::IPv4Protocol);
    inConnect_ = false;
}

void ClientSocket::HandleConnected() {
    if (state_ != SocketState::wsConnecting) return;
    state_ = SocketState::wsConnected;
    Raise(OnSessionConnected, quint16(0));
}

void ClientSocket::HandleError(int error) {
    const quint16 code = ErrorCode(error);
    if (state_ == SocketState::wsConnecting) {
        if (inConnect_) {
            // The outcome of an attempt always comes from the event loop, never
            // from inside Connect itself.
            const quint64 mine = attempt_;
            QMetaObject::invokeMethod(
                this,
                [this, mine, code] {
                    if (mine == attempt_ && state_ == SocketState::wsConnecting) FailAttempt(code);
                },
                Qt::QueuedConnection);
            return;
        }
        FailAttempt(code);
        return;
    }
    if (state_ == SocketState::wsConnected) {
        lastError_ = code;
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) HandleDisconnected();
    }
}

void ClientSocket::FailAttempt(quint16 errCode) {
    state_ = SocketState::wsClosed;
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
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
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
    QStringList outer, loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (!(nif.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            QStringList& to = a.isLoopback() ? loopback : outer;
            if (!to.contains(a.toString())) to << a.toString();
        }
    }
    const QStringList all = outer + loopback;
    if (all.isEmpty()) throw SocketError("Cannot get the local address list");
    return all;
}
