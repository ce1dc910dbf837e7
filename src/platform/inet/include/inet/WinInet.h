// WinInet-named HTTP client calls over libcurl: sessions, URL requests with pull
// reads, the response status and the connection state.
// - A request's body is pulled with InternetReadFile: libcurl's multi interface is
//   driven on the caller's thread and pauses while the request holds more than a
//   small buffer, so a body is never held in memory whole.
// - InternetOpenUrlW returns once the final response's headers arrived (redirects
//   followed, at most 5: from an https address to https only), or fails when no response
//   came at all (a refused certificate among the causes).
// - Handles are ids from a checked table; a handle is used by one thread at a time,
//   different handles on different threads share nothing.
#pragma once

#include <string>

#include "base/Win32Types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;

constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;

constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

// A session: only the agent name and the access type are kept.
HINTERNET InternetOpenW(const wchar_t* agent, DWORD accessType, const wchar_t* proxy,
                        const wchar_t* proxyBypass, DWORD flags);
// Opens `url` within a session. `headers` holds CRLF-separated request header lines
// (length -1: NUL-terminated). Null on failure, last error set.
HINTERNET InternetOpenUrlW(HINTERNET session, const wchar_t* url, const wchar_t* headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
// Reads up to `size` bytes of the body; TRUE with *read 0 at the end of the body,
// FALSE when the transfer broke (cut connection, stall, time-out).
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD size, DWORD* read);
// HTTP_QUERY_STATUS_CODE (with HTTP_QUERY_FLAG_NUMBER: a DWORD) and
// HTTP_QUERY_CONTENT_LENGTH; sizes are in bytes as in Win32.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index);
// Closes a session or a request; closing a session leaves its open requests usable.
BOOL InternetCloseHandle(HINTERNET handle);
// Online (INTERNET_CONNECTION_LAN) unless a test said offline.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);

namespace dova::inet {

// Time-outs of every later request: connecting, and a transfer slower than one
// byte per second for `stallSeconds`.
void setTimeouts(long connectSeconds, long stallSeconds);
// The CA file that https certificates of later requests are checked against (the
// setting of the content server's CA; empty: the system's store).
void setCaFile(const std::string& path);
std::string caFile();
// Test seam: makes InternetGetConnectedState report offline.
void setOffline(bool offline);

}  // namespace dova::inet
