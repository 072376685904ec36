#pragma once
// Reads the WAV files and in-memory WAV images the client plays: RIFF/WAVE with
// PCM samples of 8 or 16 bits, any rate and channel count. Everything else,
// and every damaged file, is refused so that it simply plays nothing.
#include <QByteArray>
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
