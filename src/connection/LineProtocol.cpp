#include "connection/LineProtocol.h"

#include <algorithm>
#include <cstring>

#include "common/Text.h"

namespace lineproto {
namespace {

// Case-insensitive tests change only a to z. They compare in place: every
// received line goes through them, and upper-cased copies would cost an
// allocation each.
constexpr char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchesAt(QByteArrayView line, qsizetype at, QByteArrayView part) {
    if (at < 0 || line.size() - at < part.size()) return false;
    for (qsizetype k = 0; k < part.size(); ++k)
        if (Up(line[at + k]) != Up(part[k])) return false;
    return true;
}

// open + name + close anywhere in the line, name compared in any case.
bool ContainsEnclosed(QByteArrayView line, char open, QByteArrayView name, char close) {
    const qsizetype span = name.size() + 2;
    for (qsizetype at = line.indexOf(open); at >= 0 && at + span <= line.size(); at = line.indexOf(open, at + 1))
        if (line[at + span - 1] == close && MatchesAt(line, at + 1, name)) return true;
    return false;
}

bool IsBlank(QByteArrayView s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 32) return false;
    return true;
}

constexpr QByteArrayView kAlert = ">ALERT?";

} // namespace

QByteArrayView Terminator(int termMode) {
    switch (termMode) {
    case 1: return "\r";
    case 2: return "<EOR>";
    default: return "\r\n";
    }
}

QByteArray SenderPrefix(QByteArrayView name) {
    QByteArray prefix;
    prefix.reserve(name.size() + 2);
    prefix.append('<').append(name).append('>');
    return prefix;
}

SenderName ChooseSenderName(const QByteArray& userName, const QByteArray& computerName) {
    QByteArray trimmed = text::Trim(userName);
    if (!trimmed.isEmpty()) return {std::move(trimmed), false};
    return {computerName, true};
}

QByteArray FramedLine(QByteArrayView prefix, QByteArrayView text, int termMode) {
    const QByteArrayView terminator = Terminator(termMode);
    QByteArray line;
    line.reserve(prefix.size() + text.size() + terminator.size());
    line.append(prefix).append(text).append(terminator);
    return line;
}

bool MayQueue(qint64 waiting, qint64 lineSize) {
    return waiting <= 0 || waiting + lineSize <= kSendBacklogMax;
}

qsizetype AddressPrefixSize(QByteArrayView line) {
    // Every received line passes here, so the searches are plain memchr calls.
    const char* p = line.data();
    const size_t n = static_cast<size_t>(line.size());
    // The first "(" counts only among the first four bytes, so a line without
    // one there is turned away before anything else is searched.
    const size_t head = std::min<size_t>(n, 4);
    size_t open = 0;
    while (open < head && p[open] != '(') ++open;
    if (open == head) return 0;
    const char* close = static_cast<const char*>(std::memchr(p, ')', n));
    if (!close) return 0;
    // A dotted IPv4 address, or an IPv6 one, which has colons instead.
    const size_t inside = static_cast<size_t>(close - p);
    if (!std::memchr(p, '.', inside) && !std::memchr(p, ':', inside)) return 0;
    return static_cast<qsizetype>(inside) + 1;
}

QByteArray StripAddressPrefix(const QByteArray& line) {
    const qsizetype cut = AddressPrefixSize(line);
    return cut > 0 ? line.sliced(cut) : line;
}

namespace {

// The places of `c` in `line`, in order; `each` returns true to stop.
template <typename F>
bool AnyAt(QByteArrayView line, char c, F each) {
    if (line.isEmpty()) return false;
    const char* p = line.data();
    const char* const end = p + line.size();
    for (const void* at; (at = std::memchr(p, c, static_cast<size_t>(end - p)));) {
        const char* hit = static_cast<const char*>(at);
        if (each(QByteArrayView(hit, end - hit))) return true;
        p = hit + 1;
    }
    return false;
}

} // namespace

Notice NoticeOf(QByteArrayView line) { return NoticeOf(line, GlanceAt(line)); }

Notice NoticeOf(QByteArrayView line, const LineGlance& glance) {
    // Each notice pattern holds a ">" followed by a blank or a dot; a line
    // without one is done with. Otherwise only the places of ">" are tried.
    if (!glance.noticeMark) return Notice::None;
    bool connected = false, logon = false;
    AnyAt(line, '>', [&](QByteArrayView rest) {
        // The byte after the ">" tells the two apart, and most lines have neither.
        const char next = rest.size() > 1 ? rest[1] : '\0';
        connected = connected || (next == ' ' && rest.startsWith("> Connected"));
        logon = logon || (next == '.' && rest.startsWith(">.LOGON:"));
        return connected && logon;
    });
    if (connected && AnyAt(line, '<', [](QByteArrayView rest) { return rest.startsWith("<Unknown"); }))
        return Notice::Connect;
    return logon ? Notice::Logon : Notice::None;
}

bool MayAsk(QByteArrayView line) {
    return !line.isEmpty() && std::memchr(line.data(), '?', static_cast<size_t>(line.size()));
}

LineMarks Examine(const QByteArray& line, const QByteArray& userName) {
    return Examine(line, userName, NoticeOf(line));
}

LineMarks Examine(const QByteArray& line, const QByteArray& userName, Notice notice) {
    if (!MayAsk(line)) return Unasked(line, notice);
    LineMarks m;
    m.notice = notice;
    const bool links = line.startsWith('<');

    // Every alert and query pattern opens with ">": one pass over those.
    const QByteArrayView v(line);
    const qsizetype nameEnd = userName.size() + 1;  // offset of the "?" after ">" NAME
    bool name = false, all = false, who = false;
    for (qsizetype at = v.indexOf('>'); at >= 0; at = v.indexOf('>', at + 1)) {
        if (MatchesAt(v, at, kAlert)) {
            m.alert = true;
            m.alertForMe = IsBlank(v.sliced(at + kAlert.size())) || ContainsEnclosed(v, '?', userName, '?');
            return m;
        }
        name = name || (at + nameEnd < v.size() && v[at + nameEnd] == '?' && MatchesAt(v, at + 1, userName));
        all = all || MatchesAt(v, at, ">ALL?");
        who = who || MatchesAt(v, at, ">WHO?");
    }
    m.links = links;
    m.attention = name || all;
    m.who = who && v.contains('<');
    return m;
}

QByteArray AlertAcknowledgement(QByteArrayView utcCaption) {
    return QByteArray("ALERT received at ").append(utcCaption);
}

QByteArray WhoReply(QByteArrayView longTime, QByteArrayView address, QByteArrayView computerName) {
    QByteArray reply(longTime.data(), longTime.size());
    reply.append(", ").append(kProductName).append(", ");
    if (!address.isEmpty()) reply.append(address).append(' ');
    reply.append(computerName);
    return reply;
}

} // namespace lineproto
