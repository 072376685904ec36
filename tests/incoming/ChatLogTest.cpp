#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "incoming/ChatLog.h"
#include "support/FileSizeLimit.h"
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
    EXPECT_FALSE(chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "lost"));
    EXPECT_TRUE(QFileInfo(dir() + "A20240105Chat.txt").isDir());
    EXPECT_TRUE(QDir(dir() + "A20240105Chat.txt").isEmpty());

    EXPECT_FALSE(chatlog::AppendToLog(dir() + "missing/", QStringLiteral("A20240105Chat.txt"), "lost too"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "missing"));

    // Logging resumes once the cause is gone.
    EXPECT_TRUE(chatlog::AppendToLog(dir(), QStringLiteral("A20240106Chat.txt"), "next"));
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

// A drain's lines wait in a batch and reach the file together; nothing is
// held open before or after, and the batch starts empty again for the next
// file.
TEST_F(ChatLogFile, BatchWritesItsLinesTogetherAndHoldsNothingOpen) {
    const QString day1 = dir() + "A20240105Chat.txt";
    const QString day2 = dir() + "A20240106Chat.txt";
    const QByteArray odd("caf\xe9 \x00\x01 a\rb\nc", 13);
    chatlog::LogBatch batch;
    EXPECT_TRUE(batch.Empty());
    EXPECT_TRUE(batch.Write());  // nothing waits: nothing to do
    EXPECT_FALSE(QFileInfo::exists(day1));

    batch.Add(day1, "<Bob>one");
    batch.Add(day1, odd);
    batch.Add(day1, QByteArray());
    EXPECT_EQ(batch.Path(), day1);
    EXPECT_EQ(batch.Bytes(), 8 + 13 + 6);
    EXPECT_FALSE(QFileInfo::exists(day1));
    EXPECT_TRUE(batch.Write());
    EXPECT_TRUE(batch.Empty());
    EXPECT_FALSE(HoldsOpen(day1));
    EXPECT_EQ(Read(day1), "<Bob>one\r\n" + odd + "\r\n\r\n");

    batch.Add(day2, "<Bob>two");
    EXPECT_EQ(batch.Path(), day2);
    EXPECT_TRUE(batch.Write());
    EXPECT_EQ(Read(day2), "<Bob>two\r\n");
    EXPECT_EQ(Read(day1), "<Bob>one\r\n" + odd + "\r\n\r\n");
    EXPECT_FALSE(HoldsOpen(day2));
}

// A write that fails (here: a device that is always full) loses the line,
// says so and lets the file go, so the next line starts afresh.
TEST_F(ChatLogFile, FailedWriteSaysSoAndLetsTheFileGo) {
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));
    EXPECT_FALSE(chatlog::AppendToLog(QStringLiteral("/dev"), QStringLiteral("full"), "<Bob>lost"));
    EXPECT_FALSE(HoldsOpen(QStringLiteral("/dev/full")));
    chatlog::LogBatch batch;
    batch.Add(QStringLiteral("/dev/full"), "<Bob>lost too");
    EXPECT_FALSE(batch.Write());
    EXPECT_TRUE(batch.Empty());
    EXPECT_FALSE(HoldsOpen(QStringLiteral("/dev/full")));

    EXPECT_TRUE(chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>kept"));
    EXPECT_EQ(Read(dir() + "A20240105Chat.txt"), "<Bob>kept\r\n");
    EXPECT_FALSE(HoldsOpen(dir() + "A20240105Chat.txt"));
}

// A write cut short never leaves part of a line in the file: the file is cut
// back to the end of the last whole line, and the lines written once there is
// room again start on a line of their own.
TEST_F(ChatLogFile, ShortWriteIsCutBackToTheLastWholeLine) {
    const QByteArray earlier = "<Ann>from before\r\n";  // 18 bytes
    // Lines of 16, 9 (a record that holds a CR LF itself) and 14 bytes with CR LF.
    const QByteArray lines[] = {"<Bob>before 01", QByteArray("<B>a\r\nb", 7), "<Bob>third 3"};
    constexpr qsizetype ends[] = {16, 16 + 9, 16 + 9 + 14};
    struct Case {
        qsizetype room;  // bytes the file may grow by
        qsizetype kept;  // bytes of the batch that stay
    } const cases[] = {
        {0, 0}, {1, 0}, {15, 0}, {16, 16}, {17, 16}, {16 + 6, 16}, {ends[1], ends[1]}, {ends[2] - 1, ends[1]},
    };
    QByteArray all;
    for (const QByteArray& l : lines) all += l + "\r\n";
    ASSERT_EQ(all.size(), ends[2]);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room);
        const QString path = dir() + QStringLiteral("A%1Chat.txt").arg(n++);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        chatlog::LogBatch batch;
        for (const QByteArray& l : lines) batch.Add(path, l);
        bool written = true;
        {
            FileSizeLimit limit(rlim_t(earlier.size() + c.room));
            ASSERT_TRUE(limit.set());
            written = batch.Write();
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(Read(path), earlier + all.left(c.kept));
        // Room again: the next line starts where the whole lines end.
        EXPECT_TRUE(chatlog::AppendToLog(dir(), QFileInfo(path).fileName(), "<Bob>after the space came back"));
        EXPECT_EQ(Read(path), earlier + all.left(c.kept) + "<Bob>after the space came back\r\n");
    }

    // One line on its own: cut back to where it began.
    const QString path = dir() + "A20240105Chat.txt";
    {
        FileSizeLimit limit(5);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(chatlog::AppendToLog(dir(), QStringLiteral("A20240105Chat.txt"), "<Bob>too long"));
    }
    EXPECT_EQ(Read(path), QByteArray());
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
