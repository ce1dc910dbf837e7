/*
 * Implements a reference-counted narrow string with copy on write, and a message formatter that
 * fills it. Copies and assignments share one heap block and raise its count; a change first checks
 * that the block is private and large enough, and otherwise moves the text to a new one.
 * AllocBuffer and ConcatCopy overwrite the pointer without releasing what it held, so their
 * callers release first or start from a string on the empty block. Failed allocations are reported
 * by a false result or an empty string, not by an exception.
 */
#include "cstringa/CStringA.h"
#include "base/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cstringa/CStringATestHooks.h"

namespace {

// This module's empty block: never counted, never freed. Hidden, so every shared
// object that links this library has its own.
struct EmptyBlock {
    CStringAData header;
    // Must directly follow the header, since data() takes the text to start right after the three
    // integers. The zero bytes make an empty string readable as a terminated C string.
    char text[4];
};
// The count of -1 makes copying and assignment take the copy path instead of incrementing, so this
// block is never written to by counting.
CSTRINGA_LOCAL EmptyBlock g_emptyBlock = {{-1, 0, 0}, {0, 0, 0, 0}};

// Number of allocations that may still succeed; a negative value switches the limit off. It is
// shared by all strings and threads of the module.
CSTRINGA_LOCAL std::atomic<int> g_allocBudget{-1};

// Largest length for which header, text and terminator together fit in a 32-bit size: 2147483647 -
// 12 - 1 = 2147483634. The 64-bit type lets lengths be compared before they are narrowed to int.
constexpr std::int64_t kMaxChars = INT32_MAX - static_cast<std::int64_t>(sizeof(CStringAData)) - 1;

// The one mutable access to the empty block. Code compares addresses with it, so an empty string
// is recognised as this module's own by identity and not by its length.
CSTRINGA_LOCAL CStringAData* emptyData() {
    return &g_emptyBlock.header;
}

// Counts the budget down before calling malloc. With a budget of 2 the value goes 2, 1, 0 over two
// calls and the third call returns null.
CSTRINGA_LOCAL void* allocate(std::size_t bytes) {
    int budget = g_allocBudget.load();
    while (budget >= 0) {
        if (budget == 0) return nullptr;
        // A failed exchange reloads budget with the current value, so the loop tests for zero
        // again before retrying and two threads cannot both take the last unit.
        if (g_allocBudget.compare_exchange_weak(budget, budget - 1)) break;
    }
    return std::malloc(bytes);
}

// Multibyte-aware step over one character of the system code page (UTF-8).
CSTRINGA_LOCAL const char* charNext(const char* p) {
    if (*p == 0) return p;
    const unsigned char c = static_cast<unsigned char>(*p);
    // The lead byte tells how many continuation bytes may follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
    // gives 3. The loop below also stops at a byte that is no continuation byte, so a sequence cut
    // short by the terminator does not carry p past the end.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    ++p;
    while (extra-- > 0 && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    return p;
}

CSTRINGA_LOCAL bool isSpace(char c) {
    // The cast is needed because isspace is undefined for negative values, which bytes from 0x80
    // up become where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Returns the count after the decrement. Acquire-release order makes the other holders' earlier
// accesses visible to the thread that reaches zero before it frees the block.
CSTRINGA_LOCAL std::int32_t atomicDecrement(std::int32_t& v) {
    return std::atomic_ref<std::int32_t>(v).fetch_sub(1, std::memory_order_acq_rel) - 1;
}
CSTRINGA_LOCAL void atomicIncrement(std::int32_t& v) {
    // Relaxed order is enough for taking a reference, because the caller already holds a string
    // that keeps the block alive. atomic_ref works on the plain integer, so the header layout
    // stays as the modules agreed.
    std::atomic_ref<std::int32_t>(v).fetch_add(1, std::memory_order_relaxed);
}
CSTRINGA_LOCAL std::int32_t atomicLoad(const std::int32_t& v) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(v)).load(std::memory_order_acquire);
}

// Gives 0 for null and for pointer values below 0x10000 without reading them, and -1 for text that
// is too long. Callers must handle the -1 before using the result as a size.
CSTRINGA_LOCAL int safeLength(const char* text) {
    if (reinterpret_cast<std::uintptr_t>(text) < 0x10000) return 0;
    const std::size_t n = std::strlen(text);
    return n > static_cast<std::size_t>(kMaxChars) ? -1 : static_cast<int>(n);
}

}  // namespace

namespace cstringa_hooks {
void failAllocationsAfter(int successes) {
    g_allocBudget = successes;
}
}  // namespace cstringa_hooks

const CStringAData* CStringA::ModuleEmptyBlock() {
    return emptyData();
}

bool CStringA::HoldsModuleEmptyBlock() const {
    // Compares addresses, so a string that holds another module's empty block gives false here
    // although IsEmpty() is true.
    return data() == emptyData();
}

void CStringA::Init() {
    m_pchData = emptyData()->data();
}

// Leaves the string on a private block with count 1 and capacity exactly n, or on the empty block
// when it returns false. Just the terminator is written, so the caller must fill the n characters.
// The old pointer is overwritten, so any counted block must have been released before.
bool CStringA::AllocBuffer(int n) {
    if (n <= 0) {
        Init();
        return n == 0;
    }
    void* mem = allocate(sizeof(CStringAData) + static_cast<std::size_t>(n) + 1);
    if (mem == nullptr) {
        Init();
        return false;
    }
    auto* d = static_cast<CStringAData*>(mem);
    d->nRefs = 1;
    d->nDataLength = n;
    d->nAllocLength = n;
    d->data()[n] = 0;
    m_pchData = d->data();
    return true;
}

// Release rule: only blocks with text that are not this module's empty block are
// counted; another module's empty block has length 0 and is never touched.
void CStringA::Release() {
    CStringAData* d = data();
    if (d->nDataLength > 0 && d != emptyData()) {
        // The holder that brings the count to zero frees the block. m_pchData is left dangling, so
        // each caller must set it again or be ending the object's life.
        if (atomicDecrement(d->nRefs) <= 0) std::free(d);
    }
}

CStringA::CStringA() {
    Init();
}

CStringA::CStringA(const char* text) {
    Init();
    const int n = safeLength(text);
    // A length of -1 for oversized text fails the n > 0 test as well, so such input gives the
    // empty string, as does a failed allocation.
    if (n > 0 && AllocBuffer(n)) std::memcpy(m_pchData, text, static_cast<std::size_t>(n));
}

CStringA::CStringA(const char* text, int length) {
    Init();
    if (length > 0 && reinterpret_cast<std::uintptr_t>(text) >= 0x10000 && AllocBuffer(length))
        std::memcpy(m_pchData, text, static_cast<std::size_t>(length));
}

CStringA::CStringA(const std::string& text) {
    Init();
    if (!text.empty() && static_cast<std::int64_t>(text.size()) <= kMaxChars &&
        AllocBuffer(static_cast<int>(text.size())))
        std::memcpy(m_pchData, text.data(), text.size());
}

CStringA::CStringA(const CStringA& other) {
    const CStringAData* src = other.GetData();
    // A non-negative count means the block may be shared, even if another module made it. A
    // negative count marks an empty block, and the new string then takes this module's own one
    // instead of pointing into the other module.
    if (atomicLoad(src->nRefs) >= 0) {
        m_pchData = other.m_pchData;
        atomicIncrement(other.data()->nRefs);
    } else {
        Init();
        const int n = src->nDataLength;
        if (n > 0 && AllocBuffer(n)) std::memcpy(m_pchData, other.m_pchData, static_cast<std::size_t>(n));
    }
}

CStringA::~CStringA() {
    Release();
}

void CStringA::Empty() {
    CStringAData* d = data();
    if (d->nDataLength > 0 && d != emptyData()) {
        Release();
        Init();
    } else if (d != emptyData()) {
        // Another module's empty block: nothing to release, but move onto ours.
        Init();
    }
}

// Reuses the current block when it is private and large enough, otherwise releases it and
// allocates exactly n characters. A failed allocation therefore loses the old text, unlike
// ConcatInPlace. A negative n also empties the string but reports false.
bool CStringA::AssignCopy(int n, const char* bytes) {
    if (n <= 0) {
        // An emptied string returns to the empty block instead of keeping a
        // zero-length heap block, which the release rule would never free.
        Release();
        Init();
        return n == 0;
    }
    CStringAData* d = data();
    // Three reasons to leave the block: others share it, it is too small, or it is an empty block
    // that must not be written. Putting "abc" into a private block of capacity 6 meets none of
    // them, so the block stays and keeps capacity 6.
    if (atomicLoad(d->nRefs) > 1 || d->nAllocLength < n || d->nRefs < 0) {
        Release();
        if (!AllocBuffer(n)) return false;
        d = data();
    }
    // memmove and not memcpy, because bytes may point into this same block, as when TrimLeft
    // passes the tail of its own text.
    std::memmove(m_pchData, bytes, static_cast<std::size_t>(n));
    d->nDataLength = n;
    m_pchData[n] = 0;
    return true;
}

CStringA& CStringA::operator=(const CStringA& other) {
    // Equal pointers mean the block is already shared or it is self-assignment. Going on would
    // raise and lower the same count for nothing.
    if (m_pchData == other.m_pchData) return *this;
    const CStringAData* mine = GetData();
    const CStringAData* src = other.GetData();
    // Sharing needs a counted source, and a target that is counted or on this module's empty
    // block. Otherwise the text is copied; an empty source has length 0, so AssignCopy then
    // releases the old block and moves to the empty one.
    if ((atomicLoad(mine->nRefs) >= 0 || HoldsModuleEmptyBlock()) && atomicLoad(src->nRefs) >= 0) {
        atomicIncrement(other.data()->nRefs);
        Release();
        m_pchData = other.m_pchData;
    } else {
        AssignCopy(src->nDataLength, other.m_pchData);
    }
    return *this;
}

CStringA& CStringA::operator=(const char* text) {
    const int n = safeLength(text);
    // Oversized text is passed on as -1, which empties the string. The pointer is replaced by ""
    // when there is nothing to copy, so null or a small pointer value is not handed on.
    AssignCopy(n < 0 ? -1 : n, n > 0 ? text : "");
    return *this;
}

CStringA& CStringA::operator=(const std::string& text) {
    if (static_cast<std::int64_t>(text.size()) > kMaxChars)
        AssignCopy(-1, "");
    else
        AssignCopy(static_cast<int>(text.size()), text.data());
    return *this;
}

// Builds both parts in one exact-size block. The string must not own a block on entry, since Init
// and AllocBuffer overwrite the pointer. On failure the result is empty, never just the first
// part.
bool CStringA::ConcatCopy(int n1, const char* s1, int n2, const char* s2) {
    // Added in 64 bits because two valid int lengths can exceed int: 1500000000 + 1500000000 would
    // overflow before the check.
    const std::int64_t total = static_cast<std::int64_t>(n1) + n2;
    if (total > kMaxChars) {
        Init();
        return false;
    }
    if (total == 0) {
        Init();
        return true;
    }
    if (!AllocBuffer(static_cast<int>(total))) return false;
    if (n1 > 0) std::memcpy(m_pchData, s1, static_cast<std::size_t>(n1));
    if (n2 > 0) std::memcpy(m_pchData + n1, s2, static_cast<std::size_t>(n2));
    return true;
}

bool CStringA::ConcatInPlace(int n, const char* bytes) {
    if (n <= 0) return n == 0;
    CStringAData* d = data();
    const int len = d->nDataLength;
    // Appends in place just when the block is private and has room: length 3 plus 3 fits capacity
    // 6, while 6 plus 1 does not. Writing into a shared block would change the text of the other
    // holders.
    if (atomicLoad(d->nRefs) >= 0 && atomicLoad(d->nRefs) <= 1 && d != emptyData() &&
        static_cast<std::int64_t>(len) + n <= d->nAllocLength) {
        std::memmove(m_pchData + len, bytes, static_cast<std::size_t>(n));
        d->nDataLength = len + n;
        m_pchData[len + n] = 0;
        return true;
    }
    // The new block is filled before the old one is released: bytes may point into it.
    CStringA fresh;
    if (!fresh.ConcatCopy(len, m_pchData, n, bytes)) return false;
    Release();
    m_pchData = fresh.m_pchData;
    // The block now belongs to this string, so fresh goes back to the empty block; otherwise its
    // destructor would release the text just taken over.
    fresh.Init();
    return true;
}

CStringA& CStringA::operator+=(const CStringA& other) {
    ConcatInPlace(other.GetLength(), other.m_pchData);
    return *this;
}

CStringA& CStringA::operator+=(const char* text) {
    const int n = safeLength(text);
    if (n > 0) ConcatInPlace(n, text);
    return *this;
}

CStringA& CStringA::operator+=(char ch) {
    // New blocks have no spare room, so once the capacity is used up each further character
    // allocates and copies again.
    ConcatInPlace(1, &ch);
    return *this;
}

CStringA operator+(const CStringA& a, const CStringA& b) {
    CStringA r;
    r.ConcatCopy(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
    return r;
}

CStringA operator+(const CStringA& a, const char* b) {
    CStringA r;
    const int n = safeLength(b);
    // A null or oversized b counts as no text, and with length 0 ConcatCopy does not read the
    // pointer.
    r.ConcatCopy(a.GetLength(), a.m_pchData, n < 0 ? 0 : n, b);
    return r;
}

CStringA operator+(const char* a, const CStringA& b) {
    CStringA r;
    const int n = safeLength(a);
    r.ConcatCopy(n < 0 ? 0 : n, a, b.GetLength(), b.m_pchData);
    return r;
}

CStringA CStringA::Left(int n) const {
    if (n < 0) n = 0;
    if (n > GetLength()) n = GetLength();
    // Goes through the pointer-and-length constructor, so the result has its own block even when n
    // covers the whole text, and zero bytes inside the text are kept.
    return CStringA(m_pchData, n);
}

CStringA CStringA::Right(int n) const {
    if (n < 0) n = 0;
    if (n > GetLength()) n = GetLength();
    return CStringA(m_pchData + GetLength() - n, n);
}

CStringA CStringA::Mid(int first, int count) const {
    const int len = GetLength();
    if (first < 0) first = 0;
    if (first > len) first = len;
    if (count < 0) count = 0;
    // Compares with len - first instead of adding first and count, which could overflow for a huge
    // count. On "hello", Mid(9, 2) gets first 5 and count 0, so the result is empty; Mid(-2, 2)
    // starts at 0 and still takes two characters.
    if (count > len - first) count = len - first;
    return CStringA(m_pchData + first, count);
}

CStringA CStringA::Mid(int first) const {
    // The full length is at least as long as any tail, and the clamp in the two-argument form cuts
    // it to what remains after first.
    return Mid(first, GetLength());
}

// Makes the block private before an in-place edit. It returns false with the string unchanged when
// the copy could not be allocated, which shows as a length that differs from the original.
bool CStringA::CopyBeforeWrite() {
    CStringAData* d = data();
    if (atomicLoad(d->nRefs) <= 1) return true;
    CStringA priv(m_pchData, d->nDataLength);
    if (priv.GetLength() != d->nDataLength) return false;
    Release();
    m_pchData = priv.m_pchData;
    priv.Init();
    return true;
}

void CStringA::TrimLeft() {
    // The private copy is made before looking for spaces, so a shared string gets its own block
    // even if there is nothing to trim. It must come before p is set, as p points into the block
    // that is edited.
    if (IsEmpty() || !CopyBeforeWrite()) return;
    const char* p = m_pchData;
    while (*p != 0 && isSpace(*p)) p = charNext(p);
    const int cut = static_cast<int>(p - m_pchData);
    if (cut == 0) return;
    AssignCopy(GetLength() - cut, p);
}

void CStringA::TrimRight() {
    if (IsEmpty() || !CopyBeforeWrite()) return;
    const char* p = m_pchData;
    const char* last = nullptr;  // start of the trailing run of spaces
    while (*p != 0) {
        if (isSpace(*p)) {
            // Remembers where the current run of spaces began; a later non-space clears it. For "
            // a b  " the runs at 0 and 3 are dropped and the one at 5 stays, so five characters
            // are kept.
            if (last == nullptr) last = p;
        } else {
            last = nullptr;
        }
        p = charNext(p);
    }
    if (last == nullptr) return;
    const int keep = static_cast<int>(last - m_pchData);
    // Text made up of spaces goes through AssignCopy to reach the empty block. Writing length 0
    // into the heap block would make Release skip it.
    if (keep == 0) {
        AssignCopy(0, "");
        return;
    }
    data()->nDataLength = keep;
    m_pchData[keep] = 0;
}

void CStringA::Trim() {
    // Cutting the right end first leaves TrimLeft fewer bytes to move.
    TrimRight();
    TrimLeft();
}

// ---- FormatMessage ---------------------------------------------------------

namespace {

// Tells which type va_arg must read for an argument. None marks a position that no insert names.
enum class ArgKind { None, Int32, Int64, IntPtr, Double, Str, WStr, Ptr };

// The defaults describe a plain string, so an insert without a !spec! behaves like !s!.
struct InsertSpec {
    std::string flags;  // flags, width, precision
    char conv = 's';
    ArgKind kind = ArgKind::Str;
};

// Parses a printf spec of an insert ("s", "d", "08lX", "I64u", "5.2f", "ls").
CSTRINGA_LOCAL bool parseSpec(const std::string& spec, InsertSpec& out) {
    if (spec.empty()) return false;
    std::size_t i = 0;
    std::string flags;
    while (i < spec.size() && std::strchr("-+ #0123456789.", spec[i]) != nullptr) flags += spec[i++];
    bool wide = false, i64 = false, iptr = false;
    while (i < spec.size()) {
        // Longer prefixes are tested first: "I64" and "I32" before a lone 'I', and "ll" before
        // 'l'. For "08lX" the flags are "08", the 'l' is consumed and the conversion is 'X', read
        // as a 32-bit integer.
        if (spec.compare(i, 3, "I64") == 0) {
            i64 = true;
            i += 3;
        } else if (spec.compare(i, 3, "I32") == 0) {
            i += 3;
        } else if (spec.compare(i, 2, "ll") == 0) {
            i64 = true;
            i += 2;
        } else if (spec[i] == 'l' || spec[i] == 'w') {
            wide = true;  // long is 32-bit in Win32; for strings it means wide
            ++i;
        } else if (spec[i] == 'h') {
            ++i;
        } else if (spec[i] == 'I') {
            iptr = true;
            ++i;
        } else {
            break;
        }
    }
    if (i + 1 != spec.size()) return false;  // exactly one conversion left; '*' is not supported
    out.flags = flags;
    out.conv = spec[i];
    switch (out.conv) {
        case 's':
            out.kind = wide ? ArgKind::WStr : ArgKind::Str;
            break;
        case 'S':
            out.kind = ArgKind::WStr;
            out.conv = 's';
            break;
        case 'c':
        case 'C':
            out.kind = ArgKind::Int32;
            out.conv = 'c';
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            out.kind = i64 ? ArgKind::Int64 : iptr ? ArgKind::IntPtr : ArgKind::Int32;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            out.kind = ArgKind::Double;
            break;
        case 'p':
            out.kind = ArgKind::Ptr;
            break;
        default:
            return false;
    }
    return true;
}

struct Arg {
    ArgKind kind = ArgKind::None;
    std::int64_t i = 0;
    double d = 0;
    const void* p = nullptr;
};

// Formats into a small stack buffer first. snprintf returns the full length even when it had to
// cut, so 200 characters lead to a second pass with a 201-byte buffer.
template <typename T>
CSTRINGA_LOCAL void appendPrintf(std::string& out, const std::string& fmt, T value) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
}

CSTRINGA_LOCAL void appendInsert(std::string& out, const InsertSpec& spec, const Arg& arg) {
    const std::string base = "%" + spec.flags;
    switch (spec.kind) {
        case ArgKind::Str: {
            const char* s = static_cast<const char*>(arg.p);
            appendPrintf(out, base + "s", s != nullptr ? s : "(null)");
            break;
        }
        case ArgKind::WStr: {
            const wchar_t* w = static_cast<const wchar_t*>(arg.p);
            const std::string utf8 = dova::wideToUtf8(w != nullptr ? w : L"(null)");
            appendPrintf(out, base + "s", utf8.c_str());
            break;
        }
        case ArgKind::Int32:
            if (spec.conv == 'c' || spec.conv == 'd' || spec.conv == 'i')
                appendPrintf(out, base + spec.conv, static_cast<int>(arg.i));
            else
                appendPrintf(out, base + spec.conv, static_cast<unsigned>(arg.i));
            break;
        case ArgKind::Int64:
        case ArgKind::IntPtr:
            // Both kinds are held in 64 bits, so the "ll" modifier is added to match the type
            // passed to snprintf. The size prefix of the spec itself was dropped by parseSpec.
            if (spec.conv == 'd' || spec.conv == 'i')
                appendPrintf(out, base + "ll" + spec.conv, static_cast<long long>(arg.i));
            else
                appendPrintf(out, base + "ll" + spec.conv, static_cast<unsigned long long>(arg.i));
            break;
        case ArgKind::Double:
            appendPrintf(out, base + spec.conv, arg.d);
            break;
        case ArgKind::Ptr:
            appendPrintf(out, base + "p", arg.p);
            break;
        case ArgKind::None:
            break;
    }
}

struct Piece {
    std::string literal;
    int insert = 0;  // 1..99, 0 = literal only
    InsertSpec spec;
};

// Cuts a message template into literal text and inserts. False when malformed.
CSTRINGA_LOCAL bool parseTemplate(const char* f, std::vector<Piece>& pieces) {
    Piece lit;
    auto flush = [&] {
        if (!lit.literal.empty()) pieces.push_back(lit);
        lit.literal.clear();
    };
    while (*f != 0) {
        if (*f != '%') {
            lit.literal += *f++;
            continue;
        }
        ++f;
        const char c = *f;
        if (c == 0) break;
        if (c == '0') break;  // end of message, no newline
        if (c >= '1' && c <= '9') {
            int num = c - '0';
            ++f;
            // Takes one more digit at most: "%10" is insert 10, and "%100" is insert 10 followed
            // by a literal "0".
            if (*f >= '0' && *f <= '9') num = num * 10 + (*f++ - '0');
            Piece ins;
            if (*f == '!') {
                const char* end = std::strchr(f + 1, '!');
                if (end == nullptr) return false;
                if (!parseSpec(std::string(f + 1, end), ins.spec)) return false;
                f = end + 1;
            }
            flush();
            ins.insert = num;
            pieces.push_back(ins);
            continue;
        }
        ++f;
        switch (c) {
            case 'n':
                lit.literal += "\r\n";
                break;
            case 'r':
                lit.literal += '\r';
                break;
            case 't':
                lit.literal += '\t';
                break;
            default:
                // "%%", "% ", "%.", "%!" and any other character stand for that character.
                lit.literal += c;
                break;
        }
    }
    flush();
    return true;
}

}  // namespace

bool CStringA::FormatMessage(const char* format, ...) {
    std::vector<Piece> pieces;
    if (reinterpret_cast<std::uintptr_t>(format) < 0x10000 || !parseTemplate(format, pieces)) {
        Empty();
        return false;
    }
    // Read the variadic arguments in order, each with the type its insert names;
    // an argument no insert names is taken as pointer-sized.
    int maxInsert = 0;
    for (const Piece& p : pieces) maxInsert = std::max(maxInsert, p.insert);
    // One extra slot lets insert numbers index the vector directly; slot 0 stays unused.
    std::vector<Arg> args(static_cast<std::size_t>(maxInsert) + 1);
    // The first insert that names an argument decides its type. Variadic arguments can be read
    // just once and in order, so all types must be known before the loop below starts.
    for (const Piece& p : pieces)
        if (p.insert > 0 && args[p.insert].kind == ArgKind::None) args[p.insert].kind = p.spec.kind;
    va_list ap;
    va_start(ap, format);
    for (int k = 1; k <= maxInsert; ++k) {
        Arg& a = args[k];
        switch (a.kind) {
            case ArgKind::Int32:
                a.i = va_arg(ap, int);
                break;
            case ArgKind::Int64:
                a.i = va_arg(ap, long long);
                break;
            case ArgKind::Double:
                a.d = va_arg(ap, double);
                break;
            case ArgKind::Str:
            case ArgKind::WStr:
            case ArgKind::Ptr:
                a.p = va_arg(ap, const void*);
                break;
            case ArgKind::IntPtr:
            case ArgKind::None:
                a.i = static_cast<std::int64_t>(va_arg(ap, std::intptr_t));
                break;
        }
    }
    va_end(ap);

    // The result is built apart from the string's own block, so an insert argument may point into
    // the text that is about to be replaced.
    std::string out;
    for (const Piece& p : pieces) {
        if (p.insert == 0) {
            out += p.literal;
            continue;
        }
        const Arg& a = args[p.insert];
        // "%1!d! %1" fails here: argument 1 was read as an integer, but the second insert wants a
        // string.
        if (a.kind != p.spec.kind) {
            // One insert named with two different types cannot be read safely.
            Empty();
            return false;
        }
        appendInsert(out, p.spec, a);
    }
    if (out.empty() || static_cast<std::int64_t>(out.size()) > kMaxChars) {
        Empty();
        return false;
    }
    if (!AssignCopy(static_cast<int>(out.size()), out.data())) {
        Empty();
        return false;
    }
    return true;
}
