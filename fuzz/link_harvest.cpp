// The link harvest over arbitrary chat lines and arbitrary starting lists.
//
// Input layout: byte 0 is the number of entries the list starts with (0 to
// 31, so lists longer than the limit, as a history file may hold, occur too);
// the rest is cut at NUL bytes (a received line never holds one): the first
// pieces are those entries, every further piece is a received line,
// harvested in turn.
//
// After every line: the list holds at most two entries more and at most two
// fewer than before, never more than the limit when it started within it;
// the entries kept are the old ones in order with at most two dropped from the
// front; nothing of 4 bytes or fewer and nothing already listed (letter case
// aside) is added. The whole outcome is checked against the harvest rules
// written out plainly, with 1-based positions as the rules state them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "common/Text.h"
#include "incoming/LinkHarvest.h"

namespace {

QByteArray Joined(const QList<QByteArray>& list) {
    QByteArray out;
    for (const QByteArray& e : list) out += "[" + e + "]";
    return out;
}

// 1-based position of the first occurrence, 0 when absent.
qsizetype Position(const QByteArray& in, const QByteArray& part) { return in.indexOf(part) + 1; }

QList<QByteArray> ExpectedHarvest(QList<QByteArray> list, const QByteArray& line) {
    const QByteArray upper = text::Upper(line);
    const qsizetype gt = line.indexOf('>');
    const QByteArray rest = gt < 0 ? line : line.mid(gt + 1);

    auto add = [&list](const QByteArray& c) {
        bool listed = false;
        for (const QByteArray& e : list) listed = listed || text::Upper(e) == text::Upper(c);
        if (c.size() > 4 && !listed && !text::HoldsHiddenFormat(c)) list.append(c);
        if (list.size() > links::kMaxEntries) list.removeFirst();
    };

    if (upper.contains(">HTTP://") || upper.contains(">HTTPS://") || upper.contains(">WWW.")) {
        add(rest);
    } else if (upper.contains(">FTP.") || upper.contains(">FTP://")) {
        add(rest);
    } else if (upper.contains(">MAILTO:")) {
        add(rest.mid(rest.indexOf(':') + 1));
    }
    const qsizetype p = Position(line, "@");
    if (p >= 1 && p <= 23) {
        bool before = false;
        for (const char* suffix : {".COM", ".NET", ".ORG"}) {
            const qsizetype s = Position(upper, suffix);
            before = before || (s > 0 && p < s);
        }
        if (before) add(rest);
    }
    return list;
}

void CheckHarvest(const QList<QByteArray>& before, const QList<QByteArray>& after, const QByteArray& line) {
    const QByteArray detail = line + " | before " + Joined(before) + " | after " + Joined(after);
    FUZZ_CHECK(after.size() <= before.size() + 2 && after.size() >= before.size() - 2, detail);
    if (before.size() <= links::kMaxEntries) FUZZ_CHECK(after.size() <= links::kMaxEntries, detail);

    // The old entries that remain are a tail of the old list, in order, and
    // everything behind them is new.
    qsizetype dropped = -1;
    for (qsizetype k = 0; k <= 2 && k <= before.size(); ++k) {
        const qsizetype kept = before.size() - k;
        if (after.size() < kept) continue;
        if (after.mid(0, kept) == before.mid(k)) {
            dropped = k;
            break;
        }
    }
    FUZZ_CHECK(dropped >= 0, detail);
    const QList<QByteArray> added = after.mid(before.size() - dropped);
    FUZZ_CHECK(added.size() <= 2, detail);
    for (qsizetype i = 0; i < added.size(); ++i) {
        FUZZ_CHECK(added[i].size() > 4, detail);
        FUZZ_CHECK(!text::HoldsHiddenFormat(added[i]), detail);
        for (qsizetype j = 0; j < before.size() - dropped + i; ++j)
            FUZZ_CHECK(!links::SameEntry(after[j], added[i]), detail);
    }

    const QList<QByteArray> expected = ExpectedHarvest(before, line);
    FUZZ_CHECK(after == expected, detail + " | rules " + Joined(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qsizetype entries = data[0] & 31;
    const QList<QByteArray> pieces =
        QByteArray(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1)).split('\0');

    QList<QByteArray> list = pieces.mid(0, entries);
    for (qsizetype i = entries; i < pieces.size(); ++i) {
        const QByteArray& line = pieces[i];
        const QList<QByteArray> before = list;
        links::Harvest(list, line);
        CheckHarvest(before, list, line);

        const auto candidates = links::Candidates(line);
        FUZZ_CHECK(candidates.size() <= 2, line);

        // The Open button with a newly harvested entry picked into the box.
        for (const QByteArray& entry : list.mid(std::max<qsizetype>(0, list.size() - 2))) {
            const QByteArray address = links::OpenAddress(entry);
            FUZZ_CHECK(address == text::Trim(address), entry + " -> " + address);
            FUZZ_CHECK(address.isEmpty() == text::Trim(entry).isEmpty(), entry + " -> " + address);
            // A web or FTP address is never made a mail address.
            const QByteArray upperEntry = text::Upper(text::Trim(entry));
            if (upperEntry.startsWith("HTTP://") || upperEntry.startsWith("HTTPS://") || upperEntry.startsWith("FTP://"))
                FUZZ_CHECK(!text::Upper(address).startsWith("MAILTO:"), entry + " -> " + address);
            // One pass leaves nothing a second would take away (attachment fields).
            FUZZ_CHECK(links::OpenAddress(address) == address, entry + " -> " + address);
        }
    }
    return 0;
}
