#include <gtest/gtest.h>

#include <QtEndian>
#include <algorithm>
#include <vector>

#include "sound/ToneImage.h"

namespace {

quint32 U32At(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 U16At(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
std::vector<int> SamplesOf(const QByteArray& image, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(image[tone::kHeaderBytes + i]));
    return out;
}

} // namespace

TEST(ToneImage, AttentionToneHeaderFieldByField) {
    const QByteArray image = tone::Image(1500, 200, 67);
    ASSERT_EQ(image.size(), 2251);
    EXPECT_EQ(image.left(4), "RIFF");
    EXPECT_EQ(U32At(image, 4), 2243u);
    EXPECT_EQ(image.mid(8, 4), "WAVE");
    EXPECT_EQ(image.mid(12, 4), "fmt ");
    EXPECT_EQ(U32At(image, 16), 18u);
    EXPECT_EQ(U16At(image, 20), 1);      // PCM
    EXPECT_EQ(U16At(image, 22), 1);      // mono
    EXPECT_EQ(U32At(image, 24), 11025u); // samples per second
    EXPECT_EQ(U32At(image, 28), 11025u); // bytes per second
    EXPECT_EQ(U16At(image, 32), 1);      // block align
    EXPECT_EQ(U16At(image, 34), 8);      // bits per sample
    EXPECT_EQ(U16At(image, 36), 0);      // extra format bytes
    EXPECT_EQ(image.mid(38, 4), "data");
    EXPECT_EQ(U32At(image, 42), 2205u);
}

// Truncation toward zero around 127 and only the low 8 bits kept: 50.55 and
// -18.38 become 50 and -18; an amplitude beyond 127 wraps instead of clipping.
TEST(ToneImage, FirstSamples) {
    const struct {
        qint32 frequency, amplitude;
        std::vector<int> first;
    } cases[] = {
        {1500, 67, {127, 177, 193, 163, 109, 67, 66, 108}},
        {1500, 1000, {127, 113, 93, 160, 109, 246, 237, 89}},
        {1500, -1000, {127, 141, 161, 94, 145, 8, 17, 165}},
        {440, 67, {127, 143, 159, 172, 183, 190, 193, 192}},
        {6615, 60, {127, 92, 184, 70, 162, 127, 92, 184}},
        {1500, 0, {127, 127, 127, 127, 127, 127, 127, 127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, amplitude " << c.amplitude);
        EXPECT_EQ(SamplesOf(tone::Image(c.frequency, 200, c.amplitude), 8), c.first);
    }
}

TEST(ToneImage, SamplesStayWithinTheAmplitudeAroundTheCentre) {
    for (const qint32 amplitude : {1, 34, 67, 127}) {
        SCOPED_TRACE(amplitude);
        const QByteArray image = tone::Image(1666, 500, amplitude);
        const std::vector<int> s = SamplesOf(image, image.size() - tone::kHeaderBytes);
        EXPECT_EQ(s.front(), 127);
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        EXPECT_GE(*lo, 127 - amplitude);
        EXPECT_LE(*hi, 127 + amplitude);
        // The wave really swings: its peaks come within one step of the amplitude.
        EXPECT_GE(*hi, 127 + amplitude - 1);
        EXPECT_LE(*lo, 127 - amplitude + 1);
    }
}

// The six event tones, a zero duration, and counts where the product no longer
// fits 32 bits (it wraps, and a negative count gives an empty tone).
TEST(ToneImage, SampleCountsAndImageSizes) {
    const struct {
        qint32 durationMs;
        qint32 samples;
    } cases[] = {
        {64, 705}, {100, 1102}, {200, 2205}, {500, 5512}, {18, 198}, {50, 551},
        {0, 0}, {1, 11}, {-5, 0}, {194783, 2147482}, {194784, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.durationMs);
        EXPECT_EQ(tone::SampleCount(c.durationMs), c.samples);
        if (c.samples > 100000) continue;  // the count alone is enough for the huge one
        const QByteArray image = tone::Image(1000, c.durationMs, 50);
        // No pad byte follows an odd count.
        EXPECT_EQ(image.size(), 46 + c.samples);
        EXPECT_EQ(U32At(image, 4), quint32(38 + c.samples));
        EXPECT_EQ(U32At(image, 42), quint32(c.samples));
    }
}

TEST(ToneImage, FrequencyLimitIsSixPointSixKilohertz) {
    const struct {
        qint32 frequency;
        bool allowed;
    } cases[] = {{6615, true}, {6616, false}, {0, true}, {-200, true}, {200, true}, {2147483647, false}};
    for (const auto& c : cases) EXPECT_EQ(tone::FrequencyAllowed(c.frequency), c.allowed) << c.frequency;
}

TEST(ToneImage, RoundsHalvesToEven) {
    const struct {
        double value;
        qint32 rounded;
    } cases[] = {
        {32.5, 32}, {33.5, 34}, {50.25, 50}, {48.75, 49}, {0.5, 0}, {1.5, 2},
        {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {-2.6, -3}, {67 * 0.5, 34}, {60.0, 60},
        {0.49999, 0}, {3e10, 2147483647}, {-3e10, -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(tone::RoundHalfEven(c.value), c.rounded) << c.value;
}
