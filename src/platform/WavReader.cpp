#include "platform/WavReader.h"

#include <QtEndian>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 32;      // what the sound server accepts
constexpr int kMaxSampleRate = 384000;

quint16 U16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 U32(const char* p) { return qFromLittleEndian<quint32>(p); }

} // namespace

std::optional<WavSound> ReadWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;

    // The RIFF size field is often wrong in files written by careless tools, so
    // the chunks are walked over the bytes that are really there.
    const char* const base = bytes.constData();
    const qint64 end = bytes.size();
    qint64 pos = 12;
    std::optional<WavSound> format;
    while (pos + 8 <= end) {
        const QByteArray id(base + pos, 4);
        const qint64 size = U32(base + pos + 4);
        const qint64 body = pos + 8;
        if (id == "fmt ") {
            if (size < 16 || body + size > end) return std::nullopt;
            const char* f = base + body;
            quint16 tag = U16(f);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (size < 40) return std::nullopt;
                tag = U16(f + 24);
            }
            WavSound s;
            s.channels = U16(f + 2);
            const quint32 rate = U32(f + 4);
            const quint16 blockAlign = U16(f + 12);
            s.bitsPerSample = U16(f + 14);
            if (tag != kFormatPcm || (s.bitsPerSample != 8 && s.bitsPerSample != 16)) return std::nullopt;
            if (s.channels < 1 || s.channels > kMaxChannels) return std::nullopt;
            if (rate < 1 || rate > kMaxSampleRate) return std::nullopt;
            s.sampleRate = static_cast<int>(rate);
            if (blockAlign != s.FrameBytes()) return std::nullopt;
            format = s;
        } else if (id == "data") {
            // Samples before any format cannot be interpreted.
            if (!format || body + size > end) return std::nullopt;
            const qint64 whole = size - size % format->FrameBytes();
            format->samples = QByteArray(base + body, whole);
            return format;
        }
        // Chunks are padded to an even length.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}
