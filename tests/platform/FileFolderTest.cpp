// Where the program keeps its files: the program folder of a portable install,
// else a private folder of the user's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileFolder.h"

namespace {

// Gives 0 when the path cannot be read, so a missing folder fails the comparisons with 0700 and
// 0750. It follows symbolic links, so a link reports its target's mode.
mode_t ModeOf(const QString& path) {
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    // The mode also carries the file type: a private folder reads 040700, and the mask leaves
    // 0700.
    return st.st_mode & 07777;
}

// Hidden entries count too, so a leftover dot file shows up in the tests that expect nothing new
// in a folder.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(FileFolder, PerUserFolderFollowsXdgDataHomeElseHome) {
    QTemporaryDir tmp;
    const QString home = tmp.path() + QStringLiteral("/home");
    const QString xdg = tmp.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(home));
    const QString underHome = home + QStringLiteral("/.local/share/orvix-client/");
    const struct {
        const char* name;
        QString xdgDataHome;
        QString expected;
    } cases[] = {
        {"XDG_DATA_HOME set", xdg, xdg + QStringLiteral("/orvix-client/")},
        {"XDG_DATA_HOME with a trailing separator", xdg + QStringLiteral("/"), xdg + QStringLiteral("/orvix-client/")},
        {"XDG_DATA_HOME unset", QString(), underHome},
        // A relative value is invalid and ignored.
        {"XDG_DATA_HOME relative", QStringLiteral("relative/data"), underHome},
    };
    // The cases share one temporary folder, so their order matters: the first and third have to
    // create their folder, while the second and fourth find it already there and must accept it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFolder f = PerUserFileFolder(c.xdgDataHome, home);
        EXPECT_TRUE(f.perUser);
        EXPECT_TRUE(f.problem.isEmpty()) << qPrintable(f.problem);
        EXPECT_EQ(f.path, c.expected);
        EXPECT_TRUE(QFileInfo(f.path).isDir());
        EXPECT_EQ(ModeOf(f.path), mode_t(0700));
    }
    // A relative value would resolve against the working directory, so nothing may have appeared
    // there.
    EXPECT_FALSE(QDir(QStringLiteral("relative")).exists());
    // The missing parents were made private too.
    EXPECT_EQ(ModeOf(home + QStringLiteral("/.local")), mode_t(0700));
    EXPECT_EQ(ModeOf(home + QStringLiteral("/.local/share")), mode_t(0700));
}

TEST(FileFolder, AFolderThatIsThereIsLeftAsItIs) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/orvix-client");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 0750 differs from the 0700 given to new folders, so a call that reset the mode of an
    // existing one would be caught below.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    QFile settings(folder + QStringLiteral("/OrvixClient.Ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Data]\r\nUser=Ann\r\n");
    settings.close();

    const FileFolder f = PerUserFileFolder(tmp.path(), QString());
    EXPECT_TRUE(f.problem.isEmpty()) << qPrintable(f.problem);
    EXPECT_EQ(f.path, folder + QLatin1Char('/'));
    EXPECT_EQ(ModeOf(folder), mode_t(0750));
    // The settings file is still the sole entry: nothing was removed, and no trial file stayed
    // behind.
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("OrvixClient.Ini")});
}

TEST(FileFolder, AFolderThatCannotBeMadeIsReportedByName) {
    QTemporaryDir tmp;
    // A file where a folder should be: fails for every user, the administrator too.
    for (const QString& blocked : {QStringLiteral("/orvix-client"), QStringLiteral("")}) {
        SCOPED_TRACE(blocked.isEmpty() ? "a parent is a file" : "the folder is a file");
        QTemporaryDir dir;
        // With "/orvix-client" the file takes the place of the folder itself; when blocked is
        // empty, the data home is the file and the folder cannot be made beneath it.
        const QString xdg = blocked.isEmpty() ? dir.path() + QStringLiteral("/data") : dir.path();
        QFile file(xdg + blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();

        const FileFolder f = PerUserFileFolder(xdg, tmp.path());
        EXPECT_TRUE(f.perUser);
        // The path is filled in even on failure, and the problem text quotes it with its trailing
        // slash, also when a parent is what blocks it.
        EXPECT_EQ(f.path, xdg + QStringLiteral("/orvix-client/"));
        EXPECT_TRUE(f.problem.contains(QLatin1Char('"') + f.path + QLatin1Char('"'))) << qPrintable(f.problem);
        // Both cases need the same wording, whether the folder or its parent is the file.
        EXPECT_TRUE(f.problem.contains(QStringLiteral("Not a directory"))) << qPrintable(f.problem);
        // The blocking file must survive, not be replaced by a folder.
        EXPECT_TRUE(QFileInfo(xdg).isFile() || QFileInfo(xdg + blocked).isFile());
    }
}

TEST(FileFolder, AWritableProgramFolderIsThePortableOne) {
    QTemporaryDir program;
    const FileFolder f = ChooseFileFolder(program.path());
    EXPECT_FALSE(f.perUser);
    EXPECT_TRUE(f.problem.isEmpty());
    EXPECT_EQ(f.path, program.path() + QLatin1Char('/'));
    // Finding out whether the folder is writable must leave no trace in it.
    EXPECT_TRUE(Entries(program.path()).isEmpty());
}

TEST(FileFolder, SystemAndMissingProgramFoldersAreNeverPortable) {
    QTemporaryDir tmp;
    const QString link = tmp.path() + QStringLiteral("/bin-link");
    // The link's own path lies outside the system folders, so it has to be resolved before it can
    // be recognised as one.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin"), link));
    // Even the administrator, who may write there, gets a folder of its own.
    for (const QString& dir : {QStringLiteral("/usr/bin"), QStringLiteral("/usr/bin/"), link,
                               QStringLiteral("/usr/local/bin"), tmp.path() + QStringLiteral("/missing")}) {
        EXPECT_FALSE(IsPortableProgramDir(dir)) << qPrintable(dir);
    }
}

TEST(FileFolder, AReadOnlyProgramFolderIsNotPortable) {
    if (::geteuid() == 0) GTEST_SKIP() << "the administrator may write anywhere; the package test runs as nobody";
    QTemporaryDir program;
    // 0555 keeps reading and searching allowed, so the missing write permission alone decides the
    // answer.
    ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 0555), 0);
    // A failed EXPECT lets the test go on, so the folder still gets its write permission back.
    EXPECT_FALSE(IsPortableProgramDir(program.path()));
    ::chmod(QFile::encodeName(program.path()).constData(), 0700);
}
