/*
 * Keeps two hiredis connections to one Redis channel and moves room messages between them and Qt
 * signals. Connect opens both and sends SUBSCRIBE and PING; once both are answered, in either
 * order, Joined sets the flag without which Publish sends nothing. Incoming payloads go from
 * OnSubscribed to Received, which emits lines and records names in remote_. Lost clears the flag,
 * queues TearDown and starts the timer that calls Connect again.
 */
#include "server/RedisRoom.h"

#include <QRandomGenerator>
#include <cstdio>
#include <hiredis/async.h>

#include "server/HiredisQt.h"

namespace {

// How long connecting and subscribing may take before the attempt counts as
// failed.
constexpr int kJoinTimeoutMs = 5000;

// Pads to 16 hex digits, so 255 becomes 00000000000000ff. Decode accepts only letters and digits
// in a server id, which hex digits satisfy.
QByteArray NewServerId() {
    return QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
}

// Connect and disconnect callbacks get no argument of their own, so Connect stores the object in
// the context's data field first.
RedisRoom* Owner(const redisAsyncContext* context) { return static_cast<RedisRoom*>(context->data); }

} // namespace

RedisRoom::RedisRoom(const room::Place& place, QObject* parent)
    : RoomLink(parent), place_(place), id_(NewServerId()) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &RedisRoom::Connect);
    connect(&namesTimer_, &QTimer::timeout, this, [this] {
        if (joined_) Publish({room::Message::Names, id_, {}, {}, localNames_});
    });
    namesTimer_.start(kNamesEveryMs);
}

RedisRoom::~RedisRoom() {
    closing_ = true;
    TearDown();
}

QString RedisRoom::Where() const {
    return QStringLiteral("%1:%2 channel %3").arg(place_.host).arg(place_.port).arg(QString::fromUtf8(place_.channel));
}

void RedisRoom::Start() { Connect(); }

void RedisRoom::Connect() {
    ++attempt_;
    failing_ = false;
    pubReady_ = subReady_ = joined_ = false;
    const QByteArray host = place_.host.toUtf8();
    pub_ = redisAsyncConnect(host.constData(), place_.port);
    sub_ = redisAsyncConnect(host.constData(), place_.port);
    for (redisAsyncContext* c : {pub_, sub_}) {
        // A failed context comes back with err set, or null when memory ran out. Both are then
        // freed directly, as no adapter, callback or command is attached yet.
        if (!c || c->err) {
            const QByteArray why = c ? QByteArray(c->errstr) : QByteArray("out of memory");
            if (pub_) redisAsyncFree(pub_);
            if (sub_) redisAsyncFree(sub_);
            pub_ = sub_ = nullptr;
            Lost(why);
            return;
        }
    }
    new HiredisQt(pub_, this, [this] { pub_ = nullptr; });
    subAdapter_ = new HiredisQt(sub_, this, [this] {
        sub_ = nullptr;
        subAdapter_ = nullptr;
    });
    subAdapter_->SetReadPaused(paused_);
    for (redisAsyncContext* c : {pub_, sub_}) {
        c->data = this;
        redisAsyncSetConnectCallback(c, &RedisRoom::OnConnect);
        redisAsyncSetDisconnectCallback(c, &RedisRoom::OnDisconnect);
    }
    // hiredis holds commands until the connection is up, so both can be issued now.
    redisAsyncCommand(sub_, &RedisRoom::OnSubscribed, this, "SUBSCRIBE %b", place_.channel.constData(),
                      size_t(place_.channel.size()));
    redisAsyncCommand(pub_, &RedisRoom::OnPing, this, "PING");
    // This timer is not cancelled, so it carries its attempt number. If attempt 1 fails at 100 ms
    // and attempt 2 begins at 350 ms, the first timer still fires at 5000 ms, sees 2 and does
    // nothing.
    QTimer::singleShot(kJoinTimeoutMs, this, [this, attempt = attempt_] {
        if (attempt == attempt_ && !joined_) Lost("no answer");
    });
}

void RedisRoom::OnConnect(const redisAsyncContext* context, int status) {
    if (status != REDIS_OK) Owner(context)->Lost(context->errstr);
}

void RedisRoom::OnDisconnect(const redisAsyncContext* context, int status) {
    Owner(context)->Lost(status == REDIS_OK ? QByteArray("closed") : QByteArray(context->errstr));
}

// The reply to one of the room's own commands, or null when there is none to
// look at: the room is closing, or Redis answered with an error (the link is
// then treated as lost).
const redisReply* RedisRoom::Answer(void* reply) {
    const auto* r = static_cast<const redisReply*>(reply);
    if (!r || closing_) return nullptr;
    if (r->type == REDIS_REPLY_ERROR) {
        Lost(QByteArray(r->str, qsizetype(r->len)));
        return nullptr;
    }
    return r;
}

void RedisRoom::OnPing(redisAsyncContext*, void* reply, void* self) {
    auto* room = static_cast<RedisRoom*>(self);
    if (!room->Answer(reply)) return;
    room->pubReady_ = true;
    if (room->subReady_ && !room->joined_) room->Joined();
}

// hiredis calls this for the confirmation and then for each message on the channel. Both are
// arrays of kind, channel and a third part: a count for subscribe, the payload for message, hence
// the type check there.
void RedisRoom::OnSubscribed(redisAsyncContext*, void* reply, void* self) {
    auto* room = static_cast<RedisRoom*>(self);
    const redisReply* r = room->Answer(reply);
    if (!r) return;
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 3 || r->element[0]->type != REDIS_REPLY_STRING) return;
    const QByteArray kind(r->element[0]->str, qsizetype(r->element[0]->len));
    if (kind == "subscribe") {
        room->subReady_ = true;
        if (room->pubReady_ && !room->joined_) room->Joined();
    } else if (kind == "message" && r->element[2]->type == REDIS_REPLY_STRING) {
        room->Received(QByteArray(r->element[2]->str, qsizetype(r->element[2]->len)));
    }
}

// Also called with a null reply when the context is freed; the size must come off then too, or
// backlog_ would stay too high after a lost link.
void RedisRoom::OnPublished(redisAsyncContext* context, void* reply, void* size) {
    RedisRoom* room = Owner(context);
    room->backlog_ -= qint64(reinterpret_cast<qintptr>(size));
    const auto* r = static_cast<const redisReply*>(reply);
    if (r && r->type == REDIS_REPLY_ERROR && !room->closing_) room->Lost(QByteArray(r->str, qsizetype(r->len)));
    if (!room->closing_) Q_EMIT room->Drained();
}

// joined_ comes first because Publish drops everything while it is false. Hello makes the others
// send their names, which refills remote_. The pause is reset only here, so connections that open
// without joining keep backing off.
void RedisRoom::Joined() {
    joined_ = true;
    everJoined_ = true;
    retryMs_ = kFirstRetryMs;
    std::fprintf(stderr, "orvix-server: joined the room at Redis %s\n", qPrintable(Where()));
    std::fflush(stderr);
    Publish({room::Message::Hello, id_, {}, {}, {}});
    Publish({room::Message::Names, id_, {}, {}, localNames_});
}

// Reported once per loss; the connections are taken down outside hiredis's
// own calls, and made again after a pause that grows with each failure.
void RedisRoom::Lost(const QByteArray& why) {
    // failing_ stays set until the next Connect, so a report from the second connection starts no
    // second retry.
    if (failing_ || closing_) return;
    failing_ = true;
    const bool wasJoined = joined_;
    joined_ = false;
    remote_.clear();
    std::fprintf(stderr, "orvix-server: %s Redis %s (%s); trying again in %.2g s\n",
                 wasJoined ? "lost the connection to" : everJoined_ ? "still cannot reach" : "cannot reach",
                 qPrintable(Where()), why.constData(), retryMs_ / 1000.0);
    std::fflush(stderr);
    QMetaObject::invokeMethod(this, &RedisRoom::TearDown, Qt::QueuedConnection);
    retry_.start(retryMs_);
    // The current pause is already in use; this sets the next: 250, 500, 1000, 2000, 4000, then
    // 8000 until joined.
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

void RedisRoom::TearDown() {
    // Freeing a context calls its waiting callbacks and, for a connected one,
    // its disconnect callback; `failing_` or `closing_` keeps those quiet.
    if (pub_) redisAsyncFree(pub_);
    if (sub_) redisAsyncFree(sub_);
    pub_ = sub_ = nullptr;
    subAdapter_ = nullptr;
}

// Messages are dropped, not stored, while not joined. The size travels as the callback's argument:
// a 40-byte message adds 40 here and OnPublished takes 40 off. A refused command gets no callback,
// so its size comes off at once.
void RedisRoom::Publish(const room::Message& message) {
    if (!joined_ || !pub_) return;
    const QByteArray bytes = room::Encode(message);
    backlog_ += bytes.size();
    if (redisAsyncCommand(pub_, &RedisRoom::OnPublished, reinterpret_cast<void*>(qintptr(bytes.size())),
                          "PUBLISH %b %b", place_.channel.constData(), size_t(place_.channel.size()),
                          bytes.constData(), size_t(bytes.size())) != REDIS_OK)
        backlog_ -= bytes.size();
}

// Bypasses Publish because it needs OnLeft as its callback. Left is queued on both paths, so it
// never fires inside this call.
void RedisRoom::Leave() {
    const QByteArray bytes = room::Encode({room::Message::Bye, id_, {}, {}, {}});
    if (!joined_ || !pub_ ||
        redisAsyncCommand(pub_, &RedisRoom::OnLeft, this, "PUBLISH %b %b", place_.channel.constData(),
                          size_t(place_.channel.size()), bytes.constData(), size_t(bytes.size())) != REDIS_OK)
        QMetaObject::invokeMethod(this, &RedisRoom::Left, Qt::QueuedConnection);
}

// Also called, with no reply, when the link goes down before Redis answered.
void RedisRoom::OnLeft(redisAsyncContext*, void*, void* self) {
    auto* room = static_cast<RedisRoom*>(self);
    if (!room->closing_) QMetaObject::invokeMethod(room, &RedisRoom::Left, Qt::QueuedConnection);
}

void RedisRoom::PublishLine(const QByteArray& address, const QByteArray& text) {
    Publish({room::Message::Line, id_, address, text, {}});
}

void RedisRoom::SetLocalNames(const QByteArrayList& names) {
    if (names == localNames_) return;
    localNames_ = names;
    Publish({room::Message::Names, id_, {}, {}, localNames_});
}

QByteArrayList RedisRoom::RemoteNames() const {
    QByteArrayList names;
    for (const auto& [server, remote] : remote_) {
        // Names are repeated every 30 s and kept for 95 s, so repeats at 30 and 60 s may be missed
        // if the one at 90 s arrives.
        if (!remote.heard.isValid() || remote.heard.elapsed() > kNamesKeptMs) continue;
        for (const QByteArray& n : remote.names)
            if (!n.isEmpty()) names.append(n);
    }
    return names;
}

void RedisRoom::SetPaused(bool paused) {
    paused_ = paused;
    if (subAdapter_) subAdapter_->SetReadPaused(paused);
}

void RedisRoom::Received(const QByteArray& payload) {
    const std::optional<room::Message> m = room::Decode(payload);
    // Redis also delivers our own messages to our subscription; without the id test each line
    // would come back to the room it was said in.
    if (!m || m->server == id_) return;
    switch (m->kind) {
    case room::Message::Line: Q_EMIT LineArrived(m->address, m->text); break;
    case room::Message::Names: {
        Remote& r = remote_[m->server];
        r.names = m->names;
        r.heard.start();
        break;
    }
    case room::Message::Hello: Publish({room::Message::Names, id_, {}, {}, localNames_}); break;
    case room::Message::Bye: remote_.erase(m->server); break;
    }
}
