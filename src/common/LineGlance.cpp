#include "common/LineGlance.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What the byte after a ">" marks: a notice (a blank or a dot), a link (h, w,
// f or m, in either case), or nothing.
enum : unsigned char { kNoticeFollower = 1, kLinkFollower = 2 };
constexpr std::array<unsigned char, 256> kAfterGreater = [] {
    std::array<unsigned char, 256> t{};
    for (char c : std::string_view(" .")) t[static_cast<unsigned char>(c)] = kNoticeFollower;
    for (char c : std::string_view("hwfmHWFM")) t[static_cast<unsigned char>(c)] = kLinkFollower;
    return t;
}();

unsigned char AfterGreater(char next) { return kAfterGreater[static_cast<unsigned char>(next)]; }

void SetMarks(LineGlance& g, unsigned marks) {
    g.noticeMark = (marks & kNoticeFollower) != 0;
    g.linkMark = (marks & kLinkFollower) != 0;
}

#if !defined(__SSE2__)

LineGlance GlanceByByte(const char* p, qsizetype n) {
    LineGlance g;
    unsigned marks = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (static_cast<unsigned char>(c) > 127 || c == '\n' || c == '\r') g.plain = false;
        if (c == '?') g.question = true;
        if (c == '@' && i < kEarlyAtSpan) g.earlyAt = true;
        if (c == '>' && i + 1 < n) marks |= AfterGreater(p[i + 1]);
    }
    SetMarks(g, marks);
    return g;
}

#else

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i Equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
unsigned Places(__m128i v, char c) { return unsigned(_mm_movemask_epi8(Equal(v, c))); }

// A line of at least sixteen bytes, sixteen at a time, the last sixteen
// overlapping the ones before: seeing a byte twice changes no flag. A line
// holds few ">", and the byte after each is looked at on its own.
LineGlance GlanceByChunk(const char* p, qsizetype n) {
    LineGlance g;
    unsigned marks = 0;
    __m128i question = _mm_setzero_si128();
    __m128i odd = _mm_setzero_si128();  // the top bit of each byte: above 127, or a break
    const auto chunk = [&](qsizetype at) {
        const __m128i v = Load(p + at);
        question = _mm_or_si128(question, Equal(v, '?'));
        odd = _mm_or_si128(odd, _mm_or_si128(v, _mm_or_si128(Equal(v, '\n'), Equal(v, '\r'))));
        for (unsigned gt = Places(v, '>'); gt; gt &= gt - 1) {
            const qsizetype next = at + std::countr_zero(gt) + 1;
            if (next < n) marks |= AfterGreater(p[next]);
        }
    };
    qsizetype at = 0;
    for (; at + 16 <= n; at += 16) chunk(at);
    if (at < n) chunk(n - 16);
    g.question = _mm_movemask_epi8(question) != 0;
    g.plain = _mm_movemask_epi8(odd) == 0;
    SetMarks(g, marks);
    // The first sixteen bytes and the sixteen that end where the span does
    // (or where the line does, when it is shorter).
    g.earlyAt = (Places(Load(p), '@') | Places(Load(p + std::min(n, kEarlyAtSpan) - 16), '@')) != 0;
    return g;
}

#endif

} // namespace

LineGlance GlanceAt(QByteArrayView line) {
    const char* p = line.data();
    const qsizetype n = line.size();
    if (n <= 0) return {};
#if defined(__SSE2__)
    if (n >= 16) return GlanceByChunk(p, n);
    // A short line is glanced at in a chunk of its own; the NULs after it
    // change no flag, and no byte of it lies past the span.
    char chunk[16] = {};
    std::memcpy(chunk, p, static_cast<size_t>(n));
    return GlanceByChunk(chunk, 16);
#else
    return GlanceByByte(p, n);
#endif
}
