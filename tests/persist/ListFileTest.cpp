/*
 * These tests check text files that hold one item per line. Parse cuts bytes into items at CR LF,
 * LF or CR and stops at the first NUL; Format does the reverse and always ends a line with CR LF.
 * Read and Write put the same conversion on top of a real file, with a status or an error text for
 * failures.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "persist/ListFile.h"

namespace {

using Lines = QList<QByteArray>;
using Status = safefile::ReadResult::Status;

struct ParseCase {
    const char* name;
    QByteArray bytes;
    Lines expected;
};

TEST(ListFileTest, ParseSplitsAtEveryLineEnd) {
    // Cases with a NUL pass an explicit length, because a QByteArray made from a plain C string
    // would end at that NUL and the bytes after it would never reach Parse.
    const ParseCase cases[] = {
        {"empty file", QByteArray(), {}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF alone", "one\ntwo\n", {"one", "two"}},
        {"CR alone", "one\rtwo\r", {"one", "two"}},
        {"mixed ends", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        {"last line without an end", "one\r\ntwo", {"one", "two"}},
        {"single line without an end", "solo", {"solo"}},
        {"empty lines are items", "\r\n\r\nx\r\n\n", {"", "", "x", ""}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"a NUL ends the text", QByteArray("one\r\ntw\0o\r\nthree\r\n", 19), {"one", "tw"}},
        {"a NUL right after a line end", QByteArray("one\r\n\0two\r\n", 11), {"one"}},
        {"a NUL first", QByteArray("\0one\r\n", 6), {}},
        {"other control bytes stay", "a\tb\x01\r\n", {"a\tb\x01"}},
        {"8-bit bytes stay", "caf\xE9\r\n\xC3\xA9t\xC3\xA9\r\n", {"caf\xE9", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listfile::Parse(c.bytes), c.expected);
    }
}

TEST(ListFileTest, FormatEndsEveryLineWithCrLfAndKeepsOneItemPerLine) {
    EXPECT_EQ(listfile::Format({}), QByteArray());
    EXPECT_EQ(listfile::Format({"a", "", "b c"}), QByteArray("a\r\n\r\nb c\r\n"));
    // CR, LF and NUL inside an item would split it or end the text when read back, so each is
    // written as one blank: "x\ry" becomes "x y".
    const Lines tricky = {"x\ry", "x\nz", QByteArray("n\0ul", 4), "last"};
    const QByteArray bytes = listfile::Format(tricky);
    EXPECT_EQ(bytes, QByteArray("x y\r\nx z\r\nn ul\r\nlast\r\n"));
    // Four items in must give four items out, even though the text of three of them has changed.
    EXPECT_EQ(listfile::Parse(bytes).size(), tricky.size());
}

TEST(ListFileTest, RoundTripsThroughAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Sent.txt");
    Lines items;
    for (int i = 0; i < 20; ++i) items.append("line " + QByteArray::number(i));
    // An empty item is written as a bare CR LF, so it has to come back as an item of its own
    // between its neighbours.
    items.append("");
    items.append("caf\xE9");
    ASSERT_EQ(listfile::Write(path, items), QString());
    const listfile::ReadResult r = listfile::Read(path);
    EXPECT_EQ(r.status, Status::Read);
    EXPECT_EQ(r.lines, items);
}

TEST(ListFileTest, ReadTellsMissingFromUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const listfile::ReadResult missing = listfile::Read(dir.filePath("Http.txt"));
    EXPECT_EQ(missing.status, Status::Missing);
    EXPECT_TRUE(missing.lines.isEmpty());
    // A missing file is an ordinary outcome with its own status, so no error text goes with it.
    EXPECT_TRUE(missing.error.isEmpty());

    // A directory where the file should be fails for real, even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Http.txt"));
    const listfile::ReadResult blocked = listfile::Read(dir.filePath("Http.txt"));
    EXPECT_EQ(blocked.status, Status::Unreadable);
    // The message shows the path with the separators of the platform, so the expected path is
    // converted the same way.
    EXPECT_TRUE(blocked.error.contains(QDir::toNativeSeparators(dir.filePath("Http.txt")))) << blocked.error.toStdString();
}

} // namespace
