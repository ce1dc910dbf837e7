// Every text the main program shows, looked up by key in the loaded language
// file ("key = value" lines; UTF-16LE with BOM, or single-byte text read as
// UTF-8 whose invalid bytes stand for themselves). Callers pass the English
// text as the default, so the program works without any language file.
// A load replaces the whole text under a lock; lookups from any thread search a
// snapshot that stays valid while they run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CTessiLanguage {
public:
    CTessiLanguage();
    virtual ~CTessiLanguage();
    CTessiLanguage(const CTessiLanguage&) = delete;
    CTessiLanguage& operator=(const CTessiLanguage&) = delete;

    // Replaces the held text with the file's content (empty when it cannot be read).
    void loadLanguage(const wchar_t* fileName);
    // The key's value with the asked blanks around it and the escapes \t, \r and
    // \n expanded; the default when the key has no value (and no blanks are asked).
    // A key the file does not give takes the built-in English text; the first time
    // that happens after a load, the log says so.
    std::wstring getText(const wchar_t* key, const wchar_t* defaultText, int leadingBlanks = 0,
                         int trailingBlanks = 0) const;
    // Length of the held text in characters.
    size_t length() const;

private:
    std::shared_ptr<const std::wstring> snapshot() const;

    mutable std::mutex m_lock;
    std::shared_ptr<const std::wstring> m_sLanguage;
    std::string m_fileName;                           // under m_lock
    mutable std::atomic<bool> m_toldFallback{false};  // the fallback was logged since the load
};

// The main window's language object, for code without a window (message-box
// captions, start-up checks). Null until the main window exists.
CTessiLanguage* getProcessLanguage();
void setProcessLanguage(CTessiLanguage* language);
