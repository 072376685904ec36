// The send path on the real window: bytes as the server receives them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QStatusBar>
#include <stdexcept>

#include "app/ChatDisplay.h"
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

} // namespace
