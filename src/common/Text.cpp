#include "common/Text.h"

#include <QStringDecoder>
#include <cstring>

namespace text {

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
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
    return static_cast<qint32>(v);
}

namespace {

// Chat lines are nearly always plain ASCII, which reads the same as UTF-8 and
// as Latin-1; testing eight bytes at a time keeps that common case cheap.
bool IsAscii(const char* p, qsizetype n) {
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        bits |= word;
    }
    for (; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

} // namespace

QString ToDisplay(const QByteArray& bytes) {
    if (IsAscii(bytes.constData(), bytes.size())) return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder(bytes);
    if (decoder.hasError()) return QString::fromLatin1(bytes);
    return s;
}

} // namespace text
