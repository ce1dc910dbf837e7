// One HTTP transfer pulled by its reader: libcurl's multi interface driven on the
// reading thread, with a bounded body buffer.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/Win32Types.h"

namespace dova::inet {

struct TransferLimits {
    long connectSeconds = 15;
    long stallSeconds = 30;
    std::string caFile;  // https certificates are checked against it; empty: the system's store
};

class UrlRequest {
public:
    UrlRequest(const std::string& url, const std::string& agent, const std::string& headerLines,
               const TransferLimits& limits);
    ~UrlRequest();
    UrlRequest(const UrlRequest&) = delete;
    UrlRequest& operator=(const UrlRequest&) = delete;

    // Drives the transfer until the final response began; false (last error set)
    // when no response came.
    bool start();
    // Body bytes; true with 0 at the end, false when the transfer broke.
    bool read(void* buffer, DWORD size, DWORD* read);
    long status() const { return m_status; }
    long long contentLength() const;

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    // One round of the multi interface; waits up to `waitMs` for socket activity.
    void pump(int waitMs);
    DWORD failureCode() const;

    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_body;  // unread bytes from m_offset on
    size_t m_offset = 0;
    bool m_paused = false;
    bool m_started = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    long m_status = 0;
};

}  // namespace dova::inet
