#pragma once
// List files: one item per line, 8-bit text. Reading accepts CR LF, a lone CR
// or a lone LF as a line end, stops at a NUL byte and keeps a last line that
// has no end. Writing ends every line, the last one too, with CR LF.
#include <QByteArray>
#include <QList>
#include <QString>

#include "persist/SafeFile.h"

namespace listfile {

QList<QByteArray> Parse(const QByteArray& bytes);
// One item must stay one line: a CR or LF inside an item would split it at the
// next read and a NUL would cut off every item after it, so each becomes a blank.
QByteArray Format(const QList<QByteArray>& items);

struct ReadResult {
    safefile::ReadResult::Status status = safefile::ReadResult::Status::Missing;
    QList<QByteArray> lines;
    QString error;  // set when Unreadable: names the file and the reason
};
ReadResult Read(const QString& path);

// Replaces the file with `items`, atomically. Empty text on success, else the
// message naming the file.
QString Write(const QString& path, const QList<QByteArray>& items);

} // namespace listfile
