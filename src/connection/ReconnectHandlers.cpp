// Keep-alive and automatic reconnection, driven by the Reconnect timer while
// "Auto reconnect" is checked.
//
// IdleTicks counts Reconnect ticks since data last arrived (the receive half
// and the connection events reset it). Arming the timer always means enabling
// it exactly when the box is checked, so it never runs with the box off.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/ClientForm.h"
#include "platform/ClientSocket.h"

namespace {

// Runs its action when the scope ends, also by an exception: the closing steps
// of a tick happen whatever the reconnect attempt did.
template <typename F>
class AtScopeEnd {
public:
    explicit AtScopeEnd(F f) : f_(std::move(f)) {}
    ~AtScopeEnd() noexcept(false) {
        // An error already on its way out wins; one raised by the closing
        // steps themselves must not end the program.
        if (std::uncaught_exceptions() > pending_) {
            try {
                f_();
            } catch (...) {
            }
        } else {
            f_();
        }
    }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    F f_;
    int pending_ = std::uncaught_exceptions();
};

} // namespace

void TClientForm::ReconnectTimer() {
    const bool armedByUser = ReconnectChk->isChecked();
    if (armedByUser) {
        ++IdleTicks;
        ReconnectLbl->setText(QString::number(qint64(IdleTicks) * 10));
    } else {
        ReconnectLbl->setText(QStringLiteral("..."));
        IdleTicks = 0;
    }

    // No second tick may start while this one waits for a connection.
    SetTimerEnabled(Reconnect, false);

    AtScopeEnd closing([this] {
        SetTimerEnabled(Reconnect, ReconnectChk->isChecked());
        // The threshold grows with the name so that clients of different users
        // do not all speak up on the same tick.
        if (ReconnectChk->isChecked() && IdleTicks > 57 + UserEd->text().size()) {
            // The count restarts even when the line cannot be sent. It goes
            // only on an open connection: reconnecting is the tick's own job.
            AtScopeEnd reset([this] {
                IdleTicks = 0;
                ReconnectLbl->setText(QStringLiteral("0"));
            });
            const QByteArray keepAlive =
                TelNetChk->isChecked() ? QByteArray() : QByteArray("ID ") + TimeText().toLatin1();
            SendLineIfConnected(keepAlive);
        }
    });

    if (ReconnectChk->isChecked() && CliSocket->State() != SocketState::wsConnected) {
        if (DisconnectButton->isEnabled()) DisconnectButtonClick();
        // Returns only once the attempt has settled.
        if (ConnectBtn->isEnabled()) ConnectBtnClick();
    }
}

void TClientForm::ReconnectChkClick() {
    SetTimerEnabled(Reconnect, ReconnectChk->isChecked());
    IdleTicks = 0;
}
