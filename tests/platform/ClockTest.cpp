#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "platform/Clock.h"

namespace {

// The time stamp reads as Qt's own "HH:mm:ss" for every kind of moment: the
// ends of the day, single digits in each place, milliseconds just short of
// the next second, in UTC, local time and a fixed offset; nothing for an
// invalid moment.
TEST(TimeStamp, ReadsAsQtsOwnFormat) {
    const QDate day(2024, 1, 5);
    const QTime times[] = {{0, 0, 0}, {0, 0, 1}, {9, 5, 7}, {10, 20, 30}, {12, 0, 0}, {19, 59, 59, 999}, {23, 59, 59, 999}};
    for (const QTime& time : times) {
        const QDateTime moments[] = {QDateTime(day, time, Qt::UTC), QDateTime(day, time, Qt::LocalTime),
                                     QDateTime(day, time, QTimeZone(3600 * 5 + 1800))};
        for (const QDateTime& t : moments) {
            EXPECT_EQ(HhNnSs(t), t.toString(QStringLiteral("HH:mm:ss"))) << t.toString(Qt::ISODateWithMs).toStdString();
            EXPECT_EQ(HhNnSs(t).size(), 8);
        }
    }
    EXPECT_EQ(HhNnSs(QDateTime()), QDateTime().toString(QStringLiteral("HH:mm:ss")));
    EXPECT_TRUE(HhNnSs(QDateTime()).isEmpty());
}

} // namespace

// The chat log reads the clock as milliseconds for every line; the system
// clock's shortcut must give the moment its date-time gives, and its coarse
// reading must never be ahead of that nor two seconds behind.
TEST(SystemClock, MillisecondsAreTheUtcDateTimes) {
    const SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        const qint64 before = clock.UtcNow().toMSecsSinceEpoch();
        const qint64 ms = clock.UtcMSecs();
        const qint64 after = clock.UtcNow().toMSecsSinceEpoch();
        EXPECT_LE(before, ms);
        EXPECT_LE(ms, after);
        const qint64 coarse = clock.UtcMSecsCoarse();
        const qint64 exact = clock.UtcMSecs();
        EXPECT_LE(coarse, exact);
        EXPECT_LT(exact - coarse, 2000);
    }
    EXPECT_EQ(clock.UtcNow().timeSpec(), Qt::UTC);
}

// The clock caption's time of day is the local time, in zones a whole number
// of hours from UTC and in those half an hour off, east and west, and the
// same as Qt's own local time. A zone set before the clock's first reading is
// the one it uses.
TEST(SystemClock, TimeOfDayIsTheLocalTime) {
    const QByteArray saved = qgetenv("TZ");
    // POSIX zone rules, which need no zone files.
    const struct {
        const char* zone;
        int offsetSecs;
    } zones[] = {{"UTC0", 0}, {"IST-5:30", 5 * 3600 + 1800}, {"NST+3:30", -(3 * 3600 + 1800)}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        qputenv("TZ", z.zone);
        const SystemClock clock;
        // A second may turn between the readings: then they are taken again.
        QString ours, qts, expected;
        for (int i = 0; i < 5; ++i) {
            expected = HhNnSs(QDateTime::currentDateTimeUtc().addSecs(z.offsetSecs).time());
            ours = HhNnSs(clock.LocalTimeOfDay());
            qts = HhNnSs(QDateTime::currentDateTime());
            if (ours == expected && qts == expected) break;
        }
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(qts, expected);
    }
    if (saved.isNull()) qunsetenv("TZ");
    else qputenv("TZ", saved);
    tzset();
}
