// The list of certificates the user trusted: one line per host, port and
// fingerprint, replaced whole on every change.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "connection/TrustStore.h"
#include "persist/SafeFile.h"

namespace {

const QString kA = QStringLiteral("AA:11");
const QString kB = QStringLiteral("BB:22");

class TrustStoreTest : public ::testing::Test {
protected:
    // The hook belongs to safefile and not to one store, so it is cleared even when a test stops
    // halfway; otherwise it would fail the saves of later tests.
    void TearDown() override { safefile::SetBeforeCommitHook({}); }
    QByteArray Contents() const {
        QFile f(path);
        // The marker tells a file that is missing or cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    void Write(const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
    // Built from dir, which therefore has to be declared first: members are initialised in order
    // of declaration.
    QString path = dir.filePath(QStringLiteral("TrustedCertificates.txt"));
};

TEST_F(TrustStoreTest, FindsExactlyTheHostAndPortTrusted) {
    TrustStore store(path);
    // An empty string from Find means no entry; from Trust it means the save worked, and any other
    // text is the error message.
    EXPECT_EQ(store.Find(QStringLiteral("home.example"), 3036), QString());
    EXPECT_EQ(Contents(), QByteArray("<none>")) << "looking up writes nothing";
    ASSERT_EQ(store.Trust(QStringLiteral("home.example"), 3036, kA), QString());
    ASSERT_EQ(store.Trust(QStringLiteral("::1"), 3036, kB), QString());
    EXPECT_EQ(Contents(), QByteArray("home.example 3036 AA:11\r\n::1 3036 BB:22\r\n"));
    // Hosts match whatever their case but only as a whole, so "home" does not find "home.example".
    // Fields are split at spaces, which leaves the colons of "::1" alone.
    struct Case {
        const char* host;
        quint16 port;
        QString found;
    } cases[] = {
        {"home.example", 3036, kA}, {"HOME.Example", 3036, kA}, {"home.example", 3037, {}},
        {"other.example", 3036, {}}, {"::1", 3036, kB}, {"home", 3036, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.Find(QString::fromLatin1(c.host), c.port), c.found) << c.host << ':' << c.port;
}

TEST_F(TrustStoreTest, TrustingAgainReplacesTheLineAndKeepsTheOthers) {
    // The entry to be replaced ends in a bare LF and is still recognised. The comment and the odd
    // line stay, and the new entry goes last, spelled as given this time.
    Write("# written by hand\r\nhome.example 3036 OLD:00\nodd line\r\nhome.example 4000 CC:33\r\n");
    TrustStore store(path);
    EXPECT_EQ(store.Find(QStringLiteral("home.example"), 3036), QStringLiteral("OLD:00"));
    ASSERT_EQ(store.Trust(QStringLiteral("Home.Example"), 3036, kA), QString());
    EXPECT_EQ(Contents(), QByteArray("# written by hand\r\nodd line\r\nhome.example 4000 CC:33\r\nHome.Example 3036 AA:11\r\n"));
    EXPECT_EQ(store.Find(QStringLiteral("home.example"), 3036), kA);
    EXPECT_EQ(store.Find(QStringLiteral("home.example"), 4000), QStringLiteral("CC:33"));
}

TEST_F(TrustStoreTest, AFailedSaveLeavesTheOldFileWhole) {
    TrustStore store(path);
    ASSERT_EQ(store.Trust(QStringLiteral("home.example"), 3036, kA), QString());
    const QByteArray before = Contents();
    // Returning false stops the save before the new contents take the old file's place.
    safefile::SetBeforeCommitHook([](const QString&) { return false; });
    EXPECT_NE(store.Trust(QStringLiteral("home.example"), 3036, kB), QString());
    EXPECT_EQ(Contents(), before);
    // Cleared so that the next failure can only come from the path itself.
    safefile::SetBeforeCommitHook({});

    // Something that cannot be read is never replaced.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // A directory at the store's path cannot be opened as a file, so Trust has to give up and name
    // it.
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString message = TrustStore(blocked).Trust(QStringLiteral("home.example"), 3036, kA);
    EXPECT_TRUE(message.contains(QStringLiteral("blocked"))) << message.toStdString();
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

} // namespace
