// The settings file: arbitrary bytes read, written back, and changed by a few
// writes.
//
// Input layout:
//   byte 0     number of writes (bits 0-2)
//   writes     each: one byte (bits 0-1 kind: string, integer, Boolean,
//              string; bits 2-4 section; bits 5-7 key, chosen from a few fixed
//              names and names found in the file), then for a string a length
//              byte and that many value bytes (255: 2100 copies of one byte,
//              past the longest value that is read), for an integer 4 bytes,
//              for a Boolean 1 byte.
//   the rest   the file's bytes.
//
// Checked: the file written back unchanged is the file read, byte for byte;
// writing back the value a key reads as changes nothing; each write changes
// only its key's line, or adds that one line, or adds its section at the end,
// and every other line stays byte for byte; the value written reads back as
// written (line breaks and NULs made blanks, cut to the longest value read;
// a number or truth as the same number or truth), and every other key reads
// as before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "common/Text.h"
#include "persist/IniFile.h"

namespace {

// Lines as the file format defines them: split at LF, one CR before it
// dropped; no line after a final LF.
QList<QByteArray> Lines(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!bytes.isEmpty() && bytes.endsWith('\n')) lines.removeLast();
    if (bytes.isEmpty()) lines.clear();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

QByteArray TrimBlanks(QByteArray s) {
    while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t')) s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t')) s.chop(1);
    return s;
}

bool Same(const QByteArray& a, const QByteArray& b) { return text::Upper(TrimBlanks(a)) == text::Upper(TrimBlanks(b)); }

// A name the program could use: it stays one name when written into the file.
bool UsableName(const QByteArray& n, bool section) {
    if (TrimBlanks(n) != n || n.isEmpty() || n.startsWith("\xEF\xBB\xBF")) return false;
    for (char c : n)
        if (c == '\r' || c == '\n' || c == '\0' || c == '=' || c == '[' || c == ']') return false;
    return section || !n.startsWith(';');
}

struct Names {
    QList<QByteArray> sections{"Data", "DATA", "New Section"};
    QList<QByteArray> keys{"TermChar", "termchar", "Font Name"};
};

// Section and key names that occur in the file, as extra probes and targets.
void Collect(const QList<QByteArray>& lines, Names& names) {
    for (const QByteArray& raw : lines) {
        const QByteArray c = TrimBlanks(raw);
        if (c.startsWith('[')) {
            const qsizetype close = c.indexOf(']');
            const QByteArray n = TrimBlanks(c.mid(1, close < 0 ? -1 : close - 1));
            if (UsableName(n, true) && names.sections.size() < 5) names.sections.append(n);
        } else {
            const qsizetype eq = c.indexOf('=');
            const QByteArray n = eq > 0 ? TrimBlanks(c.left(eq)) : QByteArray();
            if (UsableName(n, false) && names.keys.size() < 5) names.keys.append(n);
        }
    }
}

const QByteArray kMissing("\x01(missing)");

using Readings = std::vector<QByteArray>;

Readings ReadAll(const IniFile& ini, const Names& names) {
    Readings r;
    for (const QByteArray& s : names.sections)
        for (const QByteArray& k : names.keys) {
            const QByteArray v = ini.ReadString(s, k, kMissing);
            FUZZ_CHECK(v == kMissing || v.size() <= IniFile::kMaxValue, s + " " + k);
            r.push_back(v);
        }
    return r;
}

QByteArray Joined(const QList<QByteArray>& lines) { return lines.join("\\n"); }

// `after` is `before` with exactly the one change a write may make.
void CheckOneChange(const QList<QByteArray>& before, const QList<QByteArray>& after, const QByteArray& section,
                    const QByteArray& keyLine) {
    const QByteArray detail = "before " + Joined(before) + " | after " + Joined(after) + " | wrote " + keyLine;
    const qsizetype grew = after.size() - before.size();
    FUZZ_CHECK(grew >= 0 && grew <= 2, detail);
    if (grew == 0) {
        qsizetype changed = 0;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            FUZZ_CHECK(after[i] == keyLine, detail);
        }
        FUZZ_CHECK(changed <= 1, detail);
    } else if (grew == 1) {
        const qsizetype at = after.indexOf(keyLine);
        FUZZ_CHECK(at >= 0, detail);
        QList<QByteArray> rest = after;
        // The added line is one of the equal key lines; any one of them will do.
        bool matched = false;
        for (qsizetype i = at; i < after.size() && !matched; ++i) {
            if (after[i] != keyLine) continue;
            rest = after;
            rest.removeAt(i);
            matched = rest == before;
        }
        FUZZ_CHECK(matched, detail);
    } else {
        FUZZ_CHECK(after.mid(0, before.size()) == before, detail);
        FUZZ_CHECK(after[before.size()] == "[" + section + "]" && after[before.size() + 1] == keyLine, detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t pos = 1;
    struct Write {
        int kind;
        int section;
        int key;
        QByteArray value;
        qint32 number = 0;
    };
    std::vector<Write> writes;
    for (int i = 0; i < (data[0] & 7) && pos < size; ++i) {
        const std::uint8_t op = data[pos++];
        Write w{op & 3, (op >> 2) & 7, (op >> 5) & 7, {}};
        if (w.kind == 1) {
            std::uint32_t u = 0;
            for (int b = 0; b < 4 && pos < size; ++b) u = (u << 8) | data[pos++];
            w.number = static_cast<qint32>(u);
        } else if (w.kind == 2) {
            w.number = pos < size ? data[pos++] & 1 : 0;
        } else {
            const std::size_t n = pos < size ? data[pos++] : 0;
            if (n == 255) {
                w.value = QByteArray(2100, pos < size ? static_cast<char>(data[pos++]) : 'v');
            } else {
                const std::size_t k = std::min(n, size - pos);
                w.value = QByteArray(reinterpret_cast<const char*>(data) + pos, static_cast<qsizetype>(k));
                pos += k;
            }
        }
        writes.push_back(w);
    }
    const QByteArray file(reinterpret_cast<const char*>(data) + pos, static_cast<qsizetype>(size - pos));

    IniFile ini = IniFile::FromBytes(file);
    const QList<QByteArray> fileLines = Lines(file);
    FUZZ_CHECK(ini.ToBytes() == file, file + " | wrote back " + ini.ToBytes());

    Names names;
    Collect(fileLines, names);
    for (const QByteArray& s : names.sections)
        for (const QByteArray& k : names.keys) {
            const QByteArray v = ini.ReadString(s, k, kMissing);
            if (v == kMissing || v.contains('\r') || v.contains('\0')) continue;
            IniFile same = ini;
            same.WriteString(s, k, v);
            FUZZ_CHECK(same.ToBytes() == file, s + " " + k + " = " + v);
        }

    Readings readings = ReadAll(ini, names);
    for (const Write& w : writes) {
        const QByteArray section = names.sections[w.section % names.sections.size()];
        const QByteArray key = names.keys[w.key % names.keys.size()];
        const QList<QByteArray> linesBefore = Lines(ini.ToBytes());

        QByteArray stored;
        if (w.kind == 1) {
            ini.WriteInteger(section, key, w.number);
            stored = QByteArray::number(w.number);
            FUZZ_CHECK(ini.ReadInteger(section, key, w.number ^ 1) == w.number, stored);
        } else if (w.kind == 2) {
            ini.WriteBool(section, key, w.number != 0);
            stored = w.number ? "1" : "0";
            FUZZ_CHECK(ini.ReadBool(section, key, w.number == 0) == (w.number != 0), stored);
        } else {
            ini.WriteString(section, key, w.value);
            stored = w.value;
            for (char& c : stored)
                if (c == '\r' || c == '\n' || c == '\0') c = ' ';
        }
        if (w.kind == 0 || w.kind == 3)
            FUZZ_CHECK(ini.ReadString(section, key, kMissing) == stored.left(IniFile::kMaxValue),
                       section + " " + key + " = " + stored + " | read " + ini.ReadString(section, key, kMissing));

        CheckOneChange(linesBefore, Lines(ini.ToBytes()), section, key + "=" + stored);

        const Readings readingsAfter = ReadAll(ini, names);
        std::size_t i = 0;
        for (const QByteArray& s : names.sections)
            for (const QByteArray& k : names.keys) {
                if (!(Same(s, section) && Same(k, key)))
                    FUZZ_CHECK(readingsAfter[i] == readings[i],
                               s + " " + k + " was " + readings[i] + " now " + readingsAfter[i] +
                                   " after writing " + section + " " + key);
                ++i;
            }
        readings = readingsAfter;
    }
    return 0;
}
