// The send path on the real window: bytes as the server receives them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "app/ChatDisplay.h"
#include "connection/LineProtocol.h"
#include "platform/TickTimer.h"
#include "support/HostilePeer.h"
#include "support/ConnectedForm.h"

namespace {

class SendForm : public ::testing::Test {
protected:
    void SetUp() override {
        f = &session.Start(QStringLiteral("Tom"));
        f->CNameEd->setText(QStringLiteral("PC1"));
    }
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    void Connect() { ASSERT_TRUE(session.Connect()); }
    QByteArray SentDuring(const std::function<void()>& act) { return session.SentDuring(act); }
    QStringList History() const {
        QStringList items;
        for (int i = 0; i < f->SendCmb->count(); ++i) items << f->SendCmb->itemText(i);
        return items;
    }
    void SetHistory(const QStringList& items) {
        f->SendCmb->clear();
        f->SendCmb->addItems(items);
    }

    ConnectedForm session;
    TClientForm* f = nullptr;
};

TEST_F(SendForm, FramesByDialectAndTerminator) {
    Connect();
    struct {
        bool telnet;
        QString user;
        int mode;
        QByteArray text, wire;
        bool computerNameStatus;
    } const cases[] = {
        {false, "Tom", 0, "hello", "<Tom>hello\r\n", false},
        {true, "Tom", 1, "hello", "hello\r", false},
        {true, "Tom", 2, "hello", "hello<EOR>", false},
        {false, " Bob ", 0, "hi", "<Bob>hi\r\n", false},
        {false, "   ", 0, "hi", "<PC1>hi\r\n", true},
        {false, "", 1, "hi", "<PC1>hi\r", true},
        {false, "Bob", 2, "hi", "<Bob>hi<EOR>", false},
        {true, "Bob", 0, "", "\r\n", false},
        {true, "Bob", 1, "", "\r", false},
        {false, "Bob", 0, "", "<Bob>\r\n", false},
        {false, "Bob", 0, "a\tb \xff<EOR>\r", "<Bob>a\tb \xff<EOR>\r\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire.toStdString());
        f->TelNetChk->setChecked(c.telnet);
        f->UserEd->setText(c.user);
        f->TermGrp->SetItemIndex(c.mode);
        f->TermGrpClick();
        f->Sbar->clearMessage();
        bool result = false;
        const QByteArray wire = SentDuring([&] { result = f->SendLine(c.text); });
        EXPECT_TRUE(result);
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(f->Sbar->currentMessage() == "No user name, using computer name", c.computerNameStatus);
    }
}

TEST_F(SendForm, TerminatorChoiceFollowsTheGroup) {
    for (int index : {2, 1, 0}) {
        f->TermGrp->SetItemIndex(index);
        f->TermGrpClick();
        EXPECT_EQ(f->TermMode, index);
    }
}

// The echo shows the line as framed, and is added beyond the display limit;
// the next received line trims the display back first.
TEST_F(SendForm, HalfDuplexEchoIsNotTrimmed) {
    Connect();
    for (int i = 0; i < 200; ++i) f->AddDisplayLine(QStringLiteral("line %1").arg(i));
    f->DisplayMemo->Flush();
    const int full = f->DisplayMemo->LineCount();
    ASSERT_EQ(full, 151);

    f->EchoChk->setChecked(true);
    f->UserEd->setText(QStringLiteral(" Bob "));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(f->SendLine("hi"));
    EXPECT_EQ(f->DisplayMemo->LineCount(), full + 10);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "<Bob>hi");

    f->TelNetChk->setChecked(true);
    f->SendLine("");
    EXPECT_EQ(f->DisplayMemo->LineCount(), full + 11);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "");

    f->AddDisplayLine(QStringLiteral("received"));
    EXPECT_EQ(f->DisplayMemo->LineCount(), 151);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "received");
}

TEST_F(SendForm, HistoryKeepsTwelveDistinctLinesIgnoringCase) {
    Connect();
    QStringList twelve, fourteen;
    for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("line %1").arg(i);
    for (int i = 1; i <= 14; ++i) fourteen << QStringLiteral("old %1").arg(i);
    struct {
        const char* name;
        QStringList before;
        QString sent;
        QStringList after;
    } const cases[] = {
        {"new line appended", {"a"}, "b", {"a", "b"}},
        {"same line in other case not added", {"hello"}, "HELLO", {"hello"}},
        {"only a to z fold", {"\u00e9t\u00e9"}, "\u00c9T\u00c9", {"\u00e9t\u00e9", "\u00c9T\u00c9"}},
        {"thirteenth line drops the oldest", twelve, "line 13", twelve.mid(1) << "line 13"},
        {"known line in a full history changes nothing", twelve, "LINE 5", twelve},
        {"long loaded history shrinks by one", fourteen, "old 3", fourteen.mid(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHistory(c.before);
        f->SendCmb->setEditText(c.sent);
        const QByteArray wire = SentDuring([&] { f->SendButtonClick(); });
        EXPECT_EQ(wire, "<Tom>" + c.sent.toUtf8() + "\r\n");
        EXPECT_EQ(History(), c.after);
        // The line stays in the box, selected, so that typing replaces it.
        EXPECT_EQ(f->SendCmb->currentText(), c.sent);
        EXPECT_EQ(f->SendCmb->lineEdit()->selectedText(), c.sent);
    }
}

// Enter sends whatever modifiers are held; other keys are left to the box.
TEST_F(SendForm, EnterKeysSend) {
    Connect();
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool sends;
    } const cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", true},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", true},
        {Qt::Key_Return, Qt::ShiftModifier, "\r", true},
        {Qt::Key_Return, Qt::ControlModifier, "", true},
        {Qt::Key_A, Qt::NoModifier, "a", false},
    };
    // The keys reach the box's own line editor, where the user types.
    QWidget* editor = f->SendCmb->lineEdit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        f->SendCmb->setEditText(QStringLiteral("typed"));
        const QByteArray wire = SentDuring([&] {
            QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
            QCoreApplication::sendEvent(editor, &press);
        });
        EXPECT_EQ(wire, c.sends ? QByteArray("<Tom>typed\r\n") : QByteArray());
        EXPECT_EQ(f->SendCmb->currentText(), c.sends ? "typed" : "typeda");
    }
    EXPECT_TRUE(f->SendCmbKeyPress(QChar(13)));
    EXPECT_FALSE(f->SendCmbKeyPress(QChar('a')));
    EXPECT_FALSE(f->SendCmbKeyDown(Qt::Key_Escape));
}

// A send while disconnected connects first; the log-on line goes out before
// the typed line.
TEST_F(SendForm, SendWhileDisconnectedConnectsFirst) {
    f->SendCmb->setEditText(QStringLiteral("hi"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    f->SendButtonClick();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(session.server.WaitForText(0, "<Tom>hi\r\n"));
    EXPECT_EQ(session.server.Received(0), "<Tom>.LOGON:Tom\r\n<Tom>hi\r\n");
    EXPECT_EQ(History(), QStringList{"hi"});
}

TEST_F(SendForm, FailedConnectDropsTheLineButKeepsHistory) {
    f->PortEdit->setText(QString::number(LoopbackServer::UnusedPort()));
    f->SendCmb->setEditText(QStringLiteral("lost"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_FALSE(f->SendLine("lost"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f->SendButtonClick();
    EXPECT_EQ(History(), QStringList{"lost"});
    EXPECT_EQ(session.server.clientCount(), 0);
}

TEST_F(SendForm, SendFileSendsEveryLine) {
    Connect();
    struct {
        const char* name;
        QByteArray content;
        QByteArray wire;
    } const cases[] = {
        {"empty line counts, last line without end counts", "a\r\n\r\nb", "<Tom>a\r\n<Tom>\r\n<Tom>b\r\n"},
        {"lone CR and lone LF end lines", "a\rb\nc\r\n", "<Tom>a\r\n<Tom>b\r\n<Tom>c\r\n"},
        {"NUL ends the text", QByteArray("a\nb\0c\n", 6), "<Tom>a\r\n<Tom>b\r\n"},
        {"empty file sends nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.h.WriteFile(QStringLiteral("send.txt"), c.content);
        session.h.dialogs.openPath = session.h.path(QStringLiteral("send.txt"));
        SetHistory({});
        EXPECT_EQ(SentDuring([&] { f->SendFile1Click(); }), c.wire);
        EXPECT_EQ(f->SendCmb->count(), 0);
    }
    // The dialog opens where the last file was chosen.
    EXPECT_EQ(session.h.dialogs.openDirs.last(), session.h.dir());
}

TEST_F(SendForm, SendFileDialogFolderAndFailures) {
    Connect();
    QDir(session.h.dir()).mkpath(QStringLiteral("sub"));
    session.h.WriteFile(QStringLiteral("sub/one.txt"), "x1\n");
    session.h.dialogs.openPath = session.h.path(QStringLiteral("sub/one.txt"));
    f->OpenDialog1Dir = session.h.dir();
    EXPECT_EQ(SentDuring([&] { f->SendFile1Click(); }), "<Tom>x1\r\n");
    EXPECT_EQ(f->OpenDialog1Dir, session.h.dir() + "sub/");

    session.h.dialogs.openPath.clear();  // cancelled
    EXPECT_EQ(SentDuring([&] { f->SendFile1Click(); }), "");
    EXPECT_EQ(f->OpenDialog1Dir, session.h.dir() + "sub/");
    EXPECT_EQ(session.h.dialogs.openDirs.last(), session.h.dir() + "sub/");

    // A folder in place of the file cannot be read: nothing is sent and the
    // error reaches the standard report.
    session.h.dialogs.openPath = session.h.path(QStringLiteral("sub"));
    EXPECT_EQ(SentDuring([&] { f->Guarded([&] { f->SendFile1Click(); }); }), "");
    EXPECT_EQ(session.h.dialogs.standardErrors.size(), 1);
}

// The loopback server reads only while the event loop runs, so sends made
// without it fill the system's buffers and then the client's backlog. A line
// that would take the backlog beyond the bound is dropped with a word on the
// status bar; once the server has read, lines go out again.
TEST_F(SendForm, BacklogBeyondTheBoundDropsLines) {
    Connect();
    const qsizetype mark = session.server.Received(0).size();
    const QByteArray text(64 * 1024 - 7, 'x');
    const QByteArray wireLine = "<Tom>" + text + "\r\n";
    ASSERT_EQ(wireLine.size(), 64 * 1024);
    // The system's buffers hold a few megabytes at the most.
    int accepted = 0;
    while (f->SendLine(text)) ASSERT_LT(++accepted, 1000) << "never refused";
    EXPECT_GE(accepted, 16);
    EXPECT_EQ(f->Sbar->currentMessage(), "Server is not reading; line not sent");
    EXPECT_LE(f->CliSocket->BytesToSend(), lineproto::kSendBacklogMax);
    EXPECT_GT(f->CliSocket->BytesToSend(), lineproto::kSendBacklogMax - wireLine.size());

    // Still nothing read: the same line is dropped again, and not echoed.
    f->EchoChk->setChecked(true);
    const QStringList shown = f->DisplayMemo->Lines();
    f->Sbar->clearMessage();
    EXPECT_FALSE(f->SendLine(text));
    EXPECT_EQ(f->Sbar->currentMessage(), "Server is not reading; line not sent");
    EXPECT_EQ(f->DisplayMemo->Lines(), shown);
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    EXPECT_TRUE(session.h.dialogs.errors.isEmpty());
    EXPECT_TRUE(session.h.dialogs.standardErrors.isEmpty());

    f->EchoChk->setChecked(false);
    ASSERT_TRUE(session.server.WaitForBytes(0, mark + accepted * wireLine.size()));
    ASSERT_TRUE(WaitFor([&] { return f->CliSocket->BytesToSend() == 0; }));
    EXPECT_TRUE(f->SendLine("after"));
    ASSERT_TRUE(session.server.WaitForText(0, "<Tom>after\r\n"));
    EXPECT_EQ(session.server.Received(0).mid(mark), wireLine.repeated(accepted) + "<Tom>after\r\n");
}

// Lines made while the event loop is busy (the replies of one drain) wait in
// the client; at the bound, the system is offered them before any line is
// refused, so a server that reads loses nothing.
TEST_F(SendForm, BacklogAtTheBoundIsHandedOnBeforeRefusing) {
    Connect();
    const qsizetype mark = session.server.Received(0).size();
    ASSERT_EQ(f->CliSocket->BytesToSend(), 0);
    const QByteArray text(64 * 1024 - 7, 'x');
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(f->SendLine(text)) << "line " << i;
    ASSERT_EQ(f->CliSocket->BytesToSend(), lineproto::kSendBacklogMax);  // nothing handed on yet
    EXPECT_TRUE(f->SendLine("one more"));
    EXPECT_LT(f->CliSocket->BytesToSend(), lineproto::kSendBacklogMax);
    ASSERT_TRUE(session.server.WaitForText(0, "<Tom>one more\r\n"));
    EXPECT_EQ(session.server.Received(0).mid(mark), ("<Tom>" + text + "\r\n").repeated(16) + "<Tom>one more\r\n");
}

// A line longer than the bound still goes when nothing waits before it.
TEST_F(SendForm, LongLineGoesWhenNothingWaits) {
    Connect();
    const qsizetype mark = session.server.Received(0).size();
    const QByteArray text(3 * 1024 * 1024, 'y');
    ASSERT_EQ(f->CliSocket->BytesToSend(), 0);
    EXPECT_TRUE(f->SendLine(text));
    ASSERT_TRUE(session.server.WaitForBytes(0, mark + text.size() + 7));
    EXPECT_EQ(session.server.Received(0).mid(mark), "<Tom>" + text + "\r\n");
}

// A server that stops reading: the kernel's buffers fill first, then the
// client's own backlog up to the bound; the connection stays and no error box
// comes up.
TEST(SendBacklog, ServerThatStopsReadingKeepsTheBacklogBounded) {
    HostilePeer peer;
    FormHarness h;
    TClientForm& f = h.Start();
    f.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f.PortEdit->setText(peer.portText());
    f.UserEd->setText(QStringLiteral("Tom"));
    f.TelNetChk->setChecked(true);
    f.EchoChk->setChecked(false);
    f.ReconnectChk->setChecked(false);
    f.ConnectBtnClick();
    ASSERT_EQ(f.CliSocket->State(), SocketState::wsConnected);
    ASSERT_TRUE(peer.WaitForConnections(1));
    peer.StopReading();

    const QByteArray text(16 * 1024, 'z');
    qint64 most = 0, sent = 0;
    bool refused = false;
    // Each round lets the loop run, so the client hands what it can to the kernel.
    const bool settled = WaitFor([&] {
        refused = !f.SendLine(text);
        if (!refused) ++sent;
        most = std::max(most, f.CliSocket->BytesToSend());
        return refused || f.CliSocket->State() != SocketState::wsConnected;
    }, 60000);
    ASSERT_TRUE(settled) << sent << " lines sent, none refused";
    EXPECT_TRUE(refused);
    EXPECT_LE(most, lineproto::kSendBacklogMax);
    EXPECT_GT(f.CliSocket->BytesToSend(), lineproto::kSendBacklogMax - text.size() - 2);
    EXPECT_EQ(f.Sbar->currentMessage(), "Server is not reading; line not sent");
    EXPECT_EQ(f.CliSocket->State(), SocketState::wsConnected);
    EXPECT_TRUE(h.dialogs.errors.isEmpty());
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
    f.CliSocket->Close();
}

// ---- What the client sends by itself -------------------------------------------

// Queries drained after the connection has ended, because the server closed
// it or the user pressed Disconnect, draw no reply: no connection is made for
// them, no log-on line goes out, no failed attempt sounds.
TEST_F(SendForm, RepliesNeverOpenAConnection) {
    f->Beeponconnect1->setChecked(true);
    const struct {
        const char* name;
        bool userDisconnects;
    } cases[] = {{"server_closed", false}, {"user_disconnected", true}};
    int client = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(session.Connect());
        ASSERT_TRUE(session.server.WaitForClients(client + 1) && session.server.WaitForText(client, ".LOGON:"));
        TClientForm::SetTimerEnabled(f->Timer1, false);  // the lines wait in the queue
        session.server.Send(client, "<Bob>who?\r\n<Bob>all?\r\n<Bob>alert?\r\n<Bob>Tom?\r\n<Bob>all?\r\n");
        ASSERT_TRUE(WaitFor([&] { return f->IncomingLines.size() == 5; }));
        if (c.userDisconnects) {
            f->DisconnectButtonClick();
        } else {
            session.server.CloseClient(client);
            ASSERT_TRUE(WaitFor([&] { return f->CliSocket->State() == SocketState::wsClosed; }));
        }
        const QStringList before = f->DisplayMemo->Lines();
        session.h.sound.calls.clear();

        f->Timer1Timer();
        EXPECT_TRUE(f->IncomingLines.empty());
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
        EXPECT_TRUE(f->ConnectBtn->isEnabled());
        const QStringList shown = f->DisplayMemo->Lines().mid(before.size());
        EXPECT_EQ(shown, (QStringList{"<Bob>who?", "<Bob>all?", "<Bob>alert?", "<Bob>Tom?", "<Bob>all?"}));
        EXPECT_FALSE(session.Sounds().contains(QStringLiteral("Disconnect")));
        ++client;
        EXPECT_EQ(session.server.clientCount(), client);
        TClientForm::SetTimerEnabled(f->Timer1, true);
    }
    // A connection the user makes is the next one the server sees.
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.server.WaitForClients(client + 1));
    EXPECT_EQ(session.server.clientCount(), client + 1);
}

// ---- Send File against a server that reads slowly or not at all --------------------

// A window sending a file to a HostilePeer that reads nothing until told to.
class SendFileToPeer : public ::testing::Test {
protected:
    // Nine megabytes: more than the system's buffers and the bound hold.
    static constexpr int kLines = 60000;

    void SetUp() override {
        peer.LimitReceiveBuffer(64 * 1024);
        f = &h.StartForPeer(peer.portText(), QStringLiteral("Tom"));
        f->TelNetChk->setChecked(true);
        f->ConnectBtnClick();
        ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected);
        ASSERT_TRUE(peer.WaitForConnections(1));
        peer.StopReading();
        QByteArray file;
        for (int i = 1; i <= kLines; ++i) {
            const QByteArray line = "line " + QByteArray::number(i).rightJustified(6, '0') + " of the file, " +
                                    QByteArray(130, "abcdefghij"[i % 10]);
            file += line + "\n";
            wire += line + "\r\n";
        }
        h.WriteFile(QStringLiteral("big.txt"), file);
        h.dialogs.openPath = h.path(QStringLiteral("big.txt"));
    }
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    QString Status() const { return f->Sbar->currentMessage(); }
    // The line number of a "line n of N" progress text on the status bar, or 0.
    int WaitingAt() const {
        static const QString prefix = QStringLiteral("Send File: line ");
        const QString s = Status();
        if (!s.startsWith(prefix) || !s.endsWith(QStringLiteral(" of %1").arg(kLines))) return 0;
        return s.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
    }
    // Runs Send File; `step` is called from the event loop every few
    // milliseconds while it runs (it waits with the loop running).
    void SendFileWhile(const std::function<void()>& step) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, step);
        poll.start(5);
        f->SendFile1Click();
    }
    // The wire bytes of lines first..last (from 1).
    QByteArray Lines(int first, int last) const {
        const qsizetype each = wire.size() / kLines;
        return wire.mid((first - 1) * each, (last - first + 1) * each);
    }

    HostilePeer peer;
    FormHarness h;
    TClientForm* f = nullptr;
    QByteArray wire;  // every line of the file as the server must receive it
};

// The server stops reading: Send File waits at the bound with the window
// alive (a received line is shown meanwhile, the status shows the progress);
// once the server reads again every line arrives, once, in order.
TEST_F(SendFileToPeer, WaitsForRoomAndSendsEveryLine) {
    int waitedAt = 0;
    bool shownWhileWaiting = false, menuOffWhileWaiting = false;
    SendFileWhile([&] {
        if (waitedAt == 0 && (waitedAt = WaitingAt()) > 0) {
            menuOffWhileWaiting = !f->SendFile1->isEnabled();
            peer.Send("<Ann>said during the wait\r\n");
        }
        if (waitedAt > 0 && !shownWhileWaiting && f->DisplayMemo->Lines().contains("<Ann>said during the wait")) {
            shownWhileWaiting = WaitingAt() > 0;
            peer.ResumeReading();
        }
    });
    ASSERT_GT(waitedAt, 1);
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_TRUE(menuOffWhileWaiting);
    EXPECT_TRUE(f->SendFile1->isEnabled());
    EXPECT_EQ(Status(), QStringLiteral("Send File: %1 of %1 lines sent").arg(kLines));
    peer.ResumeReading();
    ASSERT_TRUE(WaitFor([&] { return peer.Received(0).size() >= wire.size(); }, 60000));
    EXPECT_TRUE(peer.Received(0) == wire) << "the server received " << peer.Received(0).size() << " bytes of "
                                           << wire.size();
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}

// A server that takes nothing for 30 s: Send File stops at the line that did
// not fit and says which; every line before it arrives, none after it.
TEST_F(SendFileToPeer, StopsWhenTheServerTakesNothing) {
    int waitedAt = 0;
    SendFileWhile([&] {
        if (waitedAt == 0 && (waitedAt = WaitingAt()) > 0) h.clock.offsetMs += 31000;
    });
    ASSERT_GT(waitedAt, 1);
    const QString stopped = QStringLiteral("Send File stopped: the server took nothing for 30 s; line %1 of %2 was "
                                           "the first not sent")
                                .arg(waitedAt)
                                .arg(kLines);
    EXPECT_EQ(Status(), stopped);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), stopped);
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnected);

    peer.ResumeReading();
    const QByteArray sent = Lines(1, waitedAt - 1);
    ASSERT_TRUE(WaitFor([&] { return peer.Received(0).size() >= sent.size(); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return f->CliSocket->BytesToSend() == 0; }));
    EXPECT_TRUE(peer.Received(0) == sent) << "the server received " << peer.Received(0).size() << " bytes of "
                                           << sent.size();
}

// The connection ends while Send File waits: it stops there, says so, and
// opens no new connection for the rest of the file.
TEST_F(SendFileToPeer, StopsWhenTheConnectionCloses) {
    int waitedAt = 0;
    SendFileWhile([&] {
        if (waitedAt == 0 && (waitedAt = WaitingAt()) > 0) peer.Reset();
    });
    ASSERT_GT(waitedAt, 1);
    const QString stopped =
        QStringLiteral("Send File stopped: the connection closed; line %1 of %2 was the first not sent")
            .arg(waitedAt)
            .arg(kLines);
    EXPECT_EQ(Status(), stopped);
    EXPECT_TRUE(f->DisplayMemo->Lines().contains(stopped));
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_EQ(peer.connections(), 1);
}

} // namespace
