/*
 * Checks the conversion of numbers to fixed-width text and back, together with the two text
 * helpers FixExponent and LimitSignificantDigits. Formatting is compared as exact strings, padding
 * included, because the width is part of the result. Parsing is lenient: it takes the leading
 * number, ignores what follows and gives zero when there is none. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "markup/FixedNumber.h"

using namespace markup;

// A minus sign uses up one of the ten places, so 1.5 keeps eight decimals and -1.5 only seven.
// Digits after the eighth significant one become zero without rounding: 12345.678f is held as
// about 12345.6777 and is written 12345.6770.
TEST(FixedNumber, FloatTableWidthTen) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.00000000"},        {1.5f, "1.50000000"},          {-1.5f, "-1.5000000"},
        {12.5f, "12.5000000"},       {45.0f, "45.0000000"},         {123.456f, "123.456000"},
        {12345.678f, "12345.6770"},  {10000000.0f, "10000000.0"},   {150000000.0f, "1.500000E8"},
        {1e10f, "1.00000E10"},       {-100000000.0f, "-1.00000E8"}, {0.01f, "0.01000000"},
        {0.001f, "1.00000E-3"},      {0.000015f, "1.50000E-5"},     {-0.000015f, "-1.5000E-5"},
        {3.14159265f, "3.14159270"}, {-3.14159265f, "-3.1415927"},  {-0.5f, "-0.500000"},
        {-0.05f, " -0.05000"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixedFloat(c.value, 10), c.text) << c.value;
}

TEST(FixedNumber, SpecialFloatsWriteNamesAndReadAsZero) {
    EXPECT_EQ(FormatFixedFloat(std::numeric_limits<float>::quiet_NaN(), 10), "NaN");
    EXPECT_EQ(FormatFixedFloat(-std::numeric_limits<float>::infinity(), 10), "-Inf");
    EXPECT_EQ(FormatFixedFloat(std::numeric_limits<float>::infinity(), 10), "+Inf");
    // strtof would accept "nan", "inf", "infinity" and "0x1p3", so text cannot be passed to it
    // unfiltered.
    for (const char* t : {"NaN", "-Inf", "+Inf", "nan", "inf", "infinity", "0x1p3", "abc", ""})
        EXPECT_EQ(ParseFixedFloat(t), 0.0f) << t;
    EXPECT_EQ(ParseFixedFloat("0x10"), 0.0f);  // reads the leading 0 only
}

TEST(FixedNumber, IntFormsAndErrors) {
    // Strips the left padding. The text must hold a non-blank character, or substr would throw on
    // npos.
    auto trimmed = [](int v) {
        std::string s = FormatFixedInt(v, 12);
        return s.substr(s.find_first_not_of(' '));
    };
    EXPECT_EQ(trimmed(0), "0");
    EXPECT_EQ(trimmed(-1), "-1");
    EXPECT_EQ(trimmed(320), "320");
    EXPECT_EQ(FormatFixedInt(0, 12), "           0");
    EXPECT_EQ(FormatFixedInt(-12, 5), "  -12");
    EXPECT_EQ(FormatFixedInt(1234, 3), "Error");
    // The sign counts towards the width, so -123 needs four places.
    EXPECT_EQ(FormatFixedInt(-123, 3), "Error");
    // The lowest int takes 11 characters and would fit in 12, so width is not what rejects it. Its
    // positive counterpart does not fit in an int.
    EXPECT_EQ(FormatFixedInt(std::numeric_limits<int>::min(), 12), "Error");
    EXPECT_EQ(FormatFixedInt(std::numeric_limits<int>::max(), 12), "  2147483647");
}

TEST(FixedNumber, ParseInt) {
    EXPECT_EQ(ParseFixedInt(""), 0);
    EXPECT_EQ(ParseFixedInt("abc"), 0);
    EXPECT_EQ(ParseFixedInt("  42xyz"), 42);
    EXPECT_EQ(ParseFixedInt("-17"), -17);
    EXPECT_EQ(ParseFixedInt("+5"), 5);
    EXPECT_EQ(ParseFixedInt("0x1F"), 0);
    EXPECT_EQ(ParseFixedInt("2147483647"), 2147483647);
    // Only the first 32 characters count.
    EXPECT_EQ(ParseFixedInt(std::string(31, ' ') + "7"), 7);
    EXPECT_EQ(ParseFixedInt(std::string(32, ' ') + "7"), 0);
}

TEST(FixedNumber, ParseFloatWithExponentForms) {
    EXPECT_FLOAT_EQ(ParseFixedFloat("1.50000E-5"), 0.000015f);
    EXPECT_FLOAT_EQ(ParseFixedFloat("1.5-3"), 0.0015f);
    EXPECT_FLOAT_EQ(ParseFixedFloat("-1.5"), -1.5f);
    EXPECT_FLOAT_EQ(ParseFixedFloat("1.500000E8"), 150000000.0f);
    EXPECT_FLOAT_EQ(ParseFixedFloat(" -0.05000"), -0.05f);
    EXPECT_FLOAT_EQ(ParseFixedFloat("12e"), 12.0f);
    EXPECT_FLOAT_EQ(ParseFixedFloat(".5"), 0.5f);
    // Numeric overflow gives infinity, while the written name "+Inf" reads as zero.
    EXPECT_EQ(ParseFixedFloat("1e999"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ParseFixedFloat("1e-999"), 0.0f);
}

TEST(FixedNumber, FixExponentAndLimitDigits) {
    const struct {
        const char* in;
        const char* out;
    } fix[] = {{"1.5-3", "1.5E-3"},  {"-1.5", "-1.5"}, {"+2", "+2"},
               {"1.5E-3", "1.5E-3"}, {"1 -3", "1 -3"}, {"2.5+4", "2.5E+4"}};
    // An E is inserted only where a sign directly follows the number, so a leading sign and a sign
    // after a space stay as they are.
    for (const auto& c : fix) {
        std::string s = c.in;
        FixExponent(s);
        EXPECT_EQ(s, c.out);
    }
    const struct {
        const char* in;
        const char* out;
    } lim[] = {{"1.23456788", "1.23456780"},
               {"#1.2345678", "#1.2345678"},
               {"1.50000E10", "1.50000E10"},
               {"0.00123456789", "0.00123456780"},
               {"123", "123"}};
    // Leading zeros do not count as significant: 0.00123456789 has nine such digits, and the ninth
    // becomes 0. The length of the text stays the same.
    for (const auto& c : lim) {
        std::string s = c.in;
        LimitSignificantDigits(s, 8);
        EXPECT_EQ(s, c.out) << c.in;
    }
}
