#include "incoming/ChatLog.h"

#include <QFile>
#include <QFileInfo>

namespace chatlog {
namespace {
QFile& LogFile() {
    static QFile file;
    return file;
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
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool CloseLogFile() {
    QFile& file = LogFile();
    if (!file.isOpen()) return true;
    const bool flushed = file.flush();
    file.close();
    return flushed;
}

void AppendToLog(const QString& dir, const QString& name, const QByteArray& line) {
    QString path = dir;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name;
    if (!OpenLogFile(path)) return;
    LogFile().write(line);
    LogFile().write("\r\n");
    CloseLogFile();
}

} // namespace chatlog
