/*
 * Tries the exact path first, and lists the folder only when that fails.
 */
#include "common/ProgramFile.h"

#include <QDir>
#include <QFileInfo>

namespace programfile {

QString Find(const QString& dir, const QString& name) {
    QString folder = dir;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString exact = folder + name;
    if (name.isEmpty() || QFileInfo::exists(exact)) return exact;
    // An empty dir means the current folder, yet the returned path stays a bare name without "./".
    const QDir listing(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
    // This path need not exist, so callers must check it.
    return exact;
}

} // namespace programfile
