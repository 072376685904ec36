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
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <QFileInfo>

#include "app/ClientForm.h"
#include "common/Text.h"
#include "connection/TrustStore.h"
#include "platform/ClientSocket.h"
#include "platform/MessageLoop.h"
#include "platform/gui/Dialogs.h"

namespace {

// How long a name look-up may take before the attempt gives up on it: about as
// long as the system resolver itself tries (a cold cache, a far name server),
// so a slow answer is waited for instead of being thrown away.
constexpr int kLookupWaitMs = 10000;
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

// A server written "tls://host" is reached over TLS; the scheme is no part
// of the host, so the status texts show the host alone.
const QString kTlsScheme = QStringLiteral("tls://");

bool HasTlsScheme(const QString& box) {
    return text::Trim(text::FromUser(box)).toLower().startsWith(kTlsScheme.toLatin1());
}

// The server box without its scheme, blanks and all as typed.
QString WithoutScheme(const QString& box) {
    if (!HasTlsScheme(box)) return box;
    const qsizetype at = box.indexOf(kTlsScheme, 0, Qt::CaseInsensitive);
    return box.left(at) + box.mid(at + kTlsScheme.size());
}

} // namespace

QString TClientForm::TrustedCertificatesPath() const {
    // Beside the settings, wherever they are kept.
    return QFileInfo(IniPath).absolutePath() + QStringLiteral("/TrustedCertificates.txt");
}

void TClientForm::ConnectBtnClick() {
    if (IsDefaultUserName(UserEd->text()) || TrimmedLength(UserEd->text()) < 2) {
        env_.dialogs->ErrorBox(this, QStringLiteral("Enter a user name that contains at least 2 characters"));
        UserEd->setFocus();
        return;
    }
    const bool tls = HasTlsScheme(ServerEdit->text());
    const QString host = WithoutScheme(ServerEdit->text());
    if (text::Trim(text::FromUser(host)).isEmpty()) {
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

    CliSocket->SetProto(tls ? QStringLiteral("tls") : QStringLiteral("tcp"));
    CliSocket->SetPort(PortEdit->text());
    CliSocket->SetAddr(host);
    const QString trustPath = TrustedCertificatesPath();
    CliSocket->TrustedFingerprint = [trustPath](const QString& h, quint16 p) { return TrustStore(trustPath).Find(h, p); };
    SetStatus(QStringLiteral("Attempting connection to ") + CliSocket->Addr() + QLatin1Char(':') +
              CliSocket->Port() + QStringLiteral(" at ") + TimeText());
    ConnectBtn->setEnabled(false);
    DisconnectButton->setEnabled(true);

    ResolvedAddr.clear();
    lookupCancelled_ = false;
    CliSocket->DnsLookup(host);
    messageloop::ProcessMessages();
    if (!self) return;
    // The window stays alive while the resolver works; Disconnect cancels it.
    const QDeadlineTimer lookupDeadline(kLookupWaitMs);
    messageloop::WaitUntil(
        [&] { return !self || !CliSocket->LookupPending() || lookupDeadline.hasExpired(); });
    if (!self || messageloop::AppEnding()) return;
    if (lookupCancelled_) {
        // The user ended the attempt; the disconnect line said all there is.
        ConnectBtn->setEnabled(true);
        DisconnectButton->setEnabled(false);
        return;
    }
    if (CliSocket->LookupPending()) CliSocket->CancelLookup();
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
    if (!self || messageloop::AppEnding()) return;
    // Asked only once the attempt has settled, so that no box waits inside a
    // socket event.
    const CertificateProblem problem = CliSocket->TakeCertificateProblem();
    if (problem.IsSet()) AskAboutCertificate(problem);
}

void TClientForm::AskAboutCertificate(const CertificateProblem& problem) {
    const QString where = problem.host + QLatin1Char(':') + QString::number(problem.port);
    // Auto reconnect would otherwise put the same box up at every tick; the
    // display still says why each attempt failed.
    const QString shown = where + QLatin1Char(' ') + problem.fingerprint;
    if (certificatesShown_.contains(shown)) return;
    certificatesShown_ << shown;
    if (problem.Changed()) {
        env_.dialogs->ErrorBox(
            this, QStringLiteral("The certificate of ") + where +
                      QStringLiteral(" has changed since you trusted it. Someone may be listening in on the "
                                     "connection, so it was not made.\n\nTrusted SHA-256 fingerprint:\n") +
                      problem.trustedFingerprint + QStringLiteral("\n\nOffered now:\n") + problem.fingerprint +
                      QStringLiteral("\n\nIf the server's owner has changed it, remove the line for ") + where +
                      QStringLiteral(" from ") + TrustedCertificatesPath() + QStringLiteral(" and connect again."));
        return;
    }
    const bool trust = env_.dialogs->ErrorQuestion(
        this, QStringLiteral("The certificate of ") + where + QStringLiteral(" could not be verified: ") +
                  problem.reasons.join(QStringLiteral(", ")) +
                  QStringLiteral(". The connection was not made.\n\nSHA-256 fingerprint:\n") + problem.fingerprint +
                  QStringLiteral("\n\nTrust exactly this certificate for ") + where +
                  QStringLiteral(" from now on and connect? Answer Yes only if the fingerprint is the one the "
                                 "server's owner gave you."));
    if (!trust) return;
    const QString error = TrustStore(TrustedCertificatesPath()).Trust(problem.host, problem.port, problem.fingerprint);
    if (!error.isEmpty()) {
        env_.dialogs->ErrorBox(this, error);
        return;
    }
    // The attempt that asked has ended; the next one runs on its own.
    QPointer<TClientForm> self(this);
    QTimer::singleShot(0, this, [this, self] {
        if (self && ConnectBtn->isEnabled()) Guarded([this] { ConnectBtnClick(); });
    });
}

void TClientForm::DisconnectButtonClick() {
    SetTimerEnabled(Reconnect, false);
    auto finalStep = qScopeGuard([this] { SetTimerEnabled(Reconnect, ReconnectChk->isChecked()); });
    ConnectBtn->setEnabled(true);
    if (CliSocket->LookupPending()) lookupCancelled_ = true;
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
        const QString failed = QStringLiteral("Error, Can't connect to ") + WithoutScheme(ServerEdit->text()) + QLatin1Char('/') +
                               ResolvedAddr + QLatin1Char(':') + PortEdit->text() + QLatin1Char(' ') + TimeText();
        SetStatus(failed);
        AddDisplayLine(failed);
        // Why, in the user's words, on a line of its own.
        const QString reason = CliSocket->FailureReason();
        if (!reason.isEmpty()) AddDisplayLine(reason);
        return;
    }

    // The address actually reached, which need not be the name's first one.
    if (!CliSocket->PeerAddr().isEmpty()) ResolvedAddr = CliSocket->PeerAddr();
    QString connected = QStringLiteral("Connected to ") + CliSocket->Addr() + QLatin1Char('/') + ResolvedAddr +
                        QLatin1Char(':') + CliSocket->Port() + QStringLiteral(" at ") + TimeText();
    if (!CliSocket->TlsVersion().isEmpty()) connected += QStringLiteral(" (") + CliSocket->TlsVersion() + QLatin1Char(')');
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
    FinishReceiving();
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
