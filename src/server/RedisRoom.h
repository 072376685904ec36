#pragma once
// Joins this server's room with other servers' through Redis publish and
// subscribe on one channel (see RoomMessage.h for what goes over it). Two
// connections: one subscribed to the channel, one that publishes. A lost
// connection is reported on standard error and made again with growing
// pauses; meanwhile the local room goes on by itself, and what is said in it
// does not reach the other servers.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <map>

#include "server/RoomLink.h"
#include "server/RoomMessage.h"

struct redisAsyncContext;
struct redisReply;
class HiredisQt;

class RedisRoom : public RoomLink {
    Q_OBJECT
public:
    // Pauses between attempts double from the first to the last.
    static constexpr int kFirstRetryMs = 250;
    static constexpr int kLastRetryMs = 8000;
    // How often each server repeats its names, and when another's are dropped.
    static constexpr int kNamesEveryMs = 30000;
    static constexpr qint64 kNamesKeptMs = 95000;

    explicit RedisRoom(const room::Place& place, QObject* parent = nullptr);
    ~RedisRoom() override;

    void Start();
    // Tells the other servers this one is leaving, so that its names leave
    // their %who at once; Left() follows when Redis has it, or at once when
    // the room is not joined.
    void Leave();

    void PublishLine(const QByteArray& address, const QByteArray& text) override;
    void SetLocalNames(const QByteArrayList& names) override;
    QByteArrayList RemoteNames() const override;
    void SetPaused(bool paused) override;
    qint64 Backlog() const override { return backlog_; }

Q_SIGNALS:
    void Left();

private:
    struct Remote {
        QByteArrayList names;
        QElapsedTimer heard;
    };

    void Connect();
    void Lost(const QByteArray& why);
    void TearDown();
    void Joined();
    void Publish(const room::Message& message);
    void Received(const QByteArray& payload);
    QString Where() const;

    static void OnConnect(const redisAsyncContext* context, int status);
    static void OnDisconnect(const redisAsyncContext* context, int status);
    static void OnSubscribed(redisAsyncContext* context, void* reply, void* self);
    static void OnPublished(redisAsyncContext* context, void* reply, void* size);
    static void OnPing(redisAsyncContext* context, void* reply, void* self);
    static void OnLeft(redisAsyncContext* context, void* reply, void* self);
    const redisReply* Answer(void* reply);

    room::Place place_;
    QByteArray id_;
    redisAsyncContext* pub_ = nullptr;
    redisAsyncContext* sub_ = nullptr;
    HiredisQt* subAdapter_ = nullptr;
    bool pubReady_ = false;
    bool subReady_ = false;
    bool joined_ = false;
    bool everJoined_ = false;
    bool failing_ = false;   // a loss is being handled; further reports wait
    bool paused_ = false;
    bool closing_ = false;
    int attempt_ = 0;
    int retryMs_ = kFirstRetryMs;
    qint64 backlog_ = 0;     // bytes handed to hiredis, not yet confirmed
    QTimer retry_;
    QTimer namesTimer_;
    QByteArrayList localNames_;
    std::map<QByteArray, Remote> remote_;
};
