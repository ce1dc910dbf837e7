// HTTP downloads of the automatic update.
#include "online/HttpDownloader.h"

#include <cstdio>
#include <cwchar>

#include "base/Path.h"
#include "base/Unicode.h"
#include "shell/Log.h"

namespace {
constexpr DWORD kPieceBytes = 16384;
constexpr const wchar_t* kAgent = L"Dova Update/1.0";
// The version list keeps its address from one release to the next, so a cached copy could hide a
// new update.
constexpr DWORD kNoCacheFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
}  // namespace

// Fetches source into destination and returns 0, or -100 for every kind of failure. After a
// failure, oversized() tells a file that was too long from the rest, and the update thread uses
// that to refuse instead of trying again.
int CHttpDownloader::Download(std::wstring source, std::wstring destination, std::int64_t maxBytes) {
    DWORD state = 0;
    InternetGetConnectedState(&state, 0);
    if (state & INTERNET_CONNECTION_OFFLINE) return -100;
    DWORD access = (state & INTERNET_CONNECTION_PROXY) ? INTERNET_OPEN_TYPE_PRECONFIG
                                                       : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    m_session = InternetOpenW(kAgent, access, nullptr, nullptr, 0);
    logDebug("[CHttpDownloader::Download] InternetOpen dwAccessType=[%d]", static_cast<int>(access));
    std::string src = dova::wideToUtf8(source);
    std::string des = dova::wideToUtf8(destination);
    if (!m_session) {
        logError("[CHttpDownloader::Download] dwResult=[%d] src=[%s] des=[%s]", 0, src.c_str(), des.c_str());
        return -100;
    }
    int result = getFile(m_session, source, destination, maxBytes);
    InternetCloseHandle(m_session);
    m_session = nullptr;
    logDebug("[CHttpDownloader::Download] InternetGetFile dwResult=[%d] src=[%s] des=[%s]", result,
             src.c_str(), des.c_str());
    return result;
}

// Writes into "<destination>.part" and renames it once everything arrived, so an existing
// destination survives a failed download.
int CHttpDownloader::getFile(HINTERNET session, const std::wstring& source, const std::wstring& destination,
                             std::int64_t maxBytes) {
    m_oversized = false;
    // The 15 is the length of the header text: 11 characters and two line ends of two.
    HINTERNET request =
        InternetOpenUrlW(session, source.c_str(), L"Accept: */*\r\n\r\n", 15, kNoCacheFlags, 0);
    if (!request) return -100;
    DWORD status = 0;
    DWORD length = sizeof status;
    // An error page is no download.
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length,
                        nullptr) ||
        status >= 400) {
        InternetCloseHandle(request);
        return -100;
    }
    std::string src = dova::wideToUtf8(source);
    // The announced length, when there is one, must fit the cap and is what must arrive.
    std::int64_t announced = -1;
    wchar_t lengthText[32] = {};
    DWORD lengthBytes = sizeof lengthText;
    // Without a length from the server announced stays -1, and the cap is then enforced while
    // reading.
    if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthBytes, nullptr))
        announced = std::wcstoll(lengthText, nullptr, 10);
    // Refusing here saves the transfer and comes before the partial file is created.
    if (announced > maxBytes) {
        m_oversized = true;
        logError(
            "[CHttpDownloader::getFile] refused src=[%s]: the server announces %lld bytes, at most %lld "
            "expected",
            src.c_str(), static_cast<long long>(announced), static_cast<long long>(maxBytes));
        InternetCloseHandle(request);
        return -100;
    }
    std::string target = dova::resolvePath(destination);
    std::string part = target + ".part";
    std::FILE* file = dova::openFile(part, "wb");
    if (!file) {
        InternetCloseHandle(request);
        return -100;
    }
    char piece[kPieceBytes];
    bool complete = false;
    std::int64_t total = 0;
    for (;;) {
        DWORD read = 0;
        // A broken connection leaves the loop with complete still false.
        if (!InternetReadFile(request, piece, kPieceBytes, &read)) break;
        if (read == 0) {
            // A read of 0 bytes is the end of the data, but a connection may also close early:
            // with 1000 bytes announced and 900 received the file counts as incomplete. Without an
            // announced length the end is taken as given.
            complete = announced < 0 || total == announced;
            break;
        }
        total += read;
        // The count is checked before the write, so the partial file stays within the cap.
        if (total > maxBytes) {
            m_oversized = true;
            logError("[CHttpDownloader::getFile] refused src=[%s]: more than the %lld bytes expected",
                     src.c_str(), static_cast<long long>(maxBytes));
            break;
        }
        if (std::fwrite(piece, 1, read, file) != read) break;
    }
    // The close stands first so that it runs even for an incomplete file. It also flushes the last
    // bytes, so a full disk can show up here and must count as a failure.
    complete = std::fclose(file) == 0 && complete;
    InternetCloseHandle(request);
    if (!complete || !dova::moveFile(part, target, true)) {
        dova::deleteFile(part);
        return -100;
    }
    return 0;
}
