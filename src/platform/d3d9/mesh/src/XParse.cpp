// Reading .X files: header, MSZIP decompression, the text and binary token
// sources, templates and template-driven data objects.
#include <zlib.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "XData.h"
#include "base/Path.h"

namespace dova::d3dx {

// ---------------------------------------------------------------- templates
const XTemplate* XTemplateSet::find(const std::string& name) const {
    auto it = m_byName.find(name);
    if (it != m_byName.end()) return &it->second;
    return m_parent ? m_parent->find(name) : nullptr;
}

const XTemplate* XTemplateSet::findByGuid(const GUID& guid) const {
    for (auto& [n, t] : m_byName)
        if (std::memcmp(&t.guid, &guid, sizeof(GUID)) == 0) return &t;
    return m_parent ? m_parent->findByGuid(guid) : nullptr;
}

void XTemplateSet::add(XTemplate t) {
    std::string name = t.name;
    if (m_byName.find(name) == m_byName.end()) m_order.push_back(name);
    m_byName[name] = std::move(t);
}

bool readFileBytes(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    if (!path) return false;
    // The path layer takes Windows separators and names written in another case.
    FILE* f = dova::openFile(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

namespace {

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

bool isIntPrim(XPrim p) {
    return p != XPrim::None && p != XPrim::Float && p != XPrim::Double && p != XPrim::String;
}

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

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
bool parseGuidText(const std::string& s, GUID& g) {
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
    g.Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
    g.Data2 = WORD((b[4] << 8) | b[5]);
    g.Data3 = WORD((b[6] << 8) | b[7]);
    std::memcpy(g.Data4, b + 8, 8);
    return true;
}

// ---------------------------------------------------------------- sources
class Source {
public:
    enum Tok { TName, TOBrace, TCBrace, TEnd, TTemplate, TOther };
    virtual ~Source() = default;
    virtual Tok peek() = 0;
    virtual void consumeTemplateKeyword() = 0;
    virtual bool name(std::string& out) = 0;
    // An object name when one stands before the '{'.
    virtual bool nameOpt(std::string& out) = 0;
    virtual bool guidOpt(GUID& g, bool& has) = 0;
    virtual bool expect(char c) = 0;
    virtual bool readInt(int64_t& v) = 0;
    virtual bool readFloat(double& v) = 0;
    virtual bool readStr(std::string& s) = 0;
    virtual void endMembers() {}
    virtual bool parseTemplate(XTemplate& t) = 0;
    virtual std::string where() = 0;
    std::string err;

protected:
    bool fail(const std::string& m) {
        if (err.empty()) err = m + " (" + where() + ")";
        return false;
    }
};

class TextSource : public Source {
public:
    TextSource(const char* p, const char* e) : m_p(p), m_e(e), m_begin(p) {}

    Tok peek() override {
        skip(true);
        if (m_p >= m_e) return TEnd;
        char c = *m_p;
        if (c == '{') return TOBrace;
        if (c == '}') return TCBrace;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 128) {
            const char* q = m_p;
            while (q < m_e && isNameChar(*q)) ++q;
            if (q - m_p == 8 && std::strncmp(m_p, "template", 8) == 0) return TTemplate;
            return TName;
        }
        return TOther;
    }
    void consumeTemplateKeyword() override {
        skip(true);
        m_p += 8;
    }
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
    bool guidOpt(GUID& g, bool& has) override {
        has = false;
        skip(false);
        if (m_p >= m_e || *m_p != '<') return true;
        const char* q = static_cast<const char*>(std::memchr(m_p, '>', size_t(m_e - m_p)));
        if (!q || q - m_p > 64) return fail("bad GUID");
        if (!parseGuidText(std::string(m_p + 1, q), g)) return fail("bad GUID");
        m_p = q + 1;
        has = true;
        return true;
    }
    bool expect(char c) override {
        skip(c != ';' && c != ',');
        if (m_p >= m_e || *m_p != c) return fail(std::string("'") + c + "' expected");
        ++m_p;
        return true;
    }
    bool readInt(int64_t& v) override {
        double d;
        bool isFloat;
        if (!number(d, v, isFloat)) return false;
        if (isFloat) {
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
        if (!isFloat) v = double(i);
        return true;
    }
    bool readStr(std::string& s) override {
        skip(true);
        if (m_p >= m_e || *m_p != '"') return fail("string expected");
        const char* q = static_cast<const char*>(std::memchr(m_p + 1, '"', size_t(m_e - m_p - 1)));
        if (!q) return fail("unterminated string");
        s.assign(m_p + 1, q);
        m_p = q + 1;
        return true;
    }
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
        return !std::strchr("{}[]<>;,\"#/", ch);
    }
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
        if (q == digitsStart || (q == digitsStart + 1 && frac)) return fail("number expected");
        if (q < m_e && (*q == 'e' || *q == 'E')) {
            const char* r = q + 1;
            if (r < m_e && (*r == '+' || *r == '-')) ++r;
            if (r < m_e && std::isdigit(static_cast<unsigned char>(*r))) {
                expo = true;
                while (r < m_e && std::isdigit(static_cast<unsigned char>(*r))) ++r;
                q = r;
            }
        }
        const char* start = (*m_p == '+') ? m_p + 1 : m_p;
        isFloat = frac || expo;
        if (isFloat) {
            auto r = std::from_chars(start, q, d);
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

class BinarySource : public Source {
public:
    BinarySource(const uint8_t* p, const uint8_t* e, int floatBits)
        : m_p(p), m_e(e), m_begin(p), m_fb(floatBits) {}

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
    void consumeTemplateKeyword() override { m_p += 2; }
    bool name(std::string& out) override {
        skipSeparators();
        if (m_p + 2 > m_e || tok() != TOKEN_NAME) return fail("name expected");
        m_p += 2;
        return counted(out);
    }
    bool nameOpt(std::string& out) override {
        skipSeparators();
        if (m_p + 2 <= m_e && tok() == TOKEN_NAME) return name(out);
        return true;
    }
    bool guidOpt(GUID& g, bool& has) override {
        has = false;
        if (m_p + 2 > m_e || tok() != TOKEN_GUID) return true;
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
        uint16_t want = c == '{'   ? TOKEN_OBRACE
                        : c == '}' ? TOKEN_CBRACE
                        : c == '[' ? TOKEN_OBRACKET
                                   : TOKEN_CBRACKET;
        if (m_p + 2 > m_e || tok() != want) return fail(std::string("'") + c + "' expected");
        m_p += 2;
        return true;
    }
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
        if (!std::isfinite(v)) return fail("number is not finite");
        return true;
    }
    bool readStr(std::string& s) override {
        if (m_left != 0) return fail("string expected, numbers found");
        skipSeparators();
        if (m_p + 2 > m_e) return fail("string expected");
        uint16_t t = tok();
        if (t != TOKEN_STRING && t != TOKEN_NAME) return fail("string expected");
        m_p += 2;
        if (!counted(s)) return false;
        if (t == TOKEN_STRING) {
            if (m_e - m_p < 4) return fail("truncated string");
            m_p += 4;  // its terminator (semicolon or comma)
        }
        return true;
    }
    void endMembers() override { m_left = 0; }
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
                if (m_p + 2 <= m_e && tok() == TOKEN_DOT) {
                    while (m_p + 2 <= m_e && tok() == TOKEN_DOT) m_p += 2;
                    t.kind = XTemplate::Kind::Open;
                } else {
                    t.kind = XTemplate::Kind::Restricted;
                    for (;;) {
                        std::string n;
                        if (!name(n)) return false;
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
            bool isArray = k == TOKEN_ARRAY;
            if (isArray) {
                if (m_p + 2 > m_e) return fail("truncated template");
                k = tok();
                m_p += 2;
            }
            if (k == TOKEN_NAME) {
                if (!counted(m.typeName)) return false;
            } else {
                m.prim = primFromToken(k);
                if (m.prim == XPrim::None) return fail("bad template member type");
            }
            if (!name(m.name)) return false;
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
            if (m_p + 2 > m_e || tok() != TOKEN_SEMICOLON) return fail("';' expected in template");
            m_p += 2;
            t.members.push_back(std::move(m));
        }
    }
    std::string where() override { return "offset " + std::to_string(m_p - m_begin + 16); }

private:
    uint16_t tok() const {
        uint16_t t;
        std::memcpy(&t, m_p, 2);
        return t;
    }
    void skipSeparators() {
        while (m_p + 2 <= m_e && (tok() == TOKEN_SEMICOLON || tok() == TOKEN_COMMA)) m_p += 2;
    }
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
        size_t elem = (t == TOKEN_FLOAT_LIST && m_fb == 64) ? 8 : 4;
        size_t avail = size_t(m_e - m_p - 6);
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
    uint32_t m_left = 0;
    bool m_listFloat = false;
};

// ---------------------------------------------------------------- objects
class Parser {
public:
    Parser(Source& s, const XTemplateSet& ts) : m_s(s), m_ts(ts) {}

    bool parseTop(XFileContent* out, XTemplateSet& templates) {
        for (;;) {
            Source::Tok t = m_s.peek();
            if (t == Source::TEnd) return true;
            if (t == Source::TTemplate) {
                m_s.consumeTemplateKeyword();
                XTemplate tp;
                if (!m_s.parseTemplate(tp)) return false;
                templates.add(std::move(tp));
                continue;
            }
            if (t == Source::TName && out) {
                auto obj = parseObject(0);
                if (!obj) return false;
                out->objects.push_back(std::move(obj));
                continue;
            }
            if (!out && t == Source::TName) return true;  // template blocks may carry data: ignored
            m_s.err = m_s.err.empty() ? "unexpected token at top level (" + m_s.where() + ")" : m_s.err;
            return false;
        }
    }

private:
    std::unique_ptr<XObject> parseObject(int depth) {
        if (depth > kMaxNesting) return failObj("objects nested too deeply");
        auto obj = std::make_unique<XObject>();
        if (!m_s.name(obj->templ)) return nullptr;
        const XTemplate* t = m_ts.find(obj->templ);
        if (!t) return failObj("no template named \"" + obj->templ + "\"");
        if (!m_s.nameOpt(obj->name)) return nullptr;
        if (!m_s.guidOpt(obj->guid, obj->hasGuid)) return nullptr;
        if (!m_s.expect('{')) return nullptr;
        if (!readMembers(*t, *obj, 0)) return nullptr;
        m_s.endMembers();
        for (;;) {
            Source::Tok k = m_s.peek();
            if (k == Source::TCBrace) {
                m_s.expect('}');
                return obj;
            }
            if (k == Source::TOBrace) {
                m_s.expect('{');
                auto ref = std::make_unique<XObject>();
                ref->isReference = true;
                if (!m_s.name(ref->name) || !m_s.guidOpt(ref->guid, ref->hasGuid) || !m_s.expect('}'))
                    return nullptr;
                obj->children.push_back(std::move(ref));
                continue;
            }
            if (k == Source::TName) {
                auto child = parseObject(depth + 1);
                if (!child) return nullptr;
                obj->children.push_back(std::move(child));
                continue;
            }
            return failObj(k == Source::TEnd ? "object \"" + obj->templ + "\" not closed"
                                             : "unexpected data in object");
        }
    }

    bool readMembers(const XTemplate& t, XObject& obj, int depth) {
        if (depth > 16) return failB("templates nested too deeply");
        // Integer members that later array sizes may name (no heap use: this runs per element).
        std::pair<const std::string*, int64_t> scalars[32];
        size_t nScalars = 0;
        for (const XMember& m : t.members) {
            uint64_t count = 1;
            for (const XDim& d : m.dims) {
                uint64_t n = d.constant;
                if (!d.member.empty()) {
                    bool found = false;
                    for (size_t k = 0; k < nScalars; ++k) {
                        auto& [nm, v] = scalars[k];
                        if (*nm == d.member) {
                            n = uint64_t(v < 0 ? 0 : v);
                            found = true;
                        }
                    }
                    if (!found) return failB("array size \"" + d.member + "\" unknown");
                }
                count *= n;
                if (count > 0xFFFFFFFFull) return failB("array too large");
            }
            const XTemplate* sub = nullptr;
            if (m.prim == XPrim::None) {
                sub = m_ts.find(m.typeName);
                if (!sub) return failB("no template named \"" + m.typeName + "\"");
            }
            for (uint64_t i = 0; i < count; ++i) {
                size_t before = obj.values.size();
                if (sub) {
                    if (!readMembers(*sub, obj, depth + 1)) return false;
                    if (obj.values.size() == before) break;  // an element without values: nothing to repeat
                    continue;
                }
                XValue v;
                if (m.prim == XPrim::String) {
                    std::string s;
                    if (!m_s.readStr(s)) return false;
                    v.kind = XValue::Str;
                    v.s = uint32_t(obj.strings.size());
                    obj.strings.push_back(std::move(s));
                } else if (m.prim == XPrim::Float || m.prim == XPrim::Double) {
                    v.kind = XValue::Float;
                    if (!m_s.readFloat(v.f)) return false;
                } else {
                    v.kind = XValue::Int;
                    if (!m_s.readInt(v.i)) return false;
                }
                obj.values.push_back(v);
            }
            if (m.dims.empty() && isIntPrim(m.prim) && !obj.values.empty())
                if (nScalars < 32) scalars[nScalars++] = {&m.name, obj.values.back().i};
        }
        return true;
    }

    std::unique_ptr<XObject> failObj(const std::string& m) {
        failB(m);
        return nullptr;
    }
    bool failB(const std::string& m) {
        if (m_s.err.empty()) m_s.err = m + " (" + m_s.where() + ")";
        return false;
    }

    Source& m_s;
    const XTemplateSet& m_ts;
};

// ---------------------------------------------------------------- header and decompression
struct Header {
    bool text = false;
    bool compressed = false;
    int floatBits = 32;
};

bool parseHeader(const uint8_t* d, size_t n, Header& h, std::string& err) {
    if (n < 16 || std::memcmp(d, "xof ", 4) != 0) {
        err = "not a .X file (no \"xof \" header)";
        return false;
    }
    for (int i = 4; i < 8; ++i)
        if (!std::isdigit(d[i])) {
            err = "bad .X version";
            return false;
        }
    if (std::memcmp(d + 8, "txt ", 4) == 0) {
        h.text = true;
    } else if (std::memcmp(d + 8, "bin ", 4) == 0) {
    } else if (std::memcmp(d + 8, "tzip", 4) == 0) {
        h.text = h.compressed = true;
    } else if (std::memcmp(d + 8, "bzip", 4) == 0) {
        h.compressed = true;
    } else {
        err = "unknown .X format";
        return false;
    }
    if (std::memcmp(d + 12, "0032", 4) == 0) {
        h.floatBits = 32;
    } else if (std::memcmp(d + 12, "0064", 4) == 0) {
        h.floatBits = 64;
    } else {
        err = "bad .X float size";
        return false;
    }
    return true;
}

// MSZIP: a DWORD with the uncompressed size (header included), then blocks of
// WORD, WORD (uncompressed and compressed size), "CK" and one deflate stream whose
// window starts with the output of the blocks before.
bool decompress(const uint8_t* d, size_t n, std::vector<uint8_t>& out, std::string& err) {
    size_t pos = 20;
    if (n < pos) {
        err = "truncated compressed .X file";
        return false;
    }
    // The header's size (which counts the 16 header bytes) bounds the output.
    uint32_t declared;
    std::memcpy(&declared, d + 16, 4);
    const size_t limit = std::min<size_t>(kMaxDecompressed, declared > 16 ? declared - 16 : 0);
    std::vector<uint8_t> chunk(65536);
    while (pos + 6 <= n) {
        uint16_t a, b;
        std::memcpy(&a, d + pos, 2);
        std::memcpy(&b, d + pos + 2, 2);
        size_t start = pos + 4;
        if (d[start] != 'C' || d[start + 1] != 'K') {
            err = "bad compressed block signature";
            return false;
        }
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            err = "zlib failure";
            return false;
        }
        if (!out.empty()) {
            size_t dict = std::min<size_t>(out.size(), 32768);
            inflateSetDictionary(&zs, out.data() + out.size() - dict, uInt(dict));
        }
        zs.next_in = const_cast<Bytef*>(d + start + 2);
        zs.avail_in = uInt(n - start - 2);
        zs.next_out = chunk.data();
        zs.avail_out = uInt(chunk.size());
        int rc = inflate(&zs, Z_FINISH);
        size_t produced = zs.total_out, consumed = zs.total_in;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) {
            err = "corrupt compressed block";
            return false;
        }
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
        if (out.size() > limit) {
            err = "compressed .X file holds more than its header declares";
            return false;
        }
        size_t next = start + 2 + consumed;
        size_t compressedSize = produced == a ? b : produced == b ? a : 0;
        if (compressedSize >= 2 + consumed && start + compressedSize <= n) next = start + compressedSize;
        pos = next;
    }
    if (out.empty()) {
        err = "compressed .X file without data";
        return false;
    }
    return true;
}

bool parseAny(const uint8_t* data, size_t size, const XTemplateSet* known, XFileContent* out,
              XTemplateSet& tset, std::string& err) {
    Header h;
    if (!parseHeader(data, size, h, err)) return false;
    std::vector<uint8_t> plain;
    const uint8_t* body = data + 16;
    const uint8_t* end = data + size;
    if (h.compressed) {
        if (!decompress(data, size, plain, err)) return false;
        body = plain.data();
        end = plain.data() + plain.size();
    }
    std::unique_ptr<Source> src;
    if (h.text)
        src = std::make_unique<TextSource>(reinterpret_cast<const char*>(body),
                                           reinterpret_cast<const char*>(end));
    else
        src = std::make_unique<BinarySource>(body, end, h.floatBits);
    (void)known;
    Parser p(*src, tset);
    if (!p.parseTop(out, tset)) {
        err = src->err.empty() ? "parse error" : src->err;
        return false;
    }
    return true;
}

}  // namespace

bool parseXFile(const uint8_t* data, size_t size, const XTemplateSet* known, XFileContent& out,
                std::string& error) {
    error.clear();
    (void)known;
    return parseAny(data, size, known, &out, out.templates, error);
}

bool parseTemplatesInto(const uint8_t* data, size_t size, XTemplateSet& out, std::string& error) {
    error.clear();
    return parseAny(data, size, nullptr, nullptr, out, error);
}

}  // namespace dova::d3dx
