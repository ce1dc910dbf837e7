#include "markup/CXML.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "markup/FixedNumber.h"

using markup::CMarkupFile;

namespace {

bool isSpaceChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void trimLeft(std::string_view& s) {
    while (!s.empty() && isSpaceChar(s.front())) s.remove_prefix(1);
}

void trimBoth(std::string_view& s) {
    trimLeft(s);
    while (!s.empty() && isSpaceChar(s.back())) s.remove_suffix(1);
}

void trimString(std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpaceChar(s[b])) ++b;
    while (e > b && isSpaceChar(s[e - 1])) --e;
    if (b != 0 || e != s.size()) s = s.substr(b, e - b);
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

constexpr size_t npos = std::string_view::npos;

}  // namespace

IMPLEMENT_SERIAL(CAttribute, CObject, 0)
IMPLEMENT_SERIAL(CXML, CObject, 0)

CAttribute::CAttribute() = default;
CAttribute::CAttribute(std::string name, std::string value)
    : m_name(std::move(name)), m_value(std::move(value)) {}
CAttribute::~CAttribute() = default;

CXML::CXML() = default;

CXML::~CXML() {
    if (m_parent) m_parent->RemoveChild(this);
    Clear();
}

void CXML::Clear() {
    for (CAttribute* a : m_attributes)
        if (!ownsInBlock(a)) delete a;
    m_attributes.clear();
    m_attributeBlock.reset();
    m_attributeBlockSize = 0;
    m_attributeCursor = 0;
    while (!m_children.empty()) {
        CXML* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        delete child;
    }
    m_childCursor = 0;
    m_text.clear();
}

void CXML::SetTag(const char* tag) {
    m_tag = tag ? tag : "";
}

void CXML::AddChild(CXML* child) {
    if (!child) return;
    if (child->m_tag.empty()) child->m_tag = "Unknown";
    if (child->m_parent) child->m_parent->RemoveChild(child);
    m_children.push_back(child);
    child->m_parent = this;
}

void CXML::RemoveChild(CXML* child) {
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i] == child) {
            m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < m_childCursor) --m_childCursor;
            child->m_parent = nullptr;
            return;
        }
    }
}

CXML* CXML::FirstChild() {
    m_childCursor = 0;
    return NextChild();
}

CXML* CXML::NextChild() {
    if (m_childCursor >= m_children.size()) return nullptr;
    return m_children[m_childCursor++];
}

CAttribute* CXML::FirstAttribute() {
    m_attributeCursor = 0;
    return NextAttribute();
}

CAttribute* CXML::NextAttribute() {
    if (m_attributeCursor >= m_attributes.size()) return nullptr;
    return m_attributes[m_attributeCursor++];
}

// ---------------------------------------------------------------- attributes

void CXML::SetAttribute(const char* name, const char* value) {
    setAttribute(std::string(name ? name : ""), std::string(value ? value : ""));
}

void CXML::setAttribute(std::string&& n, std::string&& v) {
    insertAttribute(new CAttribute(std::move(n), std::move(v)));
}

// Places `a` by name, sorted by byte value (upper case before lower case); an attribute of the
// same name takes its value instead. Documents come sorted, so the usual place is the end.
void CXML::insertAttribute(CAttribute* a) {
    const std::string& n = a->m_name;
    if (m_attributes.empty() || m_attributes.back()->m_name.compare(n) < 0) {
        m_attributes.push_back(a);
        return;
    }
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        int c = m_attributes[i]->m_name.compare(n);
        if (c == 0) {
            m_attributes[i]->m_value = std::move(a->m_value);
            if (!ownsInBlock(a)) delete a;
            return;
        }
        if (c > 0) {
            m_attributes.insert(m_attributes.begin() + static_cast<std::ptrdiff_t>(i), a);
            return;
        }
    }
    m_attributes.push_back(a);
}

bool CXML::ownsInBlock(const CAttribute* a) const {
    const auto begin = reinterpret_cast<uintptr_t>(m_attributeBlock.get());
    const auto at = reinterpret_cast<uintptr_t>(a);
    return begin != 0 && at >= begin && at < begin + m_attributeBlockSize * sizeof(CAttribute);
}

void CXML::SetAttributeInt(const char* name, int value) {
    std::string s = markup::FormatFixedInt(value, 12);
    trimString(s);
    SetAttribute(name, s.c_str());
}

void CXML::SetAttributeFloat(const char* name, float value) {
    SetAttribute(name, markup::FormatFixedFloat(value, 10).c_str());
}

const std::string& CXML::GetAttributeRef(const char* name) const {
    static const std::string kNone;
    std::string_view n = name ? name : "";
    for (const CAttribute* a : m_attributes)
        if (equalsNoCase(a->m_name, n)) return a->m_value;
    return kNone;
}

std::string CXML::GetAttributeText(const char* name) const {
    return GetAttributeRef(name);
}

int CXML::GetAttributeInt(const char* name) const {
    return markup::ParseFixedInt(GetAttributeRef(name));
}

float CXML::GetAttributeFloat(const char* name) const {
    return markup::ParseFixedFloat(GetAttributeRef(name));
}

// ------------------------------------------------------------------ entities

std::string CXML::EncodeEntities(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One pass from left to right, so "&amp;lt;" gives "&lt;" (the text that was
// encoded), not "<".
std::string CXML::DecodeEntities(const std::string& text) {
    static const struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::string_view s(text);
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            bool matched = false;
            for (const auto& e : kEntities) {
                if (s.compare(i, e.entity.size(), e.entity) == 0) {
                    out += e.c;
                    i += e.entity.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += s[i++];
    }
    return out;
}

// -------------------------------------------------------------------- reader

void CXML::addPlainText(const char* s, size_t n) {
    if (n == 0) return;
    if (n <= 2) {
        if (s[0] == '\r' || s[0] == '\n') return;
        m_text.append(s, n);
        return;
    }
    if (s[0] == '\r' || s[1] == '\n') n -= 2;
    m_text.append(s, n);
}

void CXML::addBeforeTag(const char* s, size_t n) {
    std::string_view v(s, n);
    size_t lf = v.rfind('\n');
    std::string_view after = lf == npos ? v : v.substr(lf + 1);
    for (char c : after) {
        if (static_cast<unsigned char>(c) > 32) {
            m_text.append(s, n);
            return;
        }
    }
    if (lf != npos && lf >= 1) addPlainText(s, lf);
}

// Reads blocks straight from the file's bytes, window by window exactly as ReadWindow would hand
// them out (WindowSize() bytes, cut at a NUL; consuming a whole window skips what follows the NUL),
// and keeps where the next '<', '>' and quotes are, so that no byte is searched twice.
class CXML::BlockReader {
public:
    explicit BlockReader(CMarkupFile& file)
        : m_file(file),
          m_base(file.Bytes().data()),
          m_size(file.Bytes().size()),
          m_windowSize(file.WindowSize()) {}

    CMarkupFile& file() { return m_file; }

    // The window at the file's position: false at the end.
    bool next(const char*& w, size_t& wl) {
        m_pos = static_cast<size_t>(m_file.GetPosition());
        if (m_pos >= m_size) return false;
        m_n = std::min(m_windowSize, m_size - m_pos);
        if (m_nul < m_pos || m_nulFrom > m_pos) {
            const void* hit = std::memchr(m_base + m_pos, 0, m_size - m_pos);
            m_nul = hit ? static_cast<size_t>(static_cast<const char*>(hit) - m_base) : m_size;
            m_nulFrom = m_pos;
        }
        m_wl = std::min(m_n, m_nul - m_pos);
        w = m_base + m_pos;
        wl = m_wl;
        return true;
    }

    // Uses `used` bytes of the window; using all of it moves past the whole window.
    void consume(size_t used) {
        m_file.Seek(static_cast<long long>(used < m_wl ? m_pos + used : m_pos + m_n));
    }

    // Offset of the first `c` in the window, npos when there is none.
    size_t find(char c) {
        Found& f = m_found[slot(c)];
        if (!(f.from <= m_pos && m_pos <= f.at)) {
            const void* hit = std::memchr(m_base + m_pos, c, m_size - m_pos);
            f.at = hit ? static_cast<size_t>(static_cast<const char*>(hit) - m_base) : m_size;
            f.from = m_pos;
        }
        return f.at - m_pos < m_wl ? f.at - m_pos : npos;
    }

private:
    struct Found {
        size_t from = 1, at = 0;  // empty until searched
    };
    static int slot(char c) { return c == '<' ? 0 : c == '>' ? 1 : c == '"' ? 2 : 3; }

    CMarkupFile& m_file;
    const char* m_base;
    size_t m_size;
    size_t m_windowSize;
    size_t m_pos = 0, m_n = 0, m_wl = 0;
    size_t m_nul = 0, m_nulFrom = 1;
    Found m_found[4];
};

std::string CXML::ReadBlock(CMarkupFile& file) {
    std::string block;
    BlockReader reader(file);
    readBlockInto(reader, block);
    return block;
}

// The block is built in the caller's buffer, so one buffer serves a whole document.
void CXML::readBlockInto(BlockReader& reader, std::string& block) {
    block.clear();
    const char* w = nullptr;
    size_t wl = 0;
    auto consume = [&](size_t used) { reader.consume(used); };
    auto find = [&](char c) { return reader.find(c); };

    // Character data up to the next '<'.
    bool quotedRun = false;
    for (;;) {
        if (!reader.next(w, wl)) {
            m_endOfInput = 1;
            return;
        }
        std::string_view win(w, wl);
        if (quotedRun) {
            size_t k = find('"');
            if (k != npos) {
                addPlainText(w, k + 1);
                consume(k + 1);
                quotedRun = false;
            } else {
                addPlainText(w, wl);
                consume(wl);
            }
            continue;
        }
        if (wl >= 1 && win[0] == '<') {
            consume(1);
            break;
        }
        if (wl >= 2 && win[1] == '<' && static_cast<unsigned char>(win[0]) < 33) {
            consume(2);
            break;
        }
        size_t t = find('<');
        size_t q = find('"');
        if (q != npos && t != npos && q >= t) q = npos;
        if (q != npos && q >= 1) {
            addPlainText(w, q + 1);
            consume(q + 1);
            quotedRun = true;
            continue;
        }
        if (t != npos) {
            addBeforeTag(w, t);
            consume(t);
            continue;
        }
        if (wl > 0 && win[0] == '\n')
            addPlainText(w + 1, wl - 1);
        else
            addPlainText(w, wl);
        consume(wl);
    }

    // Markup up to the first '>' outside a quoted value.
    block += '<';
    bool inDouble = false, inSingle = false;
    for (;;) {
        if (!reader.next(w, wl)) {
            m_endOfInput = 1;
            return;
        }
        if (inDouble) {
            size_t k = find('"');
            if (k != npos) {
                block.append(w, k + 1);
                consume(k + 1);
                inDouble = false;
            } else {
                block.append(w, wl);
                consume(wl);
            }
            continue;
        }
        if (inSingle) {
            size_t k = find('\'');
            if (k != npos) {
                block.append(w, k);
                block += '"';  // single-quoted values are stored double-quoted
                consume(k + 1);
                inSingle = false;
            } else {
                block.append(w, wl);
                consume(wl);
            }
            continue;
        }
        size_t g = find('>');
        size_t d = find('"'), s = find('\'');
        if (g != npos) {
            if (d != npos && d >= g) d = npos;
            if (s != npos && s >= g) s = npos;
        }
        if (d == 0) d = npos;  // a quote at the window's start opens nothing
        if (s == 0) s = npos;
        size_t f = d < s ? d : s;
        if (f != npos) {
            if (f == d)
                inDouble = true;
            else
                inSingle = true;
            if (g != npos) {
                block.append(w, f);
                block += '"';
            } else {
                block.append(w, f + 1);
            }
            consume(f + 1);
            continue;
        }
        if (g != npos) {
            block.append(w, g + 1);
            consume(g + 1);
            return;
        }
        block.append(w, wl);
        consume(wl);
    }
}

void CXML::ParseBlock(const std::string& block, CMarkupFile& file) {
    std::string buffer = block;
    BlockReader reader(file);
    parseBlockAt(buffer, reader, 0);
}

namespace {

// Whether the block is exactly "</tag>".
bool isEndTagOf(std::string_view block, std::string_view tag) {
    return block.size() == tag.size() + 3 && block[0] == '<' && block[1] == '/' && block.back() == '>' &&
           block.substr(2, tag.size()) == tag;
}

}  // namespace

struct CXML::RawAttribute {
    std::string_view name;
    std::string_view value;  // as written, entities not yet decoded
};

// `b` is the document's one block buffer: the start tag is taken apart first (attributes as views
// into it), then the buffer is reused for the blocks that follow.
void CXML::parseBlockAt(std::string& b, BlockReader& reader, int depth) {
    Clear();
    if (b.empty()) b = " ";
    if (b[0] != '<') return;

    size_t sp = b.find(' ');
    std::string_view tag;
    if (sp != std::string::npos) {
        tag = std::string_view(b).substr(1, sp - 1);
    } else {
        tag = b.size() >= 2 ? std::string_view(b).substr(1, b.size() - 2) : std::string_view();
        if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    }
    m_tag.assign(tag);
    if (!m_tag.empty() && m_tag[0] == '/')
        std::printf("[CXML::ParseBlock]Warning Element Terminator exists without matching initial Block %s\n",
                    m_tag.c_str());
    if (b.back() != '>') std::printf("[CXML::ParseBlock]Warning Tag Block is Incomplete");

    b.back() = ' ';
    bool selfClosing = false;
    if (b.size() >= 2 && b[b.size() - 2] == '/') {
        b[b.size() - 2] = ' ';
        selfClosing = true;
    }

    // Reused by every start tag of the thread: it is emptied into objects before the next one.
    thread_local std::vector<RawAttribute> raw;
    raw.clear();
    std::string_view rest(b);
    rest.remove_prefix(std::min(rest.size(), 1 + m_tag.size()));
    trimBoth(rest);
    while (rest.size() > 1) {
        size_t eq = rest.find('=');
        if (eq == npos || eq < 1) break;
        std::string_view name = rest.substr(0, eq);
        trimBoth(name);
        size_t q1 = rest.find('"', eq + 1);
        if (q1 == npos) break;
        // A value that is not in double quotes ends the attribute list.
        bool unquoted = false;
        for (size_t i = eq + 1; i < q1; ++i)
            if (!isSpaceChar(rest[i])) unquoted = true;
        if (unquoted) break;
        size_t q2 = rest.find('"', q1 + 1);
        if (q2 == npos) break;
        raw.push_back({name, rest.substr(q1 + 1, q2 - q1 - 1)});
        rest.remove_prefix(q2 + 1);
        trimLeft(rest);
    }
    addAttributes(raw.data(), raw.size());

    if (selfClosing) return;
    if (depth >= kMaxDepth) return;  // too deep: the content becomes the parent's
    while (!m_endOfInput) {
        readBlockInto(reader, b);
        if (isEndTagOf(b, m_tag)) break;
        if (b.size() >= 2 && (b[1] == '!' || b[1] == '?')) continue;
        CXML* child = new CXML;
        child->parseBlockAt(b, reader, depth + 1);
        if (child->m_tag.empty())
            delete child;
        else
            AddChild(child);
    }
    if (!m_text.empty() && m_text.back() == '\n') m_text.back() = ' ';
}

// The attributes of one start tag share one allocation.
void CXML::addAttributes(const RawAttribute* raw, size_t count) {
    if (count == 0) return;
    m_attributeBlock.reset(new CAttribute[count]);
    m_attributeBlockSize = count;
    CAttribute* slots = m_attributeBlock.get();
    m_attributes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CAttribute* a = &slots[i];
        a->m_name = std::string(raw[i].name);
        if (raw[i].value.find('&') == npos)
            a->m_value = std::string(raw[i].value);
        else
            a->m_value = DecodeEntities(std::string(raw[i].value));
        insertAttribute(a);
    }
}

bool CXML::IsBlockOfTag(const std::string& block, const char* name) {
    if (block.empty() || block[0] != '<') return false;
    std::string_view n = name ? name : "";
    if (n.empty()) return true;
    std::string_view b(block);
    std::string_view tag;
    size_t sp = b.find(' ');
    if (sp != npos) {
        tag = b.substr(1, sp - 1);
    } else {
        if (b.back() != '>' || b.size() < 2) return false;
        tag = b.substr(1, b.size() - 2);
        if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    }
    return equalsNoCase(tag, n);
}

bool CXML::Load(CMarkupFile& file, const char* rootName) {
    SetTag(rootName);
    std::string block = ReadBlock(file);
    while (block.size() >= 2 && (block[1] == '?' || block[1] == '!')) block = ReadBlock(file);
    while (!m_endOfInput) {
        if (IsBlockOfTag(block, rootName)) break;
        block = ReadBlock(file);
    }
    m_text.clear();
    if (m_endOfInput) return false;
    ParseBlock(block, file);
    m_text = DecodeEntities(m_text);
    return true;
}

bool CXML::FindRoot(CMarkupFile& file, const char* rootName) {
    file.Seek(0);
    std::string block = ReadBlock(file);
    while (block.size() >= 2 && (block[1] == '?' || block[1] == '!')) block = ReadBlock(file);
    bool found = IsBlockOfTag(block, rootName);
    file.Seek(0);
    return found;
}

bool CXML::LoadFromText(const std::string& text, const char* rootName) {
    CMarkupFile file(text);
    return Load(file, rootName);
}

bool CXML::FindRootInText(const std::string& text, const char* rootName) {
    CMarkupFile file(text);
    return FindRoot(file, rootName);
}

// -------------------------------------------------------------------- writer

void CXML::WriteToText(std::string& out, int level) {
    const std::string indent = level > 0 ? std::string(static_cast<size_t>(level) * 2, ' ') : std::string();
    out += indent;
    out += '<';
    out += m_tag;
    for (CAttribute* a : m_attributes) {
        trimString(a->m_value);
        out += ' ';
        out += a->m_name;
        out += "=\"";
        out += EncodeEntities(a->m_value);
        out += '"';
    }
    if (!m_children.empty() || !m_text.empty()) {
        out += m_text.empty() ? ">\n" : ">";
        if (!m_text.empty()) {
            std::string t = EncodeEntities(m_text);
            if (!m_children.empty() && t.back() != '\n') t += '\n';
            out += t;
        }
        for (CXML* child : m_children) child->WriteToText(out, level < 0 ? -1 : level + 1);
        if (!m_children.empty() && level >= 0) out += indent;
        out += "</";
        out += m_tag;
        out += ">\n";
    } else {
        out += "/>\n";
    }
}

void CXML::Write(CMarkupFile& file, int level) {
    std::string out;
    WriteToText(out, level);
    file.Write(out.data(), out.size());
}
