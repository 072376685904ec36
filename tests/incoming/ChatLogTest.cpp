#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "incoming/ChatLog.h"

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

} // namespace
