#pragma once
#include <QObject>
#include <QTimer>

// A repeating timer whose owner may let it sleep through the beats on which
// it would have nothing to do, so that an idle window is not woken four times
// a second for nothing. Seen from outside it is an ordinary repeating timer:
// active or not, its interval, the time to its next timeout. The beats keep
// their places: a sleep ends on a beat, and a wake-up brings the next beat
// back, so a timeout comes exactly when the plain timer's would have.
class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);

    void setInterval(int msecs);
    int interval() const { return interval_; }
    // The kind of timer for its beats; from a Wake on they are precise, until
    // the next sleep or start.
    void setTimerType(Qt::TimerType type) {
        type_ = type;
        timer_.setTimerType(type);
    }
    bool isActive() const { return timer_.isActive(); }
    // Starts the beats afresh from now, a full interval to the first.
    void start();
    void stop();
    int remainingTime() const { return timer_.remainingTime(); }

    // Skips the beats that come sooner than `msecs` from now: the next
    // timeout is the first beat at or after that time. Nothing for a stopped
    // timer or one without an interval.
    void SleepFor(qint64 msecs);
    // There is work for the next beat: ends a sleep (the next timeout is the
    // next beat) and makes the beats precise, so that the work waits no
    // longer than one interval. Cheap when called again.
    void Wake();
    bool Sleeping() const { return sleeping_; }

    // The timer that wakes the thread, for those who count wake-ups.
    QTimer* Waker() { return &timer_; }

Q_SIGNALS:
    void timeout();

private:
    void Beat();

    QTimer timer_;
    Qt::TimerType type_ = Qt::CoarseTimer;
    int interval_ = 0;
    bool sleeping_ = false;   // timer_ is set to a later beat than the next
    qint64 firstBeatMs_ = 0;  // during a sleep: the first beat it skips, steady clock
};
