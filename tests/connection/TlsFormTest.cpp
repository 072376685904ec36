// tls:// servers on the real window: the bundled server serving TLS with
// certificates made by openssl for the test, and the client verifying them
// against the authorities it trusts and the host name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "app/ChatDisplay.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/PeerProcess.h"
#include "support/TestAuthority.h"
#include "support/WaitFor.h"

namespace {

// Has to match the time SetUp gives the fixed clock, since the tests compare whole status and memo
// lines that end in or contain it.
const QString kTime = QStringLiteral("14:03:27");

// Each test starts a PeerProcess, points the window at its port with Open, then calls the window's
// own handlers as a user or timer would. The server is a local of the test body, so it is gone
// before TearDown runs, while the window lives in the harness until the fixture is destroyed.
class TlsForm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.ok()) << authority.error().toStdString();
        harness.clock.fixed = std::make_unique<QDateTime>(QDate(2024, 5, 6), QTime(14, 3, 27));
    }
    void TearDown() override {
        // f is still null when SetUp or a test stops before Open, and googletest runs TearDown
        // even after a fatal failure in SetUp.
        if (f && f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }

    // The bundled server speaking TLS with `pair`, on `port` (0: any).
    bool StartTlsServer(PeerProcess& server, const TestAuthority::Pair& pair, quint16 port = 0) {
        // An empty certificate path counts as a failed start, so the caller's ASSERT_TRUE stops
        // the test instead of launching a server with an empty argument.
        if (pair.cert.isEmpty()) return false;
        return server.StartServer({QStringLiteral("--tls-cert"), pair.cert, QStringLiteral("--tls-key"), pair.key,
                                   QStringLiteral("--port"), QString::number(port)});
    }
    // The window pointed at `box` on `port`, chat mode.
    void Open(const QString& box, quint16 port) {
        // The box text is set after the window has started, so the next connect sees exactly what
        // the test passed, scheme and spaces included.
        f = &harness.StartForPeer(QString::number(port), QStringLiteral("Tom"));
        f->ServerEdit->setText(box);
    }
    // Only the lines added since linesBefore was last noted. A test sets it right before the
    // action it checks; left at 0, this returns the whole memo.
    QStringList NewLines() const { return f->DisplayMemo->Lines().mid(linesBefore); }
    bool ShowsLine(const QString& line) {
        // Lines() is a list, so contains() needs a whole line equal to the text, not a part of
        // one.
        return WaitFor([&] { return f->DisplayMemo->Lines().contains(line); });
    }
    void Type(const QString& text) { SetTextAndEnter(*f, text); }
    QString TrustFile() const { return harness.ReadFile(QStringLiteral("TrustedCertificates.txt")); }

    TestAuthority authority;
    FormHarness harness;
    TClientForm* f = nullptr;
    qsizetype linesBefore = 0;
};

TEST_F(TlsForm, VerifiedCertificateCarriesTheWholeChat) {
    // Stays in scope to the end of the test, because the reconnect below has a second certificate
    // from this authority verified.
    TrustAuthority trusted(authority);
    PeerProcess server;
    ASSERT_TRUE(StartTlsServer(server, authority.Issue(QStringLiteral("server"), QStringLiteral("localhost"))));
    const QString port = QString::number(server.port);
    // The spaces around the address are deliberate: the expected status text names plain
    // localhost, so they have to be dropped along with the scheme.
    Open(QStringLiteral("  tls://localhost "), server.port);
    f->ReconnectChk->setChecked(true);
    // An hour between ticks keeps the timer from firing during the test, so the direct
    // ReconnectTimer calls are the only ticks.
    f->Reconnect->setInterval(3600 * 1000);

    f->ConnectBtnClick();
    // Checked without waiting: the connection and its handshake are complete when ConnectBtnClick
    // returns.
    ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected) << f->DisplayMemo->Lines().join('|').toStdString();
    // The scheme is no part of the host in the status texts.
    const QString connected =
        QStringLiteral("Connected to localhost/127.0.0.1:") + port + QStringLiteral(" at ") + kTime + QStringLiteral(" (TLS 1.3)");
    EXPECT_EQ(f->Sbar->currentMessage(), connected);
    EXPECT_TRUE(f->DisplayMemo->Lines().contains(connected));
    EXPECT_TRUE(harness.dialogs.questions.isEmpty());

    // Lines both ways, the address prefix stripped as over plain TCP.
    Type(QStringLiteral("hello over tls"));
    EXPECT_TRUE(ShowsLine(QStringLiteral("<Tom>hello over tls")));
    // A who query typed by the user comes back from the server and is answered.
    Type(QStringLiteral("who?"));
    // The echo of the query, "<Tom>who?", also starts with the name, so the answer is told apart
    // by the client version it carries.
    EXPECT_TRUE(WaitFor([&] {
        for (const QString& l : f->DisplayMemo->Lines())
            if (l.startsWith(QStringLiteral("<Tom>")) && l.contains(QStringLiteral(", Orvix Client 3.0, "))) return true;
        return false;
    })) << f->DisplayMemo->Lines().join('\n').toStdString();
    // The keep-alive after a long silence.
    for (int i = 0; i < 61; ++i) f->ReconnectTimer();
    EXPECT_TRUE(ShowsLine(QStringLiteral("<Tom>ID ") + kTime));

    // The server goes away and comes back on the same port: the Reconnect
    // tick connects again, over TLS again.
    server.Stop();
    // The window learns of the lost server only through its event loop. A tick before that would
    // find the socket still connected and have nothing to reconnect.
    ASSERT_TRUE(WaitFor([&] { return f->CliSocket->State() == SocketState::wsClosed; }));
    PeerProcess again;
    // A different certificate from the same authority: it is accepted for its issuer and host
    // name, not because it was seen before. The port is passed on because the window will dial the
    // old one.
    ASSERT_TRUE(StartTlsServer(again, authority.Issue(QStringLiteral("server2"), QStringLiteral("localhost")),
                               quint16(port.toUInt())));
    // The first connection left an identical line in the memo, so only lines from here on can
    // prove the second one.
    linesBefore = f->DisplayMemo->Lines().size();
    f->ReconnectTimer();
    ASSERT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    EXPECT_TRUE(NewLines().contains(connected)) << NewLines().join('|').toStdString();
    Type(QStringLiteral("back again"));
    EXPECT_TRUE(ShowsLine(QStringLiteral("<Tom>back again")));
}

TEST_F(TlsForm, UnverifiedCertificateIsRefusedWithTheReasonAndFingerprint) {
    // Never handed to TrustAuthority, so what it issues has an unknown issuer even though the host
    // name fits.
    TestAuthority stranger(QStringLiteral("Someone Else"));
    ASSERT_TRUE(stranger.ok());
    struct Case {
        const char* name;
        TestAuthority::Pair pair;
        const char* box;
        const char* reason;
    } cases[] = {
        {"wrong host", authority.Issue(QStringLiteral("a"), QStringLiteral("localhost")), "tls://127.0.0.1",
         "it was issued for another host name (localhost)"},
        {"self-signed", authority.SelfSigned(QStringLiteral("b"), QStringLiteral("localhost")), "tls://localhost",
         "it is self-signed"},
        {"unknown issuer", stranger.Issue(QStringLiteral("c"), QStringLiteral("localhost")), "tls://localhost",
         "it was issued by an unknown authority"},
    };
    TrustAuthority trusted(authority);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerProcess server;
        ASSERT_TRUE(StartTlsServer(server, c.pair));
        const QString port = QString::number(server.port);
        // One window serves all rows: the first opens it, and later rows only change the address
        // and port boxes.
        if (!f) Open(QString::fromLatin1(c.box), server.port);
        f->ServerEdit->setText(QString::fromLatin1(c.box));
        f->PortEdit->setText(port);
        // Emptied for each row, so the counts below concern this row's server alone.
        harness.dialogs.questions.clear();
        harness.dialogs.answers = {false};
        linesBefore = f->DisplayMemo->Lines().size();

        f->ConnectBtnClick();

        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
        const QString host = QString::fromLatin1(c.box).mid(6);
        const QString hostPort = host + QStringLiteral("/127.0.0.1:") + port;
        EXPECT_EQ(NewLines(), (QStringList{QStringLiteral("Error, Can't connect to ") + hostPort + QLatin1Char(' ') + kTime,
                                           QStringLiteral("Certificate not accepted: ") + QString::fromLatin1(c.reason),
                                           hostPort + QStringLiteral(" closed at ") + kTime}));
        // Fatal on purpose, as first() on an empty list is not allowed.
        ASSERT_EQ(harness.dialogs.questions.size(), 1);
        const QString box = harness.dialogs.questions.first();
        EXPECT_TRUE(box.contains(QString::fromLatin1(c.reason))) << box.toStdString();
        EXPECT_TRUE(box.contains(authority.Fingerprint(c.pair.cert))) << box.toStdString();
        EXPECT_TRUE(box.contains(host + QLatin1Char(':') + port)) << box.toStdString();
        // Refused means refused: nothing stored, no second attempt.
        EXPECT_TRUE(TrustFile().isEmpty());
        // Gives a queued reconnect the chance to run, so that the state check after it would catch
        // one.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->ConnectBtn->isEnabled());
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);

        // Trying again (Auto reconnect does, at every tick) fails the same
        // way and says why, without putting the same box up again.
        linesBefore = f->DisplayMemo->Lines().size();
        f->ConnectBtnClick();
        EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
        EXPECT_TRUE(NewLines().contains(QStringLiteral("Certificate not accepted: ") + QString::fromLatin1(c.reason)));
        // The list was not cleared between the two clicks, so a count of 1 means the second one
        // asked nothing.
        EXPECT_EQ(harness.dialogs.questions.size(), 1);
    }
}

TEST_F(TlsForm, SelfSignedCertificateOnceTrustedIsUsedFromThenOn) {
    // No TrustAuthority in this test: only the user's yes and the line it stores can make this
    // certificate acceptable.
    const TestAuthority::Pair pair = authority.SelfSigned(QStringLiteral("home"), QStringLiteral("localhost"));
    PeerProcess server;
    ASSERT_TRUE(StartTlsServer(server, pair));
    const QString port = QString::number(server.port);
    Open(QStringLiteral("tls://localhost"), server.port);
    harness.dialogs.answers = {true};

    f->ConnectBtnClick();

    ASSERT_EQ(harness.dialogs.questions.size(), 1);
    const QString fingerprint = authority.Fingerprint(pair.cert);
    ASSERT_FALSE(fingerprint.isEmpty());
    // One line of host, port and fingerprint; the host is stored without its scheme.
    EXPECT_EQ(TrustFile(), QStringLiteral("localhost ") + port + QLatin1Char(' ') + fingerprint + QStringLiteral("\r\n"));
    // The user said yes: the client connects again by itself, and this time
    // the certificate is the trusted one.
    ASSERT_TRUE(WaitFor([&] { return f->CliSocket->State() == SocketState::wsConnected; }));
    EXPECT_TRUE(f->Sbar->currentMessage().endsWith(QStringLiteral(" (TLS 1.3)")));

    f->DisconnectButtonClick();
    f->ConnectBtnClick();
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsConnected);
    EXPECT_EQ(harness.dialogs.questions.size(), 1) << "no second question";
    // Trusted for this host and port only: the same certificate under
    // another name is refused again.
    f->DisconnectButtonClick();
    // Same server, port and certificate; only the host text differs, so the stored localhost line
    // does not apply.
    f->ServerEdit->setText(QStringLiteral("tls://127.0.0.1"));
    harness.dialogs.answers = {false};
    f->ConnectBtnClick();
    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    // One question from the first connect and one from this address.
    EXPECT_EQ(harness.dialogs.questions.size(), 2);
}

TEST_F(TlsForm, ChangedCertificateIsRefusedWithItsOwnBox) {
    // Both are self-signed for the same host, so they differ in fingerprint and not in the name
    // they cover.
    const TestAuthority::Pair pair = authority.SelfSigned(QStringLiteral("new"), QStringLiteral("localhost"));
    const TestAuthority::Pair old = authority.SelfSigned(QStringLiteral("old"), QStringLiteral("localhost"));
    PeerProcess server;
    ASSERT_TRUE(StartTlsServer(server, pair));
    const QString port = QString::number(server.port);
    const QByteArray trusted = "localhost " + port.toLatin1() + ' ' + authority.Fingerprint(old.cert).toLatin1() + "\r\n";
    // Written before the window opens, so the old fingerprint is in place by the time of the
    // connect.
    harness.WriteFile(QStringLiteral("TrustedCertificates.txt"), trusted);
    Open(QStringLiteral("tls://localhost"), server.port);
    linesBefore = f->DisplayMemo->Lines().size();

    f->ConnectBtnClick();

    EXPECT_EQ(f->CliSocket->State(), SocketState::wsClosed);
    EXPECT_TRUE(harness.dialogs.questions.isEmpty()) << "no offer to trust a changed certificate";
    // An error box and not a question: the user gets no yes to give here.
    ASSERT_EQ(harness.dialogs.errors.size(), 1);
    const QString box = harness.dialogs.errors.first();
    EXPECT_TRUE(box.contains(QStringLiteral("has changed"))) << box.toStdString();
    EXPECT_TRUE(box.contains(authority.Fingerprint(old.cert))) << box.toStdString();
    EXPECT_TRUE(box.contains(authority.Fingerprint(pair.cert))) << box.toStdString();
    EXPECT_TRUE(NewLines().contains(QStringLiteral("The server's certificate has changed since you trusted it")))
        << NewLines().join('|').toStdString();
    // Compared whole, so the old fingerprint must survive the refusal.
    EXPECT_EQ(harness.ReadFile(QStringLiteral("TrustedCertificates.txt")), trusted);
}

TEST_F(TlsForm, PlainServerReachedAsTlsFailsWithAClearMessage) {
    PeerProcess server;
    // Started without certificate options, so it talks plain TCP to a client that opens with a TLS
    // handshake.
    ASSERT_TRUE(server.StartServer());
    const QString port = QString::number(server.port);
    Open(QStringLiteral("tls://localhost"), server.port);
    linesBefore = f->DisplayMemo->Lines().size();

    f->ConnectBtnClick();

    const QString hostPort = QStringLiteral("localhost/127.0.0.1:") + port;
    // The same first and last lines as for a refused certificate; only the reason between them
    // differs.
    EXPECT_EQ(NewLines(), (QStringList{QStringLiteral("Error, Can't connect to ") + hostPort + QLatin1Char(' ') + kTime,
                                       QStringLiteral("TLS handshake failed: the server does not speak TLS on this port"),
                                       hostPort + QStringLiteral(" closed at ") + kTime}));
    EXPECT_TRUE(harness.dialogs.questions.isEmpty());
    EXPECT_TRUE(harness.dialogs.errors.isEmpty());
    EXPECT_TRUE(f->ConnectBtn->isEnabled());
}

} // namespace
