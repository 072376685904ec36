// The send path: every line that leaves the client goes through SendLine, which
// connects first when needed, frames the line and hands it to the socket in one
// piece, unless the server has left a megabyte unread. What the client says by
// itself (replies, the keep-alive) goes only on an open connection; only the
// user's own lines may open one. Also the send box with its history, Send File
// and the terminator choice.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <stdexcept>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "app/RadioGroup.h"
#include "common/Text.h"
#include "connection/LineProtocol.h"
#include "persist/ListFile.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/gui/Dialogs.h"

namespace {

constexpr int kHistoryMax = 12;
// Send File gives up on a server that has taken nothing for this long.
constexpr qint64 kSendFileStallMs = 30000;

// The connect handler shows the busy cursor while it works; whatever happens
// to the send, the user gets the normal arrow back.
struct NormalCursorOnExit {
    ~NormalCursorOnExit() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

bool SameIgnoringCase(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && text::Upper(a) == text::Upper(b);
}

// A line as the echo shows it and as it goes on the wire, framed by the
// dialect, the names and the terminator chosen at this moment.
struct Framed {
    QByteArray shown;
    QByteArray wire;
    bool computerName = false;  // the user name is blank
};

Framed Frame(const TClientForm& f, const QByteArray& text) {
    Framed out;
    if (!f.TelNetChk->isChecked()) {
        const lineproto::SenderName sender =
            lineproto::ChooseSenderName(fieldbytes::Text(f.UserEd), text::FromUser(f.CNameEd->text()));
        out.computerName = sender.isComputerName;
        out.shown = lineproto::SenderPrefix(sender.name);
    }
    out.shown += text;
    out.wire = lineproto::FramedLine({}, out.shown, f.TermMode);
    return out;
}

} // namespace

void TClientForm::ConnectForSend() {
    if (CliSocket->State() == SocketState::wsConnected) return;
    // The connect handler returns only once its attempt has settled; in chat
    // mode the log-on line has gone out by then, ahead of the line to send.
    if (DisconnectButton->isEnabled()) DisconnectButtonClick();
    if (ConnectBtn->isEnabled()) ConnectBtnClick();
}

bool TClientForm::SendLine(const QByteArray& text) {
    NormalCursorOnExit cursor;
    ConnectForSend();
    switch (PutLine(text)) {
    case PutResult::Sent: return true;
    case PutResult::NoRoom:
        // The server has stopped taking what we send; queueing on would only
        // grow our memory. No error box: a flood of queries would pile them up.
        SetStatus(QStringLiteral("Server is not reading; line not sent"));
        return false;
    case PutResult::NoConnection: break;
    }
    return false;
}

bool TClientForm::SendLineIfConnected(const QByteArray& text) {
    // A reply drained after the server has gone, or after the user pressed
    // Disconnect, must not bring the connection back by itself.
    if (CliSocket->State() != SocketState::wsConnected) return false;
    return SendLine(text);
}

TClientForm::PutResult TClientForm::PutLine(const QByteArray& text) {
    if (CliSocket->State() != SocketState::wsConnected) return PutResult::NoConnection;
    const Framed line = Frame(*this, text);
    if (line.computerName) SetStatus(QStringLiteral("No user name, using computer name"));
    if (!lineproto::MayQueue(CliSocket->BytesToSend(), line.wire.size())) {
        // Lines made in one go (the replies of one drain, a file) pile up until
        // the event loop hands them on; the system may well have room already.
        CliSocket->Flush();
        if (CliSocket->State() != SocketState::wsConnected) return PutResult::NoConnection;
    }
    if (!lineproto::MayQueue(CliSocket->BytesToSend(), line.wire.size())) return PutResult::NoRoom;
    CliSocket->SendStr(line.wire);
    if (EchoChk->isChecked()) AddDisplayLineUntrimmed(text::ToDisplay(line.shown), line.shown);
    return PutResult::Sent;
}

void TClientForm::SendButtonClick() {
    const QString typed = SendCmb->currentText();
    // A line loaded from the history or the settings goes out as it was stored.
    const QByteArray line = fieldbytes::EditText(SendCmb);
    SendLine(line);  // an error skips the history and focus steps

    bool known = false;
    for (int i = 0; i < SendCmb->count() && !known; ++i)
        known = SameIgnoringCase(fieldbytes::ItemText(SendCmb, i), line);
    if (!known) fieldbytes::AddItem(SendCmb, line, typed);
    if (SendCmb->count() > kHistoryMax) SendCmb->removeItem(0);
    // Changing the item list may replace the edit text with an item's; the
    // line just sent stays, selected, so that typing replaces it.
    SendCmb->setEditText(typed);
    SendCmb->setFocus();
    if (QLineEdit* edit = SendCmb->lineEdit()) edit->selectAll();
}

bool TClientForm::SendCmbKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    SendButtonClick();
    return true;
}

bool TClientForm::SendCmbKeyPress(QChar ch) { return ch == QChar(13); }

void TClientForm::SendFile1Click() {
    const QString path = env_.dialogs->OpenFile(this, OpenDialog1Dir, QStringLiteral("text (*.txt);;All files (*)"),
                                                QStringLiteral("txt"));
    if (path.isEmpty()) return;
    OpenDialog1Dir = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);

    const listfile::ReadResult file = listfile::Read(path);
    if (file.status != safefile::ReadResult::Status::Read) {
        const QString why = file.error.isEmpty() ? QStringLiteral("Cannot open file \"%1\".").arg(path) : file.error;
        throw std::runtime_error(why.toStdString());
    }
    SendFileLines(file.lines);
}

// A file goes out whole or up to a line the user is told about, never with a
// hole: at the backlog's bound each line waits for room with the window alive;
// a server that takes nothing for a long while, or a connection that ends,
// stops the send there. The first line may open the connection, as a typed
// line does; the rest go on that one only, since the server may have missed
// what was still waiting to go out when it ended.
void TClientForm::SendFileLines(const QList<QByteArray>& lines) {
    const qsizetype total = lines.size();
    if (total == 0) return;
    QPointer<TClientForm> self(this);
    // One file at a time: the menu stays live during the waits below.
    SendFile1->setEnabled(false);
    auto enable = qScopeGuard([self] {
        if (self) self->SendFile1->setEnabled(true);
    });
    {
        NormalCursorOnExit cursor;
        ConnectForSend();
    }
    for (qsizetype i = 0; i < total; ++i) {
        for (;;) {
            if (!self) return;
            const PutResult put = PutLine(lines[i]);
            if (put == PutResult::Sent) break;
            SendWait wait = SendWait::Closed;
            if (put == PutResult::NoRoom) wait = WaitForSendRoom(lines[i], i + 1, total);
            if (wait == SendWait::Room) continue;
            if (wait == SendWait::Ending) return;
            const QString why = wait == SendWait::Stalled ? QStringLiteral("the server took nothing for 30 s")
                                : i == 0                  ? QStringLiteral("no connection")
                                                          : QStringLiteral("the connection closed");
            const QString stopped = QStringLiteral("Send File stopped: %1; line %2 of %3 was the first not sent")
                                        .arg(why)
                                        .arg(i + 1)
                                        .arg(total);
            SetStatus(stopped);
            AddDisplayLine(stopped);
            return;
        }
    }
    SetStatus(QStringLiteral("Send File: %1 of %1 lines sent").arg(total));
}

TClientForm::SendWait TClientForm::WaitForSendRoom(const QByteArray& text, qsizetype line, qsizetype total) {
    SetStatus(QStringLiteral("Send File: line %1 of %2").arg(line).arg(total));
    QPointer<TClientForm> self(this);
    const auto now = [this] { return env_.clock ? env_.clock->Now() : QDateTime::currentDateTime(); };
    const qint64 size = Frame(*this, text).wire.size();
    SendWait outcome = SendWait::Ending;
    qint64 last = CliSocket->BytesToSend();
    QDateTime since = now();
    messageloop::WaitUntil([&] {
        if (!self) return true;
        if (CliSocket->State() != SocketState::wsConnected) {
            outcome = SendWait::Closed;
            return true;
        }
        const qint64 waiting = CliSocket->BytesToSend();
        if (lineproto::MayQueue(waiting, size)) {
            outcome = SendWait::Room;
            return true;
        }
        // Whatever the server takes counts as life; a clock set back starts
        // the wait afresh.
        const QDateTime t = now();
        if (waiting < last || t < since) since = t;
        last = waiting;
        if (since.msecsTo(t) >= kSendFileStallMs) {
            outcome = SendWait::Stalled;
            return true;
        }
        return false;
    });
    if (!self || messageloop::AppEnding()) return SendWait::Ending;
    return outcome;
}

void TClientForm::TermGrpClick() {
    const int index = TermGrp->ItemIndex();
    if (index >= 0 && index <= 2) TermMode = index;
}
