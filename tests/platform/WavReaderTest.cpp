#include <gtest/gtest.h>

#include <QtEndian>
#include <optional>

#include "platform/WavReader.h"

namespace {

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
QByteArray Chunk(const QByteArray& id, const QByteArray& body, bool pad = true) {
    QByteArray c = id + U32(quint32(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}
QByteArray Fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int blockAlign = -1) {
    const quint16 align = blockAlign >= 0 ? quint16(blockAlign) : quint16(channels * bits / 8);
    return Chunk("fmt ", U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits));
}
QByteArray Extensible(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits) {
    const quint16 align = quint16(channels * bits / 8);
    QByteArray body = U16(0xFFFE) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
    body += U16(22) + U16(bits) + U32(0) + U16(subFormat) +
            QByteArray::fromHex("000000001000800000aa00389b71");
    return Chunk("fmt ", body);
}
QByteArray Riff(const QByteArray& chunks) { return "RIFF" + U32(quint32(4 + chunks.size())) + "WAVE" + chunks; }
QByteArray Data(int bytes, bool pad = true) { return Chunk("data", QByteArray(bytes, '\x40'), pad); }

struct Expect {
    int bits, channels, rate, sampleBytes;
};

} // namespace

TEST(WavReader, AcceptsPcmAndRefusesEverythingElse) {
    QByteArray wrongRiffSize = Riff(Fmt(1, 1, 8000, 8) + Data(10));
    wrongRiffSize.replace(4, 4, U32(0));
    QByteArray dataTooLong = Riff(Fmt(1, 1, 8000, 8) + Data(10));
    dataTooLong.chop(4);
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
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        if (!got) continue;
        EXPECT_EQ(got->bitsPerSample, c.expect->bits);
        EXPECT_EQ(got->channels, c.expect->channels);
        EXPECT_EQ(got->sampleRate, c.expect->rate);
        EXPECT_EQ(got->samples, QByteArray(c.expect->sampleBytes, '\x40'));
    }
}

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
