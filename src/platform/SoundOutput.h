#pragma once
#include <QByteArray>
#include <QString>

// Sound playback. The three promises the client relies on:
//  - Async: the call returns at once and the sound plays in the background;
//    without it the call returns only when the sound has finished.
//  - NoStop: while one of our sounds still plays, a new one plays nothing and is
//    dropped (never queued, never cutting the one that plays).
//  - A file that cannot be played, or a machine without any sound server or
//    device, simply plays nothing; nothing hangs and nothing is reported.
class SoundOutput {
public:
    enum Flag { Async = 1, NoStop = 2 };
    virtual ~SoundOutput() = default;
    // Plays a complete in-memory WAV image. Returns true when playback started.
    virtual bool PlayImage(const QByteArray& wavImage, int flags) = 0;
    // Plays a WAV file. Returns true when playback started (or, synchronous, finished).
    virtual bool PlayFile(const QString& path, int flags) = 0;
};

// Plays nothing; for builds and tests that must stay silent.
class SilentSoundOutput final : public SoundOutput {
public:
    bool PlayImage(const QByteArray&, int) override { return false; }
    bool PlayFile(const QString&, int) override { return false; }
};
