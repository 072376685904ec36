#pragma once
#include <QDateTime>
#include <time.h>

// The system clock, behind an interface so that tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;     // local date-time, milliseconds included
    virtual QDateTime UtcNow() const = 0;  // UTC date-time, milliseconds included
    // UtcNow as milliseconds since 1970, for callers that ask for every line.
    virtual qint64 UtcMSecs() const { return UtcNow().toMSecsSinceEpoch(); }
    // A cheaper reading of the same, which may lag UtcMSecs by up to a second
    // but is never ahead of it.
    virtual qint64 UtcMSecsCoarse() const { return UtcMSecs(); }
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    QDateTime UtcNow() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 UtcMSecs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    // The system's time at its last tick, a few milliseconds old at most.
    qint64 UtcMSecsCoarse() const override {
        timespec t{};
        if (clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) return UtcMSecs();
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
};

// "hh:nn:ss": 24-hour hours, minutes and seconds, two digits each. Written
// digit by digit: the clocks show it every second, and a format string
// would be read anew each time.
inline QString HhNnSs(const QDateTime& t) {
    if (!t.isValid()) return {};
    const QTime time = t.time();
    const int parts[] = {time.hour(), time.minute(), time.second()};
    QString text(8, QLatin1Char(':'));
    for (int i = 0; i < 3; ++i) {
        text[3 * i] = QLatin1Char(char('0' + parts[i] / 10));
        text[3 * i + 1] = QLatin1Char(char('0' + parts[i] % 10));
    }
    return text;
}
