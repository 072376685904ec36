// The window with its folder of files: the folder it is given is where every
// file goes, the about box names it, and a folder that could not be made is
// reported once while chatting goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "app/ChatDisplay.h"
#include "app/HelpFrm.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

TEST(FileFolderForm, AFolderThatCouldNotBeMadeIsReportedOnceAndChattingGoesOn) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer());
    FormHarness h;
    FormEnvironment env = h.Env();
    env.programDir = h.dir() + QStringLiteral("missing/orvix-client/");
    env.folderProblem = QStringLiteral("Cannot create the folder \"%1\" for the settings, lists and logs: "
                                       "Permission denied.").arg(env.programDir);
    TClientForm& f = h.Start(env);
    ASSERT_EQ(h.dialogs.errors, QStringList{env.folderProblem});
    EXPECT_EQ(f.AppDir, env.programDir);

    f.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f.PortEdit->setText(QString::number(server.port));
    f.UserEd->setText(QStringLiteral("Ann"));
    f.TelNetChk->setChecked(false);
    f.ConnectBtnClick();
    ASSERT_EQ(f.CliSocket->State(), SocketState::wsConnected);
    f.SendLine("hello from a homeless client");
    EXPECT_TRUE(WaitFor([&] {
        for (const QString& line : f.DisplayMemo->Lines())
            if (line.endsWith(QStringLiteral("<Ann>hello from a homeless client"))) return true;
        return false;
    })) << f.DisplayMemo->Lines().join(QLatin1Char('\n')).toStdString();

    // The close tries no file of its own: no second box, nothing anywhere.
    h.Close();
    EXPECT_EQ(h.dialogs.errors, QStringList{env.folderProblem});
    EXPECT_TRUE(QDir(h.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(FileFolderForm, TheAboutBoxAndTheGuideTellWhereTheFilesAre) {
    FormHarness h;
    FormEnvironment env = h.Env();
    env.programDir = h.dir() + QStringLiteral("data/orvix-client/");
    ASSERT_TRUE(QDir().mkpath(env.programDir));
    TAboutBox about(env);
    about.show();
    EXPECT_TRUE(about.FilesLbl->text().endsWith(QStringLiteral("/data/orvix-client/"))) << qPrintable(about.FilesLbl->text());
    EXPECT_EQ(about.FilesLbl->toolTip(), env.programDir);
    EXPECT_TRUE(about.Panel1->geometry().contains(about.FilesLbl->geometry().translated(about.Panel1->pos())));

    const QString guide = THelpFrm::BuiltInGuide();
    for (const char* needle : {"~/.local/share/orvix-client/", "$XDG_DATA_HOME/orvix-client/", "OrvixClient.Ini",
                               "ServerList.txt", "program's own folder"})
        EXPECT_TRUE(guide.contains(QLatin1String(needle))) << needle;
}

// Everything the window saves at close goes into the folder it was given, and
// the next start reads it from there.
TEST(FileFolderForm, TheCloseSavesIntoTheGivenFolder) {
    FormHarness h;
    FormEnvironment env = h.Env();
    env.programDir = h.dir() + QStringLiteral("data/orvix-client/");
    ASSERT_TRUE(QDir().mkpath(env.programDir));
    TClientForm& f = h.Start(env);
    f.UserEd->setText(QStringLiteral("Zoe"));
    f.SendCmb->addItem(QStringLiteral("a line sent before"));
    h.Close();
    EXPECT_TRUE(h.dialogs.errors.isEmpty()) << qPrintable(h.dialogs.errors.join('\n'));
    EXPECT_TRUE(QFileInfo::exists(env.programDir + QStringLiteral("OrvixClient.Ini")));
    EXPECT_TRUE(QFileInfo::exists(env.programDir + QStringLiteral("Sent.txt")));
    EXPECT_EQ(QDir(h.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("data")});

    FormHarness again(h.dir());
    TClientForm& g = again.Start(env);
    EXPECT_EQ(g.UserEd->text(), QStringLiteral("Zoe"));
}

// A folder in the home folder is shown from "~", so that the usual one fits.
TEST(FileFolderForm, TheAboutBoxWritesTheHomeFolderAsTilde) {
    FormHarness h;
    FormEnvironment env = h.Env();
    env.programDir = QDir::homePath() + QStringLiteral("/.local/share/orvix-client/");
    TAboutBox about(env);
    about.show();
    EXPECT_TRUE(about.FilesLbl->text().endsWith(QStringLiteral("\n~/.local/share/orvix-client/")))
        << qPrintable(about.FilesLbl->text());
    EXPECT_EQ(about.FilesLbl->toolTip(), env.programDir);
}
