#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "common/Text.h"

namespace {

struct NumberCase {
    const char* text;
    std::optional<qint32> expected;  // nullopt: not a number
};

// Every place that reads a number typed by a person or kept in a file uses
// this one rule: the port boxes and the settings file.
const NumberCase kNumberCases[] = {
    {"0", 0},
    {"3036", 3036},
    {"+5", 5},
    {"-5", -5},
    {"007", 7},
    {" 12", 12},
    {"   -12", -12},
    {"2147483647", 2147483647},
    {"-2147483648", std::numeric_limits<qint32>::min()},
    {"00000000002147483647", 2147483647},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", 2147483647},
    {"$80000000", std::numeric_limits<qint32>::min()},
    {"$100000000", std::nullopt},
    {"$0000000001", 1},
    {"x10", 16},
    {"X1f", 31},
    {"0x1F", 31},
    {"0XaB", 171},
    {" $10", 16},
    {"0x", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"-0x1", std::nullopt},
    {"+$1", std::nullopt},
    {"$-1", std::nullopt},
    {"0x1G", std::nullopt},
    {"12 ", std::nullopt},
    {"1 2", std::nullopt},
    {"12a", std::nullopt},
    {"1.5", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"--1", std::nullopt},
    {"\t12", std::nullopt},
    {"twelve", std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // a full-width digit is not a digit here
};

TEST(ReadNumberTest, FollowsTheNumberRule) {
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
        EXPECT_EQ(text::ReadNumber(QByteArray(c.text)), c.expected);
    }
}

TEST(ReadNumberTest, FallbackOnlyWhenNotANumber) {
    EXPECT_EQ(text::ReadNumber("0", 10), 0);
    EXPECT_EQ(text::ReadNumber("$FFFFFFFF", 10), -1);
    EXPECT_EQ(text::ReadNumber("ten", 10), 10);
    EXPECT_EQ(text::ReadNumber("", -1), -1);
}

// Shown text keeps every received byte: valid UTF-8 decodes, anything else is
// read as Latin-1. The cases straddle the eight-byte steps of the ASCII test,
// with the odd byte early, on a boundary and in the tail.
TEST(ToDisplayTest, Utf8WhenValidLatin1Otherwise) {
    const QByteArray ascii16 = "0123456789abcdef";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    } const cases[] = {
        {"empty", QByteArray(), QString()},
        {"short ascii", "<Bob>hi", QStringLiteral("<Bob>hi")},
        {"ascii with NUL and controls", QByteArray("a\0b\r\n\x7f", 6), QString::fromLatin1("a\0b\r\n\x7f", 6)},
        {"long ascii", ascii16 + ascii16 + "xyz", QString::fromLatin1(ascii16 + ascii16 + "xyz")},
        {"utf-8 in the tail", ascii16 + "caf\xc3\xa9", QString::fromLatin1(ascii16) + QStringLiteral("caf\u00e9")},
        {"utf-8 first", "\xc3\xa9" + ascii16, QStringLiteral("\u00e9") + QString::fromLatin1(ascii16)},
        {"utf-8 on an eight-byte boundary", "abcdefgh\xe2\x82\xac", QStringLiteral("abcdefgh\u20ac")},
        {"latin-1 in the tail", ascii16 + "caf\xe9", QString::fromLatin1(ascii16 + "caf\xe9")},
        {"latin-1 in a full word", "abcdefg\xff" + ascii16, QString::fromLatin1("abcdefg\xff" + ascii16)},
        {"cut utf-8 sequence", "ab\xc3", QString::fromLatin1("ab\xc3")},
        {"high byte only", "\x80", QString(QChar(0x80))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = text::ToDisplay(c.bytes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.size(), c.shown.size());
    }
}

} // namespace
