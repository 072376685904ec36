// The six sound events and the tone synthesizer of the main window.
#include <QAction>
#include <QFileInfo>
#include <array>

#include "app/ClientForm.h"
#include "common/ProgramFile.h"
#include "platform/Clock.h"
#include "platform/SoundOutput.h"
#include "sound/ToneImage.h"

namespace {

enum class Loudness { Beep, HalfBeep, ThreeQuarterBeep, Max, Chirp };

// Every sound plays in the background: most are started by received lines,
// and no line from a chat user may make the window wait (a stream of alerts
// would otherwise freeze it).
struct EventSound {
    TClientForm::SoundEvent event;
    const char* fileName;   // looked for in the program directory, exact name
    bool soundsWhenOff;     // plays its tone even with sound effects off
    qint32 frequency;
    qint32 durationMs;
    Loudness loudness;
};

using E = TClientForm::SoundEvent;
constexpr std::array<EventSound, 6> kEvents{{
    {E::Connect, "Connect.Wav", false, 2666, 64, Loudness::HalfBeep},
    {E::Logon, "Logon.Wav", false, 1666, 100, Loudness::Beep},
    {E::Attention, "Beep.Wav", false, 1500, 200, Loudness::Beep},
    {E::Alert, "Alert.Wav", false, 1666, 500, Loudness::Max},
    {E::Chirp, "Chirp.Wav", true, 3666, 18, Loudness::Chirp},
    {E::Disconnect, "Disconnect.Wav", true, 200, 50, Loudness::ThreeQuarterBeep},
}};

} // namespace

void TClientForm::PlayTone(qint32 frequency, qint32 durationMs, qint32 amplitude) {
    if (!tone::FrequencyAllowed(frequency)) return;
    if (amplitude > MaxVolume) amplitude = MaxVolume;
    LastToneTime = env_.clock ? env_.clock->Now() : QDateTime::currentDateTime();
    try {
        const QByteArray image = tone::Image(frequency, durationMs, amplitude);
        // With NoStop a successful start means nothing else plays any more, so
        // the image kept for the previous tone can go. An image that did not
        // start is dropped at once.
        if (env_.sound && env_.sound->PlayImage(image, SoundOutput::Async | SoundOutput::NoStop))
            RetainedToneImage = image;
    } catch (...) {
        SetStatus(QStringLiteral("Sound error"));
    }
}

// The connect, log-on, attention and alert sounds are silent with sound effects
// off. Their callers test the check mark too, but the test lives here as well so
// that no caller can make them sound by forgetting it.
void TClientForm::PlaySoundEvent(SoundEvent event) {
    const EventSound* sound = nullptr;
    for (const EventSound& e : kEvents)
        if (e.event == event) sound = &e;
    if (!sound) return;

    const bool effectsOn = Beeponconnect1 && Beeponconnect1->isChecked();
    if (!effectsOn && !sound->soundsWhenOff) return;

    if (effectsOn) {
        const QString path = programfile::Find(AppDir, QString::fromLatin1(sound->fileName));
        if (QFileInfo(path).isFile()) {
            // A file that is there but cannot be played stays silent: no tone
            // stands in for it.
            try {
                if (env_.sound && env_.sound->PlayFile(path, SoundOutput::Async | SoundOutput::NoStop))
                    RetainedToneImage.clear();
            } catch (...) {
            }
            return;
        }
    }

    qint32 amplitude = BeepVolume;
    switch (sound->loudness) {
    case Loudness::Beep: amplitude = BeepVolume; break;
    case Loudness::HalfBeep: amplitude = tone::RoundHalfEven(BeepVolume * 0.5); break;
    case Loudness::ThreeQuarterBeep: amplitude = tone::RoundHalfEven(BeepVolume * 0.75); break;
    case Loudness::Max: amplitude = MaxVolume; break;
    case Loudness::Chirp: amplitude = ChirpVolume; break;
    }
    PlayTone(sound->frequency, sound->durationMs, amplitude);
}
