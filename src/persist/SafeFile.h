#pragma once
// Whole-file reads and writes. Every file the client writes whole (settings,
// histories, server list, the saved display) goes through WriteWhole: the new
// content is written to a temporary file beside the target and renamed over it
// only when complete, so a crash, a kill or a full disk in the middle of a
// save leaves the old file whole.
#include <QByteArray>
#include <QString>
#include <functional>

namespace safefile {

struct ReadResult {
    enum class Status { Missing, Read, Unreadable };
    Status status = Status::Missing;
    QByteArray bytes;
    QString error;  // set when Unreadable: names the file and the reason
};

// Reads the whole file at `path`. A path where nothing exists is Missing; one
// that exists but cannot be read (a directory in its place, no permission, an
// I/O error) is Unreadable, so that callers can tell "never saved" from "there
// is something we must not overwrite".
ReadResult ReadWhole(const QString& path);

// Replaces the content of `path` with `bytes`. Returns an empty text on
// success, otherwise a one-line message that names the file and the reason.
QString WriteWhole(const QString& path, const QByteArray& bytes);

// Seam for tests: runs after the new content is complete in the temporary file
// and before it replaces the target. Returning false abandons the save at that
// point (the target keeps its old content, the temporary is removed) and
// WriteWhole reports a failure. An empty function removes the hook.
using BeforeCommitHook = std::function<bool(const QString& path)>;
void SetBeforeCommitHook(BeforeCommitHook hook);

} // namespace safefile
