// The Timer1 tick on the real window: the queue drained into the display in
// order, the chirp decision, both clocks, and a line whose handling fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <utility>

#include "app/ChatDisplay.h"
#include "platform/TickTimer.h"
#include "support/ConnectedForm.h"

namespace {

// 14:03:27 at two hours east of Greenwich: the UTC clock shows 12:03:27.
QDateTime T0() { return QDateTime(QDate(2024, 5, 6), QTime(14, 3, 27), Qt::OffsetFromUTC, 2 * 3600); }

class DrainForm : public ::testing::Test {
protected:
    void SetUp() override {
        session.h.clock.fixed = std::make_unique<QDateTime>(T0());
        f = &session.Start(QStringLiteral("Tom"));
        f->Beeponconnect1->setChecked(false);  // the chirp is a tone then
    }
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    void Queue(const QList<QByteArray>& lines) {
        for (const QByteArray& l : lines) f->IncomingLines.push_back(l);
    }
    int Chirps() const { return int(session.Sounds().count(QStringLiteral("Chirp"))); }

    ConnectedForm session;
    TClientForm* f = nullptr;
};

TEST_F(DrainForm, ReceivedLinesReachTheDisplayInOrder) {
    ASSERT_TRUE(session.Connect());
    f->IdleTicks = 7;
    session.server.Send(0, "(10.0.0.5)<Ann>one\r\n<Ann>tw");
    session.server.Send(0, "o\r\nx\r\n(10.0.0.5)<Ann>three\r\n");
    ASSERT_TRUE(WaitFor([&] { return f->DisplayMemo->Lines().contains(QStringLiteral("<Ann>three")); }));
    const QStringList lines = f->DisplayMemo->Lines();
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"<Ann>one", "<Ann>two", "<Ann>three"}));
    EXPECT_EQ(f->IdleTicks, 0);
    EXPECT_TRUE(f->IncomingLines.empty());
}

// A flood fills the queue only up to its mark; the rest waits with the socket
// until a tick has made room, and then arrives in order.
TEST_F(DrainForm, FullQueueLeavesBytesWithTheSocket) {
    ASSERT_TRUE(session.Connect());
    TClientForm::SetTimerEnabled(f->Timer1, false);  // only this test drains
    f->IncomingHighWater = 3;
    int events = 0;
    f->CliSocket->OnDataAvailable = [this, &events](quint16 e) {
        ++events;
        f->CliSocketDataAvailable(e);
    };
    session.server.Send(0, "<Ann>a1\r\n<Ann>a2\r\n<Ann>a3\r\n<Ann>a4\r\n");
    ASSERT_TRUE(WaitFor([&] { return f->IncomingLines.size() >= 3; }));
    const size_t queued = f->IncomingLines.size();
    const int seen = events;
    session.server.Send(0, "<Ann>b1\r\n");
    ASSERT_TRUE(WaitFor([&] { return events > seen; }));
    EXPECT_EQ(f->IncomingLines.size(), queued);
    EXPECT_EQ(f->Rx.RxLength, 0);

    f->Timer1Timer();
    ASSERT_TRUE(WaitFor([&] { return f->DisplayMemo->Lines().contains(QStringLiteral("<Ann>b1")); }));
    const QStringList lines = f->DisplayMemo->Lines();
    EXPECT_EQ(lines.mid(lines.size() - 5), (QStringList{"<Ann>a1", "<Ann>a2", "<Ann>a3", "<Ann>a4", "<Ann>b1"}));
}

// A large queue drains in one tick and leaves the display as if each line
// had been added in turn: the newest 151 lines.
TEST_F(DrainForm, LargeQueueLeavesTheNewestLines) {
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = "<Ann>line " + QByteArray::number(i);
        f->IncomingLines.push_back(line);
        if (i >= 3000 - 151) expected << QString::fromLatin1(line);
    }
    f->Timer1Timer();
    EXPECT_TRUE(f->IncomingLines.empty());
    EXPECT_EQ(f->DisplayMemo->Lines(), expected);
}

TEST_F(DrainForm, ChirpsAtMostOncePerTickAndNotTooSoon) {
    struct {
        const char* name;
        bool chirpBox;
        bool nested;  // a tick that runs while another one drains
        int lines;
        qint64 msSinceTone;
        int chirps;
    } const cases[] = {
        {"lines drained", true, false, 3, 2000, 1},
        {"many lines, one chirp", true, false, 200, 2000, 1},
        {"empty tick", true, false, 0, 60000, 0},
        {"exactly one second", true, false, 3, 1000, 0},
        {"just over one second", true, false, 3, 1001, 1},
        {"half a second", true, false, 3, 500, 0},
        {"box off", false, false, 3, 60000, 0},
        {"nested tick", true, true, 3, 60000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.h.sound.calls.clear();
        f->IncomingLines.clear();
        f->ChirpChk->setChecked(c.chirpBox);
        f->LastToneTime = T0().addMSecs(-c.msSinceTone);
        for (int i = 0; i < c.lines; ++i) f->IncomingLines.push_back("<Ann>l" + QByteArray::number(i));
        f->Draining = c.nested;
        f->Timer1Timer();
        EXPECT_EQ(Chirps(), c.chirps);
        EXPECT_EQ(f->IncomingLines.size(), c.nested ? size_t(c.lines) : 0u);
        EXPECT_EQ(f->Draining, c.nested);
        EXPECT_TRUE(f->Timer1->isActive());
        f->Draining = false;
    }
}

// The chirp tone moves LastToneTime, so the next tick within the second is silent.
TEST_F(DrainForm, ChirpToneHoldsOffTheNextChirp) {
    f->ChirpChk->setChecked(true);
    f->LastToneTime = T0().addSecs(-5);
    Queue({"<Ann>a1"});
    f->Timer1Timer();
    ASSERT_EQ(Chirps(), 1);
    EXPECT_EQ(f->LastToneTime, T0());
    Queue({"<Ann>a2"});
    f->Timer1Timer();
    EXPECT_EQ(Chirps(), 1);
    *session.h.clock.fixed = T0().addMSecs(1500);
    Queue({"<Ann>a3"});
    f->Timer1Timer();
    EXPECT_EQ(Chirps(), 2);
}

TEST_F(DrainForm, EmptyTickRefreshesBothClocks) {
    f->LocalLbl->setText(QString());
    f->ZuluLbl->setText(QString());
    TClientForm::SetTimerEnabled(f->Timer1, false);
    f->Timer1Timer();
    EXPECT_EQ(f->LocalLbl->text(), "14:03:27");
    EXPECT_EQ(f->ZuluLbl->text(), "12:03:27z");
    EXPECT_EQ(f->UtcNow(), T0());
    EXPECT_EQ(f->UtcNow().timeSpec(), Qt::UTC);
    EXPECT_TRUE(f->Timer1->isActive());
}

// An idle tick changes nothing until the clocks' next second, so Timer1
// sleeps through the beats before it. Whatever gives the next tick work
// brings the next beat back: a receive that queues a line, the partial line
// a closed connection leaves, a drain between ticks. A partial line that
// only waits for the rest does not.
TEST_F(DrainForm, IdleTicksSleepUntilTheClocksChangeAndLinesWakeThem) {
    ASSERT_TRUE(session.Connect());
    f->Timer1->setTimerType(Qt::PreciseTimer);  // a coarse one may be 5 % late
    // 300 ms into the second: the clocks change on the beat at 750 ms.
    session.h.clock.fixed = std::make_unique<QDateTime>(T0().addMSecs(300));
    const std::pair<const char*, std::function<void()>> wakers[] = {
        {"a receive that queues a line",
         [&] {
             Queue({"<Ann>one"});
             f->CliSocketDataAvailable(0);
         }},
        {"the partial line a close leaves",
         [&] {
             session.server.Send(0, "<Ann>two");
             ASSERT_TRUE(WaitFor([&] { return f->Rx.RxLength > 0; }));
             EXPECT_TRUE(f->Timer1->Sleeping()) << "the rest of the line may come later";
             f->FinishReceiving();
         }},
        {"a drain between ticks",
         [&] {
             Queue({"<Ann>three"});
             f->EarlyDrain();
         }},
    };
    for (const auto& [name, wake] : wakers) {
        f->RxLinePool.Give(QByteArray(60, 'x'));  // spare buffers of a burst
        TClientForm::SetTimerEnabled(f->Timer1, false);
        f->Timer1Timer();  // nothing to show, the clocks as they were
        ASSERT_TRUE(f->Timer1->Sleeping()) << name;
        EXPECT_EQ(f->RxLinePool.Spare(), 0u) << "an idle window keeps no spare buffers";
        wake();
        EXPECT_FALSE(f->Timer1->Sleeping()) << name;
        EXPECT_TRUE(f->Timer1->isActive()) << name;
        EXPECT_LE(f->Timer1->remainingTime(), 250) << name;
    }
    ASSERT_TRUE(WaitFor([&] { return f->DisplayMemo->toPlainText().endsWith("<Ann>one\n<Ann>two\n<Ann>three"); }));

    // With the real clock the captions still change every second.
    session.h.clock.fixed.reset();
    const QString shown = f->LocalLbl->text();
    ASSERT_TRUE(WaitFor([&] { return f->LocalLbl->text() != shown; }));
    const QString next = f->LocalLbl->text();
    ASSERT_TRUE(WaitFor([&] { return f->LocalLbl->text() != next; }));
}

// A flood is drained as soon as the queue reaches its mark, not at the next
// tick (which here would come only after an hour): every line arrives once and
// in order, reading goes on after each drain, and the burst chirps once.
TEST_F(DrainForm, FullQueueDrainsAtOnceInOrder) {
    ASSERT_TRUE(session.Connect());
    f->Timer1->setInterval(3600 * 1000);
    f->Timer1->start();
    f->IncomingHighWater = 50;
    f->ChirpChk->setChecked(true);
    f->LastToneTime = T0().addSecs(-5);
    f->Logchat1->setChecked(true);
    int earlyDrains = 0;
    QObject::connect(f->EarlyDrainTimer(), &QTimer::timeout, [&] { ++earlyDrains; });

    constexpr int kLines = 2000;
    QByteArray burst, expected;
    for (int i = 0; i < kLines; ++i) {
        const QByteArray line = "<Ann>line " + QByteArray::number(i);
        burst += "(10.0.0.5)" + line + "\r\n";
        expected += line + "\r\n";
    }
    session.server.Send(0, burst);
    const QString log = QStringLiteral("A20240506Chat.txt");
    // The flood takes as long as the machine needs (many drains, in a
    // sanitizer build on a busy machine well beyond the usual bound): the wait
    // is for every line to be handled (logged or waiting for the log's next
    // write) or queued, with the bound the flood tests use.
    const auto handled = [&] {
        return session.h.ReadFile(log).count("\r\n") + f->ChatLogBatch.Lines();
    };
    ASSERT_TRUE(WaitFor([&] { return handled() + qsizetype(f->IncomingLines.size()) == kLines; }, 120000))
        << handled() << " handled, " << f->IncomingLines.size() << " queued";
    EXPECT_GE(earlyDrains, 2);

    f->Timer1Timer();  // what is still queued (fewer than the mark) waits for a tick
    EXPECT_EQ(session.h.ReadFile(log), expected);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "<Ann>line 1999");
    EXPECT_EQ(Chirps(), 1);
}

// The early drain leaves a drain under way alone, and none is started while
// Timer1 is stopped (during a tick, or once the window closes).
TEST_F(DrainForm, EarlyDrainOnlyBesideARunningTimer) {
    struct {
        const char* name;
        bool draining;
        bool timerRunning;
        bool scheduled;
        bool drained;
    } const cases[] = {
        {"queue at its mark", false, true, true, true},
        {"a drain under way", true, true, true, false},
        {"timer stopped", false, false, false, false},
    };
    f->IncomingHighWater = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->IncomingLines.clear();
        for (int i = 0; i < 25; ++i) f->IncomingLines.push_back("<Ann>l" + QByteArray::number(i));
        f->Timer1->setInterval(3600 * 1000);
        TClientForm::SetTimerEnabled(f->Timer1, c.timerRunning);
        f->Draining = c.draining;
        f->CliSocketDataAvailable(0);
        EXPECT_EQ(f->EarlyDrainTimer()->isActive(), c.scheduled);
        ASSERT_TRUE(WaitFor([&] { return !f->EarlyDrainTimer()->isActive(); }));
        EXPECT_EQ(f->IncomingLines.empty(), c.drained);
        if (c.drained) {
            EXPECT_EQ(f->DisplayMemo->Lines().last(), "<Ann>l24");
        }
        f->Draining = false;
    }
}

// An early drain handles the lines at once but is not a tick: Timer1 keeps
// its rhythm, and showing the lines, the chirp and the clocks wait for the
// next tick, as they would for lines that came in slowly.
TEST_F(DrainForm, EarlyDrainLeavesShowingChirpAndClocksToTheTick) {
    // Nothing else may paint the window meanwhile: a paint would show the lines.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    f->ChirpChk->setChecked(true);
    f->LastToneTime = T0().addSecs(-5);
    f->IncomingHighWater = 20;
    f->LocalLbl->setText(QString());
    QCoreApplication::processEvents();
    const QString shownBefore = f->DisplayMemo->toPlainText();
    constexpr int kHour = 3600 * 1000;
    f->Timer1->setInterval(kHour);
    f->Timer1->setTimerType(Qt::PreciseTimer);  // a coarse one counts whole seconds
    f->Timer1->start();
    ASSERT_TRUE(WaitFor([&] { return f->Timer1->remainingTime() < kHour - 200; }));

    for (int i = 0; i < 25; ++i) f->IncomingLines.push_back("<Ann>l" + QByteArray::number(i));
    f->CliSocketDataAvailable(0);
    ASSERT_TRUE(WaitFor([&] { return f->IncomingLines.empty() && !f->EarlyDrainTimer()->isActive(); }));
    EXPECT_LT(f->Timer1->remainingTime(), kHour - 200);  // not started again
    EXPECT_EQ(f->DisplayMemo->toPlainText(), shownBefore);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "<Ann>l24");  // the display's lines already
    EXPECT_EQ(Chirps(), 0);
    EXPECT_EQ(f->LocalLbl->text(), QString());

    f->Timer1Timer();  // finds the queue empty
    EXPECT_TRUE(f->DisplayMemo->toPlainText().endsWith("<Ann>l23\n<Ann>l24"));
    EXPECT_EQ(Chirps(), 1);
    EXPECT_EQ(f->LocalLbl->text(), "14:03:27");
    f->Timer1Timer();  // nothing arrived since: no chirp
    EXPECT_EQ(Chirps(), 1);
    QApplication::setCursorFlashTime(flashTime);
}

// A reply lets the message loop run in the middle of an early drain; a tick
// that comes then waits for the drain to end, as no tick runs during a drain,
// and runs right after it.
TEST_F(DrainForm, ATickDuringAnEarlyDrainWaitsForItsEnd) {
    f->LocalLbl->setText(QString());
    f->Timer1->setInterval(0);  // due at every pass of the message loop
    f->Timer1->start();
    QStringList clockDuringDrain;
    QObject::connect(f->Timer1, &TickTimer::timeout, f, [&] {
        if (f->Draining) clockDuringDrain << f->LocalLbl->text();
    });
    Queue({"<Ann>one", "<Ann>all?", "<Ann>three"});
    f->EarlyDrain();
    // The attention reply let the loop run: the tick came, and did nothing.
    ASSERT_FALSE(clockDuringDrain.isEmpty());
    EXPECT_EQ(clockDuringDrain, QStringList(clockDuringDrain.size(), QString()));
    // Then it ran: the clocks, and the lines shown.
    EXPECT_EQ(f->LocalLbl->text(), "14:03:27");
    EXPECT_TRUE(f->DisplayMemo->toPlainText().endsWith("<Ann>one\n<Ann>all?\n<Ann>three"));
    f->Timer1->setInterval(250);
}

// A clock that fails once, when it is next read: the who reply reads it, so
// the error escapes from the handling of that line.
class FailingOnceClock : public TestClock {
public:
    QDateTime Now() const override {
        if (failNext) {
            failNext = false;
            throw std::runtime_error("clock gone");
        }
        return TestClock::Now();
    }
    mutable bool failNext = false;
};

TEST(DrainFailure, LineThatRaisesDoesNotStopLaterTicks) {
    FailingOnceClock clock;
    clock.fixed = std::make_unique<QDateTime>(T0());
    FormHarness h;
    FormEnvironment env = h.Env();
    env.clock = &clock;
    TClientForm& f = h.Start(env);
    f.TelNetChk->setChecked(false);
    f.ZuluLbl->setText(QString());
    TClientForm::SetTimerEnabled(f.Timer1, false);
    f.IncomingLines = {"<Bob>first", "<Bob>who?", "<Bob>third"};

    clock.failNext = true;
    f.Guarded([&] { f.Timer1Timer(); });
    ASSERT_EQ(h.dialogs.standardErrors.size(), 1);
    EXPECT_EQ(h.dialogs.standardErrors[0], "clock gone");
    EXPECT_EQ(f.DisplayMemo->Lines().mid(f.DisplayMemo->Lines().size() - 2),
              (QStringList{"<Bob>first", "<Bob>who?"}));
    EXPECT_EQ(f.IncomingLines, ReceivedLines{"<Bob>third"});
    EXPECT_FALSE(f.Draining);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(f.ZuluLbl->text(), "12:03:27z");

    f.Guarded([&] { f.Timer1Timer(); });
    EXPECT_EQ(h.dialogs.standardErrors.size(), 1);
    EXPECT_EQ(f.DisplayMemo->Lines().last(), "<Bob>third");
    EXPECT_TRUE(f.IncomingLines.empty());
}

} // namespace
