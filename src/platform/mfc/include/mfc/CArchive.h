// The class library's archive over a file, as far as objects that store
// counts and texts need it. Nothing throws: a read past the end or a broken
// text leaves the value empty and marks the archive (IsBroken), and a failed
// write marks it too; callers check IsBroken after loading or storing.
#pragma once

#include "base/Win32Types.h"
#include "mfc/CFile.h"
#include "mfc/CString.h"

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1 };

    CArchive(CFile* file, UINT mode) : m_file(file), m_mode(mode) {}
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_mode & load) != 0; }
    BOOL IsStoring() const { return (m_mode & load) == 0; }
    bool IsBroken() const { return m_broken; }
    CFile* GetFile() const { return m_file; }
    void Flush() {}
    void Close() { m_file = nullptr; }

    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    CArchive& operator<<(BYTE v) { return put(&v, 1); }
    CArchive& operator<<(WORD v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(int v) { return *this << static_cast<DWORD>(v); }
    CArchive& operator>>(BYTE& v) { return get(&v, 1); }
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(int& v);

    // Texts in the archive's string form: a length (one byte; 0xFF then two
    // bytes; 0xFF 0xFFFF then four bytes), wide texts marked by 0xFF 0xFFFE in
    // front and stored as UTF-16LE, narrow ones as their bytes.
    CArchive& operator<<(const CString& s);
    CArchive& operator>>(CString& s);

    // The longest text a load accepts (characters), so that a damaged length
    // cannot ask for gigabytes.
    static constexpr DWORD kMaxStringLength = 1u << 20;

private:
    CArchive& put(const void* p, UINT n) {
        Write(p, n);
        return *this;
    }
    CArchive& get(void* p, UINT n);

    CFile* m_file;
    UINT m_mode;
    bool m_broken = false;
};
