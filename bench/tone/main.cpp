// bench_tone: how fast the six event tones are made, for the record. A tone is
// made on the GUI thread each time its event sounds (the chirp at most once a
// tick), so making one must cost a small part of the time it then plays.
//
//   bench_tone [--seconds S]   (processor time per tone and path; default 1)
//
// Two paths per tone: the image alone (tone::Image), and the whole sound event
// through a real main window (file check, volume, image, hand-over to a sound
// output that plays nothing). The reference each is set against is the tone's
// own playing time, and the 250 ms tick in which the chirp is made.
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "../common/QuietPlatform.h"
#include "sound/ToneImage.h"

namespace {

// Counts the images handed over, so the work cannot be optimised away.
class CountingSound final : public SoundOutput {
public:
    bool PlayImage(const QByteArray& image, int) override {
        bytes += image.size();
        return false;
    }
    bool PlayFile(const QString&, int) override { return false; }
    qint64 bytes = 0;
};

// The six events with the default volumes (beep 67, maximum 67, chirp 60).
struct Tone {
    const char* name;
    TClientForm::SoundEvent event;
    qint32 frequency, durationMs, amplitude;
};
constexpr Tone kTones[] = {
    {"connect", TClientForm::SoundEvent::Connect, 2666, 64, 34},
    {"log-on", TClientForm::SoundEvent::Logon, 1666, 100, 67},
    {"attention", TClientForm::SoundEvent::Attention, 1500, 200, 67},
    {"alert", TClientForm::SoundEvent::Alert, 1666, 500, 67},
    {"chirp", TClientForm::SoundEvent::Chirp, 3666, 18, 60},
    {"disconnect", TClientForm::SoundEvent::Disconnect, 200, 50, 50},
};

// Processor time of this thread: other work on a shared machine does not
// count against the tones.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs `once` until it has used `seconds` of processor time (and at least 100
// times); returns the calls per processor second.
template <typename F>
double Rate(double seconds, F once) {
    const double start = ThreadSeconds();
    qint64 n = 0;
    while (n < 100 || ThreadSeconds() - start < seconds) {
        for (int i = 0; i < 10; ++i) once();
        n += 10;
    }
    return double(n) / (ThreadSeconds() - start);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tone synthesis benchmark"));
    parser.addHelpOption();
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Time per tone and path (default 1)."),
                                        QStringLiteral("s"), QStringLiteral("1"));
    parser.addOption(secondsOpt);
    parser.process(app);
    bool ok = false;
    const double seconds = parser.value(secondsOpt).toDouble(&ok);
    if (!ok || seconds <= 0) parser.showHelp(2);

    CountingSound sound;
    QuietWindows windows(&sound);
    TClientForm& form = windows.form();
    form.Beeponconnect1->setChecked(true);  // every event sounds; no sound files lie in the directory

    std::printf("tone: images per processor second for the six event tones (%.1f s per tone and path)\n", seconds);
    std::printf("%-11s %6s %5s %6s | %12s %9s | %12s %9s | %9s %9s\n", "event", "Hz", "ms", "bytes", "images/s",
                "us/image", "events/s", "us/event", "of play", "of tick");
    qint64 sink = 0;
    double worstShare = 0, chirpOfTick = 0;
    for (const Tone& t : kTones) {
        const qsizetype bytes = tone::Image(t.frequency, t.durationMs, t.amplitude).size();
        const double images = Rate(seconds, [&] { sink += tone::Image(t.frequency, t.durationMs, t.amplitude).size(); });
        const double events = Rate(seconds, [&] { form.PlaySoundEvent(t.event); });
        const double usEvent = 1e6 / events;
        // The reference: the time the tone plays, and the 250 ms tick.
        const double ofPlay = usEvent / (t.durationMs * 1000.0) * 100;
        const double ofTick = usEvent / 250000.0 * 100;
        worstShare = std::max(worstShare, ofPlay);
        if (t.event == TClientForm::SoundEvent::Chirp) chirpOfTick = ofTick;
        std::printf("%-11s %6d %5d %6lld | %12.0f %9.2f | %12.0f %9.2f | %8.3f%% %8.4f%%\n", t.name, t.frequency,
                    t.durationMs, static_cast<long long>(bytes), images, 1e6 / images, events, usEvent, ofPlay,
                    ofTick);
    }
    std::printf("reference: each tone's playing time, and the 250 ms Timer1 tick in which the chirp is made\n");
    std::printf("goal: for the record: the costliest event takes %.3f%% of its own playing time, the chirp %.4f%% "
                "of a tick\n",
                worstShare, chirpOfTick);
    // Keeps the results alive.
    if (sink + sound.bytes == 0) std::printf("no image was made\n");
    return 0;
}
