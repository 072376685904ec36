#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "app/ChatDisplay.h"
#include "platform/TickTimer.h"
#include "support/FileSizeLimit.h"
#include "support/FormFixture.h"
#include "support/HostilePeer.h"
#include "support/WaitFor.h"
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

// A clock whose time the test works out at each reading. Its coarse reading
// lags by `coarseLagMs`, as the system's may.
class ScriptedClock : public Clock {
public:
    QDateTime Now() const override { return now(); }
    QDateTime UtcNow() const override { return now().toUTC(); }
    qint64 UtcMSecsCoarse() const override { return UtcMSecs() - coarseLagMs; }
    std::function<QDateTime()> now;
    qint64 coarseLagMs = 0;
};

// One drain that runs across local midnight: the lines handled before it go
// to that day's file and the rest to the next day's. The lines of a day wait
// for one write, which comes when the day changes or the drain ends; no file
// is held open in between, nor once the drain is over. The same whether the
// clock's coarse reading is exact or lags by nearly two seconds.
class ChatLogMidnight : public ::testing::TestWithParam<qint64> {};

TEST_P(ChatLogMidnight, CrossesMidnightAndLeavesNoFileOpen) {
    ScriptedClock clock;
    clock.coarseLagMs = GetParam();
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
    ASSERT_TRUE(seen.count(2) && seen.count(1) && seen.count(0));
    // Line two: line one waits for the drain's write.
    EXPECT_EQ(seen[2].day1, QByteArray());
    // Line four: the day changed at line three, which wrote the first day's
    // lines; line three waits, and no file is open.
    EXPECT_EQ(seen[0].day1, "<Ann>one\r\n<Ann>two\r\n");
    EXPECT_EQ(seen[0].day2, QByteArray());
    EXPECT_FALSE(seen[0].day1Open || seen[0].day2Open || seen[1].day1Open || seen[2].day1Open);

    // A line handled outside a drain is written at once.
    f.HandleIncomingLine("<Ann>five");
    EXPECT_EQ(read(day2), "<Ann>three\r\n<Ann>four\r\n<Ann>five\r\n");
    EXPECT_FALSE(HoldsOpen(day2));
}

INSTANTIATE_TEST_SUITE_P(CoarseClockLag, ChatLogMidnight, ::testing::Values(0, 4, 900, 1900));

// A reply lets the message loop run in the middle of a drain, and a paint of
// the window then shows the lines handled so far: the log holds them first.
TEST_F(ChatLogForm, LinesShownDuringAReplyAreLoggedFirst) {
    const QString name = QStringLiteral("A20240105Chat.txt");
    form->Logchat1->trigger();
    form->UserEd->setText(QStringLiteral("Joe"));
    form->show();
    int shownInDrain = 0;
    QStringList failures;
    QObject::connect(form->DisplayMemo->document(), &QTextDocument::contentsChanged, form, [&] {
        if (!form->Draining) return;
        ++shownInDrain;
        const QString shown = form->DisplayMemo->document()->toPlainText();
        const QByteArray logged = harness.ReadFile(name);
        for (const char* line : {"<Ann>one", "<Bob>joe?"})
            if (shown.contains(QLatin1String(line)) && !logged.contains(QByteArray(line) + "\r\n"))
                failures << QStringLiteral("%1 shown, not logged").arg(QLatin1String(line));
    });
    form->IncomingLines = {"<Ann>one", "<Bob>joe?", "<Ann>three"};
    // Delivered by the reply's pass of the message loop.
    QCoreApplication::postEvent(form, new QEvent(QEvent::UpdateRequest));
    form->Timer1Timer();

    EXPECT_GT(shownInDrain, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
    EXPECT_EQ(harness.ReadFile(name), "<Ann>one\r\n<Bob>joe?\r\n<Ann>three\r\n");
}

// A known stream through a real peer, the window's own timer draining it:
// whenever the display's widget takes new lines, every received line it shows
// is already in the log; whenever a tick has ended (where the program could
// be killed before the next), so is every line handled so far, and the log
// file is not held open. After the peer closes, the log holds the whole
// stream, line for line, and closing the window adds nothing and loses
// nothing.
TEST(ChatLogDrain, ShownLinesAreInTheLogBeforeTheyShow) {
    constexpr int kLines = 30000;
    HostilePeer peer;
    FormHarness h;
    h.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 1, 5), QTime(12, 0));
    TClientForm& f = h.StartForPeer(peer.portText(), QStringLiteral("me"));
    f.Logchat1->setChecked(true);
    const QString log = h.path(QStringLiteral("A20240105Chat.txt"));
    const auto number = [](QStringView shown) {
        static const QString prefix = QStringLiteral("<Ann>line ");
        return shown.startsWith(prefix) ? shown.mid(prefix.size()).toInt() : -1;
    };
    const auto logged = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QByteArray all;
    std::vector<qsizetype> ends;  // where line i ends in `all`
    for (int i = 0; i < kLines; ++i) {
        all += "<Ann>line " + QByteArray::number(i) + "\r\n";
        ends.push_back(all.size());
    }
    int shows = 0, ticks = 0;
    QStringList failures;
    // The newest received line in the widget's own document, which is what
    // the window paints.
    const auto lastShown = [&] {
        const QString text = f.DisplayMemo->document()->toPlainText();
        int last = -1;
        for (qsizetype end = text.size(); end > 0 && last < 0;) {
            const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
            last = number(QStringView(text).sliced(start, end - start));
            end = start - 1;
        }
        return last;
    };
    const auto holds = [&](int line, const char* when) {
        if (line < 0 || line >= kLines) return;
        const QByteArray bytes = logged();
        if (!bytes.startsWith(QByteArrayView(all).first(ends[size_t(line)])))
            failures << QStringLiteral("%1: line %2 in, the log holds %3 bytes").arg(when).arg(line).arg(bytes.size());
    };
    QObject::connect(f.DisplayMemo->document(), &QTextDocument::contentsChanged, &f, [&] {
        ++shows;
        holds(lastShown(), "shown");
    });
    // Runs after the window's own handler of the tick.
    QObject::connect(f.Timer1, &TickTimer::timeout, &f, [&] {
        if (f.Draining) return;
        ++ticks;
        const QList<QByteArray> lines = f.DisplayMemo->LineBytes();
        int last = -1;
        for (qsizetype i = lines.size() - 1; i >= 0 && last < 0; --i) last = number(QString::fromLatin1(lines[i]));
        holds(last, "a tick ended");
        if (HoldsOpen(log)) failures << QStringLiteral("the log is held open after a tick");
    });

    f.ConnectBtnClick();
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.FloodLines("<Ann>line ", "\r\n", kLines);
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return f.IncomingLines.empty() && lastShown() == kLines - 1; }, 60000));
    // A fast machine drains the whole stream early, before any tick: the
    // check after a tick runs at least once, with every line handled.
    const int ticksBefore = ticks;
    ASSERT_TRUE(WaitFor([&] { return ticks > ticksBefore; }, 60000));
    EXPECT_GT(shows, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.first().toStdString();

    EXPECT_TRUE(h.ReadFile(QStringLiteral("A20240105Chat.txt")) == all);
    h.Close();
    EXPECT_TRUE(h.ReadFile(QStringLiteral("A20240105Chat.txt")) == all);
    EXPECT_FALSE(HoldsOpen(log));
}

// A log that cannot be written says so in the status bar once, and again only
// after a write has worked in between; a drain cut short by a full disk
// leaves whole lines only, and the lines after the space came back start on
// a line of their own.
TEST_F(ChatLogForm, FailureIsSaidOnceUntilLoggingWorksAgain) {
    const QString said = QStringLiteral("Log chat: could not write A20240105Chat.txt");
    const QString name = QStringLiteral("A20240105Chat.txt");
    form->Logchat1->trigger();
    ASSERT_TRUE(QDir(harness.dir()).mkdir(name));
    form->SetStatus(QStringLiteral("before"));
    form->HandleIncomingLine("<Bob>lost");
    EXPECT_EQ(form->Sbar->currentMessage(), said);
    form->SetStatus(QStringLiteral("other"));
    form->HandleIncomingLine("<Bob>lost again");
    EXPECT_EQ(form->Sbar->currentMessage(), QStringLiteral("other"));
    EXPECT_TRUE(harness.dialogs.errors.isEmpty());

    ASSERT_TRUE(QDir(harness.dir()).rmdir(name));
    form->HandleIncomingLine("<Bob>kept");
    EXPECT_EQ(form->Sbar->currentMessage(), QStringLiteral("other"));
    EXPECT_EQ(harness.ReadFile(name), "<Bob>kept\r\n");

    // A full disk in the middle of a drain's lines.
    const QByteArray kept = "<Bob>kept\r\n<Bob>before 0138\r\n";
    form->IncomingLines = {"<Bob>before 0138", "<Bob>yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", "<Bob>zz"};
    {
        FileSizeLimit limit(rlim_t(kept.size()) + 10);
        ASSERT_TRUE(limit.set());
        form->Timer1Timer();
    }
    EXPECT_EQ(harness.ReadFile(name), kept);
    EXPECT_EQ(form->Sbar->currentMessage(), said);
    form->SetStatus(QStringLiteral("other"));
    form->HandleIncomingLine("<Bob>after the space came back");
    EXPECT_EQ(harness.ReadFile(name), kept + "<Bob>after the space came back\r\n");
    EXPECT_EQ(form->Sbar->currentMessage(), QStringLiteral("other"));
}

} // namespace
