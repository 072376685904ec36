// What happens to one received line, in this order: the address prefix goes
// (chat mode), the line is shown and logged, notice sounds play, and an alert,
// attention or who query is answered through the send path. The boxes and menu
// items are read at the moment of each step: the message loop runs inside the
// replies, and the user may change them meanwhile.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "app/ClientForm.h"
#include "common/Text.h"
#include "connection/LineProtocol.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"

namespace {

QByteArray FirstLocalAddress() {
    try {
        const QStringList addresses = ClientSocket::LocalIPList();
        if (!addresses.isEmpty()) return addresses.first().toLatin1();
    } catch (const SocketError&) {
        // A machine without addresses still answers; the reply goes without one.
    }
    return {};
}

} // namespace

void TClientForm::HandleIncomingLine(const QByteArray& line) {
    const QByteArray l = TelNetChk->isChecked() ? line : lineproto::StripAddressPrefix(line);

    AddDisplayLine(text::ToDisplay(l));
    if (Logchat1->isChecked()) LogLine(l);

    if (Beeponconnect1->isChecked()) {
        switch (lineproto::NoticeOf(l)) {
        case lineproto::Notice::Connect: PlaySoundEvent(SoundEvent::Connect); break;
        case lineproto::Notice::Logon: PlaySoundEvent(SoundEvent::Logon); break;
        case lineproto::Notice::None: break;
        }
    }

    const QByteArray user = lineproto::MayAsk(l) ? text::FromUser(UserEd->text()) : QByteArray();
    const lineproto::LineMarks marks = lineproto::Examine(l, user);
    if (marks.alert) {
        if (!marks.alertForMe) return;
        SendLine(lineproto::AlertAcknowledgement(text::FromUser(ZuluLbl->text())));
        messageloop::ProcessMessages();
        if (Beeponconnect1->isChecked()) PlaySoundEvent(SoundEvent::Alert);
        return;
    }

    if (marks.links) HarvestLinks(l);

    if (marks.attention) {
        messageloop::ProcessMessages();
        if (Beeponconnect1->isChecked()) PlaySoundEvent(SoundEvent::Attention);
        SendLine(QByteArray(lineproto::kAttentionReply.data(), lineproto::kAttentionReply.size()));
    }
    if (marks.who) {
        const QString longTime = QLocale::system().toString(env_.clock->Now().time(), QLocale::LongFormat);
        SendLine(lineproto::WhoReply(text::FromUser(longTime), FirstLocalAddress(), text::FromUser(CNameEd->text())));
    }
}
