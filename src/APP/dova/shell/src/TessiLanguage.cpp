/*
 * Looks up interface texts by key in a language file that is held whole as one string.
 * loadLanguage() decodes the file into a new string and then swaps a shared pointer under the
 * lock, while getText() works on its own copy of that pointer, so a reload cannot pull the text
 * away from a running lookup. A key without text falls back to the built-in English and finally to
 * the caller's default. One instance can be registered for the whole process through an atomic
 * pointer, which does not own it.
 */
#include "shell/TessiLanguage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "shell/EnglishTexts.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

namespace {

// The table is converted once, at the first call, which the language makes safe between threads.
// For a repeated key emplace keeps the first text.
std::wstring builtInText(const std::string& key) {
    static const std::map<std::string, std::wstring> texts = [] {
        std::map<std::string, std::wstring> t;
        for (const auto& [k, v] : dova::shell::builtInEnglishTexts()) t.emplace(k, toWideString(v));
        return t;
    }();
    const auto it = texts.find(key);
    return it == texts.end() ? std::wstring() : it->second;
}

// An even count, so a full block never splits a two-byte UTF-16 unit.
constexpr size_t kBlockBytes = 2044;
constexpr size_t kMaxErrorText = 259;

std::atomic<CTessiLanguage*> g_processLanguage{nullptr};

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, or the loop could find a match forever.
void replaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

CTessiLanguage* getProcessLanguage() {
    return g_processLanguage.load();
}

void setProcessLanguage(CTessiLanguage* language) {
    g_processLanguage.store(language);
}

CTessiLanguage::CTessiLanguage() : m_sLanguage(std::make_shared<const std::wstring>()) {}

CTessiLanguage::~CTessiLanguage() {
    CTessiLanguage* self = this;
    // Clears the registration only if it still names this object; another instance registered
    // since then stays.
    g_processLanguage.compare_exchange_strong(self, nullptr);
}

// The lock covers just the copy of the pointer; the string itself is const and lives as long as
// somebody holds it.
std::shared_ptr<const std::wstring> CTessiLanguage::snapshot() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sLanguage;
}

size_t CTessiLanguage::length() const {
    return snapshot()->size();
}

// A null name, an empty one or a file that does not open leaves an empty text, so lookups then
// rest on the built-in English.
void CTessiLanguage::loadLanguage(const wchar_t* fileName) {
    std::string name = fileName ? toNarrowString(fileName) : std::string();
    logTrace("[CTessiLanguage::loadLanguage] load file:%s", name.c_str());
    auto text = std::make_shared<std::wstring>();
    std::FILE* f = name.empty() ? nullptr : dova::openFile(name, "rb");
    if (!f) {
        std::string reason = dova::errorText(name.empty() ? ERROR_FILE_NOT_FOUND : GetLastError());
        if (reason.size() > kMaxErrorText) reason.resize(kMaxErrorText);
        logError("[CTessiLanguage::loadLanguage] load file(%s)error:%s", name.c_str(), reason.c_str());
    } else {
        unsigned char bom[2] = {0, 0};
        size_t got = std::fread(bom, 1, 2, f);
        if (got == 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
            // UTF-16LE: line ends kept as they are; each block ends at its first zero character.
            std::string block(kBlockBytes, '\0');
            size_t n;
            while ((n = std::fread(block.data(), 1, kBlockBytes, f)) > 0) {
                std::wstring part = dova::utf16leToWide(std::string_view(block.data(), n));
                size_t zero = part.find(L'\0');
                if (zero != std::wstring::npos) part.resize(zero);
                *text += part;
            }
        } else {
            // Single-byte text: each line gets CR LF.
            std::rewind(f);
            std::string bytes;
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
            // getText() ends a value at CR, so a file with bare LF would run each value on into
            // the next lines. "A=1", LF, "B=2" becomes two lines, each with CR LF, the last one
            // included.
            size_t start = 0;
            while (start < bytes.size()) {
                size_t end = bytes.find('\n', start);
                size_t stop = end == std::string::npos ? bytes.size() : end;
                // Drops a CR that is already there, so it is not doubled; the first test keeps an
                // empty line from looking at the byte before it.
                size_t lineEnd = stop > start && bytes[stop - 1] == '\r' ? stop - 1 : stop;
                *text +=
                    dova::shell::decodeUtf8Lenient(std::string_view(bytes).substr(start, lineEnd - start));
                *text += L"\r\n";
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        std::fclose(f);
    }
    std::shared_ptr<const std::wstring> loaded = std::move(text);
    // Taken only now, so lookups wait for the swap and not for the file. Resetting m_toldFallback
    // lets the new file report its gaps once.
    std::lock_guard<std::mutex> g(m_lock);
    m_sLanguage = std::move(loaded);
    m_fileName = name;
    m_toldFallback = false;
}

std::wstring CTessiLanguage::getText(const wchar_t* key, const wchar_t* defaultText, int leadingBlanks,
                                     int trailingBlanks) const {
    std::shared_ptr<const std::wstring> held = snapshot();
    const std::wstring& all = *held;
    std::wstring value;
    std::wstring k = key ? key : L"";
    size_t at = k.empty() ? std::wstring::npos : all.find(k);
    if (at != std::wstring::npos && at + k.size() < all.size()) {
        size_t p = at + k.size();
        while (p < all.size() && (all[p] == L' ' || all[p] == L'\t')) ++p;
        if (p < all.size() && all[p] == L'=') {
            // The value runs to the next CR or to the end of the text, and outer white space is
            // cut: "Title = Hello " gives "Hello". One made only of blanks counts as missing.
            size_t end = all.find(L'\r', p + 1);
            value = all.substr(p + 1, end == std::wstring::npos ? std::wstring::npos : end - p - 1);
            const wchar_t* ws = L" \t\r\n\v\f";
            size_t a = value.find_first_not_of(ws);
            value = a == std::wstring::npos ? std::wstring()
                                            : value.substr(a, value.find_last_not_of(ws) - a + 1);
        }
    }
    // A file that lacks the key (a damaged or older file) gives way to the built-in English text.
    if (value.empty() && !k.empty()) {
        value = builtInText(toNarrowString(k));
        // exchange() lets a single thread report, once per loaded file.
        if (!value.empty() && !m_toldFallback.exchange(true)) {
            std::string file;
            {
                std::lock_guard<std::mutex> g(m_lock);
                file = m_fileName;
            }
            logError(
                "[CTessiLanguage::getText] the language file (%s) has no text for (%s): the built-in "
                "English texts stand in for what it lacks",
                file.c_str(), toNarrowString(k).c_str());
        }
    }
    // Negative counts mean no blanks; cast to size_t they would ask for a huge string.
    std::wstring result = std::wstring(leadingBlanks > 0 ? static_cast<size_t>(leadingBlanks) : 0, L' ') +
                          value +
                          std::wstring(trailingBlanks > 0 ? static_cast<size_t>(trailingBlanks) : 0, L' ');
    // Requested blanks make the result non-empty, so the default is returned only when there is
    // neither text nor padding, and its escapes are not replaced.
    if (result.empty()) {
        logTrace("[CTessiLanguage::getText] find (%s) failed! m_sLanguage:(%d)", toNarrowString(k).c_str(),
                 static_cast<int>(all.size()));
        return defaultText ? defaultText : L"";
    }
    // The file writes these as a backslash and a letter; \n becomes CR LF.
    replaceAll(result, L"\\t", L"\t");
    replaceAll(result, L"\\r", L"\r");
    replaceAll(result, L"\\n", L"\r\n");
    return result;
}
