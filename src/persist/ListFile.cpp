/*
 * Converts between the bytes of a list file and its items: Read passes what safefile loaded to
 * Parse, and Write passes the result of Format to safefile. Empty lines count as items.
 */
#include "persist/ListFile.h"

namespace listfile {

QList<QByteArray> Parse(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype end = bytes.indexOf('\0');
    if (end < 0) end = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.append(bytes.mid(start, i - start));
            // Steps onto the LF of a pair so that the increment below passes both: "a\r\nb" gives
            // "a" and "b", but "a\n\rb" gives "a", an empty item and "b".
            if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end) lines.append(bytes.mid(start, end - start));
    return lines;
}

QByteArray Format(const QList<QByteArray>& items) {
    QByteArray out;
    // Each item is copied, so replacing characters leaves the caller's list alone.
    for (QByteArray item : items) {
        for (char& c : item)
            if (c == '\r' || c == '\n' || c == '\0') c = ' ';
        out += item;
        out += "\r\n";
    }
    return out;
}

ReadResult Read(const QString& path) {
    safefile::ReadResult whole = safefile::ReadWhole(path);
    ReadResult r;
    r.status = whole.status;
    r.error = whole.error;
    if (whole.status == safefile::ReadResult::Status::Read) r.lines = Parse(whole.bytes);
    return r;
}

QString Write(const QString& path, const QList<QByteArray>& items) {
    return safefile::WriteWhole(path, Format(items));
}

} // namespace listfile
