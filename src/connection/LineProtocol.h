#pragma once
// The chat line protocol, over bytes.
//
// Outgoing:  [ "<" name ">" ] text terminator
//   The sender prefix goes only in chat mode; name is the trimmed user name,
//   or the computer name when that is blank. The terminator is CR LF, CR or
//   "<EOR>" by terminator mode (0, 1, 2). Empty text still makes a line.
//
// Incoming (one line, terminator already cut off):
//   chat mode only: "(" address ")" in front of the line is removed;
//   then the markers, tested in this order:
//     connect notice   contains "<Unknown" and "> Connected"
//     log-on notice    otherwise, contains ">.LOGON:"
//     alert query      upper-cased contains ">ALERT?"; applies when the rest
//                      after it is blank, or when "?" NAME "?" occurs; an alert
//                      line gets none of the tests below
//     link text        begins with "<"
//     name query       contains "?", upper-cased contains ">" NAME "?"
//     all query        contains "?", upper-cased contains ">ALL?"
//     who query        contains "?", upper-cased contains "<" and ">WHO?"
//   NAME is the user name as typed (blanks kept), upper-cased a to z only.
//   Replies: "ALERT received at " + UTC clock caption; "beep" for a name or all
//   query (once, even when both); the who reply.
#include <QByteArray>
#include <QByteArrayView>

#include "common/LineGlance.h"

namespace lineproto {

// Terminator of a mode; anything but 1 and 2 is taken as CR LF.
QByteArrayView Terminator(int termMode);

// "<" + name + ">".
QByteArray SenderPrefix(QByteArrayView name);

// The name in the sender prefix: the user name trimmed, or the computer name
// (as it is) when that leaves nothing.
struct SenderName {
    QByteArray name;
    bool isComputerName = false;
};
SenderName ChooseSenderName(const QByteArray& userName, const QByteArray& computerName);

// The line as handed to the socket, terminator included. `prefix` is empty in
// TelNet mode.
QByteArray FramedLine(QByteArrayView prefix, QByteArrayView text, int termMode);

// Bytes the client holds back for a server that is not reading. Without a
// bound, a server that floods queries and never reads would make the client
// keep every reply until memory runs out.
inline constexpr qint64 kSendBacklogMax = 1024 * 1024;
// Whether a framed line of `lineSize` bytes may join `waiting` bytes not yet
// sent: not when it would take them beyond kSendBacklogMax. A line that finds
// nothing waiting always goes, since the protocol sets no limit on a line.
bool MayQueue(qint64 waiting, qint64 lineSize);

// Chat mode: the line after a parenthesised prefix, or the line unchanged. The
// prefix is taken when the first "(" is at position 1 to 4, a ")" occurs, and
// a "." or a ":" (an IPv6 address) comes before the first ")"; everything
// through that ")" goes.
QByteArray StripAddressPrefix(const QByteArray& line);
// The number of bytes that prefix takes at the front of the line; 0 when the
// line has none.
qsizetype AddressPrefixSize(QByteArrayView line);

enum class Notice { None, Connect, Logon };

// What one received line (after the prefix strip) asks of this client.
struct LineMarks {
    Notice notice = Notice::None;
    bool alert = false;         // an alert query: nothing below applies
    bool alertForMe = false;    // ... addressed to all or to this user
    bool links = false;         // may carry addresses for the link list
    bool attention = false;     // a name query for this user or an all query
    bool who = false;           // a who query
};

// False when the line can hold no alert or query (each carries a "?"); the
// user name is then not needed.
bool MayAsk(QByteArrayView line);
inline bool MayAsk(const LineGlance& glance) { return glance.question; }
// What a line that MayAsk turns away asks: nothing but its notice and links.
inline LineMarks Unasked(const QByteArray& line, Notice notice) {
    LineMarks m;
    m.notice = notice;
    m.links = line.startsWith('<');
    return m;
}
// `userName` is the user name box as typed, not trimmed.
LineMarks Examine(const QByteArray& line, const QByteArray& userName);
// The same, for a caller that has found the line's notice already.
LineMarks Examine(const QByteArray& line, const QByteArray& userName, Notice notice);
Notice NoticeOf(QByteArrayView line);
// The same, for a caller that has glanced at the line already.
Notice NoticeOf(QByteArrayView line, const LineGlance& glance);

inline constexpr QByteArrayView kAttentionReply = "beep";
inline constexpr QByteArrayView kProductName = "Orvix Client 3.0";

QByteArray AlertAcknowledgement(QByteArrayView utcCaption);
// time + ", Orvix Client 3.0, " + address + " " + computer name; without an
// address (the machine lists none) the address and its blank are left out.
QByteArray WhoReply(QByteArrayView longTime, QByteArrayView address, QByteArrayView computerName);

} // namespace lineproto
