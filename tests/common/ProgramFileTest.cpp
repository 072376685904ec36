// Finding the program's own files whatever the letter case of their names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/ProgramFile.h"

namespace {

TEST(ProgramFile, ExactNameFirstThenAnyCaseElseTheNameAsWritten) {
    struct Case {
        const char* name;
        // An entry that ends in "/" is made as a folder, the others as empty files.
        QStringList present;  // entries in the folder
        const char* asked;
        const char* found;    // the entry found, or the name a new file gets
    };
    // In the case with "sent.txt" and "SENT.TXT" neither matches "Sent.txt" exactly, and the
    // capitals win because they sort before small letters.
    const Case cases[] = {
        {"exact name", {"OrvixReadme.Txt"}, "OrvixReadme.Txt", "OrvixReadme.Txt"},
        {"other case", {"ORVIXREADME.TXT"}, "OrvixReadme.Txt", "ORVIXREADME.TXT"},
        {"lower case", {"orvixclient.ini"}, "OrvixClient.Ini", "orvixclient.ini"},
        {"exact wins over another case", {"connect.wav", "Connect.Wav", "CONNECT.WAV"}, "Connect.Wav", "Connect.Wav"},
        {"first in name order among other cases", {"sent.txt", "SENT.TXT"}, "Sent.txt", "SENT.TXT"},
        {"absent: the name as written", {"Other.txt"}, "Http.txt", "Http.txt"},
        {"a longer name is another file", {"Sent.txt.bak", "xSent.txt"}, "Sent.txt", "Sent.txt"},
        {"a folder of that name counts", {"serverlist.txt/"}, "ServerList.txt", "serverlist.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        for (const QString& entry : c.present) {
            if (entry.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir(tmp.path()).mkdir(entry.chopped(1)));
                continue;
            }
            QFile f(tmp.path() + QLatin1Char('/') + entry);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // Where letter case is ignored, "connect.wav", "Connect.Wav" and "CONNECT.WAV" make one
        // file, so the folder lists 1 entry instead of 3. The skip leaves the whole test, so the
        // later cases don't run either.
        if (QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() != c.present.size())
            GTEST_SKIP() << "the file system here ignores letter case";
        const QString expected = tmp.path() + QLatin1Char('/') + QString::fromLatin1(c.found);
        // With and without a separator at the end of the folder.
        EXPECT_EQ(programfile::Find(tmp.path(), QString::fromLatin1(c.asked)), expected);
        // The separator must not be doubled, so both spellings of the folder give the same path.
        EXPECT_EQ(programfile::Find(tmp.path() + QLatin1Char('/'), QString::fromLatin1(c.asked)), expected);
    }
}

TEST(ProgramFile, AMissingFolderGivesTheNameAsWritten) {
    QTemporaryDir tmp;
    // The folder is never created, so there is nothing to list, and the result is still the folder
    // and the name joined by one separator.
    const QString folder = tmp.path() + QStringLiteral("/gone");
    EXPECT_EQ(programfile::Find(folder, QStringLiteral("Sent.txt")), folder + QStringLiteral("/Sent.txt"));
}

} // namespace
