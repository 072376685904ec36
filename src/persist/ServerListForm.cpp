#include "persist/ServerListForm.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

#include "common/Text.h"

namespace serverlist {

int FieldCount(const QByteArray& s, char d) {
    const qsizetype k = s.count(d);
    return k >= 1 ? static_cast<int>(k + 1) : 0;
}

QByteArray GetDelFieldA(const QByteArray& s, int n, char d) {
    const int c = FieldCount(s, d);
    if (c == 0 || n > c) return {};
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) start = s.indexOf(d, start) + 1;
    const qsizetype end = s.indexOf(d, start);
    return end < 0 ? s.mid(start) : s.mid(start, end - start);
}

QByteArray ItemFromFileLine(const QByteArray& line) {
    if (FieldCount(line, '\t') != 3 || line.startsWith('#')) return {};
    QByteArray item = GetDelFieldA(line, 1, '\t') + ',' + GetDelFieldA(line, 2, '\t') + ',' +
                      GetDelFieldA(line, 3, '\t');
    return item;
}

QByteArray FileLineFromItem(const QByteArray& item) {
    return GetDelFieldA(item, 1, ',') + '\t' + GetDelFieldA(item, 2, ',') + '\t' + GetDelFieldA(item, 3, ',');
}

QList<QByteArray> ItemsFromFile(const QList<QByteArray>& lines) {
    QList<QByteArray> items;
    for (const QByteArray& line : lines) {
        const QByteArray item = ItemFromFileLine(line);
        if (!item.isNull()) items.append(item);
    }
    return items;
}

QList<QByteArray> FileLinesFromItems(const QList<QByteArray>& items) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A locale collation may also call texts equal that differ in more than
    // letter case (characters it ignores); case folding decides between those,
    // so two different servers are never merged into one line.
    struct Line {
        QByteArray bytes;
        QString shown;
        QString folded;
    };
    auto less = [&collator](const Line& a, const Line& b) {
        const int c = collator.compare(a.shown, b.shown);
        if (c != 0) return c < 0;
        return a.folded < b.folded;
    };
    QList<Line> sorted;
    for (const QByteArray& item : items) {
        Line line;
        line.bytes = FileLineFromItem(item);
        line.shown = text::ToDisplay(line.bytes);
        line.folded = line.shown.toCaseFolded();
        // Kept sorted as it grows; an equal line already held is the earlier one.
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), line, less);
        if (at != sorted.end() && !less(line, *at)) continue;
        sorted.insert(at, line);
    }
    QList<QByteArray> out;
    out.reserve(sorted.size());
    for (const Line& line : sorted) out.append(line.bytes);
    return out;
}

} // namespace serverlist
