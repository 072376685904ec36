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
        {"byte order mark first is kept", "\xef\xbb\xbfx", QStringLiteral("\ufeffx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = text::ToDisplay(c.bytes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.size(), c.shown.size());
    }
}

// Received text shows hidden format characters as markers, never their effect;
// every visible character and every other byte is shown as ToDisplay shows it.
TEST(TextTest, ReceivedTextShowsHiddenFormatCharactersAsMarkers) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
        bool hidden;  // HoldsHiddenFormat
    } const cases[] = {
        {"plain ascii", "<Bob>http://www.google.com", QStringLiteral("<Bob>http://www.google.com"), false},
        {"right-to-left override in a link", "http://\xe2\x80\xaemoc.elgoog.www",
         QStringLiteral("http://[U+202E]moc.elgoog.www"), true},
        {"a speaker disguised", "<Alice>hello \xe2\x80\xae>boB<", QStringLiteral("<Alice>hello [U+202E]>boB<"), true},
        {"isolates and marks", "\xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
         QStringLiteral("[U+2066]a[U+2069][U+200E][U+200F][U+061C]"), true},
        {"zero width characters", "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x81\xa0" "b",
         QStringLiteral("a[U+200B][U+200C][U+200D][U+2060]b"), true},
        {"byte order mark", "\xef\xbb\xbfhi\xef\xbb\xbf", QStringLiteral("[U+FEFF]hi[U+FEFF]"), true},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", QStringLiteral("a[U+2028]b[U+2029]c"), true},
        {"a tag character beyond U+FFFF", "x\xf3\xa0\x80\x81y", QStringLiteral("x[U+E0001]y"), true},
        {"soft hyphen in a Latin-1 line", "pay\xadpal \xe9", QStringLiteral("pay[U+00AD]pal \u00e9"), true},
        {"visible text beyond ASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"), false},
        {"Latin-1 without hidden characters", "caf\xe9", QStringLiteral("caf\u00e9"), false},
        {"the override's bytes in a Latin-1 line", "\xe2\x80\xae\xff", QString::fromLatin1("\xe2\x80\xae\xff"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::ReceivedToDisplay(c.bytes), c.shown);
        EXPECT_EQ(text::HoldsHiddenFormat(c.bytes), c.hidden);
        // Without hidden characters both conversions agree.
        if (!c.hidden) {
            EXPECT_EQ(text::ReceivedToDisplay(c.bytes), text::ToDisplay(c.bytes));
        }
    }
}

} // namespace
