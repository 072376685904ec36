// bench_idle: what a connected client costs while nothing arrives.
//
//   bench_idle [--seconds S] [--reference-seconds R] [--reconnect]
//
// A real main window (offscreen unless QT_QPA_PLATFORM says otherwise) in a
// fresh program directory, as at a first start, connects to a loopback peer
// that accepts and then sends nothing. Over S seconds (default 30) it prints
// the processor time used, as a share of one core (goal: under 0.1 %), and the
// wake-ups per second: the context switches of every thread (a thread that
// sleeps until something happens switches once per wake-up), the timers that
// fired, and the passes of the GUI thread's event loop by their cause (the
// first timer or event of the pass) with the time each cause kept the thread
// busy. The references, in the same run: an empty Qt Widgets window idling for
// R seconds (default 10), and the same window with a timer every 250 ms that
// does nothing, what a window woken four times a second costs on this
// machine (the client's Timer1 beats as often, but sleeps through the beats
// of an idle window until its clocks change). The focused window's caret
// blinks until the window has had no input for ten seconds, counted from its
// creation here, and then rests.
// With --reconnect "Auto reconnect" is on (its timer runs every 10 s).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../common/QuietPlatform.h"
#include "platform/ClientSocket.h"
#include "platform/PulseSoundOutput.h"
#include "platform/TickTimer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kGoalPercent = 0.1;

// Accepts one connection and reads whatever comes, never answering. Its
// thread sleeps in the kernel while nothing arrives.
class SilentPeer {
public:
    SilentPeer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            conn_ = ::accept(listen_, nullptr, nullptr);
            if (conn_ < 0) return;
            char buf[4096];
            for (ssize_t n; (n = ::recv(conn_, buf, sizeof buf, 0)) > 0;) received += n;
        });
    }
    ~SilentPeer() {
        ::shutdown(listen_, SHUT_RDWR);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (conn_ >= 0) ::close(conn_);
        if (listen_ >= 0) ::close(listen_);
    }
    quint16 port = 0;
    std::atomic<qint64> received{0};

private:
    int listen_ = -1;
    std::atomic<int> conn_{-1};
    std::thread thread_;
};

// Processor time and context switches of the whole process and of each thread.
struct Usage {
    double cpuSeconds = 0;
    std::map<QString, std::pair<qint64, qint64>> switches;  // thread -> voluntary, involuntary

    static Usage Now() {
        Usage u;
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        u.cpuSeconds = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            QFile status(tasks.filePath(tid + QStringLiteral("/status")));
            if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
            const QString name = QString::fromUtf8(comm.readAll().trimmed()) + QLatin1Char('/') + tid;
            qint64 vol = 0, invol = 0;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:")) vol = line.mid(24).trimmed().toLongLong();
                if (line.startsWith("nonvoluntary_ctxt_switches:")) invol = line.mid(27).trimmed().toLongLong();
            }
            u.switches[name] = {vol, invol};
        }
        return u;
    }
};

// What wakes the GUI thread's loop, and how long each cause keeps it busy.
// The loop announces each time it is about to block; what it handles between
// one such announcement and the next is one wake-up. A wake-up is blamed on
// the first timer (by name) it delivers or, without one, on the first other
// event; its busy time runs from that first event to the next announcement.
class WakeMeter : public QObject {
public:
    explicit WakeMeter(std::map<const QObject*, QString> names) : names_(std::move(names)) {
        auto* d = QAbstractEventDispatcher::instance();
        connect(d, &QAbstractEventDispatcher::awake, this, [this] {
            if (periodOpen_ && !woke_) {
                woke_ = true;
                firstAt_ = SteadyClock::now();
            }
        });
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!counting_) return;
            if (periodOpen_ && woke_) {
                ++wakes;
                Cause& c = causes[cause_.isEmpty() ? QStringLiteral("(no event)") : cause_];
                ++c.wakes;
                c.busy += SteadyClock::now() - firstAt_;
            }
            periodOpen_ = true;
            woke_ = false;
            cause_.clear();
            causeIsTimer_ = false;
        });
        QCoreApplication::instance()->installEventFilter(this);
    }
    void Start() {
        wakes = 0;
        causes.clear();
        timerEvents.clear();
        paints.clear();
        periodOpen_ = false;
        counting_ = true;
    }
    void Stop() { counting_ = false; }

    struct Cause {
        qint64 wakes = 0;
        SteadyClock::duration busy{};
    };
    qint64 wakes = 0;
    std::map<QString, Cause> causes;
    std::map<QString, qint64> timerEvents;
    struct Paint {
        qint64 count = 0;
        qint64 pixels = 0;
    };
    std::map<QString, Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!counting_ || !periodOpen_) return false;
        if (!woke_) {
            woke_ = true;
            firstAt_ = SteadyClock::now();
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // What is painted: each widget's paints and the area they cover.
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            Paint& p = paints[WidgetName(static_cast<QWidget*>(watched))];
            ++p.count;
            p.pixels += qint64(r.width()) * r.height();
        }
        const bool timer = event->type() == QEvent::Timer;
        if (timer) ++timerEvents[TimerName(watched)];
        if (!cause_.isEmpty() && !(timer && !causeIsTimer_)) return false;
        cause_ = timer ? TimerName(watched)
                       : QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type())) +
                             QStringLiteral(" to ") + QString::fromLatin1(watched->metaObject()->className());
        causeIsTimer_ = timer;
        return false;
    }

private:
    static QString WidgetName(const QWidget* w) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty()) name += QLatin1Char(' ') + w->objectName();
        return name;
    }
    QString TimerName(const QObject* o) const {
        const auto it = names_.find(o);
        if (it != names_.end()) return it->second;
        QString name = QStringLiteral("timer of ") + QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty()) name += QLatin1Char(' ') + o->objectName();
        if (o->parent()) name += QStringLiteral(" in ") + QString::fromLatin1(o->parent()->metaObject()->className());
        return name;
    }

    std::map<const QObject*, QString> names_;
    bool counting_ = false;
    bool periodOpen_ = false;  // an announcement has been seen; a wake-up may follow
    bool woke_ = false;        // something ran since the announcement
    bool causeIsTimer_ = false;
    QString cause_;
    SteadyClock::time_point firstAt_;
};

void RunLoopFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double seconds = 0, cpuPercent = 0, wakesPerSecond = 0, switchesPerSecond = 0;
};

// Measures `seconds` of idling and prints the figures under `label`.
Figures Measure(const char* label, double seconds, WakeMeter& meter) {
    RunLoopFor(1.0);  // first paints and late events settle first
    const Usage before = Usage::Now();
    const auto start = SteadyClock::now();
    meter.Start();
    RunLoopFor(seconds);
    meter.Stop();
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const Usage after = Usage::Now();

    Figures f;
    f.seconds = wall;
    f.cpuPercent = (after.cpuSeconds - before.cpuSeconds) / wall * 100;
    f.wakesPerSecond = double(meter.wakes) / wall;
    qint64 allSwitches = 0;
    std::printf("%s: %.1f s, processor time %.1f ms = %.3f%% of one core, %.2f GUI loop passes/s\n", label, wall,
                (after.cpuSeconds - before.cpuSeconds) * 1000, f.cpuPercent, f.wakesPerSecond);
    for (const auto& [thread, counts] : after.switches) {
        const auto it = before.switches.find(thread);
        const qint64 vol = counts.first - (it == before.switches.end() ? 0 : it->second.first);
        const qint64 invol = counts.second - (it == before.switches.end() ? 0 : it->second.second);
        allSwitches += vol + invol;
        if (vol + invol > 0)
            std::printf("  thread %-24s %7.2f context switches/s (%lld voluntary, %lld involuntary)\n",
                        qPrintable(thread), double(vol + invol) / wall, static_cast<long long>(vol),
                        static_cast<long long>(invol));
    }
    f.switchesPerSecond = double(allSwitches) / wall;
    std::printf("  wake-ups: %.2f/s (context switches of all threads)\n", f.switchesPerSecond);
    for (const auto& [timer, n] : meter.timerEvents)
        std::printf("  timer %-47s %7.2f/s\n", qPrintable(timer), double(n) / wall);
    for (const auto& [widget, p] : meter.paints)
        std::printf("  paint of %-44s %7.2f/s, %lld pixels each\n", qPrintable(widget), double(p.count) / wall,
                    static_cast<long long>(p.pixels / std::max<qint64>(p.count, 1)));
    std::vector<std::pair<QString, WakeMeter::Cause>> causes(meter.causes.begin(), meter.causes.end());
    std::sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second.busy > b.second.busy; });
    for (const auto& [cause, c] : causes)
        std::printf("  pass for %-44s %7.2f/s, busy %8.3f ms in all (%.1f us per pass)\n", qPrintable(cause),
                    double(c.wakes) / wall, std::chrono::duration<double, std::milli>(c.busy).count(),
                    std::chrono::duration<double, std::micro>(c.busy).count() / double(std::max<qint64>(c.wakes, 1)));
    std::fflush(stdout);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Idle cost of a connected client"));
    parser.addHelpOption();
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Idle time measured (default 30)."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption refOpt(QStringLiteral("reference-seconds"),
                                    QStringLiteral("Idle time of the empty reference window (default 10)."),
                                    QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption reconnectOpt(QStringLiteral("reconnect"), QStringLiteral("Turn \"Auto reconnect\" on."));
    const QCommandLineOption unfocusedOpt(QStringLiteral("unfocused"),
                                          QStringLiteral("Another window has the focus while the client idles."));
    parser.addOptions({secondsOpt, refOpt, reconnectOpt, unfocusedOpt});
    parser.process(app);
    bool ok1 = false, ok2 = false;
    const double seconds = parser.value(secondsOpt).toDouble(&ok1);
    const double refSeconds = parser.value(refOpt).toDouble(&ok2);
    if (!ok1 || !ok2 || seconds <= 0 || refSeconds < 0) parser.showHelp(2);
    const bool reconnect = parser.isSet(reconnectOpt);
    const bool unfocused = parser.isSet(unfocusedOpt);

    std::printf("idle: a connected client with nothing arriving, %s, \"Auto reconnect\" %s, platform %s\n",
                "chat mode", reconnect ? "on" : "off", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);

    Figures reference, ticking;
    if (refSeconds > 0) {
        QWidget empty;
        empty.resize(498, 460);
        empty.show();
        WakeMeter meter({});
        reference = Measure("reference (an empty Qt Widgets window)", refSeconds, meter);
        QTimer tick;
        tick.setInterval(250);
        QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
        tick.start();
        WakeMeter tickMeter({{&tick, QStringLiteral("the 250 ms timer")}});
        ticking = Measure("reference (the same window, a timer every 250 ms doing nothing)", refSeconds, tickMeter);
    }

    // The real sound output: its waiting sound thread is part of what an idle
    // client costs.
    PulseSoundOutput sound;
    QuietWindows windows(&sound);
    TClientForm& form = windows.form();

    SilentPeer peer;
    if (peer.port == 0) {
        std::printf("idle: cannot listen on loopback\n");
        return 2;
    }
    form.ServerEdit->setText(QStringLiteral("127.0.0.1"));
    form.PortEdit->setText(QString::number(peer.port));
    form.UserEd->setText(QStringLiteral("bench"));
    form.ReconnectChk->setChecked(reconnect);
    form.ConnectBtnClick();
    if (form.CliSocket->State() != SocketState::wsConnected) {
        std::printf("idle: the client did not connect\n");
        return 2;
    }

    // Another window takes the focus, as when the user works elsewhere.
    QWidget other;
    if (unfocused) {
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        RunLoopFor(0.5);
        std::printf("idle: the client's window is %s\n", form.isActiveWindow() ? "still active" : "not active");
    }

    WakeMeter meter({{form.Timer1->Waker(), QStringLiteral("Timer1 (drain and clocks, 250 ms beats)")},
                     {form.Reconnect, QStringLiteral("Reconnect (keep-alive and reconnect)")}});
    const Figures client = Measure("client", seconds, meter);

    if (refSeconds > 0)
        std::printf("reference: the empty window used %.3f%% of one core and woke %.2f times/s\n",
                    reference.cpuPercent, reference.switchesPerSecond);
    if (refSeconds > 0)
        std::printf("reference: with a timer every 250 ms it used %.3f%% of one core and woke %.2f times/s\n",
                    ticking.cpuPercent, ticking.switchesPerSecond);
    std::printf("client: %.3f%% of one core, %.2f wake-ups/s\n", client.cpuPercent, client.switchesPerSecond);
    const bool met = client.cpuPercent < kGoalPercent;
    std::printf("goal: under %.1f%% of one core: %.3f%%, %s\n", kGoalPercent, client.cpuPercent, met ? "met" : "MISSED");
    form.CliSocket->Close();
    return met ? 0 : 1;
}
