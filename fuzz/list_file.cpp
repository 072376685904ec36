// List files (send history, link list, server list): arbitrary bytes read,
// and arbitrary items written and read back.
//
// Input layout: byte 0 is a separator byte; the rest is read as a list file,
// and is also cut at the separator into the items of a list to write. A first
// byte of 255 asks for the round trip through a real file on disk as well
// (slow: the write is flushed to disk), and the separator follows it.
//
// Checked: no item read holds CR, LF or NUL; reading stops at a NUL; there is
// one item per line end (CR LF, lone CR, lone LF) plus one for a last line
// without an end; items read, written and read again come back the same; any
// items written come back as many, in order, with CR, LF and NUL made blanks
// and nothing else changed.
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "persist/ListFile.h"

namespace {

QByteArray Joined(const QList<QByteArray>& items) {
    QByteArray out;
    for (const QByteArray& i : items) out += "[" + i + "]";
    return out;
}

qsizetype ExpectedCount(const QByteArray& bytes) {
    qsizetype end = bytes.indexOf('\0');
    if (end < 0) end = bytes.size();
    qsizetype count = 0;
    bool open = false;  // bytes since the last line end
    for (qsizetype i = 0; i < end; ++i) {
        if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') continue;  // the LF of a CR LF
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            ++count;
            open = false;
        } else {
            open = true;
        }
    }
    return count + (open ? 1 : 0);
}

QList<QByteArray> Blanked(QList<QByteArray> items) {
    for (QByteArray& item : items)
        for (char& c : item)
            if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return items;
}

const QString& ScratchPath() {
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("List.txt"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool onDisk = size > 0 && data[0] == 255;
    const std::size_t skip = onDisk ? 2 : 1;
    if (size < skip) return 0;
    const char separator = static_cast<char>(data[skip - 1]);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + skip, static_cast<qsizetype>(size - skip));

    const QList<QByteArray> read = listfile::Parse(bytes);
    for (const QByteArray& item : read)
        FUZZ_CHECK(!item.contains('\r') && !item.contains('\n') && !item.contains('\0'), item);
    FUZZ_CHECK(read.size() == ExpectedCount(bytes), bytes + " | " + Joined(read));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) FUZZ_CHECK(listfile::Parse(bytes.left(nul)) == read, bytes);

    const QByteArray written = listfile::Format(read);
    FUZZ_CHECK(listfile::Parse(written) == read, Joined(read) + " | " + written);

    // Joined back with CR LF, the items give the file's text before any NUL,
    // apart from how its lines ended.
    QByteArray normalized = nul >= 0 ? bytes.left(nul) : bytes;
    normalized.replace("\r\n", "\n").replace('\r', '\n');
    QByteArray rejoined;
    for (const QByteArray& item : read) rejoined += item + "\n";
    FUZZ_CHECK(rejoined == normalized || rejoined == normalized + "\n", bytes + " | " + Joined(read));

    const QList<QByteArray> items = bytes.split(separator);
    const QList<QByteArray> back = listfile::Parse(listfile::Format(items));
    FUZZ_CHECK(back == Blanked(items), Joined(items) + " | " + Joined(back));

    if (onDisk) {
        const QString error = listfile::Write(ScratchPath(), items);
        FUZZ_CHECK(error.isEmpty(), error.toUtf8());
        const listfile::ReadResult again = listfile::Read(ScratchPath());
        FUZZ_CHECK(again.status == safefile::ReadResult::Status::Read, again.error.toUtf8());
        FUZZ_CHECK(again.lines == Blanked(items), Joined(items) + " | " + Joined(again.lines));
    }
    return 0;
}
