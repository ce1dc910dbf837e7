/*
 * Turns a list of text fields into one protocol line and back. Composing escapes each field before
 * adding the tabs, and parsing splits at the tabs before decoding, so a tab inside a field is
 * never taken for a separator. The remaining helpers convert single values: decimal integers, and
 * wide strings to and from UTF-8.
 */
#include "netbroker/LineProtocol.h"

#include <cstdint>

#include "base/Unicode.h"

namespace netbroker {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string encodeField(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // A tab becomes "%09". Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable;
        // the unsigned type keeps them from comparing as negative.
        if (c == '%' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool decodeField(std::string_view field, std::string& text) {
    text.clear();
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            text += field[i];
            continue;
        }
        // Both digits must lie inside the field: "%41" gives "A", while "%4" fails.
        if (i + 2 >= field.size()) return false;
        const int hi = hexValue(field[i + 1]);
        const int lo = hexValue(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        text += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string composeLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        line += encodeField(fields[i]);
    }
    line += '\n';
    return line;
}

bool parseLine(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty fields count: an empty line gives one empty field, and "a" followed by a tab gives "a"
    // and "".
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        const std::string_view part =
            line.substr(start, tab == std::string_view::npos ? line.npos : tab - start);
        std::string text;
        if (!decodeField(part, text)) return false;
        fields.push_back(std::move(text));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return true;
}

bool parseInt(const std::string& text, int& value) {
    // Eleven characters fit "-2147483648", the longest valid number, and keep `v` far from
    // overflow. The range check below then refuses values such as 2147483648. `value` is set only
    // on success.
    if (text.empty() || text.size() > 11) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
        if (text.size() == 1) return false;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::string toUtf8(const std::wstring& text) {
    return dova::wideToUtf8(text);
}
std::wstring fromUtf8(const std::string& text) {
    return dova::utf8ToWide(text);
}

}  // namespace netbroker
