#pragma once
// The bundled chat server: relays every line to every client and answers a
// few commands of its own. See ChatServer.cpp for the line grammar.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <list>
#include <memory>

#include "server/LineCutter.h"

class QTcpServer;
class QTcpSocket;

class ChatServer : public QObject {
    Q_OBJECT
public:
    // A client whose unsent output passes this many bytes is disconnected: a
    // reader that stops reading must not make the server hold the whole room's
    // traffic for it.
    static constexpr qint64 kMaxBacklog = 4 * 1024 * 1024;
    // How much of a client's input is read in one go; the rest waits in the
    // kernel, which slows a flooding sender down to the server's pace.
    static constexpr qint64 kReadChunk = 256 * 1024;

    explicit ChatServer(QObject* parent = nullptr);
    ~ChatServer() override;

    // Listens through `listener` (a TLS one, say) instead of a plain one; the
    // server takes it over. Call before Listen.
    void UseListener(QTcpServer* listener);
    bool Listen(const QHostAddress& address, quint16 port);
    QString ErrorString() const;
    QHostAddress Address() const;
    quint16 Port() const;

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray address;   // dotted, as shown in the line prefix
        QByteArray name;      // from the latest log-on line; empty until then
        LineCutter input;
        bool dropped = false;
    };
    using ClientList = std::list<Client>;

    void Accept();
    void Read(Client& client);
    void HandleLine(Client& client, const QByteArray& line);
    void HandleCommand(Client& client, const QByteArray& command);
    void SendToAll(const QByteArray& line);
    void SendTo(Client& client, const QByteArray& line);
    void Remove(QTcpSocket* socket);
    Client* Find(QTcpSocket* socket);
    QByteArray ServerLine(const Client& client, const QByteArray& text) const;

    QTcpServer* server_;
    ClientList clients_;   // in order of connection
};
