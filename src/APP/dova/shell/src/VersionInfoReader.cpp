/*
 * Reads a version record out of a named section of an ELF file. open() clears the reader, has
 * readElfSection load the section into m_block, then copies out the fixed record and the first
 * language and code page pair. A failure at any step resets the reader, so no half-read values
 * remain. The 32-bit and 64-bit layouts share one template, chosen by the class byte in the file's
 * identification.
 */
#include "shell/VersionInfoReader.h"

#include <cstdio>
#include <cstring>
#include <elf.h>

#include "base/Path.h"
#include "shell/Utilities.h"

namespace {

constexpr size_t kMaxSectionBytes = 64 * 1024;

bool readAt(std::FILE* f, std::uint64_t offset, void* out, size_t size) {
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

template <class Ehdr, class Shdr>
bool findSection(std::FILE* f, const char* name, std::vector<std::uint8_t>& bytes) {
    Ehdr eh;
    if (!readAt(f, 0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 ||
        eh.e_shstrndx >= eh.e_shnum)
        return false;
    std::vector<Shdr> sections(eh.e_shnum);
    if (!readAt(f, eh.e_shoff, sections.data(), sizeof(Shdr) * sections.size())) return false;
    const Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > kMaxSectionBytes * 16) return false;
    // The extra zero byte ends the last name even if the table does not, so strcmp stays inside
    // the buffer.
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!readAt(f, names.sh_offset, table.data(), names.sh_size)) return false;
    for (const Shdr& s : sections) {
        if (s.sh_name >= names.sh_size || std::strcmp(&table[s.sh_name], name) != 0) continue;
        // The first section with this name decides the result; a SHT_NOBITS section occupies no
        // bytes in the file, so there is nothing to read.
        if (s.sh_type == SHT_NOBITS || s.sh_size == 0 || s.sh_size > kMaxSectionBytes) return false;
        bytes.resize(s.sh_size);
        return readAt(f, s.sh_offset, bytes.data(), bytes.size());
    }
    return false;
}

}  // namespace

namespace dova::shell {
bool readElfSection(const std::string& path, const char* name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = dova::openFile(path, "rb");
    if (!f) return false;
    unsigned char ident[EI_NIDENT];
    bool ok = false;
    // Header fields are used just as read, with no byte swapping, hence the little-endian
    // condition.
    if (readAt(f, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
        ident[EI_DATA] == ELFDATA2LSB) {
        if (ident[EI_CLASS] == ELFCLASS64)
            ok = findSection<Elf64_Ehdr, Elf64_Shdr>(f, name, bytes);
        else if (ident[EI_CLASS] == ELFCLASS32)
            ok = findSection<Elf32_Ehdr, Elf32_Shdr>(f, name, bytes);
    }
    std::fclose(f);
    // A failed read may leave bytes already resized, so it is emptied: callers get the full
    // section or nothing.
    if (!ok) bytes.clear();
    return ok;
}
}  // namespace dova::shell

void CVersionInfoReader::reset() {
    std::memset(&m_fixed, 0, sizeof m_fixed);
    m_language = m_codePage = 0;
    m_translations = 0;
    m_valid = false;
    m_block.clear();
    m_block.shrink_to_fit();
}

bool CVersionInfoReader::open(const wchar_t* path) {
    reset();
    if (!path || !dova::shell::readElfSection(toNarrowString(path), kSectionName, m_block)) {
        reset();
        return false;
    }
    if (m_block.size() < sizeof m_fixed) {
        reset();
        return false;
    }
    std::memcpy(&m_fixed, m_block.data(), sizeof m_fixed);
    // Whatever follows the fixed record is taken as 4-byte pairs; a remainder of 1 to 3 bytes is
    // ignored.
    const size_t pairs = (m_block.size() - sizeof m_fixed) / 4;
    if (m_fixed.dwSignature != kSignature || pairs == 0) {
        reset();
        return false;
    }
    const std::uint8_t* t = m_block.data() + sizeof m_fixed;
    // Low byte first: 09 04 B0 04 gives language 0x0409 and code page 0x04B0.
    m_language = static_cast<WORD>(t[0] | (t[1] << 8));
    m_codePage = static_cast<WORD>(t[2] | (t[3] << 8));
    m_translations = pairs;
    m_valid = true;
    return true;
}
