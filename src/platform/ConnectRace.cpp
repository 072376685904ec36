/*
 * Start opens the first address, and StartNext chains the rest, driven by the stagger timer or by
 * a failure. Socket signals come back queued to Won and Failed, which look the socket up in
 * running_ and ignore one that is no longer there. Once over_ is set, late timer ticks and signals
 * do nothing, which keeps the outcome single.
 */
#include "platform/ConnectRace.h"

#include <QPointer>
#include <QTcpSocket>
#include <algorithm>

ConnectRace::ConnectRace(const QList<QHostAddress>& targets, quint16 port, SocketFactory make, QObject* parent)
    : QObject(parent), waiting_(targets), port_(port), make_(std::move(make)) {
    stagger_.setSingleShot(true);
    connect(&stagger_, &QTimer::timeout, this, [this] {
        if (!over_ && !waiting_.isEmpty()) StartNext();
    });
    if (!waiting_.isEmpty()) firstAddress_ = waiting_.first();
}

ConnectRace::~ConnectRace() {
    over_ = true;
    while (!running_.empty()) Drop(running_.back().socket);
}

void ConnectRace::Start() {
    if (waiting_.isEmpty()) {
        // Still reported from the event loop, like any other outcome.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (over_) return;
                over_ = true;
                if (OnFailed) OnFailed(QAbstractSocket::HostNotFoundError, QString());
            },
            Qt::QueuedConnection);
        return;
    }
    StartNext();
}

void ConnectRace::StartNext() {
    const QHostAddress address = waiting_.takeFirst();
    QTcpSocket* socket = make_();
    socket->setParent(this);
    running_.push_back({socket, address});
    // Queued, so that an attempt that fails at once (an unreachable network)
    // is still reported from the event loop and never inside Start.
    QPointer<QTcpSocket> watched(socket);
    // A queued call can outlive its socket, so the lambdas hold a QPointer and do nothing once it
    // is null.
    connect(
        socket, &QTcpSocket::connected, this, [this, watched] {
            if (watched) Won(watched);
        },
        Qt::QueuedConnection);
    connect(
        socket, &QTcpSocket::errorOccurred, this,
        [this, watched](QAbstractSocket::SocketError e) {
            if (watched) Failed(watched, int(e));
        },
        Qt::QueuedConnection);
    socket->connectToHost(address, port_);
    // With three silent addresses the attempts begin at about 0, 250 and 500 ms, and the earlier
    // ones keep running.
    if (!waiting_.isEmpty()) stagger_.start(kStaggerMs);
}

void ConnectRace::Won(QTcpSocket* socket) {
    if (over_ || socket->state() != QAbstractSocket::ConnectedState) return;
    auto it = std::find_if(running_.begin(), running_.end(), [socket](const Attempt& a) { return a.socket == socket; });
    if (it == running_.end()) return;
    const QHostAddress address = it->address;
    running_.erase(it);
    over_ = true;
    stagger_.stop();
    waiting_.clear();
    socket->disconnect(this);
    // Without a parent the winner survives the deletion of the race.
    socket->setParent(nullptr);
    while (!running_.empty()) Drop(running_.back().socket);
    if (OnWon) OnWon(socket, address);
}

void ConnectRace::Failed(QTcpSocket* socket, int error) {
    if (over_) return;
    auto it = std::find_if(running_.begin(), running_.end(), [socket](const Attempt& a) { return a.socket == socket; });
    if (it == running_.end()) return;
    // If the list holds the first address twice, the error of whichever attempt fails first is
    // kept.
    if (it->address == firstAddress_ && !firstSeen_) {
        firstSeen_ = true;
        firstError_ = error;
        firstDetail_ = socket->errorString();
    }
    Drop(socket);
    // With A and B running and C waiting, a failure of B starts C at once while A goes on.
    if (!waiting_.isEmpty()) {
        // No reason to wait out the stagger behind an address that said no.
        stagger_.stop();
        StartNext();
        return;
    }
    // An attempt still running may yet win, so only the last failure reports.
    if (!running_.empty()) return;
    over_ = true;
    if (OnFailed) OnFailed(firstError_, firstDetail_);
}

// Taking the entry out of running_ is what ends the callers' loops; disconnecting before abort
// keeps the abort's own signals from reaching the race.
void ConnectRace::Drop(QTcpSocket* socket) {
    auto it = std::find_if(running_.begin(), running_.end(), [socket](const Attempt& a) { return a.socket == socket; });
    if (it != running_.end()) running_.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
