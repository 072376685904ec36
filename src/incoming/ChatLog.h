#pragma once
// The daily chat log: each received line is appended to a file named after
// the local date, in the program directory, as the bytes shown followed by
// CR LF. The lines handled in a burst are gathered and reach the system in
// one write before the display shows any of them (at the end of a tick, or at
// a paint), so a flood costs a few large writes rather than one per line, and
// a process killed between two ticks has lost no line it showed. No file stays
// open between writes.
//
// A write the system cuts short (a full disk) is cut back to the end of the
// last whole line it holds: the file never keeps half a line for a later one
// to be glued to.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace chatlog {

// "A" + year + two-digit month + two-digit day + the base name; a base name
// without a "." gets ".txt" first. Empty for an invalid date or base name.
QString DatedLogName(const QString& name, const QDate& date);

// Appends line + CR LF, bytes unchanged, to dir/name at once. False when the
// line did not reach the file whole (an unwritable directory, a directory in
// the file's place, a full disk); the file then holds none of it.
bool AppendToLog(const QString& dir, const QString& name, const QByteArray& line);

// Opens the one log file for appending, creating it when absent; false when
// neither works.
bool OpenLogFile(const QString& path);
// Closes it; false when closing reported a failure.
bool CloseLogFile();

// Lines gathered for one file and written to it in one go.
class LogBatch {
public:
    // The path of the file the waiting lines are for.
    const QString& Path() const { return path_; }
    bool Empty() const { return ends_.empty(); }
    qsizetype Lines() const { return qsizetype(ends_.size()); }
    // Bytes waiting, CR LFs included.
    qsizetype Bytes() const { return used_; }
    // Adds line + CR LF for the file at `path`. Lines for another file must be
    // written first (the caller checks Path()).
    void Add(const QString& path, const QByteArray& line);
    // Appends the waiting lines to their file with one write (more only when
    // the system takes part of it) and forgets them. True when every line
    // reached the file whole or none waited; false when some were lost, and
    // then the file ends with the last whole line that fitted.
    bool Write();
    // Frees the room an empty batch kept from the batches before.
    void Release();

private:
    QString path_;
    QByteArray bytes_;             // room kept from the batches before; used_ of it holds lines
    qsizetype used_ = 0;
    std::vector<qsizetype> ends_;  // where each line's CR LF ends in bytes_
};

// The log's day: its file name and the span of time it covers, so that the
// local date (a time-zone conversion) is worked out again only when the time
// leaves the day, at local midnight or when the clock is set back.
class LogDay {
public:
    // True while `utcMSecs` (milliseconds since the epoch) lies in the day
    // last set.
    bool Covers(qint64 utcMSecs) const { return utcMSecs >= start_ && utcMSecs < end_; }
    // Takes the day of the local date-time `now` and names its file from the
    // base name. Returns the name, empty when none can be made.
    QString Set(const QDateTime& now, const QString& baseName);
    const QString& Name() const { return name_; }

private:
    qint64 start_ = 0;
    qint64 end_ = 0;  // an empty span until the first Set
    QString name_;
};

// dir + "/" + name, with no second separator when dir ends with one.
QString JoinPath(const QString& dir, const QString& name);

} // namespace chatlog
