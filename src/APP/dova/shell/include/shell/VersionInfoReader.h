// Reads a program file's version record: the 52-byte fixed version block
// (signature 0xFEEF04BD, file and product versions, flags, OS, type, date) and
// the language/code-page pairs of its translation table. On Linux the record
// is the ELF section ".dova_version" that the build writes into the program
// (cmake/DovaVersion.cmake): the fixed block, then the pairs, little-endian.
// Any file can be asked; a file without the section, a short section or a
// wrong signature leaves the reader invalid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Win32Types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

class CVersionInfoReader {
public:
    static constexpr DWORD kSignature = 0xFEEF04BD;
    static constexpr const char* kSectionName = ".dova_version";

    CVersionInfoReader() { reset(); }
    virtual ~CVersionInfoReader() = default;

    // Reads the file's record; the valid flag.
    bool open(const wchar_t* path);
    void reset();

    bool isValid() const { return m_valid; }
    const VS_FIXEDFILEINFO& fixedInfo() const { return m_fixed; }
    WORD language() const { return m_language; }
    WORD codePage() const { return m_codePage; }
    size_t translationCount() const { return m_translations; }

private:
    VS_FIXEDFILEINFO m_fixed;
    WORD m_language = 0;
    WORD m_codePage = 0;
    size_t m_translations = 0;
    bool m_valid = false;
    std::vector<std::uint8_t> m_block;
};

namespace dova::shell {
// The section's bytes from an ELF file (64- or 32-bit, little-endian); false
// when the file is not such a file or has no such section.
bool readElfSection(const std::string& path, const char* name, std::vector<std::uint8_t>& bytes);
}  // namespace dova::shell
