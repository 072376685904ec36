// Received streams on the real window from a real peer on loopback: every line
// the peer sends is compared with what the window shows and logs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/HostilePeer.h"
#include "support/WaitFor.h"

namespace {

const QDateTime kToday(QDate(2024, 3, 9), QTime(10, 0, 0));

class ReceiveForm : public ::testing::Test {
protected:
    void SetUp() override {
        h.clock.fixed = std::make_unique<QDateTime>(kToday);
        f = &h.StartForPeer(peer.portText(), QStringLiteral("Tom"));
        f->Logchat1->setChecked(true);
    }
    void TearDown() override {
        if (f->CliSocket->State() != SocketState::wsClosed) f->CliSocket->Close();
    }
    void SetMode(int mode) {
        f->TermGrp->SetItemIndex(mode);
        f->TermGrpClick();
    }
    // Connects to `to`, whose n-th connection this is.
    bool Connect(HostilePeer& to, int n) {
        f->PortEdit->setText(to.portText());
        f->ConnectBtnClick();
        return f->CliSocket->State() == SocketState::wsConnected && to.WaitForConnections(n);
    }
    // The day's chat log, one entry per line handled.
    QList<QByteArray> Logged() const {
        const QByteArray log = h.ReadFile(QStringLiteral("A20240309Chat.txt"));
        QList<QByteArray> lines;
        for (qsizetype from = 0, end; (end = log.indexOf("\r\n", from)) >= 0; from = end + 2)
            lines << log.mid(from, end - from);
        return lines;
    }
    bool WaitForLogged(const QByteArray& last) {
        return WaitFor([&] {
            const QList<QByteArray> lines = Logged();
            return !lines.isEmpty() && lines.last() == last;
        });
    }

    // Lines as their sizes and starts, short enough to read in a failure.
    static std::string Describe(const QList<QByteArray>& lines) {
        std::string out;
        for (const QByteArray& l : lines)
            out += std::to_string(l.size()) + " \"" + l.left(24).toStdString() + "\"\n";
        return out;
    }

    HostilePeer peer;
    FormHarness h;
    TClientForm* f = nullptr;
};

// The three terminator modes, each with the line end a peer sends in it.
struct Terminator {
    const char* name;
    int mode;
    QByteArray end;
};
const Terminator kTerminators[] = {
    {"crlf", 0, "\r\n"},
    {"cr_with_telnet_cr_nul", 1, QByteArray("\r\0", 2)},
    {"eor", 2, "<EOR>"},
};

// A burst of 2,000 lines with NUL bytes among them (one inside a line, TelNet's
// CR NUL as line end) and lines that fill the receive buffer exactly: every
// line reaches the display and the log whole, in every terminator mode.
TEST_F(ReceiveForm, EveryLineOfABurstArrivesWhole) {
    const auto& cases = kTerminators;
    int connection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(h.dir()).remove(QStringLiteral("A20240309Chat.txt"));
        SetMode(c.mode);
        ASSERT_TRUE(Connect(peer, ++connection));

        QList<QByteArray> expected;
        QByteArray stream;
        for (int i = 0; i < 2000; ++i) {
            QByteArray line = "line " + QByteArray::number(i).rightJustified(4, '0') + " of the burst, as sent";
            expected << line;
            if (i == 1000) line.insert(10, '\0');
            stream += line + c.end;
        }
        // Lines whose terminator ends exactly at the buffer's end, or just
        // past it; the buffer holds 4095 bytes.
        for (const qsizetype size : {qsizetype(4095 - c.end.size()), qsizetype(4094), qsizetype(4091)}) {
            const QByteArray line = QByteArray(size - 5, 'w') + "|" + QByteArray::number(size);
            expected << line;
            stream += line + c.end;
        }
        expected << "end of the burst";
        stream += "end of the burst" + c.end;
        peer.Send(stream);

        ASSERT_TRUE(WaitForLogged("end of the burst"));
        EXPECT_EQ(Logged(), expected);
        EXPECT_EQ(f->DisplayMemo->Lines().last(), "end of the burst");
        f->CliSocket->Close();
    }
}

// Lines longer than the receive buffer (4,095 bytes) are shown and logged as
// pieces of a full buffer each, and the pieces make up the line byte for byte,
// whatever the rest of the line begins with: one to three bytes, blanks, an
// address-like "(...)" (the prefix strip is for the start of a line only), a
// terminator remnant. Every piece is compared in the log and on the display.
TEST_F(ReceiveForm, LongLinesArriveAsPiecesThatKeepEveryByte) {
    const auto& modes = kTerminators;
    constexpr qsizetype kFull = 4095;
    struct LongLine {
        QByteArray prefix;  // an address prefix the line itself starts with
        int fullPieces;     // the rest starts after this many full buffers
        QByteArray rest;
    };
    const LongLine lines[] = {
        {"", 1, "x"},
        {"", 1, "xy"},
        {"", 1, "xyz"},
        {"", 1, "   three blanks first"},
        {"", 1, "(10.0.0.9) looks like an address"},
        {"", 1, "EOR> looks like a remnant"},
        {"", 2, "q"},
        {"", 2, ""},
        {"", 3, "abc"},
        {"", 3, "fifteen bytes.."},
        {"(10.0.0.1)", 1, "(1.2.3.4)z"},
    };
    auto split = [](const QByteArray& line) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < line.size(); at += kFull) pieces << line.mid(at, kFull);
        return pieces;
    };
    f->DisplayMemo->SetWordWrap(false);  // the display then keeps the last 151 lines, however long
    int connection = 0;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        QDir(h.dir()).remove(QStringLiteral("A20240309Chat.txt"));
        f->DisplayMemo->Clear();
        SetMode(m.mode);
        ASSERT_TRUE(Connect(peer, ++connection));

        QList<QByteArray> expected;
        QByteArray stream;
        for (int i = 0; i < int(std::size(lines)); ++i) {
            const LongLine& l = lines[i];
            QByteArray line = l.prefix + "<Ann>long line " + QByteArray::number(i) + " ";
            while (line.size() < l.fullPieces * kFull) line += "abcdefghij klmnopqrstuvwxyz 0123456789 ";
            line.truncate(l.fullPieces * kFull);
            line += l.rest;
            QList<QByteArray> pieces = split(line);
            pieces[0].remove(0, l.prefix.size());
            expected << pieces << "after line " + QByteArray::number(i);
            stream += line + m.end + "after line " + QByteArray::number(i) + m.end;
        }
        peer.Send(stream);

        const QByteArray last = "after line " + QByteArray::number(int(std::size(lines)) - 1);
        ASSERT_TRUE(WaitForLogged(last));
        const QList<QByteArray> logged = Logged();
        EXPECT_TRUE(logged == expected) << "logged:\n" << Describe(logged) << "sent:\n" << Describe(expected);
        const QList<QByteArray> shown = f->DisplayMemo->LineBytes();
        const QList<QByteArray> tail = shown.mid(std::max<qsizetype>(0, shown.size() - expected.size()));
        EXPECT_TRUE(tail == expected) << "shown:\n" << Describe(tail) << "sent:\n" << Describe(expected);
        f->CliSocket->Close();
    }
}

// A partial line held when the connection closes is a line of its own; the
// first line of the next connection, from another server, is not glued to it
// and gets its address prefix stripped like any other.
TEST_F(ReceiveForm, HalfLineOfAClosedConnectionStandsAlone) {
    HostilePeer other;
    struct {
        const char* name;
        int mode;
        bool userDisconnects;
    } const cases[] = {
        {"server_closes_crlf", 0, false},
        {"user_disconnects_crlf", 0, true},
        {"server_closes_eor", 2, false},
    };
    int connection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray end = c.mode == 2 ? "<EOR>" : "\r\n";
        f->DisplayMemo->Clear();
        SetMode(c.mode);
        ASSERT_TRUE(Connect(peer, ++connection));
        const QByteArray half = "from-old-server: half a line " + QByteArray(c.name);
        peer.Send("(10.0.0.1)<Ann>whole" + end + half);
        ASSERT_TRUE(WaitFor([&] { return f->Rx.RxLength == half.size(); }));
        if (c.userDisconnects) {
            f->DisconnectButtonClick();
        } else {
            peer.Close();
            ASSERT_TRUE(WaitFor([&] { return f->CliSocket->State() == SocketState::wsClosed; }));
        }

        ASSERT_TRUE(Connect(other, connection));
        other.Send("(10.0.0.2)WELCOME to the new connection" + end);
        ASSERT_TRUE(WaitFor([&] { return f->DisplayMemo->Lines().contains("WELCOME to the new connection"); }));
        // Between them come the status lines of the close and the connect.
        const QStringList shown = f->DisplayMemo->Lines();
        const qsizetype whole = shown.lastIndexOf(QStringLiteral("<Ann>whole"));
        const qsizetype alone = shown.indexOf(QString::fromLatin1(half));
        EXPECT_GE(whole, 0);
        EXPECT_GT(alone, whole) << shown.join('\n').toStdString();
        EXPECT_EQ(shown.count(QString::fromLatin1(half)), 1);
        EXPECT_EQ(shown.last(), "WELCOME to the new connection");
        f->CliSocket->Close();
    }
}

} // namespace
