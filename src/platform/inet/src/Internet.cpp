// WinInet-named calls: the handle table, sessions and requests.
#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "UrlRequest.h"
#include "base/LastError.h"
#include "base/Unicode.h"
#include "inet/WinInet.h"

namespace dova::inet {
namespace {

// Turns opaque handle values into shared session and request objects and forwards each call to
// them. InternetOpenW stores a session, InternetOpenUrlW looks it up and stores a request built
// from it, and reads and queries then go to that request by its own id. The table is shared by all
// threads but locked only for lookup, insertion and removal, so a slow transfer in one thread
// doesn't hold up handles of another. Time-outs and the CA path are process-wide settings, copied
// into a request when it is opened.
struct Session {
    std::string agent;
    DWORD accessType = 0;
};

using Entry = std::variant<std::shared_ptr<Session>, std::shared_ptr<UrlRequest>>;

// Ids start above zero, so a null HINTERNET matches no entry, and they only count up, so a closed
// handle isn't taken over by a later object.
struct HandleTable {
    std::mutex lock;
    std::map<std::uintptr_t, Entry> entries;
    std::uintptr_t next = 0x1000;
};

HandleTable& table() {
    static HandleTable t;
    return t;
}

std::atomic<long> g_connectSeconds{15};
std::atomic<long> g_stallSeconds{30};
std::atomic<bool> g_offline{false};
// The path is a string and can't be atomic like the settings above, so setter and getter copy it
// under this lock.
std::mutex g_caLock;
std::string g_caFile;

// Runs libcurl's global setup once, even with several threads opening sessions. Every request
// needs a session handle from InternetOpenW, so this has happened before the first curl_easy_init.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HINTERNET add(Entry entry) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::uintptr_t id = t.next++;
    t.entries.emplace(id, std::move(entry));
    return reinterpret_cast<HINTERNET>(id);
}

template <typename T>
std::shared_ptr<T> find(HINTERNET handle) {
    // Returns a shared copy, so the object outlives the lock, and a close in the meantime only
    // drops the table's reference.
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.entries.end()) return nullptr;
    // An id of the other kind gives null as well: a session handle passed to InternetReadFile is
    // rejected like an unknown one.
    if (auto* found = std::get_if<std::shared_ptr<T>>(&it->second)) return *found;
    return nullptr;
}

}  // namespace

void setTimeouts(long connectSeconds, long stallSeconds) {
    g_connectSeconds = connectSeconds;
    g_stallSeconds = stallSeconds;
}

void setCaFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_caLock);
    g_caFile = path;
}

std::string caFile() {
    std::lock_guard<std::mutex> guard(g_caLock);
    return g_caFile;
}

void setOffline(bool offline) {
    g_offline = offline;
}

}  // namespace dova::inet

using namespace dova::inet;

HINTERNET InternetOpenW(const wchar_t* agent, DWORD accessType, const wchar_t*, const wchar_t*, DWORD) {
    initCurl();
    auto session = std::make_shared<Session>();
    session->agent = agent ? dova::wideToUtf8(agent) : std::string();
    session->accessType = accessType;
    return add(std::move(session));
}

HINTERNET InternetOpenUrlW(HINTERNET sessionHandle, const wchar_t* url, const wchar_t* headers,
                           DWORD headersLength, DWORD, DWORD_PTR) {
    auto session = find<Session>(sessionHandle);
    if (!session) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!url || !*url) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    std::string headerLines;
    if (headers) {
        std::wstring_view view = headersLength == static_cast<DWORD>(-1)
                                     ? std::wstring_view(headers)
                                     : std::wstring_view(headers, headersLength);
        headerLines = dova::wideToUtf8(view);
    }
    TransferLimits limits{g_connectSeconds.load(), g_stallSeconds.load(), caFile()};
    // The request receives the agent text and keeps no link to the session, which is why the
    // session may be closed first.
    auto request = std::make_shared<UrlRequest>(dova::wideToUtf8(url), session->agent, headerLines, limits);
    // Blocks until a response begins, with no table lock held. Only a started request gets a
    // handle; a failed one is destroyed on return, and start() has already set the last error.
    if (!request->start()) return nullptr;
    return add(std::move(request));
}

BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD size, DWORD* read) {
    auto request = find<UrlRequest>(handle);
    if (!request || !read || (!buffer && size > 0)) {
        if (read) *read = 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return request->read(buffer, size, read) ? TRUE : FALSE;
}

BOOL HttpQueryInfoW(HINTERNET handle, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*) {
    auto request = find<UrlRequest>(handle);
    if (!request || !bufferLength) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    long long value = 0;
    // The mask strips the flag bits: 0x20000013 becomes 0x13, which is 19, the status code query.
    switch (infoLevel & 0xFFFF) {
        case HTTP_QUERY_STATUS_CODE:
            value = request->status();
            break;
        case HTTP_QUERY_CONTENT_LENGTH:
            value = request->contentLength();
            if (value < 0) {
                SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
                return FALSE;
            }
            break;
        default:
            SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
            return FALSE;
    }
    if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
        if (*bufferLength < sizeof(DWORD) || !buffer) {
            *bufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        DWORD number = static_cast<DWORD>(value);
        std::memcpy(buffer, &number, sizeof number);
        *bufferLength = sizeof(DWORD);
        return TRUE;
    }
    std::wstring text = std::to_wstring(value);
    // Counted in bytes with the terminator. Status 200 with a 4-byte wchar_t needs (3 + 1) * 4 =
    // 16; a short buffer gets 16 back for a retry, while success reports 12, without the
    // terminator.
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (*bufferLength < needed || !buffer) {
        *bufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *bufferLength = needed - sizeof(wchar_t);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
    // Must be declared before the inner block: it then dies after the guard, so a request's
    // destructor doesn't run while other threads wait for the table.
    Entry removed;
    {
        HandleTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        removed = std::move(it->second);
        t.entries.erase(it);
    }
    return TRUE;  // the transfer, if any, is cleaned up outside the table's lock
}

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
    // Only this query looks at the offline flag; requests are still attempted while it is set.
    if (g_offline) {
        if (flags) *flags = INTERNET_CONNECTION_OFFLINE;
        return FALSE;
    }
    if (flags) *flags = INTERNET_CONNECTION_LAN;
    return TRUE;
}
