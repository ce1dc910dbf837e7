// The narrow (UTF-8 byte) string passed by value across every library interface.
//
// Every shared object compiles its own copy of this class (static library, hidden
// symbols), so the block layout below is a contract between modules:
//   [int32 count][int32 length][int32 capacity][capacity + 1 chars]
// The object itself is one pointer to the first character. A negative count marks
// a block that is never shared and never freed (each module's empty block).
// Blocks come from malloc/free, the one heap all modules share.
#pragma once

#include <cstdint>
#include <string>

#define CSTRINGA_LOCAL __attribute__((visibility("hidden")))

struct CStringAData {
    std::int32_t nRefs;
    std::int32_t nDataLength;
    std::int32_t nAllocLength;
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(CStringAData) == 12, "block header is three 32-bit integers");

class CStringA {
public:
    CSTRINGA_LOCAL CStringA();
    // Null, or a pointer value below 0x10000 (a resource id), gives the empty string.
    CSTRINGA_LOCAL CStringA(const char* text);
    CSTRINGA_LOCAL CStringA(const char* text, int length);
    // Byte-for-byte copy of a class-library string (std::string here).
    CSTRINGA_LOCAL CStringA(const std::string& text);
    CSTRINGA_LOCAL CStringA(const CStringA& other);
    CSTRINGA_LOCAL ~CStringA();

    CSTRINGA_LOCAL CStringA& operator=(const CStringA& other);
    CSTRINGA_LOCAL CStringA& operator=(const char* text);
    CSTRINGA_LOCAL CStringA& operator=(const std::string& text);
    CSTRINGA_LOCAL CStringA& operator+=(const CStringA& other);
    CSTRINGA_LOCAL CStringA& operator+=(const char* text);
    CSTRINGA_LOCAL CStringA& operator+=(char ch);

    CSTRINGA_LOCAL int GetLength() const { return GetData()->nDataLength; }
    CSTRINGA_LOCAL bool IsEmpty() const { return GetData()->nDataLength == 0; }
    CSTRINGA_LOCAL const char* GetString() const { return m_pchData; }
    CSTRINGA_LOCAL operator const char*() const { return m_pchData; }
    CSTRINGA_LOCAL char GetAt(int i) const { return m_pchData[i]; }
    CSTRINGA_LOCAL char operator[](int i) const { return m_pchData[i]; }
    CSTRINGA_LOCAL std::string str() const { return std::string(m_pchData, GetData()->nDataLength); }

    // Releases the block; the string then holds this module's empty block.
    CSTRINGA_LOCAL void Empty();
    // Appends n bytes; false when the allocation failed (the string is unchanged).
    CSTRINGA_LOCAL bool ConcatInPlace(int n, const char* bytes);
    // Replaces the text with n bytes; false when the allocation failed (empty result).
    CSTRINGA_LOCAL bool AssignCopy(int n, const char* bytes);

    CSTRINGA_LOCAL CStringA Left(int n) const;
    CSTRINGA_LOCAL CStringA Right(int n) const;
    CSTRINGA_LOCAL CStringA Mid(int first, int count) const;
    CSTRINGA_LOCAL CStringA Mid(int first) const;
    CSTRINGA_LOCAL void TrimLeft();
    CSTRINGA_LOCAL void TrimRight();
    CSTRINGA_LOCAL void Trim();

    // Fills the string from a Windows message template: inserts %1..%99 with an
    // optional !printf-spec! (default !s!), %0 %n %r %t %% %. %! and "% ".
    // False (and an empty string) on a malformed template or an empty result.
    CSTRINGA_LOCAL bool FormatMessage(const char* format, ...);

    CSTRINGA_LOCAL friend CStringA operator+(const CStringA& a, const CStringA& b);
    CSTRINGA_LOCAL friend CStringA operator+(const CStringA& a, const char* b);
    CSTRINGA_LOCAL friend CStringA operator+(const char* a, const CStringA& b);

    // Layout access (tests and modules that must inspect the shared contract).
    CSTRINGA_LOCAL const CStringAData* GetData() const {
        return reinterpret_cast<const CStringAData*>(m_pchData) - 1;
    }
    CSTRINGA_LOCAL bool HoldsModuleEmptyBlock() const;
    CSTRINGA_LOCAL static const CStringAData* ModuleEmptyBlock();

private:
    CSTRINGA_LOCAL CStringAData* data() const { return reinterpret_cast<CStringAData*>(m_pchData) - 1; }
    CSTRINGA_LOCAL void Init();
    CSTRINGA_LOCAL bool AllocBuffer(int n);
    CSTRINGA_LOCAL void Release();
    CSTRINGA_LOCAL bool CopyBeforeWrite();
    CSTRINGA_LOCAL bool ConcatCopy(int n1, const char* s1, int n2, const char* s2);

    char* m_pchData;
};
static_assert(sizeof(CStringA) == sizeof(void*), "CStringA is one pointer");
