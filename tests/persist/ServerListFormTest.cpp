/*
 * These tests run the main window against a real server list file and check what its save, delete
 * and pick handlers do to the combo box, the edit fields, the status bar, the dialogs and the
 * file. The file parts an entry with tabs, while the combo box shows it as one text joined by
 * commas, so each test follows an entry through one or both forms. FormHarness supplies the
 * directory and the window and records the dialogs. The list file has to be in place before Start,
 * because the window loads it there.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "support/FormFixture.h"

namespace {

// The literals are joined at compile time into the comma form that the combo box shows, so the
// three macros must expand to string literals.
const char* const kFallback = ORVIX_FALLBACK_HOST "," ORVIX_FALLBACK_PORT "," ORVIX_FALLBACK_NAME;

QStringList Items(const QComboBox* cmb) {
    QStringList items;
    for (int i = 0; i < cmb->count(); ++i) items.append(cmb->itemText(i));
    return items;
}

class ServerListFormTest : public ::testing::Test {
protected:
    // Starts the window on a server list file.
    TClientForm& StartWith(const QByteArray& serverList) {
        h.WriteFile("ServerList.txt", serverList);
        return h.Start();
    }
    QString Status() { return h.form().Sbar->currentMessage(); }

    FormHarness h;
};

TEST_F(ServerListFormTest, LoadingKeepsOnlyLinesWithTwoTabs) {
    TClientForm& f = StartWith(
        "zeta.org\t3036\tZeta\r\n"
        "one\ttab\n"
        "three\ttabs\tare\ttoo many\r"
        "#hidden\t1\tComment\r\n"
        "\t\t\r\n"
        "\r\n"
        "comma,host\t4000\tName, with comma\r\n"
        "alpha.org\t3036\tAlpha");
    // Entries keep the order of the file. A line of two tabs alone counts, and its three empty
    // parts show as ",,". Commas inside a part are not escaped, so the third entry holds four
    // commas and can no longer be split back into its original parts.
    EXPECT_EQ(Items(f.LookUpCmb), (QStringList{"zeta.org,3036,Zeta", ",,", "comma,host,4000,Name, with comma",
                                              "alpha.org,3036,Alpha"}));
}

// One press of the save button: what is typed into the three fields, and what must be seen
// afterwards.
struct SaveCase {
    const char* name;
    const char* server;
    const char* port;
    const char* serverName;
    const char* errorBox;   // nullptr: none
    const char* status;     // what the status bar says afterwards
    const char* focus;      // object name of the control with the focus, nullptr: not checked
    const char* added;      // nullptr: nothing added
};

TEST_F(ServerListFormTest, SaveButton) {
    // Cases that expect this text again are those in which the handler must leave the status bar
    // alone. A missing or invalid field only opens a box; a forbidden character shows its message
    // in both places.
    const QString kBefore = "status before";
    // The cases also fix the order of the checks: commas in any field come first, then tabs, and
    // both go before an empty port. Ports 1 to 65534 are accepted, but the text is stored as
    // typed, so "$BD4" (3028) stays hexadecimal and "03036" is no duplicate of "3036".
    const SaveCase cases[] = {
        {"comma in host wins over an empty port", "h,x", "", "n", "Commas not permitted!", "Commas not permitted!",
         "ServerEdit", nullptr},
        {"comma in name", "h", "1", "n,x", "Commas not permitted!", "Commas not permitted!", "NameEd", nullptr},
        {"comma in both", "a,b", "1", "c,d", "Commas not permitted!", "Commas not permitted!", "ServerEdit", nullptr},
        // The file separates parts with TABs and skips lines beginning with "#":
        // such entries would be lost at the next start, so they are refused.
        {"host beginning with #", "#chat.org", "1", "n", "Server may not begin with #!",
         "Server may not begin with #!", "ServerEdit", nullptr},
        {"host beginning with # after blanks", "  #x", "1", "n", "Server may not begin with #!",
         "Server may not begin with #!", "ServerEdit", nullptr},
        {"TAB in host", "chat\t.org", "1", "n", "Tabs not permitted!", "Tabs not permitted!", "ServerEdit", nullptr},
        {"TAB in name", "h", "1", "my\tserver", "Tabs not permitted!", "Tabs not permitted!", "NameEd", nullptr},
        {"comma wins over TAB", "h\tx", "1", "n,x", "Commas not permitted!", "Commas not permitted!", "NameEd",
         nullptr},
        {"TAB wins over an empty port", "#h\tx", "", "n", "Tabs not permitted!", "Tabs not permitted!", "ServerEdit",
         nullptr},
        {"# inside a host is fine", "chat#1.org", "1", "n", nullptr, "Added chat#1.org,1,n", nullptr,
         "chat#1.org,1,n"},
        {"TABs at the ends are trimmed", "\th.org\t", "1", "\tn\t", nullptr, "Added h.org,1,n", nullptr, "h.org,1,n"},
        {"empty host", "  ", "1", "n", "Information not entered!", "status before", "ServerEdit", nullptr},
        {"empty port", "h", " ", "n", "Information not entered!", "status before", "PortEdit", nullptr},
        {"empty name", "h", "1", "\t", "Information not entered!", "status before", "NameEd", nullptr},
        {"all empty", "", "", "", "Information not entered!", "status before", "ServerEdit", nullptr},
        {"port 0", "h", "0", "n", "Information not entered!", "status before", "PortEdit", nullptr},
        {"port 65535", "h", "65535", "n", "Information not entered!", "status before", "PortEdit", nullptr},
        {"port not a number", "h", "http", "n", "Information not entered!", "status before", "PortEdit", nullptr},
        {"port 65534", "h", "65534", "n", nullptr, "Added h,65534,n", nullptr, "h,65534,n"},
        {"trimmed, port as typed", "  Host.org ", "+3036", " My server ", nullptr, "Added Host.org,+3036,My server",
         nullptr, "Host.org,+3036,My server"},
        {"hexadecimal port", "h", "$BD4", "n", nullptr, "Added h,$BD4,n", nullptr, "h,$BD4,n"},
        {"duplicate ignoring case", "CHAT.example.ORG", "3036", "example", nullptr, "Duplicate found", nullptr,
         nullptr},
        {"leading zero is another port", "chat.example.org", "03036", "Example", nullptr,
         "Added chat.example.org,03036,Example", nullptr, "chat.example.org,03036,Example"},
        {"non-ASCII letters are not folded", "chat.example.org", "3036", "EXAMPLÉ", nullptr,
         "Added chat.example.org,3036,EXAMPLÉ", nullptr, "chat.example.org,3036,EXAMPLÉ"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window and file, so an entry added by one case cannot turn up as
        // a duplicate in a later one.
        FormHarness local;
        local.WriteFile("ServerList.txt", "chat.example.org\t3036\tExample\r\nb.org\t1\tB\r\n");
        TClientForm& f = local.Start();
        // The second entry is selected so that a selection jumping to the first entry, to the new
        // one or to none would be noticed.
        f.LookUpCmb->setCurrentIndex(1);
        const QByteArray fileBefore = local.ReadFile("ServerList.txt");
        f.ServerEdit->setText(QString::fromUtf8(c.server));
        f.PortEdit->setText(QString::fromUtf8(c.port));
        f.NameEd->setText(QString::fromUtf8(c.serverName));
        f.SetStatus(kBefore);
        f.SaveBtnClick();

        // The whole list is compared, so a second box after the expected one also fails the case.
        EXPECT_EQ(local.dialogs.errors, c.errorBox ? QStringList{c.errorBox} : QStringList{});
        EXPECT_EQ(f.Sbar->currentMessage(), QString::fromUtf8(c.status));
        if (c.focus) {
            // For a window, focusWidget gives the child that would have the focus once the window
            // is active, so this works without an active window.
            ASSERT_NE(f.focusWidget(), nullptr);
            // A name other than the first two falls through to NameEd, so a new case that names
            // another control needs its own branch here.
            const QWidget* expected = QByteArray(c.focus) == "ServerEdit" ? static_cast<QWidget*>(f.ServerEdit)
                                      : QByteArray(c.focus) == "PortEdit" ? static_cast<QWidget*>(f.PortEdit)
                                                                          : static_cast<QWidget*>(f.NameEd);
            EXPECT_EQ(f.focusWidget(), expected);
        }
        QStringList items{"chat.example.org,3036,Example", "b.org,1,B"};
        if (c.added) items.append(QString::fromUtf8(c.added));
        EXPECT_EQ(Items(f.LookUpCmb), items);
        EXPECT_EQ(f.LookUpCmb->currentIndex(), 1);  // the selection does not move
        // The server fields are not changed by saving.
        EXPECT_EQ(f.ServerEdit->text(), QString::fromUtf8(c.server));
        // A refused or duplicate entry must not cause a write at all; even rewriting the same list
        // would sort it or drop lines.
        if (!c.added) {
            EXPECT_EQ(local.ReadFile("ServerList.txt"), fileBefore);
        }
    }
}

TEST_F(ServerListFormTest, SavingWritesTheListSortedAndOnce) {
    TClientForm& f = StartWith("# my servers\r\nzeta.org\t1\tZ\r\nAlpha.org\t2\tA\r\nALPHA.ORG\t2\ta\r\nbad line\r\n");
    // The comment and the line without tabs are not loaded, but the two spellings of the same
    // server are: duplicates are removed only on the way to the file.
    ASSERT_EQ(f.LookUpCmb->count(), 3);
    f.ServerEdit->setText("beta.org");
    f.PortEdit->setText("3");
    f.NameEd->setText("B");
    f.SaveBtnClick();
    // Appended in memory; sorted in the file, where comments, skipped lines and
    // lines equal but for case are gone.
    EXPECT_EQ(Items(f.LookUpCmb), (QStringList{"zeta.org,1,Z", "Alpha.org,2,A", "ALPHA.ORG,2,a", "beta.org,3,B"}));
    // Four entries become three lines. "ALPHA.ORG" equals the earlier "Alpha.org" but for case, so
    // the earlier spelling stays.
    EXPECT_EQ(h.ReadFile("ServerList.txt"), "Alpha.org\t2\tA\r\nbeta.org\t3\tB\r\nzeta.org\t1\tZ\r\n");
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

TEST_F(ServerListFormTest, SavingIntoAnEmptyListSelectsNothing) {
    TClientForm& f = StartWith("only.org\t1\tOnly\r\n");
    // This is the reply to the question that the delete button asks.
    h.dialogs.answers = {true};
    f.DeleteBtnClick();
    ASSERT_EQ(f.LookUpCmb->count(), 0);
    f.ServerEdit->setText("new.org");
    f.PortEdit->setText("5");
    f.NameEd->setText("New");
    f.SaveBtnClick();
    EXPECT_EQ(Items(f.LookUpCmb), QStringList{"new.org,5,New"});
    // Qt makes the first item added to an empty combo box the current one, so -1 holds only if the
    // handler restores the empty selection.
    EXPECT_EQ(f.LookUpCmb->currentIndex(), -1);
    EXPECT_EQ(h.ReadFile("ServerList.txt"), "new.org\t5\tNew\r\n");
}

TEST_F(ServerListFormTest, DeleteAsksAndRewritesTheFile) {
    TClientForm& f = StartWith("a.org\t1\tA\r\nb.org\t2\tB\r\nc.org\t3\tC\r\n");
    f.LookUpCmb->setCurrentIndex(1);

    // A refusal comes first, to show that the question alone removes nothing.
    h.dialogs.answers = {false};
    f.DeleteBtnClick();
    EXPECT_EQ(h.dialogs.questions, QStringList{"Delete b.org,2,B?"});
    EXPECT_EQ(f.LookUpCmb->count(), 3);

    h.dialogs.answers = {true};
    f.DeleteBtnClick();
    EXPECT_EQ(Status(), "Deleting b.org,2,B");
    EXPECT_EQ(Items(f.LookUpCmb), (QStringList{"a.org,1,A", "c.org,3,C"}));
    EXPECT_EQ(h.ReadFile("ServerList.txt"), "a.org\t1\tA\r\nc.org\t3\tC\r\n");

    // With nothing selected the button does nothing, without a word.
    ASSERT_EQ(f.LookUpCmb->currentIndex(), -1);
    f.SetStatus("quiet");
    f.DeleteBtnClick();
    // The two questions are those of the refused and the accepted deletion; the third press adds
    // none.
    EXPECT_EQ(h.dialogs.questions.size(), 2);
    EXPECT_EQ(f.LookUpCmb->count(), 2);
    EXPECT_EQ(Status(), "quiet");
}

TEST_F(ServerListFormTest, DeletingTheOnlyEntryLeavesTheFile) {
    const QByteArray file = "only.org\t1\tOnly\r\n";
    TClientForm& f = StartWith(file);
    h.dialogs.answers = {true};
    f.DeleteBtnClick();
    EXPECT_EQ(f.LookUpCmb->count(), 0);
    // When the last entry goes, the list is emptied only in memory. The file keeps its line, and
    // the next start shows the entry again.
    EXPECT_EQ(h.ReadFile("ServerList.txt"), file);
    h.Close();
    // The second harness works in the directory of the first, as a restart of the program would;
    // the first window is closed beforehand.
    FormHarness next(h.dir());
    EXPECT_EQ(Items(next.Start().LookUpCmb), QStringList{"only.org,1,Only"});
}

TEST_F(ServerListFormTest, PickingAnEntryFillsTheServerFields) {
    TClientForm& f = StartWith("a.org\t1\tA\r\ncomma,host\t4000\tName, with comma\r\n");
    const struct {
        int index;
        const char *server, *port, *name;
    } picks[] = {{0, "a.org", "1", "A"}, {1, "comma", "host", "4000"}};
    for (const auto& p : picks) {
        // Changing the index from code does not count as a pick by the user, so the handler is
        // called by hand afterwards.
        f.LookUpCmb->setCurrentIndex(p.index);
        f.LookUpCmbClick();
        EXPECT_EQ(f.ServerEdit->text(), p.server);
        EXPECT_EQ(f.PortEdit->text(), p.port);
        EXPECT_EQ(f.NameEd->text(), p.name);
        EXPECT_EQ(Status(), "Selected server = " + f.LookUpCmb->itemText(p.index));
    }
    // The next save writes the entry as the three pieces the fields showed.
    f.ServerEdit->setText("z.org");
    f.PortEdit->setText("5");
    f.NameEd->setText("Z");
    f.SaveBtnClick();
    // The damage becomes permanent here: a save rewrites the entire list, and the second line
    // keeps only the first three pieces. The old name is gone.
    EXPECT_EQ(h.ReadFile("ServerList.txt"), "a.org\t1\tA\r\ncomma\thost\t4000\r\nz.org\t5\tZ\r\n");
}

TEST_F(ServerListFormTest, PickingWhileConnectingChangesNoField) {
    TClientForm& f = StartWith("a.org\t1\tA\r\nb.org\t2\tB\r\n");
    f.ServerEdit->setText("connected.org");
    f.PortEdit->setText("9");
    f.NameEd->setText("Now");
    // A disabled connect button is what the handler takes as being connected, so no network is
    // needed.
    f.ConnectBtn->setEnabled(false);
    f.LookUpCmb->setCurrentIndex(1);
    f.LookUpCmbClick();
    EXPECT_EQ(Status(), "Selected server not changed when connected");
    EXPECT_EQ(f.ServerEdit->text(), "connected.org");
    EXPECT_EQ(f.PortEdit->text(), "9");
    EXPECT_EQ(f.NameEd->text(), "Now");
    // Only the fields are protected; the combo box still moves to the entry that was picked.
    EXPECT_EQ(f.LookUpCmb->currentIndex(), 1);
}

TEST_F(ServerListFormTest, AFailedWriteIsReportedAndTheListKept) {
    TClientForm& f = StartWith("a.org\t1\tA\r\n");
    ASSERT_TRUE(QFile::remove(h.path("ServerList.txt")));
    // The file is swapped for a directory after the list was loaded, so loading succeeds and only
    // the write fails. The entry inside keeps that directory from being replaced.
    ASSERT_TRUE(QDir(h.dir()).mkpath("ServerList.txt/inside"));
    f.ServerEdit->setText("b.org");
    f.PortEdit->setText("2");
    f.NameEd->setText("B");
    f.SaveBtnClick();
    ASSERT_EQ(h.dialogs.standardErrors.size(), 1);
    EXPECT_TRUE(h.dialogs.standardErrors.front().contains(QDir::toNativeSeparators(h.path("ServerList.txt"))));
    // The new entry stays in memory after the failed write, so a later save can still store it.
    EXPECT_EQ(Items(f.LookUpCmb), (QStringList{"a.org,1,A", "b.org,2,B"}));
    EXPECT_TRUE(QFileInfo(h.path("ServerList.txt/inside")).isDir());
}

TEST_F(ServerListFormTest, AnUnreadableListIsNotOverwritten) {
    // The directory is made before the window starts, so here the load itself fails.
    ASSERT_TRUE(QDir(h.dir()).mkpath("ServerList.txt/inside"));
    TClientForm& f = h.Start();
    // The load failure is recorded in errors, while the failed save further down goes to
    // standardErrors.
    ASSERT_EQ(h.dialogs.errors.size(), 1);
    EXPECT_EQ(Items(f.LookUpCmb), QStringList{kFallback});
    f.ServerEdit->setText("b.org");
    f.PortEdit->setText("2");
    f.NameEd->setText("B");
    f.SaveBtnClick();
    EXPECT_EQ(h.dialogs.standardErrors.size(), 1);
    // The two entries are the fallback and the one just added.
    EXPECT_EQ(f.LookUpCmb->count(), 2);
    EXPECT_TRUE(QFileInfo(h.path("ServerList.txt/inside")).isDir());
}

TEST_F(ServerListFormTest, TheFallbackEntryReachesTheFileWithTheNextSave) {
    // No list file exists at this start, so the window begins with the fallback entry alone.
    TClientForm& f = h.Start();
    f.ServerEdit->setText("b.org");
    f.PortEdit->setText("2");
    f.NameEd->setText("B");
    f.SaveBtnClick();
    const QByteArray fallbackLine = QByteArray(ORVIX_FALLBACK_HOST "\t" ORVIX_FALLBACK_PORT "\t" ORVIX_FALLBACK_NAME);
    // The lines are looked for one by one because their order in the sorted file depends on the
    // text of the fallback macros.
    EXPECT_TRUE(h.ReadFile("ServerList.txt").contains(fallbackLine + "\r\n"));
    EXPECT_TRUE(h.ReadFile("ServerList.txt").contains("b.org\t2\tB\r\n"));
}

} // namespace
