#pragma once
// Whether this process holds a file open, as the system sees it: one of the
// descriptors in /proc/self/fd leads to it.
#include <QDir>
#include <QFileInfo>
#include <QString>

inline bool HoldsOpen(const QString& path) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty()) return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : entries) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted) return true;
    }
    return false;
}
