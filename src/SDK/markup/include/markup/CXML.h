// Element tree of the markup dialect: an element (tag, sorted attributes,
// character data, children) that reads itself block by block from a file
// and writes itself back byte for byte. XML-like, but not XML: see the
// reader and writer for the exact rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cstringa/CStringA.h"
#include "markup/FixedNumber.h"
#include "markup/MarkupFile.h"
#include "mfc/CObject.h"

// One name/value pair of an element. Registered with the class library as
// "CAttribute" (schema 0).
class CAttribute : public CObject {
    DECLARE_SERIAL(CAttribute)

public:
    CAttribute();
    CAttribute(std::string name, std::string value);
    ~CAttribute() override;

    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }

    std::string m_name;
    std::string m_value;
};

// Registered with the class library as "CXML" (schema 0).
class CXML : public CObject {
    DECLARE_SERIAL(CXML)

public:
    CXML();
    ~CXML() override;
    CXML(const CXML&) = delete;
    CXML& operator=(const CXML&) = delete;

    // Read elements and their attributes share blocks of memory with the rest of their document;
    // `delete` gives back any element, however it was made, and a block goes back to the heap
    // with the last element in it.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Reads a whole document whose root is `rootName` into this element.
    bool Load(markup::CMarkupFile& file, const char* rootName);
    // Whether the first block after declarations and comments is `rootName`;
    // rewinds the file before and after.
    bool FindRoot(markup::CMarkupFile& file, const char* rootName);
    bool LoadFromString(const CStringA& text, const char* rootName);
    bool FindRootInString(const CStringA& text, const char* rootName);
    // The same on a std::string document text.
    bool LoadFromText(const std::string& text, const char* rootName);
    bool FindRootInText(const std::string& text, const char* rootName);

    // Next markup block; character data before it goes to this element's text.
    std::string ReadBlock(markup::CMarkupFile& file);
    // Makes this element from a start-tag block and, unless it is
    // self-closing, from the blocks that follow up to its end tag.
    void ParseBlock(const std::string& block, markup::CMarkupFile& file);

    void Write(markup::CMarkupFile& file, int level);
    void WriteToString(CStringA& out, int level);
    // Appends exactly the bytes Write would write.
    void WriteToText(std::string& out, int level);

    void SetTag(const char* tag);
    const char* GetTag() const { return m_tag.c_str(); }
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    CXML* GetParent() const { return m_parent; }
    int IsEndOfInput() const { return m_endOfInput; }

    void AddChild(CXML* child);
    void RemoveChild(CXML* child);
    void Clear();
    CXML* FirstChild();
    CXML* NextChild();
    CAttribute* FirstAttribute();
    CAttribute* NextAttribute();
    size_t ChildCount() const { return m_children.size(); }
    size_t AttributeCount() const { return m_attributes.size() + m_packedCount; }

    void SetAttribute(const char* name, const char* value);
    void SetAttributeInt(const char* name, int value);
    void SetAttributeFloat(const char* name, float value);
    CStringA GetAttribute(const char* name);
    // Value text of the first attribute named `name` ignoring case; "" when none.
    std::string GetAttributeText(const char* name) const;
    // The same without a copy; valid until the attribute changes.
    const std::string& GetAttributeRef(const char* name) const;
    // The same as a view; valid until the attributes are next set, walked or cleared. Inline, so that
    // a name known where it is called costs nothing to prepare.
    std::string_view GetAttributeView(std::string_view name) const {
        return m_packedCount != 0 ? packedAttributeView(prefixWord(name), name) : unpackedAttributeView(name);
    }
    std::string_view GetAttributeView(const char* name) const {
        return GetAttributeView(name ? std::string_view(name) : std::string_view());
    }
    int GetAttributeInt(const char* name) const { return markup::ParseFixedInt(GetAttributeView(name)); }
    float GetAttributeFloat(const char* name) const {
        return markup::ParseFixedFloat(GetAttributeView(name));
    }

    static std::string EncodeEntities(const std::string& text);
    static std::string DecodeEntities(const std::string& text);
    static bool IsBlockOfTag(const std::string& block, const char* name);

    // Elements nested deeper than this are read without their content, so a
    // hostile document cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

private:
    struct PackedAttribute {
        uint32_t name, nameLength, value, valueLength;  // offsets into the bytes after the table
    };
    // A name's first eight bytes as one word (byte i at bits 8i, zero-padded). Written out byte by
    // byte, so that a name given as a literal folds to a constant.
    static constexpr uint64_t prefixWord(std::string_view name) {
        const char* s = name.data();
        auto at = [s](int i) { return static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i); };
        uint64_t x = 0;
        switch (name.size() < 8 ? name.size() : 8) {
            case 8:
                x |= at(7);
                [[fallthrough]];
            case 7:
                x |= at(6);
                [[fallthrough]];
            case 6:
                x |= at(5);
                [[fallthrough]];
            case 5:
                x |= at(4);
                [[fallthrough]];
            case 4:
                x |= at(3);
                [[fallthrough]];
            case 3:
                x |= at(2);
                [[fallthrough]];
            case 2:
                x |= at(1);
                [[fallthrough]];
            case 1:
                x |= at(0);
                [[fallthrough]];
            default:
                break;
        }
        return x;
    }
    std::string_view packedAttributeView(uint64_t prefix, std::string_view name) const;
    std::string_view unpackedAttributeView(std::string_view name) const;
    class Arena;
    class BlockReader;
    class PieceReleaser;
    void clearWith(PieceReleaser& releaser);
    // Whether Clear would find nothing to clear.
    bool isEmpty() const;
    void destroyWith(PieceReleaser& releaser);
    static void* operator new(size_t size, Arena& arena);
    static void operator delete(void* p, Arena& arena);
    std::string_view readBlockInto(BlockReader& reader);
    void parseBlockAt(std::string_view block, BlockReader& reader, int depth);
    void setAttribute(std::string&& name, std::string&& value);
    void packAttributes(std::string_view section, std::vector<PackedAttribute>& raw, Arena& arena);
    void unpackAttributes() const;
    void insertAttribute(CAttribute* attribute);
    bool ownsInBlock(const CAttribute* attribute) const;
    void addPlainText(const char* s, size_t n);
    void addBeforeTag(const char* s, size_t n);

    // What reading a document's elements back touches comes first, so that it shares cache lines.
    // The attributes of a read start tag stay packed in one allocation (a table of offsets, then
    // their bytes) until someone asks for their objects; lookups by name read them in place.
    // Unpacking is invisible to callers, so it happens in const lookups too.
    mutable PackedAttribute* m_packed = nullptr;
    mutable uint32_t m_packedCount = 0;
    int m_endOfInput = 0;
    std::vector<CXML*> m_children;
    size_t m_childCursor = 0;
    std::string m_tag;
    CXML* m_parent = nullptr;
    std::string m_text;
    mutable std::vector<CAttribute*> m_attributes;
    // Unpacked attributes live in one array; those set later are single objects.
    mutable std::unique_ptr<CAttribute[]> m_attributeBlock;
    mutable size_t m_attributeBlockSize = 0;
    size_t m_attributeCursor = 0;
};
