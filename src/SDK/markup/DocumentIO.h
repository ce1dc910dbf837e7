// The steps every document kind shares: file reader, text reader, encrypted
// reader and writer. Each kind supplies its root names, its warnings and
// its body reader and filler.
#pragma once

#include <cstdio>
#include <string>

#include "MarkupInternal.h"
#include "MarkupPaths.h"
#include "markup/CXML.h"

namespace markup {

struct DocumentKind {
    const char* root;         // expected root, matched ignoring case, written as is
    const char* fileWarning;  // printf format with the root name; null prints nothing
    const char* textWarning;
};

// Decrypts the document file into its plain text; false on any failure
// (size 0, decryption refused). Prints nothing.
bool decryptDocumentFile(const char* path, const char* key, std::string& plain);
// Writes the element tree (level 0) through a temporary file and a rename.
bool writeDocument(CXML& root, const std::string& path);

template <class T>
void setFileOrigin(T* object, const std::string& path) {
    std::string folder, name;
    splitOpenedPath(path, folder, name);
    object->setFolderPath(CStringA(folder));
    object->setFileName(CStringA(name));
}

template <class T, class Body>
bool readDocumentFile(T* object, const CStringA& path, const DocumentKind& kind, Body body) {
    if (!object) return false;
    CMarkupFile file;
    const std::string p = path.str();
    if (!file.OpenForRead(p)) return false;
    CXML root;
    bool result = false;
    if (root.FindRoot(file, kind.root)) {
        if (root.Load(file, kind.root)) result = body(object, &root);
    } else if (kind.fileWarning) {
        std::printf(kind.fileWarning, kind.root);
    }
    setFileOrigin(object, p);
    return result;
}

// Reads from `file`, a document text in memory.
template <class T, class Body>
bool readDocumentInMemory(T* object, CMarkupFile& file, const DocumentKind& kind, Body body) {
    if (!object) return false;
    CXML root;
    bool result = false;
    // The root check rewinds the file for the read.
    if (root.FindRoot(file, kind.root)) {
        if (root.Load(file, kind.root)) result = body(object, &root);
    } else {
        std::printf(kind.textWarning, kind.root);
    }
    object->setFolderPath(CStringA());
    object->setFileName(CStringA());
    return result;
}

template <class T, class Body>
bool readDocumentText(T* object, std::string text, const DocumentKind& kind, Body body) {
    CMarkupFile file(std::move(text));
    return readDocumentInMemory(object, file, kind, body);
}

// The same on the caller's text, read where it lies.
template <class T, class Body>
bool readDocumentString(T* object, const CStringA& text, const DocumentKind& kind, Body body) {
    CMarkupFile file(CMarkupFile::Borrowed{},
                     std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    return readDocumentInMemory(object, file, kind, body);
}

template <class T, class Body>
bool readDocumentEncrypted(T* object, const char* path, const char* key, const DocumentKind& kind,
                           Body body) {
    if (!object || !path) return false;
    std::string plain;
    if (!decryptDocumentFile(path, key, plain)) return false;
    bool result = readDocumentText(object, std::move(plain), kind, body);
    setFileOrigin(object, path);
    return result;
}

template <class T, class Fill>
bool writeDocumentFile(T* object, const CStringA& path, const char* rootName, Fill fill) {
    if (!object) return false;
    CXML root;
    root.SetTag(rootName);
    fill(object, &root);
    return writeDocument(root, path.str());
}

// Attribute helpers of the body readers and fillers.
inline CStringA textOf(CXML* e, const char* name) {
    const std::string_view v = e->GetAttributeView(name);
    return CStringA(v.data(), static_cast<int>(v.size()));
}
inline bool flagOf(CXML* e, const char* name) {
    const std::string_view v = e->GetAttributeView(name);
    return equalsNoCase(v, "yes") || equalsNoCase(v, "true");
}
inline bool tagIs(CXML* e, const char* name) {
    return equalsNoCase(e->GetTag(), name);
}
inline void setText(CXML* e, const char* name, const CStringA& v) {
    e->SetAttribute(name, v.GetString());
}
inline void setFlag(CXML* e, const char* name, bool v) {
    e->SetAttribute(name, v ? "Yes" : "No");
}
inline CXML* addElement(CXML* parent, const char* tag) {
    CXML* e = new CXML;
    e->SetTag(tag);
    parent->AddChild(e);
    return e;
}

}  // namespace markup
