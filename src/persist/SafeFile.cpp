#include "persist/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace safefile {
namespace {

BeforeCommitHook& Hook() {
    static BeforeCommitHook hook;
    return hook;
}

QString Failure(const char* verb, const QString& path, const QString& reason) {
    return QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(verb), QDir::toNativeSeparators(path), reason);
}

} // namespace

ReadResult ReadWhole(const QString& path) {
    ReadResult r;
    // A dangling link counts as missing: there is nothing to lose behind it.
    if (!QFileInfo::exists(path)) return r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.status = ReadResult::Status::Unreadable;
        r.error = Failure("read", path, f.errorString());
        return r;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        r.status = ReadResult::Status::Unreadable;
        r.error = Failure("read", path, f.errorString());
        return r;
    }
    r.status = ReadResult::Status::Read;
    r.bytes = std::move(bytes);
    return r;
}

QString WriteWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failure("write", path, file.errorString());
    // Flushed here so that a full disk shows before the old file is touched.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Failure("write", path, reason);
    }
    if (Hook() && !Hook()(path)) {
        file.cancelWriting();  // the temporary goes with `file`
        return Failure("write", path, QStringLiteral("the save was interrupted"));
    }
    if (!file.commit()) return Failure("write", path, file.errorString());
    return {};
}

void SetBeforeCommitHook(BeforeCommitHook hook) { Hook() = std::move(hook); }

} // namespace safefile
