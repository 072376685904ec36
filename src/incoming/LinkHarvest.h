#pragma once
// The link list: web, FTP and mail addresses that other users post in chat
// lines, kept oldest first for the Open button. Entries are bytes as received.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

#include "common/LineGlance.h"

namespace links {

// A list that holds at most this many never grows past it; a longer one (as
// loaded from the history file) shrinks by one entry per harvest attempt.
inline constexpr int kMaxEntries = 12;

// Entries are the same when they match apart from the letters a to z's case.
bool SameEntry(const QByteArray& a, const QByteArray& b);

// The candidates one chat line offers, in the order they are tried: the first
// matching web / FTP / mail rule (at most one), then the address rule. Each
// candidate is the text after the sender's name, not the address alone.
// Every received chat line comes here, and almost none carries a link, so a
// line that no rule can match returns before anything is allocated.
std::vector<QByteArray> Candidates(const QByteArray& line);

// False only when no rule can match: no "@" among the first 23 bytes (the
// address rule) and no ">" followed by h, w, f or m in either case (the web,
// FTP and mail patterns all begin so).
bool MayOffer(QByteArrayView line);
inline bool MayOffer(const LineGlance& glance) { return glance.earlyAt || glance.linkMark; }
// The rules in full, without the quick test; Candidates gives the same.
std::vector<QByteArray> RuleCandidates(const QByteArray& line);

struct AddOutcome {
    bool appended = false;       // the candidate went to the end of the list
    bool droppedOldest = false;  // the first entry was deleted afterwards
};
// Appends a candidate longer than 4 bytes that is not listed yet and holds no
// hidden format character (text::HoldsHiddenFormat: such an address can show
// as another one); then deletes the oldest entry when the list holds more
// than kMaxEntries, either way.
AddOutcome AddCandidate(QList<QByteArray>& list, const QByteArray& candidate);

// Every candidate of the line, added in turn.
void Harvest(QList<QByteArray>& list, const QByteArray& line);

// The Open button's text made into an address: trimmed, "mailto:" in front of a
// bare mail address (never of a web or FTP address), "http://" in front of "www.", "ftp://" in front of "ftp.";
// a mail address loses its "attach" and "attachment" fields, which would have
// the mail program attach a local file. Empty when there is nothing to open.
QByteArray OpenAddress(const QByteArray& boxText);

// True for the schemes handed to the desktop: http, https, ftp and mailto.
// Text caught from other people's lines must not reach local files, desktop
// launchers or script schemes through the desktop's opener.
bool MayOpen(const QByteArray& address);

} // namespace links
