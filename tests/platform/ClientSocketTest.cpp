// The socket layer against a real loopback server.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <vector>

#include "platform/ClientSocket.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

namespace {

// Records every event in order, with the state the socket had at that moment.
struct EventLog {
    // The state is taken inside the handler, which lets a test check that the socket had already
    // changed state when it raised the event.
    struct Entry {
        char kind;  // 'L' look-up done, 'C' connected, 'X' closed, 'D' data
        int code;
        SocketState state;
    };
    std::vector<Entry> entries;

    // Replaces whatever handlers the socket had for these three events, so a test that needs its
    // own must set it after this call. Data events are left alone for tests that read. The
    // handlers refer to both the log and the socket.
    void Attach(ClientSocket& s) {
        s.OnDnsLookupDone = [this, &s](int e) { entries.push_back({'L', e, s.State()}); };
        s.OnSessionConnected = [this, &s](quint16 e) { entries.push_back({'C', e, s.State()}); };
        s.OnSessionClosed = [this, &s](quint16 e) { entries.push_back({'X', e, s.State()}); };
    }
    int Count(char kind) const {
        int n = 0;
        for (const auto& e : entries) n += e.kind == kind;
        return n;
    }
    // Gives the order as text, one letter for each event: a refused connection reads CX, the
    // failed connect followed by the close.
    QString Kinds() const {
        QString k;
        for (const auto& e : entries) k += QLatin1Char(e.kind);
        return k;
    }
};

// Lets every event that is already due run, so that a wrongly raised late event
// would show up: a look-up of "localhost" answered by the resolver threads is
// queued behind whatever they still had to deliver.
void SettleEvents() {
    bool done = false;
    QHostInfo::lookupHost(QStringLiteral("localhost"), [&](const QHostInfo&) { done = true; });
    // A failed assertion here leaves only this function. The calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(WaitFor([&] { return done; }));
    QCoreApplication::processEvents();
}

// The properties must be set before Connect, because they are locked from then until the socket is
// closed. The call returns while the attempt is still running.
void ConnectTo(ClientSocket& s, const QString& addr, quint16 port) {
    s.SetProto(QStringLiteral("tcp"));
    s.SetAddr(addr);
    s.SetPort(QString::number(port));
    s.Connect();
}

// Waits for the attempt to end either way and then looks at the result, so a refused connection
// returns false at once instead of using up the whole waiting time.
bool WaitConnected(ClientSocket& s) {
    return WaitFor([&] { return s.State() != SocketState::wsConnecting; }) &&
           s.State() == SocketState::wsConnected;
}

} // namespace

TEST(ClientSocketLookup, DottedAddressIsAnsweredBeforeTheCallReturns) {
    // Blanks around the address and brackets around IPv6 are dropped. Parts with leading zeros are
    // read as decimal, so 010 gives 10 and not the octal 8. IPv6 comes back in its short
    // lower-case form.
    struct Case {
        const char* host;
        const char* result;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"  127.0.0.1\t ", "127.0.0.1"},
        {"10.20.30.40", "10.20.30.40"},
        {"010.000.000.001", "10.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        // IPv6, bare or in brackets, with a zone for a link-local one.
        {"::1", "::1"},
        {" [::1] ", "::1"},
        {"2001:DB8:0:0::7", "2001:db8::7"},
        {"fe80::1%lo", "fe80::1%lo"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        s.DnsLookup(QString::fromLatin1(c.host));
        // No event loop has run since the call, so the answer must have been raised inside
        // DnsLookup itself.
        ASSERT_EQ(log.Kinds(), QStringLiteral("L"));
        EXPECT_EQ(log.entries[0].code, 0);
        EXPECT_EQ(s.DnsResult(), QString::fromLatin1(c.result));
    }
}

TEST(ClientSocketLookup, NameIsResolvedLaterFromTheEventLoop) {
    ClientSocket s;
    EventLog log;
    log.Attach(s);
    s.DnsLookup(QStringLiteral(" localhost "));
    // A name, unlike a dotted address, is never answered inside the call. The event can come only
    // once the loop runs, which WaitFor does.
    EXPECT_EQ(log.Count('L'), 0);
    EXPECT_TRUE(s.DnsResult().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return log.Count('L') == 1; }));
    EXPECT_EQ(log.entries[0].code, 0);
    // The IPv4 address is expected, although localhost commonly stands for ::1 as well.
    EXPECT_EQ(s.DnsResult(), QStringLiteral("127.0.0.1"));
}

TEST(ClientSocketLookup, UnresolvableNameReportsAnEmptyResult) {
    // Names that are looked up again and again, and would otherwise reach a
    // name server, are refused without leaving the machine.
    const char* hosts[] = {"no-such-host.invalid", "Orvix.Test.INVALID.", "", "   "};
    // Upper case and a final dot must not hide the reserved ending, and blank text counts as a
    // name that cannot be found.
    for (const char* h : hosts) {
        SCOPED_TRACE(h);
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        // A dotted address is answered at once, so a result is in place without waiting. Its event
        // is removed from the log to let the count start at zero.
        s.DnsLookup(QStringLiteral("127.0.0.9"));  // a result that must be cleared
        log.entries.clear();
        s.DnsLookup(QString::fromLatin1(h));
        // Even a refusal that needs no look-up is reported from the event loop, so a caller sees
        // the same order of events as for a real name.
        EXPECT_EQ(log.Count('L'), 0);
        ASSERT_TRUE(WaitFor([&] { return log.Count('L') == 1; }));
        EXPECT_NE(log.entries[0].code, 0);
        EXPECT_TRUE(s.DnsResult().isEmpty());
    }
}

TEST(ClientSocketLookup, NewLookupCancelsAnUnfinishedOne) {
    ClientSocket s;
    EventLog log;
    log.Attach(s);
    s.DnsLookup(QStringLiteral("localhost"));
    // The dotted address is answered at once and replaces the look-up of localhost before that
    // could report, which leaves one event for two calls.
    s.DnsLookup(QStringLiteral("127.0.0.2"));
    ASSERT_EQ(log.Count('L'), 1);
    s.DnsLookup(QStringLiteral("localhost"));
    // Replaces another unfinished look-up of localhost. Four calls may therefore give two events
    // in all, one for each call that was not overtaken.
    s.DnsLookup(QStringLiteral("gone.invalid"));
    ASSERT_TRUE(WaitFor([&] { return log.Count('L') == 2; }));
    SettleEvents();
    EXPECT_EQ(log.Count('L'), 2);
    EXPECT_TRUE(s.DnsResult().isEmpty());
}

TEST(ClientSocketProperties, AreStoredTrimmedAndOnlyWhileClosed) {
    LoopbackServer server;
    ClientSocket s;
    s.SetProto(QStringLiteral(" tcp\t"));
    s.SetAddr(QStringLiteral("  127.0.0.1 "));
    s.SetPort(QStringLiteral("\t") + server.portText() + QStringLiteral("  "));
    EXPECT_EQ(s.Proto(), QStringLiteral("tcp"));
    EXPECT_EQ(s.Addr(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.Port(), server.portText());
    s.Connect();
    // The lock begins with Connect and not with the finished connection. A refused change leaves
    // the stored value as it was, which the check of Addr confirms.
    EXPECT_THROW(s.SetAddr(QStringLiteral("localhost")), SocketError);
    EXPECT_THROW(s.SetPort(QStringLiteral("1")), SocketError);
    EXPECT_THROW(s.SetProto(QStringLiteral("udp")), SocketError);
    EXPECT_EQ(s.Addr(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(WaitConnected(s));
    EXPECT_THROW(s.SetAddr(QStringLiteral("localhost")), SocketError);
    s.Close();
    // Close ends the lock before it returns, so the same socket can be prepared for another server
    // at once.
    s.SetAddr(QStringLiteral("localhost"));
    EXPECT_EQ(s.Addr(), QStringLiteral("localhost"));
}

TEST(ClientSocketConnect, ProblemsFoundAtOnceAreRaised) {
    struct Case {
        const char* proto;
        const char* addr;
        const char* port;
    } cases[] = {
        {"tcp", "", "3036"}, {"tcp", "   ", "3036"}, {"tcp", "127.0.0.1", "abc"},
        {"tcp", "127.0.0.1", ""}, {"tcp", "127.0.0.1", "0"}, {"tcp", "127.0.0.1", "65536"},
        {"udp", "127.0.0.1", "3036"},
    };
    // These are errors in the properties, known without asking the network: a blank address, a
    // port outside 1 to 65535, or a protocol other than tcp. They are thrown, and neither state
    // nor events change, so a caller has no closed event to wait for.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proto) + " '" + c.addr + "' '" + c.port + "'");
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        s.SetProto(QString::fromLatin1(c.proto));
        s.SetAddr(QString::fromLatin1(c.addr));
        s.SetPort(QString::fromLatin1(c.port));
        EXPECT_THROW(s.Connect(), SocketError);
        EXPECT_EQ(s.State(), SocketState::wsClosed);
        EXPECT_TRUE(log.entries.empty());
    }
}

TEST(ClientSocketConnect, SucceedsByAddressAndByName) {
    struct Case {
        const char* addr;
        const char* stored;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {" 127.0.0.1\t", "127.0.0.1"},
        {"127.000.000.001", "127.000.000.001"},  // decimal parts, as the look-up reads them
        {"localhost", "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        LoopbackServer server;
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        ConnectTo(s, QString::fromLatin1(c.addr), server.port());
        EXPECT_EQ(s.Addr(), QString::fromLatin1(c.stored));
        EXPECT_EQ(s.State(), SocketState::wsConnecting);
        EXPECT_TRUE(log.entries.empty()) << "the outcome must come from the event loop";
        ASSERT_TRUE(WaitFor([&] { return log.Count('C') == 1; }));
        EXPECT_EQ(log.entries[0].code, 0);
        // The state has already changed when the handler runs, so it may send straight away.
        EXPECT_EQ(log.entries[0].state, SocketState::wsConnected);
        ASSERT_TRUE(server.WaitForClients(1));
    }
}

TEST(ClientSocketConnect, RefusedGivesFailureThenClosed) {
    for (const char* addr : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(addr);
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        ConnectTo(s, QString::fromLatin1(addr), LoopbackServer::UnusedPort());
        EXPECT_TRUE(log.entries.empty());
        ASSERT_TRUE(WaitFor([&] { return log.Count('X') == 1; }));
        SettleEvents();
        // A failure is reported as a connect event with a nonzero code and then a closed event.
        // Code that cleans up in the closed handler therefore covers failed attempts too.
        ASSERT_EQ(log.Kinds(), QStringLiteral("CX"));
        EXPECT_NE(log.entries[0].code, 0);
        EXPECT_EQ(s.State(), SocketState::wsClosed);
        EXPECT_EQ(s.FailureReason(), QStringLiteral("Connection refused"));
    }
}

TEST(ClientSocketConnect, UnresolvableAddressFailsThroughTheEvents) {
    ClientSocket s;
    EventLog log;
    log.Attach(s);
    // Connect does not throw for this name. Only the look-up can tell that it does not exist, so
    // the failure takes the same two events as a refused connection.
    ConnectTo(s, QStringLiteral("nowhere.invalid"), 3036);
    EXPECT_EQ(s.State(), SocketState::wsConnecting);
    ASSERT_TRUE(WaitFor([&] { return log.Count('X') == 1; }));
    ASSERT_EQ(log.Kinds(), QStringLiteral("CX"));
    EXPECT_NE(log.entries[0].code, 0);
    EXPECT_EQ(s.FailureReason(), QStringLiteral("Host not found"));
}

TEST(ClientSocketConnect, FailureHandlerMayCloseOrDropTheSocket) {
    // What the failure handler does, and the events that must follow it.
    enum Action { CloseIt, ClearCallbacks, DeleteIt };
    // The letter c marks the return of the handler. CXc means that Close raised the closed event
    // inside the handler and nothing followed. In the other two cases no closed event may arrive,
    // as its handler or the whole socket is gone.
    struct Case {
        Action action;
        const char* kinds;
    } cases[] = {{CloseIt, "CXc"}, {ClearCallbacks, "Cc"}, {DeleteIt, "Cc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        auto* s = new ClientSocket;
        // Becomes null when the socket is deleted, so the delete at the end of the round does
        // nothing in the DeleteIt case and frees the socket in the others.
        QPointer<ClientSocket> alive(s);
        EventLog log;
        log.Attach(*s);
        // Takes the place of the handler from Attach. It goes on using its captures after clearing
        // the callbacks or deleting the socket, so the socket has to keep the running handler
        // alive until it returns.
        s->OnSessionConnected = [&, s](quint16 e) {
            log.entries.push_back({'C', e, s->State()});
            if (c.action == CloseIt) s->Close();  // the closed event comes here, and only here
            if (c.action == ClearCallbacks) s->OnSessionConnected = s->OnSessionClosed = nullptr;
            if (c.action == DeleteIt) delete s;
            log.entries.push_back({'c', 0, SocketState::wsClosed});
        };
        ConnectTo(*s, QStringLiteral("127.0.0.1"), LoopbackServer::UnusedPort());
        ASSERT_TRUE(WaitFor([&] { return log.Count('c') == 1; }));
        SettleEvents();
        EXPECT_EQ(log.Kinds(), QString::fromLatin1(c.kinds));
        delete alive.data();
    }
}

TEST(ClientSocketClose, RaisesClosedOnceBeforeReturning) {
    enum Phase { Connecting, ConnectingByName, Pending, Connected };
    // The close comes at four points: right after Connect, during a look-up, while a handshake
    // stays unanswered, and on a working connection.
    for (Phase phase : {Connecting, ConnectingByName, Pending, Connected}) {
        SCOPED_TRACE(phase);
        LoopbackServer server;
        PendingPort pending;
        ClientSocket s;
        EventLog log;
        log.Attach(s);
        ConnectTo(s, phase == ConnectingByName ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"),
                  phase == Pending ? pending.port() : server.port());
        if (phase == Connected) {
            ASSERT_TRUE(WaitConnected(s));
        }
        if (phase == Pending) {
            SettleEvents();  // the handshake is under way and gets no answer
            ASSERT_TRUE(log.entries.empty());
        }
        ASSERT_EQ(s.State(), phase == Connected ? SocketState::wsConnected : SocketState::wsConnecting);
        // One when connected, for the connect event, and zero in the other phases. The close must
        // add exactly one to it.
        const int before = static_cast<int>(log.entries.size());

        s.Close();
        // Checked without running the event loop, so the closed event must have been raised inside
        // Close.
        ASSERT_EQ(static_cast<int>(log.entries.size()), before + 1);
        EXPECT_EQ(log.entries.back().kind, 'X');
        EXPECT_EQ(log.entries.back().state, SocketState::wsClosed);
        EXPECT_EQ(s.State(), SocketState::wsClosed);

        // Whatever the peer or the resolver still report must not reach us.
        // (By name, the close came before any connection was tried.)
        if (phase == Connecting || phase == Connected) {
            ASSERT_TRUE(server.WaitForDisconnect(0));
        }
        SettleEvents();
        EXPECT_EQ(log.Count('X'), 1);
        // An attempt given up by Close reports no failed connect: the closed event is the only
        // one.
        EXPECT_EQ(log.Count('C'), phase == Connected ? 1 : 0);

        s.Close();  // closed already: nothing
        EXPECT_EQ(log.Count('X'), 1);
    }
}

TEST(ClientSocketClose, QueuedBytesStillReachThePeer) {
    LoopbackServer server;
    ClientSocket s;
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    // The event loop does not run between sending and closing, so the bytes are still waiting with
    // the socket when Close is called. Close must let them go out instead of dropping them.
    const QByteArray last(200000, 'q');
    EXPECT_EQ(s.SendStr(last), last.size());
    s.Close();
    EXPECT_TRUE(server.WaitForDisconnect(0));
    EXPECT_EQ(server.Received(0), last);
}

TEST(ClientSocketClose, PeerCloseIsReportedOnceAndLastBytesStayReadable) {
    LoopbackServer server;
    ClientSocket s;
    EventLog log;
    log.Attach(s);
    QByteArray got;
    s.OnDataAvailable = [&](quint16) {
        char buf[256];
        const qint64 n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    };
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    ASSERT_TRUE(server.WaitForClients(1));
    // Data and close follow each other directly, so the socket may learn of both together. The
    // five bytes must still be readable then.
    server.Send(0, "bye\r\n");
    server.CloseClient(0);
    // Waits for both facts in either order, since the closed event may come before or after the
    // last read.
    ASSERT_TRUE(WaitFor([&] { return log.Count('X') == 1 && got == "bye\r\n"; }));
    SettleEvents();
    EXPECT_EQ(log.Count('X'), 1);
    EXPECT_EQ(s.State(), SocketState::wsClosed);
    s.Close();
    EXPECT_EQ(log.Count('X'), 1);
}

TEST(ClientSocketSend, RefusedWhileNotConnected) {
    LoopbackServer server;
    ClientSocket s;
    EXPECT_THROW(s.SendStr("x"), SocketError);
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    EXPECT_THROW(s.SendStr("x"), SocketError);  // still connecting
    ASSERT_TRUE(WaitConnected(s));
    EXPECT_EQ(s.SendStr(QByteArray()), 0);
    // Five characters for the name in brackets, five for the word and two for the line end make
    // 12.
    EXPECT_EQ(s.SendStr("<Tom>hello\r\n"), 12);
    ASSERT_TRUE(server.WaitForBytes(0, 12));
    EXPECT_EQ(server.Received(0), QByteArray("<Tom>hello\r\n"));
    s.Close();
    EXPECT_THROW(s.SendStr("x"), SocketError);
}

// Bytes taken by SendStr wait with the socket until the event loop (or a
// flush) hands them to the system; they are counted until then.
TEST(ClientSocketSend, WaitingBytesAreCountedUntilHandedOn) {
    LoopbackServer server;
    ClientSocket s;
    EXPECT_EQ(s.BytesToSend(), 0);
    s.Flush();  // nothing to do without a connection
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    ASSERT_TRUE(server.WaitForClients(1));
    EXPECT_EQ(s.BytesToSend(), 0);

    QByteArray data;
    // Running numbers instead of one repeated byte, so a lost or swapped block shows up in the
    // comparison at the server.
    for (int i = 0; data.size() < 300000; ++i) data += QByteArray::number(i) + ' ';
    ASSERT_EQ(s.SendStr(data), data.size());
    EXPECT_EQ(s.SendStr("end"), 3);
    // No event loop ran since the first send, so nothing has left yet and the count is the sum of
    // both sends.
    EXPECT_EQ(s.BytesToSend(), data.size() + 3);
    s.Flush();
    // Only less than before, not zero: the system takes as much as it has room for, and the rest
    // follows from the event loop.
    EXPECT_LT(s.BytesToSend(), data.size() + 3);
    EXPECT_EQ(s.State(), SocketState::wsConnected);

    ASSERT_TRUE(WaitFor([&] { return s.BytesToSend() == 0; }));
    ASSERT_TRUE(server.WaitForBytes(0, data.size() + 3));
    EXPECT_EQ(server.Received(0), data + "end");
    s.Close();
    EXPECT_EQ(s.BytesToSend(), 0);
}

TEST(ClientSocketReceive, UnreadBytesRaiseTheEventAgainWithoutNesting) {
    LoopbackServer server;
    ClientSocket s;
    QByteArray got;
    int depth = 0, maxDepth = 0, events = 0;
    s.OnDataAvailable = [&](quint16) {
        // If the socket raised the event again from within Receive, this handler would be entered
        // a second time before it returned and the depth would reach 2.
        ++depth;
        ++events;
        maxDepth = std::max(maxDepth, depth);
        char c;
        // Reads one byte for each event, so eight bytes need at least eight events although they
        // were sent together. Without the repeated event the remaining seven would lie unread.
        if (s.Receive(&c, 1) == 1) got.append(c);
        --depth;
    };
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(0, "abcdefgh");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 8; }));
    EXPECT_EQ(got, QByteArray("abcdefgh"));
    EXPECT_GE(events, 8);
    EXPECT_EQ(maxDepth, 1);
}

TEST(ClientSocketReceive, BurstIsReadFullyThroughABoundedBuffer) {
    LoopbackServer server;
    ClientSocket s;
    QByteArray got;
    qint64 largestRead = 0;
    s.OnDataAvailable = [&](quint16) {
        // Asking for far more than the bound shows what the socket holds at once.
        QByteArray buf(1 << 20, '\0');
        const qint64 n = s.Receive(buf.data(), buf.size());
        if (n > 0) {
            got.append(buf.constData(), n);
            largestRead = std::max(largestRead, n);
        }
    };
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    ASSERT_TRUE(server.WaitForClients(1));
    QByteArray burst(1 << 20, '\0');
    // Steps of 7 through 26 letters (A, H, O, V, C and so on) visit each letter before repeating,
    // so neighbouring bytes differ and most shifts of the data are noticed.
    for (int i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('A' + (i * 7) % 26);
    server.Send(0, burst);
    // With at most 64 KiB to a read, one MiB takes 16 events or more, hence the longer wait.
    ASSERT_TRUE(WaitFor([&] { return got.size() >= burst.size(); }, 60000)) << got.size();
    // A plain truth check keeps a failure from printing two texts of a megabyte each.
    EXPECT_TRUE(got == burst);
    EXPECT_LE(largestRead, 64 * 1024);
}

// A handler that left the bytes unread (its queue was full) asks for them
// again once it has room: the event comes from the event loop, never inside
// the call, and only while bytes wait.
TEST(ClientSocketReceive, ReminderRaisesTheEventFromTheLoopWhileBytesWait) {
    LoopbackServer server;
    ClientSocket s;
    QByteArray got;
    bool full = true;
    int events = 0;
    s.OnDataAvailable = [&](quint16) {
        ++events;
        // Returns without reading, as a receiver with a full queue would. The bytes stay with the
        // socket and a reminder is needed to get them.
        if (full) return;
        char buf[16];
        const qint64 n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    };
    ConnectTo(s, QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(WaitConnected(s));
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(0, "abc");
    ASSERT_TRUE(WaitFor([&] { return events > 0; }));

    full = false;
    const int before = events;
    s.RemindDataAvailable();
    // The reminder only posts the event. Raised inside the call, it could enter a caller that is
    // still in the middle of emptying its queue.
    EXPECT_EQ(events, before);
    QCoreApplication::processEvents();  // posted events only: no waiting
    EXPECT_EQ(got, QByteArray("abc"));

    const int after = events;
    s.RemindDataAvailable();
    QCoreApplication::processEvents();
    // The first reminder let the handler read all three bytes. With nothing waiting, a second one
    // raises no event.
    EXPECT_EQ(events, after);

    s.Close();
    // A reminder after the close does nothing, so a caller need not check the state first.
    s.RemindDataAvailable();
    QCoreApplication::processEvents();
    EXPECT_EQ(events, after);
}

TEST(ClientSocketLocal, HostNameAndAddressList) {
    EXPECT_FALSE(ClientSocket::LocalHostName().isEmpty());
    const QStringList ips = ClientSocket::LocalIPList();
    ASSERT_FALSE(ips.isEmpty());
    const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    // IPv4 first, outside addresses before loopback, then global IPv6 ones.
    int stage = 0;  // 0 IPv4 outside, 1 IPv4 loopback, 2 IPv6
    for (const QString& ip : ips) {
        SCOPED_TRACE(ip.toStdString());
        const QHostAddress a(ip);
        // Turns each address into its place in the expected order: 0 for outside IPv4, 1 for IPv4
        // loopback, 2 for IPv6.
        const int s = a.protocol() == QAbstractSocket::IPv6Protocol ? 2 : a.isLoopback() ? 1 : 0;
        EXPECT_GE(s, stage) << "out of order";
        stage = std::max(stage, s);
        if (s < 2) {
            EXPECT_TRUE(dotted.match(ip).hasMatch());
        } else {
            EXPECT_FALSE(a.isLoopback() || a.isLinkLocal() || a.isMulticast());
        }
    }
    EXPECT_TRUE(ips.contains(QStringLiteral("127.0.0.1")));
    QStringList unique = ips;
    // The call returns how many entries it removed, so zero means that no address is listed twice.
    EXPECT_EQ(unique.removeDuplicates(), 0);

    // The system's own view of its global IPv6 addresses, as a witness.
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("-o"), QStringLiteral("addr"),
                                    QStringLiteral("show"), QStringLiteral("scope"), QStringLiteral("global")});
    // Where the command is absent or fails there is no witness, and the test ends with the checks
    // made so far.
    if (!ip.waitForFinished(15000) || ip.exitCode() != 0) return;
    const QRegularExpression inet6(QStringLiteral("inet6 ([0-9a-f:]+)/"));
    for (auto m = inet6.globalMatch(QString::fromLatin1(ip.readAllStandardOutput())); m.hasNext();) {
        // Passing through QHostAddress puts the address into Qt's notation, so the comparison does
        // not depend on how the tool writes it.
        const QString global = QHostAddress(m.next().captured(1)).toString();
        EXPECT_TRUE(ips.contains(global)) << global.toStdString();
    }
}
