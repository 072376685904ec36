#pragma once
// Byte-text conventions shared by every subsystem. Text on the wire and in files
// is 8-bit and taken byte for byte; conversion to QString happens only at widgets.
#include <QByteArray>
#include <QString>
#include <optional>

namespace text {

// Removes every byte with a code from 0 to 32 at both ends.
QByteArray Trim(const QByteArray& s);
// Upper-cases only the letters a to z; every other byte stays.
QByteArray Upper(const QByteArray& s);
// Byte-exact substring test.
inline bool Contains(const QByteArray& s, const QByteArray& part) { return s.contains(part); }
// 1-based position of the first occurrence, 0 when absent.
inline qsizetype Pos(const QByteArray& part, const QByteArray& s) { return s.indexOf(part) + 1; }

// The number-reading rule: optional leading blanks, then an optional sign and
// decimal digits (-2147483648..2147483647), or a hexadecimal number after "$",
// "x", "X", "0x" or "0X" (no sign) that fits 32 bits, taken as two's complement.
// Nothing may follow the digits. Anything else is not a number.
std::optional<qint32> ReadNumber(const QByteArray& s);
inline qint32 ReadNumber(const QByteArray& s, qint32 fallback) { return ReadNumber(s).value_or(fallback); }

// Bytes below 128 only. Chat lines are nearly always plain ASCII, which reads
// the same as UTF-8 and as Latin-1, so this is the cheap test for the common case.
bool IsAscii(const char* p, qsizetype n);

// Received or stored bytes shown in a widget: UTF-8 when valid, Latin-1 otherwise,
// so that no byte is lost or replaced. Two different byte texts can show alike
// ("caf\xE9" and UTF-8 "caf\xC3\xA9"), so whoever must give the bytes back keeps
// them beside the shown text (see app/FieldBytes.h).
QString ToDisplay(const QByteArray& bytes);
// What the user typed, as bytes for the wire or a file.
inline QByteArray FromUser(const QString& s) { return s.toUtf8(); }

// Characters that change how the text around them is shown while being
// invisible themselves: format characters (the bidirectional controls among
// them, which can turn "http://" + U+202E + "moc.elgoog" into what looks like
// another address, or show a different speaker) and the line and paragraph
// separators.
bool IsHiddenFormat(char32_t ch);
// Text that other people wrote, as shown: like ToDisplay, but every hidden
// format character appears as a visible marker "[U+202E]" instead of acting.
QString ReceivedToDisplay(const QByteArray& bytes);
// True when the bytes, read as ToDisplay reads them, hold a hidden format character.
bool HoldsHiddenFormat(const QByteArray& bytes);

} // namespace text
