#include "platform/TickTimer.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TickTimer::TickTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &TickTimer::Beat);
}

void TickTimer::setInterval(int msecs) {
    interval_ = msecs;
    sleeping_ = false;
    timer_.setInterval(msecs);
}

void TickTimer::start() {
    sleeping_ = false;
    timer_.setTimerType(type_);
    timer_.start(interval_);
}

void TickTimer::stop() {
    sleeping_ = false;
    timer_.stop();
}

void TickTimer::SleepFor(qint64 msecs) {
    if (!timer_.isActive() || interval_ <= 0) return;
    // The beats lie at next, next + interval, ...; the first one not sooner
    // than msecs from now.
    const qint64 next = timer_.remainingTime();
    if (next < 0 || next >= msecs) return;
    const qint64 skipped = (msecs - next + interval_ - 1) / interval_;
    firstBeatMs_ = SteadyMs() + next;
    timer_.setTimerType(type_);  // the system may bunch a sleeper's wake-up with others
    timer_.start(int(next + skipped * interval_));
    sleeping_ = true;
}

void TickTimer::Wake() {
    if (!sleeping_) {
        // Awake, its beat may still be coarse (a start since the last
        // wake-up): the beat becomes precise where it stands, once.
        if (timer_.timerType() != Qt::PreciseTimer && timer_.isActive()) {
            const int next = std::max(timer_.remainingTime(), 0);
            timer_.setTimerType(Qt::PreciseTimer);
            timer_.start(next);
        }
        return;
    }
    // The beats lie at firstBeatMs_ + k * interval; the first not yet past.
    const qint64 since = SteadyMs() - firstBeatMs_;
    const qint64 next = since <= 0 ? -since : (interval_ - since % interval_) % interval_;
    // Woken, it has work for its beats: they come on time (a coarse timer may
    // come some milliseconds late), so that the work waits no longer than one
    // interval.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(int(next));  // back on the interval at that beat
    sleeping_ = false;
}

void TickTimer::Beat() {
    // A timeout set for a sleep or a wake-up lands on a beat; from there the
    // timer repeats at its interval again.
    if (timer_.interval() != interval_) timer_.start(interval_);
    sleeping_ = false;
    Q_EMIT timeout();
}
