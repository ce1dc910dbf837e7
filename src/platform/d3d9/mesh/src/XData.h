// The .X file model shared by the hierarchy loader and the DirectX file
// interface: templates, data objects with typed values, and the readers and
// writers of the three encodings.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/XFile.h"

namespace dova::d3dx {

enum class XPrim : uint8_t { None, Word, DWord, Float, Double, Char, UChar, SWord, SDWord, String };

struct XDim {
    uint32_t constant = 0;
    std::string member;  // empty: the constant
};

struct XMember {
    XPrim prim = XPrim::None;
    std::string typeName;  // template type when prim is None
    std::string name;
    std::vector<XDim> dims;  // empty: a single value
};

struct XTemplate {
    std::string name;
    GUID guid{};
    std::vector<XMember> members;
    enum class Kind : uint8_t { Closed, Open, Restricted } kind = Kind::Closed;
    std::vector<std::string> allowed;
};

// Templates by name. Lookups fall back to the parent registry.
class XTemplateSet {
public:
    explicit XTemplateSet(const XTemplateSet* parent = nullptr) : m_parent(parent) {}
    const XTemplate* find(const std::string& name) const;
    const XTemplate* findByGuid(const GUID& guid) const;
    void add(XTemplate t);
    size_t size() const { return m_byName.size(); }
    const std::vector<std::string>& order() const { return m_order; }

private:
    const XTemplateSet* m_parent;
    std::map<std::string, XTemplate> m_byName;
    std::vector<std::string> m_order;
};

struct XValue {
    enum Kind : uint8_t { Int, Float, Str } kind;
    union {
        int64_t i;
        double f;
        uint32_t s;
    };
};

struct XObject {
    std::string templ;  // template name; for a reference: empty
    std::string name;   // object name; for a reference: the referenced name
    bool hasGuid = false;
    GUID guid{};
    bool isReference = false;
    std::vector<XValue> values;
    std::vector<std::string> strings;
    std::vector<std::unique_ptr<XObject>> children;
};

struct XFileContent {
    XTemplateSet templates;  // the file's own definitions
    std::vector<std::unique_ptr<XObject>> objects;
    explicit XFileContent(const XTemplateSet* known) : templates(known) {}
};

// Limits that keep a hostile file from exhausting memory or stack.
constexpr int kMaxNesting = 128;
constexpr size_t kMaxDecompressed = size_t(64) << 20;

// Parses a whole file in any encoding. Data objects need a template, from `known` or from the
// file itself. On failure returns false with a message in `error`.
bool parseXFile(const uint8_t* data, size_t size, const XTemplateSet* known, XFileContent& out,
                std::string& error);

// Templates from a registration block ("xof" header, text, binary or compressed).
bool parseTemplatesInto(const uint8_t* data, size_t size, XTemplateSet& out, std::string& error);

// The built-in sets: the standard retained-mode templates, and those plus the D3DX mesh
// extensions (what the hierarchy loader knows).
const XTemplateSet& standardTemplateSet();
const XTemplateSet& loaderTemplateSet();
const char* standardTemplateText();

// Writers. Binary uses 32-bit floats, Binary64 64-bit ones.
enum class XOutFormat { Text, Binary, Binary64 };
void writeHeader(std::vector<uint8_t>& out, XOutFormat format);
void writeTemplate(std::vector<uint8_t>& out, XOutFormat format, const XTemplate& t);
void writeObject(std::vector<uint8_t>& out, XOutFormat format, const XObject& obj, int indent = 0);
// Turns a complete uncompressed file (header included) into its MSZIP-compressed form.
bool compressXFile(const std::vector<uint8_t>& plain, std::vector<uint8_t>& out);

bool readFileBytes(const char* path, std::vector<uint8_t>& out);

}  // namespace dova::d3dx
