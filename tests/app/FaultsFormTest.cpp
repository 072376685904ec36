// The real main window against servers that misbehave, hostile bytes, a
// program directory with directories where its files belong, and a crowd of
// clients logging through the bundled server. Every wait is a condition-wait
// with a generous bound; nothing here depends on the machine's speed.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "platform/TickTimer.h"
#include "platform/gui/Dialogs.h"
#include "support/FormFixture.h"
#include "support/HostilePeer.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

constexpr int kLongWaitMs = 120000;
// The image size of the disconnect tone at the default volume.
constexpr qsizetype kDisconnectToneBytes = 597;

const QDateTime kDay(QDate(2024, 1, 5), QTime(12, 0, 0));
const QString kLogName = QStringLiteral("A20240105Chat.txt");

QString Dump(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// A window pointed at a HostilePeer: chat mode, CR LF, no echo, no chirp, no
// auto reconnect, the log of a fixed day.
class HostileSession {
public:
    HostileSession() { h.clock.fixed = std::make_unique<QDateTime>(kDay); }
    ~HostileSession() {
        if (!started_) return;
        form().ReconnectChk->setChecked(false);
        if (form().CliSocket->State() != SocketState::wsClosed) form().CliSocket->Close();
    }

    TClientForm& Start(const QString& user = QStringLiteral("Tom")) {
        TClientForm& f = h.StartForPeer(peer.portText(), user);
        started_ = true;
        return f;
    }

    // Connects and waits for the log-on line on the peer's connection `n`.
    ::testing::AssertionResult Connect(int n = 0) {
        form().ConnectBtnClick();
        if (form().CliSocket->State() != SocketState::wsConnected)
            return ::testing::AssertionFailure() << "not connected; display:\n" << Dump(Shown()).toStdString();
        if (!peer.WaitForConnections(n + 1) || !peer.WaitForText(n, ".LOGON:" + form().UserEd->text().toUtf8()))
            return ::testing::AssertionFailure() << "the peer did not hear the log-on on connection " << n;
        return ::testing::AssertionSuccess();
    }

    QStringList Shown() { return form().DisplayMemo->Lines(); }

    ::testing::AssertionResult WaitShown(const QString& line, int timeoutMs = HostilePeer::kWaitMs) {
        if (WaitFor([&] { return Shown().contains(line); }, timeoutMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never shown: " << line.toStdString() << "\nthe display holds:\n"
                                             << Dump(Shown()).toStdString();
    }

    int DisconnectTones() const {
        return int(std::count_if(h.sound.calls.begin(), h.sound.calls.end(), [](const RecordingSound::Call& c) {
            return !c.isFile && c.image.size() == kDisconnectToneBytes;
        }));
    }

    TClientForm& form() { return h.form(); }

    HostilePeer peer;
    FormHarness h;

private:
    bool started_ = false;
};

// What the user does: type into the send box, a key at a time, and press Enter.
void TypeAndEnter(TClientForm& f, const QString& text, const std::function<void()>& betweenKeys = {}) {
    f.SendCmb->setFocus();
    f.SendCmb->setEditText(QString());
    QWidget* edit = f.SendCmb->lineEdit();
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &press);
        if (betweenKeys) betweenKeys();
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(f.SendCmb, &enter);
}

// Watches what the window holds while bytes pour in: after every Timer1 tick
// (its drain has run by then) and whenever the test looks. Bounded data is
// what matters here, not how fast it moves.
class BoundsWatch {
public:
    explicit BoundsWatch(TClientForm& f) : f_(f) {
        // Connected after the window's own handler, so this runs after the drain.
        QObject::connect(f.Timer1, &TickTimer::timeout, &context_, [this] {
            ++ticks;
            maxQueuedAfterTick = std::max(maxQueuedAfterTick, f_.IncomingLines.size());
            Look();
        });
    }

    void Look() {
        minRx = std::min(minRx, f_.Rx.RxLength);
        maxRx = std::max(maxRx, f_.Rx.RxLength);
        const QStringList lines = f_.DisplayMemo->Lines();
        maxShownLines = std::max(maxShownLines, lines.size());
        for (const QString& l : lines) longestShown = std::max(longestShown, l.size());
        for (QTcpSocket* s : f_.CliSocket->findChildren<QTcpSocket*>())
            maxSocketBuffered = std::max(maxSocketBuffered, s->bytesAvailable());
    }

    void ExpectBounded() const {
        EXPECT_EQ(maxQueuedAfterTick, 0u) << "lines stayed queued after a drain";
        EXPECT_GE(minRx, 0);
        EXPECT_LE(maxRx, 4095);
        EXPECT_LE(maxShownLines, 151);
        EXPECT_LE(longestShown, 4095);
        EXPECT_LE(maxSocketBuffered, 64 * 1024) << "the socket buffered more than its read buffer";
    }

    int ticks = 0;
    size_t maxQueuedAfterTick = 0;
    qint32 minRx = 0, maxRx = 0;
    qsizetype maxShownLines = 0, longestShown = 0;
    qint64 maxSocketBuffered = 0;

private:
    TClientForm& f_;
    QObject context_;
};

// ---- The server drops the connection ---------------------------------------------

enum class Drop { CloseMidLine, Reset };

struct DropCase {
    const char* name;
    Drop drop;
    bool autoReconnect;
};

class ServerDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(ServerDrops, ClosedLineSoundAndTheHeldPartStandsAlone) {
    const DropCase& c = GetParam();
    HostileSession s;
    TClientForm& f = s.Start();
    if (c.autoReconnect) {
        f.Reconnect->setInterval(200);
        f.ReconnectChk->setChecked(true);
    }
    ASSERT_TRUE(s.Connect(0));

    // The second line stops in the middle; the peer then drops the connection.
    s.peer.Send("(10.0.0.7)<Bob> first\r\n(10.0.0.7)<Bob> hal");
    ASSERT_TRUE(s.WaitShown(QStringLiteral("<Bob> first")));
    if (c.drop == Drop::CloseMidLine)
        s.peer.Close();
    else
        s.peer.Reset();

    const auto closedShown = [&] {
        for (const QString& l : s.Shown())
            if (l.contains(QStringLiteral(" closed at "))) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(closedShown)) << Dump(s.Shown()).toStdString();
    EXPECT_EQ(s.DisconnectTones(), 1);
    EXPECT_TRUE(s.h.dialogs.standardErrors.isEmpty()) << Dump(s.h.dialogs.standardErrors).toStdString();
    EXPECT_TRUE(s.h.dialogs.errors.isEmpty()) << Dump(s.h.dialogs.errors).toStdString();
    // The part of a line held at the drop is a line of its own.
    EXPECT_TRUE(s.WaitShown(QStringLiteral("<Bob> hal")));

    if (c.autoReconnect) {
        // The Reconnect tick makes the next connection by itself.
        ASSERT_TRUE(s.peer.WaitForConnections(2));
        ASSERT_TRUE(s.peer.WaitForText(1, ".LOGON:Tom"));
        ASSERT_TRUE(WaitFor([&] { return f.CliSocket->State() == SocketState::wsConnected; }));
    } else {
        EXPECT_TRUE(f.ConnectBtn->isEnabled());
        EXPECT_FALSE(f.DisconnectButton->isEnabled());
        EXPECT_EQ(f.CliSocket->State(), SocketState::wsClosed);
        ASSERT_TRUE(s.Connect(1));
    }
    EXPECT_FALSE(f.ConnectBtn->isEnabled());
    EXPECT_TRUE(f.DisconnectButton->isEnabled());

    // Nothing of it is glued to what the next connection brings.
    s.peer.Send("f\r\n(10.0.0.7)<Bob> next\r\n");
    EXPECT_TRUE(s.WaitShown(QStringLiteral("<Bob> next")));
    EXPECT_FALSE(s.Shown().contains(QStringLiteral("<Bob> half")));
    EXPECT_TRUE(s.h.dialogs.standardErrors.isEmpty()) << Dump(s.h.dialogs.standardErrors).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerDrops,
    ::testing::Values(DropCase{"CloseMidLine", Drop::CloseMidLine, false}, DropCase{"Reset", Drop::Reset, false},
                      DropCase{"CloseMidLineAutoReconnect", Drop::CloseMidLine, true},
                      DropCase{"ResetAutoReconnect", Drop::Reset, true}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// The last lines a server sends before it closes arrive with its close; they
// are shown all the same.
TEST(ServerCloses, LinesSentJustBeforeTheCloseAreShown) {
    HostileSession s;
    s.Start();
    ASSERT_TRUE(s.Connect(0));
    s.peer.Send("(10.0.0.7)<Bob> last words\r\n(10.0.0.7)<Bob> really the last\r\n");
    s.peer.Close();
    EXPECT_TRUE(s.WaitShown(QStringLiteral("<Bob> last words")));
    EXPECT_TRUE(s.WaitShown(QStringLiteral("<Bob> really the last")));
    ASSERT_TRUE(WaitFor([&] { return s.form().ConnectBtn->isEnabled(); }));
}

// ---- The server accepts and never says a word -------------------------------------

TEST(SilentServer, TheConnectionStaysAndTheUsersLinesGoOut) {
    HostileSession s;
    TClientForm& f = s.Start();
    f.Reconnect->setInterval(100);
    f.ReconnectChk->setChecked(true);
    ASSERT_TRUE(s.Connect(0));

    TypeAndEnter(f, QStringLiteral("anybody there?"));
    EXPECT_TRUE(s.peer.WaitForText(0, "<Tom>anybody there?\r\n"));

    // Reconnect ticks count the silence but leave a live connection alone.
    ASSERT_TRUE(WaitFor([&] { return f.IdleTicks >= 5; }));
    EXPECT_EQ(f.CliSocket->State(), SocketState::wsConnected);
    EXPECT_EQ(s.peer.connections(), 1);
    EXPECT_FALSE(s.peer.Ended(0));
    EXPECT_EQ(s.DisconnectTones(), 0);
    EXPECT_TRUE(s.h.dialogs.standardErrors.isEmpty()) << Dump(s.h.dialogs.standardErrors).toStdString();

    TypeAndEnter(f, QStringLiteral("still here"));
    EXPECT_TRUE(s.peer.WaitForText(0, "<Tom>still here\r\n"));
}

// ---- Ten megabytes without a terminator ------------------------------------------

TEST(EndlessLine, TenMegabytesWithoutATerminatorArriveAsFullLinesAndNothingPilesUp) {
    static const QByteArray kPattern = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr qint64 kTenMegabytes = 10 * 1000 * 1000;
    constexpr qsizetype kFull = 4095;

    HostileSession s;
    TClientForm& f = s.Start();
    f.Logchat1->setChecked(true);
    ASSERT_TRUE(s.Connect(0));
    BoundsWatch watch(f);

    // The flood runs until the window has shown that it keeps working under it:
    // its drain ticks, and a user's action posted meanwhile is carried out.
    int ticksAtStart = 0;
    bool userActionDone = false;
    s.peer.Flood(kPattern, -1);
    ASSERT_TRUE(WaitFor([&] { return s.peer.Flooding(); }));
    ticksAtStart = watch.ticks;
    QTimer::singleShot(0, &f, [&] {
        f.EchoChk->click();
        userActionDone = true;
    });
    const bool worked = WaitFor([&] {
        watch.Look();
        return s.peer.FloodBytes() >= kTenMegabytes && watch.ticks - ticksAtStart >= 8 && userActionDone;
    }, kLongWaitMs);
    const bool stillFlooding = s.peer.Flooding();
    s.peer.StopFlood();
    ASSERT_TRUE(worked) << "sent " << s.peer.FloodBytes() << " bytes, " << watch.ticks - ticksAtStart
                        << " ticks, user action " << userActionDone;
    EXPECT_TRUE(stillFlooding);
    EXPECT_TRUE(f.EchoChk->isChecked());
    ASSERT_TRUE(WaitFor([&] { return !s.peer.Flooding(); }));

    // Everything sent is either logged as full lines or still held.
    const qint64 total = s.peer.FloodBytes();
    const QString log = s.h.path(kLogName);
    ASSERT_TRUE(WaitFor([&] {
        watch.Look();
        const qint64 logged = QFileInfo(log).size() / (kFull + 2) * kFull;
        return f.IncomingLines.empty() && logged + f.Rx.RxLength == total;
    }, kLongWaitMs)) << "sent " << total << ", logged " << QFileInfo(log).size() << " bytes, held " << f.Rx.RxLength;
    watch.ExpectBounded();

    const QByteArray logged = s.h.ReadFile(kLogName);
    const qint64 lines = logged.size() / (kFull + 2);
    ASSERT_EQ(logged.size() % (kFull + 2), 0);
    qint64 offset = 0;
    for (qint64 i = 0; i < lines; ++i) {
        const char* line = logged.constData() + i * (kFull + 2);
        for (qsizetype k = 0; k < kFull; ++k, ++offset)
            ASSERT_EQ(line[k], kPattern[qsizetype(offset % kPattern.size())]) << "line " << i << " byte " << k;
        ASSERT_EQ(QByteArray(line + kFull, 2), QByteArray("\r\n")) << "line " << i;
    }
    for (qint32 k = 0; k < f.Rx.RxLength; ++k, ++offset)
        ASSERT_EQ(f.Rx.RxBuffer[k], kPattern[qsizetype(offset % kPattern.size())]) << "held byte " << k;

    // The display shows the newest full lines, whole.
    const QStringList shown = s.Shown();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().toLatin1(), logged.mid((lines - 1) * (kFull + 2), kFull));
    EXPECT_TRUE(s.h.dialogs.standardErrors.isEmpty()) << Dump(s.h.dialogs.standardErrors).toStdString();
}

// ---- A flood of lines while the user types ------------------------------------------

TEST(FloodWhileTyping, TheTypedLineGoesOutWholeDuringTheFlood) {
    HostileSession s;
    TClientForm& f = s.Start();
    ASSERT_TRUE(s.Connect(0));
    BoundsWatch watch(f);

    s.peer.FloodLines("(10.0.0.9)<Flood> line ", "\r\n", -1);
    const auto floodShown = [&] {
        for (const QString& l : s.Shown())
            if (l.startsWith(QStringLiteral("<Flood> line "))) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(floodShown));

    // Between key strokes the window handles whatever the flood brought.
    const QString typed = QStringLiteral("typed while the flood goes on");
    TypeAndEnter(f, typed, [&] {
        QCoreApplication::processEvents();
        watch.Look();
    });
    const QByteArray expected = "<Tom>" + typed.toUtf8() + "\r\n";
    const bool sent = s.peer.WaitForText(0, expected);
    const bool duringFlood = s.peer.Flooding();
    s.peer.StopFlood();
    ASSERT_TRUE(sent) << "the typed line never reached the peer";
    EXPECT_TRUE(duringFlood);
    EXPECT_EQ(s.peer.Received(0).count(expected), 1);
    EXPECT_EQ(f.SendCmb->itemText(f.SendCmb->count() - 1), typed);

    ASSERT_TRUE(WaitFor([&] { return !s.peer.Flooding(); }));
    const qint64 lastLine = s.peer.FloodLinesSent() - 1;
    ASSERT_TRUE(s.WaitShown(QStringLiteral("<Flood> line %1").arg(lastLine), kLongWaitMs));
    watch.Look();
    watch.ExpectBounded();

    // What the display kept is the newest stretch of the flood, without a gap.
    qint64 previous = -1;
    for (const QString& l : s.Shown()) {
        if (!l.startsWith(QStringLiteral("<Flood> line "))) continue;
        const qint64 n = l.mid(13).toLongLong();
        if (previous >= 0) {
            ASSERT_EQ(n, previous + 1) << Dump(s.Shown()).toStdString();
        }
        previous = n;
    }
    EXPECT_EQ(previous, lastLine);
}

// ---- Queries from a server that reads nothing -----------------------------------

// Every who query draws a reply. A server that floods queries and reads
// nothing must not make the client hold the replies without limit: what waits
// to go out stays bounded, whatever the kernel's buffers took.
TEST(QueryFlood, RepliesWaitingToGoOutStayBounded) {
    static const QByteArray kQuery = "(10.0.0.7)<Eve>who?\r\n";
    constexpr qint64 kBound = 1024 * 1024;
    // Enough queries that their replies (35 bytes at the least: "<Tom>",
    // ", Orvix Client 3.0, ", a time, CR LF) outgrow what the kernel can hold
    // for a reader that never reads: the client's send buffer, at most the
    // system's tcp_wmem ceiling, and the peer's receive buffer.
    QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    qint64 sendBufferMax = 4 * 1024 * 1024;
    if (wmem.open(QIODevice::ReadOnly)) sendBufferMax = wmem.readAll().simplified().split(' ').value(2).toLongLong();
    const qint64 kQueries = std::max<qint64>(200000, (sendBufferMax + 4 * kBound) / 35);

    HostileSession s;
    TClientForm& f = s.Start();
    ASSERT_TRUE(s.Connect(0));
    s.peer.StopReading();
    s.peer.Flood(kQuery, kQueries * kQuery.size());
    // Lines are handled in order: once this one is shown, every query has been.
    s.peer.Send("(10.0.0.7)<Eve>that was all\r\n");

    qint64 mostWaiting = 0;
    const auto look = [&] {
        for (QTcpSocket* sock : f.CliSocket->findChildren<QTcpSocket*>())
            mostWaiting = std::max(mostWaiting, sock->bytesToWrite());
    };
    ASSERT_TRUE(WaitFor([&] {
        look();
        return s.Shown().contains(QStringLiteral("<Eve>that was all"));
    }, kLongWaitMs)) << "sent " << s.peer.FloodBytes() << " of " << kQueries * kQuery.size();
    look();
    EXPECT_LE(mostWaiting, kBound) << "bytes waiting to go out";
    EXPECT_EQ(f.CliSocket->State(), SocketState::wsConnected);
}

// ---- NUL bytes and bytes that are not UTF-8 -----------------------------------------

struct BytesCase {
    const char* name;
    std::vector<std::pair<QByteArray, QString>> steps;  // bytes sent, then the line waited for
    QStringList shown;   // the received lines in the display, in order
    QByteArray logged;   // the chat log afterwards
    QString link;        // the newest link list entry, when one is expected
};

class HostileBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(HostileBytes, ShownAndLoggedAsTheRulesSay) {
    const BytesCase& c = GetParam();
    HostileSession s;
    TClientForm& f = s.Start();
    f.Logchat1->setChecked(true);
    ASSERT_TRUE(s.Connect(0));
    const qsizetype before = s.Shown().size();

    for (const auto& [bytes, waitFor] : c.steps) {
        s.peer.Send(bytes);
        ASSERT_TRUE(s.WaitShown(waitFor));
    }
    EXPECT_EQ(s.Shown().mid(before), c.shown);
    EXPECT_EQ(s.h.ReadFile(kLogName), c.logged);
    if (!c.link.isEmpty()) {
        ASSERT_GT(f.HttpCmb->count(), 0);
        EXPECT_EQ(f.HttpCmb->itemText(f.HttpCmb->count() - 1), c.link);
    }
    EXPECT_TRUE(s.h.dialogs.standardErrors.isEmpty()) << Dump(s.h.dialogs.standardErrors).toStdString();
}

// One chat line from the server, shown as `shown` and logged as received.
BytesCase OneLine(const char* name, const QByteArray& line, const QString& shown, const QString& link = {}) {
    return {name, {{"(10.0.0.7)" + line + "\r\n", shown}}, {shown}, line + "\r\n", link};
}

const BytesCase kBytesCases[] = {
    OneLine("NotUtf8ShownAsLatin1", "<Bob> caf\xe9 \xff\xfe end", QString::fromLatin1("<Bob> caf\xe9 \xff\xfe end")),
    OneLine("Utf8ShownAsUtf8", "<Bob> caf\xc3\xa9 \xe2\x82\xac", QString::fromUtf8("<Bob> caf\xc3\xa9 \xe2\x82\xac")),
    OneLine("CutUtf8SequenceShownAsLatin1", "<Bob> cut \xe2\x82", QString::fromLatin1("<Bob> cut \xe2\x82")),
    OneLine("NotUtf8LinkListedAsShown", "<Bob>http://caf\xe9.example/",
            QString::fromLatin1("<Bob>http://caf\xe9.example/"), QString::fromLatin1("http://caf\xe9.example/")),
    // NUL bytes are no text: they go, and every line around them stays whole.
    {"NulBytesRemoved",
     {{QByteArray("(10.0.0.7)<Bob> before\r\n(10.0.0.7)<Bob> held") + QByteArray(1, '\0') + " together\r\n(10.0.0.7)<Bob> kept",
       QStringLiteral("<Bob> held together")},
      {QByteArray(" after\r") + QByteArray(1, '\0') + "\n", QStringLiteral("<Bob> kept after")}},
     {QStringLiteral("<Bob> before"), QStringLiteral("<Bob> held together"), QStringLiteral("<Bob> kept after")},
     "<Bob> before\r\n<Bob> held together\r\n<Bob> kept after\r\n",
     {}},
    OneLine("ControlBytesKept", "<Bob> bell\x07 esc\x1b[31m red", QStringLiteral("<Bob> bell\x07 esc\x1b[31m red")),
};

INSTANTIATE_TEST_SUITE_P(Faults, HostileBytes, ::testing::ValuesIn(kBytesCases),
                         [](const ::testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

// ---- Received text never acts as markup --------------------------------------------

bool HasFormatting(const QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat fmt = it.fragment().charFormat();
            if (fmt.fontWeight() > QFont::Normal || fmt.fontItalic() || fmt.isAnchor() || fmt.fontUnderline() ||
                fmt.isImageFormat())
                return true;
        }
    return false;
}

TEST(Markup, ReceivedAndStoredTextIsShownAsItsCharacters) {
    HostileSession s;
    s.h.WriteFile(QStringLiteral("ServerList.txt"), "<b>host</b>\t3036\t<i>Named</i> &amp; <u>co</u>\r\n");
    TClientForm& f = s.Start();
    ASSERT_TRUE(s.Connect(0));

    struct Line {
        QByteArray sent;
        QString shown;
    };
    const Line lines[] = {
        {"(10.0.0.7)<Bob> <b>bold</b> &amp; <i>it</i>\r\n", QStringLiteral("<Bob> <b>bold</b> &amp; <i>it</i>")},
        {"(10.0.0.7)<Bob> <a href=\"http://x.example/\">click</a>\r\n",
         QStringLiteral("<Bob> <a href=\"http://x.example/\">click</a>")},
        {"(10.0.0.7)<Bob> <img src=\"x.png\"><table><tr><td>t</td></tr></table>\r\n",
         QStringLiteral("<Bob> <img src=\"x.png\"><table><tr><td>t</td></tr></table>")},
        {"(10.0.0.7)<Bob>http://y.example/<b>z</b>&lt;\r\n", QStringLiteral("<Bob>http://y.example/<b>z</b>&lt;")},
    };
    for (const Line& l : lines) {
        s.peer.Send(l.sent);
        ASSERT_TRUE(s.WaitShown(l.shown));
    }
    EXPECT_FALSE(HasFormatting(f.DisplayMemo->document()));
    EXPECT_TRUE(f.DisplayMemo->toPlainText().contains(lines[0].shown));
    EXPECT_EQ(f.HttpCmb->itemText(f.HttpCmb->count() - 1), QStringLiteral("http://y.example/<b>z</b>&lt;"));

    // The saved-server entry, and what picking it puts into fields and status bar.
    const QString entry = QStringLiteral("<b>host</b>,3036,<i>Named</i> &amp; <u>co</u>");
    ASSERT_EQ(f.LookUpCmb->count(), 1);
    EXPECT_EQ(f.LookUpCmb->itemText(0), entry);
    f.DisconnectButtonClick();
    f.LookUpCmbClick();
    EXPECT_EQ(f.NameEd->text(), QStringLiteral("<i>Named</i> &amp; <u>co</u>"));
    EXPECT_EQ(f.Sbar->currentMessage(), QStringLiteral("Selected server = ") + entry);

    // A server name that looks like markup, in the status bar and the display.
    f.ServerEdit->setText(QStringLiteral("<b>no.such.host</b>.invalid"));
    f.PortEdit->setText(QStringLiteral("3036"));
    f.ConnectBtnClick();
    EXPECT_TRUE(f.Sbar->currentMessage().startsWith(
        QStringLiteral("DNS lookup for <b>no.such.host</b>.invalid failed at ")))
        << f.Sbar->currentMessage().toStdString();
    EXPECT_TRUE(s.Shown().last().startsWith(QStringLiteral("DNS lookup for <b>no.such.host</b>.invalid failed")));
    EXPECT_FALSE(HasFormatting(f.DisplayMemo->document()));

    // Every label of the window shows its text as plain text, whatever it holds.
    for (QLabel* label : f.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << ": "
                                                      << label->text().toStdString();
}

// The application's message boxes: the texts they carry name files and saved
// servers, which may hold anything.
TEST(Markup, MessageBoxesShowTheirTextAsCharacters) {
    const QString text = QStringLiteral("Delete <b>host</b>,1,<i>x</i>?");
    struct Box {
        const char* name;
        std::function<void(QtDialogs&)> show;
    };
    const Box boxes[] = {
        {"ErrorBox", [&](QtDialogs& d) { d.ErrorBox(nullptr, text); }},
        {"Question", [&](QtDialogs& d) { EXPECT_TRUE(d.Question(nullptr, text)); }},
        {"StandardError", [&](QtDialogs& d) { d.StandardError(nullptr, text); }},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        QtDialogs dialogs;
        bool inspected = false;
        // Looks at the box once it is up, then answers it the way a user would.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            inspected = true;
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->text(), text);
            QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                                    : box->button(QMessageBox::Ok);
            ASSERT_NE(answer, nullptr);
            answer->click();
        });
        poll.start(10);
        b.show(dialogs);
        EXPECT_TRUE(inspected);
    }
}

// ---- A directory where a file of the program directory belongs ------------------

struct BlockedCase {
    const char* name;
    const char* file;
    bool toldAtStart;      // an error box when the window is first shown
    bool toldAtServerSave; // a standard error box when "Save" adds a server
};

class BlockedFile : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedFile, TheUserIsToldWhereDueAndNoStoredFileIsTruncated) {
    const BlockedCase& c = GetParam();
    HostileSession s;
    const std::map<QString, QByteArray> stored = {
        {QStringLiteral("OrvixClient.Ini"), "[Other]\r\nkeep=1\r\n[Data]\r\nUser=Tom\r\nReconnectDelay=33\r\n"},
        {QStringLiteral("Sent.txt"), "old sent\r\n"},
        {QStringLiteral("Http.txt"), "http://old.example/\r\n"},
        {QStringLiteral("ServerList.txt"), "old.example\t3036\tOld\r\n"},
        {kLogName, "old log line\r\n"},
    };
    for (const auto& [name, bytes] : stored)
        if (name != QLatin1String(c.file)) s.h.WriteFile(name, bytes);
    ASSERT_TRUE(QDir(s.h.dir()).mkpath(QLatin1String(c.file) + QStringLiteral("/inside")));
    s.h.WriteFile(QLatin1String(c.file) + QStringLiteral("/inside/keep.txt"), "kept");

    TClientForm& f = s.Start();
    ASSERT_EQ(s.h.dialogs.errors.size(), c.toldAtStart ? 1 : 0) << Dump(s.h.dialogs.errors).toStdString();
    if (c.toldAtStart) {
        EXPECT_TRUE(s.h.dialogs.errors.first().contains(QLatin1String(c.file)));
    }

    // A session that touches every file: a received line with a link (log and
    // link list), a sent line (send history), a saved server (server list).
    f.Logchat1->setChecked(true);
    ASSERT_TRUE(s.Connect(0));
    s.peer.Send("(10.0.0.7)<Bob>http://new.example/ hi\r\n");
    ASSERT_TRUE(s.WaitShown(QStringLiteral("<Bob>http://new.example/ hi")));
    TypeAndEnter(f, QStringLiteral("new sent"));
    ASSERT_TRUE(s.peer.WaitForText(0, "<Tom>new sent\r\n"));
    f.ServerEdit->setText(QStringLiteral("new.example"));
    f.PortEdit->setText(QStringLiteral("4040"));
    f.NameEd->setText(QStringLiteral("New"));
    f.SaveBtnClick();
    ASSERT_EQ(s.h.dialogs.standardErrors.size(), c.toldAtServerSave ? 1 : 0)
        << Dump(s.h.dialogs.standardErrors).toStdString();
    if (c.toldAtServerSave) {
        EXPECT_TRUE(s.h.dialogs.standardErrors.first().contains(QLatin1String(c.file)));
    }

    f.CliSocket->Close();
    s.h.Close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(s.h.dialogs.errors.size(), c.toldAtStart ? 1 : 0) << Dump(s.h.dialogs.errors).toStdString();

    // The blocking directory is left as it was.
    EXPECT_TRUE(QFileInfo(s.h.path(QLatin1String(c.file))).isDir());
    EXPECT_EQ(s.h.ReadFile(QLatin1String(c.file) + QStringLiteral("/inside/keep.txt")), QByteArray("kept"));

    // Every other file holds its old content and what the session added.
    const std::map<QString, std::vector<QByteArray>> afterwards = {
        {QStringLiteral("OrvixClient.Ini"), {"[Other]", "keep=1", "User=Tom", "ReconnectDelay=33", "Log=1"}},
        {QStringLiteral("Sent.txt"), {"old sent\r\nnew sent\r\n"}},
        {QStringLiteral("Http.txt"), {"http://old.example/\r\nhttp://new.example/ hi\r\n"}},
        {QStringLiteral("ServerList.txt"), {"new.example\t4040\tNew\r\nold.example\t3036\tOld\r\n"}},
        {kLogName, {"old log line\r\n<Bob>http://new.example/ hi\r\n"}},
    };
    for (const auto& [name, parts] : afterwards) {
        if (name == QLatin1String(c.file)) continue;
        SCOPED_TRACE(name.toStdString());
        const QByteArray now = s.h.ReadFile(name);
        if (parts.size() == 1) {
            EXPECT_EQ(now, parts.front());
            continue;
        }
        for (const QByteArray& part : parts) EXPECT_TRUE(now.contains(part)) << part.constData() << " in\n" << now.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BlockedFile,
    ::testing::Values(BlockedCase{"Settings", "OrvixClient.Ini", true, false},
                      BlockedCase{"SendHistory", "Sent.txt", true, false},
                      BlockedCase{"LinkList", "Http.txt", true, false},
                      BlockedCase{"ServerList", "ServerList.txt", true, true},
                      BlockedCase{"ChatLog", "A20240105Chat.txt", false, false}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

// ---- Twenty clients through the bundled server -------------------------------------

TEST(ManyClients, EveryLogHoldsEveryLineInTheServersOrder) {
    constexpr int kClients = 20;
    constexpr int kMaxRounds = 150;
    constexpr qint64 kSendingMs = 3000;

    PeerProcess server;
    // All twenty come from 127.0.0.1, past the server's default per-address limit.
    ASSERT_TRUE(server.StartServer({"--max-per-address", "0"}));
    std::vector<std::unique_ptr<FormHarness>> clients;
    const auto name = [](int i) { return QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < kClients; ++i) {
        auto h = std::make_unique<FormHarness>();
        h->clock.fixed = std::make_unique<QDateTime>(kDay);
        TClientForm& f = h->StartForPeer(QString::number(server.port), name(i));
        f.Logchat1->setChecked(true);
        f.ConnectBtnClick();
        ASSERT_EQ(f.CliSocket->State(), SocketState::wsConnected) << name(i).toStdString();
        clients.push_back(std::move(h));
    }
    // Everyone has heard the last one log on: from here every line reaches all.
    const QString lastLogon = QStringLiteral("<%1>.LOGON:%1").arg(name(kClients - 1));
    for (auto& h : clients)
        ASSERT_TRUE(WaitFor([&] { return h->form().DisplayMemo->Lines().contains(lastLogon); }, kLongWaitMs));

    // Each round every client sends a line; as many rounds as the time allows.
    QElapsedTimer sending;
    sending.start();
    int rounds = 0;
    while (rounds < kMaxRounds && (rounds < 2 || sending.elapsed() < kSendingMs)) {
        for (auto& h : clients) ASSERT_TRUE(h->form().SendLine("m " + QByteArray::number(rounds)));
        ++rounds;
        QCoreApplication::processEvents();
    }

    const auto exchanged = [](const QByteArray& log) {
        std::vector<QByteArray> lines;
        for (const QByteArray& l : log.split('\n')) {
            const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
            if (line.startsWith("<C") && line.contains(">m ")) lines.push_back(line);
        }
        return lines;
    };
    const size_t expectedLines = size_t(rounds) * kClients;
    QElapsedTimer lastLook;
    lastLook.start();
    const bool complete = WaitFor([&] {
        if (lastLook.elapsed() < 200) return false;
        lastLook.restart();
        for (auto& h : clients)
            if (exchanged(h->ReadFile(kLogName)).size() < expectedLines) return false;
        return true;
    }, kLongWaitMs);
    ASSERT_TRUE(complete) << rounds << " rounds; first log holds " << exchanged(clients[0]->ReadFile(kLogName)).size()
                          << " of " << expectedLines;

    const std::vector<QByteArray> first = exchanged(clients[0]->ReadFile(kLogName));
    ASSERT_EQ(first.size(), expectedLines);
    // Each sender's lines, in the order sent, none missing, none twice.
    std::map<QByteArray, int> next;
    for (const QByteArray& line : first) {
        const qsizetype close = line.indexOf('>');
        const QByteArray sender = line.mid(1, close - 1);
        const int n = line.mid(close + 3).toInt();
        ASSERT_EQ(n, next[sender]) << line.constData();
        ++next[sender];
    }
    ASSERT_EQ(next.size(), size_t(kClients));
    // The server sends every line to every client in one order; every log keeps it.
    for (int i = 1; i < kClients; ++i) {
        SCOPED_TRACE(name(i).toStdString());
        EXPECT_EQ(exchanged(clients[size_t(i)]->ReadFile(kLogName)), first);
    }
    for (auto& h : clients) {
        EXPECT_TRUE(h->dialogs.standardErrors.isEmpty()) << Dump(h->dialogs.standardErrors).toStdString();
        h->form().CliSocket->Close();
    }
}

} // namespace
