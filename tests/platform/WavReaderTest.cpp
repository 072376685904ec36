/*
 * Checks that WAV data is decoded to the expected format fields and sample bytes, or refused with
 * an empty optional. The first half nests little-endian fields into chunks and chunks into a RIFF
 * file in memory, then hands the bytes to ReadWav. The second half writes files into a temporary
 * directory and reads them back by path with ReadSoundFile. Its test signal comes from a formula,
 * so a lossy encoding can be judged by its RMS distance from that formula, where a byte comparison
 * would fail. The damaged files there reuse the chunk builders of the first half.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <optional>
#include <vector>

#include <sndfile.h>

#include "platform/WavReader.h"

namespace {

// The array gets its full size first, because qToLittleEndian writes through the raw pointer and
// does not grow it. The byte order comes out the same on a host of either endianness.
QByteArray U16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray U32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// The size field counts the body without the pad byte: "INFOabc" is stored with size 7 but takes 8
// bytes, so that the next chunk starts at an even offset. With pad false, an odd body ends the
// chunk as it is.
QByteArray Chunk(const QByteArray& id, const QByteArray& body, bool pad = true) {
    QByteArray c = id + U32(quint32(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}
QByteArray Fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int blockAlign = -1) {
    // A negative blockAlign means the matching value is worked out: 2 channels of 16 bits give 4
    // bytes. Passing 2 for that format makes the header contradict itself, and the byte rate
    // follows the wrong value too. Integer division gives 0 for 4-bit mono.
    const quint16 align = blockAlign >= 0 ? quint16(blockAlign) : quint16(channels * bits / 8);
    return Chunk("fmt ", U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits));
}
QByteArray Extensible(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits) {
    const quint16 align = quint16(channels * bits / 8);
    QByteArray body = U16(0xFFFE) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
    // The 22 counts the extension bytes after it: 2 for the bits, 4 for the zero field, 2 for the
    // sub-format and the 14 fixed bytes. With the 16 bytes before, the body is 40 bytes long.
    body += U16(22) + U16(bits) + U32(0) + U16(subFormat) +
            QByteArray::fromHex("000000001000800000aa00389b71");
    return Chunk("fmt ", body);
}
// The size covers "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size field itself.
QByteArray Riff(const QByteArray& chunks) { return "RIFF" + U32(quint32(4 + chunks.size())) + "WAVE" + chunks; }
QByteArray Data(int bytes, bool pad = true) { return Chunk("data", QByteArray(bytes, '\x40'), pad); }

// What an accepted file must yield. sampleBytes is the length after padding and any partial frame
// are left out, so it can be smaller than the data in the file.
struct Expect {
    int bits, channels, rate, sampleBytes;
};

} // namespace

TEST(WavReader, AcceptsPcmAndRefusesEverythingElse) {
    // Only the four size bytes at offset 4 are overwritten; the chunks stay whole, and the case
    // expects the sound to be read all the same.
    QByteArray wrongRiffSize = Riff(Fmt(1, 1, 8000, 8) + Data(10));
    wrongRiffSize.replace(4, 4, U32(0));
    // The data chunk still announces 10 bytes, but only 6 are left after the cut.
    QByteArray dataTooLong = Riff(Fmt(1, 1, 8000, 8) + Data(10));
    dataTooLong.chop(4);
    // An empty expect means the bytes must be refused. In the partial-frame case a 16-bit stereo
    // frame takes 4 bytes, so 7 bytes of data leave 4. The cut at 30 bytes leaves 10 of the 16
    // format bytes, after 12 bytes of RIFF header and 8 of chunk header.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<Expect> expect;
    } cases[] = {
        {"8-bit mono", Riff(Fmt(1, 1, 11025, 8) + Data(2205)), Expect{8, 1, 11025, 2205}},
        {"odd data at the end, no pad", Riff(Fmt(1, 1, 11025, 8) + Data(5, false)), Expect{8, 1, 11025, 5}},
        {"16-bit stereo after other chunks",
         Riff(Chunk("LIST", "INFOabc") + Fmt(1, 2, 22050, 16) + Chunk("junk", "x") + Data(400)),
         Expect{16, 2, 22050, 400}},
        {"partial last frame dropped", Riff(Fmt(1, 2, 44100, 16) + Data(7, false)), Expect{16, 2, 44100, 4}},
        {"extensible PCM", Riff(Extensible(1, 1, 48000, 16) + Data(96)), Expect{16, 1, 48000, 96}},
        {"RIFF size field wrong", wrongRiffSize, Expect{8, 1, 8000, 10}},
        {"empty data", Riff(Fmt(1, 1, 11025, 8) + Data(0)), Expect{8, 1, 11025, 0}},
        {"extensible float", Riff(Extensible(3, 1, 48000, 32) + Data(96)), std::nullopt},
        {"float", Riff(Fmt(3, 1, 44100, 32) + Data(8)), std::nullopt},
        {"24-bit PCM", Riff(Fmt(1, 1, 44100, 24) + Data(9)), std::nullopt},
        {"compressed", Riff(Fmt(2, 1, 8000, 4) + Data(8)), std::nullopt},
        {"block align wrong", Riff(Fmt(1, 2, 8000, 16, 2) + Data(8)), std::nullopt},
        {"no channels", Riff(Fmt(1, 0, 8000, 8) + Data(8)), std::nullopt},
        {"rate zero", Riff(Fmt(1, 1, 0, 8) + Data(8)), std::nullopt},
        {"data before fmt", Riff(Data(8) + Fmt(1, 1, 8000, 8)), std::nullopt},
        {"no data", Riff(Fmt(1, 1, 8000, 8)), std::nullopt},
        {"no fmt", Riff(Data(8)), std::nullopt},
        {"data longer than the file", dataTooLong, std::nullopt},
        {"fmt cut short", Riff(Fmt(1, 1, 8000, 8)).left(30), std::nullopt},
        {"not RIFF", "RIFX" + Riff(Fmt(1, 1, 8000, 8) + Data(8)).mid(4), std::nullopt},
        {"not WAVE", Riff(Fmt(1, 1, 8000, 8) + Data(8)).replace(8, 4, "AVI "), std::nullopt},
        {"text", "hello, this is not a sound file at all", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WavSound> got = ReadWav(c.bytes);
        // This must be an ASSERT: the checks below dereference both optionals, and after the skip
        // of refused cases they rely on the two agreeing.
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        if (!got) continue;
        EXPECT_EQ(got->bitsPerSample, c.expect->bits);
        EXPECT_EQ(got->channels, c.expect->channels);
        EXPECT_EQ(got->sampleRate, c.expect->rate);
        // Comparing the whole array also catches a pad byte taken for sound: 2205 data bytes
        // occupy 2206 in the file.
        EXPECT_EQ(got->samples, QByteArray(c.expect->sampleBytes, '\x40'));
    }
}

// Milliseconds are cut, not rounded: 5512 frames at 11025 Hz last 499.95 ms and count as 499.
// Channels must not lengthen the sound: 88200 bytes of 16-bit stereo are 22050 frames, exactly one
// second.
TEST(WavReader, DurationFollowsFramesAndRate) {
    const struct {
        QByteArray bytes;
        qint64 ms;
    } cases[] = {
        {Riff(Fmt(1, 1, 11025, 8) + Data(5512)), 499},
        {Riff(Fmt(1, 2, 22050, 16) + Data(88200)), 1000},
        {Riff(Fmt(1, 1, 11025, 8) + Data(0)), 0},
    };
    for (const auto& c : cases) {
        const std::optional<WavSound> got = ReadWav(c.bytes);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->DurationMs(), c.ms);
    }
}

// ---- Sound files a user drops in, read through libsndfile -------------------

namespace {

// A known stereo signal: a different tone in each channel, so that swapped or
// mixed channels show.
constexpr int kRate = 22050;
constexpr int kFrames = 4410;  // 200 ms
// Both tones peak well below full scale, so encoding them does not clip.
double Left(int i) { return 0.5 * std::sin(2 * M_PI * 440.0 * i / kRate); }
double Right(int i) { return -0.25 * std::sin(2 * M_PI * 1250.0 * i / kRate); }

// Writes the signal in the given encoding with libsndfile; false when the
// library refuses the combination.
bool WriteSignal(const QString& path, int format, int channels) {
    // For writing, sf_open takes the rate, channel count and format from this struct; the rest
    // starts at zero.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<double> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(Left(i));
        if (channels == 2) frames.push_back(Right(i));
    }
    // sf_writef_double counts frames, not single values, so the comparison holds for mono and
    // stereo. The file is closed before returning on either outcome, so the caller reads a
    // finished file.
    const bool ok = sf_writef_double(f, frames.data(), kFrames) == kFrames;
    sf_close(f);
    return ok;
}

// Works on interleaved 16-bit samples only: frame 3, channel 1 of a stereo sound lies at byte (3 *
// 2 + 1) * 2 = 14. Nothing is bounds-checked, so the frame must exist.
qint16 SampleAt(const WavSound& s, qint64 frame, int channel) {
    return qFromLittleEndian<qint16>(s.samples.constData() + (frame * s.channels + channel) * 2);
}

// Root of the mean square difference from the signal, as a share of full scale.
double RmsError(const WavSound& s, int channels) {
    // Only the first kFrames frames are compared, so silence appended by a block encoding does not
    // count as error. The sound must hold at least that many.
    double sum = 0;
    for (int i = 0; i < kFrames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double want = c == 0 ? Left(i) : Right(i);
            const double d = SampleAt(s, i, c) / 32768.0 - want;
            sum += d * d;
        }
    }
    return std::sqrt(sum / (kFrames * channels));
}

} // namespace

TEST(SoundFile, ReadsEveryCommonWavEncodingAs16BitPcm) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        int format;
        int channels;
        double maxError;  // what the encoding itself loses, with room to spare
    } cases[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 0.01},
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0.001},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 0.001},
        {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 0.001},
        {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0.001},
        {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 0.001},
        {"extensible 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 0.001},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 0.05},
        {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 0.05},
        {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, 0.02},
        {"u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".Wav"));
        ASSERT_TRUE(WriteSignal(path, c.format, c.channels));
        const std::optional<WavSound> got = ReadSoundFile(path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bitsPerSample, 16);
        EXPECT_EQ(got->channels, c.channels);
        EXPECT_EQ(got->sampleRate, kRate);
        // ADPCM fills its last block with silence.
        ASSERT_GE(got->Frames(), kFrames);
        EXPECT_LE(got->Frames(), kFrames + 2048);
        EXPECT_EQ(got->samples.size() % got->FrameBytes(), 0);
        // One 8-bit step is 1/128, about 0.008 of full scale, which fits under that case's 0.01.
        // Swapped channels would give about 0.4, far above the loosest limit of 0.05.
        EXPECT_LT(RmsError(*got, c.channels), c.maxError);
    }
}

// A plain 16-bit file comes out sample for sample as the built-in reader reads it.
TEST(SoundFile, Plain16BitPcmIsUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Beep.Wav"));
    ASSERT_TRUE(WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // ReadWav serves as the reference here, since it gets the same file's bytes directly.
    const std::optional<WavSound> own = ReadWav(f.readAll());
    const std::optional<WavSound> got = ReadSoundFile(path);
    ASSERT_TRUE(own && got);
    EXPECT_EQ(got->samples, own->samples);
    EXPECT_EQ(got->sampleRate, own->sampleRate);
    EXPECT_EQ(got->channels, own->channels);
}

TEST(SoundFile, WhatCannotBeReadPlaysNothing) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        // An ASSERT would not compile here, because it returns without a value and this lambda
        // returns the path. The file is closed when f goes out of scope, so the bytes are written
        // out before the path is used.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString good = dir.filePath(QStringLiteral("Good.Wav"));
    ASSERT_TRUE(WriteSignal(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    // A directory with a sound file's name: the path exists, yet there is no content to read.
    QDir(dir.path()).mkdir(QStringLiteral("Folder.Wav"));

    const QString cases[] = {
        write(QStringLiteral("Text.Wav"), "hello, this is not a sound file at all"),
        write(QStringLiteral("Empty.Wav"), QByteArray()),
        write(QStringLiteral("Header.Wav"), goodBytes.left(30)),
        write(QStringLiteral("NoRate.Wav"), Riff(Fmt(1, 1, 0, 16) + Data(8))),
        write(QStringLiteral("NoChannels.Wav"), Riff(Fmt(1, 0, 8000, 16) + Data(8))),
        dir.filePath(QStringLiteral("Folder.Wav")),
        dir.filePath(QStringLiteral("Missing.Wav")),
    };
    for (const QString& path : cases) EXPECT_FALSE(ReadSoundFile(path)) << qPrintable(path);
}

// Without libsndfile on the machine, what the built-in reader knows still plays.
TEST(SoundFile, WithoutTheLibraryOnlyPlainPcmIsRead) {
    QTemporaryDir dir;
    const QString pcm = dir.filePath(QStringLiteral("Pcm.Wav"));
    const QString flt = dir.filePath(QStringLiteral("Float.Wav"));
    ASSERT_TRUE(WriteSignal(pcm, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
    ASSERT_TRUE(WriteSignal(flt, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2));
    // The test itself still writes both files with libsndfile; only the reader is given a library
    // name that is not there. The float file is valid, so its refusal below comes from the missing
    // library.
    const char* missing = "libsndfile-not-installed.so.1";
    const std::optional<WavSound> got = ReadSoundFile(pcm, missing);
    ASSERT_TRUE(got);
    EXPECT_LT(RmsError(*got, 2), 0.001);
    EXPECT_FALSE(ReadSoundFile(flt, missing));
}

// Float samples beyond full scale are held at full scale, never wrapped round.
TEST(SoundFile, FloatBeyondFullScaleIsHeldAtFullScale) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Loud.Wav"));
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    // A float encoding is needed because it can store 2.0 as it is; an integer one could not carry
    // values past full scale to the reader.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    const float samples[] = {2.0f, -2.0f, 1.0f, -1.0f, 0.5f, 0.0f};
    sf_writef_float(f, samples, 6);
    sf_close(f);
    const std::optional<WavSound> got = ReadSoundFile(path);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->Frames(), 6);
    // Full scale is 32768, one more than a 16-bit sample can hold, so even 1.0 has to stop at
    // 32767, while -1.0 fits exactly. Wrapped round, 1.0 would come out as -32768.
    const qint16 expected[] = {32767, -32768, 32767, -32768, 16384, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(SampleAt(*got, i, 0), expected[i]) << i;
}
