// Writing .X files: templates and data objects in the text or binary encoding,
// and the MSZIP compression of a finished file.
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "XData.h"

namespace dova::d3dx {

namespace {

// Shifting puts the low byte first, so the output is little-endian whatever the host's byte order:
// 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& o, const std::string& s) {
    o.insert(o.end(), s.begin(), s.end());
}
// A name is the 16-bit code 1, a 32-bit byte count and the characters without a terminating zero,
// so "ab" takes 2 + 4 + 2 = 8 bytes.
void putName(std::vector<uint8_t>& o, const std::string& s) {
    put16(o, 1);
    put32(o, uint32_t(s.size()));
    putText(o, s);
}
// The first three fields pass through put32 and put16 and come out little-endian, while Data4 is a
// byte array and keeps its order.
void putGuid(std::vector<uint8_t>& o, const GUID& g) {
    put16(o, 5);
    put32(o, g.Data1);
    put16(o, g.Data2);
    put16(o, g.Data3);
    o.insert(o.end(), g.Data4, g.Data4 + 8);
}

// The result has 38 characters (32 hex digits, four hyphens, two angle brackets), which fits the
// buffer with its terminator.
std::string guidText(const GUID& g) {
    char b[64];
    std::snprintf(b, sizeof b, "<%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X>", unsigned(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
    return b;
}

// Gives an empty word for XPrim::None, which writeTemplate handles first by using the member's
// type name. A new primitive needs an entry here and in primToken to work in both encodings.
const char* primWord(XPrim p) {
    switch (p) {
        case XPrim::Word:
            return "WORD";
        case XPrim::DWord:
            return "DWORD";
        case XPrim::Float:
            return "FLOAT";
        case XPrim::Double:
            return "DOUBLE";
        case XPrim::Char:
            return "CHAR";
        case XPrim::UChar:
            return "UCHAR";
        case XPrim::SWord:
            return "SWORD";
        case XPrim::SDWord:
            return "SDWORD";
        case XPrim::String:
            return "STRING";
        default:
            return "";
    }
}

// The codes skip 48 before String, so a base plus a running index would not produce them.
uint16_t primToken(XPrim p) {
    switch (p) {
        case XPrim::Word:
            return 40;
        case XPrim::DWord:
            return 41;
        case XPrim::Float:
            return 42;
        case XPrim::Double:
            return 43;
        case XPrim::Char:
            return 44;
        case XPrim::UChar:
            return 45;
        case XPrim::SWord:
            return 46;
        case XPrim::SDWord:
            return 47;
        case XPrim::String:
            return 49;
        default:
            return 0;
    }
}

// Narrowing to float first lets to_chars give the shortest digits that read back as the same
// float, so 0.1 stays "0.1".
std::string floatText(double d) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, float(d));
    // to_chars adds no terminating zero, so the length has to come from r.ptr.
    std::string s(b, r.ptr);
    // Whole numbers come out without a point, so 1 is extended to "1.0"; "1e+20" already has an
    // exponent and is left alone.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

// The first 16 bytes have the same layout in all three variants, and compressXFile depends on that
// when it replaces bytes 8 to 11. The text variant's line break comes after them.
void writeHeader(std::vector<uint8_t>& out, XOutFormat format) {
    const char* h = format == XOutFormat::Binary     ? "xof 0302bin 0032"
                    : format == XOutFormat::Binary64 ? "xof 0302bin 0064"
                                                     : "xof 0302txt 0032\r\n";
    out.insert(out.end(), h, h + std::strlen(h));
}

void writeTemplate(std::vector<uint8_t>& o, XOutFormat format, const XTemplate& t) {
    // This branch emits the same sequence as the text branch below, which explains the codes: 31
    // is "template", 10 and 11 are the braces, 14 and 15 the square brackets, 20 the semicolon.
    if (format != XOutFormat::Text) {
        put16(o, 31);
        putName(o, t.name);
        put16(o, 10);
        putGuid(o, t.guid);
        for (const XMember& m : t.members) {
            // The array code precedes the type, as in the text form. A member "array FLOAT m[4]"
            // becomes 52, 42, the name m, 14, 3, 4, 15, 20.
            if (!m.dims.empty()) put16(o, 52);
            if (m.prim == XPrim::None)
                putName(o, m.typeName);
            else
                put16(o, primToken(m.prim));
            putName(o, m.name);
            for (const XDim& d : m.dims) {
                put16(o, 14);
                // A dimension is either a fixed number or the name of a member; an empty name
                // selects the number.
                if (d.member.empty()) {
                    put16(o, 3);
                    put32(o, d.constant);
                } else {
                    putName(o, d.member);
                }
                put16(o, 15);
            }
            put16(o, 20);
        }
        if (t.kind == XTemplate::Kind::Open) {
            put16(o, 14);
            for (int i = 0; i < 3; ++i) put16(o, 18);
            put16(o, 15);
        } else if (t.kind == XTemplate::Kind::Restricted) {
            put16(o, 14);
            for (size_t i = 0; i < t.allowed.size(); ++i) {
                if (i) put16(o, 19);
                putName(o, t.allowed[i]);
            }
            put16(o, 15);
        }
        put16(o, 11);
        return;
    }
    std::string s = "template " + t.name + " {\r\n " + guidText(t.guid) + "\r\n";
    for (const XMember& m : t.members) {
        s += " ";
        if (!m.dims.empty()) s += "array ";
        s += (m.prim == XPrim::None ? m.typeName : std::string(primWord(m.prim))) + " " + m.name;
        for (const XDim& d : m.dims)
            s += "[" + (d.member.empty() ? std::to_string(d.constant) : d.member) + "]";
        s += ";\r\n";
    }
    if (t.kind == XTemplate::Kind::Open) s += " [...]\r\n";
    if (t.kind == XTemplate::Kind::Restricted) {
        s += " [";
        for (size_t i = 0; i < t.allowed.size(); ++i) s += (i ? ", " : "") + t.allowed[i];
        s += "]\r\n";
    }
    s += "}\r\n\r\n";
    putText(o, s);
}

void writeObject(std::vector<uint8_t>& o, XOutFormat format, const XObject& obj, int indent) {
    if (format != XOutFormat::Text) {
        if (obj.isReference) {
            put16(o, 10);
            putName(o, obj.name);
            if (obj.hasGuid) putGuid(o, obj.guid);
            put16(o, 11);
            return;
        }
        putName(o, obj.templ);
        if (!obj.name.empty()) putName(o, obj.name);
        if (obj.hasGuid) putGuid(o, obj.guid);
        put16(o, 10);
        size_t i = 0;
        // Neighbouring numbers of one kind share a single code and count, while strings are
        // written one by one. Int 3, Float 0.5, Float 1 becomes code 6 with count 1, then code 7
        // with count 2.
        while (i < obj.values.size()) {
            const XValue& v = obj.values[i];
            if (v.kind == XValue::Str) {
                put16(o, 2);
                // An index past the string table gives an empty string. The conditional yields a
                // temporary, which the const reference keeps alive until the end of this block.
                const std::string& s = v.s < obj.strings.size() ? obj.strings[v.s] : std::string();
                put32(o, uint32_t(s.size()));
                putText(o, s);
                // This closing code takes 32 bits, unlike the 16-bit codes elsewhere, so its width
                // must be kept for the bytes after it to line up.
                put32(o, 20);
                ++i;
                continue;
            }
            size_t j = i;
            while (j < obj.values.size() && obj.values[j].kind == v.kind) ++j;
            put16(o, v.kind == XValue::Int ? 6 : 7);
            // The count is in values, not in 32-bit words: two Binary64 floats have count 2 but
            // fill 16 bytes.
            put32(o, uint32_t(j - i));
            for (; i < j; ++i) {
                if (v.kind == XValue::Int) {
                    put32(o, uint32_t(obj.values[i].i));
                } else if (format == XOutFormat::Binary64) {
                    double d = obj.values[i].f;
                    uint64_t bits;
                    // Copying the bits avoids an aliasing violation; the low half is then written
                    // first, which makes the eight bytes little-endian.
                    std::memcpy(&bits, &d, 8);
                    put32(o, uint32_t(bits));
                    put32(o, uint32_t(bits >> 32));
                } else {
                    float f = float(obj.values[i].f);
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    put32(o, bits);
                }
            }
        }
        for (const auto& c : obj.children) writeObject(o, format, *c, indent + 1);
        put16(o, 11);
        return;
    }
    std::string pad(size_t(indent), ' ');
    if (obj.isReference) {
        putText(o, pad + "{ " + obj.name + " }\r\n");
        return;
    }
    std::string s = pad + obj.templ + (obj.name.empty() ? "" : " " + obj.name) + " {\r\n";
    if (obj.hasGuid) s += pad + " " + guidText(obj.guid) + "\r\n";
    putText(o, s);
    // The opening line is already in the output, so without this it would be written a second time
    // with the values.
    s.clear();
    size_t onLine = 0;
    for (const XValue& v : obj.values) {
        if (onLine == 0) s += pad + " ";
        if (v.kind == XValue::Int)
            s += std::to_string(v.i);
        else if (v.kind == XValue::Float)
            s += floatText(v.f);
        else
            s += "\"" + (v.s < obj.strings.size() ? obj.strings[v.s] : std::string()) + "\"";
        s += ";";
        // Ten values give one line of eight and one of two; the nonzero remainder then makes the
        // code after the loop add the last line break.
        if (++onLine == 8) {
            s += "\r\n";
            onLine = 0;
        } else {
            s += " ";
        }
    }
    if (onLine) s += "\r\n";
    putText(o, s);
    for (const auto& c : obj.children) writeObject(o, format, *c, indent + 1);
    putText(o, pad + "}\r\n");
}

bool compressXFile(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out) {
    // A shorter input cannot hold the 16-byte header that is copied and patched below.
    if (plain.size() < 16) return false;
    out.assign(plain.begin(), plain.begin() + 16);
    bool text = std::memcmp(plain.data() + 8, "txt ", 4) == 0;
    std::memcpy(out.data() + 8, text ? "tzip" : "bzip", 4);
    // The stored size is that of the whole uncompressed file, header included.
    put32(out, uint32_t(plain.size()));
    const size_t block = 32768;
    // Each pass compresses up to 32768 bytes as a stream of its own. An input of exactly 16 bytes
    // has no blocks and still succeeds.
    for (size_t pos = 16; pos < plain.size(); pos += block) {
        size_t n = std::min(block, plain.size() - pos);
        z_stream zs{};
        // Negative window bits select raw deflate, without zlib's header and checksum.
        if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        // Up to 32768 preceding bytes prime the window, so blocks must be unpacked in order with
        // the earlier output at hand. Subtracting 16 keeps the header out: the first block has no
        // dictionary, the second, at 32784, has bytes 16 to 32783.
        size_t dict = std::min<size_t>(pos - 16, 32768);
        if (dict) deflateSetDictionary(&zs, plain.data() + pos - dict, uInt(dict));
        std::vector<uint8_t> buf(deflateBound(&zs, uLong(n)) + 16);
        zs.next_in = const_cast<Bytef*>(plain.data() + pos);
        zs.avail_in = uInt(n);
        zs.next_out = buf.data();
        zs.avail_out = uInt(buf.size());
        int rc = deflate(&zs, Z_FINISH);
        size_t produced = zs.total_out;
        deflateEnd(&zs);
        // The compressed size is stored in 16 bits and includes the two bytes "CK", hence the
        // limit. On this failure the output already holds the header and any earlier blocks, so
        // callers must discard it.
        if (rc != Z_STREAM_END || produced + 2 > 0xFFFF) return false;
        put16(out, uint16_t(n));
        put16(out, uint16_t(produced + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), buf.begin(), buf.begin() + produced);
    }
    return true;
}

}  // namespace dova::d3dx
