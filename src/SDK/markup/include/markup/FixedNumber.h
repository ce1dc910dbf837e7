// Fixed-width number text of the markup documents: ints as plain decimals,
// floats in a ten-character form that switches to an exponent form when the
// value does not fit. Always C locale, independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace markup {

// Float in a field of width W (documents always use W = 10).
std::string FormatFixedFloat(float value, int width);
// Int right-aligned in a field of width W ("Error" when it does not fit).
std::string FormatFixedInt(int value, int width);
// Reads a leading decimal float; nothing readable (NaN, Inf, hex, text) gives 0.
float ParseFixedFloat(std::string_view text);
// Reads a leading decimal int; nothing readable gives 0.
int ParseFixedInt(std::string_view text);
// Zeroes the digits beyond n significant ones (float noise), in place.
void LimitSignificantDigits(std::string& text, int n);
// Inserts the 'E' of an exponent written without its letter ("1.5-3"), in place.
void FixExponent(std::string& text);

}  // namespace markup
