#pragma once
// The daily chat log: each received line is appended to a file named after
// the local date, in the program directory. Every line goes to the system in
// one unbuffered write as soon as it is handled, so the log on disk is always
// complete. The file stays open from one line to the next of the same name and
// is closed when the batch of lines ends (the drain closes it), so a flood
// does not open and close the file for every line while nothing stays open
// between batches.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace chatlog {

// "A" + year + two-digit month + two-digit day + the base name; a base name
// without a "." gets ".txt" first. Empty for an invalid date or base name.
QString DatedLogName(const QString& name, const QDate& date);

// Appends line + CR LF, bytes unchanged, to dir/name, opening that file when
// it is not the one open (and closing the other). Every failure (an
// unwritable directory, a directory in the file's place, a full disk) loses
// the line silently; a failed write closes the file, so the next line opens
// it afresh.
void AppendToLog(const QString& dir, const QString& name, const QByteArray& line);

// Opens the one log file for appending, creating it when absent; false when
// neither works.
bool OpenLogFile(const QString& path);
// Closes it; false when what was written could not be flushed.
bool CloseLogFile();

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

} // namespace chatlog
