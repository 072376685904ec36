#pragma once
// The daily chat log: each received line is appended to a file named after
// the local date, in the program directory. The file is opened and closed for
// every line, so nothing stays open and the log on disk is always complete.
#include <QByteArray>
#include <QDate>
#include <QString>

namespace chatlog {

// "A" + year + two-digit month + two-digit day + the base name; a base name
// without a "." gets ".txt" first. Empty for an invalid date or base name.
QString DatedLogName(const QString& name, const QDate& date);

// Appends line + CR LF, bytes unchanged, to dir/name. Every failure (an
// unwritable directory, a directory in the file's place, a full disk) loses
// the line silently.
void AppendToLog(const QString& dir, const QString& name, const QByteArray& line);

// Opens the one log file for appending, creating it when absent; false when
// neither works.
bool OpenLogFile(const QString& path);
// Closes it; false when what was written could not be flushed.
bool CloseLogFile();

} // namespace chatlog
