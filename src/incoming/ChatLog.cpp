#include "incoming/ChatLog.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chatlog {
namespace {

// A day's span is taken at most this long ahead, so that a change of the
// system's time zone reaches the file name within a minute.
constexpr qint64 kLongestSpanMSecs = 60 * 1000;

// The one log file's descriptor; -1 while closed.
int& LogFile() {
    static int fd = -1;
    return fd;
}

// Appends `size` bytes to the open log file; records end at the offsets in
// `ends` (ascending, the last one `size`). When the system takes only part,
// the file is cut back to the end of the last record it holds whole.
bool WriteRecords(const char* data, qsizetype size, const std::vector<qsizetype>& ends) {
    const int fd = LogFile();
    if (fd < 0) return false;
    const off_t start = ::lseek(fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done == size) return true;
    const auto whole = std::upper_bound(ends.begin(), ends.end(), done);
    const qsizetype keep = whole == ends.begin() ? 0 : *(whole - 1);
    if (done > keep && start >= 0) {
        struct stat st {};
        // Only a regular file can be cut; a device keeps what it took.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!::ftruncate(fd, start + off_t(keep));
    }
    return false;
}

} // namespace

QString JoinPath(const QString& dir, const QString& name) {
    QString path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name;
    return path;
}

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
    CloseLogFile();
    // A directory of that name cannot be opened for writing.
    LogFile() = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return LogFile() >= 0;
}

bool CloseLogFile() {
    int& fd = LogFile();
    if (fd < 0) return true;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return closed;
}

bool AppendToLog(const QString& dir, const QString& name, const QByteArray& line) {
    LogBatch one;
    one.Add(JoinPath(dir, name), line);
    return one.Write();
}

void LogBatch::Add(const QString& path, const QByteArray& line) {
    if (ends_.empty()) path_ = path;
    // One copy into room kept from the batches before; the room grows by
    // doubling, so a line rarely has to wait for it.
    const qsizetype end = used_ + line.size() + 2;
    if (end > bytes_.size()) bytes_.resize(std::max(end, 2 * bytes_.size()));
    char* out = bytes_.data() + used_;
    if (!line.isEmpty()) std::memcpy(out, line.constData(), static_cast<size_t>(line.size()));
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    used_ = end;
    ends_.push_back(end);
}

bool LogBatch::Write() {
    if (ends_.empty()) return true;
    bool written = OpenLogFile(path_);
    written = written && WriteRecords(bytes_.constData(), used_, ends_);
    written = CloseLogFile() && written;
    used_ = 0;  // the room stays for the next batch
    ends_.clear();
    return written;
}

void LogBatch::Release() {
    if (!ends_.empty()) return;
    bytes_ = QByteArray();
    ends_.shrink_to_fit();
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
