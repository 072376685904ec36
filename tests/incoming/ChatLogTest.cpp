#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "incoming/ChatLog.h"
#include "support/OpenFiles.h"

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ChatLog, DatedLogNames) {
    struct Case {
        QString base;
        QDate date;
        QString name;
    } cases[] = {
        {QStringLiteral("Chat.txt"), QDate(2024, 1, 5), QStringLiteral("A20240105Chat.txt")},
        {QStringLiteral("Chat.txt"), QDate(2023, 12, 31), QStringLiteral("A20231231Chat.txt")},
        {QStringLiteral("notes"), QDate(2024, 11, 20), QStringLiteral("A20241120notes.txt")},
        {QStringLiteral("x.log"), QDate(999, 3, 4), QStringLiteral("A9990304x.log")},
        {QStringLiteral("Chat.txt"), QDate(), QString()},
        {QString(), QDate(2024, 1, 5), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chatlog::DatedLogName(c.base, c.date), c.name) << c.base.toStdString();
    }
}

class ChatLogFile : public ::testing::Test {
protected:
    QString dir() const { return tmp_.path() + QLatin1Char('/'); }
    QTemporaryDir tmp_;
};

TEST_F(ChatLogFile, AppendsLinesBytesUnchangedWithCrLf) {
    const QByteArray odd("caf\xe9 \x00\x01 a\rb\nc", 13);
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>hello");
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), odd);
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), QByteArray());
    EXPECT_EQ(Read(dir() + "A20240105Chat.txt"), "<Bob>hello\r\n" + odd + "\r\n\r\n");
}

TEST_F(ChatLogFile, ExistingFileIsAppendedNeverTruncated) {
    {
        QFile f(dir() + "A20240105Chat.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("from an earlier run\r\n");
    }
    chatlog::AppendToLog(tmp_.path(), QStringLiteral("A20240105Chat.txt"), "today");  // no trailing separator
    EXPECT_EQ(Read(dir() + "A20240105Chat.txt"), "from an earlier run\r\ntoday\r\n");
}

TEST_F(ChatLogFile, UnwritablePlacesLoseTheLineSilently) {
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("A20240105Chat.txt")));
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "lost");
    EXPECT_TRUE(QFileInfo(dir() + "A20240105Chat.txt").isDir());
    EXPECT_TRUE(QDir(dir() + "A20240105Chat.txt").isEmpty());

    chatlog::AppendToLog(dir() + "missing/", QStringLiteral("A20240105Chat.txt"), "lost too");
    EXPECT_FALSE(QFileInfo::exists(dir() + "missing"));

    // Logging resumes once the cause is gone.
    chatlog::AppendToLog(dir(), QStringLiteral("A20240106Chat.txt"), "next");
    EXPECT_EQ(Read(dir() + "A20240106Chat.txt"), "next\r\n");
}

TEST_F(ChatLogFile, OpenReportsFailureAndCloseLeavesNothingOpen) {
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(chatlog::OpenLogFile(dir() + "sub"));
    EXPECT_FALSE(chatlog::OpenLogFile(dir() + "nowhere/x.txt"));
    EXPECT_TRUE(chatlog::CloseLogFile());

    ASSERT_TRUE(chatlog::OpenLogFile(dir() + "new.txt"));
    EXPECT_TRUE(QFileInfo::exists(dir() + "new.txt"));
    EXPECT_TRUE(chatlog::CloseLogFile());
    EXPECT_EQ(Read(dir() + "new.txt"), QByteArray());
}

// A flood appends line after line to the same file: it stays open between
// them, every line is in the file as soon as it was appended, and the file is
// let go when another name comes or the batch closes it.
TEST_F(ChatLogFile, FileStaysOpenForTheSameNameUntilClosed) {
    const QString day1 = dir() + "A20240105Chat.txt";
    const QString day2 = dir() + "A20240106Chat.txt";
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>one");
    EXPECT_TRUE(HoldsOpen(day1));
    EXPECT_EQ(Read(day1), "<Bob>one\r\n");
    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>two");
    EXPECT_EQ(Read(day1), "<Bob>one\r\n<Bob>two\r\n");

    chatlog::AppendToLog(dir(), QStringLiteral("A20240106Chat.txt"), "<Bob>three");
    EXPECT_FALSE(HoldsOpen(day1));
    EXPECT_TRUE(HoldsOpen(day2));
    EXPECT_EQ(Read(day2), "<Bob>three\r\n");

    EXPECT_TRUE(chatlog::CloseLogFile());
    EXPECT_FALSE(HoldsOpen(day2));
    EXPECT_EQ(Read(day1), "<Bob>one\r\n<Bob>two\r\n");
}

// A write that fails (here: a device that is always full) loses the line and
// lets the file go, so the next line starts afresh.
TEST_F(ChatLogFile, FailedWriteLetsTheFileGo) {
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));
    chatlog::AppendToLog(QStringLiteral("/dev"), QStringLiteral("full"), "<Bob>lost");
    EXPECT_FALSE(HoldsOpen(QStringLiteral("/dev/full")));

    chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>kept");
    EXPECT_TRUE(chatlog::CloseLogFile());
    EXPECT_EQ(Read(dir() + "A20240105Chat.txt"), "<Bob>kept\r\n");
}

// The log's day covers local midnight to local midnight of the clock's own
// zone, and never more than a minute ahead of the time it was taken at.
TEST(ChatLogDay, CoversItsDayUpToMidnight) {
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms, int offsetHours) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::OffsetFromUTC, offsetHours * 3600);
    };
    struct Probe {
        QDateTime when;
        bool covered;
    };
    struct Case {
        const char* name;
        QDateTime now;
        QString fileName;
        std::vector<Probe> probes;
    } const cases[] = {
        {"just before midnight", at(2024, 1, 5, 23, 59, 58, 0, 0), "A20240105Chat.txt",
         {{at(2024, 1, 5, 23, 59, 59, 999, 0), true},
          {at(2024, 1, 6, 0, 0, 0, 0, 0), false},
          {at(2024, 1, 5, 0, 0, 0, 0, 0), true},
          {at(2024, 1, 4, 23, 59, 59, 999, 0), false}}},
        {"a minute at most", at(2024, 1, 5, 12, 0, 0, 0, 0), "A20240105Chat.txt",
         {{at(2024, 1, 5, 12, 0, 59, 999, 0), true}, {at(2024, 1, 5, 12, 1, 0, 0, 0), false}}},
        {"east of Greenwich", at(2024, 1, 6, 0, 30, 0, 0, 14), "A20240106Chat.txt",
         {{at(2024, 1, 5, 10, 0, 0, 0, 0), true}, {at(2024, 1, 5, 9, 59, 59, 999, 0), false}}},
        {"west of Greenwich", at(2023, 12, 31, 23, 59, 30, 0, -12), "A20231231Chat.txt",
         {{at(2024, 1, 1, 11, 59, 59, 999, 0), true}, {at(2024, 1, 1, 12, 0, 0, 0, 0), false}}},
        {"no date", QDateTime(), QString(), {{at(2024, 1, 5, 12, 0, 0, 0, 0), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chatlog::LogDay day;
        EXPECT_FALSE(day.Covers(c.now.isValid() ? c.now.toMSecsSinceEpoch() : 0));
        EXPECT_EQ(day.Set(c.now, QStringLiteral("Chat.txt")), c.fileName);
        EXPECT_EQ(day.Name(), c.fileName);
        if (c.now.isValid()) {
            EXPECT_TRUE(day.Covers(c.now.toMSecsSinceEpoch()));
        }
        for (const Probe& p : c.probes)
            EXPECT_EQ(day.Covers(p.when.toMSecsSinceEpoch()), p.covered) << p.when.toString(Qt::ISODateWithMs).toStdString();
    }
}

} // namespace
