#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <functional>
#include <map>

#include "support/FormFixture.h"
#include "support/OpenFiles.h"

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

// A clock whose time the test works out at each reading.
class ScriptedClock : public Clock {
public:
    QDateTime Now() const override { return now(); }
    QDateTime UtcNow() const override { return now().toUTC(); }
    std::function<QDateTime()> now;
};

// One drain that runs across local midnight: the lines handled before it go
// to that day's file and the rest to the next day's; each line is in its file
// before the next is handled, and no file stays open once the drain is over.
TEST(ChatLogDrain, CrossesMidnightAndLeavesNoFileOpen) {
    ScriptedClock clock;
    FormHarness h;
    FormEnvironment env = h.Env();
    env.clock = &clock;
    const QDateTime before(QDate(2024, 1, 5), QTime(23, 59, 59, 900), Qt::OffsetFromUTC, 3600);
    const QDateTime after(QDate(2024, 1, 6), QTime(0, 0, 0, 100), Qt::OffsetFromUTC, 3600);
    const QString day1 = env.programDir + "A20240105Chat.txt";
    const QString day2 = env.programDir + "A20240106Chat.txt";
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    TClientForm& f = h.Create(env);
    clock.now = [&] { return before; };
    f.show();
    f.Logchat1->setChecked(true);
    TClientForm::SetTimerEnabled(f.Timer1, false);

    // While line k of four is handled, 4 - k lines wait: the first two are
    // handled before midnight. What the files hold is noted at each reading.
    struct Seen {
        QByteArray day1, day2;
        bool day1Open, day2Open;
    };
    std::map<size_t, Seen> seen;
    clock.now = [&] {
        const size_t waiting = f.IncomingLines.size();
        if (f.Draining && !seen.count(waiting))
            seen[waiting] = {read(day1), read(day2), HoldsOpen(day1), HoldsOpen(day2)};
        return waiting >= 2 ? before : after;
    };
    f.IncomingLines = {"<Ann>one", "<Ann>two", "<Ann>three", "<Ann>four"};
    f.Timer1Timer();

    EXPECT_EQ(read(day1), "<Ann>one\r\n<Ann>two\r\n");
    EXPECT_EQ(read(day2), "<Ann>three\r\n<Ann>four\r\n");
    EXPECT_FALSE(HoldsOpen(day1));
    EXPECT_FALSE(HoldsOpen(day2));
    ASSERT_TRUE(seen.count(2) && seen.count(0));
    // Line two: line one is already on disk.
    EXPECT_TRUE(seen[2].day1.startsWith("<Ann>one\r\n"));
    // Line four: line three is on disk, in a file held open for the drain,
    // and the earlier day's file was let go when the name changed.
    EXPECT_TRUE(seen[0].day2.startsWith("<Ann>three\r\n"));
    EXPECT_TRUE(seen[0].day2Open);
    EXPECT_FALSE(seen[0].day1Open);

    // A line handled outside a drain leaves nothing open either.
    f.HandleIncomingLine("<Ann>five");
    EXPECT_EQ(read(day2), "<Ann>three\r\n<Ann>four\r\n<Ann>five\r\n");
    EXPECT_FALSE(HoldsOpen(day2));
}

} // namespace
