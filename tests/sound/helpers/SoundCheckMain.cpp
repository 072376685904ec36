// Drives the real sound output for the real-audio check: each scenario prints
// what the layer answered and exits 0 only when the answers were right. What
// reached the sound server is judged from a recording by the calling script.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "platform/PulseSoundOutput.h"
#include "sound/ToneImage.h"

namespace {

constexpr int kAsyncNoStop = SoundOutput::Async | SoundOutput::NoStop;

// Waits until our previous sound has ended: a silent image is only accepted
// under NoStop once nothing of ours plays any more.
bool WaitIdle(PulseSoundOutput& out) {
    const QByteArray silence = tone::Image(1000, 0, 0);
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (out.PlayImage(silence, SoundOutput::NoStop)) return true;
        QThread::msleep(10);
    }
    return false;
}

int Report(bool ok, const char* what) {
    std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s attention|file-sync PATH|exit-at-once|exit-playing|exit-idle|frozen|no-server\n", argv[0]);
        return 2;
    }
    const char* scenario = argv[1];
    PulseSoundOutput out;

    if (!std::strcmp(scenario, "attention")) {
        // The attention tone, then a long low tone offered while it plays: the
        // second must be dropped and the first must play whole.
        const bool first = out.PlayImage(tone::Image(1500, 200, 67), kAsyncNoStop);
        const bool second = out.PlayImage(tone::Image(440, 500, 67), kAsyncNoStop);
        std::printf("first=%d second=%d\n", first, second);
        const bool idle = WaitIdle(out);
        return Report(first && !second && idle, "attention");
    }
    if (!std::strcmp(scenario, "file-sync") && argc > 2) {
        // Synchronous file playback returns only once the file has finished, so
        // a sound offered right after it under NoStop is accepted.
        const bool played = out.PlayFile(QString::fromLocal8Bit(argv[2]), SoundOutput::NoStop);
        const bool next = out.PlayImage(tone::Image(1000, 0, 0), SoundOutput::NoStop);
        std::printf("played=%d next=%d\n", played, next);
        return Report(played && next, "file-sync");
    }
    if (!std::strcmp(scenario, "exit-at-once")) {
        // Leaves before the sound thread has even reached the server.
        return Report(out.PlayImage(tone::Image(1500, 300, 67), kAsyncNoStop), "exit-at-once");
    }
    if (!std::strcmp(scenario, "exit-playing")) {
        // Leaves in the middle of the tone: the shutdown cuts it and must end
        // the sound thread cleanly.
        const bool started = out.PlayImage(tone::Image(1500, 300, 67), kAsyncNoStop);
        QThread::msleep(60);
        return Report(started, "exit-playing");
    }
    if (!std::strcmp(scenario, "exit-idle")) {
        const bool started = out.PlayImage(tone::Image(1500, 30, 67), kAsyncNoStop);
        return Report(started && WaitIdle(out), "exit-idle");
    }
    if (!std::strcmp(scenario, "frozen")) {
        // A server that accepts the connection and never answers holds only the
        // sound thread: the calls come back (the synchronous one after the
        // sound's length and its margin) and the exit does not wait for it.
        QElapsedTimer clock;
        clock.start();
        const bool async = out.PlayImage(tone::Image(1500, 100, 67), kAsyncNoStop);
        const qint64 asyncMs = clock.restart();
        const bool sync = out.PlayImage(tone::Image(1500, 100, 67), 0);
        const qint64 syncMs = clock.restart();
        std::printf("async=%d after %lld ms, second=%d after %lld ms\n", async, asyncMs, sync, syncMs);
        return Report(async && !sync, "frozen");
    }
    if (!std::strcmp(scenario, "no-server")) {
        // Without a server nothing plays, and every call comes back.
        const bool sync = out.PlayImage(tone::Image(1500, 200, 67), SoundOutput::NoStop);
        out.PlayImage(tone::Image(1500, 200, 67), kAsyncNoStop);
        out.PlayFile(QStringLiteral("/nonexistent/Alert.Wav"), SoundOutput::NoStop);
        return Report(!sync, "no-server");
    }
    std::fprintf(stderr, "unknown scenario %s\n", scenario);
    return 2;
}
