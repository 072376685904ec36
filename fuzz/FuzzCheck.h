#pragma once
// A broken invariant is a finding: print what broke, with the bytes involved,
// and abort so that libFuzzer keeps the input as a crash file.
#include <QByteArray>
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

inline QByteArray Shown(const QByteArray& bytes) {
    // Escaped so that control bytes and NULs stay visible in the report.
    QByteArray out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127 && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const QByteArray& detail) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
    if (!detail.isEmpty()) std::fprintf(stderr, "  %s\n", Shown(detail).constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzzcheck

#define FUZZ_CHECK(cond, detail)                                                   \
    do {                                                                           \
        if (!(cond)) ::fuzzcheck::Fail(__FILE__, __LINE__, #cond, QByteArray(detail)); \
    } while (0)
