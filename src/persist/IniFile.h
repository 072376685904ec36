#pragma once
// The settings file: "[Section]" header lines, then "Key=value" lines. Section
// and key names match without regard to ASCII letter case (and to blanks around
// them); the first section and the first key of a name win. A value is the
// rest of its line after the first "=", taken unchanged: no quotes are removed
// or added and no blanks trimmed, so every text the client writes reads back
// exactly. At most kMaxValue bytes of a value are read. Lines that are neither
// headers nor keys (comments, blank lines) are kept as they are.
//
// The file is read once into memory and written once, whole and atomically.
// Writing a key changes only that key's line, or adds the key after the last
// non-blank line of its section, or adds the section at the end of the file;
// every other line stays byte for byte, line ends included. A key that already
// reads as the value written keeps its line as it is, so a file written back
// unchanged is the same file. New lines end with CR LF; reading accepts CR LF
// and LF.
#include <QByteArray>
#include <QList>
#include <QString>

#include "persist/SafeFile.h"

class IniFile {
public:
    static constexpr int kMaxValue = 2047;

    IniFile() = default;  // a file that does not exist yet
    static IniFile FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    struct Loaded;
    // Reads the file at `path`: Missing gives an empty file, Unreadable one
    // with the message naming the file.
    static Loaded Load(const QString& path);
    // Writes the whole file atomically; empty text on success, else the message.
    QString Save(const QString& path) const;

    // The value, or `fallback` when the section or key does not exist.
    QByteArray ReadString(const QByteArray& section, const QByteArray& key, const QByteArray& fallback) const;
    // By the number-reading rule; `fallback` when missing or not a number.
    qint32 ReadInteger(const QByteArray& section, const QByteArray& key, qint32 fallback) const;
    // An integer read with 1 or 0 as the fallback; true when not zero.
    bool ReadBool(const QByteArray& section, const QByteArray& key, bool fallback) const;

    // A CR, LF or NUL in `value` is written as a blank: a line break there
    // would end the value early and turn the rest into lines of their own.
    void WriteString(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    void WriteInteger(const QByteArray& section, const QByteArray& key, qint32 value);
    void WriteBool(const QByteArray& section, const QByteArray& key, bool value);

private:
    struct Span {
        qsizetype header = -1;  // index of the section's header line, -1 when absent
        qsizetype end = 0;      // index of the line after the section
    };
    Span FindSection(const QByteArray& section) const;
    qsizetype FindKey(const Span& span, const QByteArray& key) const;

    // Inserts a line ending in CR LF before index `at`; the line before it
    // gets an end if it was the file's last one without.
    void InsertLine(qsizetype at, const QByteArray& line);

    QList<QByteArray> lines_;
    QList<QByteArray> ends_;  // each line's end as read: "\r\n", "\n", or none for a last line without
};

struct IniFile::Loaded {
    safefile::ReadResult::Status status = safefile::ReadResult::Status::Missing;
    IniFile file;
    QString error;
};
