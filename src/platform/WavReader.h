#pragma once
// Reads the sounds the client plays. The in-memory tone images are RIFF/WAVE
// with PCM samples of 8 or 16 bits, read by ReadWav. Sound files a user drops
// in come in every encoding sound packs use (24- and 32-bit PCM, float, ADPCM,
// A-law, u-law), so ReadSoundFile reads them with libsndfile and hands them on
// as 16-bit PCM. Whatever cannot be read is refused, so that it simply plays
// nothing.
#include <QByteArray>
#include <QString>
#include <optional>

struct WavSound {
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    int channels = 0;
    int sampleRate = 0;
    QByteArray samples;     // whole frames only

    int FrameBytes() const { return channels * bitsPerSample / 8; }
    qint64 Frames() const { return FrameBytes() > 0 ? samples.size() / FrameBytes() : 0; }
    qint64 DurationMs() const { return sampleRate > 0 ? Frames() * 1000 / sampleRate : 0; }
};

std::optional<WavSound> ReadWav(const QByteArray& bytes);

// Reads a sound file of any kind libsndfile knows, as 16-bit signed samples at
// the file's own rate and channel count. The library is opened by `library` at
// the first call; where it is missing, only what ReadWav knows is read.
std::optional<WavSound> ReadSoundFile(const QString& path, const char* library = "libsndfile.so.1");
