#include "incoming/ChatLog.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace chatlog {
namespace {

// A day's span is taken at most this long ahead, so that a change of the
// system's time zone reaches the file name within a minute.
constexpr qint64 kLongestSpanMSecs = 60 * 1000;

QFile& LogFile() {
    static QFile file;
    return file;
}

// Room for one line and its CR LF, kept between lines so that a write costs
// no allocation once the longest line has been seen.
QByteArray& Record() {
    static QByteArray record;
    return record;
}

QString JoinPath(const QString& dir, const QString& name) {
    QString path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name;
    return path;
}

} // namespace

QString DatedLogName(const QString& name, const QDate& date) {
    if (!date.isValid() || date.year() < 1 || name.isEmpty()) return {};
    const QString base = name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".txt");
    return QStringLiteral("A%1%2%3")
               .arg(date.year())
               .arg(date.month(), 2, 10, QLatin1Char('0'))
               .arg(date.day(), 2, 10, QLatin1Char('0')) +
           base;
}

bool OpenLogFile(const QString& path) {
    QFile& file = LogFile();
    if (file.isOpen()) file.close();
    file.setFileName(path);
    // A directory of that name cannot take lines; QFile would not say so
    // until the first write.
    if (QFileInfo(path).isDir()) return false;
    // Unbuffered: each line reaches the system in its own write, at once.
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool CloseLogFile() {
    QFile& file = LogFile();
    if (!file.isOpen()) return true;
    const bool flushed = file.flush();
    file.close();
    return flushed;
}

void AppendToLog(const QString& dir, const QString& name, const QByteArray& line) {
    QFile& file = LogFile();
    const QString path = JoinPath(dir, name);
    if (!file.isOpen() || file.fileName() != path) {
        if (!OpenLogFile(path)) return;
    }
    QByteArray& record = Record();
    record.clear();  // keeps the capacity
    record.append(line).append("\r\n", 2);
    if (file.write(record) != record.size()) CloseLogFile();
}

QString LogDay::Set(const QDateTime& now, const QString& baseName) {
    const QDate date = now.date();
    name_ = DatedLogName(baseName, date);
    start_ = end_ = 0;
    if (name_.isEmpty()) return name_;
    QDateTime first = now;
    first.setTime(QTime(0, 0));
    QDateTime next = now;
    next.setDate(date.addDays(1));
    next.setTime(QTime(0, 0));
    const qint64 at = now.toMSecsSinceEpoch();
    // A midnight that the local clock skips leaves no span to trust: the
    // date is then worked out again for the next line.
    if (!first.isValid() || !next.isValid()) return name_;
    const qint64 start = first.toMSecsSinceEpoch();
    const qint64 end = std::min(next.toMSecsSinceEpoch(), at + kLongestSpanMSecs);
    if (start <= at && at < end) {
        start_ = start;
        end_ = end;
    }
    return name_;
}

} // namespace chatlog
