/*
 * Drives a TClientForm through start-up and close in a scratch directory and checks how its
 * settings travel between the form and the files OrvixClient.Ini, Sent.txt, Http.txt and
 * ServerList.txt. A typical test writes files first, calls Start so that the form loads them,
 * reads or changes the widgets, then calls Close and compares the bytes left on disk. Input files
 * must be in place before Start, and saved results can be read only after Close, because nothing
 * is written in between. Problems with files arrive as texts in the harness's dialogs.errors, so a
 * test can count them without a real message box.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <optional>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "persist/IniFile.h"
#include "persist/ListFile.h"
#include "persist/SafeFile.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

using Lines = QList<QByteArray>;

// Parses the file from disk on each call, so it shows what the close really wrote and not what the
// form holds. The fallback text tells an absent key apart from one stored with an empty value.
QByteArray IniValue(const FormHarness& h, const QByteArray& key) {
    return IniFile::FromBytes(h.ReadFile("OrvixClient.Ini")).ReadString("Data", key, "<missing>");
}

// Gathers the drop-down entries only. Text typed in the edit part of an editable box is not among
// them, so tests compare currentText separately.
QStringList Items(const QComboBox* cmb) {
    QStringList items;
    for (int i = 0; i < cmb->count(); ++i) items.append(cmb->itemText(i));
    return items;
}

// False for an ordinary file as well as for a missing path, so a true result shows that the
// directory was neither removed nor replaced by a file.
bool IsDir(const FormHarness& h, const QString& name) { return QFileInfo(h.path(name)).isDir(); }

TEST(SettingsFormTest, FirstStartWithNoFilesUsesEveryDefault) {
    FormHarness h;
    TClientForm& f = h.Start();
    // Taken after a start without a settings file, so this is the font the form has by itself. The
    // expected family and size come from it because they differ between machines.
    const QFont builtFont = f.DisplayMemo->font();

    EXPECT_EQ(f.ServerEdit->text(), QStringLiteral(ORVIX_DEFAULT_SERVER));
    EXPECT_EQ(f.PortEdit->text(), "3036");
    EXPECT_EQ(f.NameEd->text(), QStringLiteral(ORVIX_DEFAULT_SERVER_NAME));
    EXPECT_EQ(f.UserEd->text(), "NewUser");
    EXPECT_EQ(f.SendCmb->currentText(), "");
    for (QCheckBox* box : {f.EchoChk, f.TelNetChk, f.ReconnectChk, f.WrapChk, f.ChirpChk})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    for (QAction* check : {f.Logchat1, f.Beeponconnect1, f.ConfirmShutdown1})
        EXPECT_FALSE(check->isChecked()) << check->text().toStdString();
    EXPECT_EQ(f.TermGrp->ItemIndex(), 0);
    EXPECT_EQ(f.TermMode, 0);
    // The timer counts milliseconds while the file holds seconds: this 10000 is the
    // ReconnectDelay=10 in the expected text below.
    EXPECT_EQ(f.Reconnect->interval(), 10000);
    EXPECT_FALSE(f.Reconnect->isActive());
    EXPECT_EQ(f.MaxVolume, 67);
    EXPECT_EQ(f.ChirpVolume, 60);
    EXPECT_EQ(f.BeepVolume, 67);
    EXPECT_EQ(f.DisplayFontName, builtFont.family());
    EXPECT_EQ(f.DisplayFontSize, builtFont.pointSize());
    EXPECT_FALSE(f.DisplayFontBold);
    // With no server list the box still gets one entry, built from the three fallback macros
    // joined by commas, and that entry is selected.
    EXPECT_EQ(Items(f.LookUpCmb),
              QStringList{QStringLiteral(ORVIX_FALLBACK_HOST "," ORVIX_FALLBACK_PORT "," ORVIX_FALLBACK_NAME)});
    EXPECT_EQ(f.LookUpCmb->currentIndex(), 0);
    EXPECT_TRUE(h.dialogs.errors.isEmpty());

    h.Close();
    // The complete file, byte for byte: the header and 22 keys in this order, with CRLF ends. A
    // new, renamed or moved key must be entered here too, and the line count in
    // LimitedValuesAreWrittenBackLimited changes with the number of keys.
    const QByteArray expected = "[Data]\r\n"
                                "Server=" ORVIX_DEFAULT_SERVER "\r\n"
                                "Port=3036\r\n"
                                "Command=\r\n"
                                "User=NewUser\r\n"
                                "Name=" ORVIX_DEFAULT_SERVER_NAME "\r\n"
                                "Selected=0\r\n"
                                "Echo=0\r\n"
                                "TelNet=0\r\n"
                                "Log=0\r\n"
                                "Reconnect=0\r\n"
                                "ReconnectDelay=10\r\n"
                                "BeepOnConnect=0\r\n"
                                "WordWrap=0\r\n"
                                "ConfirmShutDown=0\r\n"
                                "Chirp=0\r\n"
                                "MaxVolume=67\r\n"
                                "ChirpVolume=60\r\n"
                                "BeepVolume=67\r\n"
                                "FontName=" + builtFont.family().toUtf8() + "\r\n"
                                "FontBold=0\r\n"
                                "FontSize=" + QByteArray::number(builtFont.pointSize()) + "\r\n"
                                "TermChar=0\r\n";
    EXPECT_EQ(h.ReadFile("OrvixClient.Ini"), expected);
    // Empty lists write nothing, and the fallback entry stays in memory.
    for (const char* name : {"Sent.txt", "Http.txt", "ServerList.txt"})
        EXPECT_FALSE(QFileInfo::exists(h.path(name))) << name;
    EXPECT_TRUE(h.dialogs.errors.isEmpty());
}

// One settings file and its outcome. The ini text goes below a [Data] header, the numbers are what
// the form must hold after Start, and the last list is what the close must leave in the file.
struct LimitCase {
    const char* name;
    QByteArray ini;
    qint32 maxVolume, chirpVolume, beepVolume;
    // Two fields because they can differ: TermChar=-3 leaves no radio button chosen (index -1)
    // while the mode falls back to 0, and it is the mode that gets written.
    int termIndex, termMode;
    int intervalMs;
    Lines written;  // key=value lines the close must write
};

TEST(SettingsFormTest, LimitedValuesAreWrittenBackLimited) {
    // MaxVolume is cut to 127 and then caps the other two: with 50, the defaults 60 and 67 both
    // become 50. With -5, a chirp of 10 drops to -5 but a beep of -7 is already lower and stays.
    // ReconnectDelay is held between 2 and 60 seconds, and text that is no number gives the
    // default 10. The $ prefix marks hexadecimal, so $1E is 30 seconds, or 30000 ms.
    const LimitCase cases[] = {
        {"MaxVolume 200", "MaxVolume=200", 127, 60, 67, 0, 0, 10000,
         {"MaxVolume=127", "ChirpVolume=60", "BeepVolume=67"}},
        {"MaxVolume 50 without the others", "MaxVolume=50", 50, 50, 50, 0, 0, 10000,
         {"MaxVolume=50", "ChirpVolume=50", "BeepVolume=50"}},
        {"MaxVolume -5", "MaxVolume=-5\r\nChirpVolume=10\r\nBeepVolume=-7", -5, -5, -7, 0, 0, 10000,
         {"MaxVolume=-5", "ChirpVolume=-5", "BeepVolume=-7"}},
        {"TermChar 7", "TermChar=7", 67, 60, 67, 2, 2, 10000, {"TermChar=2"}},
        {"TermChar 1", "TermChar=1", 67, 60, 67, 1, 1, 10000, {"TermChar=1"}},
        {"TermChar -3", "TermChar=-3", 67, 60, 67, -1, 0, 10000, {"TermChar=0"}},
        {"ReconnectDelay 1", "ReconnectDelay=1", 67, 60, 67, 0, 0, 2000, {"ReconnectDelay=2"}},
        {"ReconnectDelay 100", "ReconnectDelay=100", 67, 60, 67, 0, 0, 60000, {"ReconnectDelay=60"}},
        {"ReconnectDelay not a number", "ReconnectDelay=soon", 67, 60, 67, 0, 0, 10000, {"ReconnectDelay=10"}},
        {"ReconnectDelay in hexadecimal", "ReconnectDelay=$1E", 67, 60, 67, 0, 0, 30000, {"ReconnectDelay=$1E"}},  // reads as written: kept as the user wrote it
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        // Only the keys under test are present, so the remaining ones take their defaults and the
        // expected numbers of a case depend on its own lines alone.
        h.WriteFile("OrvixClient.Ini", "[Data]\r\n" + c.ini + "\r\n");
        TClientForm& f = h.Start();
        EXPECT_EQ(f.MaxVolume, c.maxVolume);
        EXPECT_EQ(f.ChirpVolume, c.chirpVolume);
        EXPECT_EQ(f.BeepVolume, c.beepVolume);
        EXPECT_EQ(f.TermGrp->ItemIndex(), c.termIndex);
        EXPECT_EQ(f.TermMode, c.termMode);
        EXPECT_EQ(f.Reconnect->interval(), c.intervalMs);
        h.Close();
        // The written file is split into lines and compared by whole lines, so MaxVolume=12 could
        // not pass for MaxVolume=127. The position of a line is not checked here.
        const Lines written = listfile::Parse(h.ReadFile("OrvixClient.Ini"));
        for (const QByteArray& line : c.written) EXPECT_TRUE(written.contains(line)) << line.toStdString();
        // The search above would also succeed if the corrected value were added as a second line
        // beside the old one. The count rules that out.
        EXPECT_EQ(written.size(), 23);  // the header and the 22 keys, each once
    }
}

// The optional separates a missing file from one that exists with no content. Both lead to the
// fallback entry, but by different routes through the load.
struct SelectedCase {
    const char* name;
    std::optional<QByteArray> serverList;  // nullopt: no file
    QByteArray selected;                   // empty: no key
    int expectedIndex;
    int expectedCount;
};

TEST(SettingsFormTest, SelectedIsTestedAgainstTheList) {
    // Tab-separated host, port and name. Three entries make 0 to 2 the valid range for Selected,
    // so 2 is the last index accepted and 5 lies beyond it.
    const QByteArray three = "a.org\t1\tA\r\nb.org\t2\tB\r\nc.org\t3\tC\r\n";
    // Anything that is not a valid index ends at 0, including -1, so the box never starts without
    // a selection in these cases. A comment line and a line with a single tab yield no entry,
    // which leaves the list empty and brings in the fallback.
    const SelectedCase cases[] = {
        {"within the list", three, "2", 2, 3},
        {"beyond the list", three, "5", 0, 3},
        {"none selected", three, "-1", 0, 3},
        {"no key", three, "", 0, 3},
        {"not a number", three, "two", 0, 3},
        {"file with no line that counts", QByteArray("# only a comment\r\none\ttab\r\n"), "0", 0, 1},
        {"empty file", QByteArray(""), "0", 0, 1},
        {"no file", std::nullopt, "0", 0, 1},
    };
    for (const SelectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        if (c.serverList) h.WriteFile("ServerList.txt", *c.serverList);
        // These values match no list entry. If selecting an entry at start-up copied its server
        // into the edit boxes, the checks at the end would notice.
        QByteArray ini = "[Data]\r\nServer=typed.org\r\nPort=4000\r\nName=Typed\r\n";
        if (!c.selected.isEmpty()) ini += "Selected=" + c.selected + "\r\n";
        h.WriteFile("OrvixClient.Ini", ini);
        TClientForm& f = h.Start();
        EXPECT_EQ(f.LookUpCmb->count(), c.expectedCount);
        EXPECT_EQ(f.LookUpCmb->currentIndex(), c.expectedIndex);
        // A count of 1 occurs only in the cases whose file gave no entry, so the single item has
        // to be the fallback.
        if (c.expectedCount == 1) {
            EXPECT_EQ(f.LookUpCmb->itemText(0),
                      QStringLiteral(ORVIX_FALLBACK_HOST "," ORVIX_FALLBACK_PORT "," ORVIX_FALLBACK_NAME));
        }
        // Selecting at start-up does not pick the server.
        EXPECT_EQ(f.ServerEdit->text(), "typed.org");
        EXPECT_EQ(f.PortEdit->text(), "4000");
        EXPECT_EQ(f.NameEd->text(), "Typed");
    }
}

struct BoolCase {
    const char* value;
    bool expected;
};

TEST(SettingsFormTest, BooleansReadAsNumbers) {
    // The value is read as a number and anything but zero is true: 2, -1 and $10 (hexadecimal for
    // 16) all count, and a leading space is skipped. Words and empty text are no numbers and give
    // the default, which is false for these keys.
    const BoolCase cases[] = {{"1", true}, {"2", true}, {"-1", true}, {"$10", true},
                              {"0", false}, {"on", false}, {"", false}, {" 1", true}};
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(c.value);
        FormHarness h;
        QByteArray ini = "[Data]\r\n";
        // Reconnect and WordWrap are left out here. Their boxes also start a timer and change the
        // memo, which RestoredBoxesRunTheirClickBehaviour covers.
        for (const char* key : {"Echo", "TelNet", "Log", "BeepOnConnect", "ConfirmShutDown", "Chirp", "FontBold"})
            ini += QByteArray(key) + "=" + c.value + "\r\n";
        h.WriteFile("OrvixClient.Ini", ini);
        TClientForm& f = h.Start();
        EXPECT_EQ(f.EchoChk->isChecked(), c.expected);
        EXPECT_EQ(f.TelNetChk->isChecked(), c.expected);
        EXPECT_EQ(f.Logchat1->isChecked(), c.expected);
        EXPECT_EQ(f.Beeponconnect1->isChecked(), c.expected);
        EXPECT_EQ(f.ConfirmShutdown1->isChecked(), c.expected);
        EXPECT_EQ(f.ChirpChk->isChecked(), c.expected);
        // FontBold is checked twice, since the field could be loaded without the font ever being
        // applied to the memo.
        EXPECT_EQ(f.DisplayFontBold, c.expected);
        EXPECT_EQ(f.DisplayMemo->font().bold(), c.expected);
    }
}

TEST(SettingsFormTest, RestoredBoxesRunTheirClickBehaviour) {
    FormHarness h;
    // A delay of 30 differs from the default of 10, so the 30000 ms below shows that the stored
    // delay reached the timer that the restored box started.
    h.WriteFile("OrvixClient.Ini", "[Data]\r\nReconnect=1\r\nReconnectDelay=30\r\nWordWrap=1\r\n");
    TClientForm& f = h.Start();
    EXPECT_TRUE(f.ReconnectChk->isChecked());
    EXPECT_TRUE(f.Reconnect->isActive());  // the first attempt follows one interval after start-up
    EXPECT_EQ(f.Reconnect->interval(), 30000);
    EXPECT_EQ(f.IdleTicks, 0);
    EXPECT_TRUE(f.WrapChk->isChecked());
    EXPECT_TRUE(f.DisplayMemo->WordWrap());
}

TEST(SettingsFormTest, OtherLinesOfTheSettingsFileSurviveTheClose) {
    FormHarness h;
    // Text before and after the data section, including a comment, blank lines and a quoted value.
    // It must come through the close byte for byte.
    const QByteArray head = "; kept by hand\r\n[Window]\r\nLeft=10\r\n\r\n";
    const QByteArray tail = "\r\n[Extra]\r\nNote=\"quoted, kept\"\r\n";
    // Section and key are found whatever their case, as [DATA] and user show, and they keep their
    // spelling. User stands before Port here, unlike in a fresh file, and that order stays as
    // well.
    h.WriteFile("OrvixClient.Ini", head + "[DATA]\r\nuser=Ann\r\n; my comment\r\nPort=4000\r\n" + tail);
    TClientForm& f = h.Start();
    EXPECT_EQ(f.UserEd->text(), "Ann");
    EXPECT_EQ(f.PortEdit->text(), "4000");
    h.Close();
    const QByteArray written = h.ReadFile("OrvixClient.Ini");
    // A key that reads as the value written keeps its line as it was.
    EXPECT_TRUE(written.startsWith(head + "[DATA]\r\nuser=Ann\r\n; my comment\r\nPort=4000\r\nServer="))
        << written.toStdString();
    // Missing keys are added after the last line of their own section, before the blank line that
    // opens the tail. Appended at the end of the file, they would land in [Extra] and not be found
    // at the next start.
    EXPECT_TRUE(written.endsWith("TermChar=0\r\n" + tail)) << written.toStdString();
}

TEST(SettingsFormTest, EverythingComesBackAtTheNextStart) {
    FormHarness first;
    first.WriteFile("Http.txt", "http://one.example\nmailto:a@b.example\n");  // LF alone
    TClientForm& f = first.Start();
    EXPECT_EQ(Items(f.HttpCmb), (QStringList{"http://one.example", "mailto:a@b.example"}));
    f.ServerEdit->setText("chat.example.org");
    f.PortEdit->setText("4100");
    f.NameEd->setText("Example chat");
    // A letter outside ASCII and inner quotes exercise the encoding and the quoting of a value.
    // Either one mishandled would change the name on its way through the file.
    f.UserEd->setText(QStringLiteral("Zoë \"Z\""));
    for (int i = 0; i < 3; ++i) f.SendCmb->addItem(QStringLiteral("sent %1").arg(i));
    // The edit text is kept apart from the history: it is stored under Command in the settings
    // file and must not turn up as a fourth line in Sent.txt.
    f.SendCmb->setEditText("left in the box");
    f.HttpCmb->addItem("http://two.example");
    f.EchoChk->setChecked(true);
    f.ChirpChk->setChecked(true);
    f.Logchat1->setChecked(true);
    f.TermGrp->SetItemIndex(1);
    // Below 127, and with the other two volumes under the maximum, so none of the limits alters
    // these numbers on the way back.
    f.MaxVolume = 100;
    f.ChirpVolume = 90;
    f.BeepVolume = 80;
    // The font dialog's answer has to be set before SetFont1Click asks for it. While it is null
    // the dialog counts as cancelled and the font stays as it was.
    first.dialogs.fontAnswer = std::make_unique<QFont>(f.DisplayMemo->font());
    first.dialogs.fontAnswer->setPointSize(15);
    first.dialogs.fontAnswer->setBold(true);
    f.SetFont1Click();
    first.Close();
    EXPECT_TRUE(first.dialogs.errors.isEmpty()) << first.dialogs.errors.join('\n').toStdString();
    EXPECT_EQ(first.ReadFile("Sent.txt"), "sent 0\r\nsent 1\r\nsent 2\r\n");
    EXPECT_EQ(IniValue(first, "FontBold"), "1");
    // The first form is gone before the second starts on the same directory, so the values found
    // below have come through the files.
    first.Destroy();

    FormHarness second(first.dir());
    TClientForm& g = second.Start();
    EXPECT_EQ(g.ServerEdit->text(), "chat.example.org");
    EXPECT_EQ(g.PortEdit->text(), "4100");
    EXPECT_EQ(g.NameEd->text(), "Example chat");
    EXPECT_EQ(g.UserEd->text(), QStringLiteral("Zoë \"Z\""));
    EXPECT_EQ(Items(g.SendCmb), (QStringList{"sent 0", "sent 1", "sent 2"}));
    EXPECT_EQ(g.SendCmb->currentText(), "left in the box");
    EXPECT_EQ(Items(g.HttpCmb), (QStringList{"http://one.example", "mailto:a@b.example", "http://two.example"}));
    EXPECT_TRUE(g.EchoChk->isChecked());
    EXPECT_TRUE(g.ChirpChk->isChecked());
    EXPECT_TRUE(g.Logchat1->isChecked());
    EXPECT_FALSE(g.TelNetChk->isChecked());
    EXPECT_EQ(g.TermMode, 1);
    EXPECT_EQ(g.TermGrp->ItemIndex(), 1);
    EXPECT_EQ(g.MaxVolume, 100);
    EXPECT_EQ(g.ChirpVolume, 90);
    EXPECT_EQ(g.BeepVolume, 80);
    EXPECT_EQ(g.DisplayFontSize, 15);
    EXPECT_TRUE(g.DisplayFontBold);
    EXPECT_TRUE(g.DisplayMemo->font().bold());
    EXPECT_EQ(g.DisplayMemo->font().pointSize(), 15);
}

TEST(SettingsFormTest, HistoryFilesLoadEveryLineAndAnEmptyListLeavesTheFile) {
    FormHarness h;
    QByteArray sent;
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        // Even lines end in CRLF and odd ones in LF alone. Both must load as clean entries, and
        // the mix would be lost if the close rewrote an unchanged list with uniform line ends.
        sent += "line " + QByteArray::number(i) + (i % 2 ? "\n" : "\r\n");
        expected.append(QStringLiteral("line %1").arg(i));
    }
    h.WriteFile("Sent.txt", sent);
    const QByteArray http = "http://kept.example\r\n";
    h.WriteFile("Http.txt", http);
    TClientForm& f = h.Start();
    EXPECT_EQ(Items(f.SendCmb), expected);
    EXPECT_EQ(f.SendCmb->currentText(), "");  // the box holds "Command", not the first item
    // An empty list is not saved, so clearing the box does not clear the file: its entry is still
    // there after the close.
    f.HttpCmb->clear();
    h.Close();
    EXPECT_EQ(h.ReadFile("Http.txt"), http);
    // Unchanged since the start: the file stays as it was, line ends and all.
    EXPECT_EQ(h.ReadFile("Sent.txt"), sent);
}

TEST(SettingsFormTest, SetFontTakesNameSizeAndBoldOnly) {
    FormHarness h;
    TClientForm& f = h.Start();
    const QFont before = f.DisplayMemo->font();

    f.SetFont1Click();  // cancelled: nothing changes
    // The dialog opens on the font now in use, so accepting it without a change keeps the display
    // as it is.
    EXPECT_EQ(h.dialogs.fontOffered, before);
    EXPECT_EQ(f.DisplayMemo->font(), before);

    QFont chosen = before;
    chosen.setPointSize(before.pointSize() + 5);
    chosen.setBold(true);
    // Italic, underline and strike-out are part of the answer only to prove that they are dropped.
    // The settings file has keys for name, size and bold and for no other style.
    chosen.setItalic(true);
    chosen.setUnderline(true);
    chosen.setStrikeOut(true);
    h.dialogs.fontAnswer = std::make_unique<QFont>(chosen);
    f.SetFont1Click();
    EXPECT_EQ(f.DisplayFontSize, before.pointSize() + 5);
    EXPECT_TRUE(f.DisplayFontBold);
    // The memo and both combo boxes share the chosen font, so each of them is checked.
    for (QWidget* w : {static_cast<QWidget*>(f.DisplayMemo), static_cast<QWidget*>(f.SendCmb),
                       static_cast<QWidget*>(f.HttpCmb)}) {
        const QFont font = w->font();
        EXPECT_EQ(font.pointSize(), before.pointSize() + 5);
        EXPECT_TRUE(font.bold());
        EXPECT_FALSE(font.italic());
        EXPECT_FALSE(font.underline());
        EXPECT_FALSE(font.strikeOut());
    }
    EXPECT_EQ(f.HttpCmb->font(), f.SendCmb->font());
    // Nothing is written before the close.
    EXPECT_FALSE(QFileInfo::exists(h.path("OrvixClient.Ini")));
}

// A directory standing in a file's place cannot be read, even by root.
TEST(SettingsFormTest, AFileThatCannotBeReadIsReportedAndLeftAlone) {
    // Each round blocks one of the four files, with a fresh harness so that errors from one round
    // cannot be counted in the next.
    for (const char* name : {"OrvixClient.Ini", "Sent.txt", "Http.txt", "ServerList.txt"}) {
        SCOPED_TRACE(name);
        FormHarness h;
        // The inner directory is a marker: if the close removed or replaced what stands at this
        // path, the check on it further down would fail.
        ASSERT_TRUE(QDir(h.dir()).mkpath(QString(name) + "/inside"));
        // When the settings file itself is the blocked one it cannot be filled, and the user name
        // checked below is then the default NewUser.
        if (QByteArray(name) != "OrvixClient.Ini")
            h.WriteFile("OrvixClient.Ini", "[Data]\r\nUser=Ann\r\nMaxVolume=100\r\n");
        TClientForm& f = h.Start();
        ASSERT_EQ(h.dialogs.errors.size(), 1);
        EXPECT_TRUE(h.dialogs.errors.front().contains(QDir::toNativeSeparators(h.path(name))))
            << h.dialogs.errors.front().toStdString();
        // The rest of the load went on.
        EXPECT_EQ(f.LookUpCmb->count(), 1);
        EXPECT_EQ(f.UserEd->text(), QByteArray(name) == "OrvixClient.Ini" ? "NewUser" : "Ann");
        // Both histories need an entry, because an empty list writes nothing and the check for
        // existing files would fail even though the close worked.
        f.SendCmb->addItem("sent");
        f.HttpCmb->addItem("http://x.example");
        h.Close();
        // Still the one error from the start. A file that could not be loaded is not tried again
        // at the close, where saving would replace content the form never saw.
        EXPECT_EQ(h.dialogs.errors.size(), 1) << h.dialogs.errors.join('\n').toStdString();
        EXPECT_TRUE(IsDir(h, QString(name) + "/inside"));
        // The files that could be read are written as usual.
        for (const char* other : {"OrvixClient.Ini", "Sent.txt", "Http.txt"})
            if (QByteArray(other) != name) {
                EXPECT_TRUE(QFileInfo(h.path(other)).isFile()) << other;
            }
    }
}

TEST(SettingsFormTest, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
    FormHarness h;
    TClientForm& f = h.Start();
    f.SendCmb->addItem("sent");
    f.HttpCmb->addItem("http://x.example");
    f.UserEd->setText("Ann");
    // Created after Start, so the load succeeded and the form has every reason to save. Only the
    // write at the close meets the directory.
    ASSERT_TRUE(QDir(h.dir()).mkpath("Sent.txt/inside"));  // appears while the program runs
    h.Close();
    ASSERT_EQ(h.dialogs.errors.size(), 1);
    EXPECT_TRUE(h.dialogs.errors.front().contains(QDir::toNativeSeparators(h.path("Sent.txt"))));
    // Sent.txt fails, yet the history beside it and the settings are both saved: one failed file
    // does not end the close.
    EXPECT_EQ(h.ReadFile("Http.txt"), "http://x.example\r\n");
    EXPECT_EQ(IniValue(h, "User"), "Ann");
}

TEST(SettingsFormTest, ASaveInterruptedBeforeTheRenameLeavesTheOldFileWhole) {
    FormHarness h;
    const QByteArray old = "[Data]\r\nUser=Ann\r\nPort=4000\r\n";
    h.WriteFile("OrvixClient.Ini", old);
    TClientForm& f = h.Start();
    f.UserEd->setText("Bob");
    // Both paths are made absolute before they are compared, since the hook may be handed the same
    // file in another spelling.
    const QString iniPath = QFileInfo(h.path("OrvixClient.Ini")).absoluteFilePath();
    QByteArray atTheMoment;
    // The hook runs for each file about to replace its old version. True lets the replacement go
    // on and false stops it there, as if the program had ended at that point. Reading the file
    // inside the hook shows that the old content is intact up to the last step.
    safefile::SetBeforeCommitHook([&](const QString& path) {
        if (QFileInfo(path).absoluteFilePath() != iniPath) return true;
        atTheMoment = h.ReadFile("OrvixClient.Ini");
        return false;
    });
    h.Close();
    // The hook outlives the test unless it is removed, and it refers to local variables here. Left
    // in place, a later save would call it after those are gone.
    safefile::SetBeforeCommitHook({});
    EXPECT_EQ(atTheMoment, old);
    EXPECT_EQ(h.ReadFile("OrvixClient.Ini"), old);
    ASSERT_EQ(h.dialogs.errors.size(), 1);
    EXPECT_TRUE(h.dialogs.errors.front().contains(QDir::toNativeSeparators(h.path("OrvixClient.Ini"))));
}

// Sends a key straight to the widget, which handles it before the call returns. Unlike setText
// this passes through the box's own limits on typing. A line edit inserts the event's text and not
// its key code, which is why the loops below can use Key_0 for other digits.
void Type(QWidget* box, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &release);
}

// A stored port longer than the five characters one may type is shown whole,
// the connect check judges it whole, and a close writes it back as it was.
TEST(SettingsFormTest, AStoredPortLongerThanFiveCharactersIsShownWholeAndKept) {
    LoopbackServer server;
    // The prefix lengthens the text without changing the number. For port 41234 the box holds
    // +041234; cut to five characters it would read +0412 and the connection would go to port 412.
    const QByteArray port = "+0" + QByteArray::number(server.port());  // seven characters
    const QByteArray ini = "[Data]\r\nServer=127.0.0.1\r\nPort=" + port + "\r\nUser=Tom\r\nTelNet=1\r\n";
    {
        FormHarness h;
        h.WriteFile(QStringLiteral("OrvixClient.Ini"), ini);
        TClientForm& f = h.Start();
        EXPECT_EQ(f.PortEdit->text(), QString::fromLatin1(port));
        f.ConnectBtnClick();
        // A client arriving at the server proves that the complete text was used, as only then is
        // the port number right.
        EXPECT_TRUE(server.WaitForClients(1));
        f.DisconnectButtonClick();
        h.Close();
        EXPECT_EQ(IniValue(h, "Port"), port);
    }
    {
        // A saved server's port is shown whole when it is picked.
        FormHarness h;
        // The port has leading spaces and zeros, nine characters in all, and picking the entry
        // must show it without trimming.
        h.WriteFile(QStringLiteral("ServerList.txt"), "a.example\t  0003036\tPadded\r\nb.example\t1\tB\r\n");
        TClientForm& f = h.Start();
        // Setting the index only selects the entry. The click handler is what copies its server
        // into the edit boxes.
        f.LookUpCmb->setCurrentIndex(0);
        f.LookUpCmbClick();
        EXPECT_EQ(f.PortEdit->text(), QStringLiteral("  0003036"));
        // Typing never makes it longer than five characters or what it shows.
        f.PortEdit->setFocus();
        f.PortEdit->end(false);
        // The caret is at the end of nine characters, so one more would exceed both the five
        // allowed and what is shown. The key has no effect.
        Type(f.PortEdit, Qt::Key_7, QStringLiteral("7"));
        EXPECT_EQ(f.PortEdit->text(), QStringLiteral("  0003036"));
        f.PortEdit->selectAll();
        // The first digit replaces the selected nine characters, and from then on the limit is
        // five again: 1 to 5 are taken and 6 is refused.
        for (const char* digit : {"1", "2", "3", "4", "5", "6"}) Type(f.PortEdit, Qt::Key_0, QString::fromLatin1(digit));
        EXPECT_EQ(f.PortEdit->text(), QStringLiteral("12345"));
        // Picking another entry shows its port as stored.
        f.LookUpCmb->setCurrentIndex(1);
        f.LookUpCmbClick();
        EXPECT_EQ(f.PortEdit->text(), QStringLiteral("1"));
        // A filled box shows its start; the user puts the caret at the end.
        f.PortEdit->end(false);
        // The box starts with 1, so 2 to 5 fill it and 6 is refused. The longer limit of the entry
        // picked before must not linger.
        for (const char* digit : {"2", "3", "4", "5", "6"}) Type(f.PortEdit, Qt::Key_0, QString::fromLatin1(digit));
        EXPECT_EQ(f.PortEdit->text(), QStringLiteral("12345"));
    }
}

} // namespace
