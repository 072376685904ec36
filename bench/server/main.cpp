// bench_server: the bundled server under a crowd. For 100, 1,000 and 5,000
// clients, on one server and on two joined through a real redis-server:
//   alone     one client says L lines as fast as the server takes them while
//             everyone reads; lines/s = L over the time until every client
//             has every line (deliveries/s = lines/s times the clients)
//   flooder   one client floods without pause while another says a probe line
//             every 50 ms; how long a probe takes to reach every client, and
//             how many flood lines/s every client gets meanwhile
// and the server's peak memory (VmHWM) in each. The clients are plain
// sockets read by one epoll thread of this process, which shares the machine
// with the server(s): the figures are for the pair.
//
//   bench_server [--quick]      --quick: 100 and 1,000 clients only
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Binding with port 0 lets the kernel choose an unused port, which getsockname then reports. The
// socket is closed before returning so that the process about to be started can bind that number
// itself.
quint16 FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Returns a blocking, connected loopback socket that the caller must close, or -1 with nothing
// left open. StartRedis passes quiet because refused connections are expected while it waits for
// the port to open.
int Connect(quint16 port, bool quiet = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (!quiet) std::perror("connect");
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may accept just part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into an error, and so into false, instead of a SIGPIPE that
// would end the whole bench.
bool SendAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// The field must include its colon, as the number is taken from right after it: "VmHWM:   20480
// kB" with "VmHWM:" gives 20480. An unreadable file or a missing field gives -1.
qint64 MemoryKiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A server or redis-server process.
struct Peer {
    QProcess process;
    quint16 port = 0;
    // Asks the process to end and waits up to ten seconds before killing it. The second wait
    // collects a killed process, so that no child outlives its Peer.
    ~Peer() {
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished(10000);
    }
};

// The server picks its own port and the bench learns it from the "listening on" line. Returns null
// when the process ends or stays silent for 15 seconds before that line; the Peer's destructor
// then stops whatever was started.
std::unique_ptr<Peer> StartServer(const QStringList& extra) {
    auto peer = std::make_unique<Peer>();
    peer->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer->process.start(QStringLiteral(ORVIX_PROGRAM_DIR "/orvix-server"),
                        QStringList{"--port", "0", "--max-per-address", "0", "--idle-timeout", "36000"} + extra);
    static const QRegularExpression ready(QStringLiteral("listening on \\S+:(\\d+)"));
    // Output is gathered over all reads because the line may arrive in pieces. waitForReadyRead
    // does the waiting itself, so no event loop has to run.
    QByteArray out;
    while (peer->process.waitForReadyRead(15000)) {
        out += peer->process.readAllStandardOutput();
        const auto m = ready.match(QString::fromLatin1(out));
        if (m.hasMatch()) {
            peer->port = quint16(m.captured(1).toUInt());
            return peer;
        }
    }
    std::fprintf(stderr, "bench_server: the server did not start\n");
    return nullptr;
}

std::unique_ptr<Peer> StartRedis() {
    auto peer = std::make_unique<Peer>();
    peer->port = FreePort();
    peer->process.start(QStandardPaths::findExecutable(QStringLiteral("redis-server")),
                        {"--port", QString::number(peer->port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                         "no", "--loglevel", "warning"});
    // Being able to connect is the sign that redis is ready. The pauses add up to ten seconds (200
    // times 50 ms) before the start counts as failed.
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect(peer->port, true);
        if (fd >= 0) {
            ::close(fd);
            return peer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// The readers: every client socket, read by one epoll thread that counts
// lines and notes when each probe line arrives at each client.
class Crowd {
public:
    // Probe numbers run from 0 to 19 and index the two probe arrays directly.
    static constexpr int kProbes = 20;

    // Spreads the clients over the ports in turn: with two servers, even clients go to the first
    // and odd ones to the second. On false, the sockets opened so far stay in fds_ and the
    // destructor closes them.
    bool Connect(const std::vector<quint16>& ports, int n) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        // Reserved, so that the reading thread never sees them move.
        fds_.reserve(size_t(n));
        carry_.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const int fd = ::Connect(ports[size_t(i) % ports.size()]);
            if (fd < 0) return false;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event ev{};
            ev.events = EPOLLIN;
            // The event carries the client's index, which Run uses for both fds_ and carry_, so
            // the two must grow together and keep their order.
            ev.data.u32 = uint32_t(fds_.size());
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
            fds_.push_back(fd);
            carry_.emplace_back();
            // Reading starts with the first client, not after the last, so that what the server
            // sends about later arrivals is taken off the sockets while the rest still connect.
            if (i == 0) thread_ = std::thread([this] { Run(); });
        }
        return true;
    }
    // The thread must have ended before the descriptors it reads are closed. It looks at stop_
    // between rounds, and epoll_wait returns after at most 20 ms even when nothing arrives.
    ~Crowd() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : fds_) ::close(fd);
        if (epoll_ >= 0) ::close(epoll_);
    }
    int Size() const { return int(fds_.size()); }
    // A total over all clients: one line that reaches 100 clients counts as 100.
    qint64 Lines() const { return lines_; }
    // Waits until the line count stays put for `quietMs`.
    void WaitQuiet(int quietMs) {
        // No count equals -1, so at least one full pause is made. The loop goes on as long as
        // lines keep arriving, so this must be called before an endless flood starts.
        qint64 last = -1;
        while (last != lines_) {
            last = lines_;
            std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
        }
    }
    // The total is counted since the crowd connected, so callers add their own starting count.
    // Polling every 2 ms limits how finely the end of a run can be timed.
    bool WaitLines(qint64 total, double timeoutS) {
        const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
        while (lines_ < total) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Counts arrivals over all clients, so a probe has reached everyone when this equals the
    // number of clients.
    int ProbeSeen(int k) const { return probeSeen_[k]; }
    Clock::time_point ProbeLast(int k) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return probeLast_[k];
    }

private:
    // Each ready socket is read until recv has nothing more to give, which works because the
    // sockets are non-blocking; a blocking one would hold up all the other clients.
    void Run() {
        std::vector<epoll_event> events(256);
        std::vector<char> buf(1 << 16);
        static const char kTag[] = "<Probe>";
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events.data(), int(events.size()), 20);
            for (int e = 0; e < n; ++e) {
                const uint32_t i = events[size_t(e)].data.u32;
                for (;;) {
                    const ssize_t got = ::recv(fds_[i], buf.data(), buf.size(), 0);
                    if (got <= 0) break;
                    const char* p = buf.data();
                    qint64 count = 0;
                    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', size_t(p + got - q))));
                         ++q)
                        ++count;
                    lines_ += count;
                    // Probe lines, also across reads: the end of the last read
                    // is kept.
                    std::string& carry = carry_[i];
                    // A probe record is 10 bytes, the 7 of the tag and 3 digits. If a read ends in
                    // "<Probe>01", those 9 bytes are the end of the 16 kept, and the tag is at 7.
                    // When "7" arrives next, the record ends at 17, past the carried 16, so it is
                    // counted now as probe 17.
                    std::string text = carry + std::string(p, size_t(got));
                    for (size_t at = text.find(kTag); at != std::string::npos; at = text.find(kTag, at + 1)) {
                        // The digits are not all here yet. The unfinished piece is at most 9
                        // bytes, so it fits in the carry and is looked at again after the next
                        // read.
                        if (at + 10 > text.size()) break;
                        if (at + 10 <= carry.size()) continue;  // whole in the last read: counted then
                        const int k = std::atoi(text.c_str() + at + sizeof kTag - 1);
                        // The number comes from received text, so it is checked before it indexes
                        // the arrays.
                        if (k >= 0 && k < kProbes) {
                            ++probeSeen_[k];
                            std::lock_guard<std::mutex> lock(mutex_);
                            probeLast_[k] = Clock::now();
                        }
                    }
                    carry = text.size() > 16 ? text.substr(text.size() - 16) : text;
                }
            }
        }
    }

    int epoll_ = -1;
    std::vector<int> fds_;
    std::vector<std::string> carry_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> lines_{0};
    std::atomic<int> probeSeen_[kProbes] = {};
    // Guards probeLast_, which the reading thread writes while the measuring thread may read it;
    // the counters are atomic and need no lock.
    mutable std::mutex mutex_;
    Clock::time_point probeLast_[kProbes];
};

// A client that sends on its own thread and throws away what comes back.
class Speaker {
public:
    explicit Speaker(quint16 port) : fd_(Connect(port)) {
        // Without this reader, lines sent back to the speaker would fill the socket's buffers and
        // the server could no longer send to it.
        drain_ = std::thread([this] {
            char sink[65536];
            while (::recv(fd_, sink, sizeof sink, 0) > 0) {
            }
        });
    }
    // The shutdown makes a blocked recv or send return, so both joins can finish, even for an
    // endless flood. The descriptor is closed last, since its number could otherwise be reused
    // while a thread still works on it.
    ~Speaker() {
        ::shutdown(fd_, SHUT_RDWR);
        if (send_.joinable()) send_.join();
        if (drain_.joinable()) drain_.join();
        ::close(fd_);
    }
    // Sends `lines` lines (or until Stop when negative) on a thread.
    void Flood(qint64 lines) {
        // One flood per Speaker: assigning to a thread that is still joinable ends the program,
        // and stop_ is not reset.
        send_ = std::thread([this, lines] {
            QByteArray block;
            for (qint64 i = 0; (lines < 0 || i < lines) && !stop_;) {
                block.clear();
                // Lines are sent in blocks to save system calls. Each is 103 bytes, so a full
                // block has 319 lines, 32,857 bytes. stop_ is looked at between blocks, so Stop
                // waits for the one being sent.
                while ((lines < 0 || i < lines) && block.size() < 32 * 1024)
                    block += "<Flood>" + QByteArray::number(i++).rightJustified(7, '0') + ' ' + QByteArray(86, 'f') + "\r\n";
                if (!SendAll(fd_, block)) break;
                sent += block.size();
            }
        });
    }
    void Say(const QByteArray& line) { SendAll(fd_, line + "\r\n"); }
    void Stop() {
        stop_ = true;
        if (send_.joinable()) send_.join();
    }
    void Join() {
        if (send_.joinable()) send_.join();
    }
    std::atomic<qint64> sent{0};

private:
    int fd_;
    std::thread send_, drain_;
    std::atomic<bool> stop_{false};
};

struct Result {
    int clients;
    int servers;
    double linesPerSecond = 0;     // alone: lines taken in; flooder: flood lines each client got per second
    double probeMedianMs = 0, probeMaxMs = 0;
    // Probes that did not reach every client in time; they are left out of the median and maximum.
    int probesLost = 0;
    qint64 peakKiB = 0;           // the larger server's
    bool ok = true;
};

Result Run(int clients, bool joined, bool flooder) {
    Result r{clients, joined ? 2 : 1};
    // Locals are destroyed in reverse order: the speakers and the crowd disconnect first, then the
    // servers stop, and redis goes last, after the servers that use it. The early returns rely on
    // this too.
    std::unique_ptr<Peer> redis;
    std::vector<std::unique_ptr<Peer>> servers;
    QStringList extra;
    if (joined) {
        redis = StartRedis();
        if (!redis) {
            r.ok = false;
            return r;
        }
        extra = {"--redis", QStringLiteral("redis://127.0.0.1:%1/bench").arg(redis->port)};
    }
    for (int s = 0; s < (joined ? 2 : 1); ++s) {
        servers.push_back(StartServer(extra));
        if (!servers.back()) {
            r.ok = false;
            return r;
        }
    }
    if (joined) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // both subscribed
    std::vector<quint16> ports;
    for (auto& s : servers) ports.push_back(s->port);

    Crowd crowd;
    if (!crowd.Connect(ports, clients)) {
        r.ok = false;
        return r;
    }
    // Every connect notice reaches every client; wait for them to settle.
    crowd.WaitQuiet(500);

    if (!flooder) {
        // Keeps the work near two million deliveries whatever the crowd: 20,000 lines for 100
        // clients, 2,000 for 1,000 and 400 for 5,000, with a floor of 200 lines.
        const qint64 lines = std::max<qint64>(200, 2000000 / clients);
        Speaker speaker(ports[0]);
        // The speaker's own arrival may be announced too; those lines must be in before the
        // starting count is taken.
        crowd.WaitQuiet(300);
        const qint64 before = crowd.Lines();
        const auto t0 = Clock::now();
        speaker.Flood(lines);
        // Each of the lines is expected once per client, so 2,000 lines to 1,000 clients end the
        // wait 2,000,000 after the starting count. After 600 seconds the run is marked incomplete.
        r.ok = crowd.WaitLines(before + lines * clients, 600);
        r.linesPerSecond = double(lines) / Seconds(Clock::now() - t0);
    } else {
        // Two connections, so that a probe does not queue behind flood lines in the same socket.
        Speaker flood(ports[0]);
        Speaker probe(ports[0]);
        crowd.WaitQuiet(300);
        flood.Flood(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const qint64 before = crowd.Lines();
        const auto t0 = Clock::now();
        std::vector<Clock::time_point> said(Crowd::kProbes);
        for (int k = 0; k < Crowd::kProbes; ++k) {
            said[size_t(k)] = Clock::now();
            // The padding to three digits is what the 10-byte record in Crowd::Run depends on. The
            // time is taken before sending, so any wait in send is part of the delay.
            probe.Say("<Probe>" + QByteArray::number(k).rightJustified(3, '0'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Just the last probe is waited for, up to a minute; whether the earlier ones reached
        // everyone is checked afterwards.
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end && crowd.ProbeSeen(Crowd::kProbes - 1) < clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double window = Seconds(Clock::now() - t0);
        // Lines is a total over the crowd, hence the division by clients: 3,000,000 lines to 100
        // clients in 1.5 s are 20,000 per second for each.
        r.linesPerSecond = double(crowd.Lines() - before) / clients / window;
        flood.Stop();
        std::vector<double> ms;
        for (int k = 0; k < Crowd::kProbes; ++k) {
            if (crowd.ProbeSeen(k) < clients) {
                ++r.probesLost;
                continue;
            }
            ms.push_back(1000 * Seconds(crowd.ProbeLast(k) - said[size_t(k)]));
        }
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) {
            // With an even count this is the upper of the two middle values: for 20 probes, the
            // eleventh smallest.
            r.probeMedianMs = ms[ms.size() / 2];
            r.probeMaxMs = ms.back();
        }
    }
    // Must happen while the servers still run, as their /proc entries go away with them. A failed
    // reading of -1 loses to the initial 0.
    for (auto& s : servers) r.peakKiB = std::max(r.peakKiB, MemoryKiB(s->process.processId(), "VmHWM:"));
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    // Each client needs a descriptor here and one in a server, and the usual soft limit is far
    // below 5,000. Raised before any server starts, because child processes inherit it.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<int> sizes{100, 1000};
    if (!quick) sizes.push_back(5000);
    // --clients N --servers 1|2 --case alone|flooder: that one run only.
    const QStringList args = app.arguments();
    // Gives the argument after the name, or an empty string when the name is absent or comes last,
    // which leaves the default list in place.
    const auto value = [&](const char* name) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    if (!value("--clients").isEmpty()) sizes = {value("--clients").toInt()};
    std::vector<bool> joins{false, true}, floods{false, true};
    // Anything other than "2" selects one server, and below, anything other than "flooder" selects
    // the alone case.
    if (!value("--servers").isEmpty()) joins = {value("--servers") == QLatin1String("2")};
    if (!value("--case").isEmpty()) floods = {value("--case") == QLatin1String("flooder")};
    std::printf("%-8s %-8s %-8s %14s %16s %14s %12s %10s\n", "clients", "servers", "case", "lines/s",
                "deliveries/s", "probe median", "probe max", "peak MB");
    for (bool flooder : floods) {
        for (bool joined : joins) {
            for (int n : sizes) {
                // Every run starts its own servers, so the peak memory of one row is not carried
                // into the next.
                const Result r = Run(n, joined, flooder);
                if (!r.ok) std::printf("(incomplete) ");
                if (!flooder) {
                    std::printf("%-8d %-8d %-8s %14.0f %16.0f %14s %12s %10.1f\n", r.clients, r.servers, "alone",
                                r.linesPerSecond, r.linesPerSecond * r.clients, "", "", r.peakKiB / 1024.0);
                } else {
                    std::printf("%-8d %-8d %-8s %14.0f %16.0f %11.1f ms %9.1f ms %10.1f%s\n", r.clients, r.servers,
                                "flooder", r.linesPerSecond, r.linesPerSecond * r.clients, r.probeMedianMs,
                                r.probeMaxMs, r.peakKiB / 1024.0,
                                r.probesLost ? qPrintable(QStringLiteral(" (%1 probes lost)").arg(r.probesLost)) : "");
                }
                // Shows each row as soon as its run ends, also when the output goes to a file or
                // pipe.
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
