#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/TickTimer.h"
#include "support/WaitFor.h"

namespace {

constexpr int kBeat = 10'000;  // long enough that no beat comes during a test

// A timer that has just started, its next beat a whole interval away.
struct Started {
    Started() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kBeat);
        timer.start();
    }
    TickTimer timer;
};

// What the timer shows after a sleep: it is still active, keeps its interval,
// and its next timeout is the first beat not sooner than asked (the beats lie
// at 10, 20, 30, ... s). A sleep shorter than the next beat changes nothing.
TEST(TickTimer, SleepsToTheFirstBeatNotSoonerThanAsked) {
    struct Case {
        qint64 sleep;
        bool sleeping;
        int beat;  // the beat it then waits for, ms from the start
    };
    const Case cases[] = {{5'000, false, kBeat}, {15'000, true, 2 * kBeat}, {25'000, true, 3 * kBeat},
                          {40'500, true, 5 * kBeat}};
    for (const Case& c : cases) {
        Started s;
        QElapsedTimer since;
        since.start();
        s.timer.SleepFor(c.sleep);
        EXPECT_TRUE(s.timer.isActive()) << c.sleep;
        EXPECT_EQ(s.timer.interval(), kBeat) << c.sleep;
        EXPECT_EQ(s.timer.Sleeping(), c.sleeping) << c.sleep;
        // Within the second the test may take between its steps.
        EXPECT_LE(s.timer.remainingTime(), c.beat) << c.sleep;
        EXPECT_GT(s.timer.remainingTime(), c.beat - 1000 - since.elapsed()) << c.sleep;
    }
}

// A wake-up brings back the next beat, where the timer would have fired had
// it not slept; a sleep or a wake-up does not move the beats.
TEST(TickTimer, WakingBringsBackTheNextBeat) {
    Started s;
    ASSERT_TRUE(WaitFor([&] { return s.timer.remainingTime() < kBeat - 50; }));
    const int before = s.timer.remainingTime();
    s.timer.Wake();  // awake already: nothing changes
    EXPECT_LE(s.timer.remainingTime(), before);

    s.timer.SleepFor(35'000);
    EXPECT_TRUE(s.timer.Sleeping());
    EXPECT_GT(s.timer.remainingTime(), 3 * kBeat);
    s.timer.Wake();
    EXPECT_FALSE(s.timer.Sleeping());
    EXPECT_TRUE(s.timer.isActive());
    EXPECT_LE(s.timer.remainingTime(), before);  // the same beat as before the sleep
    EXPECT_GT(s.timer.remainingTime(), before - 1000);
}

// A stopped timer stays stopped when told to sleep; start and stop end a sleep.
TEST(TickTimer, StartAndStopEndASleep) {
    TickTimer timer;
    timer.setTimerType(Qt::PreciseTimer);  // a coarse one may be 5 % late
    timer.setInterval(kBeat);
    timer.SleepFor(25'000);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.Sleeping());

    timer.start();
    timer.SleepFor(25'000);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.Sleeping());
    timer.start();
    EXPECT_FALSE(timer.Sleeping());
    EXPECT_GT(timer.remainingTime(), kBeat - 1000);
    EXPECT_LE(timer.remainingTime(), kBeat);
}

// The timeout that ends a sleep comes no sooner than asked, and from there the
// timer repeats at its interval.
TEST(TickTimer, AfterASleepTheBeatsGoOn) {
    TickTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(40);
    int timeouts = 0;
    qint64 firstAt = -1;
    QElapsedTimer since;
    QObject::connect(&timer, &TickTimer::timeout, [&] {
        if (++timeouts == 1) firstAt = since.elapsed();
    });
    timer.start();
    since.start();
    timer.SleepFor(150);
    ASSERT_TRUE(timer.Sleeping());
    ASSERT_TRUE(WaitFor([&] { return timeouts >= 1; }));
    EXPECT_GE(firstAt, 150 - 1);  // the beat at 160 ms; whole milliseconds
    EXPECT_FALSE(timer.Sleeping());
    EXPECT_LE(timer.remainingTime(), 40);
    ASSERT_TRUE(WaitFor([&] { return timeouts >= 4; }));
    EXPECT_EQ(timer.interval(), 40);
}

// A sleeper's wake-up may be bunched with others, as its owner chose; once
// woken, the timer has work for its beats and keeps them on time, until it
// sleeps again or starts afresh.
TEST(TickTimer, WokenItsBeatsArePrecise) {
    TickTimer timer;
    timer.setInterval(kBeat);
    timer.start();
    EXPECT_EQ(timer.Waker()->timerType(), Qt::CoarseTimer);
    timer.SleepFor(35'000);
    EXPECT_EQ(timer.Waker()->timerType(), Qt::CoarseTimer);
    timer.Wake();
    EXPECT_EQ(timer.Waker()->timerType(), Qt::PreciseTimer);
    timer.SleepFor(35'000);
    EXPECT_EQ(timer.Waker()->timerType(), Qt::CoarseTimer);
    timer.Wake();
    timer.start();
    EXPECT_EQ(timer.Waker()->timerType(), Qt::CoarseTimer);
    // Awake and started afresh (as after each tick), work makes the beat
    // precise where it stands.
    // Some of the interval passes first, so that a restart would show.
    QElapsedTimer waited;
    waited.start();
    while (timer.remainingTime() > kBeat - 50 && waited.elapsed() < 30'000) {
    }
    const int before = timer.remainingTime();
    ASSERT_LE(before, kBeat - 50);
    timer.Wake();
    EXPECT_EQ(timer.Waker()->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timer.isActive());
    EXPECT_LE(timer.remainingTime(), before);
}

} // namespace
