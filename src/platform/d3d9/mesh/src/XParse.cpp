// Reading .X files: header, MSZIP decompression, templates and template-driven data
// objects over the token sources of XTextSource.cpp and XBinarySource.cpp.
#include <zlib.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "XData.h"
#include "XTokenSource.h"
#include "base/Path.h"

namespace dova::d3dx {

// ---------------------------------------------------------------- templates
const XTemplate* XTemplateSet::find(const std::string& name) const {
    // A template in this set hides one of the same name in the parent. The returned pointer leads
    // into a map node, so adding other templates leaves it valid, while adding the same name again
    // changes the template it points to.
    auto it = m_byName.find(name);
    if (it != m_byName.end()) return &it->second;
    return m_parent ? m_parent->find(name) : nullptr;
}

// A linear scan in name order: the first template whose sixteen GUID bytes match wins, and the
// parent is asked when this set has no match.
const XTemplate* XTemplateSet::findByGuid(const GUID& guid) const {
    for (auto& [n, t] : m_byName)
        if (std::memcmp(&t.guid, &guid, sizeof(GUID)) == 0) return &t;
    return m_parent ? m_parent->findByGuid(guid) : nullptr;
}

// Adding a name a second time replaces the definition but keeps its first position in m_order, so
// order() lists each name once.
void XTemplateSet::add(XTemplate t) {
    // The name is copied first because t, and its name with it, is moved into the map below.
    std::string name = t.name;
    if (m_byName.find(name) == m_byName.end()) m_order.push_back(name);
    m_byName[name] = std::move(t);
}

// Replaces the contents of `out`. When a read error ends the loop, the result is false but the
// bytes read so far remain in `out`.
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

using detail::Source;

// Tells which values readMembers stores through XValue::i; the character types count as integers
// too. None of the other kinds can serve as an array size.
bool isIntPrim(XPrim p) {
    return p != XPrim::None && p != XPrim::Float && p != XPrim::Double && p != XPrim::String;
}

// ---------------------------------------------------------------- objects
class Parser {
public:
    Parser(Source& s, const XTemplateSet& ts) : m_s(s), m_ts(ts) {}

    // Reads templates and objects in file order, so a template must stand before the first object
    // that uses it. With a null `out` only templates are gathered, and reading stops successfully
    // at the first data object.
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
            // A message already set by the token source is kept, since it names the earlier cause.
            m_s.err = m_s.err.empty() ? "unexpected token at top level (" + m_s.where() + ")" : m_s.err;
            return false;
        }
    }

private:
    // Reads one object: template name, optional object name and GUID, then the members in the
    // braces, then children until the closing brace. Nested objects recurse with depth + 1, and
    // the top level starts at 0. Null means failure, with the message left in the source's err.
    std::unique_ptr<XObject> parseObject(int depth) {
        if (depth > kMaxNesting) return failObj("objects nested too deeply");
        auto obj = std::make_unique<XObject>();
        if (!m_s.name(obj->templ)) return nullptr;
        const XTemplate* t = m_ts.find(obj->templ);
        if (!t) return failObj("no template named \"" + obj->templ + "\"");
        if (!m_s.nameOpt(obj->name)) return nullptr;
        if (!m_s.guidOpt(obj->guid, obj->hasGuid)) return nullptr;
        if (!m_s.expect('{')) return nullptr;
        // Members come first because only the template tells how many values there are; whatever
        // follows them up to '}' can only be child objects or references.
        if (!readMembers(*t, *obj, 0)) return nullptr;
        // Called once per object, after the outermost template is finished and not after nested
        // ones. The base Source does nothing here; it is a hook for an encoding that must leave
        // its value-reading state before children are peeked.
        m_s.endMembers();
        for (;;) {
            Source::Tok k = m_s.peek();
            if (k == Source::TCBrace) {
                m_s.expect('}');
                return obj;
            }
            // A brace without a template name before it encloses a reference to another object. It
            // is stored as a child with an empty templ and is not resolved here.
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

    // Appends the members of t to obj.values as one flat list, and recurses for members that are
    // templates themselves. A template of a DWORD n and an array of n three-float vectors gives,
    // for n = 2, 1 + 2 * 3 = 7 values.
    bool readMembers(const XTemplate& t, XObject& obj, int depth) {
        // A template may name itself as a member type, so without this bound the recursion might
        // not end.
        if (depth > 16) return failB("templates nested too deeply");
        // Integer members that later array sizes may name (no heap use: this runs per element).
        std::pair<const std::string*, int64_t> scalars[32];
        // The list belongs to this call, so an array size can name only an earlier integer member
        // of the same template, not one of an enclosing or nested template.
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
                            // A negative size becomes 0, which gives an empty array; cast
                            // directly, -1 would turn into a huge unsigned count.
                            n = uint64_t(v < 0 ? 0 : v);
                            found = true;
                        }
                    }
                    if (!found) return failB("array size \"" + d.member + "\" unknown");
                }
                // Dimensions multiply: [4][4] gives 16 elements. The check after each factor keeps
                // count within 32 bits, so the next multiplication by a 32-bit size cannot
                // overflow 64 bits.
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
                    // Without this exit, a huge count of elements that consume no input would spin
                    // for billions of rounds.
                    if (obj.values.size() == before) break;  // an element without values: nothing to repeat
                    continue;
                }
                XValue v;
                if (m.prim == XPrim::String) {
                    std::string s;
                    if (!m_s.readStr(s)) return false;
                    v.kind = XValue::Str;
                    // The value holds an index into obj.strings rather than the text, as the union
                    // has room for plain numbers only.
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
            // Only single integers are remembered as possible sizes. The value just pushed is the
            // last one in the list, so back() is this member's.
            if (m.dims.empty() && isIntPrim(m.prim) && !obj.values.empty())
                if (nScalars < 32) scalars[nScalars++] = {&m.name, obj.values.back().i};
        }
        return true;
    }

    std::unique_ptr<XObject> failObj(const std::string& m) {
        failB(m);
        return nullptr;
    }
    // Keeps the first message, as Source::fail does, so callers can fail again on the way out
    // without hiding the cause.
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

// The header is 16 bytes in four groups: magic, four version digits, format and float size. The
// version must be numeric, but its value is not compared. For "bin " the defaults of Header
// already fit, hence the empty branch.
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
    // 16 header bytes and the 4-byte size come before the first block.
    size_t pos = 20;
    if (n < pos) {
        err = "truncated compressed .X file";
        return false;
    }
    // The header's size (which counts the 16 header bytes) bounds the output.
    uint32_t declared;
    std::memcpy(&declared, d + 16, 4);
    // A declared size of 1000 allows 984 bytes of output. Sizes up to 16 give 0 instead of
    // wrapping around in the unsigned subtraction.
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
        // Negative window bits select raw deflate, because the blocks carry no zlib header or
        // checksum.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            err = "zlib failure";
            return false;
        }
        // Matches may reach back up to 32 KB into earlier blocks, so the tail of the output must
        // be set as the dictionary before inflating.
        if (!out.empty()) {
            size_t dict = std::min<size_t>(out.size(), 32768);
            inflateSetDictionary(&zs, out.data() + out.size() - dict, uInt(dict));
        }
        zs.next_in = const_cast<Bytef*>(d + start + 2);
        zs.avail_in = uInt(n - start - 2);
        zs.next_out = chunk.data();
        zs.avail_out = uInt(chunk.size());
        // Each block has to end its stream within the 64 KB chunk; with Z_FINISH, one that needs
        // more does not return Z_STREAM_END and is rejected.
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
        // The two size words are accepted in either order: the one equal to the bytes produced is
        // the uncompressed size, so the other is the compressed one, counted from "CK". With a =
        // 32768, b = 5000 and 32768 bytes produced, the next block begins at start + 5000. If
        // neither fits, the position where inflate stopped is used.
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

// Shared path of both entry points: check the header, unpack if needed, choose the token source,
// parse.
bool parseAny(const uint8_t* data, size_t size, const XTemplateSet* known, XFileContent* out,
              XTemplateSet& tset, std::string& err) {
    Header h;
    if (!parseHeader(data, size, h, err)) return false;
    // Must outlive src, which reads from this buffer through plain pointers when the file is
    // compressed.
    std::vector<uint8_t> plain;
    const uint8_t* body = data + 16;
    const uint8_t* end = data + size;
    if (h.compressed) {
        if (!decompress(data, size, plain, err)) return false;
        // The unpacked data does not repeat the 16-byte header, so the body starts at its first
        // byte.
        body = plain.data();
        end = plain.data() + plain.size();
    }
    std::unique_ptr<Source> src;
    if (h.text)
        src = detail::makeTextSource(reinterpret_cast<const char*>(body), reinterpret_cast<const char*>(end));
    else
        src = detail::makeBinarySource(body, end, h.floatBits);
    (void)known;
    // The parser looks names up in the same set that parseTop adds to, which makes the file's own
    // templates visible to the objects after them.
    Parser p(*src, tset);
    if (!p.parseTop(out, tset)) {
        err = src->err.empty() ? "parse error" : src->err;
        return false;
    }
    return true;
}

}  // namespace

// Shared templates are reached through the parent of out.templates, so `out` must have been
// constructed with the known set. Objects read before a failure stay in `out`.
bool parseXFile(const uint8_t* data, size_t size, const XTemplateSet* known, XFileContent& out,
                std::string& error) {
    error.clear();
    (void)known;
    return parseAny(data, size, known, &out, out.templates, error);
}

// Templates added before a failure remain in the set.
bool parseTemplatesInto(const uint8_t* data, size_t size, XTemplateSet& out, std::string& error) {
    error.clear();
    return parseAny(data, size, nullptr, nullptr, out, error);
}

}  // namespace dova::d3dx
