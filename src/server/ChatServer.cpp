// The line grammar of the chat server.
//
//   stream   = *line
//   line     = *byte LF           ; a CR right before the LF is dropped; a line
//                                 ; is cut after 64 KiB and the rest of it is
//                                 ; taken as the next line
//   line     = [prefix] text
//   prefix   = "<" name ">"       ; the sender's name, as the client puts it
//   text     = logon / command / chat
//   logon    = ".LOGON:" name     ; remembered for %who, then relayed like chat
//   command  = "%" word *byte     ; answered to the sender alone, never relayed
//   chat     = *byte              ; anything else, bytes passed on unchanged
//
// Every line the server sends ends in CR LF and starts with a parenthesised
// address, which chat-mode clients strip before showing the rest:
//   "(" sender ")" line                        a relayed line, to every client,
//                                              the sender included
//   "(" new ")<Unknown " new "> Connected"     to every client when one connects
//   "(" server ")Logged on: " names            reply to "%who": the names of
//                                              the log-on lines, ", " between
//   "(" server ")Nobody has logged on"         reply to "%who" before any log-on
//   "(" server ")Unknown command"              reply to any other "%" command
// where sender and new are the client's dotted address and server is the
// address the client reached the server at.
#include "server/ChatServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray kCrLf("\r\n");
constexpr qsizetype kMaxNameShown = 256;

QByteArray Dotted(QHostAddress address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) address = QHostAddress(v4);
    return address.toString().toLatin1();
}

// The text of a line behind its sender prefix; the whole line when it has none.
QByteArray TextAfterPrefix(const QByteArray& line) {
    if (!line.startsWith('<')) return line;
    const qsizetype close = line.indexOf('>');
    return close < 0 ? line : line.mid(close + 1);
}

// A name as listed in the %who reply: one line, no control bytes, bounded.
QByteArray ShownName(const QByteArray& name) {
    QByteArray shown;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 32) shown.append(c);
    return shown.trimmed().left(kMaxNameShown);
}

} // namespace

ChatServer::ChatServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &ChatServer::Accept);
}

ChatServer::~ChatServer() {
    for (Client& c : clients_) {
        c.socket->disconnect();
        c.socket->abort();
        delete c.socket;
    }
}

void ChatServer::UseListener(QTcpServer* listener) {
    delete server_;
    server_ = listener;
    server_->setParent(this);
    connect(server_, &QTcpServer::newConnection, this, &ChatServer::Accept);
}

bool ChatServer::Listen(const QHostAddress& address, quint16 port) {
    return server_->listen(address, port);
}

QString ChatServer::ErrorString() const { return server_->errorString(); }
QHostAddress ChatServer::Address() const { return server_->serverAddress(); }
quint16 ChatServer::Port() const { return server_->serverPort(); }

void ChatServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(nullptr);
        socket->setReadBufferSize(kReadChunk);
        Client& client = clients_.emplace_back();
        client.socket = socket;
        client.address = Dotted(socket->peerAddress());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Client* c = Find(socket)) Read(*c);
        });
        // Queued, so that a client never leaves the list while a loop over it
        // is sending; until then it is marked dropped and skipped.
        // The socket is the context, so that a call still queued when it is
        // deleted is dropped with it.
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { Remove(socket); },
                Qt::QueuedConnection);
        connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket] { Remove(socket); },
                Qt::QueuedConnection);
        SendToAll("(" + client.address + ")<Unknown " + client.address + "> Connected" + kCrLf);
    }
}

void ChatServer::Read(Client& client) {
    while (!client.dropped) {
        const QByteArray bytes = client.socket->read(kReadChunk);
        if (bytes.isEmpty()) break;
        client.input.Append(bytes);
        while (!client.dropped) {
            std::optional<QByteArray> line = client.input.Next();
            if (!line) break;
            HandleLine(client, *line);
        }
    }
}

void ChatServer::HandleLine(Client& client, const QByteArray& line) {
    const QByteArray text = TextAfterPrefix(line);
    if (text.startsWith('%')) {
        HandleCommand(client, text);
        return;
    }
    static const QByteArray logon(".LOGON:");
    if (text.startsWith(logon)) client.name = ShownName(text.mid(logon.size()));
    SendToAll("(" + client.address + ")" + line + kCrLf);
}

void ChatServer::HandleCommand(Client& client, const QByteArray& command) {
    const QByteArray word = command.simplified().split(' ').value(0).toLower();
    if (word == "%who") {
        QByteArrayList names;
        for (const Client& c : clients_)
            if (!c.dropped && !c.name.isEmpty()) names.append(c.name);
        SendTo(client, ServerLine(client, names.isEmpty() ? QByteArray("Nobody has logged on")
                                                          : "Logged on: " + names.join(", ")));
        return;
    }
    SendTo(client, ServerLine(client, "Unknown command"));
}

QByteArray ChatServer::ServerLine(const Client& client, const QByteArray& text) const {
    return "(" + Dotted(client.socket->localAddress()) + ")" + text + kCrLf;
}

void ChatServer::SendToAll(const QByteArray& line) {
    for (Client& c : clients_) SendTo(c, line);
}

void ChatServer::SendTo(Client& client, const QByteArray& line) {
    if (client.dropped) return;
    if (client.socket->state() != QAbstractSocket::ConnectedState) {
        client.dropped = true;
        return;
    }
    client.socket->write(line);
    if (client.socket->bytesToWrite() > kMaxBacklog) {
        client.dropped = true;
        client.socket->abort();
    }
}

ChatServer::Client* ChatServer::Find(QTcpSocket* socket) {
    for (Client& c : clients_)
        if (c.socket == socket) return &c;
    return nullptr;
}

void ChatServer::Remove(QTcpSocket* socket) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->socket != socket) continue;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        clients_.erase(it);
        return;
    }
}
