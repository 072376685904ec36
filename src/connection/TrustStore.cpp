#include "connection/TrustStore.h"

#include <QList>

#include "persist/ListFile.h"

namespace {

struct Entry {
    QByteArray host, port, fingerprint;
};

bool ParseLine(const QByteArray& line, Entry& e) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty()) return false;
    e = {parts[0], parts[1], parts[2]};
    return true;
}

bool Matches(const Entry& e, const QString& host, quint16 port) {
    return QString::fromUtf8(e.host).compare(host, Qt::CaseInsensitive) == 0 && e.port == QByteArray::number(port);
}

} // namespace

QString TrustStore::Find(const QString& host, quint16 port) const {
    const listfile::ReadResult read = listfile::Read(path_);
    for (const QByteArray& line : read.lines) {
        Entry e;
        if (ParseLine(line, e) && Matches(e, host, port)) return QString::fromLatin1(e.fingerprint);
    }
    return {};
}

QString TrustStore::Trust(const QString& host, quint16 port, const QString& fingerprint) const {
    const listfile::ReadResult read = listfile::Read(path_);
    if (read.status == safefile::ReadResult::Status::Unreadable) return read.error;
    QList<QByteArray> lines;
    // Lines this program did not write (comments, say) stay as they were.
    for (const QByteArray& line : read.lines) {
        Entry e;
        if (ParseLine(line, e) && Matches(e, host, port)) continue;
        lines << line;
    }
    // A host name never holds a blank, so the line always reads back as three fields.
    lines << host.toUtf8() + ' ' + QByteArray::number(port) + ' ' + fingerprint.toLatin1();
    return listfile::Write(path_, lines);
}
