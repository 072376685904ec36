// The line grammar of the chat server.
//
//   stream   = *(line end)
//   end      = CR LF / CR / LF / NUL / "<EOR>"
//                                 ; whichever the client uses; none of these is
//                                 ; ever part of a line. A line longer than
//                                 ; fits a client's buffer once prefixed (see
//                                 ; TextBudget) is cut there, the rest taken as
//                                 ; the next line
//   line     = [prefix] text
//   prefix   = "<" name ">"       ; the sender's name, as the client puts it
//   text     = logon / command / chat
//   logon    = ".LOGON:" name     ; remembered for %who, then relayed like chat
//   command  = "%" word *byte     ; answered to the sender alone, never relayed
//   chat     = *byte              ; anything else, bytes passed on unchanged
//
// Every line the server sends starts with a parenthesised address, which
// chat-mode clients strip before showing the rest, and ends in CR LF, or in
// "<EOR>" to a client whose latest line had ended so when the line goes out:
//   "(" sender ")" line                        a relayed line, to every client,
//                                              the sender included
//   "(" new ")<Unknown " new "> Connected"     to every client when one connects
//   "(" server ")Logged on: " names            reply to "%who": the names of
//                                              the log-on lines, ", " between
//   "(" server ")Nobody has logged on"         reply to "%who" before any log-on
//   "(" server ")Unknown command"              reply to any other "%" command
//   "(" server ")Too many connections from " address
//   "(" server ")Server full"                  a refused connection, closed
//                                              after this one line
// where sender and new are the client's dotted address and server is the
// address the client reached the server at. A reply too long for one line
// goes on in the next under the same address.
#include "server/ChatServer.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include "server/Listener.h"
#include "server/RoomLink.h"

namespace {

const QByteArray kCrLf("\r\n");
const QByteArray kEor("<EOR>");
constexpr qsizetype kMaxNameShown = 256;
// How much of a client's input is read in one go; the rest waits in the
// kernel, which slows a flooding sender down to the server's pace.
constexpr qint64 kReadChunk = 4 * 1024;

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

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

// Text from elsewhere (the server's own replies, other servers) as lines that
// fit behind a prefix of `prefixSize` bytes, with no line end inside.
QByteArrayList CutForClients(const QByteArray& text, qsizetype prefixSize) {
    LineCutter cutter(ChatServer::TextBudget(prefixSize));
    cutter.Append(text);
    cutter.Append("\n");
    QByteArrayList lines;
    while (auto line = cutter.Next()) lines.append(line->text);
    return lines;
}

} // namespace

ChatServer::ChatServer(const ServerOptions& options, QObject* parent)
    : QObject(parent),
      options_(options),
      server_(new Listener(this)),
      sweep_(new QTimer(this)),
      roomAccount_(std::make_shared<SenderAccount>()),
      serverAccount_(std::make_shared<SenderAccount>()) {
    budget_.SetLimit(options_.memoryLimit - cost::kBase);
    connect(server_, &QTcpServer::newConnection, this, &ChatServer::Accept);
    connect(sweep_, &QTimer::timeout, this, &ChatServer::Sweep);
    sweep_->start(1000);
}

ChatServer::~ChatServer() {
    for (Client& c : clients_) {
        c.outlet.Clear(budget_);
        c.socket->disconnect();
        c.socket->abort();
        delete c.socket;
    }
}

void ChatServer::UseListener(Listener* listener) {
    delete server_;
    server_ = listener;
    server_->setParent(this);
    connect(server_, &QTcpServer::newConnection, this, &ChatServer::Accept);
}

bool ChatServer::Listen(const QHostAddress& address, quint16 port) { return server_->Listen(address, port); }

QString ChatServer::ErrorString() const { return server_->errorString(); }
QHostAddress ChatServer::Address() const { return server_->serverAddress(); }
quint16 ChatServer::Port() const { return server_->serverPort(); }

void ChatServer::JoinRoom(RoomLink* room) {
    room_ = room;
    connect(room_, &RoomLink::LineArrived, this, &ChatServer::RelayFromRoom);
    connect(room_, &RoomLink::Drained, this, [this] {
        if (held_.empty() || room_->Backlog() > kRoomBacklog / 2) return;
        budget_.wake = true;
        WakeHeldSenders();
    });
    NamesChanged();
}

void ChatServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) Admit(socket);
}

void ChatServer::Admit(QTcpSocket* socket) {
    socket->setParent(nullptr);
    const QByteArray address = Listener::Dotted(socket->peerAddress());
    if (options_.maxPerAddress > 0 && perAddress_.value(address) >= options_.maxPerAddress) {
        Refuse(socket, "Too many connections from " + address);
        return;
    }
    // Each connection costs memory of its own; past the limit the queues would
    // have nothing left.
    if (budget_.Used() + cost::kClient > budget_.Limit() - budget_.Limit() / 8) {
        Refuse(socket, "Server full");
        return;
    }

    socket->setReadBufferSize(kReadChunk);
    const auto it = clients_.emplace(clients_.end());
    Client& client = *it;
    bySocket_.insert(socket, it);
    ++perAddress_[address];
    budget_.Add(cost::kClient);
    client.socket = socket;
    client.address = address;
    client.prefix = "(" + address + ")";
    client.input = LineCutter(TextBudget(client.prefix.size()));
    client.connectedAt = Now();
    client.account = std::make_shared<SenderAccount>();
    client.account->socket = socket;

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (auto found = bySocket_.find(socket); found != bySocket_.end()) Read(**found);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
        auto found = bySocket_.find(socket);
        if (found == bySocket_.end()) return;
        Client& c = **found;
        c.outlet.Written(bytes, budget_, Now());
        Flush(c);
    });
    // Queued, so that a client never leaves the list while a loop over it
    // is sending; until then it is marked dropped and skipped.
    // The socket is the context, so that a call still queued when it is
    // deleted is dropped with it.
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { Remove(socket); }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket] { Remove(socket); }, Qt::QueuedConnection);
    const QByteArray notice = "<Unknown " + address + "> Connected";
    Relay(roomAccount_, client.prefix, notice);
    if (room_) room_->PublishLine(address, notice);
}

void ChatServer::Refuse(QTcpSocket* socket, const QByteArray& reason) {
    socket->write(ServerPrefix(socket) + reason + kCrLf);
    socket->flush();
    // The line went to the system with the flush; closing at once keeps a
    // crowd of refused connections from holding descriptors.
    socket->abort();
    socket->deleteLater();
}

void ChatServer::Read(Client& client) {
    while (!client.dropped) {
        if (!MayRead(client)) {
            if (!client.account->held) {
                client.account->held = true;
                held_.push_back(client.account);
            }
            return;
        }
        if (auto line = client.input.Next()) {
            HandleLine(client, *line);
            continue;
        }
        const QByteArray bytes = client.socket->read(kReadChunk);
        if (bytes.isEmpty()) return;
        client.spoke = true;
        client.input.Append(bytes);
    }
}

bool ChatServer::MayRead(const Client& client) const {
    return !client.account->Over() && !budget_.Over() && (!room_ || room_->Backlog() <= kRoomBacklog);
}

void ChatServer::HandleLine(Client& client, const LineCutter::Line& line) {
    client.eor = line.eor;
    const QByteArray text = TextAfterPrefix(line.text);
    if (text.startsWith('%')) {
        HandleCommand(client, text);
        return;
    }
    static const QByteArray logon(".LOGON:");
    if (text.startsWith(logon)) {
        client.name = ShownName(text.mid(logon.size()));
        NamesChanged();
    }
    Relay(client.account, client.prefix, line.text);
    if (room_) room_->PublishLine(client.address, line.text);
}

void ChatServer::HandleCommand(Client& client, const QByteArray& command) {
    const QByteArray word = command.simplified().split(' ').value(0).toLower();
    if (word == "%who") {
        QByteArrayList names = LocalNames();
        if (room_) names += room_->RemoteNames();
        SendTo(client, names.isEmpty() ? QByteArray("Nobody has logged on") : "Logged on: " + names.join(", "));
        return;
    }
    SendTo(client, "Unknown command");
}

QByteArrayList ChatServer::LocalNames() const {
    QByteArrayList names;
    for (const Client& c : clients_)
        if (!c.dropped && !c.name.isEmpty()) names.append(c.name);
    return names;
}

void ChatServer::NamesChanged() {
    if (room_) room_->SetLocalNames(LocalNames());
}

QByteArray ChatServer::ServerPrefix(QTcpSocket* socket) const {
    return Listener::ServerPrefix(socket->localAddress());
}

void ChatServer::Relay(const std::shared_ptr<SenderAccount>& sender, const QByteArray& prefix,
                       const QByteArray& text) {
    int holders = 0;
    for (const Client& c : clients_) holders += c.dropped ? 0 : 1;
    if (holders == 0) return;
    Relayed* line = NewRelayed(prefix + text, sender, holders, budget_);
    const qint64 now = Now();
    for (Client& c : clients_) {
        if (c.dropped) continue;
        c.outlet.Push(line, budget_, now);
        FlushSoon(c);
    }
}

// Lines relayed in one pass of the event loop go out together, one write per
// client, once the pass is done.
void ChatServer::FlushSoon(Client& client) {
    if (client.flushDue) return;
    client.flushDue = true;
    flushDue_.push_back(client.socket);
    if (flushDue_.size() == 1)
        QMetaObject::invokeMethod(this, &ChatServer::FlushDue, Qt::QueuedConnection);
}

void ChatServer::FlushDue() {
    std::vector<QTcpSocket*> due;
    due.swap(flushDue_);
    for (QTcpSocket* socket : due) {
        const auto found = bySocket_.find(socket);
        if (found == bySocket_.end()) continue;
        Client& c = **found;
        c.flushDue = false;
        Flush(c);
    }
}

void ChatServer::RelayFromRoom(const QByteArray& address, const QByteArray& text) {
    const QByteArray prefix = "(" + address + ")";
    for (const QByteArray& line : CutForClients(text, prefix.size())) Relay(roomAccount_, prefix, line);
    if (roomAccount_->Over() || budget_.Over()) {
        if (!roomAccount_->held) {
            roomAccount_->held = true;
            held_.push_back(roomAccount_);
        }
        room_->SetPaused(true);
    }
}

void ChatServer::SendTo(Client& client, const QByteArray& text) {
    const QByteArray prefix = ServerPrefix(client.socket);
    const qint64 now = Now();
    for (const QByteArray& piece : CutForClients(text, prefix.size())) {
        client.outlet.Push(NewRelayed(prefix + piece, serverAccount_, 1, budget_), budget_, now);
    }
    Flush(client);
}

void ChatServer::Flush(Client& client) {
    if (client.dropped) return;
    if (client.socket->state() != QAbstractSocket::ConnectedState) {
        Drop(client);
        return;
    }
    client.outlet.Flush(client.socket, client.eor ? kEor : kCrLf, budget_);
    WakeHeldSenders();
}

// Senders held back are looked at again once something they wait for has
// been let go; from the event loop, never from inside a relay.
void ChatServer::WakeHeldSenders() {
    if (!budget_.wake || resumeQueued_) return;
    resumeQueued_ = true;
    QMetaObject::invokeMethod(this, &ChatServer::ResumeReading, Qt::QueuedConnection);
}

void ChatServer::ResumeReading() {
    resumeQueued_ = false;
    budget_.wake = false;
    std::vector<std::shared_ptr<SenderAccount>> waiting;
    waiting.swap(held_);
    for (auto& account : waiting) {
        if (!account->held) continue;
        const bool roomTakes = !room_ || account == roomAccount_ || room_->Backlog() <= kRoomBacklog / 2;
        if (!account->MayResume() || !budget_.MayResume() || !roomTakes) {
            held_.push_back(std::move(account));
            continue;
        }
        account->held = false;
        if (account == roomAccount_) {
            if (room_) room_->SetPaused(false);
            continue;
        }
        if (auto found = bySocket_.find(account->socket); account->socket && found != bySocket_.end())
            Read(**found);
    }
}

void ChatServer::Drop(Client& client) {
    if (client.dropped) return;
    client.dropped = true;
    QTcpSocket* socket = client.socket;
    QMetaObject::invokeMethod(socket, [this, socket] { Remove(socket); }, Qt::QueuedConnection);
}

// Once a second: connections that never said anything go, and so do readers
// that have left lines waiting without taking any for too long.
void ChatServer::Sweep() {
    const qint64 now = Now();
    const qint64 idleMs = qint64(options_.idleSeconds) * 1000;
    const qint64 stallMs = qint64(options_.stallSeconds) * 1000;
    for (Client& c : clients_) {
        if (c.dropped) continue;
        // Bytes still unread count as speaking: a client held back has spoken.
        const bool idle = !c.spoke && c.socket->bytesAvailable() == 0 && now - c.connectedAt >= idleMs;
        const bool stalled = c.outlet.Stalled(now, stallMs);
        if (idle || stalled) Drop(c);
    }
}

void ChatServer::Remove(QTcpSocket* socket) {
    const auto found = bySocket_.find(socket);
    if (found == bySocket_.end()) return;
    const ClientList::iterator it = *found;
    bySocket_.erase(found);
    it->dropped = true;
    it->outlet.Clear(budget_);
    it->account->socket = nullptr;
    budget_.Sub(cost::kClient);
    if (--perAddress_[it->address] <= 0) perAddress_.remove(it->address);
    const bool named = !it->name.isEmpty();
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    clients_.erase(it);
    if (named) NamesChanged();
    WakeHeldSenders();
}
