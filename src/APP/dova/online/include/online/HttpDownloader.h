// Fetches one address into one file over HTTP, one session per call. The body
// streams into "<destination>.part", renamed over the destination only when the
// whole body of a successful answer arrived, so a failure leaves no partial file.
// Every transfer has a size cap: an answer announcing more, or sending more, is
// refused (logged) and nothing is stored.
#pragma once

#include <cstdint>
#include <string>

#include "inet/WinInet.h"

class CHttpDownloader {
public:
    virtual ~CHttpDownloader() = default;

    // The cap when the caller names none: far above any version list.
    static constexpr std::int64_t kDefaultMaxBytes = 16 << 20;

    // 0 when the whole body of an answer below 400, at most `maxBytes` long, is
    // stored; -100 otherwise (also when the machine reports itself offline).
    int Download(std::wstring source, std::wstring destination, std::int64_t maxBytes = kDefaultMaxBytes);
    int getFile(HINTERNET session, const std::wstring& source, const std::wstring& destination,
                std::int64_t maxBytes = kDefaultMaxBytes);
    // The last transfer was refused for being larger than its cap (not a network failure).
    bool oversized() const { return m_oversized; }

private:
    HINTERNET m_session = nullptr;
    bool m_oversized = false;
};
