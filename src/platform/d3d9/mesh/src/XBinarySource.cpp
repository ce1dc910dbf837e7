// The binary encoding of .X files: tokens, integer and float lists, template definitions.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "XTokenSource.h"

namespace dova::d3dx::detail {

namespace {

// These numbers are part of the file format and stored as 16-bit values, so they must not be
// renumbered.
enum BinToken : uint16_t {
    TOKEN_NAME = 1,
    TOKEN_STRING = 2,
    TOKEN_INTEGER = 3,
    TOKEN_GUID = 5,
    TOKEN_INTEGER_LIST = 6,
    TOKEN_FLOAT_LIST = 7,
    TOKEN_OBRACE = 10,
    TOKEN_CBRACE = 11,
    TOKEN_OBRACKET = 14,
    TOKEN_CBRACKET = 15,
    TOKEN_DOT = 18,
    TOKEN_COMMA = 19,
    TOKEN_SEMICOLON = 20,
    TOKEN_TEMPLATE = 31,
    TOKEN_WORD = 40,
    TOKEN_DWORD = 41,
    TOKEN_FLOAT = 42,
    TOKEN_DOUBLE = 43,
    TOKEN_CHAR = 44,
    TOKEN_UCHAR = 45,
    TOKEN_SWORD = 46,
    TOKEN_SDWORD = 47,
    TOKEN_VOID = 48,
    TOKEN_LPSTR = 49,
    TOKEN_UNICODE = 50,
    TOKEN_CSTRING = 51,
    TOKEN_ARRAY = 52
};

// The three string tokens collapse into one type. Anything unlisted, TOKEN_VOID included, gives
// None, which parseTemplate reports as a bad member type.
XPrim primFromToken(uint16_t t) {
    switch (t) {
        case TOKEN_WORD:
            return XPrim::Word;
        case TOKEN_DWORD:
            return XPrim::DWord;
        case TOKEN_FLOAT:
            return XPrim::Float;
        case TOKEN_DOUBLE:
            return XPrim::Double;
        case TOKEN_CHAR:
            return XPrim::Char;
        case TOKEN_UCHAR:
            return XPrim::UChar;
        case TOKEN_SWORD:
            return XPrim::SWord;
        case TOKEN_SDWORD:
            return XPrim::SDWord;
        case TOKEN_LPSTR:
        case TOKEN_UNICODE:
        case TOKEN_CSTRING:
            return XPrim::String;
        default:
            return XPrim::None;
    }
}

// Keeps two cursors: m_p walks the tokens, while m_list and m_left walk the values of the current
// number list. nextList() moves m_p past a list as soon as it opens it, so reading values does not
// move m_p. The data is not copied and must outlive the source.
class BinarySource : public Source {
public:
    BinarySource(const uint8_t* p, const uint8_t* e, int floatBits)
        : m_p(p), m_e(e), m_begin(p), m_fb(floatBits) {}

    // Skips separators but leaves the token itself unread. A single leftover byte also counts as
    // the end.
    Tok peek() override {
        skipSeparators();
        if (m_p + 2 > m_e) return TEnd;
        switch (tok()) {
            case TOKEN_NAME:
                return TName;
            case TOKEN_OBRACE:
                return TOBrace;
            case TOKEN_CBRACE:
                return TCBrace;
            case TOKEN_TEMPLATE:
                return TTemplate;
            default:
                return TOther;
        }
    }
    // Does no check of its own; call it right after peek() has returned TTemplate.
    void consumeTemplateKeyword() override { m_p += 2; }
    bool name(std::string& out) override {
        skipSeparators();
        if (m_p + 2 > m_e || tok() != TOKEN_NAME) return fail("name expected");
        m_p += 2;
        return counted(out);
    }
    // A missing name is not an error: the result is true and out keeps its old value.
    bool nameOpt(std::string& out) override {
        skipSeparators();
        if (m_p + 2 <= m_e && tok() == TOKEN_NAME) return name(out);
        return true;
    }
    // The return value signals failure and has signals presence, so an absent GUID gives true with
    // has false.
    bool guidOpt(GUID& g, bool& has) override {
        has = false;
        if (m_p + 2 > m_e || tok() != TOKEN_GUID) return true;
        // 2 bytes of token plus 16 bytes of GUID.
        if (m_e - m_p < 18) return fail("truncated GUID");
        m_p += 2;
        std::memcpy(&g.Data1, m_p, 4);
        std::memcpy(&g.Data2, m_p + 4, 2);
        std::memcpy(&g.Data3, m_p + 6, 2);
        std::memcpy(g.Data4, m_p + 8, 8);
        m_p += 16;
        has = true;
        return true;
    }
    bool expect(char c) override {
        skipSeparators();
        // Any character other than the first three is taken as ']', so callers must pass one of
        // the four brackets.
        uint16_t want = c == '{'   ? TOKEN_OBRACE
                        : c == '}' ? TOKEN_CBRACE
                        : c == '[' ? TOKEN_OBRACKET
                                   : TOKEN_CBRACKET;
        if (m_p + 2 > m_e || tok() != want) return fail(std::string("'") + c + "' expected");
        m_p += 2;
        return true;
    }
    // Values come from the open list, and a new one is opened when it runs out, so one list can
    // feed several members. They are widened as unsigned: 0xFFFFFFFF becomes 4294967295, not -1.
    bool readInt(int64_t& v) override {
        if (m_left == 0 && !nextList()) return false;
        if (m_listFloat) return fail("integer expected, floats found");
        uint32_t d;
        std::memcpy(&d, m_list, 4);
        m_list += 4;
        --m_left;
        v = d;
        return true;
    }
    // Unlike readInt, accepts either kind of list, so an integer 3 is read as 3.0.
    bool readFloat(double& v) override {
        if (m_left == 0 && !nextList()) return false;
        if (m_listFloat) {
            if (m_fb == 64) {
                std::memcpy(&v, m_list, 8);
                m_list += 8;
            } else {
                float f;
                std::memcpy(&f, m_list, 4);
                m_list += 4;
                v = f;
            }
        } else {
            uint32_t d;
            std::memcpy(&d, m_list, 4);
            m_list += 4;
            v = d;
        }
        --m_left;
        // Stops NaN and infinities from reaching the mesh data; only the float branch can produce
        // them.
        if (!std::isfinite(v)) return fail("number is not finite");
        return true;
    }
    bool readStr(std::string& s) override {
        // Unread numbers mean the data does not match the template, and m_p already stands beyond
        // them.
        if (m_left != 0) return fail("string expected, numbers found");
        skipSeparators();
        if (m_p + 2 > m_e) return fail("string expected");
        uint16_t t = tok();
        // A name token is accepted as a string too, but it has no terminator to skip.
        if (t != TOKEN_STRING && t != TOKEN_NAME) return fail("string expected");
        m_p += 2;
        if (!counted(s)) return false;
        if (t == TOKEN_STRING) {
            if (m_e - m_p < 4) return fail("truncated string");
            m_p += 4;  // its terminator (semicolon or comma)
        }
        return true;
    }
    // Drops values left in the open list so the next object does not read them as its own.
    void endMembers() override { m_left = 0; }
    // Expects the template keyword to be consumed already. Each pass of the loop handles the
    // closing brace, a bracketed child list or one member. On failure t may be partly filled.
    bool parseTemplate(XTemplate& t) override {
        if (!name(t.name) || !expect('{')) return false;
        bool has;
        if (!guidOpt(t.guid, has)) return false;
        for (;;) {
            if (m_p + 2 > m_e) return fail("unterminated template");
            uint16_t k = tok();
            m_p += 2;
            if (k == TOKEN_CBRACE) return true;
            if (k == TOKEN_OBRACKET) {
                // One or more dots make the template open; otherwise a comma-separated list of
                // names restricts it.
                if (m_p + 2 <= m_e && tok() == TOKEN_DOT) {
                    while (m_p + 2 <= m_e && tok() == TOKEN_DOT) m_p += 2;
                    t.kind = XTemplate::Kind::Open;
                } else {
                    t.kind = XTemplate::Kind::Restricted;
                    for (;;) {
                        std::string n;
                        if (!name(n)) return false;
                        // The GUID has to be read to get past it, but just the name is kept.
                        GUID g;
                        if (!guidOpt(g, has)) return false;
                        t.allowed.push_back(n);
                        if (m_p + 2 <= m_e && tok() == TOKEN_COMMA) {
                            m_p += 2;
                            continue;
                        }
                        break;
                    }
                }
                if (!expect(']')) return false;
                continue;
            }
            XMember m;
            // The array token comes before the element type, so the type is fetched into k by a
            // second read.
            bool isArray = k == TOKEN_ARRAY;
            if (isArray) {
                if (m_p + 2 > m_e) return fail("truncated template");
                k = tok();
                m_p += 2;
            }
            if (k == TOKEN_NAME) {
                // The name token is already consumed, so counted() reads the characters directly;
                // name() would look for another token.
                if (!counted(m.typeName)) return false;
            } else {
                m.prim = primFromToken(k);
                if (m.prim == XPrim::None) return fail("bad template member type");
            }
            if (!name(m.name)) return false;
            // One pass per dimension: matrix[16] stores the constant 16, while faces[nFaces]
            // stores the member name nFaces.
            while (m_p + 2 <= m_e && tok() == TOKEN_OBRACKET) {
                m_p += 2;
                XDim d;
                if (m_p + 2 > m_e) return fail("truncated template");
                if (tok() == TOKEN_INTEGER) {
                    if (m_e - m_p < 6) return fail("truncated template");
                    std::memcpy(&d.constant, m_p + 2, 4);
                    m_p += 6;
                } else if (!name(d.member)) {
                    return false;
                }
                if (!expect(']')) return false;
                m.dims.push_back(d);
            }
            if (isArray && m.dims.empty()) return fail("array without size");
            // Tested by hand because expect() has no case for a semicolon and skips separators
            // before it looks.
            if (m_p + 2 > m_e || tok() != TOKEN_SEMICOLON) return fail("';' expected in template");
            m_p += 2;
            t.members.push_back(std::move(m));
        }
    }
    // Adds the 16 header bytes that come before m_begin, to give a position in the whole file.
    // Inside a number list it points past the list, not at the value.
    std::string where() override { return "offset " + std::to_string(m_p - m_begin + 16); }

private:
    // Needs 2 readable bytes, which callers check first. memcpy is used because a name of odd
    // length leaves the following tokens unaligned.
    uint16_t tok() const {
        uint16_t t;
        std::memcpy(&t, m_p, 2);
        return t;
    }
    void skipSeparators() {
        while (m_p + 2 <= m_e && (tok() == TOKEN_SEMICOLON || tok() == TOKEN_COMMA)) m_p += 2;
    }
    // Reads a 4-byte length and that many characters, without a terminator. The length is compared
    // with the bytes left before anything is copied; zero gives an empty string.
    bool counted(std::string& out) {
        if (m_e - m_p < 4) return fail("truncated name");
        uint32_t n;
        std::memcpy(&n, m_p, 4);
        m_p += 4;
        if (n > size_t(m_e - m_p)) return fail("name length beyond the end of the data");
        out.assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return true;
    }
    bool nextList() {
        skipSeparators();
        if (m_p + 2 > m_e) return fail("value expected, end of data");
        uint16_t t = tok();
        // A lone integer is treated as a list of one, so the readers need no separate path for it.
        if (t == TOKEN_INTEGER) {
            if (m_e - m_p < 6) return fail("truncated integer");
            m_list = m_p + 2;
            m_left = 1;
            m_listFloat = false;
            m_p += 6;
            return true;
        }
        if (t != TOKEN_INTEGER_LIST && t != TOKEN_FLOAT_LIST) return fail("value expected");
        if (m_e - m_p < 6) return fail("truncated list");
        uint32_t n;
        std::memcpy(&n, m_p + 2, 4);
        // The header's float size affects float lists alone; integers always take 4 bytes.
        size_t elem = (t == TOKEN_FLOAT_LIST && m_fb == 64) ? 8 : 4;
        size_t avail = size_t(m_e - m_p - 6);
        // Dividing avoids an overflow that n * elem could cause: with 20 bytes left and 8-byte
        // values, at most 2 fit. A count of zero is refused because the readers take a value right
        // after this returns, and --m_left would wrap.
        if (n == 0 || n > avail / elem) return fail("list count beyond the end of the data");
        m_list = m_p + 6;
        m_left = n;
        m_listFloat = t == TOKEN_FLOAT_LIST;
        m_p += 6 + size_t(n) * elem;
        return true;
    }

    const uint8_t* m_p;
    const uint8_t* m_e;
    const uint8_t* m_begin;
    int m_fb;
    const uint8_t* m_list = nullptr;
    // Values still unread in the open list; zero makes the next number read call nextList().
    uint32_t m_left = 0;
    bool m_listFloat = false;
};

}  // namespace

// The class is private to this source, so callers work through Source. begin must point just past
// the 16-byte header for where() to be right. A floatBits of 64 selects doubles, and any other
// value 4-byte floats.
std::unique_ptr<Source> makeBinarySource(const uint8_t* begin, const uint8_t* end, int floatBits) {
    return std::make_unique<BinarySource>(begin, end, floatBits);
}

}  // namespace dova::d3dx::detail
