// The connection manager: validates the server fields, resolves the name,
// connects, reports every outcome and keeps the buttons and the Reconnect timer
// in step with the socket.
//
// An attempt runs to its end inside ConnectBtnClick, letting pending events run
// in place meanwhile; the send path and the Reconnect tick rely on getting
// control back only once the attempt has settled. While it runs, ConnectBtn is
// disabled and the Reconnect timer stopped, so nothing nested can start a
// second attempt.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include "app/ClientForm.h"
#include "common/Text.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
#include "platform/gui/Dialogs.h"

namespace {

// How long a name look-up may take before the attempt gives up on it.
constexpr double kLookupWaitSeconds = 0.75;
// Ports above this are refused by the chat servers this client talks to.
constexpr qint32 kHighestPort = 64435;

// The user name the settings start with; it must be replaced before connecting.
bool IsDefaultUserName(const QString& typed) { return text::Upper(text::FromUser(typed)) == "NEWUSER"; }

// Characters the user sees, once codes 0 to 32 are gone from both ends.
qsizetype TrimmedLength(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return QStringView(s).mid(b, e - b).toUcs4().size();
}

} // namespace

void TClientForm::ConnectBtnClick() {
    if (IsDefaultUserName(UserEd->text()) || TrimmedLength(UserEd->text()) < 2) {
        env_.dialogs->ErrorBox(this, QStringLiteral("Enter a user name that contains at least 2 characters"));
        UserEd->setFocus();
        return;
    }
    if (text::Trim(text::FromUser(ServerEdit->text())).isEmpty()) {
        env_.dialogs->ErrorBox(this, QStringLiteral("Server name not found!"));
        ServerEdit->setFocus();
        return;
    }
    const qint32 port = text::ReadNumber(text::FromUser(PortEdit->text()), -1);
    if (port < 1 || port > kHighestPort) {
        env_.dialogs->ErrorBox(this, QStringLiteral("Invalid port number!"));
        PortEdit->setFocus();
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window may be gone when a close ended the wait below.
    QPointer<TClientForm> self(this);
    auto finalStep = qScopeGuard([this, self] {
        if (self) SetTimerEnabled(Reconnect, ReconnectChk->isChecked());
        QApplication::restoreOverrideCursor();
    });

    RefreshIPCmb();
    CliSocket->Close();
    SetTimerEnabled(Reconnect, false);
    if (CliSocket->State() == SocketState::wsConnected) return;

    CliSocket->SetProto(QStringLiteral("tcp"));
    CliSocket->SetPort(PortEdit->text());
    CliSocket->SetAddr(ServerEdit->text());
    SetStatus(QStringLiteral("Attempting connection to ") + CliSocket->Addr() + QLatin1Char(':') +
              CliSocket->Port() + QStringLiteral(" at ") + TimeText());
    ConnectBtn->setEnabled(false);
    DisconnectButton->setEnabled(true);

    ResolvedAddr.clear();
    CliSocket->DnsLookup(ServerEdit->text());
    messageloop::ProcessMessages();
    if (!self) return;
    if (ResolvedAddr.isEmpty()) messageloop::WaitSeconds(kLookupWaitSeconds);
    if (!self) return;
    messageloop::ProcessMessages();
    if (!self) return;
    SetStatus(QStringLiteral("Attempting connection to ") + CliSocket->Addr() + QLatin1Char('/') + ResolvedAddr +
              QLatin1Char(':') + CliSocket->Port() + QStringLiteral(" at ") + TimeText());

    if (!ResolvedAddr.isEmpty()) {
        CliSocket->Connect();
    } else {
        ConnectBtn->setEnabled(true);
        DisconnectButton->setEnabled(false);
        const QString failed = QStringLiteral("DNS lookup for ") + CliSocket->Addr() + QStringLiteral(" failed at ") +
                               TimeText();
        SetStatus(failed);
        AddDisplayLine(failed);
    }

    // The socket's outcome events arrive inside this wait; a close of the
    // application ends it at once.
    messageloop::WaitUntil([&] { return !self || CliSocket->State() != SocketState::wsConnecting; });
}

void TClientForm::DisconnectButtonClick() {
    SetTimerEnabled(Reconnect, false);
    auto finalStep = qScopeGuard([this] { SetTimerEnabled(Reconnect, ReconnectChk->isChecked()); });
    ConnectBtn->setEnabled(true);
    CliSocket->Close();
    AddDisplayLineUntrimmed(CliSocket->Addr() + QLatin1Char('/') + ResolvedAddr + QLatin1Char(':') +
                            CliSocket->Port() + QStringLiteral(" disconnected by user"));
}

void TClientForm::CliSocketDnsLookupDone(int) { ResolvedAddr = CliSocket->DnsResult(); }

void TClientForm::CliSocketSessionConnected(quint16 errCode) {
    // Disabling first restarts the interval from the outcome.
    SetTimerEnabled(Reconnect, false);
    SetTimerEnabled(Reconnect, ReconnectChk->isChecked());
    IdleTicks = 0;

    if (errCode != 0) {
        // The closed event that follows puts the buttons back.
        const QString failed = QStringLiteral("Error, Can't connect to ") + ServerEdit->text() + QLatin1Char('/') +
                               ResolvedAddr + QLatin1Char(':') + PortEdit->text() + QLatin1Char(' ') + TimeText();
        SetStatus(failed);
        AddDisplayLine(failed);
        return;
    }

    const QString connected = QStringLiteral("Connected to ") + CliSocket->Addr() + QLatin1Char('/') + ResolvedAddr +
                              QLatin1Char(':') + CliSocket->Port() + QStringLiteral(" at ") + TimeText();
    SetStatus(connected);
    AddDisplayLine(connected);
    DisplayName = UserEd->text().isEmpty() ? CNameEd->text() : UserEd->text();
    RefreshIPCmb();
    DisconnectButton->setEnabled(true);
    ConnectBtn->setEnabled(false);
    // The server passes the log-on line on to the other clients as a log-on
    // notice, so it must be the first thing it hears from us.
    if (!TelNetChk->isChecked()) SendLine(".LOGON:" + text::FromUser(DisplayName));

    const QString user = UserEd->text();
    if (!user.isEmpty() && !IsDefaultUserName(user))
        SendCmb->setFocus();
    else
        UserEd->setFocus();
}

void TClientForm::CliSocketSessionClosed(quint16) {
    SetTimerEnabled(Reconnect, false);
    auto finalStep = qScopeGuard([this] { SetTimerEnabled(Reconnect, ReconnectChk->isChecked()); });
    DisconnectButton->setEnabled(false);
    ConnectBtn->setEnabled(true);
    const QString closed = CliSocket->Addr() + QLatin1Char('/') + ResolvedAddr + QLatin1Char(':') +
                           CliSocket->Port() + QStringLiteral(" closed at ") + TimeText();
    SetStatus(closed);
    AddDisplayLine(closed);
    IdleTicks = 0;
    finalStep.dismiss();
    SetTimerEnabled(Reconnect, ReconnectChk->isChecked());
    PlaySoundEvent(SoundEvent::Disconnect);
}

void TClientForm::RefreshIPCmb() {
    // Asked first, so that a failure leaves the box as it was.
    const QStringList addresses = ClientSocket::LocalIPList();
    IPCmb->clear();
    IPCmb->addItems(addresses);
    if (IPCmb->isEditable())
        IPCmb->setEditText(addresses.first());
    else
        IPCmb->setCurrentIndex(0);
}
