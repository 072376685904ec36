#include "incoming/LinkHarvest.h"

#include "common/Text.h"

namespace links {
namespace {

// The address rule looks for the first "@" no further in than this position.
constexpr qsizetype kLastAtPosition = 23;
static_assert(kLastAtPosition == kEarlyAtSpan, "the quick test looks for \"@\" where the rule does");

// Everything after the first ">" (the sender's name ends there), or the whole
// line when it holds none.
QByteArray RestAfterName(const QByteArray& line) {
    const qsizetype gt = line.indexOf('>');
    return gt < 0 ? line : line.mid(gt + 1);
}

// The web, FTP and mail rules, first match only. A secure web address is a
// web address: "https://" is taken exactly as "http://" is.
bool WebFtpMailCandidate(const QByteArray& line, const QByteArray& upper, QByteArray& candidate) {
    if (upper.contains(">HTTP://") || upper.contains(">HTTPS://") || upper.contains(">WWW.") ||
        upper.contains(">FTP.") || upper.contains(">FTP://")) {
        candidate = RestAfterName(line);
        return true;
    }
    if (upper.contains(">MAILTO:")) {
        const QByteArray rest = RestAfterName(line);
        candidate = rest.mid(rest.indexOf(':') + 1);
        return true;
    }
    return false;
}

// A mail address near the start of the line: the first "@" within the first
// 23 characters, before the first ".COM", ".NET" or ".ORG".
bool AddressCandidate(const QByteArray& line, const QByteArray& upper, QByteArray& candidate) {
    const qsizetype at = text::Pos("@", line);
    if (at < 1 || at > kLastAtPosition) return false;
    for (const char* suffix : {".COM", ".NET", ".ORG"}) {
        if (at < text::Pos(suffix, upper)) {
            candidate = RestAfterName(line);
            return true;
        }
    }
    return false;
}

// Mail programs such as Evolution and Thunderbird attach the local file that
// an "attach" or "attachment" field of a mailto address names. An address
// taken from someone else's chat line could so have the user mail away a file
// of theirs; those fields are dropped, every other one is kept as it stands.
// A field's name may carry any letter case and percent escapes, and the mail
// program reads it decoded, so it is compared decoded too.
bool IsAttachmentField(const QByteArray& field) {
    const qsizetype eq = field.indexOf('=');
    const QByteArray raw = eq < 0 ? field : field.left(eq);
    const QByteArray name = text::Upper(text::Trim(QByteArray::fromPercentEncoding(raw)));
    return name == "ATTACH" || name == "ATTACHMENT";
}

QByteArray WithoutAttachments(const QByteArray& address) {
    const qsizetype query = address.indexOf('?');
    if (query < 0 || !text::Upper(address).startsWith("MAILTO:")) return address;
    // Fields are split at "&" and, for readers that take them so, at ";" and
    // at any later "?" too; a kept field keeps the separator before it.
    QByteArray kept = address.left(query);
    bool first = true;
    for (qsizetype start = query; start < address.size();) {
        qsizetype end = start + 1;
        while (end < address.size() && address[end] != '&' && address[end] != ';' && address[end] != '?') ++end;
        const QByteArray field = address.mid(start + 1, end - start - 1);
        if (!IsAttachmentField(field)) {
            kept += first ? '?' : address[start];
            kept += field;
            first = false;
        }
        start = end;
    }
    return kept;
}

} // namespace

bool SameEntry(const QByteArray& a, const QByteArray& b) { return text::Upper(a) == text::Upper(b); }

bool MayOffer(QByteArrayView line) { return MayOffer(GlanceAt(line)); }

std::vector<QByteArray> RuleCandidates(const QByteArray& line) {
    const QByteArray upper = text::Upper(line);
    std::vector<QByteArray> out;
    QByteArray c;
    if (WebFtpMailCandidate(line, upper, c)) out.push_back(c);
    if (AddressCandidate(line, upper, c)) out.push_back(c);
    return out;
}

std::vector<QByteArray> Candidates(const QByteArray& line) {
    if (!MayOffer(line)) return {};
    return RuleCandidates(line);
}

AddOutcome AddCandidate(QList<QByteArray>& list, const QByteArray& candidate) {
    AddOutcome outcome;
    if (candidate.size() > 4 && !text::HoldsHiddenFormat(candidate)) {
        bool listed = false;
        for (const auto& entry : list) {
            if (SameEntry(entry, candidate)) {
                listed = true;
                break;
            }
        }
        if (!listed) {
            list.append(candidate);
            outcome.appended = true;
        }
    }
    if (list.size() > kMaxEntries) {
        list.removeFirst();
        outcome.droppedOldest = true;
    }
    return outcome;
}

void Harvest(QList<QByteArray>& list, const QByteArray& line) {
    for (const auto& c : Candidates(line)) AddCandidate(list, c);
}

QByteArray OpenAddress(const QByteArray& boxText) {
    QByteArray t = text::Trim(boxText);
    const QByteArray upper = text::Upper(t);
    // A web or FTP address may hold an "@" (a user name, a path such as
    // "/@ann/post"); it is never a mail address.
    const bool webOrFtp = upper.startsWith("HTTP://") || upper.startsWith("HTTPS://") || upper.startsWith("FTP://");
    if (t.contains('@') && !webOrFtp && !upper.contains("HTTP://") && !upper.contains("HTTPS://") &&
        !upper.contains("WWW.") && !upper.contains("MAILTO:")) {
        t = "mailto:" + t;
    }
    if (text::Upper(t).startsWith("WWW.")) t = "http://" + t;
    if (text::Upper(t).startsWith("FTP.")) t = "ftp://" + t;
    // A dropped last field may leave blanks at the new end.
    return text::Trim(WithoutAttachments(t));
}

bool MayOpen(const QByteArray& address) {
    const QByteArray upper = text::Upper(address);
    for (const char* scheme : {"HTTP://", "HTTPS://", "FTP://", "MAILTO:"}) {
        if (upper.startsWith(scheme)) return true;
    }
    return false;
}

} // namespace links
