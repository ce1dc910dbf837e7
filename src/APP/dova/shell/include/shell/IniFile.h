// The configuration's INI accessor: one file path and typed reads and writes
// of private-profile values. Reads never fail (a missing value gives the
// default); writes report the private-profile function's result.
#pragma once

#include <string>

#include "base/Win32Types.h"

class CIniFile {
public:
    CIniFile() = default;
    virtual ~CIniFile() = default;

    // Null empties the held path.
    void setPathName(const wchar_t* path);
    const std::wstring& getPathName() const { return m_path; }

    // The value (or the default) into buffer, at most `size` characters with
    // the terminator; returns the value's length capped at size.
    DWORD getString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, DWORD size,
                    const wchar_t* defaultValue = nullptr) const;
    // Whole value of any length.
    std::wstring readValue(const wchar_t* section, const wchar_t* key,
                           const wchar_t* defaultValue = nullptr) const;
    // At most 64 characters, unsigned, in base 2, 8 or 16 when asked, else 10;
    // an empty value gives the default.
    int getInt(const wchar_t* section, const wchar_t* key, int defaultValue, int base = 10) const;
    // The value split at `delimiter` (empty: the whole value) into zero-ended
    // pieces followed by one more zero; returns the characters used.
    DWORD getList(const wchar_t* section, const wchar_t* key, wchar_t* buffer, DWORD size,
                  const wchar_t* delimiter = L",", bool trim = false) const;

    BOOL writeString(const wchar_t* section, const wchar_t* key, const wchar_t* value) const;
    BOOL writeInt(const wchar_t* section, const wchar_t* key, int value, int base = 10) const;

private:
    std::wstring m_path;
};
