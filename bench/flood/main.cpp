// bench_flood: how fast a real main window takes in a flood of chat lines, set
// beside the time ncat needs to receive the very same stream.
//
//   bench_flood [--lines N] [--telnet] [--term 0|1|2] [--log] [--no-ncat]
//               [--timeout SECONDS] [--high-water LINES] [--early-drain] [--tls]
//               [--phase MS]
//
// --tls sends the stream over TLS: ncat ends the TLS connection in front of the
// sender (see TlsFront.h), the window connects to tls://localhost, and the
// reference is ncat receiving through the same kind of front.
//
// --phase starts the stream MS milliseconds before a beat of Timer1 (0 to its
// interval), rather than wherever the window's start left the beats: the last
// lines wait for the first beat after the processing ends, so a sweep of
// phases shows the best and the worst case of the tick's wait.
//
// --high-water and --early-drain are experiments on the flow control of the
// receive half: they show what a different mark or an extra early tick would
// buy (the window itself now drains at once when its queue reaches the mark).
//
// The client's time runs from the first byte the sender writes to the end of
// the Timer1 tick that showed the last line (an early drain, which a full
// queue starts, handles lines but leaves showing them to the next tick). Also printed: lines per second, the longest tick
// (Timer1's and the early drain's), and the peak resident memory of the process
// (the sender thread makes its lines as it goes, so it adds nothing that grows
// with N). Goals: within the 250 ms tick plus 3 times ncat's time, no tick
// over 250 ms, and a peak that stays the same when N grows (compare a run of
// 100000 with one of 1000000). scripts/bench.sh also sets the processor time
// of runs side by side: with "Log chat" against without, and on a real X
// server (QT_QPA_PLATFORM=xcb) against the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/resource.h>

#include "../common/QuietPlatform.h"
#include "FloodSender.h"
#include "TlsFront.h"
#include "app/ChatDisplay.h"
#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "platform/TickTimer.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 StatusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Times each Timer1 tick: the event filter sees the timer event before the
// window's handler runs, and the slot connected after the window's own runs
// right after it.
class TickMeter : public QObject {
public:
    std::function<void()> afterTick;
    SteadyClock::duration longest{};
    int ticks = 0;

    void Attach(QTimer* timer) {
        timer->installEventFilter(this);
        connect(timer, &QTimer::timeout, this, [this] { Ended(); });
    }
    void Attach(TickTimer* timer) {
        timer->Waker()->installEventFilter(this);
        connect(timer, &TickTimer::timeout, this, [this] { Ended(); });
    }
    // A tick run by other means than the timer.
    void Measure(const std::function<void()>& tick) {
        start_ = SteadyClock::now();
        tick();
        Ended();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) start_ = SteadyClock::now();
        return false;
    }

private:
    void Ended() {
        longest = std::max(longest, SteadyClock::now() - start_);
        ++ticks;
        if (afterTick) afterTick();
    }

    SteadyClock::time_point start_ = SteadyClock::now();
};

struct Options {
    FloodStream stream;
    bool telnet = false;
    bool logChat = false;
    bool ncat = true;
    int timeoutSeconds = 1800;
    qint64 highWater = 0;  // 0: the window's own setting
    bool earlyDrain = false;
    bool tls = false;
    int phaseMs = -1;  // -1: the beats stay where the window's start put them
};

// Where a reader connects for the stream of `sender`: the sender itself, or a
// TLS front before it. 0 on failure.
quint16 ReaderPort(const Options& o, quint16 senderPort, TlsFront& front) {
    if (!o.tls) return senderPort;
    const quint16 port = front.MakeCertificate() ? front.Start(senderPort) : 0;
    if (port == 0) std::fprintf(stderr, "tls: %s\n", qPrintable(front.error()));
    return port;
}

struct NcatResult {
    double seconds = -1;  // negative when ncat could not be run
    double cpuSeconds = 0;
};

// ncat's time for the same stream.
NcatResult RunNcat(const Options& o) {
    NcatResult r;
    const QString ncat = QStandardPaths::findExecutable(QStringLiteral("ncat"));
    if (ncat.isEmpty()) return r;
    FloodSender sender(o.stream);
    const quint16 port = sender.Listen();
    if (port == 0) return r;
    TlsFront front;
    const quint16 readerPort = ReaderPort(o, port, front);
    if (readerPort == 0) return r;
    sender.Start(true);
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--recv-only"), QStringLiteral("127.0.0.1"), QString::number(readerPort)};
    if (o.tls) args.prepend(QStringLiteral("--ssl"));
    p.start(ncat, args);
    if (!p.waitForFinished(o.timeoutSeconds * 1000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    const auto end = SteadyClock::now();
    if (!sender.sent) return r;
    r.seconds = Seconds(end - sender.firstByte);
    r.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return r;
}

struct ClientResult {
    bool finished = false;
    double seconds = 0;
    double cpuSeconds = 0;  // the window's side only: the sender thread's share is taken out
    double longestTickMs = 0;
    int ticks = 0;
    qint64 hwmBeforeKiB = 0, hwmAfterKiB = 0, maxRssKiB = 0;
};

ClientResult RunClient(const Options& o) {
    ClientResult r;
    QuietWindows windows;
    TClientForm& form = windows.form();

    form.TelNetChk->setChecked(o.telnet);
    form.TermGrp->SetItemIndex(o.stream.termMode);
    form.Logchat1->setChecked(o.logChat);
    form.ReconnectChk->setChecked(false);
    form.UserEd->setText(QStringLiteral("bench"));
    if (o.highWater > 0) form.IncomingHighWater = size_t(o.highWater);

    FloodSender sender(o.stream);
    const quint16 port = sender.Listen();
    if (port == 0) return r;
    TlsFront front;
    const quint16 readerPort = ReaderPort(o, port, front);
    if (readerPort == 0) return r;
    if (o.tls) front.TrustCertificate();
    form.ServerEdit->setText(o.tls ? QStringLiteral("tls://localhost") : QStringLiteral("127.0.0.1"));
    form.PortEdit->setText(QString::number(readerPort));

    // The last line carries a number no other line has.
    const QString lastMark = QStringLiteral("line %1 ").arg(o.stream.lines - 1, 7, 10, QLatin1Char('0'));
    QEventLoop loop;
    TickMeter meter;
    SteadyClock::time_point end;
    meter.afterTick = [&] {
        if (!sender.sent || !form.IncomingLines.empty()) return;
        // Shown: in the widget's own text, not only in the display's model.
        QTextBlock block = form.DisplayMemo->document()->lastBlock();
        for (int i = 0; i < 5 && block.isValid(); ++i, block = block.previous()) {
            if (block.text().contains(lastMark)) {
                end = SteadyClock::now();
                r.finished = true;
                loop.quit();
                return;
            }
        }
    };
    meter.Attach(form.Timer1);
    // The drain that a full queue starts at once is a tick like the timer's.
    meter.Attach(form.EarlyDrainTimer());
    bool earlyPending = false;
    if (o.earlyDrain) {
        // What the receive half could do instead of waiting for the timer: once
        // it stops reading at the high-water mark, have a tick run right away.
        auto received = form.CliSocket->OnDataAvailable;
        form.CliSocket->OnDataAvailable = [&, received](quint16 errCode) {
            received(errCode);
            if (earlyPending || form.IncomingLines.size() < form.IncomingHighWater) return;
            earlyPending = true;
            QTimer::singleShot(0, &form, [&] {
                earlyPending = false;
                if (!form.Draining) meter.Measure([&] { form.Guarded([&] { form.Timer1Timer(); }); });
            });
        };
    }

    if (o.phaseMs >= 0) {
        // Timer1's beats keep their places while it sleeps, so a restart now
        // puts one phaseMs after the moment the stream starts, give or take
        // the few milliseconds a coarse timer may move.
        form.Timer1->start();
        QEventLoop wait;
        QTimer::singleShot(form.Timer1->interval() - o.phaseMs, Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
    }
    r.hwmBeforeKiB = StatusKiB("VmHWM:");
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    sender.Start(false);
    form.ConnectBtnClick();
    QTimer::singleShot(o.timeoutSeconds * 1000, &loop, &QEventLoop::quit);
    if (!r.finished) loop.exec();
    if (r.finished) {
        r.seconds = Seconds(end - sender.firstByte);
        r.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore - sender.cpuSeconds;
    }
    r.longestTickMs = Seconds(meter.longest) * 1000;
    r.ticks = meter.ticks;
    r.hwmAfterKiB = StatusKiB("VmHWM:");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r.maxRssKiB = usage.ru_maxrss;
    sender.Release();
    form.DisconnectButtonClick();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Flood benchmark for the chat display path"));
    parser.addHelpOption();
    const QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("Number of lines (default 1000000)."),
                                      QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption telnetOpt(QStringLiteral("telnet"), QStringLiteral("TelNet mode instead of chat mode."));
    const QCommandLineOption termOpt(QStringLiteral("term"), QStringLiteral("Terminator: 0 CR LF, 1 CR, 2 <EOR>."),
                                     QStringLiteral("mode"), QStringLiteral("0"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Turn \"Log chat\" on."));
    const QCommandLineOption noNcatOpt(QStringLiteral("no-ncat"), QStringLiteral("Skip the ncat reference run."));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"), QStringLiteral("Give up after this many seconds."),
                                        QStringLiteral("s"), QStringLiteral("1800"));
    const QCommandLineOption highWaterOpt(QStringLiteral("high-water"),
                                          QStringLiteral("Queue length at which reading pauses (default: the window's)."),
                                          QStringLiteral("lines"), QStringLiteral("0"));
    const QCommandLineOption earlyOpt(QStringLiteral("early-drain"),
                                      QStringLiteral("Experiment: run a tick as soon as the queue reaches the "
                                                     "high-water mark instead of waiting for the timer."));
    const QCommandLineOption tlsOpt(QStringLiteral("tls"), QStringLiteral("Send the stream over TLS."));
    const QCommandLineOption phaseOpt(QStringLiteral("phase"),
                                      QStringLiteral("Start the stream this long before a beat of Timer1 (0 to 250)."),
                                      QStringLiteral("ms"), QStringLiteral("-1"));
    parser.addOptions(
        {linesOpt, telnetOpt, termOpt, logOpt, noNcatOpt, timeoutOpt, highWaterOpt, earlyOpt, tlsOpt, phaseOpt});
    parser.process(app);

    Options o;
    bool ok = false;
    o.stream.lines = parser.value(linesOpt).toLongLong(&ok);
    if (!ok || o.stream.lines < 1) parser.showHelp(2);
    o.stream.termMode = parser.value(termOpt).toInt(&ok);
    if (!ok || o.stream.termMode < 0 || o.stream.termMode > 2) parser.showHelp(2);
    o.timeoutSeconds = parser.value(timeoutOpt).toInt(&ok);
    if (!ok || o.timeoutSeconds < 1) parser.showHelp(2);
    o.highWater = parser.value(highWaterOpt).toLongLong(&ok);
    if (!ok || o.highWater < 0) parser.showHelp(2);
    o.earlyDrain = parser.isSet(earlyOpt);
    o.telnet = parser.isSet(telnetOpt);
    o.logChat = parser.isSet(logOpt);
    o.tls = parser.isSet(tlsOpt);
    o.ncat = !parser.isSet(noNcatOpt);
    o.phaseMs = parser.value(phaseOpt).toInt(&ok);
    if (!ok || o.phaseMs < -1 || o.phaseMs > 250) parser.showHelp(2);

    static const char* const termNames[] = {"CR LF", "CR", "<EOR>"};
    const qint64 bytes = o.stream.TotalBytes();
    std::printf("flood: %lld lines, %lld bytes (%.1f per line), %s mode, terminator %s, chat log %s, %s%s\n",
                o.stream.lines, bytes, double(bytes) / double(o.stream.lines), o.telnet ? "TelNet" : "chat",
                termNames[o.stream.termMode], o.logChat ? "on" : "off", o.tls ? "over TLS" : "plain TCP",
                o.highWater > 0 ? qPrintable(QStringLiteral(", high water %1 lines").arg(o.highWater)) : "");
    if (o.earlyDrain) std::printf("flood: experiment: a tick runs as soon as the queue is full\n");
    if (o.phaseMs >= 0) std::printf("flood: the stream starts %d ms before a beat of Timer1\n", o.phaseMs);
    std::fflush(stdout);

    const NcatResult n = o.ncat ? RunNcat(o) : NcatResult{};
    const double ncat = n.seconds;
    const ClientResult c = RunClient(o);

    if (c.finished)
        std::printf("client: %.3f s from the first byte to the drain of the last line, %.0f lines/s, %.1f MB/s\n",
                    c.seconds, double(o.stream.lines) / c.seconds, double(bytes) / c.seconds / 1e6);
    else
        std::printf("client: the last line was not shown within %d s\n", o.timeoutSeconds);
    if (c.finished)
        std::printf("client: %.3f s of CPU time (the sender thread's excluded), %.3f us per line\n", c.cpuSeconds,
                    c.cpuSeconds * 1e6 / double(o.stream.lines));
    std::printf("client: longest Timer1 tick %.1f ms over %d ticks\n", c.longestTickMs, c.ticks);
    std::printf("client: peak resident memory %.1f MB (%.1f MB before the stream; ru_maxrss %.1f MB)\n",
                double(c.hwmAfterKiB) / 1024, double(c.hwmBeforeKiB) / 1024, double(c.maxRssKiB) / 1024);
    if (ncat >= 0)
        std::printf("ncat:   %.3f s for the same stream (--recv-only to /dev/null), %.3f s of CPU time\n", ncat,
                    n.cpuSeconds);
    else if (o.ncat)
        std::printf("ncat:   could not be run\n");

    bool met = c.finished;
    if (c.finished && ncat > 0) {
        // The tick shows received lines at most 250 ms late by design; beyond
        // that wait the client should keep up with ncat within three times.
        const double bound = 0.25 + 3 * ncat;
        std::printf("goal:   within the 250 ms tick + 3x ncat (%.3f s): %.3f s, %s (%.1fx ncat)\n", bound, c.seconds,
                    c.seconds <= bound ? "met" : "MISSED", c.seconds / ncat);
        met = met && c.seconds <= bound;
        // On a shared machine the wall-clock ratio moves with the load; the CPU
        // ratio says what the client itself costs.
        if (n.cpuSeconds > 0)
            std::printf("        CPU time against ncat's: %.1fx\n", c.cpuSeconds / n.cpuSeconds);
    }
    std::printf("goal:   no tick over 250 ms: %s\n", c.longestTickMs <= 250 ? "met" : "MISSED");
    met = met && c.longestTickMs <= 250;
    std::printf("goal:   memory flat in N: growth during the stream %.1f MB (compare runs with different --lines)\n",
                double(c.hwmAfterKiB - c.hwmBeforeKiB) / 1024);
    return met ? 0 : 1;
}
