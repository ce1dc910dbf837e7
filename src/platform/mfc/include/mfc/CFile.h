// The class library's file classes over the path layer. Nothing throws: an
// operation that fails returns its failure value (FALSE, 0, or -1 for positions)
// and leaves the Win32 code in GetLastError() and LastError().
// Sharing flags are accepted and have no effect (Linux has no share modes).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/Win32Types.h"
#include "mfc/CObject.h"
#include "mfc/CString.h"

class CFileException;

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr ULONGLONG kBadPosition = static_cast<ULONGLONG>(-1);

    CFile() = default;
    // Opens at once; check IsOpen() (the class library would throw instead).
    CFile(const char* path, UINT flags) { Open(path, flags); }
    CFile(const wchar_t* path, UINT flags) { Open(path, flags); }
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
    BOOL Open(const wchar_t* path, UINT flags, CFileException* error = nullptr);
    virtual void Close();
    // Closes without reporting anything (used on error paths).
    virtual void Abort() { Close(); }
    bool IsOpen() const { return m_file != nullptr; }

    // Bytes read (0 at the end or on failure).
    virtual UINT Read(void* buffer, UINT count);
    // FALSE when not everything could be written.
    virtual BOOL Write(const void* buffer, UINT count);
    // New position, or kBadPosition.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual BOOL SetLength(ULONGLONG length);
    virtual void Flush();

    // The path as given, its resolved form, the name part.
    CString GetFilePath() const { return CString(m_path.c_str()); }
    CString GetFileName() const;
    const std::string& resolvedPath() const { return m_resolved; }
    DWORD LastError() const { return m_lastError; }

    static BOOL Remove(const char* path);
    static BOOL Remove(const wchar_t* path);
    static BOOL Rename(const char* from, const char* to);
    static BOOL Rename(const wchar_t* from, const wchar_t* to);

protected:
    bool fail(DWORD code);
    bool failErrno();
    // Direction changes on one FILE stream need a seek in between.
    void prepare(bool forWrite);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_resolved;
    UINT m_flags = 0;
    DWORD m_lastError = 0;
    enum class LastOp { None, Read, Write } m_lastOp = LastOp::None;
};

// The class library reports open errors through this record.
class CFileException : public CObject {
public:
    DWORD m_lOsError = 0;
    int m_cause = 0;  // 0 none, 2 fileNotFound, 3 badPath, 5 accessDenied, 13 generic
    CString m_strFileName;
};

// A file in memory. Owns its buffer (malloc'd, grows by growBytes) unless a
// caller's buffer is attached; an attached buffer with growBytes 0 cannot grow.
class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    CMemFile(BYTE* buffer, UINT size, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT size, UINT growBytes = 0);
    // Hands the buffer to the caller (free() it when this file allocated it).
    BYTE* Detach();

    BOOL Open(const char*, UINT, CFileException* = nullptr) override { return FALSE; }
    void Close() override;
    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override { return m_size; }
    BOOL SetLength(ULONGLONG length) override;
    void Flush() override {}
    const BYTE* data() const { return m_buffer; }

private:
    bool grow(size_t needed);

    BYTE* m_buffer = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_position = 0;
    UINT m_growBytes = 1024;
    bool m_owned = true;
};

// A text or binary file read and written by lines. In text mode (the default,
// or typeText) "\r\n" reads as "\n" and "\n" is written as "\r\n". Text is
// UTF-8 bytes; the wide forms convert.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const char* path, UINT flags) { Open(path, flags); }
    CStdioFile(const wchar_t* path, UINT flags) { CFile::Open(path, flags); }

    BOOL Open(const char* path, UINT flags, CFileException* error = nullptr) override;
    using CFile::Open;
    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;

    // Next line without its line end; FALSE at the end of the file.
    BOOL ReadString(std::string& line);
    BOOL ReadString(CString& line);
    // fgets-style: at most max-1 bytes, keeps the "\n"; null at the end.
    char* ReadString(char* buffer, UINT max);
    BOOL WriteString(const char* text);
    BOOL WriteString(const wchar_t* text);

private:
    bool text() const { return (m_flags & typeBinary) == 0; }
    int getByte();
};
