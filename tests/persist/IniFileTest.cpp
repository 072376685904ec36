/*
 * These tests drive an INI file held in memory: an IniFile is built empty or from bytes, read or
 * changed through its typed accessors, and compared with the exact bytes that ToBytes should give.
 * Lookups ignore the case of section and key names, while values, comments, blank lines and line
 * ends must come back as they were unless the test itself rewrites them. Several tests share
 * kSample and derive the expected result from a copy of it. The last test goes through the file
 * system, where Load gives a status beside the file and Save gives an error text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <array>
#include <QTemporaryDir>

#include "persist/IniFile.h"

namespace {

using Status = safefile::ReadResult::Status;

// Several lines here exist to catch one mistake each: "[data]" and "SERVER" differ in case from
// the names asked for, "Server" stands twice in that section and once in another, and "Keep"
// exists only in the last section. The blank lines between sections matter too, because they show
// where a new key is inserted.
const QByteArray kSample =
    "; written by hand\r\n"
    "[Other]\r\n"
    "Server=elsewhere\r\n"
    "\r\n"
    "[data]\r\n"
    "SERVER=chat.example.org\r\n"
    "  port = 4000\r\n"
    "; a note inside the section\r\n"
    "Quoted=\"hello\"\r\n"
    "Single='x'\r\n"
    "Spaced=  two  \r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "Echo=2\r\n"
    "TelNet=yes\r\n"
    "Hex=$FFFFFFFF\r\n"
    "Server=second of the same name\r\n"
    "\r\n"
    "[Tail]\r\n"
    "Keep=me\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    QByteArray expected;
};

TEST(IniFileTest, ReadsNamesIgnoringCaseAndValuesUnchanged) {
    const IniFile ini = IniFile::FromBytes(kSample);
    const ReadCase cases[] = {
        {"Data", "Server", "chat.example.org"},  // first key of a name wins
        {"DATA", "server", "chat.example.org"},
        {"Other", "Server", "elsewhere"},
        {"Data", "Port", " 4000"},  // blanks around the name do not count, in the value they do
        {"Data", "Quoted", "\"hello\""},
        {"Data", "Single", "'x'"},
        {"Data", "Spaced", "  two  "},
        {"Data", "Empty", ""},
        {"Data", "Eq", "a=b"},
        {"Tail", "KEEP", "me"},
        {"Data", "Keep", "<default>"},      // in another section
        {"Data", "Missing", "<default>"},
        {"Nowhere", "Server", "<default>"},
        {"Data", "; a note inside the section", "<default>"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The marker default separates a key that is absent from one that is empty: "Empty" must
        // give "" and "Missing" must give the marker.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected);
    }
}

TEST(IniFileTest, IntegersAndBooleansFollowTheNumberRule) {
    const IniFile ini = IniFile::FromBytes(kSample);
    // The stored value is " 4000", so a blank before the digits is accepted when a number is read.
    EXPECT_EQ(ini.ReadInteger("Data", "Port", 3036), 4000);
    // "$" introduces hexadecimal. FFFFFFFF is 4294967295, which wraps to -1 as a signed 32-bit
    // integer instead of falling back to the default 0.
    EXPECT_EQ(ini.ReadInteger("Data", "Hex", 0), -1);
    EXPECT_EQ(ini.ReadInteger("Data", "Spaced", 7), 7);  // trailing blanks: not a number
    EXPECT_EQ(ini.ReadInteger("Data", "Empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("Data", "Missing", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Data", "Echo", false));    // any non-zero number is true
    EXPECT_FALSE(ini.ReadBool("Data", "TelNet", false)); // a word gives the default
    // Asking again with the opposite default proves that the word is ignored; a reader that simply
    // answered false would pass the line before.
    EXPECT_TRUE(ini.ReadBool("Data", "TelNet", true));
    EXPECT_FALSE(ini.ReadBool("Data", "Missing", false));
    EXPECT_TRUE(ini.ReadBool("Data", "Missing", true));
}

TEST(IniFileTest, ReadsAtMost2047CharactersOfAValue) {
    const QByteArray longValue(3000, 'v');
    // "Size" begins with exactly 2047 blanks, so its first digit is character 2048, one past the
    // limit.
    const IniFile ini = IniFile::FromBytes("[Data]\r\nFontName=" + longValue + "\r\nSize=" +
                                           QByteArray(2047, ' ') + "12\r\n");
    EXPECT_EQ(ini.ReadString("Data", "FontName", ""), QByteArray(IniFile::kMaxValue, 'v'));
    // The digits lie beyond what is read, so only blanks remain: not a number.
    EXPECT_EQ(ini.ReadInteger("Data", "Size", -1), -1);
}

TEST(IniFileTest, WritingAKeyChangesOnlyItsLine) {
    IniFile ini = IniFile::FromBytes(kSample);
    ini.WriteString("Data", "server", "new.example.org");
    QByteArray expected = kSample;
    // The replaced text is matched with its case, so only the first of the two server lines in
    // "[data]" changes. The line takes the key as the caller spelled it, while the section header
    // keeps its own spelling.
    expected.replace("SERVER=chat.example.org", "server=new.example.org");
    EXPECT_EQ(ini.ToBytes(), expected);
    EXPECT_EQ(ini.ReadString("Data", "Server", ""), "new.example.org");
    EXPECT_EQ(ini.ReadString("Other", "Server", ""), "elsewhere");
}

TEST(IniFileTest, NewKeyGoesAfterTheLastLineOfItsSection) {
    IniFile ini = IniFile::FromBytes(kSample);
    ini.WriteInteger("Data", "ReconnectDelay", -12);
    ini.WriteBool("Other", "Log", true);
    QByteArray expected = kSample;
    // The new key goes directly after the last key line and before the blank line, so the gap in
    // front of "[Tail]" stays between the sections.
    expected.replace("Server=second of the same name\r\n",
                     "Server=second of the same name\r\nReconnectDelay=-12\r\n");
    expected.replace("Server=elsewhere\r\n", "Server=elsewhere\r\nLog=1\r\n");
    EXPECT_EQ(ini.ToBytes(), expected);
}

TEST(IniFileTest, NewSectionGoesAtTheEnd) {
    // "A=1" stands before any section header, so it belongs to no section and "[Data]" has to be
    // created.
    IniFile ini = IniFile::FromBytes("; only a comment\nA=1");  // LF ends, no final line end
    ini.WriteString("Data", "User", "NewUser");
    // The lines read keep their own ends; the last one gets one before the new lines.
    EXPECT_EQ(ini.ToBytes(), QByteArray("; only a comment\nA=1\r\n[Data]\r\nUser=NewUser\r\n"));
}

TEST(IniFileTest, KeysWrittenToNothingStandInWritingOrder) {
    IniFile ini;
    // The first write also creates the section header, with no blank line in front of it.
    ini.WriteString("Data", "Server", "localhost");
    ini.WriteString("Data", "Port", "3036");
    ini.WriteInteger("Data", "Selected", -1);
    ini.WriteBool("Data", "Echo", false);
    ini.WriteBool("Data", "TelNet", true);
    ini.WriteString("Data", "Port", "4000");  // rewriting keeps the place
    EXPECT_EQ(ini.ToBytes(), QByteArray("[Data]\r\nServer=localhost\r\nPort=4000\r\nSelected=-1\r\n"
                                        "Echo=0\r\nTelNet=1\r\n"));
}

TEST(IniFileTest, ValuesRoundTripExactly) {
    // Each value holds something that could be taken for syntax or trimmed away: quotes, outer
    // blanks, "=", ";", brackets, a byte above 127, nothing at all, and a tab.
    const QByteArray values[] = {"\"quoted\"", "  padded  ", "a=b;c", "[not a section]", "caf\xE9", "", "x,y\tz"};
    IniFile ini;
    int i = 0;
    for (const QByteArray& v : values) ini.WriteString("Data", "K" + QByteArray::number(i++), v);
    // Reading through a second object makes the values pass through the bytes; asking the first
    // one could only show what it holds in memory.
    const IniFile back = IniFile::FromBytes(ini.ToBytes());
    i = 0;
    for (const QByteArray& v : values) {
        SCOPED_TRACE(v.toStdString());
        EXPECT_EQ(back.ReadString("Data", "K" + QByteArray::number(i++), "<default>"), v);
    }
}

// A NUL-free value of every length that is read, with every byte but the
// line ends: written into a file and read back, and a file that already holds
// it is written back byte for byte, whatever its line ends.
TEST(IniFileTest, ValuesOfEveryLengthRoundTripAndAFileWrittenBackUnchangedStaysTheSame) {
    for (int length = 0; length <= IniFile::kMaxValue; ++length) {
        QByteArray value;
        // The loop runs on the size of the value and not on i, because a skipped CR or LF adds
        // nothing. At length 0 the body never runs and the value stays empty.
        for (int i = 0; value.size() < length; ++i) {
            // The result lies in 1 to 255, so NUL cannot occur. As 37 and 255 share no factor, 255
            // steps in a row visit each of these bytes once, and length shifts the starting point.
            // With length 0 the bytes begin 1, 38, 75, and step 7 gives 1 + 259 % 255 = 5.
            const char b = char(1 + (i * 37 + length) % 255);
            if (b != '\r' && b != '\n') value += b;
        }
        IniFile written;
        written.WriteString("Data", "Command", value);
        const QByteArray bytes = written.ToBytes();
        ASSERT_EQ(IniFile::FromBytes(bytes).ReadString("Data", "Command", "<default>"), value) << length;
        // The third set mixes the ends: LF after the header, CR LF after the value and nothing
        // after the last line.
        const std::array<QByteArray, 3> ends[] = {{"\r\n", "\r\n", "\r\n"}, {"\n", "\n", "\n"}, {"\n", "\r\n", ""}};
        for (const auto& end : ends) {
            const QByteArray file = "[Data]" + end[0] + "Command=" + value + end[1] + "User=x" + end[2];
            IniFile ini = IniFile::FromBytes(file);
            ASSERT_EQ(ini.ReadString("Data", "Command", "<default>"), value) << length;
            // Writing back equal values must neither unify the line ends nor add a final one.
            ini.WriteString("Data", "Command", value);
            ini.WriteString("Data", "User", "x");
            ASSERT_EQ(ini.ToBytes(), file) << length;
        }
    }
}

TEST(IniFileTest, ALineBreakInAValueCannotAddLines) {
    IniFile ini;
    // CR and LF each become one blank, which is why two blanks stand in the expected text where
    // each CR LF was.
    ini.WriteString("Data", "Command", "hi\r\n[Data]\r\nServer=evil");
    ini.WriteString("Data", "Server", "good");
    EXPECT_EQ(ini.ToBytes(), QByteArray("[Data]\r\nCommand=hi  [Data]  Server=evil\r\nServer=good\r\n"));
    EXPECT_EQ(IniFile::FromBytes(ini.ToBytes()).ReadString("Data", "Server", ""), "good");
}

TEST(IniFileTest, LeadingByteOrderMarkDoesNotHideTheFirstSection) {
    IniFile ini = IniFile::FromBytes("\xEF\xBB\xBF[Data]\r\nUser=Ann\r\n");
    EXPECT_EQ(ini.ReadString("Data", "User", ""), "Ann");
    ini.WriteString("Data", "User", "Bob");
    // The three bytes of the mark are skipped when the header is looked up, yet they are kept in
    // the output.
    EXPECT_EQ(ini.ToBytes(), QByteArray("\xEF\xBB\xBF[Data]\r\nUser=Bob\r\n"));
}

TEST(IniFileTest, LoadAndSaveThroughTheFileSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("OrvixClient.Ini");

    IniFile::Loaded missing = IniFile::Load(path);
    EXPECT_EQ(missing.status, Status::Missing);
    // A missing file still yields a usable, empty IniFile, so the caller can read defaults from it
    // and later save the same object.
    EXPECT_EQ(missing.file.ReadString("Data", "User", "NewUser"), "NewUser");

    missing.file.WriteString("Data", "User", "Ann");
    // Save returns an empty string for success and an error text otherwise.
    ASSERT_EQ(missing.file.Save(path), QString());
    const IniFile::Loaded read = IniFile::Load(path);
    EXPECT_EQ(read.status, Status::Read);
    EXPECT_EQ(read.file.ReadString("DATA", "user", ""), "Ann");

    const QString blockedPath = dir.filePath("Blocked.Ini");
    // A directory under the file's name makes both the load and the save below fail, whatever
    // rights the user running the test has.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Blocked.Ini"));
    const IniFile::Loaded blocked = IniFile::Load(blockedPath);
    EXPECT_EQ(blocked.status, Status::Unreadable);
    EXPECT_TRUE(blocked.error.contains(QDir::toNativeSeparators(blockedPath)));
    EXPECT_FALSE(read.file.Save(blockedPath).isEmpty());
}

} // namespace
