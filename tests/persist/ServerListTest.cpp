/*
 * These tests cover the plain functions behind the server list, without a window. Splitting
 * helpers count and fetch the parts of a text, and on top of them lines are turned into
 * comma-joined items and back into tab-separated lines. Saving also sorts the lines and drops
 * those that are equal but for case.
 */
#include <gtest/gtest.h>

#include "persist/ServerListForm.h"

namespace {

using Lines = QList<QByteArray>;

struct CountCase {
    QByteArray s;
    char d;
    int expected;
};

// The count is the number of separators plus one, except that a text without a separator counts as
// 0: "abc" gives 0 and "," gives 2.
TEST(ServerListTest, FieldCount) {
    const CountCase cases[] = {
        {"a,b,c", ',', 3}, {"abc", ',', 0}, {"", ',', 0},   {",", ',', 2},
        {",,", ',', 3},    {"a,", ',', 2},  {"a\tb\tc", '\t', 3}, {"a,b\tc", '\t', 2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.s.toStdString());
        EXPECT_EQ(serverlist::FieldCount(c.s, c.d), c.expected);
    }
}

struct FieldCase {
    QByteArray s;
    int n;
    QByteArray expected;
};

// Fields are numbered from 1. A smaller number is taken as 1, and one past the end gives an empty
// text. Without a separator even field 1 is empty, so "abc" gives "".
TEST(ServerListTest, GetDelFieldA) {
    const FieldCase cases[] = {
        {"a,b,c", 1, "a"},  {"a,b,c", 2, "b"},  {"a,b,c", 3, "c"},   {"a,b,c", 4, ""},
        {"a,b,c", 0, "a"},  {"a,b,c", -2, "a"}, {"abc", 1, ""},      {"a,,c", 2, ""},
        {"a,b,", 3, ""},    {"", 1, ""},        {",", 1, ""},        {",", 2, ""},
        {"host,3036,Name with spaces", 3, "Name with spaces"},
        {"h,p,n,extra,more", 3, "n"},        {"h,p,n,extra,more", 5, "more"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.s.toStdString() + " field " + std::to_string(c.n));
        EXPECT_EQ(serverlist::GetDelFieldA(c.s, c.n, ','), c.expected);
    }
}

TEST(ServerListTest, FileLinesThatCount) {
    const Lines file = {
        "chat.example.org\t3036\tExample",
        "one\ttab only",
        "three\ttabs\there\ttoo",
        "#commented\t3036\tOut",
        "\t\t",
        "",
        " #not first\t1\tIn",
        "comma,in\t4000\tname,too",
        "caf\xE9\t1\tLatin",
    };
    // "#" hides a line only as its very first byte, so the line with a blank before it is kept,
    // blank included.
    const Lines expected = {
        "chat.example.org,3036,Example", ",,", " #not first,1,In", "comma,in,4000,name,too", "caf\xE9,1,Latin",
    };
    EXPECT_EQ(serverlist::ItemsFromFile(file), expected);
}

// The first three fields are always written, empty or not, so a line has exactly two tabs and will
// be loaded again. "no comma" has no fields by the rule of the splitter, so its text is lost.
TEST(ServerListTest, ItemToFileLine) {
    const struct {
        QByteArray item;
        QByteArray line;
    } cases[] = {
        {"h,3036,N", "h\t3036\tN"},
        {"no comma", "\t\t"},
        {"h,p", "h\tp\t"},
        {"a,b,c,d,e", "a\tb\tc"},  // text from the third comma on is lost
        {",,", "\t\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        EXPECT_EQ(serverlist::FileLineFromItem(c.item), c.line);
    }
}

TEST(ServerListTest, SavedLinesAreSortedIgnoringCaseAndWrittenOnce) {
    const Lines items = {
        "zeta.org,1,Z", "Alpha.org,2,A", "beta.org,3,B", "ALPHA.ORG,2,a", "alpha.org,2,A", "Beta.org,3,b2",
    };
    // Six items give four lines: both later spellings of "Alpha.org,2,A" are dropped, while "B"
    // and "b2" are different names and stay.
    const Lines expected = {"Alpha.org\t2\tA", "beta.org\t3\tB", "Beta.org\t3\tb2", "zeta.org\t1\tZ"};
    EXPECT_EQ(serverlist::FileLinesFromItems(items), expected);
}

// Sorting must keep equal lines in the order they came, or the spelling that survives would not be
// the earliest.
TEST(ServerListTest, EqualLinesKeepTheEarliestEntry) {
    EXPECT_EQ(serverlist::FileLinesFromItems({"b,1,X", "B,1,x"}), Lines{"b\t1\tX"});
    EXPECT_EQ(serverlist::FileLinesFromItems({"B,1,x", "b,1,X"}), Lines{"B\t1\tx"});
    // Items that differ only after the third comma give the same line.
    EXPECT_EQ(serverlist::FileLinesFromItems({"h,1,n,first", "h,1,n,second"}), Lines{"h\t1\tn"});
    EXPECT_TRUE(serverlist::FileLinesFromItems({}).isEmpty());
}

// The first literal is split after "\x01" because the "b" would otherwise be read as another
// hexadecimal digit. The items differ by a control byte, a hyphen, a leading zero or a final
// blank, and all five must survive.
TEST(ServerListTest, DifferentServersAreNeverMerged) {
    // Texts that differ in more than letter case stay apart even where a
    // locale's collation would ignore the difference.
    const Lines items = {"a\x01" "b,1,n", "ab,1,n", "a-b,1,n", "ab,01,n", "ab,1,n "};
    EXPECT_EQ(serverlist::FileLinesFromItems(items).size(), items.size());
}

} // namespace
