// The send path: every line that leaves the client goes through SendLine, which
// connects first when needed, frames the line and hands it to the socket in one
// piece, unless the server has left a megabyte unread. Also the send box with
// its history, Send File and the terminator choice.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "app/RadioGroup.h"
#include "common/Text.h"
#include "connection/LineProtocol.h"
#include "persist/ListFile.h"
#include "platform/ClientSocket.h"
#include "platform/gui/Dialogs.h"

namespace {

constexpr int kHistoryMax = 12;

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

} // namespace

bool TClientForm::SendLine(const QByteArray& text) {
    NormalCursorOnExit cursor;
    if (CliSocket->State() != SocketState::wsConnected) {
        // The connect handler returns only once its attempt has settled; in
        // chat mode the log-on line has gone out by then, ahead of this one.
        if (DisconnectButton->isEnabled()) DisconnectButtonClick();
        if (ConnectBtn->isEnabled()) ConnectBtnClick();
    }
    if (CliSocket->State() != SocketState::wsConnected) return false;

    QByteArray framed;
    if (!TelNetChk->isChecked()) {
        const lineproto::SenderName sender =
            lineproto::ChooseSenderName(fieldbytes::Text(UserEd), text::FromUser(CNameEd->text()));
        if (sender.isComputerName) SetStatus(QStringLiteral("No user name, using computer name"));
        framed = lineproto::SenderPrefix(sender.name);
    }
    framed += text;
    const QByteArray wire = lineproto::FramedLine({}, framed, TermMode);
    if (!lineproto::MayQueue(CliSocket->BytesToSend(), wire.size())) {
        // Replies made in one drain pile up until the event loop hands them
        // on; the system may well have room for them already.
        CliSocket->Flush();
        if (CliSocket->State() != SocketState::wsConnected) return false;
    }
    if (!lineproto::MayQueue(CliSocket->BytesToSend(), wire.size())) {
        // The server has stopped taking what we send; queueing on would only
        // grow our memory. No error box: a flood of queries would pile them up.
        SetStatus(QStringLiteral("Server is not reading; line not sent"));
        return false;
    }
    CliSocket->SendStr(wire);
    if (EchoChk->isChecked()) AddDisplayLineUntrimmed(text::ToDisplay(framed), framed);
    return true;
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
    // Each line makes its own connection attempt when needed; one that cannot
    // be sent does not hold up the rest.
    for (const QByteArray& line : file.lines) SendLine(line);
}

void TClientForm::TermGrpClick() {
    const int index = TermGrp->ItemIndex();
    if (index >= 0 && index <= 2) TermMode = index;
}
