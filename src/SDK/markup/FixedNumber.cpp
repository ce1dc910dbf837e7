/*
 * Converts numbers to and from text fields of limited width, independent of the process locale.
 * Writing picks fixed or exponent notation by the decimal magnitude, then trims the result to the
 * width; values that cannot fit become an error word in place of the number. Reading restores a
 * dropped exponent letter, looks at no more than 32 characters and yields 0 when no number is
 * found.
 */
#include "markup/FixedNumber.h"

#include "MarkupInternal.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace markup {

namespace {

// Printed with to_chars so the process locale never changes the text. The
// documents use three exponent digits (as the original run-time library
// did), so the exponent is widened to three.
std::string formatExponent(double v, int width, int decimals) {
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    if (e != std::string::npos) {
        s[e] = 'E';
        // Index e + 2 is the first digit after 'E' and the sign: 1.50e+07 becomes 1.50E+007.
        if (e + 2 <= s.size()) {
            size_t digits = s.size() - (e + 2);
            if (digits < 3) s.insert(e + 2, 3 - digits, '0');
        }
    }
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string formatFixed(double v, int width, int decimals) {
    // The largest double has 309 digits before the point, which leaves room for a sign, the point
    // and some decimals.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

int decimalMagnitude(double v) {
    // The exponent is taken after rounding to two decimals, so 9.996 counts as 1.00E+001 and gives
    // 1. The sign is dropped: 0.001 gives 3, just as 1000 does.
    std::string s = formatExponent(v, 9, 2);
    size_t e = s.find('E');
    if (e == std::string::npos) return 0;
    int exp = std::atoi(s.c_str() + e + 1);
    return exp < 0 ? -exp : exp;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string FormatFixedFloat(float value, int width) {
    double v = value;
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
    if (width < 4) {
        std::fputs("Minimum String Length is 4 for error handling!\n", stdout);
        return "ERR";
    }
    const int mag = decimalMagnitude(v);
    // Fixed form needs mag + 1 digits, a point and one decimal, plus a sign if negative. With
    // width 8, 123456 has magnitude 5 and just fits as 123456.0, while 1234567 needs 9 places and
    // goes to exponent form. Small values switch once the magnitude passes 2, so 0.01 stays fixed
    // and 0.001 does not.
    const bool exponentForm =
        (v >= 0 && mag + 3 > width) || (v < 0 && mag + 4 > width) || (mag > 2 && std::fabs(v) < 1);
    std::string s;
    if (!exponentForm) {
        int field = width, decimals;
        if (v >= 1)
            decimals = width - mag - 2;
        else if (v >= 0)
            decimals = width - 2;
        else {
            // The sign takes one more place: -12.5 in width 8 gets 8 - 1 - 3 = 4 decimals and
            // becomes -12.5000.
            field = width - 1;
            decimals = width - mag - 3;
        }
        if (decimals < 0) decimals = 0;
        s = formatFixed(v, field, decimals);
    } else {
        int field = v >= 0 ? width : width - 1;
        // Leaves places for the leading digit, the point, 'E' and one exponent digit, plus the
        // sign if negative. 1234567 in width 8 starts as 1.2346E+006 and ends as 1.2346E8
        // shortened forms aside, that is 1.2346E6.
        int decimals = v >= 0 ? width - 4 : width - 5;
        if (decimals < 0) decimals = 0;
        s = formatExponent(v, field, decimals);
        size_t e = s.find('E');
        if (e != std::string::npos) {
            size_t first = e + 2;  // first exponent digit, fixed before removal
            while (first < s.size() && s[first] == '0') s.erase(first, 1);
            if (e + 1 < s.size() && s[e + 1] == '+') s.erase(e + 1, 1);
            // A longer exponent or a minus sign in it costs mantissa digits, which are cut without
            // rounding: 0.00123 in width 8 goes from 1.2300E-3 to 1.230E-3. The cutting stops once
            // 'E' stands at index 3.
            while (static_cast<int>(s.size()) > width && e >= 4) {
                s.erase(e - 1, 1);
                --e;
            }
        }
        if (static_cast<int>(s.size()) > width) s = "ERR";
    }
    // Digits past the eighth become zeros, so the length does not change.
    if (width >= 9) LimitSignificantDigits(s, 8);
    return s;
}

void LimitSignificantDigits(std::string& text, int n) {
    if (text.empty() || text[0] == '#' || n < 0) return;
    const size_t len = text.size();
    // Leading zeros, the minus sign and the point are not significant, so counting starts after
    // them.
    size_t i = 0;
    while (i < len && (text[i] == '0' || text[i] == '-' || text[i] == '.')) ++i;
    size_t end = i + static_cast<size_t>(n);
    if (end > len) end = len;
    for (size_t k = 0; k < end; ++k)
        if (text[k] == 'E') return;
    bool hasPoint = false;
    for (size_t k = i; k < end; ++k)
        if (text[k] == '.') hasPoint = true;
    if (hasPoint && end < len) {
        if (text[end] == 'E') return;
        // The point takes up one of the counted places, so one more character is kept: with n = 8,
        // 123.456789 becomes 123.456780.
        ++end;
    }
    for (size_t k = end; k < len && text[k] != 'E'; ++k)
        if (text[k] != '.') text[k] = '0';
}

std::string FormatFixedInt(int value, int width) {
    if (width <= 0) return "Error";
    // Negating this value would overflow int.
    if (value == INT32_MIN) return "Error";
    const bool negative = value < 0;
    unsigned int mag = static_cast<unsigned int>(negative ? -value : value);
    std::string digits = std::to_string(mag);
    // The sign counts towards the width: -42 needs 3 places, so width 5 gives two blanks in front
    // and width 2 gives "Error".
    const int needed = static_cast<int>(digits.size()) + (negative ? 1 : 0);
    if (needed > width) return "Error";
    std::string s(static_cast<size_t>(width - needed), ' ');
    if (negative) s += '-';
    s += digits;
    return s;
}

void FixExponent(std::string& text) {
    size_t plus = text.rfind('+'), minus = text.rfind('-');
    size_t k;
    if (plus == std::string::npos)
        k = minus;
    else if (minus == std::string::npos)
        k = plus;
    else
        k = plus > minus ? plus : minus;
    // A sign this close to the start is left alone as the number's own. Further in, a sign
    // directly after the mantissa marks a lost letter, so 1.5-3 becomes 1.5E-3.
    if (k == std::string::npos || k < 2) return;
    char before = text[k - 1];
    if (before == ' ' || before == 'E' || before == 'e') return;
    text.insert(k, 1, 'E');
}

int ParseFixedInt(std::string_view text) {
    // The first 32 characters, one decimal int; nothing read gives 0.
    const size_t n = text.size() < 32 ? text.size() : 32;
    size_t i = 0;
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned, so that too many digits wrap modulo 2^32 where a signed int would be undefined:
    // 4294967297 reads as 1.
    uint32_t acc = 0;
    bool any = false;
    while (i < n && isDigit(text[i])) {
        acc = acc * 10u + static_cast<uint32_t>(text[i] - '0');
        any = true;
        ++i;
    }
    if (!any) return 0;
    if (negative) acc = 0u - acc;
    return static_cast<int>(acc);
}

double scanDecimal(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;  // also NaN, Inf and anything else non-numeric
    size_t end = i;
    bool negativeExponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        size_t expDigits = 0;
        while (j < n && isDigit(text[j])) ++j, ++expDigits;
        // An exponent letter counts only with digits behind it; "2e+" reads as 2.
        if (expDigits > 0) end = j;
    }
    // from_chars never reads hex, "inf" or "nan" in the general format.
    double v = 0.0;
    auto res = std::from_chars(text + start, text + end, v, std::chars_format::general);
    // In this case from_chars leaves v unchanged, so the sign of the exponent picks the result:
    // 1e-400 gives 0 and 1e400 gives infinity.
    if (res.ec == std::errc::result_out_of_range)
        v = negativeExponent ? 0.0 : HUGE_VAL;
    else if (res.ec != std::errc())
        return 0.0;
    return negative ? -v : v;
}

std::string formatSixDecimals(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

float ParseFixedFloat(std::string_view input) {
    std::string text(input);
    // Runs before the 32-character limit is applied, so an inserted 'E' counts towards it.
    FixExponent(text);
    const size_t n = text.size() < 32 ? text.size() : 32;
    double v = scanDecimal(text.data(), n);
    // Converting a double beyond the float range is undefined, so such values become infinity
    // first.
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

}  // namespace markup
