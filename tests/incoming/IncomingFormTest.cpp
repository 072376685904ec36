// The incoming line handler on the real window, with a loopback peer: what
// the display shows, what goes back over the wire and which sounds play.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>

#include "app/ChatDisplay.h"
#include "sound/ToneImage.h"
#include "support/ConnectedForm.h"

namespace {

QDateTime T0() { return QDateTime(QDate(2024, 5, 6), QTime(14, 3, 27)); }

class IncomingForm : public ::testing::Test {
protected:
    void SetUp() override {
        session.h.clock.fixed = std::make_unique<QDateTime>(T0());
        f = &session.Start(QStringLiteral("Joe"));
        f->CNameEd->setText(QStringLiteral("PC1"));
        ASSERT_TRUE(session.Connect());
    }
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    static QByteArray WhoText() {
        const QByteArray time = QLocale::system().toString(T0().time(), QLocale::LongFormat).toUtf8();
        return time + ", Orvix Client 3.0, " + ClientSocket::LocalIPList().first().toLatin1() + " PC1";
    }

    ConnectedForm session;
    TClientForm* f = nullptr;
};

TEST_F(IncomingForm, ShowsAnswersAndSounds) {
    const QByteArray who = WhoText();
    const QByteArray ack = "ALERT received at 14:03:27z";
    struct {
        const char* line;
        bool telnet;
        const char* user;
        bool sound;
        int mode;
        const char* shown;
        QByteArray wire;
        QStringList sounds;
    } const cases[] = {
        // the address prefix, chat mode only
        {"(10.1.2.3)<Bob>hi", false, "Joe", true, 0, "<Bob>hi", "", {}},
        {"(10.1.2.3)<Bob>hi", true, "Joe", true, 0, "(10.1.2.3)<Bob>hi", "", {}},
        {"<Bob>see (a.b)", false, "Joe", true, 0, "<Bob>see (a.b)", "", {}},
        {"ab(c.d)e", false, "Joe", true, 0, "e", "", {}},
        {"(ab)c.d", false, "Joe", true, 0, "(ab)c.d", "", {}},
        // notices
        {"<Unknown> Connected", false, "Joe", true, 0, "<Unknown> Connected", "", {"Connect"}},
        {"<unknown> connected", false, "Joe", true, 0, "<unknown> connected", "", {}},
        {"<Unknown 1.2.3.4> Connected", false, "Joe", false, 0, "<Unknown 1.2.3.4> Connected", "", {}},
        {"<Unknown> Connected<A>.LOGON:A", false, "Joe", true, 0, "<Unknown> Connected<A>.LOGON:A", "", {"Connect"}},
        {"(1.2.3.4)<Ann>.LOGON:Ann", false, "Joe", true, 0, "<Ann>.LOGON:Ann", "", {"Logon"}},
        // alerts: acknowledged, then the sound; nothing else for the line
        {"<Bob>alert?", false, "Joe", true, 0, "<Bob>alert?", "<Joe>" + ack + "\r\n", {"Alert"}},
        {"<Bob>alert?", false, "Joe", false, 0, "<Bob>alert?", "<Joe>" + ack + "\r\n", {}},
        {"<Bob>ALERT?  ", true, "Joe", true, 1, "<Bob>ALERT?  ", ack + "\r", {"Alert"}},
        {"<Bob>alert?joe?", false, "Joe", true, 0, "<Bob>alert?joe?", "<Joe>" + ack + "\r\n", {"Alert"}},
        {"<Bob>alert? ?joe?", false, "Joe", true, 0, "<Bob>alert? ?joe?", "<Joe>" + ack + "\r\n", {"Alert"}},
        {"<Bob>alert? joe?", false, "Joe", true, 0, "<Bob>alert? joe?", "", {}},
        {"<Tom>Alert?who?", false, "Who", true, 0, "<Tom>Alert?who?", "<Who>" + ack + "\r\n", {"Alert"}},
        {"<Tom>Alert? who?", false, "Joe", true, 0, "<Tom>Alert? who?", "", {}},  // target "who?": not blank, no "?JOE?"
        {"<Tom>Alert?Ann?", false, "aNN", true, 2, "<Tom>Alert?Ann?", "<aNN>" + ack + "<EOR>", {"Alert"}},
        // attention: the sound, then "beep", once per line
        {"<Bob>joe?", false, "Joe", false, 0, "<Bob>joe?", "<Joe>beep\r\n", {}},
        {"<Bob>joe?", false, "Joe", true, 0, "<Bob>joe?", "<Joe>beep\r\n", {"Beep"}},
        {"<Tom>ANN? are you there", false, "ann", true, 0, "<Tom>ANN? are you there", "<ann>beep\r\n", {"Beep"}},
        {"<Bob>hey joe?", false, "Joe", true, 0, "<Bob>hey joe?", "", {}},
        {"<Bob>joe?", false, "joe ", true, 0, "<Bob>joe?", "", {}},
        {"<Bob>all?", false, "Joe", true, 0, "<Bob>all?", "<Joe>beep\r\n", {"Beep"}},
        {"<Bob>joe?all?", false, "Joe", true, 0, "<Bob>joe?all?", "<Joe>beep\r\n", {"Beep"}},
        {"login>all?", true, "Joe", true, 0, "login>all?", "beep\r\n", {"Beep"}},
        {"<Bob>?", false, "", true, 0, "<Bob>?", "<PC1>beep\r\n", {"Beep"}},
        // who
        {"<Bob>who?", false, "Joe", true, 0, "<Bob>who?", "<Joe>" + who + "\r\n", {}},
        {"<Bob>who?", true, "Joe", true, 1, "<Bob>who?", who + "\r", {}},
        {"<Bob>hey who?", false, "Joe", true, 0, "<Bob>hey who?", "", {}},
        {"<Tom>all?<Tom>who?", false, "Joe", true, 0, "<Tom>all?<Tom>who?", "<Joe>beep\r\n<Joe>" + who + "\r\n",
         {"Beep"}},
        // a notice that is also a query: the notice sound first
        {"<Unknown 1.2.3.4> Connected <x>all?", false, "Joe", true, 0, "<Unknown 1.2.3.4> Connected <x>all?",
         "<Joe>beep\r\n", {"Connect", "Beep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.telnet ? " telnet" : " chat") + " user '" + c.user + "'");
        f->TelNetChk->setChecked(c.telnet);
        f->UserEd->setText(QString::fromUtf8(c.user));
        f->Beeponconnect1->setChecked(c.sound);
        f->TermGrp->SetItemIndex(c.mode);
        f->TermGrpClick();
        f->ZuluLbl->setText(QStringLiteral("14:03:27z"));
        session.h.sound.calls.clear();
        const QByteArray wire = session.SentDuring([&] { f->HandleIncomingLine(c.line); });
        EXPECT_EQ(f->DisplayMemo->Lines().last(), QString::fromUtf8(c.shown));
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(session.Sounds(), c.sounds);
    }
}

// The handler lets pending messages run before the attention sound and after
// the alert acknowledgement, and nowhere else.
TEST_F(IncomingForm, MessageLoopRunsOnlyForAttentionAndAlert) {
    struct {
        const char* line;
        bool pumps;
    } const cases[] = {
        {"<Bob>all?", true}, {"<Bob>alert?", true}, {"<Bob>who?", false},
        {"<Bob>hello", false}, {"<Bob>alert? ann?", false},
    };
    f->Beeponconnect1->setChecked(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        session.h.sound.calls.clear();
        bool ran = false;
        size_t soundsWhenRan = 0;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                ran = true;
                soundsWhenRan = session.h.sound.calls.size();
            },
            Qt::QueuedConnection);
        f->HandleIncomingLine(c.line);
        EXPECT_EQ(ran, c.pumps);
        if (ran) {
            EXPECT_EQ(soundsWhenRan, 0u);  // the sound comes after the pump
        }
        QCoreApplication::processEvents();
    }
}

// Every sound a received line starts plays in the background, the alert's
// file too: with 4-second files for every event, a burst of notices, alerts
// and queries is handled in one go and each reply goes out.
TEST_F(IncomingForm, SoundsOfReceivedLinesNeverMakeTheWindowWait) {
    for (const char* name : {"Connect.Wav", "Logon.Wav", "Beep.Wav", "Alert.Wav", "Chirp.Wav", "Disconnect.Wav"})
        session.h.WriteFile(QString::fromLatin1(name), tone::Image(1000, 4000, 20));
    f->Beeponconnect1->setChecked(true);
    f->ChirpChk->setChecked(true);
    f->LastToneTime = T0().addSecs(-10);
    session.h.sound.calls.clear();
    session.server.Send(0, "<Unknown> Connected\r\n<Ann>.LOGON:Ann\r\n<Bob>alert?\r\n<Bob>joe?\r\n"
                           "<Bob>alert?joe?\r\n<Bob>all?\r\n");
    ASSERT_TRUE(WaitFor([&] {
        const QByteArray sent = session.server.Received(0);
        return sent.count("ALERT received at ") == 2 && sent.count("<Joe>beep\r\n") == 2 &&
               session.Sounds().contains(QStringLiteral("Chirp"));
    }));
    EXPECT_EQ(session.Sounds(), (QStringList{"Connect", "Logon", "Alert", "Beep", "Alert", "Beep", "Chirp"}));
    for (const RecordingSound::Call& call : session.h.sound.calls) {
        SCOPED_TRACE(call.path.toStdString());
        EXPECT_TRUE(call.isFile);
        EXPECT_EQ(call.flags, SoundOutput::Async | SoundOutput::NoStop);
    }
}

// A reply never opens a connection: without one it is dropped, and the next
// connection is the one the user makes.
TEST_F(IncomingForm, ReplyWhileDisconnectedIsDropped) {
    f->CliSocket->Close();
    ASSERT_TRUE(session.server.WaitForDisconnect(0));
    f->HandleIncomingLine("<Bob>joe?");
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_EQ(f->DisplayMemo->Lines().last(), "<Bob>joe?");
    f->SendLine("back");
    ASSERT_TRUE(session.server.WaitForClients(2));
    ASSERT_TRUE(session.server.WaitForText(1, "<Joe>back\r\n"));
    EXPECT_EQ(session.server.Received(1), "<Joe>.LOGON:Joe\r\n<Joe>back\r\n");
}

// The who reply takes its address from a list asked of the system at most
// once a second; the list of the connection manager is asked afresh each time.
TEST_F(IncomingForm, WhoReplyAddressListIsKeptForOneSecond) {
    const QByteArray time = QLocale::system().toString(T0().time(), QLocale::LongFormat).toUtf8();
    const QStringList system = ClientSocket::LocalIPList();
    // An address from the documentation range: no machine has it.
    const QStringList kept = {QStringLiteral("192.0.2.77"), QStringLiteral("192.0.2.78")};
    struct {
        const char* name;
        QStringList cache;
        QDateTime askedAt;
        QByteArray address;  // in the reply; empty: none
        bool askedAgain;
    } const cases[] = {
        {"just asked", kept, T0(), "192.0.2.77", false},
        {"one second old", kept, T0().addMSecs(-1000), "192.0.2.77", false},
        {"older than a second", kept, T0().addMSecs(-1001), system.first().toLatin1(), true},
        {"asked in the future: the clock was set back", kept, T0().addMSecs(1), system.first().toLatin1(), true},
        {"never asked", kept, QDateTime(), system.first().toLatin1(), true},
        {"the system had none a moment ago", {}, T0().addMSecs(-500), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->LocalIPCache = c.cache;
        f->LocalIPCacheTime = c.askedAt;
        const QByteArray reply =
            c.address.isEmpty() ? time + ", Orvix Client 3.0, PC1" : time + ", Orvix Client 3.0, " + c.address + " PC1";
        EXPECT_EQ(session.SentDuring([&] { f->HandleIncomingLine("<Bob>who?"); }), "<Joe>" + reply + "\r\n");
        EXPECT_EQ(f->LocalIPCache, c.askedAgain ? system : c.cache);
        EXPECT_EQ(f->LocalIPCacheTime, c.askedAgain ? T0() : c.askedAt);
    }

    f->LocalIPCache = kept;
    f->LocalIPCacheTime = T0();
    f->RefreshIPCmb();
    QStringList listed;
    for (int i = 0; i < f->IPCmb->count(); ++i) listed << f->IPCmb->itemText(i);
    EXPECT_EQ(listed, system);
}

} // namespace
