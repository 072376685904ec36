#pragma once
// Runs a hiredis asynchronous context on Qt's event loop: the context's socket
// is watched with QSocketNotifiers, and hiredis says through its event hooks
// when it wants to read or write. The adapter lives as long as the context;
// hiredis frees the context on its own when the connection ends, and the
// adapter then goes too, after telling its owner through `freed`.
#include <QObject>
#include <functional>

struct redisAsyncContext;
class QSocketNotifier;

class HiredisQt : public QObject {
    Q_OBJECT
public:
    // Attaches to `context`, which must have just been created and have no
    // other event hooks.
    HiredisQt(redisAsyncContext* context, QObject* parent, std::function<void()> freed);
    ~HiredisQt() override;

    // While paused the socket is not read: what arrives waits in the system.
    void SetReadPaused(bool paused);

private:
    static void AddRead(void* self);
    static void DelRead(void* self);
    static void AddWrite(void* self);
    static void DelWrite(void* self);
    static void Cleanup(void* self);
    void Update();

    redisAsyncContext* context_;
    std::function<void()> freed_;
    QSocketNotifier* read_;
    QSocketNotifier* write_;
    bool wantRead_ = false;
    bool wantWrite_ = false;
    bool paused_ = false;
};
