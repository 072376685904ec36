#pragma once
// The two forms of a saved server. In the lookup list an entry is
// host,port,name; in "ServerList.txt" a line is host<TAB>port<TAB>name. The
// file is kept sorted for people who edit it by hand, ignoring letter case.
#include <QByteArray>
#include <QList>

namespace serverlist {

// The number of fields of `s` separated by `d`: the count of `d` plus one, but
// 0 (not 1) when `d` does not occur, so a text without the delimiter has no
// fields at all.
int FieldCount(const QByteArray& s, char d);

// Field `n` of `s` (from 1; 1 or less means the first), fields separated by
// `d`; empty when `s` has no delimiter or fewer than `n` fields.
QByteArray GetDelFieldA(const QByteArray& s, int n, char d);

// The list entry for a file line, or a null array when the line does not
// count: it must hold exactly two TABs and must not begin with "#".
QByteArray ItemFromFileLine(const QByteArray& line);
// The file line for a list entry: its first three comma-separated parts.
QByteArray FileLineFromItem(const QByteArray& item);

// Entries for the lines of a file, in file order.
QList<QByteArray> ItemsFromFile(const QList<QByteArray>& lines);
// The lines to write for the entries: in the order of the system locale's
// collation with letter case ignored; of lines that compare equal only the one
// from the earliest entry is kept.
QList<QByteArray> FileLinesFromItems(const QList<QByteArray>& items);

} // namespace serverlist
