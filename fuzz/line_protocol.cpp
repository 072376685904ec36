// The tests a received line undergoes and the lines sent in reply.
//
// Input layout:
//   byte 0     bits 0-4: length of the user name; bits 5-6: terminator mode
//   then       the user name (as typed, blanks kept), then the received line.
//
// The marker tests are checked against the rules written out plainly on
// upper-cased copies (the code under test compares in place), the address
// prefix strip against its rule, and every line form the client sends is fed
// back through the receive half of the same mode, which must give the line
// back exactly when nothing in it looks like a terminator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

#include "FuzzCheck.h"
#include "common/Text.h"
#include "connection/LineProtocol.h"
#include "connection/ReceiveFramer.h"

namespace {

using lineproto::Notice;

lineproto::LineMarks Expected(const QByteArray& line, const QByteArray& userName) {
    const QByteArray upper = text::Upper(line);
    const QByteArray name = text::Upper(userName);
    lineproto::LineMarks m;
    if (line.contains("<Unknown") && line.contains("> Connected")) {
        m.notice = Notice::Connect;
    } else if (line.contains(">.LOGON:")) {
        m.notice = Notice::Logon;
    }
    const qsizetype alert = upper.indexOf(">ALERT?");
    if (alert >= 0) {
        m.alert = true;
        m.alertForMe = text::Trim(line.mid(alert + 7)).isEmpty() || upper.contains("?" + name + "?");
        return m;
    }
    m.links = line.startsWith('<');
    if (line.contains('?')) {
        m.attention = upper.contains(">" + name + "?") || upper.contains(">ALL?");
        m.who = upper.contains('<') && upper.contains('>') && upper.contains(">WHO?");
    }
    return m;
}

QByteArray Describe(const lineproto::LineMarks& m) {
    return "notice " + QByteArray::number(static_cast<int>(m.notice)) + " alert " + QByteArray::number(m.alert) +
           " forMe " + QByteArray::number(m.alertForMe) + " links " + QByteArray::number(m.links) + " attention " +
           QByteArray::number(m.attention) + " who " + QByteArray::number(m.who);
}

void CheckMarks(const QByteArray& line, const QByteArray& userName) {
    const lineproto::LineMarks got = lineproto::Examine(line, userName);
    const lineproto::LineMarks want = Expected(line, userName);
    const QByteArray detail = line + " | name " + userName + " | got " + Describe(got) + " | want " + Describe(want);
    FUZZ_CHECK(got.notice == want.notice, detail);
    FUZZ_CHECK(got.alert == want.alert, detail);
    FUZZ_CHECK(got.alertForMe == want.alertForMe, detail);
    FUZZ_CHECK(got.links == want.links, detail);
    FUZZ_CHECK(got.attention == want.attention, detail);
    FUZZ_CHECK(got.who == want.who, detail);
    FUZZ_CHECK(lineproto::NoticeOf(line) == want.notice, detail);
}

void CheckPrefixStrip(const QByteArray& line) {
    const QByteArray out = lineproto::StripAddressPrefix(line);
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.indexOf(')');
    const qsizetype dot = line.indexOf('.');
    const qsizetype colon = line.indexOf(':');
    const bool marked = (dot >= 0 && dot < close) || (colon >= 0 && colon < close);
    const bool strips = open >= 0 && open <= 3 && close >= 0 && marked;
    FUZZ_CHECK(out == (strips ? line.mid(close + 1) : line), line + " -> " + out);
}

// A sent line read back by a client of the same mode. Skipped when the line
// itself holds what the receive half treats as framing (a terminator byte, a
// NUL, "<EOR>", or what it strips from the front of received text).
void CheckFramingRoundTrip(const QByteArray& prefix, const QByteArray& text, int mode) {
    const QByteArray sent = prefix + text;
    if (sent.size() >= ReceiveFramer::kBufferSize - 5) return;
    if (sent.contains('\r') || sent.contains('\n') || sent.contains('\0') || sent.contains("<EOR>")) return;
    if (sent.startsWith("EOR>") || (mode == 2 && sent.startsWith(' '))) return;

    const QByteArray wire = lineproto::FramedLine(prefix, text, mode);
    FUZZ_CHECK(wire.startsWith(prefix) && wire.endsWith(lineproto::Terminator(mode)) &&
                   wire.size() == prefix.size() + text.size() + lineproto::Terminator(mode).size(),
               wire);

    ReceiveFramer rx;
    ReceivedLines queue;
    qsizetype at = 0;
    rx.Receive(
        [&](char* dest, qint64 room) {
            const qsizetype k = std::min<qsizetype>(room, wire.size() - at);
            std::memcpy(dest, wire.constData() + at, static_cast<size_t>(k));
            at += k;
            return static_cast<qint64>(k);
        },
        mode, queue);
    FUZZ_CHECK(at == wire.size(), wire);
    if (sent.size() > 1) {
        FUZZ_CHECK(queue.size() == 1 && queue.front().bytes == sent, wire);
    } else {
        FUZZ_CHECK(queue.empty(), wire);
    }
    FUZZ_CHECK(rx.RxLength == 0, wire);
}

void CheckReplies(const QByteArray& userName, const QByteArray& line, int mode) {
    const auto sender = lineproto::ChooseSenderName(userName, line.left(15));
    FUZZ_CHECK(sender.isComputerName == text::Trim(userName).isEmpty(), userName);
    FUZZ_CHECK(sender.name == (sender.isComputerName ? line.left(15) : text::Trim(userName)), userName);
    const QByteArray prefix = lineproto::SenderPrefix(sender.name);
    FUZZ_CHECK(prefix == "<" + sender.name + ">", prefix);

    // Chat mode and TelNet mode; the received line stands in for the typed text.
    CheckFramingRoundTrip(prefix, line, mode);
    CheckFramingRoundTrip(QByteArray(), line, mode);
    CheckFramingRoundTrip(prefix, ".LOGON:" + userName, mode);
    CheckFramingRoundTrip(prefix, lineproto::kAttentionReply.toByteArray(), mode);
    CheckFramingRoundTrip(prefix, lineproto::AlertAcknowledgement(line.left(9)), mode);
    CheckFramingRoundTrip(prefix, lineproto::WhoReply(line.left(8), userName, sender.name), mode);

    // The server echoes our replies back to us: no reply may read as a query
    // again, or two clients would answer each other without end.
    if (!userName.contains('?') && !sender.name.contains('?')) {
        const QByteArray replies[] = {
            lineproto::kAttentionReply.toByteArray(),
            lineproto::AlertAcknowledgement("14:03:27z"),
            lineproto::WhoReply("2:03:27 PM", "127.0.0.1", sender.name),
        };
        for (const QByteArray& reply : replies) {
            const auto marks = lineproto::Examine(prefix + reply, userName);
            FUZZ_CHECK(!marks.alert && !marks.attention && !marks.who, prefix + reply);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qsizetype nameLength = data[0] & 31;
    const int mode = (data[0] >> 5) & 3;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QByteArray userName = rest.left(nameLength);
    const QByteArray line = rest.mid(nameLength);

    CheckPrefixStrip(line);
    CheckMarks(line, userName);
    CheckMarks(lineproto::StripAddressPrefix(line), userName);
    CheckReplies(userName, line, mode == 3 ? 0 : mode);
    return 0;
}
