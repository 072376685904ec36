// The window finds each of its own files in its folder whatever the letter
// case of the name, uses that file (and writes back to it), and creates a
// missing file under the name as written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTextEdit>
#include <functional>

#include "app/HelpFrm.h"
#include "support/FormFixture.h"

namespace {

// Names come back as the folder lists them, and QStringList::contains compares letter case by
// default, so "sent.txt" and "Sent.txt" count as different entries.
QStringList Entries(const FormHarness& h) {
    return QDir(h.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

struct FileCase {
    const char* name;
    const char* onDisk;  // the file as the user put it there
    QByteArray content;
    // Runs the window on it; checks that the file was used.
    std::function<void(FormHarness&, TClientForm&)> use;
    // Looked for anywhere in the file, not compared with the whole of it, so the window may write
    // more around it.
    QByteArray afterClose;  // what the file then holds (empty: not checked)
};

std::vector<FileCase> Cases() {
    return {
        {"settings", "orvixclient.ini", "[Data]\r\nUser=Zed\r\n",
         [](FormHarness&, TClientForm& f) { EXPECT_EQ(f.UserEd->text(), QStringLiteral("Zed")); }, "User=Zed"},
        {"server list", "SERVERLIST.TXT", "far.example\t1234\tFar away\r\n",
         [](FormHarness&, TClientForm& f) {
             // The three tab-separated fields of the line show up as one item joined by commas;
             // findText gives -1 when there is no such item.
             EXPECT_GE(f.LookUpCmb->findText(QStringLiteral("far.example,1234,Far away")), 0);
         },
         ""},
        {"send history", "sent.txt", "said before\r\n",
         [](FormHarness&, TClientForm& f) {
             // Guards itemText(0) against an empty list. A failed ASSERT returns from this lambda
             // only, so the test still goes on to close the window.
             ASSERT_GE(f.SendCmb->count(), 1);
             EXPECT_EQ(f.SendCmb->itemText(0), QStringLiteral("said before"));
         },
         "said before"},
        {"link list", "HTTP.TXT", "http://seen.example/\r\n",
         [](FormHarness&, TClientForm& f) {
             ASSERT_GE(f.HttpCmb->count(), 1);
             EXPECT_EQ(f.HttpCmb->itemText(0), QStringLiteral("http://seen.example/"));
         },
         "http://seen.example/"},
        {"sound file", "connect.wav", "RIFF",
         [](FormHarness& h, TClientForm& f) {
             f.Beeponconnect1->setChecked(true);
             f.PlaySoundEvent(TClientForm::SoundEvent::Connect);
             ASSERT_EQ(h.sound.calls.size(), 1u);
             EXPECT_TRUE(h.sound.calls[0].isFile);
             // The path must carry the name as it is on disk, in small letters here.
             EXPECT_EQ(h.sound.calls[0].path, h.path(QStringLiteral("connect.wav")));
         },
         ""},
        {"day's chat log", "a20240305chat.TXT", "earlier\r\n",
         [](FormHarness&, TClientForm& f) {
             f.Logchat1->setChecked(true);
             f.LogLine("later");
             // The log is closed before the test reads it back. "earlier" must still stand before
             // "later", so the day's existing log has to be appended to, not started afresh.
             f.CloseChatLog();
         },
         "earlier\r\nlater\r\n"},
    };
}

TEST(ProgramFiles, FoundInAnyLetterCaseUsedAndWrittenBack) {
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        // Set before the start because the chat log's name holds the date: 5 March 2024 gives the
        // 20240305 in "a20240305chat.TXT".
        h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 3, 5), QTime(10, 0, 0));
        const QString onDisk = QString::fromLatin1(c.onDisk);
        h.WriteFile(onDisk, c.content);
        // GTEST_SKIP returns from the whole test, so the cases after this one are not run either.
        if (!Entries(h).contains(onDisk)) GTEST_SKIP() << "the file system here ignores letter case";
        TClientForm& f = h.Start();
        c.use(h, f);
        h.Close();
        // No second file beside it under the name as written.
        for (const QString& entry : Entries(h)) {
            if (entry != onDisk) {
                // Zero would mean a name differing in letter case alone, such as "Sent.txt" beside
                // "sent.txt".
                EXPECT_NE(entry.compare(onDisk, Qt::CaseInsensitive), 0) << qPrintable(entry);
            }
        }
        if (!c.afterClose.isEmpty()) {
            EXPECT_TRUE(h.ReadFile(onDisk).contains(c.afterClose)) << h.ReadFile(onDisk).constData();
        }
        // Checked after the close, so errors from both reading and writing back count.
        EXPECT_TRUE(h.dialogs.errors.isEmpty());
        EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
    }
}

TEST(ProgramFiles, HelpReadsTheGuideInAnyLetterCase) {
    FormHarness h;
    h.WriteFile(QStringLiteral("ORVIXREADME.TXT"), "Our own guide\r\nsecond line\r\n");
    THelpFrm help(h.Env());
    help.show();
    // The text edit gives its line breaks back as a plain \n, though the file has CR LF.
    EXPECT_TRUE(help.RichEdit1->toPlainText().startsWith(QStringLiteral("Our own guide\nsecond line")));
}

TEST(ProgramFiles, MissingFilesAreCreatedUnderTheNamesAsWritten) {
    FormHarness h;
    h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 3, 5), QTime(10, 0, 0));
    TClientForm& f = h.Start();
    // The folder is given none of these files, so each list gets an item to be saved at the close.
    f.SendCmb->addItem(QStringLiteral("a line"));
    f.HttpCmb->addItem(QStringLiteral("http://x.example/"));
    f.Logchat1->setChecked(true);
    f.LogLine("logged");
    f.CloseChatLog();
    h.Close();
    const QStringList entries = Entries(h);
    for (const char* name : {"OrvixClient.Ini", "Sent.txt", "Http.txt", "A20240305Chat.txt"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(name))) << name << " in " << qPrintable(entries.join(' '));
}

} // namespace
