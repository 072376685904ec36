#include "platform/WavReader.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <sndfile.h>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 32;      // what the sound server accepts
constexpr int kMaxSampleRate = 384000;

quint16 U16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 U32(const char* p) { return qFromLittleEndian<quint32>(p); }

// libsndfile's entry points we use, resolved by name. The library is opened
// when the first sound file plays rather than linked: it brings its codecs
// (FLAC, Vorbis, Opus, MPEG) along, and loading them at every start would
// delay the window of a client that may never play a file.
struct SndfileApi {
    decltype(&sf_open) open = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_float) readfFloat = nullptr;
};

std::optional<SndfileApi> LoadSndfile(const char* library) {
    // Opened once per name and kept for the life of the process.
    static std::mutex mutex;
    static std::map<std::string, std::optional<SndfileApi>> loaded;
    std::lock_guard lock(mutex);
    const auto known = loaded.find(library);
    if (known != loaded.end()) return known->second;

    std::optional<SndfileApi> api;
    if (void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
        auto resolve = [handle](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
            return entry != nullptr;
        };
        SndfileApi a;
        if (resolve(a.open, "sf_open") && resolve(a.close, "sf_close") && resolve(a.readfFloat, "sf_readf_float"))
            api = a;
    }
    loaded.emplace(library, api);
    return api;
}

std::optional<WavSound> ReadWithSndfile(const SndfileApi& sf, const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf.open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return std::nullopt;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
        info.samplerate > kMaxSampleRate) {
        sf.close(file);
        return std::nullopt;
    }
    WavSound s;
    s.bitsPerSample = 16;
    s.channels = info.channels;
    s.sampleRate = info.samplerate;
    // The library gives every encoding as floats of full scale 1.0; integer
    // samples come back exactly when scaled by 32768, so a 16-bit file plays
    // sample for sample. Float samples beyond full scale are held there
    // instead of wrapping round into loud clicks. The samples are read until
    // they end rather than by the header's frame count, which a damaged file
    // may overstate.
    constexpr sf_count_t kPieceFrames = 4096;
    std::vector<float> piece(size_t(kPieceFrames * s.channels));
    for (;;) {
        const sf_count_t got = sf.readfFloat(file, piece.data(), kPieceFrames);
        if (got <= 0) break;
        const qsizetype had = s.samples.size();
        const qsizetype count = qsizetype(got) * s.channels;
        s.samples.resize(had + count * 2);
        char* out = s.samples.data() + had;
        for (qsizetype i = 0; i < count; ++i) {
            const float v = std::clamp(std::nearbyint(piece[size_t(i)] * 32768.0f), -32768.0f, 32767.0f);
            qToLittleEndian<qint16>(qint16(v), out + 2 * i);
        }
        if (got < kPieceFrames) break;
    }
    sf.close(file);
    return s;
}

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

std::optional<WavSound> ReadSoundFile(const QString& path, const char* library) {
    if (const std::optional<SndfileApi> sf = LoadSndfile(library)) return ReadWithSndfile(*sf, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ReadWav(file.readAll());
}
