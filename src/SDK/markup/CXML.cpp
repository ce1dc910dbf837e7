#include "markup/CXML.h"

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <typeinfo>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "markup/FixedNumber.h"

using markup::CMarkupFile;

namespace {

bool isSpaceChar(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');  // space, tab, LF, VT, FF, CR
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

// Byte order of a and b, as std::string::compare orders them (without a call for the usual
// difference in the first bytes).
inline int compareBytes(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Whether the n bytes at a and b are equal ignoring ASCII case.
inline bool sameNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i] && lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

IMPLEMENT_SERIAL(CAttribute, CObject, 0)
IMPLEMENT_SERIAL(CXML, CObject, 0)

// ------------------------------------------------------------------- memory

namespace {

// Pieces of memory for elements and packed attributes. Each piece is preceded by a header naming
// its chunk, or null for a piece taken from the heap on its own. A chunk goes back to the heap
// when its arena has moved on and the last piece in it is given back (from any thread).
struct alignas(16) Chunk {
    std::atomic<uint64_t> users;
};
constexpr size_t kPieceHeader = 16;
constexpr size_t kChunkBytes = 64 * 1024;
// Held by the arena while it fills a chunk, so that pieces given back meanwhile cannot free it.
constexpr uint64_t kFilling = uint64_t(1) << 40;

void* heapPiece(size_t size) {
    char* at = static_cast<char*>(::operator new(kPieceHeader + size));
    *reinterpret_cast<Chunk**>(at) = nullptr;
    return at + kPieceHeader;
}

void releaseChunk(Chunk* c, uint64_t count) {
    if (c->users.fetch_sub(count, std::memory_order_acq_rel) == count) {
        c->~Chunk();
        ::operator delete(c);
    }
}

void freePiece(void* p) {
    if (!p) return;
    char* at = static_cast<char*>(p) - kPieceHeader;
    Chunk* c = *reinterpret_cast<Chunk**>(at);
    if (c)
        releaseChunk(c, 1);
    else
        ::operator delete(at);
}

}  // namespace

// Hands out pieces of one chunk after another; what is handed out is counted locally and settled
// with the chunk's count when the arena moves on.
class CXML::Arena {
public:
    Arena() = default;
    ~Arena() { retire(); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(size_t size) {
        const size_t need = kPieceHeader + ((size + 15) & ~size_t(15));
        if (need > kChunkBytes / 4) return heapPiece(size);
        if (!m_chunk || m_used + need > kChunkBytes) {
            retire();
            m_chunk = new (::operator new(sizeof(Chunk) + kChunkBytes)) Chunk;
            m_chunk->users.store(kFilling, std::memory_order_relaxed);
            m_used = 0;
            m_handed = 0;
        }
        char* at = reinterpret_cast<char*>(m_chunk + 1) + m_used;
        m_used += need;
        ++m_handed;
        *reinterpret_cast<Chunk**>(at) = m_chunk;
        return at + kPieceHeader;
    }

private:
    void retire() {
        if (!m_chunk) return;
        releaseChunk(m_chunk, kFilling - m_handed);
        m_chunk = nullptr;
    }

    Chunk* m_chunk = nullptr;
    size_t m_used = 0;
    uint64_t m_handed = 0;
};

// Gives back the pieces of a tree being taken down, settling each run of pieces from one chunk with
// one change of its count.
class CXML::PieceReleaser {
public:
    PieceReleaser() = default;
    ~PieceReleaser() { flush(); }
    PieceReleaser(const PieceReleaser&) = delete;
    PieceReleaser& operator=(const PieceReleaser&) = delete;

    void release(void* p) {
        if (!p) return;
        char* at = static_cast<char*>(p) - kPieceHeader;
        Chunk* c = *reinterpret_cast<Chunk**>(at);
        if (!c) {
            ::operator delete(at);
            return;
        }
        if (c != m_chunk) {
            flush();
            m_chunk = c;
        }
        ++m_count;
    }

private:
    void flush() {
        if (m_chunk) releaseChunk(m_chunk, m_count);
        m_chunk = nullptr;
        m_count = 0;
    }

    Chunk* m_chunk = nullptr;
    uint64_t m_count = 0;
};

void* CXML::operator new(size_t size) {
    return heapPiece(size);
}

void CXML::operator delete(void* p) {
    freePiece(p);
}

void* CXML::operator new(size_t size, Arena& arena) {
    return arena.allocate(size);
}

void CXML::operator delete(void* p, Arena&) {
    freePiece(p);
}

CAttribute::CAttribute() = default;
CAttribute::CAttribute(std::string name, std::string value)
    : m_name(std::move(name)), m_value(std::move(value)) {}
CAttribute::~CAttribute() = default;

CXML::CXML() = default;

CXML::~CXML() {
    if (m_parent) m_parent->RemoveChild(this);
    if (!isEmpty()) Clear();
}

bool CXML::isEmpty() const {
    return m_children.empty() && !m_packed && m_attributes.empty() && !m_attributeBlock && m_text.empty() &&
           m_childCursor == 0 && m_attributeCursor == 0;
}

void CXML::Clear() {
    PieceReleaser releaser;
    clearWith(releaser);
}

void CXML::clearWith(PieceReleaser& releaser) {
    for (CAttribute* a : m_attributes)
        if (!ownsInBlock(a)) delete a;
    m_attributes.clear();
    m_attributeBlock.reset();
    m_attributeBlockSize = 0;
    releaser.release(m_packed);
    m_packed = nullptr;
    m_packedCount = 0;
    m_attributeCursor = 0;
    while (!m_children.empty()) {
        CXML* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        child->destroyWith(releaser);
    }
    m_childCursor = 0;
    m_text.clear();
}

// What `delete` does for a detached element, its pieces given back through `releaser`.
void CXML::destroyWith(PieceReleaser& releaser) {
    if (typeid(*this) != typeid(CXML)) {  // a derived class may bring its own delete
        delete this;
        return;
    }
    clearWith(releaser);
    this->~CXML();
    releaser.release(this);
}

void CXML::SetTag(const char* tag) {
    m_tag = tag ? tag : "";
}

void CXML::AddChild(CXML* child) {
    if (!child) return;
    if (child->m_tag.empty()) child->m_tag = "Unknown";
    if (child->m_parent) child->m_parent->RemoveChild(child);
    if (m_children.capacity() == 0) m_children.reserve(10);  // grows in blocks of ten at first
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
    unpackAttributes();
    m_attributeCursor = 0;
    return NextAttribute();
}

CAttribute* CXML::NextAttribute() {
    unpackAttributes();
    if (m_attributeCursor >= m_attributes.size()) return nullptr;
    return m_attributes[m_attributeCursor++];
}

// ---------------------------------------------------------------- attributes

namespace {

// Decodes the five entities in place (the text only shrinks); returns the new length.
size_t decodeEntitiesInPlace(char* s, size_t n) {
    static const struct {
        std::string_view entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        if (s[i] == '&') {
            std::string_view rest(s + i, n - i);
            bool matched = false;
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.entity.size()) == e.entity) {
                    s[out++] = e.c;
                    i += e.entity.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        s[out++] = s[i++];
    }
    return out;
}

}  // namespace

void CXML::unpackAttributes() const {
    if (m_packedCount == 0) return;
    const PackedAttribute* table = m_packed;
    const char* bytes = reinterpret_cast<const char*>(table + m_packedCount);
    // The table is sorted and free of repeated names, so the objects go in as they stand.
    m_attributeBlock.reset(new CAttribute[m_packedCount]);
    m_attributeBlockSize = m_packedCount;
    m_attributes.reserve(m_attributes.size() + m_packedCount);
    for (uint32_t i = 0; i < m_packedCount; ++i) {
        CAttribute& a = m_attributeBlock[i];
        a.m_name.assign(bytes + table[i].name, table[i].nameLength);
        a.m_value.assign(bytes + table[i].value, table[i].valueLength);
        m_attributes.push_back(&a);
    }
    freePiece(m_packed);
    m_packed = nullptr;
    m_packedCount = 0;
}

void CXML::SetAttribute(const char* name, const char* value) {
    setAttribute(std::string(name ? name : ""), std::string(value ? value : ""));
}

void CXML::setAttribute(std::string&& n, std::string&& v) {
    unpackAttributes();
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
    unpackAttributes();
    std::string_view n = name ? name : "";
    for (const CAttribute* a : m_attributes)
        if (equalsNoCase(a->m_name, n)) return a->m_value;
    return kNone;
}

// `prefix` is prefixWord(name). A name of the right length whose first eight bytes are the same
// needs no closer look at them; one that differs may still differ only in case.
std::string_view CXML::packedAttributeView(uint64_t prefix, std::string_view name) const {
    const size_t length = name.size();
    const size_t head = length < 8 ? length : 8;
    const uint64_t mask = length < 8 ? (uint64_t(1) << (8 * length)) - 1 : ~uint64_t(0);
    const PackedAttribute* table = m_packed;
    const char* bytes = reinterpret_cast<const char*>(table + m_packedCount);
    for (uint32_t i = 0; i < m_packedCount; ++i) {
        if (table[i].nameLength != length) continue;
        const char* n = bytes + table[i].name;
        uint64_t word;  // the bytes are followed by eight more, so this reads inside the piece
        std::memcpy(&word, n, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        if ((word & mask) != prefix && !sameNoCase(n, name.data(), head)) continue;
        if (length <= 8 || sameNoCase(n + 8, name.data() + 8, length - 8))
            return std::string_view(bytes + table[i].value, table[i].valueLength);
    }
    return {};
}

std::string_view CXML::unpackedAttributeView(std::string_view name) const {
    const size_t length = name.size();
    for (const CAttribute* a : m_attributes)
        if (a->m_name.size() == length && sameNoCase(a->m_name.data(), name.data(), length))
            return a->m_value;
    return {};
}

std::string CXML::GetAttributeText(const char* name) const {
    return std::string(GetAttributeView(name));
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

namespace {

inline size_t findByte(const char* p, size_t n, char c) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i vc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vc)));
        if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == c) return i;
    return npos;
}

constexpr size_t kPrefetchAhead = 512;

// Index of the first of the bytes a, b, c in p[0, n); npos when there is none. Delimiters are a
// few bytes apart, so the search goes sixteen bytes at a time without a call.
inline size_t findAny(const char* p, size_t n, char a, char b, char c) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == a || p[i] == b || p[i] == c) return i;
    return npos;
}

}  // namespace

namespace {

// Where the '=' and '"' of a start tag's attribute text lie, sixty-four bytes at a time: the bits of
// one stretch answer every search inside it without another look at the bytes.
class SectionMarks {
public:
    // Bytes up to `readableEnd` (at or past s + n) may be read; those past s + n count for nothing.
    SectionMarks(const char* s, size_t n, const char* readableEnd)
        : m_s(s), m_n(n), m_readable(static_cast<size_t>(readableEnd - s)) {}

    size_t nextEquals(size_t from) { return next(from, &SectionMarks::m_equals); }
    size_t nextQuote(size_t from) { return next(from, &SectionMarks::m_quotes); }

private:
    // The first mark at or after `from`; npos when there is none.
    size_t next(size_t from, uint64_t SectionMarks::*marks) {
        while (from < m_n) {
            const size_t stretch = from & ~size_t(63);
            if (stretch != m_stretch) load(stretch);
            const uint64_t bits = (this->*marks) >> (from - stretch);
            if (bits != 0) return from + static_cast<size_t>(__builtin_ctzll(bits));
            from = stretch + 64;
        }
        return npos;
    }

    void load(size_t stretch) {
        m_stretch = stretch;
        m_equals = m_quotes = 0;
        const char* const at = m_s + stretch;
        const size_t n = m_n - stretch < 64 ? m_n - stretch : 64;
        const size_t readable = m_readable - stretch;
        size_t k = 0;
#ifdef __SSE2__
        const __m128i equals = _mm_set1_epi8('='), quote = _mm_set1_epi8('"');
        for (; k < n && k + 16 <= readable; k += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
            m_equals |=
                static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, equals))))
                << k;
            m_quotes |=
                static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote))))
                << k;
        }
#endif
        for (; k < n; ++k) {
            if (at[k] == '=') m_equals |= uint64_t(1) << k;
            if (at[k] == '"') m_quotes |= uint64_t(1) << k;
        }
        if (n < 64) {
            const uint64_t inside = (uint64_t(1) << n) - 1;
            m_equals &= inside;
            m_quotes &= inside;
        }
    }

    const char* const m_s;
    const size_t m_n;
    const size_t m_readable;
    size_t m_stretch = npos;
    uint64_t m_equals = 0, m_quotes = 0;
};

// Where the '"', '\'' and '>' of a whole text lie, sixty-four bytes at a time, for the markup steps
// that need no window bookkeeping.
class TextMarks {
public:
    enum : unsigned { kDouble = 1, kSingle = 2, kClose = 4 };

    TextMarks(const char* s, size_t n) : m_s(s), m_n(n) {}

    // The first of the chosen bytes in [from, limit); npos when there is none.
    size_t next(size_t from, size_t limit, unsigned which) {
        if (limit > m_n) limit = m_n;
        while (from < limit) {
            const size_t stretch = from & ~size_t(63);
            if (stretch != m_stretch) load(stretch);
            const uint64_t chosen = (which & kDouble ? m_double : 0) | (which & kSingle ? m_single : 0) |
                                    (which & kClose ? m_close : 0);
            const uint64_t bits = chosen >> (from - stretch);
            if (bits != 0) {
                const size_t at = from + static_cast<size_t>(__builtin_ctzll(bits));
                return at < limit ? at : npos;
            }
            from = stretch + 64;
        }
        return npos;
    }

private:
    void load(size_t stretch) {
        m_stretch = stretch;
        m_double = m_single = m_close = 0;
        const char* const at = m_s + stretch;
        const size_t n = m_n - stretch < 64 ? m_n - stretch : 64;
        size_t k = 0;
#ifdef __SSE2__
        const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), gt = _mm_set1_epi8('>');
        for (; k + 16 <= n; k += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
            m_double |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, dq))))
                        << k;
            m_single |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, sq))))
                        << k;
            m_close |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, gt))))
                       << k;
        }
#endif
        for (; k < n; ++k) {
            if (at[k] == '"') m_double |= uint64_t(1) << k;
            if (at[k] == '\'') m_single |= uint64_t(1) << k;
            if (at[k] == '>') m_close |= uint64_t(1) << k;
        }
    }

    const char* const m_s;
    const size_t m_n;
    size_t m_stretch = npos;
    uint64_t m_double = 0, m_single = 0, m_close = 0;
};

}  // namespace

// Reads blocks straight from the file's bytes, window by window exactly as ReadWindow would hand
// them out (WindowSize() bytes, cut at a NUL; consuming a whole window skips what follows the NUL).
// The position lives here while blocks are read and goes back to the file at the end.
class CXML::BlockReader {
public:
    explicit BlockReader(CMarkupFile& file)
        : m_file(file),
          base(file.Bytes().data()),
          size(file.Bytes().size()),
          windowSize(file.WindowSize()),
          pos(static_cast<size_t>(file.GetPosition())) {}
    ~BlockReader() { m_file.Seek(static_cast<long long>(pos)); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // A limit at or after `at` with no NUL in [at, limit): the first NUL, `size`, or a point at least a
    // window past `at` up to which the bytes are known to be free of NULs. Lookups go a bounded
    // stretch ahead, so a document without NULs is not read through for each reader.
    size_t nulFrom(size_t at) {
        if (m_nulKnown && at <= m_nul && (m_nulFound || m_nul - at >= windowSize)) return m_nul;
        // Bytes already known to be free of NULs are not looked at again.
        const size_t from = m_nulKnown && !m_nulFound && at <= m_nul ? m_nul : at;
        const size_t ahead = std::max(windowSize, kNulLookahead);
        const size_t end = size - at <= ahead ? size : at + ahead;
        const void* hit = std::memchr(base + from, 0, end - from);
        m_nul = hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : end;
        m_nulFound = hit != nullptr || end == size;
        m_nulKnown = true;
        return m_nul;
    }

private:
    static constexpr size_t kNulLookahead = 64 * 1024;
    CMarkupFile& m_file;
    size_t m_nul = 0;
    bool m_nulKnown = false;
    bool m_nulFound = false;  // m_nul is a NUL or the end, not just how far the bytes were looked at

public:
    const char* const base;
    const size_t size;
    const size_t windowSize;
    size_t pos;
    // A block that is not one run of the input (a NUL skipped, a single quote turned double) is
    // assembled here.
    std::string buffer;
    // Scratch list of a start tag's attributes, emptied into the element before the next block.
    std::vector<PackedAttribute> raw;
    // Where the elements read and their attributes come from.
    Arena arena;
    TextMarks marks{base, size};
};

std::string CXML::ReadBlock(CMarkupFile& file) {
    BlockReader reader(file);
    return std::string(readBlockInto(reader));
}

// The block stays valid until the reader reads the next one. The window steps work on local
// copies of the reader's position, which go back to it on the way out.
std::string_view CXML::readBlockInto(BlockReader& reader) {
    const char* const base = reader.base;
    const size_t size = reader.size, windowSize = reader.windowSize;
    size_t pos = reader.pos;
    size_t nul = pos < size ? reader.nulFrom(pos) : size;
    // Blocks are read one after another with the tree built in between: ask for the text ahead.
    if (size - pos > kPrefetchAhead) __builtin_prefetch(base + pos + kPrefetchAhead);
    size_t n = 0, wl = 0;
    const char* w = nullptr;
    // The window at pos: false at the end.
    auto next = [&]() {
        if (pos >= size) return false;
        n = std::min(windowSize, size - pos);
        if (nul < pos + n) nul = reader.nulFrom(pos);
        wl = std::min(n, nul - pos);
        w = base + pos;
        return true;
    };
    // Uses `used` bytes of the window; using all of it moves past the whole window.
    auto consume = [&](size_t used) { pos += used < wl ? used : n; };

    // Character data up to the next '<'.
    size_t from = 0;  // where the block's '<' is
    bool quotedRun = false;
    for (;;) {
        if (!next()) {
            m_endOfInput = 1;
            reader.pos = pos;
            return {};
        }
        if (quotedRun) {
            size_t k = findByte(w, wl, '"');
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
        if (wl >= 1 && w[0] == '<') {
            from = pos;
            consume(1);
            break;
        }
        if (wl >= 2 && w[1] == '<' && static_cast<unsigned char>(w[0]) < 33) {
            from = pos + 1;
            consume(2);
            break;
        }
        // A double quote before any '<' opens a quoted run, unless the window starts with it (then
        // no double quote of this window opens one).
        size_t i = wl >= 1 && w[0] == '"' ? findByte(w, wl, '<') : findAny(w, wl, '<', '"', '"');
        if (i != npos && w[i] == '"') {
            addPlainText(w, i + 1);
            consume(i + 1);
            quotedRun = true;
            continue;
        }
        if (i != npos) {
            addBeforeTag(w, i);
            consume(i);
            continue;
        }
        if (wl > 0 && w[0] == '\n')
            addPlainText(w + 1, wl - 1);
        else
            addPlainText(w, wl);
        consume(wl);
    }

    // Markup up to the first '>' outside a quoted value. The block is the input run [from, to)
    // until something breaks the run; from then on it is assembled in the buffer.
    size_t to = from + 1;
    bool copied = false;
    std::string& buffer = reader.buffer;
    auto take = [&](const char* p, size_t count) {
        if (!copied) {
            if (p == base + to) {
                to += count;
                return;
            }
            buffer.assign(base + from, to - from);
            copied = true;
        }
        buffer.append(p, count);
    };
    auto takeQuote = [&]() {  // a double quote standing for a single one
        if (!copied) {
            buffer.assign(base + from, to - from);
            copied = true;
        }
        buffer += '"';
    };
    auto block = [&]() {
        reader.pos = pos;
        return copied ? std::string_view(buffer) : std::string_view(base + from, to - from);
    };

    bool inDouble = false, inSingle = false;
    for (;;) {
        // While the block is one run of the input and a whole window without a NUL lies ahead, the
        // same steps need no bookkeeping: every window is windowSize bytes and nothing is skipped.
        if (!copied && to == pos) {
            if ((nul < pos || nul - pos < windowSize) && pos < size) nul = reader.nulFrom(pos);
            TextMarks& marks = reader.marks;
            while (pos + windowSize <= nul) {
                if (inDouble) {
                    const size_t k = marks.next(pos, pos + windowSize, TextMarks::kDouble);
                    pos = k == npos ? pos + windowSize : k + 1;
                    inDouble = k == npos;
                    continue;
                }
                if (inSingle) break;
                const char first = base[pos];
                const unsigned which = first == '"' ? TextMarks::kClose | TextMarks::kSingle
                                       : first == '\''
                                           ? TextMarks::kClose | TextMarks::kDouble
                                           : TextMarks::kClose | TextMarks::kDouble | TextMarks::kSingle;
                const size_t i = marks.next(pos, pos + windowSize, which);
                if (i == npos) {
                    pos += windowSize;
                    continue;
                }
                const char c = base[i];
                if (c == '\'') break;  // the general steps turn it into a double quote
                pos = i + 1;
                if (c == '>') {
                    to = pos;
                    return block();
                }
                inDouble = true;
            }
            to = pos;
        }
        if (!next()) {
            m_endOfInput = 1;
            return block();
        }
        if (inDouble) {
            size_t k = findByte(w, wl, '"');
            if (k != npos) {
                take(w, k + 1);
                consume(k + 1);
                inDouble = false;
            } else {
                take(w, wl);
                consume(wl);
            }
            continue;
        }
        if (inSingle) {
            size_t k = findByte(w, wl, '\'');
            if (k != npos) {
                take(w, k);
                takeQuote();  // single-quoted values are stored double-quoted
                consume(k + 1);
                inSingle = false;
            } else {
                take(w, wl);
                consume(wl);
            }
            continue;
        }
        // A quote at the window's start opens nothing, and then neither does any other quote of
        // its kind in this window.
        size_t i = wl == 0        ? npos
                   : w[0] == '"'  ? findAny(w, wl, '>', '\'', '\'')
                   : w[0] == '\'' ? findAny(w, wl, '>', '"', '"')
                                  : findAny(w, wl, '>', '"', '\'');
        if (i == npos) {
            take(w, wl);
            consume(wl);
            continue;
        }
        if (w[i] == '>') {
            take(w, i + 1);
            consume(i + 1);
            return block();
        }
        if (w[i] == '"') {
            inDouble = true;
            take(w, i + 1);
        } else {
            inSingle = true;
            // Stored as a double quote when the window holds a '>' after it, else as it stands.
            if (findByte(w + i + 1, wl - i - 1, '>') != npos) {
                take(w, i);
                takeQuote();
            } else {
                take(w, i + 1);
            }
        }
        consume(i + 1);
    }
}

void CXML::ParseBlock(const std::string& block, CMarkupFile& file) {
    BlockReader reader(file);
    parseBlockAt(block, reader, 0);
}

namespace {

// Whether the block is exactly "</tag>".
bool isEndTagOf(std::string_view block, std::string_view tag) {
    return block.size() == tag.size() + 3 && block[0] == '<' && block[1] == '/' && block.back() == '>' &&
           block.substr(2, tag.size()) == tag;
}

}  // namespace

// The start tag is taken apart first (its attributes copied into this element), then the reader
// goes on to the blocks that follow, which may reuse the block's memory.
void CXML::parseBlockAt(std::string_view b, BlockReader& reader, int depth) {
    if (!isEmpty()) Clear();  // a new element has nothing to give back
    if (b.empty()) b = " ";
    if (b[0] != '<') return;

    size_t sp = findByte(b.data(), b.size(), ' ');
    std::string_view tag;
    if (sp != npos) {
        tag = b.substr(1, sp - 1);
    } else {
        tag = b.size() >= 2 ? b.substr(1, b.size() - 2) : std::string_view();
        if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    }
    m_tag.assign(tag);
    if (!m_tag.empty() && m_tag[0] == '/')
        std::printf("[CXML::ParseBlock]Warning Element Terminator exists without matching initial Block %s\n",
                    m_tag.c_str());
    if (b.back() != '>') std::printf("[CXML::ParseBlock]Warning Tag Block is Incomplete");

    // The last character, and a '/' before it, close the tag and take no part in the attributes.
    const bool selfClosing = b.size() >= 2 && b[b.size() - 2] == '/';
    const size_t end = b.size() - (selfClosing ? 2 : 1);
    const size_t begin = std::min(b.size(), 1 + m_tag.size());
    std::string_view rest = begin < end ? b.substr(begin, end - begin) : std::string_view();
    trimBoth(rest);

    // Attributes as offsets into `rest`, which is copied into the element whole. (Offsets are 32-bit:
    // a start tag beyond 4 GB has its attributes read from its first 4 GB.)
    if (rest.size() > UINT32_MAX) rest = rest.substr(0, UINT32_MAX);
    std::vector<PackedAttribute>& raw = reader.raw;
    raw.clear();
    const char* const section = rest.data();
    const size_t length = rest.size();
    // The bytes after the block may be read when it lies in the text.
    const bool inText = b.data() >= reader.base && b.data() + b.size() <= reader.base + reader.size;
    SectionMarks marks(section, length, inText ? reader.base + reader.size : section + length);
    size_t p = 0;
    while (length - p > 1) {
        const size_t eq = marks.nextEquals(p);
        if (eq == npos || eq == p) break;
        size_t nameBegin = p, nameEnd = eq;
        while (nameBegin < nameEnd && isSpaceChar(section[nameBegin])) ++nameBegin;
        while (nameEnd > nameBegin && isSpaceChar(section[nameEnd - 1])) --nameEnd;
        // A value that is not in double quotes ends the attribute list.
        size_t q1 = eq + 1;
        while (q1 < length && isSpaceChar(section[q1])) ++q1;
        if (q1 == length || section[q1] != '"') break;
        const size_t q2 = marks.nextQuote(q1 + 1);
        if (q2 == npos) break;
        raw.push_back({static_cast<uint32_t>(nameBegin), static_cast<uint32_t>(nameEnd - nameBegin),
                       static_cast<uint32_t>(q1 + 1), static_cast<uint32_t>(q2 - q1 - 1)});
        p = q2 + 1;
        while (p < length && isSpaceChar(section[p])) ++p;
    }
    packAttributes(rest, raw, reader.arena);

    if (selfClosing) return;
    if (depth >= kMaxDepth) return;  // too deep: the content becomes the parent's
    while (!m_endOfInput) {
        std::string_view next = readBlockInto(reader);
        if (isEndTagOf(next, m_tag)) break;
        if (next.size() >= 2 && (next[1] == '!' || next[1] == '?')) continue;
        CXML* child = new (reader.arena) CXML;
        child->parseBlockAt(next, reader, depth + 1);
        if (child->m_tag.empty())
            delete child;
        else
            AddChild(child);
    }
    if (!m_text.empty() && m_text.back() == '\n') m_text.back() = ' ';
}

// Orders the start tag's attributes as SetAttribute would (by name; a repeated name keeps its
// first place and takes the later value), then packs them, `section` copied whole and the values'
// entities decoded in place.
void CXML::packAttributes(std::string_view section, std::vector<PackedAttribute>& raw, Arena& arena) {
    if (raw.empty()) return;
    const char* const s = section.data();
    auto nameOf = [s](const PackedAttribute& a) { return std::string_view(s + a.name, a.nameLength); };
    size_t kept = 0;
    for (size_t r = 0; r < raw.size(); ++r) {
        const PackedAttribute a = raw[r];
        if (kept == 0 || compareBytes(nameOf(raw[kept - 1]), nameOf(a)) < 0) {
            raw[kept++] = a;
            continue;
        }
        for (size_t i = 0; i < kept; ++i) {
            int c = compareBytes(nameOf(raw[i]), nameOf(a));
            if (c == 0) {
                raw[i].value = a.value;
                raw[i].valueLength = a.valueLength;
                break;
            }
            if (c > 0) {
                std::copy_backward(raw.begin() + static_cast<std::ptrdiff_t>(i),
                                   raw.begin() + static_cast<std::ptrdiff_t>(kept),
                                   raw.begin() + static_cast<std::ptrdiff_t>(kept + 1));
                raw[i] = a;
                ++kept;
                break;
            }
        }
    }
    // Eight zero bytes follow the section, so that a name's first eight bytes read as one word.
    const size_t slots = kept + (section.size() + 8 + sizeof(PackedAttribute) - 1) / sizeof(PackedAttribute);
    m_packed = static_cast<PackedAttribute*>(arena.allocate(slots * sizeof(PackedAttribute)));
    PackedAttribute* table = m_packed;
    char* bytes = reinterpret_cast<char*>(table + kept);
    std::memcpy(bytes, s, section.size());
    std::memset(bytes + section.size(), 0, 8);
    // Entities are rare: one look at the whole tag spares a look at each value.
    const bool entities = std::memchr(s, '&', section.size()) != nullptr;
    for (size_t i = 0; i < kept; ++i) {
        table[i] = raw[i];
        if (entities && std::memchr(bytes + raw[i].value, '&', raw[i].valueLength))
            table[i].valueLength =
                static_cast<uint32_t>(decodeEntitiesInPlace(bytes + raw[i].value, raw[i].valueLength));
    }
    m_packedCount = static_cast<uint32_t>(kept);
}

namespace {

bool isBlockOfTag(std::string_view b, const char* name) {
    if (b.empty() || b[0] != '<') return false;
    std::string_view n = name ? name : "";
    if (n.empty()) return true;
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

bool isDeclaration(std::string_view block) {
    return block.size() >= 2 && (block[1] == '?' || block[1] == '!');
}

}  // namespace

bool CXML::IsBlockOfTag(const std::string& block, const char* name) {
    return isBlockOfTag(block, name);
}

// One reader serves the whole document: the blocks before the root, then the root's.
bool CXML::Load(CMarkupFile& file, const char* rootName) {
    SetTag(rootName);
    BlockReader reader(file);
    std::string_view block = readBlockInto(reader);
    while (isDeclaration(block)) block = readBlockInto(reader);
    while (!m_endOfInput) {
        if (isBlockOfTag(block, rootName)) break;
        block = readBlockInto(reader);
    }
    m_text.clear();
    if (m_endOfInput) return false;
    parseBlockAt(block, reader, 0);
    m_text = DecodeEntities(m_text);
    return true;
}

bool CXML::FindRoot(CMarkupFile& file, const char* rootName) {
    file.Seek(0);
    bool found = false;
    {
        BlockReader reader(file);
        std::string_view block = readBlockInto(reader);
        while (isDeclaration(block)) block = readBlockInto(reader);
        found = isBlockOfTag(block, rootName);
    }
    file.Seek(0);
    return found;
}

bool CXML::LoadFromText(const std::string& text, const char* rootName) {
    CMarkupFile file(CMarkupFile::Borrowed{}, text);
    return Load(file, rootName);
}

bool CXML::FindRootInText(const std::string& text, const char* rootName) {
    CMarkupFile file(CMarkupFile::Borrowed{}, text);
    return FindRoot(file, rootName);
}

// -------------------------------------------------------------------- writer

void CXML::WriteToText(std::string& out, int level) {
    unpackAttributes();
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
