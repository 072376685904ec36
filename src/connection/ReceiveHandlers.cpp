// The two halves of receiving, joined only by the queue: the data-available
// handler cuts received bytes into queued lines and touches nothing visible;
// the 250 ms tick drains the queue into the line handler, shows the lines,
// decides whether to chirp and refreshes both clocks.
#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <exception>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/TickTimer.h"

void TClientForm::CliSocketDataAvailable(quint16) {
    // A peer faster than the display would otherwise grow the queue without
    // bound and make the next tick as long as the backlog. The bytes left
    // unread stay with the socket; a drain makes room and asks for them again.
    if (IncomingLines.size() < IncomingHighWater) {
        const auto read = [this](char* dest, qint64 room) { return CliSocket->Receive(dest, room); };
        // Everything the socket holds is taken in this one event, a buffer at
        // a time: a reminder event for every buffer's worth cost a flood a
        // sixth of its processing.
        bool took = false;
        while (IncomingLines.size() < IncomingHighWater && Rx.Receive(read, TermMode, IncomingLines)) took = true;
        if (took) IdleTicks = 0;
    }
    if (!IncomingLines.empty()) Timer1->Wake();  // the next tick has lines to show
    // A full queue is drained at once rather than at the next tick, so that a
    // flood moves at the speed of the drain. A stopped Timer1 means a tick is
    // under way (its drain takes the lines) or the window is closing.
    if (IncomingLines.size() >= IncomingHighWater && Timer1->isActive() && !EarlyDrainTimer()->isActive())
        EarlyDrainTimer()->start();
}

void TClientForm::FinishReceiving() {
    // What the peer sent before its close may still wait with the socket, past
    // the queue's mark; it is taken now, since the next connection releases the
    // socket. Then the partial line held goes out as a line of its own rather
    // than being glued to the first line of the next connection.
    const auto read = [this](char* dest, qint64 room) { return CliSocket->Receive(dest, room); };
    while (Rx.Receive(read, TermMode, IncomingLines)) {
    }
    Rx.Finish(TermMode, IncomingLines);
    if (!IncomingLines.empty()) Timer1->Wake();
}

QTimer* TClientForm::EarlyDrainTimer() {
    if (!earlyDrain_) {
        earlyDrain_ = new QTimer(this);
        earlyDrain_->setSingleShot(true);
        earlyDrain_->setInterval(0);
        connect(earlyDrain_, &QTimer::timeout, this, [this] {
            if (Timer1->isActive() && !Draining) Guarded([this] { EarlyDrain(); });
        });
    }
    return earlyDrain_;
}

// Empties a full queue between two ticks. It is not a tick: Timer1 keeps its
// rhythm, and the display's catch-up, the chirp and the clocks wait for the
// next one, as they would for lines that came in slowly. The lines are
// handled (answered, gathered for the log) now; the log holds them before the
// display shows any of them.
void TClientForm::EarlyDrain() {
    std::exception_ptr failure;
    earlyDraining_ = true;
    DrainIncoming(false, failure);
    earlyDraining_ = false;
    // A tick that came while a reply let the message loop run waited for the
    // drain, as no tick runs during one; it runs now, unless a line failed
    // (the rest of the queue then waits for the next tick, as after a tick).
    if (tickWaiting_) {
        tickWaiting_ = false;
        if (!failure) Timer1Timer();
    }
    if (failure) std::rethrow_exception(failure);
}

// Hands every queued line to the line handler, in order. A line whose
// handling throws is gone; what throws is kept in `failure` and the rest of
// the queue waits. `show`: the display catches up at the end of the drain.
void TClientForm::DrainIncoming(bool show, std::exception_ptr& failure) {
    // A drain nested in a line's handling (the handler and the send path let
    // the message loop run) leaves the queue to the drain already under way.
    if (Draining || IncomingLines.empty()) return;
    Draining = true;
    // The display lays out only what is still shown when the batch ends.
    DisplayMemo->BeginBatch();
    try {
        // Lines queued meanwhile by nested data events join this drain.
        while (!IncomingLines.empty()) {
            ReceivedLine line = std::move(IncomingLines.front());
            IncomingLines.pop_front();
            // trims the display as it adds the line
            HandleIncomingLine(std::move(line.bytes), line.continued);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Draining = false;
    drainedSinceTick_ = true;
    Timer1->Wake();  // the next tick shows these lines and may chirp
    // The log gets the lines when the display is about to show them (at the
    // end of a tick's drain, or at a paint after an early one), and at the
    // latest at the end of the next tick: a flood reaches the file in a few
    // large writes instead of one per early drain.
    DisplayMemo->EndBatch(show);
    // Reading paused while the queue was full; the room is there now.
    CliSocket->RemindDataAvailable();
}

void TClientForm::Timer1Timer() {
    if (earlyDraining_) {
        tickWaiting_ = true;
        return;
    }
    SetTimerEnabled(Timer1, false);
    std::exception_ptr failure;
    DrainIncoming(true, failure);
    // Lines an early drain took since the last tick show now, and every line
    // handled so far reaches the log, shown or not.
    DisplayMemo->CatchUp();
    CloseChatLog();
    const bool drained = drainedSinceTick_;
    drainedSinceTick_ = false;

    if (ChirpChk->isChecked() && drained) {
        const QDateTime now = env_.clock->Now();
        if (!LastToneTime.isValid() || LastToneTime.msecsTo(now) > 1000) {
            PlaySoundEvent(SoundEvent::Chirp);
            messageloop::ProcessMessages();
        }
    }
    SetTimerEnabled(Timer1, true);
    RefreshClocks();
    SleepUntilTheClocksChange();

    if (failure) std::rethrow_exception(failure);
}

// A tick that finds nothing queued, nothing handled since the last one and
// the clocks showing the current second changes nothing at all. The ticks
// from here to the next second would all be such ticks, unless lines come;
// Timer1 sleeps through them, and the arrival of a line wakes it for the
// next beat. So an idle window wakes once a second, on the beat on which
// its clocks change, rather than four times.
void TClientForm::SleepUntilTheClocksChange() {
    if (!IncomingLines.empty() || drainedSinceTick_ || Draining) return;
    // What a burst left spare is not needed while idle.
    RxLinePool.Clear();
    ChatLogBatch.Release();
    const qint64 ms = env_.clock->UtcMSecs();
    const qint64 intoSecond = ((ms % 1000) + 1000) % 1000;
    Timer1->SleepFor(1000 - intoSecond);
}

QDateTime TClientForm::UtcNow() const { return env_.clock->UtcNow(); }

// The captions show whole seconds: the ticks within a second find them as
// they were set and leave them, so that an idle window works out the local
// time (a time-zone lookup) and formats the captions once a second rather
// than at every tick.
void TClientForm::RefreshClocks() {
    const QDateTime utc = UtcNow();
    const qint64 second = utc.toSecsSinceEpoch();
    if (second == clocksSecond_ && LocalLbl->text() == clocksLocal_ && ZuluLbl->text() == clocksZulu_) return;
    clocksSecond_ = second;
    clocksLocal_ = TimeText();
    clocksZulu_ = HhNnSs(utc) + QLatin1Char('z');
    LocalLbl->setText(clocksLocal_);
    ZuluLbl->setText(clocksZulu_);
}
