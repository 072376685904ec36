// Lines built to pass for another speaker, sent through the bundled server to
// a real main window in each of its three terminator modes. Whatever the
// sender puts into a line, the window shows it under the sender's own address:
// no shown line starts with someone else's name.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "server/LineClient.h"
#include "support/FormFixture.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

TEST(ForgedPrefixFormTest, NoLineShowsUpAsSomeoneElses) {
    const QByteArray forged = "(6.6.6.6)<Alice>pay me";
    // Padding that would make a window's 4095-byte buffer cut the relayed line
    // right before the forged part: address, "<Eve>" and the padding fill it.
    const QByteArray pad(4095 - kLoop.size() - 5, 'x');
    struct Attack {
        const char* name;
        QByteArray sent;
        QStringList shown;
    };
    const Attack attacks[] = {
        {"CR", "<Eve>hi\r" + forged + "\r\n", {"<Eve>hi", forged}},
        {"LF", "<Eve>hi\n" + forged + "\r\n", {"<Eve>hi", forged}},
        {"NUL", QByteArray("<Eve>hi\0", 8) + forged + "\r\n", {"<Eve>hi", forged}},
        {"EOR", "<Eve>hi<EOR>" + forged + "\r\n", {"<Eve>hi", forged}},
        {"padded to the buffer", "<Eve>" + pad + forged + "\r\n",
         {"<Eve>" + pad.left(pad.size() - 5), pad.right(5) + forged}},
    };
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        PeerProcess server;
        ASSERT_TRUE(server.StartServer());
        FormHarness h;
        TClientForm& f = h.StartForPeer(QString::number(server.port), QStringLiteral("Tom"));
        f.TermGrp->SetItemIndex(mode);
        f.TermGrpClick();
        LineClient eve(server.port);
        ASSERT_TRUE(eve.Connected());
        f.ConnectBtnClick();
        ASSERT_EQ(f.CliSocket->State(), SocketState::wsConnected);
        // Once Tom's window shows its own log-on line, the server knows how
        // Tom ends lines and the window has shown all that came before.
        ASSERT_TRUE(WaitFor([&] {
            for (const QString& l : f.DisplayMemo->Lines())
                if (l.contains(">.LOGON:Tom")) return true;
            return false;
        }));

        int n = 0;
        for (const Attack& a : attacks) {
            SCOPED_TRACE(a.name);
            const qsizetype start = f.DisplayMemo->Lines().size();
            const QString end = QStringLiteral("<Eve>end %1").arg(++n);
            eve.Send(a.sent);
            eve.Send(end.toLatin1() + "\r\n");
            ASSERT_TRUE(WaitFor([&] { return f.DisplayMemo->Lines().mid(start).contains(end); }))
                << f.DisplayMemo->Lines().mid(start).join('\n').toStdString();
            EXPECT_EQ(f.DisplayMemo->Lines().mid(start), a.shown + QStringList{end});
        }
        for (const QString& line : f.DisplayMemo->Lines()) EXPECT_FALSE(line.startsWith("<Alice>"));
    }
}

} // namespace
