// What happens to one received line, in this order: the address prefix goes
// (chat mode), the line is shown and logged, notice sounds play, and an alert,
// attention or who query is answered through the send path, on an open
// connection only (a reply never opens one). The boxes and menu
// items are read at the moment of each step: the message loop runs inside the
// replies, and the user may change them meanwhile.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cstring>

#include "app/ChatDisplay.h"
#include "app/ClientForm.h"
#include "app/FieldBytes.h"
#include "common/LineGlance.h"
#include "common/Text.h"
#include "connection/LineProtocol.h"
#include "incoming/LinkHarvest.h"
#include "platform/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"

namespace {

// The address list stays good this long: long enough that a burst of who
// queries asks the system once, short enough that a changed network shows soon.
constexpr qint64 kLocalIPCacheMs = 1000;

} // namespace

QStringList TClientForm::LocalIPListCached(const QDateTime& now) {
    const qint64 age = LocalIPCacheTime.isValid() ? LocalIPCacheTime.msecsTo(now) : -1;
    // A clock set back makes the age negative: asked afresh, like an old list.
    if (age >= 0 && age <= kLocalIPCacheMs) return LocalIPCache;
    try {
        LocalIPCache = ClientSocket::LocalIPList();
    } catch (const SocketError&) {
        // A machine without addresses still answers; the reply goes without one.
        LocalIPCache.clear();
    }
    LocalIPCacheTime = now;
    return LocalIPCache;
}

void TClientForm::HandleIncomingLine(QByteArray line, bool continued) {
    // The rest of a line longer than the receive buffer starts in the middle
    // of someone's text: what looks like an address there is text, shown whole.
    const qsizetype cut = TelNetChk->isChecked() || continued ? 0 : lineproto::AddressPrefixSize(line);
    // A line the drain hands over is nobody else's: the prefix comes off in
    // place, the buffer keeping its start, so that once the display gives it
    // back it holds a whole line again.
    if (cut > 0) {
        char* const p = line.data();
        std::memmove(p, p + cut, static_cast<size_t>(line.size() - cut));
        line.truncate(line.size() - cut);
    }
    const QByteArray& l = line;

    // One pass over the line tells how it shows and which of the tests below
    // can find anything.
    const LineGlance glance = GlanceAt(l);
    DisplayMemo->AddReceivedLine(l, glance.plain);
    LogLine(l);  // nothing while "Log chat" is off

    const lineproto::Notice notice = lineproto::NoticeOf(l, glance);
    if (Beeponconnect1->isChecked()) {
        switch (notice) {
        case lineproto::Notice::Connect: PlaySoundEvent(SoundEvent::Connect); break;
        case lineproto::Notice::Logon: PlaySoundEvent(SoundEvent::Logon); break;
        case lineproto::Notice::None: break;
        }
    }

    // The user name box is read only for a line that may ask something.
    const lineproto::LineMarks marks = lineproto::MayAsk(glance) ? lineproto::Examine(l, fieldbytes::Text(UserEd), notice)
                                                                 : lineproto::Unasked(l, notice);
    // The replies let the message loop run, and the window may paint what it
    // shows meanwhile; the display hands the log the lines it is about to
    // show first.
    if (marks.alert) {
        if (!marks.alertForMe) return;
        SendLineIfConnected(lineproto::AlertAcknowledgement(text::FromUser(ZuluLbl->text())));
        messageloop::ProcessMessages();
        if (Beeponconnect1->isChecked()) PlaySoundEvent(SoundEvent::Alert);
        return;
    }

    if (marks.links && links::MayOffer(glance)) HarvestLinks(l);

    if (marks.attention) {
        messageloop::ProcessMessages();
        if (Beeponconnect1->isChecked()) PlaySoundEvent(SoundEvent::Attention);
        SendLineIfConnected(QByteArray(lineproto::kAttentionReply.data(), lineproto::kAttentionReply.size()));
    }
    if (marks.who) {
        const QDateTime now = env_.clock ? env_.clock->Now() : QDateTime::currentDateTime();
        const QString longTime = QLocale::system().toString(now.time(), QLocale::LongFormat);
        const QStringList addresses = LocalIPListCached(now);
        const QByteArray address = addresses.isEmpty() ? QByteArray() : addresses.first().toLatin1();
        SendLineIfConnected(lineproto::WhoReply(text::FromUser(longTime), address, text::FromUser(CNameEd->text())));
    }
}
