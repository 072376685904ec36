#pragma once
#include <QDateTime>
#include <algorithm>
#include <time.h>

// The system clock, behind an interface so that tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;     // local date-time, milliseconds included
    virtual QDateTime UtcNow() const = 0;  // UTC date-time, milliseconds included
    // UtcNow as milliseconds since 1970, for callers that ask for every line.
    virtual qint64 UtcMSecs() const { return UtcNow().toMSecsSinceEpoch(); }
    // A cheaper reading of the same, which may lag UtcMSecs by up to two
    // seconds but is never ahead of it.
    virtual qint64 UtcMSecsCoarse() const { return UtcMSecs(); }
    // The local time of day, as Now() has it; asked every second by the clock.
    virtual QTime LocalTimeOfDay() const { return Now().time(); }
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    QDateTime UtcNow() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 UtcMSecs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    // The system's whole seconds as of its last tick: a second and a few
    // milliseconds old at most, and the cheapest reading there is (the chat
    // log asks for every line).
    qint64 UtcMSecsCoarse() const override { return qint64(::time(nullptr)) * 1000; }
    // Qt reads the system's time zone afresh for every local time it works
    // out, which means a look at /etc/localtime each time. The clock caption
    // asks every second; it takes the zone as read at most a minute before,
    // so that a change of zone still shows within the minute.
    QTime LocalTimeOfDay() const override {
        timespec t{};
        if (clock_gettime(CLOCK_REALTIME, &t) != 0) return Now().time();
        const time_t minute = t.tv_sec / 60;
        if (minute != zoneMinute_) {
            tzset();
            zoneMinute_ = minute;
        }
        tm local{};
        if (!localtime_r(&t.tv_sec, &local)) return Now().time();
        // A leap second shows as the second before it, as Qt shows it.
        return QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(t.tv_nsec / 1000000));
    }

private:
    mutable time_t zoneMinute_ = -1;
};

// "hh:nn:ss": 24-hour hours, minutes and seconds, two digits each. Written
// digit by digit: the clocks show it every second, and a format string
// would be read anew each time.
inline QString HhNnSs(const QTime& time) {
    if (!time.isValid()) return {};
    const int parts[] = {time.hour(), time.minute(), time.second()};
    QString text(8, QLatin1Char(':'));
    for (int i = 0; i < 3; ++i) {
        text[3 * i] = QLatin1Char(char('0' + parts[i] / 10));
        text[3 * i + 1] = QLatin1Char(char('0' + parts[i] % 10));
    }
    return text;
}
inline QString HhNnSs(const QDateTime& t) { return t.isValid() ? HhNnSs(t.time()) : QString(); }
