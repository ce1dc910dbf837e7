// Pull transfers: the reader drives libcurl and the body buffer stays bounded.
#include "UrlRequest.h"

#include <strings.h>

#include <cstring>

#include "base/LastError.h"
#include "inet/WinInet.h"

namespace dova::inet {

namespace {
// The body buffer pauses the transfer above this many unread bytes.
constexpr size_t kBodyBufferBytes = 64 * 1024;
// One redirect more ends the transfer with an error while the status is still 3xx, which start()
// reports as a failed open.
constexpr long kMaxRedirects = 5;
// Longest wait in one round of pump(); socket activity ends it earlier.
constexpr int kPollMs = 100;
}  // namespace

// Only prepares the transfer; nothing is sent until start() pumps. If libcurl gives no handle, the
// constructor returns early and start() reports the failure.
UrlRequest::UrlRequest(const std::string& url, const std::string& agent, const std::string& headerLines,
                       const TransferLimits& limits) {
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (!m_easy || !m_multi) return;
    size_t begin = 0;
    while (begin < headerLines.size()) {
        size_t end = headerLines.find("\r\n", begin);
        if (end == std::string::npos) end = headerLines.size();
        std::string line = headerLines.substr(begin, end - begin);
        if (!line.empty()) m_headers = curl_slist_append(m_headers, line.c_str());
        begin = end + 2;
    }
    curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    // Keeps libcurl from using signals for time-outs, which would affect the whole process while
    // other threads run transfers.
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A transfer that starts on https stays on https.
    const bool secure = url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!limits.caFile.empty()) curl_easy_setopt(m_easy, CURLOPT_CAINFO, limits.caFile.c_str());
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &UrlRequest::onBody);
    // libcurl keeps this pointer until the handle is cleaned up, so the object must stay at its
    // address.
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_multi_add_handle(m_multi, m_easy);
}

// The order matters: the easy handle leaves the multi handle before either is cleaned up, and the
// header list goes last because the easy handle refers to it without copying.
UrlRequest::~UrlRequest() {
    if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy) curl_easy_cleanup(m_easy);
    if (m_multi) curl_multi_cleanup(m_multi);
    if (m_headers) curl_slist_free_all(m_headers);
}

size_t UrlRequest::onBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<UrlRequest*>(self);
    size_t bytes = size * count;
    // The limit is tested before appending, so the buffer can pass it by one delivery: with 65535
    // unread bytes, a 16384-byte block is still taken, making 81919.
    if (request->m_body.size() - request->m_offset >= kBodyBufferBytes) {
        request->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;  // libcurl delivers these bytes again after unpausing
    }
    // Bytes already read are dropped here and not in read(), so many small reads don't each shift
    // the buffer.
    if (request->m_offset > 0) {
        request->m_body.erase(0, request->m_offset);
        request->m_offset = 0;
    }
    request->m_body.append(data, bytes);
    request->m_started = true;
    return bytes;
}

// Both start() and read() advance the transfer through this, and body bytes reach m_body only
// while libcurl runs on the calling thread. The final result is kept in m_result for
// failureCode().
void UrlRequest::pump(int waitMs) {
    int running = 0;
    size_t before = m_body.size() - m_offset;
    curl_multi_perform(m_multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
    bool arrived = m_body.size() - m_offset > before;
    // No waiting once bytes arrived or the transfer ended, as the caller can go on at once.
    if (!m_done && !arrived && running > 0 && waitMs > 0)
        curl_multi_poll(m_multi, nullptr, 0, waitMs, nullptr);
}

DWORD UrlRequest::failureCode() const {
    switch (m_result) {
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_COULDNT_RESOLVE_HOST:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        // Collects the rest, such as a refused certificate or a body cut short.
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

bool UrlRequest::start() {
    if (!m_easy || !m_multi) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return false;
    }
    // The first body byte (or the end of an empty body) follows the final response's
    // headers; redirects were followed by then.
    while (!m_started && !m_done) pump(kPollMs);
    // An error status such as 404 is still a successful open. So is a transfer that broke after
    // its headers but before any body; read() then reports the failure.
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &m_status);
    // A redirect that was not followed (e.g. from https to http) is no final response.
    const bool refusedRedirect =
        m_done && m_result != CURLE_OK && !m_started && m_status >= 300 && m_status < 400;
    if (m_status == 0 || refusedRedirect) {
        SetLastError(m_result != CURLE_OK ? failureCode() : ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    return true;
}

bool UrlRequest::read(void* buffer, DWORD size, DWORD* read) {
    *read = 0;
    // Buffered bytes are handed out before any error: a connection cut after ten bytes gives those
    // ten first, and only the next call fails.
    while (m_offset == m_body.size() && !m_done) {
        if (m_paused) {
            // Cleared before the call, because unpausing can run onBody at once and that may pause
            // again; clearing afterwards would lose the new pause and leave the transfer stuck.
            m_paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        }
        pump(kPollMs);
    }
    size_t available = m_body.size() - m_offset;
    if (available == 0) {
        if (m_result != CURLE_OK) {
            SetLastError(failureCode());
            return false;
        }
        return true;
    }
    size_t count = available < size ? available : size;
    std::memcpy(buffer, m_body.data() + m_offset, count);
    m_offset += count;
    *read = static_cast<DWORD>(count);
    return true;
}

long long UrlRequest::contentLength() const {
    // Stays negative when the server stated no length, which HttpQueryInfoW reports as a missing
    // header.
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

}  // namespace dova::inet
