// Bytes in, the same bytes out: what arrives from a peer and what the files
// hold goes back out (to a saved display, to the files at close) unchanged,
// whatever its bytes, although the boxes in between hold text.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "app/ChatDisplay.h"
#include "app/FieldBytes.h"
#include "common/Text.h"
#include "persist/IniFile.h"
#include "persist/ListFile.h"
#include "support/ConnectedForm.h"

namespace {

struct ByteCase {
    const char* name;
    QByteArray bytes;
};

QByteArray HighBytes() {
    QByteArray all;
    for (int b = 0x80; b <= 0xFF; ++b) all += char(b);
    return all;
}

// Texts that show alike or not at all, cut short, or not as UTF-8.
const QList<ByteCase>& Cases() {
    static const QList<ByteCase> cases = {
        {"Latin-1", "caf\xe9"},
        {"UTF-8 of the same text", "caf\xc3\xa9"},
        {"every byte from 80 to FF", HighBytes()},
        {"a cut UTF-8 sequence", "ab\xc3"},
        {"a bad continuation", "\xc3\x28x"},
        {"an overlong slash", "\xc0\xafx"},
        {"an encoded surrogate", "\xed\xa0\x80x"},
        {"past the last code point", "\xf4\x90\x80\x80"},
        {"the last code point", "\xf4\x8f\xbf\xbf"},
        {"an emoji", "\xf0\x9f\x98\x80"},
        {"a byte order mark first", "\xef\xbb\xbf" "after the mark"},
        {"a right-to-left override", "x\xe2\x80\xaey"},
        {"a paragraph separator", "a\xe2\x80\xa9" "b"},
        {"C1 controls", "\x80\x85\x9f"},
        {"control bytes", "\x01\x1b[31mred\x7f"},
        {"a TAB", "tab\there"},
        {"blanks at the ends", "  both ends  "},
        {"empty", ""},
    };
    return cases;
}

// Lines as they arrive: "<Bob>" and the case's bytes.
TEST(DataWindowSaveBytes, SavesTheReceivedBytesOneLinePerDisplayLine) {
    ConnectedForm session;
    TClientForm& f = session.Start();
    ASSERT_TRUE(session.Connect());
    f.DisplayMemo->Clear();
    QByteArray stream;
    QList<QByteArray> sent;
    for (const ByteCase& c : Cases()) {
        sent.append("<Bob>" + c.bytes);
        stream += sent.last() + "\r\n";
    }
    session.server.Send(0, stream);
    ASSERT_TRUE(WaitFor([&] { return f.DisplayMemo->Lines().size() == sent.size(); }))
        << f.DisplayMemo->Lines().size() << " lines shown";
    // A hidden format character shows as a marker and is saved as it came.
    EXPECT_EQ(f.DisplayMemo->Lines().at(11), QStringLiteral("<Bob>x[U+202E]y"));

    const QString target = session.h.dir() + QStringLiteral("display.txt");
    session.h.dialogs.savePath = target;
    f.DataWindowsave1->trigger();
    const QList<QByteArray> saved = listfile::Parse(session.h.ReadFile(QStringLiteral("display.txt")));
    ASSERT_EQ(saved.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) EXPECT_EQ(saved[i], sent[i]) << Cases()[i].name;
    QByteArray whole;
    for (const QByteArray& line : sent) whole += line + "\r\n";
    EXPECT_EQ(session.h.ReadFile(QStringLiteral("display.txt")), whole);
    EXPECT_TRUE(session.h.dialogs.standardErrors.isEmpty());
}

TEST(DataWindowSaveBytes, LinesTheUserLeftAloneKeepTheirBytesWhenAnotherIsEdited) {
    FormHarness h;
    TClientForm& f = h.Start();
    f.HandleIncomingLine("<Bob>caf\xe9");
    f.HandleIncomingLine("<Bob>second");
    f.HandleIncomingLine("<Bob>na\xefve");
    // The user types into the display's second line.
    QTextCursor c(f.DisplayMemo->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(" and \u00e9"));
    h.dialogs.savePath = h.dir() + QStringLiteral("display.txt");
    f.DataWindowsave1->trigger();
    EXPECT_EQ(h.ReadFile(QStringLiteral("display.txt")),
              QByteArray("<Bob>caf\xe9\r\n<Bob>second and \xc3\xa9\r\n<Bob>na\xefve\r\n"));
}

// The settings file as the program writes it, with its string values replaced.
QByteArray SettingsWith(const QByteArray& programWritten, const QList<std::pair<QByteArray, QByteArray>>& values) {
    IniFile ini = IniFile::FromBytes(programWritten);
    for (const auto& [key, value] : values) ini.WriteString("Data", key, value);
    return ini.ToBytes();
}

// Every file the program keeps, filled with a case's bytes, reads back
// byte for byte after a start and a close with no change by the user.
TEST(StoredBytes, EveryFileReadsBackUnchangedAfterAStartAndAClose) {
    FormHarness first;
    first.Start();
    first.Close();
    const QByteArray written = first.ReadFile(QStringLiteral("OrvixClient.Ini"));
    ASSERT_FALSE(written.isEmpty());

    for (const ByteCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        QByteArray tabless = c.bytes;
        tabless.replace('\t', ' ');
        const QByteArray ini = SettingsWith(written, {{"Server", "s" + c.bytes},
                                                     {"Port", c.bytes},
                                                     {"Command", c.bytes},
                                                     {"User", c.bytes},
                                                     {"Name", c.bytes},
                                                     {"FontName", c.bytes}});
        const QByteArray sent = c.bytes + "\r\nplain\r\n" + c.bytes + "x\r\n";
        const QByteArray http = "http://" + c.bytes + "\r\n" + c.bytes + "\r\n";
        const QByteArray servers = "h" + tabless + "\t" + tabless + "\t" + tabless + "\r\n";
        h.WriteFile(QStringLiteral("OrvixClient.Ini"), ini);
        h.WriteFile(QStringLiteral("Sent.txt"), sent);
        h.WriteFile(QStringLiteral("Http.txt"), http);
        h.WriteFile(QStringLiteral("ServerList.txt"), servers);
        TClientForm& f = h.Start();
        // What each box holds gives back the stored bytes.
        EXPECT_EQ(fieldbytes::Text(f.UserEd), c.bytes);
        EXPECT_EQ(fieldbytes::Text(f.PortEdit), c.bytes);
        EXPECT_EQ(fieldbytes::EditText(f.SendCmb), c.bytes);
        EXPECT_EQ(fieldbytes::ItemText(f.HttpCmb, 1), c.bytes);
        h.Close();
        EXPECT_EQ(h.ReadFile(QStringLiteral("OrvixClient.Ini")), ini);
        EXPECT_EQ(h.ReadFile(QStringLiteral("Sent.txt")), sent);
        EXPECT_EQ(h.ReadFile(QStringLiteral("Http.txt")), http);
        EXPECT_EQ(h.ReadFile(QStringLiteral("ServerList.txt")), servers);
        EXPECT_TRUE(h.dialogs.errors.isEmpty());
    }
}

// A NUL-free line of every length from 0 to 2047, with every byte from 01 to
// FF but the line ends among them.
QByteArray LineOfLength(int length, bool forServerList) {
    QByteArray line;
    line.reserve(length);
    for (int i = 0; line.size() < length; ++i) {
        const char b = char(1 + (i * 37 + length) % 255);
        if (b == '\r' || b == '\n') continue;
        // The server list separates its parts with TABs and commas, and skips
        // lines beginning with "#".
        if (forServerList && (b == '\t' || b == ',' || (line.isEmpty() && b == '#'))) continue;
        line += b;
    }
    return line;
}

TEST(StoredBytes, LinesOfEveryLengthComeBackUnchangedFromTheListsAndTheServerList) {
    QByteArray sent, http, servers;
    QList<QByteArray> serverLines;
    for (int length = 0; length <= 2047; ++length) {
        sent += LineOfLength(length, false) + "\r\n";
        http += LineOfLength(2047 - length, false) + "\r\n";
        if (length >= 2) {  // a line counts with two TABs
            const int n = length - 2;
            const QByteArray line = LineOfLength((n + 2) / 3, true) + "\t" + LineOfLength((n + 1) / 3, true) + "\t" +
                                    LineOfLength(n / 3, true);
            ASSERT_EQ(line.size(), length);
            serverLines.append(line);
        }
    }
    for (const QByteArray& line : serverLines) servers += line + "\r\n";
    FormHarness h;
    h.WriteFile(QStringLiteral("Sent.txt"), sent);
    h.WriteFile(QStringLiteral("Http.txt"), http);
    h.WriteFile(QStringLiteral("ServerList.txt"), servers);
    TClientForm& f = h.Start();
    ASSERT_EQ(f.SendCmb->count(), 2048);
    ASSERT_EQ(f.LookUpCmb->count(), serverLines.size());
    // One change to each list makes the program write it whole.
    fieldbytes::AddItem(f.SendCmb, "one more");
    fieldbytes::AddItem(f.HttpCmb, "one more");
    f.ServerEdit->setText(QStringLiteral("added.example"));
    f.PortEdit->setText(QStringLiteral("3036"));
    f.NameEd->setText(QStringLiteral("Added"));
    f.SaveBtnClick();
    h.Close();
    EXPECT_EQ(h.ReadFile(QStringLiteral("Sent.txt")), sent + "one more\r\n");
    EXPECT_EQ(h.ReadFile(QStringLiteral("Http.txt")), http + "one more\r\n");
    // The server list is written sorted; every line is there as it was.
    QList<QByteArray> written = listfile::Parse(h.ReadFile(QStringLiteral("ServerList.txt")));
    QList<QByteArray> expected = serverLines;
    expected.append("added.example\t3036\tAdded");
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(h.dialogs.errors.isEmpty());
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

TEST(StoredBytes, SettingsValuesOfTheLongestLengthsComeBackUnchanged) {
    FormHarness first;
    first.Start();
    first.Close();
    const QByteArray written = first.ReadFile(QStringLiteral("OrvixClient.Ini"));
    for (int length : {0, 1, 255, 1024, 2046, 2047}) {
        SCOPED_TRACE(length);
        const QByteArray value = LineOfLength(length, false);
        const QByteArray ini = SettingsWith(written, {{"Command", value}, {"User", value}, {"Name", value}});
        FormHarness h;
        h.WriteFile(QStringLiteral("OrvixClient.Ini"), ini);
        TClientForm& f = h.Start();
        EXPECT_EQ(fieldbytes::Text(f.UserEd), value);
        h.Close();
        EXPECT_EQ(h.ReadFile(QStringLiteral("OrvixClient.Ini")), ini);
    }
}

// What the user types is stored as the bytes it goes out as on the wire.
TEST(StoredBytes, ATypedValueIsStoredAsTheBytesSentForIt) {
    ConnectedForm session;
    TClientForm& f = session.Start(QString::fromUtf8("Jos\xc3\xa9 \xe2\x9c\x93"));
    ASSERT_TRUE(session.Connect());
    f.SendCmb->setEditText(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    const QByteArray wire = session.SentDuring([&] { f.SendButtonClick(); });
    f.CliSocket->Close();
    session.h.Close();
    const IniFile ini = IniFile::FromBytes(session.h.ReadFile(QStringLiteral("OrvixClient.Ini")));
    const QByteArray user = ini.ReadString("Data", "User", "");
    const QByteArray command = ini.ReadString("Data", "Command", "");
    EXPECT_EQ(wire, "<" + user + ">" + command + "\r\n");
    EXPECT_EQ(user, "Jos\xc3\xa9 \xe2\x9c\x93");
    EXPECT_EQ(listfile::Parse(session.h.ReadFile(QStringLiteral("Sent.txt"))), QList<QByteArray>{command});
}

// A stored line that is not UTF-8 goes out as it was stored, and stays so.
TEST(StoredBytes, AStoredLineIsSentAsItWasStored) {
    ConnectedForm session;
    session.h.WriteFile(QStringLiteral("Sent.txt"), "caf\xe9\r\n");
    TClientForm& f = session.Start();
    ASSERT_TRUE(session.Connect());
    f.SendCmb->setCurrentIndex(0);
    const QByteArray wire = session.SentDuring([&] { f.SendButtonClick(); });
    EXPECT_EQ(wire, "<Tom>caf\xe9\r\n");
    EXPECT_EQ(f.SendCmb->count(), 1);  // listed already
}

// Two stored lines that show alike: the one picked is the one sent.
TEST(StoredBytes, OfTwoLinesThatShowAlikeThePickedOneIsSent) {
    ConnectedForm session;
    session.h.WriteFile(QStringLiteral("Sent.txt"), "caf\xe9\r\ncaf\xc3\xa9\r\n");
    TClientForm& f = session.Start();
    ASSERT_TRUE(session.Connect());
    ASSERT_EQ(f.SendCmb->itemText(0), f.SendCmb->itemText(1));
    for (int picked : {1, 0}) {
        f.SendCmb->setCurrentIndex(picked);
        const QByteArray wire = session.SentDuring([&] { f.SendButtonClick(); });
        EXPECT_EQ(wire, "<Tom>" + fieldbytes::ItemText(f.SendCmb, picked) + "\r\n") << picked;
    }
    EXPECT_EQ(f.SendCmb->count(), 2);
}

} // namespace
