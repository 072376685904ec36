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

} // namespace
