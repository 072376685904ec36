/*
 * Trims, upper-cases and parses 8-bit text, and turns it into QString for widgets. Decoding goes
 * through ToDisplay, which takes a shortcut for ASCII and otherwise tries UTF-8 before Latin-1.
 * The two functions concerned with hidden characters scan that decoded text with one shared
 * walker, so the marking and the yes/no test agree on what counts as hidden. The functions share
 * no state, so they can be called in any order.
 */
#include "common/Text.h"

#include <QStringDecoder>
#include <cstring>

namespace text {

// The casts matter where char is signed: a byte such as 0xE9 would compare as negative and be cut
// off as a blank. Input made only of blanks gives an empty result.
QByteArray Trim(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.mid(b, e - b);
}

QByteArray Upper(const QByteArray& s) {
    QByteArray r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::optional<qint32> ReadNumber(const QByteArray& s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == ' ') ++i;
    if (i == n) return std::nullopt;

    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    qsizetype hexStart = -1;
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') hexStart = i + 1;
    else if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) hexStart = i + 2;

    if (hexStart >= 0) {
        if (hexStart == n) return std::nullopt;
        quint64 v = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(s[k]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<quint64>(d);
            // Checking after each digit keeps v within 32 bits before the next multiplication, so
            // the 64-bit value can't wrap however long the input is. "$FFFFFFFF" passes and
            // becomes -1.
            if (v > 0xFFFFFFFFull) return std::nullopt;
        }
        return static_cast<qint32>(static_cast<quint32>(v));
    }

    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    if (i == n) return std::nullopt;
    qint64 v = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // The bound is one above the largest positive result, so that the digits of "-2147483648"
        // get through; without a sign the same digits are refused by the range check after the
        // loop.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
    return static_cast<qint32>(v);
}

// Eight bytes at a time.
bool IsAscii(const char* p, qsizetype n) {
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        // memcpy reads the word without requiring p to be aligned.
        std::memcpy(&word, p + i, sizeof word);
        bits |= word;
    }
    for (; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    // The mask picks the top bit of each of the eight bytes, so byte order doesn't matter.
    return (bits & 0x8080808080808080ull) == 0;
}

QString ToDisplay(const QByteArray& bytes) {
    if (IsAscii(bytes.constData(), bytes.size())) return QString::fromLatin1(bytes);
    // A byte order mark at the start is text like any other here: dropping it
    // would lose three bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = decoder(bytes);
    // One invalid sequence sends the whole text to Latin-1, not just the bad part.
    if (decoder.hasError()) return QString::fromLatin1(bytes);
    return s;
}

bool IsHiddenFormat(char32_t ch) {
    if (ch < 0x80) return false;
    // These two separators have Unicode categories of their own, so the format test below would
    // miss them.
    if (ch == 0x2028 || ch == 0x2029) return true;
    return QChar::category(ch) == QChar::Other_Format;
}

namespace {

// Calls `hidden` with each hidden format character of `s` and the index and
// length (1 or 2 UTF-16 units) where it stands; stops when it returns false.
template <typename F>
void ForEachHidden(const QString& s, F hidden) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t ch = s.at(i).unicode();
        qsizetype len = 1;
        if (ch < 0x80) continue;
        // An unpaired surrogate is tested as a single unit.
        if (QChar::isHighSurrogate(ch) && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            len = 2;
        }
        if (IsHiddenFormat(ch) && !hidden(i, len, ch)) return;
        i += len - 1;
    }
}

} // namespace

QString ReceivedToDisplay(const QByteArray& bytes) {
    // Plain ASCII, nearly every chat line, holds none.
    if (IsAscii(bytes.constData(), bytes.size())) return QString::fromLatin1(bytes);
    const QString shown = ToDisplay(bytes);
    QString out;
    qsizetype copied = 0;
    ForEachHidden(shown, [&](qsizetype at, qsizetype len, char32_t ch) {
        // A null `out` means nothing hidden has turned up yet, which lets the unchanged text be
        // returned without copying it piecewise.
        if (out.isNull()) out.reserve(shown.size() + 16);
        out += QStringView(shown).mid(copied, at - copied);
        // Four digits is a minimum: U+00AD gives "[U+00AD]", U+E0001 gives "[U+E0001]".
        out += QStringLiteral("[U+%1]").arg(uint(ch), 4, 16, QLatin1Char('0')).toUpper();
        copied = at + len;
        return true;
    });
    if (out.isNull()) return shown;
    out += QStringView(shown).mid(copied);
    return out;
}

bool HoldsHiddenFormat(const QByteArray& bytes) {
    if (IsAscii(bytes.constData(), bytes.size())) return false;
    bool found = false;
    ForEachHidden(ToDisplay(bytes), [&](qsizetype, qsizetype, char32_t) {
        found = true;
        return false;
    });
    return found;
}

} // namespace text
