// bench_startup: from process start to the first shown window, for orvix-client
// and two references in the same run: a minimal Qt Widgets program that shows
// an empty window (for the record), and the same program with the client's
// libraries loaded and one line of text in its window, the least any window
// with text pays (goal: the client within 1.1 times its time, and its memory
// once settled within 1.15 times). The references' windows are as large as
// the client's main window on this display (which fits itself to the font),
// so that their window buffers are as large as the client's.
//
//   bench_startup [--runs N] [--explain] [--client PATH] [--reference PATH]
//
// All programs run unchanged on a private Xvfb server that this benchmark
// starts. It watches the root window for the first MapNotify: the moment the X
// server shows the program's first window. The clock starts just before the
// program is spawned. After the window is shown, the resident memory is read
// twice: at once, and once the process has gone quiet (no processor time used
// for 300 ms). Runs alternate between the programs after one warm-up run
// of each; medians are compared. The client runs from a copy in an empty
// directory, as at a first start, and is killed afterwards, so it writes no
// files. The client's libraries are those the dynamic loader gives the client
// and not the empty window (ldd).
//
// With --explain the reference also runs with the client's additions one at a
// time (its libraries alone; with a line of text and its window icon), so
// that the difference is split into its causes; what is left is the client's
// own window and start-up work. It also runs with the client's controls as
// plain Qt widgets in place of the text: what those controls cost by
// themselves, and what the client spends beyond them.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef ORVIX_HAVE_XCB
#include <xcb/xcb.h>
#endif

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kGoalRatio = 1.1;        // against the window with text
constexpr double kGoalMemoryRatio = 1.15;  // settled memory, the same
constexpr int kShowTimeoutMs = 60000;

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

qint64 StatusKiB(pid_t pid, const char* key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// utime + stime of the process, in clock ticks.
qint64 CpuTicks(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = stat.readAll();
    // The command name may hold blanks; the fields count from after its ")".
    const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) return -1;
    return f[11].toLongLong() + f[12].toLongLong();
}

// Processor time of all the process's threads so far, in milliseconds
// (nanosecond counters of the scheduler): unlike the wall time it hardly moves
// with the load of a shared machine.
double CpuMs(pid_t pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double ns = 0;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly)) ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

struct Run {
    bool shown = false;
    QSize window;  // of the first shown window
    double ms = 0;
    double cpuMs = 0;  // processor time up to the first show
    qint64 rssAtShowKiB = 0, rssSettledKiB = 0;
};

struct Series {
    const char* name;
    QString path;
    std::vector<Run> runs;
    QStringList args;

    std::vector<double> Values(double Run::*field) const {
        std::vector<double> v;
        for (const Run& r : runs)
            if (r.shown) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<double> Values(qint64 Run::*field) const {
        std::vector<double> v;
        for (const Run& r : runs)
            if (r.shown) v.push_back(double(r.*field));
        std::sort(v.begin(), v.end());
        return v;
    }
};

double Median(const std::vector<double>& v) {
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

#ifdef ORVIX_HAVE_XCB

class XServer {
public:
    ~XServer() { Stop(); }

    void Stop() {
        if (conn_) xcb_disconnect(conn_);
        conn_ = nullptr;
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            if (!xvfb_.waitForFinished(10000)) xvfb_.kill();
            xvfb_.waitForFinished(10000);
        }
    }

    // False once the server has gone (it can be ended from outside).
    bool Alive() const { return conn_ && !xcb_connection_has_error(conn_) && xvfb_.state() == QProcess::Running; }

    // Starts Xvfb on a display it picks itself and watches its root window.
    bool Start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        xvfb_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!xvfb_.waitForStarted(15000)) return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!xvfb_.waitForReadyRead(15000)) return false;
            out += xvfb_.readAllStandardOutput();
        }
        display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        conn_ = xcb_connect(display.toLatin1().constData(), nullptr);
        if (!conn_ || xcb_connection_has_error(conn_)) return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        Sync();
        return true;
    }

    // Waits for the first window mapped on the root; false at the deadline.
    bool WaitForMap(SteadyClock::time_point deadline, SteadyClock::time_point& when, xcb_window_t& window) {
        const int fd = xcb_get_file_descriptor(conn_);
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
                const bool mapped = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
                if (mapped) window = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
                std::free(ev);
                if (mapped) {
                    when = SteadyClock::now();
                    return true;
                }
            }
            if (xcb_connection_has_error(conn_)) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(left.count()));
        }
    }

    // The size of a window; empty when it is gone.
    QSize SizeOf(xcb_window_t window) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
        const QSize size = g ? QSize(g->width, g->height) : QSize();
        std::free(g);
        return size;
    }

    // Lets the server catch up, then forgets every event so far.
    void Sync() {
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) std::free(ev);
    }

    QString display;

private:
    QProcess xvfb_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
};

// The environment of the measured program: this one's, on the private server.
std::vector<std::string> ChildEnvironment(const QString& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s(*e);
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("DISPLAY=" + display.toStdString());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

Run MeasureOnce(XServer& x, const Series& s) {
    Run r;
    x.Sync();
    const std::vector<std::string> env = ChildEnvironment(x.display);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<QByteArray> args{QFile::encodeName(s.path)};
    for (const QString& a : s.args) args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The programs' own messages would only clutter the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const auto start = SteadyClock::now();
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return r;
    SteadyClock::time_point shownAt;
    xcb_window_t window = 0;
    r.shown = x.WaitForMap(start + std::chrono::milliseconds(kShowTimeoutMs), shownAt, window);
    if (r.shown) {
        r.ms = Ms(shownAt - start);
        r.window = x.SizeOf(window);
        r.cpuMs = CpuMs(pid);
        r.rssAtShowKiB = StatusKiB(pid, "VmRSS:");
        // Quiet: no processor time used over three looks 100 ms apart.
        qint64 last = CpuTicks(pid);
        int quiet = 0;
        for (int i = 0; i < 100 && quiet < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 now = CpuTicks(pid);
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        r.rssSettledKiB = StatusKiB(pid, "VmRSS:");
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

// One run; when the X server went away meanwhile, a new one is started and
// the run repeated, so that one lost server does not spoil the figures.
int restarts = 0;
Run Measure(XServer& x, const Series& s) {
    for (;;) {
        const Run r = MeasureOnce(x, s);
        if (x.Alive() || restarts >= 3) return r;
        ++restarts;
        std::printf("note: the X server went away; starting a new one\n");
        x.Stop();
        if (!x.Start()) return Run{};
    }
}

// The shared libraries the dynamic loader gives a program, by name.
QStringList NeededLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    ldd.waitForFinished(30000);
    QStringList names;
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.contains(" => ")) names << QString::fromLocal8Bit(t.left(t.indexOf(' ')));
    }
    return names;
}

#endif

void Report(const Series& s) {
    const std::vector<double> ms = s.Values(&Run::ms);
    const std::vector<double> rss = s.Values(&Run::rssAtShowKiB);
    const std::vector<double> settled = s.Values(&Run::rssSettledKiB);
    if (ms.empty()) {
        std::printf("%-34s never showed a window\n", s.name);
        return;
    }
    std::printf("%-34s median %7.1f ms (min %.1f, max %.1f, %zu runs), %.1f ms of CPU; memory %.1f MB at the first "
                "show, %.1f MB settled\n",
                s.name, Median(ms), ms.front(), ms.back(), ms.size(), Median(s.Values(&Run::cpuMs)), Median(rss) / 1024,
                Median(settled) / 1024);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Start-up time and memory of orvix-client"));
    parser.addHelpOption();
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Measured runs per program (default 10)."),
                                     QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption clientOpt(QStringLiteral("client"), QStringLiteral("The client program."),
                                       QStringLiteral("path"), QStringLiteral(ORVIX_PROGRAM_DIR "/orvix-client"));
    const QCommandLineOption refOpt(QStringLiteral("reference"), QStringLiteral("The reference program."),
                                    QStringLiteral("path"), QStringLiteral(ORVIX_STARTUP_REFERENCE));
    const QCommandLineOption explainOpt(QStringLiteral("explain"),
                                        QStringLiteral("Also run the reference with the client's additions."));
    parser.addOptions({runsOpt, clientOpt, refOpt, explainOpt});
    parser.process(app);
    bool ok = false;
    const int runs = parser.value(runsOpt).toInt(&ok);
    if (!ok || runs < 1) parser.showHelp(2);

#ifndef ORVIX_HAVE_XCB
    std::printf("start-up: not measured: built without libxcb\n");
    return 77;
#else
    // The client keeps its files beside its executable: a copy in an empty
    // directory starts as on a first start.
    QTemporaryDir programDir;
    const QString client = programDir.filePath(QStringLiteral("orvix-client"));
    if (!QFile::copy(parser.value(clientOpt), client)) {
        std::printf("start-up: cannot copy %s\n", qPrintable(parser.value(clientOpt)));
        return 2;
    }
    XServer x;
    if (!x.Start()) {
        std::printf("start-up: not measured: Xvfb could not be started\n");
        return 77;
    }

    const QString ref = parser.value(refOpt);
    QStringList clientLibraries = NeededLibraries(client);
    const QStringList refLibraries = NeededLibraries(ref);
    clientLibraries.removeIf([&](const QString& l) { return refLibraries.contains(l); });
    const QStringList libs{QStringLiteral("--load"), clientLibraries.join(QLatin1Char(','))};
    const QStringList withText = libs + QStringList{QStringLiteral("--text")};
    std::printf("start-up: the client's libraries: %s\n", qPrintable(clientLibraries.join(QStringLiteral(", "))));
    std::vector<Series> series{{"reference (an empty Qt Widgets window)", ref, {}, {}},
                               {"reference + libraries + text", ref, {}, withText},
                               {"client (orvix-client)", client, {}, {}}};
    if (parser.isSet(explainOpt)) {
        series.push_back({"  reference + the client's libraries", ref, {}, libs});
        series.push_back({"  ... + text + the window icon", ref, {},
                          withText + QStringList{QStringLiteral("--icon"), QStringLiteral(ORVIX_ICON_FILE)}});
        series.push_back(
            {"  ... + the client's controls, plain", ref, {}, libs + QStringList{QStringLiteral("--controls")}});
    }
    const Series& empty = series[0];
    const Series& reference = series[1];
    const Series& measured = series[2];
    // The client's window size, from a run of its own before the warm-ups.
    const QSize size = Measure(x, measured).window;
    if (size.isEmpty()) {
        std::printf("start-up: the client showed no window\n");
        return 1;
    }
    for (Series& s : series)
        if (&s != &measured)
            s.args += QStringList{QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    std::printf("start-up: process start to the first shown window on Xvfb %s, %d runs each after a warm-up; "
                "every window %dx%d, the client's\n",
                qPrintable(x.display), runs, size.width(), size.height());
    std::fflush(stdout);
    for (Series& s : series) Measure(x, s);
    for (int i = 0; i < runs; ++i)
        for (Series& s : series) s.runs.push_back(Measure(x, s));
    for (const Series& s : series) Report(s);
    if (series.size() > 3) {
        const double base = Median(empty.Values(&Run::ms));
        std::printf("%-34s %+7.1f ms\n", series[3].name, Median(series[3].Values(&Run::ms)) - base);
        std::printf("%-34s %+7.1f ms\n", "  ... + text", Median(reference.Values(&Run::ms)) - Median(series[3].Values(&Run::ms)));
        std::printf("%-34s %+7.1f ms\n", "  ... + the window icon",
                    Median(series[4].Values(&Run::ms)) - Median(reference.Values(&Run::ms)));
        std::printf("%-34s %+7.1f ms\n", "  the client's own start-up work",
                    Median(measured.Values(&Run::ms)) - Median(series[4].Values(&Run::ms)));
        // The window's controls alone, against the line of text; and what the
        // client spends beyond them (fitting them to the font, its settings
        // and lists, its icon).
        const double controlsMs = Median(series[5].Values(&Run::ms));
        const double textMs = Median(reference.Values(&Run::ms));
        std::printf("%-34s %+7.1f ms (%.2fx the window with text)\n", "  the controls instead of the text",
                    controlsMs - textMs, controlsMs / textMs);
        std::printf("%-34s %+7.1f ms\n", "  the client beyond its controls",
                    Median(measured.Values(&Run::ms)) - controlsMs);
    }
    const double emptyMs = Median(empty.Values(&Run::ms));
    const double refMs = Median(reference.Values(&Run::ms));
    const double cli = Median(measured.Values(&Run::ms));
    const double refMem = Median(reference.Values(&Run::rssSettledKiB));
    const double cliMem = Median(measured.Values(&Run::rssSettledKiB));
    // Only the copied program should be there.
    if (QDir(programDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() > 1)
        std::printf("note: the client wrote files at start-up\n");
    if (emptyMs <= 0 || refMs <= 0 || cli <= 0 || refMem <= 0) {
        std::printf("goal: within %.1fx the window with text: not measured\n", kGoalRatio);
        return 1;
    }
    std::printf("for the record: %.2fx the empty window (%.1f ms against %.1f ms)\n", cli / emptyMs, cli, emptyMs);
    const double ratio = cli / refMs;
    const double memRatio = cliMem / refMem;
    const bool met = ratio <= kGoalRatio && memRatio <= kGoalMemoryRatio;
    std::printf("goal: within %.1fx the window with text: %.2fx (%.1f ms against %.1f ms), %s\n", kGoalRatio, ratio, cli,
                refMs, ratio <= kGoalRatio ? "met" : "MISSED");
    const double refCpu = Median(reference.Values(&Run::cpuMs));
    if (refCpu > 0)
        std::printf("      processor time up to the first show: %.2fx (%.1f ms against %.1f ms)\n",
                    Median(measured.Values(&Run::cpuMs)) / refCpu, Median(measured.Values(&Run::cpuMs)), refCpu);
    std::printf("goal: memory within %.2fx the window with text: %.2fx (%.1f MB against %.1f MB settled), %s\n",
                kGoalMemoryRatio, memRatio, cliMem / 1024, refMem / 1024, memRatio <= kGoalMemoryRatio ? "met" : "MISSED");
    return met ? 0 : 1;
#endif
}
