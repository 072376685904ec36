// The saved-server forms: field splitting, the file line and list entry forms,
// and the sorted, merged lines written to the server list file.
//
// Input layout: byte 0 is a field number (signed) and byte 1 a delimiter for
// the field functions; the rest, cut at LF, gives the lines of a server list
// file, and the same pieces serve as list entries to be written.
//
// Checked: the field functions agree with a plain split; a file line counts
// exactly when it holds two TABs and does not begin with "#", and its entry
// gives the line back when no field holds a comma; the written lines are in
// ascending order ignoring letter case, no two of them differ only in letter
// case, every entry is written or merged into an earlier one that differs
// only in letter case, and of such entries the earliest is the one written;
// entries made of plain fields read back from what was written unchanged.
#include <QCollator>
#include <QLocale>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "common/Text.h"
#include "persist/ServerListForm.h"

namespace {

void CheckFields(const QByteArray& s, int n, char d) {
    const QList<QByteArray> parts = s.split(d);
    const bool hasDelimiter = s.contains(d);
    const int count = serverlist::FieldCount(s, d);
    FUZZ_CHECK(count == (hasDelimiter ? parts.size() : 0), s);
    QByteArray expected;
    if (hasDelimiter && n <= count) expected = parts[n <= 1 ? 0 : n - 1];
    FUZZ_CHECK(serverlist::GetDelFieldA(s, n, d) == expected,
               s + " field " + QByteArray::number(n) + " -> " + serverlist::GetDelFieldA(s, n, d));
}

void CheckLineForms(const QByteArray& line) {
    const QByteArray item = serverlist::ItemFromFileLine(line);
    const bool counts = line.count('\t') == 2 && !line.startsWith('#');
    FUZZ_CHECK(item.isNull() == !counts, line);
    if (!counts) return;
    FUZZ_CHECK(item == line.split('\t').join(','), line + " -> " + item);
    if (!line.contains(',')) FUZZ_CHECK(serverlist::FileLineFromItem(item) == line, line + " -> " + item);
}

QString Folded(const QByteArray& line) { return text::ToDisplay(line).toCaseFolded(); }

// An entry the Save button could have made: fields without a comma, without
// line breaks, NULs or TABs, and a host that does not read as a comment.
bool PlainEntry(const QByteArray& item) {
    if (item.count(',') != 2 || item.startsWith('#')) return false;
    for (char c : item)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

void CheckWrittenLines(const QList<QByteArray>& items) {
    const QList<QByteArray> out = serverlist::FileLinesFromItems(items);
    QByteArray detail = "entries:";
    for (const QByteArray& i : items) detail += " [" + i + "]";
    detail += " written:";
    for (const QByteArray& l : out) detail += " [" + l + "]";

    QList<QByteArray> lines;
    for (const QByteArray& i : items) lines.append(serverlist::FileLineFromItem(i));
    FUZZ_CHECK(out.size() <= lines.size() && (lines.isEmpty() || !out.isEmpty()), detail);

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype k = 0; k + 1 < out.size(); ++k)
        FUZZ_CHECK(collator.compare(text::ToDisplay(out[k]), text::ToDisplay(out[k + 1])) <= 0, detail);

    for (qsizetype k = 0; k < out.size(); ++k) {
        const qsizetype first = lines.indexOf(out[k]);
        FUZZ_CHECK(first >= 0, detail);
        // The line written is the earliest of the lines equal to it but for case.
        for (qsizetype j = 0; j < first; ++j) FUZZ_CHECK(Folded(lines[j]) != Folded(out[k]), detail);
        for (qsizetype m = k + 1; m < out.size(); ++m) FUZZ_CHECK(Folded(out[m]) != Folded(out[k]), detail);
    }
    for (const QByteArray& line : lines) {
        bool written = false;
        for (const QByteArray& o : out) written = written || Folded(o) == Folded(line);
        FUZZ_CHECK(written, line + " | " + detail);
    }

    // What was written reads back as the entries it came from.
    const QList<QByteArray> back = serverlist::ItemsFromFile(out);
    for (const QByteArray& item : items) {
        if (!PlainEntry(item)) continue;
        const QByteArray line = serverlist::FileLineFromItem(item);
        if (out.contains(line)) FUZZ_CHECK(back.contains(item), item + " | " + detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int n = static_cast<std::int8_t>(data[0]);
    const char d = static_cast<char>(data[1]);
    const QByteArray rest(reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size - 2));

    CheckFields(rest, n, d);
    const QList<QByteArray> lines = rest.split('\n');
    for (const QByteArray& line : lines) {
        CheckFields(line, n, ',');
        CheckFields(line, n, '\t');
        CheckLineForms(line);
    }
    const QList<QByteArray> fromFile = serverlist::ItemsFromFile(lines);
    CheckWrittenLines(fromFile);
    CheckWrittenLines(lines);
    return 0;
}
