/*
 * Lets socket readiness drive hiredis. The hooks that the constructor hangs on the context record
 * what hiredis wants in flags, and Update turns those into notifier states. A notifier that fires
 * calls back into hiredis, which may change its wishes or free the context; Cleanup then ends the
 * watching and schedules the adapter's deletion.
 */
#include "server/HiredisQt.h"

#include <QSocketNotifier>
#include <hiredis/async.h>

HiredisQt::HiredisQt(redisAsyncContext* context, QObject* parent, std::function<void()> freed)
    : QObject(parent),
      context_(context),
      freed_(std::move(freed)),
      read_(new QSocketNotifier(context->c.fd, QSocketNotifier::Read, this)),
      write_(new QSocketNotifier(context->c.fd, QSocketNotifier::Write, this)) {
    // A new notifier starts enabled, so both are silenced until the hooks are in place.
    read_->setEnabled(false);
    write_->setEnabled(false);
    connect(read_, &QSocketNotifier::activated, this, [this] {
        if (context_) redisAsyncHandleRead(context_);
    });
    connect(write_, &QSocketNotifier::activated, this, [this] {
        if (context_) redisAsyncHandleWrite(context_);
    });
    context->ev.data = this;
    context->ev.addRead = &HiredisQt::AddRead;
    context->ev.delRead = &HiredisQt::DelRead;
    context->ev.addWrite = &HiredisQt::AddWrite;
    context->ev.delWrite = &HiredisQt::DelWrite;
    context->ev.cleanup = &HiredisQt::Cleanup;
    // The connection is still being made; it is done when the socket turns
    // writable, which hiredis notices in its write handler.
    wantWrite_ = true;
    Update();
}

HiredisQt::~HiredisQt() {
    // When the adapter goes before the context, empty hooks keep hiredis from calling into a
    // deleted object.
    if (context_) context_->ev = {};
}

void HiredisQt::SetReadPaused(bool paused) {
    paused_ = paused;
    Update();
}

void HiredisQt::Update() {
    // A pause leaves wantRead_ alone, so lifting it resumes reading without hiredis having to ask
    // again.
    read_->setEnabled(context_ && wantRead_ && !paused_);
    write_->setEnabled(context_ && wantWrite_);
}

void HiredisQt::AddRead(void* self) {
    static_cast<HiredisQt*>(self)->wantRead_ = true;
    static_cast<HiredisQt*>(self)->Update();
}

void HiredisQt::DelRead(void* self) {
    static_cast<HiredisQt*>(self)->wantRead_ = false;
    static_cast<HiredisQt*>(self)->Update();
}

void HiredisQt::AddWrite(void* self) {
    static_cast<HiredisQt*>(self)->wantWrite_ = true;
    static_cast<HiredisQt*>(self)->Update();
}

void HiredisQt::DelWrite(void* self) {
    static_cast<HiredisQt*>(self)->wantWrite_ = false;
    static_cast<HiredisQt*>(self)->Update();
}

// hiredis is freeing the context, possibly from inside one of our handlers:
// stop watching now, go later.
void HiredisQt::Cleanup(void* self) {
    auto* adapter = static_cast<HiredisQt*>(self);
    adapter->context_ = nullptr;
    adapter->Update();
    // context_ is already null here, so a SetReadPaused from within the callback leaves both
    // notifiers off.
    if (adapter->freed_) adapter->freed_();
    adapter->deleteLater();
}
