/*
 * These tests check that a whole-file write replaces its target in one step or leaves it
 * untouched. WriteWhole puts the content beside the target, calls the before-commit hook and then
 * renames; the hook lets a test stop or kill the save at that point. Each test starts from a
 * target that already holds kOld, and failures come back as a text that is empty on success.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "persist/SafeFile.h"

namespace {

// An unreadable file gives a marker instead of an empty array, so it cannot be mistaken for a file
// that was emptied.
QByteArray Contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

// Files in `dir` other than `name` whose name begins with `name`: the
// temporaries of a save that has not been renamed into place.
QStringList Temporaries(const QString& dir, const QString& name) {
    // Hidden entries are listed as well, since QDir leaves them out unless asked and a leftover
    // would then go unnoticed.
    QStringList found = QDir(dir).entryList({name + QLatin1String(".*")}, QDir::Files | QDir::Hidden);
    found.removeAll(name);
    return found;
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("OrvixClient.Ini");
        ASSERT_EQ(safefile::WriteWhole(path_, kOld), QString());
    }
    // The hook outlives the test that sets it, and one of them captures a local variable by
    // reference, so it must be cleared before the next save.
    void TearDown() override { safefile::SetBeforeCommitHook({}); }

    const QByteArray kOld = "[Data]\r\nUser=Old\r\n";
    const QByteArray kNew = QByteArray("[Data]\r\nUser=New\r\n") + QByteArray(100000, 'x');
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(SafeFileTest, ReplacesTheWholeContent) {
    ASSERT_EQ(safefile::WriteWhole(path_, kNew), QString());
    EXPECT_EQ(Contents(path_), kNew);
    // Going from over 100000 bytes to five would expose any tail left from the longer content.
    ASSERT_EQ(safefile::WriteWhole(path_, "short"), QString());
    EXPECT_EQ(Contents(path_), "short");
    EXPECT_TRUE(Temporaries(dir_.path(), "OrvixClient.Ini").isEmpty());
}

TEST_F(SafeFileTest, ASaveStoppedBeforeTheRenameLeavesTheOldFileWhole) {
    QByteArray seenInTarget;
    // The hook receives the path of the target, not of the temporary. Returning false abandons the
    // save, which must then report an error and remove its temporary.
    safefile::SetBeforeCommitHook([&](const QString& p) {
        seenInTarget = Contents(p);
        return false;
    });
    const QString error = safefile::WriteWhole(path_, kNew);
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path_))) << error.toStdString();
    // With the whole new content written, the target was still the old file.
    EXPECT_EQ(seenInTarget, kOld);
    EXPECT_EQ(Contents(path_), kOld);
    EXPECT_TRUE(Temporaries(dir_.path(), "OrvixClient.Ini").isEmpty());
}

TEST_F(SafeFileTest, AProcessKilledInTheMiddleOfASaveLeavesTheOldFileWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to die by the signal. If the hook were never called, exit(0) would end it
    // normally and the expectation would fail.
    EXPECT_EXIT(
        {
            safefile::SetBeforeCommitHook([](const QString&) {
                // SIGKILL cannot be caught, so the child runs no destructor or other cleanup after
                // this point.
                std::raise(SIGKILL);
                return true;
            });
            safefile::WriteWhole(path_, kNew);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(Contents(path_), kOld);
}

TEST_F(SafeFileTest, FailuresAreReportedAndNameTheFile) {
    const QString inMissingDir = dir_.filePath("no/such/dir/Sent.txt");
    const QString error = safefile::WriteWhole(inMissingDir, "x");
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(inMissingDir))) << error.toStdString();

    // A directory standing where the file should go cannot be replaced.
    ASSERT_TRUE(QDir(dir_.path()).mkpath("Http.txt/inside"));
    const QString blocked = dir_.filePath("Http.txt");
    EXPECT_FALSE(safefile::WriteWhole(blocked, "x").isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // The entry inside keeps the directory from being empty and shows afterwards that nothing was
    // deleted to make room for the file.
    EXPECT_TRUE(QFileInfo(dir_.filePath("Http.txt/inside")).isDir());
}

TEST_F(SafeFileTest, ReadWholeTellsTheThreeOutcomes) {
    using Status = safefile::ReadResult::Status;
    const safefile::ReadResult read = safefile::ReadWhole(path_);
    EXPECT_EQ(read.status, Status::Read);
    EXPECT_EQ(read.bytes, kOld);
    EXPECT_EQ(safefile::ReadWhole(dir_.filePath("none")).status, Status::Missing);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("adir"));
    const safefile::ReadResult dirRead = safefile::ReadWhole(dir_.filePath("adir"));
    EXPECT_EQ(dirRead.status, Status::Unreadable);
    EXPECT_FALSE(dirRead.error.isEmpty());
}

} // namespace
