#include "common/LineGlance.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Setting bit 5 folds exactly the upper-case letter onto the lower.
bool IsLinkLetter(char c) {
    switch (c | 0x20) {
    case 'h': case 'w': case 'f': case 'm': return true;
    default: return false;
    }
}

// What the byte after a ">" marks.
void AfterGreater(LineGlance& g, char next) {
    if (next == ' ' || next == '.') g.noticeMark = true;
    if (IsLinkLetter(next)) g.linkMark = true;
}

#if !defined(__SSE2__)

LineGlance GlanceByByte(const char* p, qsizetype n) {
    LineGlance g;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '?') g.question = true;
        if (c == '@' && i < kEarlyAtSpan) g.earlyAt = true;
        if (c == '>' && i + 1 < n) AfterGreater(g, p[i + 1]);
    }
    return g;
}

#else

__m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
unsigned Places(__m128i v, char c) { return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); }

// A line of at least sixteen bytes, sixteen at a time, the last sixteen
// overlapping the ones before: seeing a byte twice changes no flag. A line
// holds few ">", and the byte after each is looked at on its own.
LineGlance GlanceByChunk(const char* p, qsizetype n) {
    LineGlance g;
    __m128i question = _mm_setzero_si128();
    const auto chunk = [&](qsizetype at) {
        const __m128i v = Load(p + at);
        question = _mm_or_si128(question, _mm_cmpeq_epi8(v, _mm_set1_epi8('?')));
        for (unsigned gt = Places(v, '>'); gt; gt &= gt - 1) {
            const qsizetype next = at + std::countr_zero(gt) + 1;
            if (next < n) AfterGreater(g, p[next]);
        }
    };
    qsizetype at = 0;
    for (; at + 16 <= n; at += 16) chunk(at);
    if (at < n) chunk(n - 16);
    g.question = _mm_movemask_epi8(question) != 0;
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
    // A short line is glanced at in a chunk of its own, NULs after it; no
    // byte of it lies past the span.
    char chunk[16] = {};
    std::memcpy(chunk, p, static_cast<size_t>(n));
    const __m128i v = Load(chunk);
    LineGlance g;
    g.question = Places(v, '?') != 0;
    g.earlyAt = Places(v, '@') != 0;
    for (unsigned gt = Places(v, '>'); gt; gt &= gt - 1) AfterGreater(g, chunk[std::countr_zero(gt) + 1]);
    return g;
#else
    return GlanceByByte(p, n);
#endif
}
