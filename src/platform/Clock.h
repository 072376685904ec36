#pragma once
#include <QDateTime>

// The system clock, behind an interface so that tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;     // local date-time, milliseconds included
    virtual QDateTime UtcNow() const = 0;  // UTC date-time, milliseconds included
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    QDateTime UtcNow() const override { return QDateTime::currentDateTimeUtc(); }
};

// "hh:nn:ss": 24-hour hours, minutes and seconds, two digits each.
inline QString HhNnSs(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }
