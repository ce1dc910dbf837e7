// Update entries: conversions, the `file` element and the checks made before an
// entry is installed.
#include "aufile/AUFile.h"

#include <climits>
#include <cstdio>
#include <cwctype>
#include <vector>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace {

// Values beyond the int range end at INT_MAX or INT_MIN instead of overflowing. " -12kb" gives
// -12, "abc" and an empty text give 0, and "99999999999" gives 2147483647.
int toInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        // Capped in every round, so the next multiplication by ten fits a long long however many
        // digits follow. The cap is one above INT_MAX so that "-2147483648" still comes out
        // exactly as INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The characters an attribute value cannot hold as they are, and their references. A reader
// turns tab, CR and LF into blanks unless they are references.
struct XmlReference {
    wchar_t character;
    const wchar_t* reference;
};
constexpr XmlReference kXmlReferences[] = {{L'&', L"&amp;"},  {L'<', L"&lt;"},  {L'>', L"&gt;"},
                                           {L'"', L"&quot;"}, {L'\t', L"&#9;"}, {L'\n', L"&#10;"},
                                           {L'\r', L"&#13;"}};

// One pass over the input, never over the output: the ampersand that begins an inserted reference
// is not escaped a second time.
std::wstring escapeXml(const std::wstring& value) {
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        const XmlReference* found = nullptr;
        for (const XmlReference& r : kXmlReferences)
            if (r.character == c) found = &r;
        if (found)
            out += found->reference;
        else
            out += c;
    }
    return out;
}

// The colon is refused along with both separators, so "C:a.dll" is no plain name, nor is
// "Res\a.dll".
bool isPlainName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"/\\:") == std::wstring::npos;
}

// Components of a relative path in either separator form, "." components dropped.
std::vector<std::wstring> components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring part;
    // The added separator ends the last component, which would otherwise never be pushed.
    // ".\Res\a.dll" gives "Res" and "a.dll"; doubled separators add nothing, and ".." stays in the
    // result like any other name.
    for (wchar_t c : path + L"/") {
        if (c == L'/' || c == L'\\') {
            if (!part.empty() && part != L".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

}  // namespace

int dova::update::textToInt(const std::wstring& text) {
    return toInt(text);
}

int CAUFile::fromBSTRs(const std::wstring& id, const std::wstring& name, const std::wstring& folder,
                       const std::wstring& version, const std::wstring& updateDate,
                       const std::wstring& location, const std::wstring& url, const std::wstring& size,
                       const std::wstring& md5, const std::wstring& sfx) {
    // Both numbers pass through toInt, so a text without digits is stored as 0 and is not reported
    // as an error.
    return setValues(toInt(id), name, folder, version, updateDate, location, url, toInt(size), md5, sfx);
}

// A negative m_size never matches, while 0 matches an empty file.
bool CAUFile::checkSize(const dova::update::UpdateRoot& root) const {
    std::string path = root.path(m_strLocation);
    // Opened only to prove that the file can be read; the size itself is then asked by path.
    std::FILE* file = dova::openFile(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return dova::fileSize(path) == static_cast<std::int64_t>(m_size) && m_size >= 0;
}

// Resets the downloaded mark, since new values describe a file not fetched yet. m_strSha256 is
// left as it was: callers that have one set it after this call, as copyFrom and visitFileList do.
// The result is always 1.
int CAUFile::setValues(int id, const std::wstring& name, const std::wstring& folder,
                       const std::wstring& version, const std::wstring& updateDate,
                       const std::wstring& location, const std::wstring& url, int size,
                       const std::wstring& md5, const std::wstring& sfx) {
    m_id = id;
    m_strName = name;
    m_strFolder = folder;
    m_strVersion = version;
    m_strUpdateDate = updateDate;
    m_strLocation = location;
    m_strUrl = url;
    m_size = size;
    m_strMd5 = md5;
    m_strSfx = sfx;
    m_downloaded = 0;
    return 1;
}

CAUFile& CAUFile::copyFrom(const CAUFile& other) {
    // Going through setValues means the target ends with m_downloaded at 0, whatever `other`
    // holds; the copy constructor and operator= keep the mark.
    setValues(other.m_id, other.m_strName, other.m_strFolder, other.m_strVersion, other.m_strUpdateDate,
              other.m_strLocation, other.m_strUrl, other.m_size, other.m_strMd5, other.m_strSfx);
    // Copied separately because setValues has no parameter for it.
    m_strSha256 = other.m_strSha256;
    return *this;
}

// The location is a parameter so that the downloaded and the installed form share one template.
// The id and size are written from ints and need no escaping.
std::wstring CAUFile::element(const std::wstring& location) const {
    return L"<file id=\"" + std::to_wstring(m_id) + L"\" name=\"" + escapeXml(m_strName) + L"\" folder=\"" +
           escapeXml(m_strFolder) + L"\" version=\"" + escapeXml(m_strVersion) + L"\" update_date=\"" +
           escapeXml(m_strUpdateDate) + L"\" location=\"" + escapeXml(location) + L"\" size=\"" +
           std::to_wstring(m_size) + L"\" url=\"" + escapeXml(m_strUrl) + L"\" md5=\"" + escapeXml(m_strMd5) +
           L"\" sfx=\"" + escapeXml(m_strSfx) + L"\" />";
}

std::wstring CAUFile::toXml() const {
    return element(m_strLocation);
}

std::wstring CAUFile::toXmlInstalled() const {
    // Joined without adding a separator, so the folder must bring its own: ".\Res\" and "a.dll"
    // give ".\Res\a.dll".
    return element(m_strFolder + m_strName);
}

bool CAUFile::checkContent(const dova::update::UpdateRoot& root) const {
    // The size is compared first because it is cheap: a truncated download is refused without
    // hashing it.
    if (!checkSize(root) || m_strMd5.empty()) return false;
    std::string actual = dova::update::md5HexOfFile(root.path(m_strLocation));
    // An empty digest here means the file could not be read, which counts as a mismatch.
    return !actual.empty() && dova::equalsNoCase(actual, dova::wideToUtf8(m_strMd5));
}

// Checks the name, then the folder, then the location, and stops at the first failure. `why` is
// written only on refusal, so after a true result it still holds what the caller put there.
bool CAUFile::isConfined(std::string* why) const {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!isPlainName(m_strName)) return refuse("name is not a plain file name");
    std::string folder = dova::wideToUtf8(m_strFolder);
    // The folder has to begin with ".\" or "./": "Res\" is refused, while ".\" alone passes and
    // means the program folder itself.
    bool startsAtRoot = m_strFolder.size() >= 2 && m_strFolder[0] == L'.' &&
                        (m_strFolder[1] == L'\\' || m_strFolder[1] == L'/');
    if (!startsAtRoot || !dova::isConfinedRelative(folder)) return refuse("folder leaves the program folder");
    // Only the first component is compared, in any case: ".\BAK\" is refused, ".\Res\bak\" is not.
    // A folder of ".\" has no components, hence the test for empty before the first is read.
    std::vector<std::wstring> folderParts = components(m_strFolder);
    if (!folderParts.empty() &&
        (dova::equalsNoCase(folderParts[0], L"bak") || dova::equalsNoCase(folderParts[0], L"Temp")))
        return refuse("folder lies in bak or Temp");
    // At least two components are needed, Temp and a file: "Temp\a.dll" has both, "Temp\" only
    // one. "Temp\x\" also yields two, which is why the last component is compared with
    // downloadedNameOf further down.
    std::vector<std::wstring> locationParts = components(m_strLocation);
    if (!dova::isConfinedRelative(dova::wideToUtf8(m_strLocation)) || locationParts.size() < 2 ||
        !dova::equalsNoCase(locationParts[0], L"Temp") || !isPlainName(locationParts.back()))
        return refuse("location is not inside Temp");
    // The downloaded name is what follows the last separator: a location ending in one
    // names no file.
    if (dova::update::downloadedNameOf(m_strLocation) != locationParts.back())
        return refuse("location does not end in a file name");
    return true;
}
