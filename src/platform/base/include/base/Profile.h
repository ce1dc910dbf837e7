// Private-profile (INI) files with Windows semantics: sections and keys match
// without regard to case, values are updated in place, new keys go to the end of
// their section, every other line is kept as it was, new lines end in CRLF.
// Files are ANSI/UTF-8 (our code page) or UTF-16LE / UTF-8 with BOM; a rewrite
// keeps the file's encoding and goes through a temporary file and a rename.
// File names resolve through the path layer (relative to the application root).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Win32Types.h"

namespace dova {

class ProfileDocument {
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16le };

    // Parses file bytes (BOM decides the encoding).
    void parse(const std::string& bytes);
    std::string serialize() const;
    // False when the file is missing or unreadable (the document is then empty).
    bool load(const std::string& path);
    bool save(const std::string& path) const;

    std::optional<std::wstring> get(const std::wstring& section, const std::wstring& key) const;
    // False when a key or value would break the line structure (CR or LF inside).
    bool set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    bool removeKey(const std::wstring& section, const std::wstring& key);
    bool removeSection(const std::wstring& section);
    bool hasSection(const std::wstring& section) const;
    // Adds an empty section at the end when missing.
    void ensureSection(const std::wstring& section);
    std::vector<std::wstring> sections() const;
    std::vector<std::wstring> keys(const std::wstring& section) const;

    Encoding encoding() const { return m_encoding; }
    void setEncoding(Encoding e) { m_encoding = e; }

private:
    struct Line {
        std::wstring text;
        std::string eol;  // "\r\n", "\n", "\r" or "" (last line)
    };
    // Index of the section's header line, or -1.
    long findSection(const std::wstring& section) const;
    // End (exclusive) of the section that starts at header index h.
    size_t sectionEnd(size_t h) const;
    long findKey(size_t header, const std::wstring& key) const;

    std::vector<Line> m_lines;
    Encoding m_encoding = Encoding::Utf8;
};

}  // namespace dova

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* fileName);
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName);
UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, INT defaultValue,
                           const wchar_t* fileName);
UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName);
BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName);
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);
