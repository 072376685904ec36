// Real main windows chatting through real peers started by the test: the
// bundled orvix-server, Debian's ncat chat broker (an independent server that
// tags lines "<userN> " and does not echo to the sender) and redis-server as a
// plain line service for TelNet mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

void Configure(TClientForm& f, quint16 port, const QString& user, bool telnet) {
    f.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    f.PortEdit->setText(QString::number(port));
    f.UserEd->setText(user);
    f.TelNetChk->setChecked(telnet);
    f.TermGrp->SetItemIndex(0);
    f.ReconnectChk->setChecked(false);
    f.EchoChk->setChecked(false);
}

bool Connect(TClientForm& f) {
    f.ConnectBtnClick();
    return f.CliSocket->State() == SocketState::wsConnected;
}

void Type(TClientForm& f, const QString& text) { SetTextAndEnter(f, text); }

// Waits until some display line satisfies `match`; on failure the display is
// printed so the report shows what did arrive.
::testing::AssertionResult Shows(TClientForm& f, const std::function<bool(const QString&)>& match,
                                 const char* what) {
    const bool seen = WaitFor([&] {
        for (const QString& line : f.DisplayMemo->Lines())
            if (match(line)) return true;
        return false;
    });
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no display line " << what << "; the display holds:\n"
                                         << f.DisplayMemo->Lines().join(QLatin1Char('\n')).toStdString();
}

::testing::AssertionResult ShowsLine(TClientForm& f, const QString& exact) {
    return Shows(f, [&](const QString& l) { return l == exact; }, qPrintable(exact));
}

::testing::AssertionResult ShowsLineEndingWith(TClientForm& f, const QString& tail) {
    return Shows(f, [&](const QString& l) { return l.endsWith(tail); }, qPrintable("ending in " + tail));
}

TEST(EndToEndFormTest, TwoClientsThroughTheBundledServer) {
    PeerProcess server;
    ASSERT_TRUE(server.StartServer());
    FormHarness ha, hb;
    TClientForm& a = ha.Start();
    TClientForm& b = hb.Start();
    Configure(a, server.port, QStringLiteral("Ann"), false);
    Configure(b, server.port, QStringLiteral("Bob"), false);
    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));

    // The server's notices, with their address prefix stripped.
    EXPECT_TRUE(ShowsLine(a, QStringLiteral("<Unknown 127.0.0.1> Connected")));
    EXPECT_TRUE(ShowsLine(a, QStringLiteral("<Bob>.LOGON:Bob")));

    Type(a, QStringLiteral("all?"));
    EXPECT_TRUE(ShowsLine(b, QStringLiteral("<Ann>all?")));
    EXPECT_TRUE(ShowsLine(a, QStringLiteral("<Bob>beep")));
    EXPECT_TRUE(ShowsLine(a, QStringLiteral("<Ann>beep")));  // the server echoes the query to its sender too

    Type(a, QStringLiteral("who?"));
    const QString product = QStringLiteral(", Orvix Client 3.0, ");
    const QString bobHost = QLatin1Char(' ') + b.CNameEd->text();
    EXPECT_TRUE(Shows(a, [&](const QString& l) {
        return l.startsWith(QStringLiteral("<Bob>")) && l.contains(product) && l.endsWith(bobHost);
    }, "with Bob's who reply"));

    // A command for the server itself is answered to its sender alone.
    Type(b, QStringLiteral("%who"));
    EXPECT_TRUE(ShowsLine(b, QStringLiteral("Logged on: Ann, Bob")));
    Type(b, QStringLiteral("after the command"));
    EXPECT_TRUE(ShowsLine(a, QStringLiteral("<Bob>after the command")));
    EXPECT_FALSE(a.DisplayMemo->Lines().contains(QStringLiteral("Logged on: Ann, Bob")));
}

TEST(EndToEndFormTest, TwoClientsThroughNcatsChatBroker) {
    PeerProcess broker;
    if (!broker.StartOnFreePort(QStringLiteral("ncat"),
                                {QStringLiteral("-l"), QStringLiteral("--chat"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("%PORT%")}))
        GTEST_SKIP() << "ncat is not installed (scripts/setup.sh installs it)";
    FormHarness ha, hb;
    TClientForm& a = ha.Start();
    TClientForm& b = hb.Start();
    Configure(a, broker.port, QStringLiteral("Ann"), false);
    Configure(b, broker.port, QStringLiteral("Bob"), false);
    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));
    EXPECT_TRUE(ShowsLineEndingWith(a, QStringLiteral("> <Bob>.LOGON:Bob")));

    Type(a, QStringLiteral("hello from Ann"));
    EXPECT_TRUE(ShowsLineEndingWith(b, QStringLiteral("> <Ann>hello from Ann")));
    // A name query through a server that knows nothing of this protocol.
    Type(a, QStringLiteral("Bob? are you there"));
    EXPECT_TRUE(ShowsLineEndingWith(a, QStringLiteral("> <Bob>beep")));
    Type(b, QStringLiteral("hi Ann"));
    EXPECT_TRUE(ShowsLineEndingWith(a, QStringLiteral("> <Bob>hi Ann")));
    // The broker does not echo: the sender never sees its own line come back.
    for (const QString& line : a.DisplayMemo->Lines())
        EXPECT_FALSE(line.endsWith(QStringLiteral("> <Ann>hello from Ann"))) << line.toStdString();
}

TEST(EndToEndFormTest, TelNetModeAgainstRedis) {
    QTemporaryDir dataDir;
    PeerProcess redis;
    if (!redis.StartOnFreePort(QStringLiteral("redis-server"),
                               {QStringLiteral("--port"), QStringLiteral("%PORT%"), QStringLiteral("--bind"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("--save"), QString(),
                                QStringLiteral("--appendonly"), QStringLiteral("no"), QStringLiteral("--dir"),
                                dataDir.path()}))
        GTEST_SKIP() << "redis-server is not installed (scripts/setup.sh installs it)";
    FormHarness h;
    TClientForm& f = h.Start();
    Configure(f, redis.port, QStringLiteral("Ann"), true);
    ASSERT_TRUE(Connect(f));

    struct Case {
        QString typed;
        QStringList shown;  // what the reply adds to the display, in order
    };
    const Case cases[] = {
        {QStringLiteral("PING"), {QStringLiteral("+PONG")}},
        {QStringLiteral("ECHO orvix"), {QStringLiteral("$5"), QStringLiteral("orvix")}},
        {QStringLiteral("INCR visits"), {QStringLiteral(":1")}},
        {QStringLiteral("SET k v"), {QStringLiteral("+OK")}},
        // "$1", then the one-character value, which is too short to be a line.
        {QStringLiteral("GET k"), {QStringLiteral("$1")}},
        {QStringLiteral("INCR visits"), {QStringLiteral(":2")}},
    };
    const qsizetype start = f.DisplayMemo->Lines().size();
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        expected += c.shown;
        Type(f, c.typed);
        ASSERT_TRUE(WaitFor([&] { return f.DisplayMemo->Lines().size() >= start + expected.size(); }))
            << f.DisplayMemo->Lines().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(f.DisplayMemo->Lines().mid(start), expected);
}

} // namespace
