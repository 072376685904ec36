#pragma once
// What joins one server's room with the rooms of other servers: lines said
// here go out through it, and it brings the lines said there.
#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

class RoomLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A line said by a client of this server, the address it came from and
    // its text as relayed here.
    virtual void PublishLine(const QByteArray& address, const QByteArray& text) = 0;
    // The names logged on at this server, for the other servers' %who.
    virtual void SetLocalNames(const QByteArrayList& names) = 0;
    // The names logged on at the other servers.
    virtual QByteArrayList RemoteNames() const = 0;
    // While paused, no lines arrive: this server is holding back its senders.
    virtual void SetPaused(bool paused) = 0;
    // Bytes said here that the link has not passed on yet; while it holds
    // too many, this server stops reading from its clients.
    virtual qint64 Backlog() const = 0;

Q_SIGNALS:
    void LineArrived(const QByteArray& address, const QByteArray& text);
    // The backlog has shrunk.
    void Drained();
};
