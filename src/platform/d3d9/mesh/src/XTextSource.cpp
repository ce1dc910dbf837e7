// The text encoding of .X files: names, numbers, strings, GUIDs and template definitions.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "XTokenSource.h"

namespace dova::d3dx::detail {

namespace {

// Matches without regard to case. None means that the word is no primitive, and parseTemplate then
// takes it as the name of another template. Several spellings share one type, such as BYTE and
// UCHAR.
XPrim primFromWord(const std::string& w) {
    static const struct {
        const char* n;
        XPrim p;
    } table[] = {{"WORD", XPrim::Word},     {"DWORD", XPrim::DWord},  {"FLOAT", XPrim::Float},
                 {"DOUBLE", XPrim::Double}, {"CHAR", XPrim::Char},    {"UCHAR", XPrim::UChar},
                 {"BYTE", XPrim::UChar},    {"SWORD", XPrim::SWord},  {"SDWORD", XPrim::SDWord},
                 {"STRING", XPrim::String}, {"LPSTR", XPrim::String}, {"CSTRING", XPrim::String},
                 {"UNICODE", XPrim::String}};
    for (auto& e : table)
        if (strcasecmp(w.c_str(), e.n) == 0) return e.p;
    return XPrim::None;
}

// Returns -1 for a character that is no hex digit, which parseGuidText tests for.
int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
bool parseGuidText(const std::string& s, GUID& g) {
    // Dashes and spaces are dropped wherever they stand, so only the 32 hex digits count, not
    // their grouping.
    std::string h;
    for (char c : s)
        if (c != '-' && c != ' ') h += c;
    if (h.size() != 32) return false;
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) {
        int hi = hexVal(h[2 * i]), lo = hexVal(h[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = uint8_t(hi * 16 + lo);
    }
    // The text gives the first three fields with the most significant digit first, so they are put
    // together by shifts: "01020304" becomes Data1 = 0x01020304 on any byte order. The last eight
    // bytes are copied in text order.
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    g.Data2 = WORD((b[4] << 8) | b[5]);
    g.Data3 = WORD((b[6] << 8) | b[7]);
    std::memcpy(g.Data4, b + 8, 8);
    return true;
}

// Reads directly from the caller's buffer, with m_p as the only moving position. A method that
// fails records its message through fail(), and parsing is not meant to resume after that.
class TextSource : public Source {
public:
    TextSource(const char* p, const char* e) : m_p(p), m_e(e), m_begin(p) {}

    // Skips blanks, comments and separators but leaves the token itself unread, so repeated calls
    // give the same answer. Numbers, quotes and '<' give TOther, which the parser rejects where it
    // expects a child object or the end.
    Tok peek() override {
        skip(true);
        if (m_p >= m_e) return TEnd;
        char c = *m_p;
        if (c == '{') return TOBrace;
        if (c == '}') return TCBrace;
        // The cast matters because isalpha is undefined for negative char values, which bytes from
        // 128 up can be.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 128) {
            const char* q = m_p;
            while (q < m_e && isNameChar(*q)) ++q;
            // The length test keeps longer names that merely begin with "template" from being
            // taken as the keyword.
            if (q - m_p == 8 && std::strncmp(m_p, "template", 8) == 0) return TTemplate;
            return TName;
        }
        return TOther;
    }
    // Call only after peek() returned TTemplate: the 8 characters of the keyword are stepped over
    // without another check.
    void consumeTemplateKeyword() override {
        skip(true);
        m_p += 8;
    }
    // Takes the longest run of name characters. Unlike peek(), it also accepts a name that starts
    // with a digit.
    bool name(std::string& out) override {
        skip(true);
        const char* q = m_p;
        while (q < m_e && isNameChar(*q)) ++q;
        if (q == m_p) return fail("name expected");
        out.assign(m_p, q);
        m_p = q;
        return true;
    }
    bool nameOpt(std::string& out) override {
        skip(true);
        if (m_p < m_e && isNameChar(*m_p)) return name(out);
        return true;
    }
    // A missing GUID is no error: has stays false and g is left untouched. Separators are not
    // skipped, so a GUID behind a ';' is not picked up.
    bool guidOpt(GUID& g, bool& has) override {
        has = false;
        skip(false);
        if (m_p >= m_e || *m_p != '<') return true;
        const char* q = static_cast<const char*>(std::memchr(m_p, '>', size_t(m_e - m_p)));
        // The distance limit rejects a stray '<' whose '>' turns up only much later in the file.
        if (!q || q - m_p > 64) return fail("bad GUID");
        if (!parseGuidText(std::string(m_p + 1, q), g)) return fail("bad GUID");
        m_p = q + 1;
        has = true;
        return true;
    }
    bool expect(char c) override {
        // When a separator is itself the expected character, it must not be skipped as filler, or
        // the comparison below would never see it.
        skip(c != ';' && c != ',');
        if (m_p >= m_e || *m_p != c) return fail(std::string("'") + c + "' expected");
        ++m_p;
        return true;
    }
    // Accepts whole numbers written as floats: 3.0 gives 3, while 2.5 fails. The range covers
    // signed and unsigned 32-bit values together, from -2147483648 to 4294967295.
    bool readInt(int64_t& v) override {
        double d;
        bool isFloat;
        if (!number(d, v, isFloat)) return false;
        if (isFloat) {
            // The range is tested before the cast, since converting a double that does not fit
            // int64_t is undefined.
            if (d != std::floor(d) || d < -2147483648.0 || d > 4294967295.0) return fail("integer expected");
            v = int64_t(d);
        }
        if (v < -2147483648LL || v > 4294967295LL) return fail("integer out of range");
        return true;
    }
    bool readFloat(double& v) override {
        int64_t i;
        bool isFloat;
        if (!number(v, i, isFloat)) return false;
        // A number without fraction or exponent arrives in i, so "1" has to be converted to 1.0
        // here.
        if (!isFloat) v = double(i);
        return true;
    }
    bool readStr(std::string& s) override {
        skip(true);
        if (m_p >= m_e || *m_p != '"') return fail("string expected");
        // The string runs to the next quote with no escape sequences, so its bytes, line breaks
        // included, are taken as they are.
        const char* q = static_cast<const char*>(std::memchr(m_p + 1, '"', size_t(m_e - m_p - 1)));
        if (!q) return fail("unterminated string");
        s.assign(m_p + 1, q);
        m_p = q + 1;
        return true;
    }
    // Reads the part after the keyword: name, '{', optional GUID, then members and bracketed child
    // rules until '}'. The kind stays Closed unless a bracket changes it.
    bool parseTemplate(XTemplate& t) override {
        if (!name(t.name) || !expect('{')) return false;
        bool has;
        if (!guidOpt(t.guid, has)) return false;
        for (;;) {
            skip(true);
            if (m_p >= m_e) return fail("unterminated template");
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            // A bracket at the start of an entry is the child rule: "[...]" makes the template
            // open, and a list of names makes it restricted. Brackets after a member name are
            // array sizes and are handled further down.
            if (*m_p == '[') {
                ++m_p;
                skip(false);
                if (m_e - m_p >= 3 && std::strncmp(m_p, "...", 3) == 0) {
                    m_p += 3;
                    t.kind = XTemplate::Kind::Open;
                } else {
                    t.kind = XTemplate::Kind::Restricted;
                    for (;;) {
                        std::string n;
                        if (!name(n)) return false;
                        // The GUID after an allowed name is checked for form and then dropped;
                        // only the name is kept.
                        GUID g;
                        if (!guidOpt(g, has)) return false;
                        t.allowed.push_back(n);
                        skip(false);
                        if (m_p < m_e && *m_p == ',') {
                            ++m_p;
                            continue;
                        }
                        break;
                    }
                }
                if (!expect(']')) return false;
                continue;
            }
            XMember m;
            std::string w;
            if (!name(w)) return false;
            bool isArray = w == "array";
            if (isArray && !name(w)) return false;
            m.prim = primFromWord(w);
            if (m.prim == XPrim::None) m.typeName = w;
            if (!name(m.name)) return false;
            // Each pair of brackets adds one dimension, so m[4][4] gives two entries, which
            // readMembers multiplies. A leading digit means a constant size, anything else the
            // name of an integer member.
            for (;;) {
                skip(false);
                if (m_p >= m_e || *m_p != '[') break;
                ++m_p;
                skip(false);
                XDim d;
                if (m_p < m_e && std::isdigit(static_cast<unsigned char>(*m_p))) {
                    int64_t v;
                    if (!readInt(v) || v < 0) return fail("bad array size");
                    d.constant = uint32_t(v);
                } else if (!name(d.member)) {
                    return false;
                }
                if (!expect(']')) return false;
                m.dims.push_back(d);
            }
            if (isArray && m.dims.empty()) return fail("array without size");
            if (!expect(';')) return false;
            t.members.push_back(std::move(m));
        }
    }
    std::string where() override {
        int line = 1;
        for (const char* q = m_begin; q < m_p && q < m_e; ++q)
            if (*q == '\n') ++line;
        return "line " + std::to_string(line);
    }

private:
    static bool isNameChar(char ch) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 128) return true;
        if (c <= 32 || c == 127) return false;
        // strchr would also match the terminating zero of its list, but a zero byte has already
        // been refused by the test above.
        return !std::strchr("{}[]<>;,\"#/", ch);
    }
    // Blanks and comments are passed over in any case, ',' and ';' only on request. A comment
    // starts with '#' or "//" and runs to the end of its line; a single '/' stops the skipping.
    void skip(bool separators) {
        while (m_p < m_e) {
            char c = *m_p;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || (separators && (c == ',' || c == ';'))) {
                ++m_p;
            } else if (c == '#' || (c == '/' && m_p + 1 < m_e && m_p[1] == '/')) {
                while (m_p < m_e && *m_p != '\n') ++m_p;
            } else {
                break;
            }
        }
    }
    // Decimal number with optional sign, fraction and exponent (1.2e-05); the last token of the
    // input needs no delimiter after it.
    bool number(double& d, int64_t& i, bool& isFloat) {
        // Sets d when isFloat comes out true and i otherwise; the caller must look at isFloat
        // before using either.
        skip(true);
        const char* q = m_p;
        if (q < m_e && (*q == '+' || *q == '-')) ++q;
        const char* digitsStart = q;
        while (q < m_e && std::isdigit(static_cast<unsigned char>(*q))) ++q;
        bool frac = false, expo = false;
        if (q < m_e && *q == '.') {
            frac = true;
            ++q;
            while (q < m_e && std::isdigit(static_cast<unsigned char>(*q))) ++q;
        }
        // At least one digit is required: "5." and ".5" pass, while a lone sign or a lone point
        // fails.
        if (q == digitsStart || (q == digitsStart + 1 && frac)) return fail("number expected");
        if (q < m_e && (*q == 'e' || *q == 'E')) {
            const char* r = q + 1;
            if (r < m_e && (*r == '+' || *r == '-')) ++r;
            // The exponent counts only if a digit follows. For "3e" the number ends at 3, and the
            // 'e' is left for the next token.
            if (r < m_e && std::isdigit(static_cast<unsigned char>(*r))) {
                expo = true;
                while (r < m_e && std::isdigit(static_cast<unsigned char>(*r))) ++r;
                q = r;
            }
        }
        // from_chars takes a leading minus but no plus, so the plus is stepped over.
        const char* start = (*m_p == '+') ? m_p + 1 : m_p;
        isFloat = frac || expo;
        if (isFloat) {
            auto r = std::from_chars(start, q, d);
            // Values beyond the range of a double, such as 1e999, are refused instead of becoming
            // infinity.
            if (r.ec != std::errc() || !std::isfinite(d)) return fail("bad number");
        } else {
            auto r = std::from_chars(start, q, i);
            if (r.ec != std::errc()) return fail("bad number");
        }
        m_p = q;
        return true;
    }

    const char* m_p;
    const char* m_e;
    const char* m_begin;
};

}  // namespace

// The text is not copied, so the buffer must stay alive and unchanged for as long as the source is
// used.
std::unique_ptr<Source> makeTextSource(const char* begin, const char* end) {
    return std::make_unique<TextSource>(begin, end);
}

}  // namespace dova::d3dx::detail
