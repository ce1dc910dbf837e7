// One file of an update: the record the version list, "Update.xml" and
// "Manifest.xml" hold for every program file, shared by the main program and the
// updater.
#pragma once

#include <string>

namespace dova::update {
struct UpdateRoot;
}

class CAUFile {
public:
    CAUFile() = default;
    CAUFile(const CAUFile&) = default;
    CAUFile& operator=(const CAUFile&) = default;
    virtual ~CAUFile() = default;

    // Fills every field from the document's texts; `id` and `size` convert as atoi
    // does (leading blanks and a sign, up to the first non-digit, none gives 0).
    virtual int fromBSTRs(const std::wstring& id, const std::wstring& name, const std::wstring& folder,
                          const std::wstring& version, const std::wstring& updateDate,
                          const std::wstring& location, const std::wstring& url, const std::wstring& size,
                          const std::wstring& md5, const std::wstring& sfx);
    // True when the file at `location` (under `root`) has exactly `size` bytes.
    virtual bool checkSize(const dova::update::UpdateRoot& root) const;
    virtual int setValues(int id, const std::wstring& name, const std::wstring& folder,
                          const std::wstring& version, const std::wstring& updateDate,
                          const std::wstring& location, const std::wstring& url, int size,
                          const std::wstring& md5, const std::wstring& sfx);
    virtual CAUFile& copyFrom(const CAUFile& other);
    // The entry as one `file` element; values are XML-escaped (tab, CR and LF as
    // character references), so plain values give the plain template and any value
    // reads back unchanged.
    virtual std::wstring toXml() const;
    // The same with `location` = `folder` + `name` (the installed path).
    virtual std::wstring toXmlInstalled() const;

    // The downloaded file is exactly the one the list describes: its size and its
    // MD5 digest (hex, any case). An empty digest never matches.
    bool checkContent(const dova::update::UpdateRoot& root) const;
    // The entry's paths stay where an update may write: `name` one plain file name,
    // `folder` + `name` inside the program folder and outside "bak" and "Temp",
    // `location` a plain file name inside "Temp" (no final separator). `why` tells the
    // first rule broken.
    bool isConfined(std::string* why = nullptr) const;

    void setDownloaded(int downloaded) { m_downloaded = downloaded ? 1 : 0; }

    int m_id = 0;
    int m_size = 0;
    std::wstring m_strName;
    std::wstring m_strFolder;
    std::wstring m_strVersion;
    std::wstring m_strUpdateDate;
    std::wstring m_strLocation;
    std::wstring m_strUrl;
    std::wstring m_strMd5;
    std::wstring m_strSfx;
    int m_downloaded = 0;
    // The SHA-256 (hex) a signed version list gives for the file (attribute
    // `sha256`); empty elsewhere. Not part of the written element.
    std::wstring m_strSha256;

private:
    std::wstring element(const std::wstring& location) const;
};
