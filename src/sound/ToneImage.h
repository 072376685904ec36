#pragma once
// The tones the client synthesizes in memory: complete WAV images of a sine
// wave, PCM mono at 11025 samples per second, 8-bit unsigned around 127.
#include <QByteArray>
#include <QtGlobal>

namespace tone {

constexpr qint32 kSampleRate = 11025;
constexpr int kHeaderBytes = 46;  // RIFF, WAVE, an 18-byte fmt chunk and the data header

// Tones above 0.6 times the sample rate (6615 Hz) are refused.
constexpr bool FrequencyAllowed(qint32 frequency) { return frequency <= kSampleRate * 3 / 5; }

// duration * 11025 / 1000 in 32-bit arithmetic. A product beyond 32 bits wraps
// as it always has; a negative count gives an empty tone rather than a
// malformed image.
qint32 SampleCount(qint32 durationMs);

// The whole image: 46 header bytes, then SampleCount(durationMs) samples, no
// pad byte after an odd count. Sample i is trunc(amplitude * sin(i * w / 11025))
// + 127 with w = 2 pi frequency, of which the low 8 bits are stored.
QByteArray Image(qint32 frequency, qint32 durationMs, qint32 amplitude);

// To the nearest integer, a half going to the even neighbour (32.5 → 32,
// 33.5 → 34); results beyond 32 bits are held at the nearest limit.
qint32 RoundHalfEven(double value);

} // namespace tone
