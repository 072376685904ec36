// The two halves of receiving, joined only by the queue: the data-available
// handler cuts received bytes into queued lines and touches nothing visible;
// the 250 ms tick drains the queue into the line handler, decides whether to
// chirp and refreshes both clocks.
#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <exception>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"

void TClientForm::CliSocketDataAvailable(quint16) {
    // A peer faster than the display would otherwise grow the queue without
    // bound and make the next tick as long as the backlog. The bytes left
    // unread raise this event again, and the next tick makes room.
    if (IncomingLines.size() >= IncomingHighWater) return;
    const auto read = [this](char* dest, qint64 room) { return CliSocket->Receive(dest, room); };
    if (Rx.Receive(read, TermMode, IncomingLines)) IdleTicks = 0;
}

void TClientForm::Timer1Timer() {
    SetTimerEnabled(Timer1, false);
    bool drained = false;
    std::exception_ptr failure;

    // A tick nested in a line's handling (the handler and the send path let
    // the message loop run) leaves the queue to the drain already under way.
    if (!Draining && !IncomingLines.empty()) {
        Draining = true;
        drained = true;
        // The display lays out only what is still shown when the batch ends.
        DisplayMemo->BeginBatch();
        try {
            // Lines queued meanwhile by nested data events join this drain.
            while (!IncomingLines.empty()) {
                const QByteArray line = std::move(IncomingLines.front());
                IncomingLines.pop_front();
                HandleIncomingLine(line);  // trims the display as it adds the line
            }
        } catch (...) {
            // The failing line is gone; the rest wait for the next tick.
            failure = std::current_exception();
        }
        Draining = false;
        DisplayMemo->EndBatch();
    }

    if (ChirpChk->isChecked() && drained) {
        const QDateTime now = env_.clock->Now();
        if (!LastToneTime.isValid() || LastToneTime.msecsTo(now) > 1000) {
            PlaySoundEvent(SoundEvent::Chirp);
            messageloop::ProcessMessages();
        }
    }
    SetTimerEnabled(Timer1, true);
    LocalLbl->setText(TimeText());
    ZuluLbl->setText(HhNnSs(UtcNow()) + QLatin1Char('z'));

    if (failure) std::rethrow_exception(failure);
}

QDateTime TClientForm::UtcNow() const { return env_.clock->UtcNow(); }
