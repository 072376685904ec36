#include <gtest/gtest.h>

#include <QAction>
#include <QDir>

#include "support/FormFixture.h"

namespace {

class ChatLogForm : public ::testing::Test {
protected:
    void SetUp() override {
        harness.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 1, 5), QTime(23, 59, 58));
        form = &harness.Start();
    }
    void SetTime(QDate d, QTime t) { *harness.clock.fixed = QDateTime(d, t); }
    QStringList Logs() const {
        return QDir(harness.dir()).entryList({QStringLiteral("A*Chat.txt")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    FormHarness harness;
    TClientForm* form = nullptr;
};

TEST_F(ChatLogForm, OffTouchesNothing) {
    ASSERT_FALSE(form->Logchat1->isChecked());
    form->LogLine("<Bob>hello");
    form->HandleIncomingLine("<Bob>hello");
    EXPECT_TRUE(Logs().isEmpty());

    // Clicking twice leaves it off.
    form->Logchat1->trigger();
    form->Logchat1->trigger();
    form->HandleIncomingLine("<Bob>hello");
    EXPECT_TRUE(Logs().isEmpty());
}

TEST_F(ChatLogForm, LinesGoToTheFileOfTheirDayAcrossMidnight) {
    form->Logchat1->trigger();
    ASSERT_TRUE(form->Logchat1->isChecked());
    harness.WriteFile(QStringLiteral("A20240105Chat.txt"), "earlier run\r\n");

    form->LogLine("<Bob>one");
    SetTime(QDate(2024, 1, 5), QTime(23, 59, 59, 999));
    form->LogLine(QByteArray("<Bob>caf\xe9\x00", 10));
    SetTime(QDate(2024, 1, 6), QTime(0, 0, 0));
    form->LogLine("<Bob>after midnight");

    EXPECT_EQ(harness.ReadFile(QStringLiteral("A20240105Chat.txt")),
              QByteArray("earlier run\r\n<Bob>one\r\n<Bob>caf\xe9\x00\r\n", 35));
    EXPECT_EQ(harness.ReadFile(QStringLiteral("A20240106Chat.txt")), "<Bob>after midnight\r\n");
}

TEST_F(ChatLogForm, LogsTheLineAsShown) {
    form->Logchat1->trigger();
    form->HandleIncomingLine("(10.0.0.5)<Tom>hello");
    EXPECT_EQ(harness.ReadFile(QStringLiteral("A20240105Chat.txt")), "<Tom>hello\r\n");
}

TEST_F(ChatLogForm, UnwritablePlaceLosesTheLineSilently) {
    form->Logchat1->trigger();
    ASSERT_TRUE(QDir(harness.dir()).mkdir(QStringLiteral("A20240105Chat.txt")));
    const int errorsBefore = harness.dialogs.errors.size();
    form->LogLine("<Bob>lost");
    EXPECT_TRUE(QDir(harness.path(QStringLiteral("A20240105Chat.txt"))).isEmpty());
    EXPECT_EQ(harness.dialogs.errors.size(), errorsBefore);
    EXPECT_TRUE(harness.dialogs.standardErrors.isEmpty());

    // The next day's file is fine again.
    SetTime(QDate(2024, 1, 6), QTime(8, 0));
    form->LogLine("<Bob>kept");
    EXPECT_EQ(harness.ReadFile(QStringLiteral("A20240106Chat.txt")), "<Bob>kept\r\n");
}

} // namespace
