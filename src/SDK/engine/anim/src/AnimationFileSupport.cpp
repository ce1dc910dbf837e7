/*
 * Fetches the text or file an animation reader works on and turns pieces of it into numbers. The
 * parsers ignore the locale and report no errors, so a caller cannot tell a missing number from a
 * written 0.
 */
#include "AnimationFileSupport.h"

#include <charconv>

#include "base/Path.h"

namespace anim_detail {

bool readSource(const char* source, bool inMemory, std::string& bytes) {
    if (!source) return false;
    if (inMemory) {
        // Copies up to the first zero byte, so in-memory text must be zero-terminated.
        bytes.assign(source);
        return true;
    }
    if (!dova::pathExists(source)) return false;
    return dova::readFile(source, bytes);
}

namespace {
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

int64_t parseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // The sign is consumed here and is negative only for "-".
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    while (i < text.size() && isDigit(text[i])) {
        // From 2^40 on, further digits are passed over without being added, so v cannot overflow
        // and stays too large for toTick to accept.
        if (v < (int64_t{1} << 40)) v = v * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -v : v;
}

double parseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Only plain decimal text: no "inf", "nan" or hex forms.
    if (i >= text.size() || !(isDigit(text[i]) || text[i] == '.')) return 0.0;
    double v = 0.0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: from_chars leaves v alone; tell the two apart by the exponent sign.
        const std::string_view rest = text.substr(i);
        const size_t e = rest.find_first_of("eE");
        // "1e-999" becomes 0 and "1e999" becomes HUGE_VAL, which toFloat then turns into infinity.
        v = (e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-') ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return negative ? -v : v;
}

}  // namespace anim_detail
