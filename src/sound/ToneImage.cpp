#include "sound/ToneImage.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace tone {

namespace {

void PutU16(char* p, quint16 v) { qToLittleEndian(v, p); }
void PutU32(char* p, quint32 v) { qToLittleEndian(v, p); }

} // namespace

qint32 SampleCount(qint32 durationMs) {
    const auto product = static_cast<qint32>(static_cast<quint32>(durationMs) * static_cast<quint32>(kSampleRate));
    return std::max<qint32>(0, product / 1000);
}

QByteArray Image(qint32 frequency, qint32 durationMs, qint32 amplitude) {
    const qint32 n = SampleCount(durationMs);
    QByteArray image(kHeaderBytes + qsizetype(n), Qt::Uninitialized);
    char* p = image.data();
    std::memcpy(p, "RIFF", 4);
    PutU32(p + 4, static_cast<quint32>(38 + qint64(n)));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    PutU32(p + 16, 18);
    PutU16(p + 20, 1);  // PCM
    PutU16(p + 22, 1);  // one channel
    PutU32(p + 24, kSampleRate);
    PutU32(p + 28, kSampleRate);  // bytes per second: one byte per sample
    PutU16(p + 32, 1);  // block align
    PutU16(p + 34, 8);  // bits per sample
    PutU16(p + 36, 0);  // no extra format bytes
    std::memcpy(p + 38, "data", 4);
    PutU32(p + 42, static_cast<quint32>(n));

    const double w = 2.0 * std::numbers::pi * frequency;
    unsigned char* samples = reinterpret_cast<unsigned char*>(p + kHeaderBytes);
    for (qint32 i = 0; i < n; ++i) {
        // Truncated toward zero, not rounded: the wave sits around 127, and a
        // 64-bit integer holds the product of any 32-bit amplitude.
        const auto t = static_cast<qint64>(amplitude * std::sin(i * w / kSampleRate));
        samples[i] = static_cast<unsigned char>((t + 127) & 0xFF);
    }
    return image;
}

qint32 RoundHalfEven(double value) {
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    if (whole >= static_cast<double>(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
    if (whole <= static_cast<double>(std::numeric_limits<qint32>::min())) return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(whole);
}

} // namespace tone
