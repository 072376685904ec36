/*
 * Keeps the settings text in two parallel lists, lines_ and ends_, where the same index means the
 * same line, so joining them gives back the bytes that were split. No index of names is kept: each
 * read or write scans with FindSection, then searches the span it returns with FindKey. Names are
 * compared on a trimmed copy, while values are cut from the raw line. Writes change the lists in
 * memory only, and nothing reaches the disk until Save.
 */
#include "persist/IniFile.h"

#include "common/Text.h"

namespace {

QByteArray TrimBlanks(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}

// A line as the parser sees it: a UTF-8 byte order mark that an editor put in
// front of the first line is not part of the first name.
QByteArray Content(const QByteArray& line, qsizetype index) {
    // Only the copy used for matching loses the mark; the stored line keeps it, so ToBytes writes
    // it back.
    if (index == 0 && line.startsWith("\xEF\xBB\xBF")) return TrimBlanks(line.mid(3));
    return TrimBlanks(line);
}

bool IsHeader(const QByteArray& content) { return content.startsWith('['); }

QByteArray HeaderName(const QByteArray& content) {
    // Text after "]" is ignored, and without a "]" the name runs to the end of the line: "[Chat"
    // has close = 5, so mid(1, 4) gives "Chat".
    qsizetype close = content.indexOf(']');
    if (close < 0) close = content.size();
    return TrimBlanks(content.mid(1, close - 1));
}

bool SameName(const QByteArray& a, const QByteArray& b) { return text::Upper(a) == text::Upper(b); }

// The key part of a key line, or a null array when the line holds no key.
QByteArray KeyName(const QByteArray& content) {
    if (content.isEmpty() || content.startsWith(';')) return {};
    const qsizetype eq = content.indexOf('=');
    // Covers both a line without "=" (-1) and one that begins with it (0), which would have an
    // empty name.
    if (eq <= 0) return {};
    return TrimBlanks(content.left(eq));
}

// Takes the raw line, not Content, so blanks around the value survive. The line must hold a "=",
// as each line found by FindKey does.
QByteArray ValueOf(const QByteArray& line) { return line.mid(line.indexOf('=') + 1); }

} // namespace

IniFile IniFile::FromBytes(const QByteArray& bytes) {
    IniFile ini;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        const bool last = nl < 0;
        if (last) nl = bytes.size();
        qsizetype end = nl;
        // A CR belongs to the line end only when a LF follows; on a last line without LF it stays
        // part of the text. "a=1\r\nb" gives the lines "a=1" and "b" with the ends CR LF and none.
        if (!last && end > start && bytes[end - 1] == '\r') --end;
        ini.lines_.append(bytes.mid(start, end - start));
        ini.ends_.append(last ? QByteArray() : bytes.mid(end, nl + 1 - end));
        start = nl + 1;
    }
    return ini;
}

QByteArray IniFile::ToBytes() const {
    QByteArray out;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        out += ends_[i];
    }
    return out;
}

void IniFile::InsertLine(qsizetype at, const QByteArray& line) {
    // Without this end the new line would be glued to the text of the old last line when the lists
    // are joined.
    if (at > 0 && ends_[at - 1].isEmpty()) ends_[at - 1] = "\r\n";
    lines_.insert(at, line);
    ends_.insert(at, QByteArrayLiteral("\r\n"));
}

IniFile::Loaded IniFile::Load(const QString& path) {
    safefile::ReadResult whole = safefile::ReadWhole(path);
    Loaded r;
    r.status = whole.status;
    r.error = whole.error;
    // An Unreadable file leaves r.file empty just as a Missing one does; only the status tells
    // them apart.
    if (whole.status == safefile::ReadResult::Status::Read) r.file = FromBytes(whole.bytes);
    return r;
}

QString IniFile::Save(const QString& path) const { return safefile::WriteWhole(path, ToBytes()); }

IniFile::Span IniFile::FindSection(const QByteArray& section) const {
    Span span;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QByteArray c = Content(lines_[i], i);
        if (!IsHeader(c)) continue;
        // Any header closes the section, even one that repeats its name, so keys under a later
        // duplicate are not found.
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (SameName(HeaderName(c), section)) span.header = i;
    }
    span.end = lines_.size();
    return span;
}

qsizetype IniFile::FindKey(const Span& span, const QByteArray& key) const {
    if (span.header < 0) return -1;
    for (qsizetype i = span.header + 1; i < span.end; ++i) {
        const QByteArray name = KeyName(Content(lines_[i], i));
        // KeyName gives a null array for blank lines, comments and lines without a key.
        if (!name.isNull() && SameName(name, key)) return i;
    }
    return -1;
}

QByteArray IniFile::ReadString(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const {
    const qsizetype i = FindKey(FindSection(section), key);
    // Only a missing key gives the fallback; "Key=" reads as an empty value.
    if (i < 0) return fallback;
    return ValueOf(lines_[i]).left(kMaxValue);
}

qint32 IniFile::ReadInteger(const QByteArray& section, const QByteArray& key, qint32 fallback) const {
    const qsizetype i = FindKey(FindSection(section), key);
    if (i < 0) return fallback;
    return text::ReadNumber(ValueOf(lines_[i]).left(kMaxValue), fallback);
}

bool IniFile::ReadBool(const QByteArray& section, const QByteArray& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    QByteArray clean = value;
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    const QByteArray line = key + '=' + clean;

    const Span span = FindSection(section);
    if (span.header < 0) {
        InsertLine(lines_.size(), '[' + section + ']');
        InsertLine(lines_.size(), line);
        return;
    }
    const qsizetype at = FindKey(span, key);
    if (at >= 0) {
        // Already so: the line stays as the user or an earlier run left it.
        if (ValueOf(lines_[at]).left(kMaxValue) == clean) return;
        // The entry in ends_ is not touched, so a line that ended in a lone LF still does. The key
        // takes the caller's spelling.
        lines_[at] = line;
        return;
    }
    // Starting at the header puts the first key of an empty section right below it. With the
    // header at 0, a key at 1, a blank line at 2 and the next header at 3, last becomes 1 and the
    // new line goes in at 2, ahead of the blank.
    qsizetype last = span.header;
    for (qsizetype i = span.header + 1; i < span.end; ++i)
        if (!Content(lines_[i], i).isEmpty()) last = i;
    InsertLine(last + 1, line);
}

void IniFile::WriteInteger(const QByteArray& section, const QByteArray& key, qint32 value) {
    // A number that reads as the value already ("+5", "$10") stays as written.
    const qsizetype at = FindKey(FindSection(section), key);
    // Text that is not a number equals no value here, so it is replaced.
    if (at >= 0 && text::ReadNumber(ValueOf(lines_[at]).left(kMaxValue)) == value) return;
    WriteString(section, key, QByteArray::number(value));
}

void IniFile::WriteBool(const QByteArray& section, const QByteArray& key, bool value) {
    // "2" reads as true and stays "2" when written back true.
    const qsizetype at = FindKey(FindSection(section), key);
    if (at >= 0) {
        const std::optional<qint32> n = text::ReadNumber(ValueOf(lines_[at]).left(kMaxValue));
        if (n && (*n != 0) == value) return;
    }
    WriteString(section, key, value ? "1" : "0");
}
