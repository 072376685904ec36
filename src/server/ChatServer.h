#pragma once
// The bundled chat server: relays every line to every client and answers a
// few commands of its own. See ChatServer.cpp for the line grammar and
// OutputQueue.h for how a flood is held back.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <list>
#include <memory>
#include <vector>

#include "server/LineCutter.h"
#include "server/OutputQueue.h"
#include "server/ServerOptions.h"

class Listener;
class QTcpSocket;
class QTimer;
class RoomLink;

class ChatServer : public QObject {
    Q_OBJECT
public:
    // What a client's line may hold so that the parenthesised address, the
    // line and the longest terminator ("<EOR>") fit in the 4095 bytes a
    // client takes as one line.
    static constexpr qsizetype kClientLineMax = 4095;
    static constexpr qsizetype kLongestTerminator = 5;
    static qsizetype TextBudget(qsizetype prefixSize) { return kClientLineMax - prefixSize - kLongestTerminator; }
    // Clients are not read from while the link to other servers holds more
    // than this of what they said.
    static constexpr qint64 kRoomBacklog = 8 * 1024 * 1024;

    explicit ChatServer(const ServerOptions& options = {}, QObject* parent = nullptr);
    ~ChatServer() override;

    // Listens through `listener` (a TLS one, say) instead of a plain one; the
    // server takes it over. Call before Listen.
    void UseListener(Listener* listener);
    bool Listen(const QHostAddress& address, quint16 port);
    QString ErrorString() const;
    QHostAddress Address() const;
    quint16 Port() const;

    // Joins this server's room with others: lines go out through `room` and
    // what it brings is delivered here. The room outlives the server.
    void JoinRoom(RoomLink* room);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray address;   // dotted, as shown in the line prefix
        QByteArray prefix;    // "(" address ")"
        QByteArray name;      // from the latest log-on line; empty until then
        LineCutter input{0};
        bool eor = false;     // the client ends its lines with "<EOR>"
        bool spoke = false;   // it has sent at least one byte
        bool dropped = false;
        bool flushDue = false;  // its outlet goes to its socket once this pass is done
        qint64 connectedAt = 0;
        std::shared_ptr<SenderAccount> account;
        Outlet outlet;
    };
    using ClientList = std::list<Client>;

    void Accept();
    void Admit(QTcpSocket* socket);
    void Refuse(QTcpSocket* socket, const QByteArray& reason);
    void Read(Client& client);
    bool MayRead(const Client& client) const;
    void HandleLine(Client& client, const LineCutter::Line& line);
    void HandleCommand(Client& client, const QByteArray& command);
    void Relay(const std::shared_ptr<SenderAccount>& sender, const QByteArray& prefix, const QByteArray& text);
    void RelayFromRoom(const QByteArray& address, const QByteArray& text);
    void SendTo(Client& client, const QByteArray& text);
    void Flush(Client& client);
    void FlushSoon(Client& client);
    void FlushDue();
    void Drop(Client& client);
    void Remove(QTcpSocket* socket);
    void Sweep();
    void WakeHeldSenders();
    void ResumeReading();
    void NamesChanged();
    QByteArrayList LocalNames() const;
    QByteArray ServerPrefix(QTcpSocket* socket) const;

    ServerOptions options_;
    Listener* server_;
    QTimer* sweep_;
    ClientList clients_;   // in order of connection
    QHash<QTcpSocket*, ClientList::iterator> bySocket_;
    QHash<QByteArray, int> perAddress_;
    OutputBudget budget_;
    std::shared_ptr<SenderAccount> roomAccount_;    // lines from other servers
    std::shared_ptr<SenderAccount> serverAccount_;  // the server's own replies
    std::vector<std::shared_ptr<SenderAccount>> held_;  // senders not read from for now
    std::vector<QTcpSocket*> flushDue_;
    RoomLink* room_ = nullptr;
    bool resumeQueued_ = false;
};
