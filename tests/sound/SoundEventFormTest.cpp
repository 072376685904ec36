#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QStatusBar>
#include <stdexcept>

#include "app/AboutBox.h"
#include "app/HelpFrm.h"
#include "sound/ToneImage.h"
#include "support/FormFixture.h"

namespace {

using Ev = TClientForm::SoundEvent;
constexpr int kAsyncNoStop = SoundOutput::Async | SoundOutput::NoStop;

struct EventCase {
    Ev event;
    const char* file;
    int fileFlags;
    qint32 frequency, durationMs;
};
const EventCase kEvents[] = {
    {Ev::Connect, "Connect.Wav", kAsyncNoStop, 2666, 64},
    {Ev::Logon, "Logon.Wav", kAsyncNoStop, 1666, 100},
    {Ev::Attention, "Beep.Wav", kAsyncNoStop, 1500, 200},
    {Ev::Alert, "Alert.Wav", kAsyncNoStop, 1666, 500},
    {Ev::Chirp, "Chirp.Wav", kAsyncNoStop, 3666, 18},
    {Ev::Disconnect, "Disconnect.Wav", kAsyncNoStop, 200, 50},
};
bool SoundsWhenOff(Ev e) { return e == Ev::Chirp || e == Ev::Disconnect; }

class SoundEvents : public ::testing::Test {
protected:
    FormHarness h;
    TClientForm* form = nullptr;
    const QDateTime startTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));

    void Start(bool effects) {
        h.clock.fixed = std::make_unique<QDateTime>(startTime);
        form = &h.Start();
        form->Beeponconnect1->setChecked(effects);
        form->MaxVolume = 67;
        form->ChirpVolume = 60;
        form->BeepVolume = 67;
        h.sound.calls.clear();
        h.clock.fixed = std::make_unique<QDateTime>(startTime.addSecs(90));
    }
    // What the sound output was asked to play for one event.
    std::vector<RecordingSound::Call> Play(Ev event) {
        h.sound.calls.clear();
        form->PlaySoundEvent(event);
        return h.sound.calls;
    }
    void PutAllFiles() {
        for (const EventCase& c : kEvents) h.WriteFile(QString::fromLatin1(c.file), tone::Image(c.frequency, c.durationMs, 20));
    }
};

} // namespace

// With no files each event plays its own tone, in the background, never
// cutting a sound that plays; the volumes feed the amplitudes (the connect and
// disconnect tones rounded half to even).
TEST_F(SoundEvents, TonesAndTheirLoudness) {
    Start(true);
    const struct {
        qint32 maxVolume, chirpVolume, beepVolume;
        qint32 amplitude[6];  // in the order of kEvents
    } volumes[] = {
        {67, 60, 67, {34, 67, 67, 67, 60, 50}},
        {100, 40, 65, {32, 65, 65, 100, 40, 49}},
        {127, 127, 127, {64, 127, 127, 127, 127, 95}},
    };
    for (const auto& v : volumes) {
        form->MaxVolume = v.maxVolume;
        form->ChirpVolume = v.chirpVolume;
        form->BeepVolume = v.beepVolume;
        for (int i = 0; i < 6; ++i) {
            const EventCase& c = kEvents[i];
            SCOPED_TRACE(testing::Message() << c.file << " with beep volume " << v.beepVolume);
            const auto calls = Play(c.event);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_FALSE(calls[0].isFile);
            EXPECT_EQ(calls[0].flags, kAsyncNoStop);
            EXPECT_EQ(calls[0].image, tone::Image(c.frequency, c.durationMs, v.amplitude[i]));
        }
    }
    EXPECT_EQ(form->LastToneTime, startTime.addSecs(90));
}

TEST_F(SoundEvents, FilesPlayInsteadOfTonesWithEffectsOn) {
    PutAllFiles();
    Start(true);
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.file);
        const auto calls = Play(c.event);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].isFile);
        EXPECT_EQ(calls[0].path, h.path(QString::fromLatin1(c.file)));
        EXPECT_EQ(calls[0].flags, c.fileFlags);
    }
    // A played file is no tone: the chirp decision's time stays.
    EXPECT_EQ(form->LastToneTime, startTime);
}

// With effects off only the chirp and the disconnect sound, and always as
// tones: their files are not even looked for.
TEST_F(SoundEvents, EffectsOffLeavesOnlyChirpAndDisconnectTones) {
    PutAllFiles();
    Start(false);
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.file);
        const auto calls = Play(c.event);
        if (!SoundsWhenOff(c.event)) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].isFile);
        EXPECT_EQ(calls[0].image.size(), 46 + tone::SampleCount(c.durationMs));
        EXPECT_EQ(calls[0].image, tone::Image(c.frequency, c.durationMs, c.event == Ev::Chirp ? 60 : 50));
    }
}

TEST_F(SoundEvents, FileThatCannotBePlayedGivesNoTone) {
    PutAllFiles();
    Start(true);
    h.sound.result = false;
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.file);
        const auto calls = Play(c.event);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].isFile);
    }
}

// A file of the event's name counts in any letter case (the exact spelling
// first); a longer name and a folder of that name are no sound file, and the
// tone plays.
TEST_F(SoundEvents, AFileOfTheNameInAnyLetterCaseCounts) {
    h.WriteFile(QStringLiteral("connect.wav"), tone::Image(1000, 10, 20));
    h.WriteFile(QStringLiteral("CONNECT.WAV"), tone::Image(1000, 10, 20));
    h.WriteFile(QStringLiteral("alert.wav"), tone::Image(1000, 10, 20));
    h.WriteFile(QStringLiteral("Alert.Wav"), tone::Image(1000, 10, 20));
    h.WriteFile(QStringLiteral("Beep.Wav.bak"), tone::Image(1000, 10, 20));
    QDir(h.dir()).mkdir(QStringLiteral("Logon.Wav"));
    Start(true);
    const struct {
        Ev event;
        QString file;  // empty: the tone plays
    } cases[] = {{Ev::Connect, QStringLiteral("CONNECT.WAV")},
                 {Ev::Alert, QStringLiteral("Alert.Wav")},
                 {Ev::Logon, QString()},
                 {Ev::Attention, QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto calls = Play(c.event);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].isFile, !c.file.isEmpty());
        if (!c.file.isEmpty()) {
            EXPECT_EQ(calls[0].path, h.path(c.file));
        }
    }
}

TEST_F(SoundEvents, ToneFrequencyCeilingAndLoudnessCeiling) {
    Start(true);
    const struct {
        qint32 frequency, durationMs, amplitude;
        bool plays;
        qint32 playedAmplitude;
    } cases[] = {
        {6615, 50, 60, true, 60},
        {6616, 50, 60, false, 0},
        {440, 100, 100, true, 67},   // lowered to MaxVolume
        {440, 100, -5, true, -5},    // no lower limit
        {1500, 0, 67, true, 67},     // an empty tone still starts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz " << c.durationMs << " ms " << c.amplitude);
        h.sound.calls.clear();
        const QDateTime before = form->LastToneTime;
        h.clock.fixed = std::make_unique<QDateTime>(before.addSecs(7));
        form->PlayTone(c.frequency, c.durationMs, c.amplitude);
        if (!c.plays) {
            EXPECT_TRUE(h.sound.calls.empty());
            EXPECT_EQ(form->LastToneTime, before);
            continue;
        }
        ASSERT_EQ(h.sound.calls.size(), 1u);
        EXPECT_EQ(h.sound.calls[0].flags, kAsyncNoStop);
        EXPECT_EQ(h.sound.calls[0].image, tone::Image(c.frequency, c.durationMs, c.playedAmplitude));
        EXPECT_EQ(form->LastToneTime, before.addSecs(7));
    }
}

// The last started tone's image is kept until a later sound starts; an image
// that did not start is not kept.
TEST_F(SoundEvents, RetainedImageFollowsStartedSounds) {
    h.WriteFile(QStringLiteral("Beep.Wav"), tone::Image(1000, 10, 20));
    Start(true);
    form->PlayTone(1500, 200, 67);
    const QByteArray first = tone::Image(1500, 200, 67);
    EXPECT_EQ(form->RetainedToneImage, first);

    h.sound.result = false;  // something still plays: the next tone does not start
    form->PlayTone(440, 100, 50);
    EXPECT_EQ(form->RetainedToneImage, first);
    form->PlaySoundEvent(Ev::Attention);  // the file does not start either
    EXPECT_EQ(form->RetainedToneImage, first);

    h.sound.result = true;
    form->PlayTone(440, 100, 50);
    EXPECT_EQ(form->RetainedToneImage, tone::Image(440, 100, 50));
    form->PlaySoundEvent(Ev::Attention);  // a started file releases it
    EXPECT_TRUE(form->RetainedToneImage.isEmpty());
}

namespace {

class FailingSound : public SoundOutput {
public:
    bool PlayImage(const QByteArray&, int) override { throw std::runtime_error("device gone"); }
    bool PlayFile(const QString&, int) override { throw std::runtime_error("device gone"); }
};

} // namespace

// A failing tone ends in "Sound error" on the status bar and goes no further;
// a failing file stays silent.
TEST(SoundEventErrors, FailingToneReportsSoundError) {
    FailingSound sound;
    FormHarness h;
    FormEnvironment env = h.Env();
    env.sound = &sound;
    TClientForm& form = h.Create(env);
    form.Beeponconnect1->setChecked(true);

    form.SetStatus(QStringLiteral("before"));
    EXPECT_NO_THROW(form.PlaySoundEvent(Ev::Logon));
    EXPECT_EQ(form.Sbar->currentMessage(), QStringLiteral("Sound error"));

    h.WriteFile(QStringLiteral("Chirp.Wav"), tone::Image(1000, 10, 20));
    form.SetStatus(QStringLiteral("before"));
    EXPECT_NO_THROW(form.PlaySoundEvent(Ev::Chirp));
    EXPECT_EQ(form.Sbar->currentMessage(), QStringLiteral("before"));
    EXPECT_TRUE(h.dialogs.standardErrors.isEmpty());
}
