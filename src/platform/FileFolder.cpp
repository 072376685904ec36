#include "platform/FileFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFolderName = QStringLiteral("orvix-client");

QString WithSeparator(QString dir) {
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

// The home folder from the password database, for a process started without
// HOME (a service, or `env -i`).
QString HomeFromPasswd() {
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
}

// Makes dir and its missing parents, each new one private to the user. Gives
// the system's reason on failure, empty on success.
QString MakePrivateDirs(const QString& dir) {
    const QStringList parts = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0) continue;
        const int error = errno;
        struct stat st{};
        if (error == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return QString::fromLocal8Bit(std::strerror(error == EEXIST ? ENOTDIR : error));
    }
    return {};
}

} // namespace

bool IsPortableProgramDir(const QString& programDir) {
    const QString canonical = QFileInfo(programDir).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    static const QStringList systemDirs{QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
                                        QStringLiteral("/bin"), QStringLiteral("/usr/games")};
    if (systemDirs.contains(canonical)) return false;
    // access() also says no for a folder on a read-only file system.
    return ::access(QFile::encodeName(canonical).constData(), W_OK | X_OK) == 0;
}

FileFolder PerUserFileFolder(const QString& xdgDataHome, const QString& home) {
    FileFolder folder;
    folder.perUser = true;
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory
    // rules say.
    QString base;
    if (QDir::isAbsolutePath(xdgDataHome)) {
        base = xdgDataHome;
    } else {
        const QString homeDir = QDir::isAbsolutePath(home) ? home : HomeFromPasswd();
        if (!homeDir.isEmpty()) base = WithSeparator(homeDir) + QStringLiteral(".local/share");
    }
    if (base.isEmpty()) {
        folder.path = WithSeparator(QStringLiteral("~/.local/share/") + kFolderName);
        folder.problem = QStringLiteral("Cannot find your home folder, so the folder \"%1\" for the settings, "
                                        "lists and logs cannot be created.")
                             .arg(folder.path);
    } else {
        folder.path = WithSeparator(QDir::cleanPath(WithSeparator(base) + kFolderName));
        const QString error = MakePrivateDirs(folder.path);
        if (!error.isEmpty())
            folder.problem = QStringLiteral("Cannot create the folder \"%1\" for the settings, lists and logs: %2.")
                                 .arg(folder.path, error);
    }
    if (!folder.problem.isEmpty())
        folder.problem += QStringLiteral("\nChatting works, but the settings and histories are not saved in this run.");
    return folder;
}

FileFolder ChooseFileFolder(const QString& programDir) {
    if (IsPortableProgramDir(programDir)) return {WithSeparator(programDir), false, {}};
    return PerUserFileFolder(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"));
}
