// Services of the HTML layer shared by the view and the program's own text
// controls: page fetching (a seam for tests), embedded page resources, the
// guard that bounds untrusted markup, and the opener for outside addresses.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/Win32Types.h"

namespace dova::html {

// Bounds of one fetch over the network.
struct FetchLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    int maxRedirects = 5;                    // to http/https addresses only
    std::size_t maxBytes = 2 * 1024 * 1024;  // a longer answer fails
};

struct FetchResult {
    bool ok = false;
    int status = 0;  // HTTP status when one arrived
    std::string body;
    std::string finalUrl;  // after redirects
    std::string contentType;
    std::string error;  // why it failed
};

// Fetches one http/https address on a worker thread; `cancel` turns true when
// the answer is no longer wanted. The default is libcurl.
using Fetcher = std::function<FetchResult(const std::string& url, const FetchLimits& limits,
                                          const std::atomic<bool>& cancel)>;
void setFetcher(Fetcher fetcher);  // empty: back to libcurl
FetchResult curlFetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& cancel);
FetchResult fetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& cancel);
void setFetchLimits(const FetchLimits& limits);
FetchLimits fetchLimits();

// Pages and images the program carries, addressed as res://<module>/<name>
// (the module part is the program's path; only the name after the last '/'
// picks the resource). Registering a name again replaces it.
void registerResource(const std::string& name, const void* data, std::size_t size);
bool findResource(const std::string& name, std::string& out);
// "res://" + the program's path + "/" + name.
std::string resourceAddress(const std::string& name);

// Markup from outside is bounded before any parser sees it: a page over
// maxPageBytes, nested deeper than maxDepth or with more than maxTags tags is
// refused with a reason; colspan/rowspan values are clamped into their HTML
// limits (1..1000 and 0..65534) in the returned text; every style element, as the layout's own
// HTML parser reads the page, has its sheet cut where a comment opens that nothing closes.
// A style sheet cut where a comment opens that nothing closes (the same sheet by the style rules).
std::string closeStyleComments(std::string_view sheet);

struct MarkupLimits {
    std::size_t maxPageBytes = 1024 * 1024;
    int maxDepth = 256;
    int maxTags = 50000;
};
bool guardMarkup(const std::string& in, std::string& out, std::string& reason,
                 const MarkupLimits& limits = MarkupLimits{});

// A link's address resolved against the page's address (scheme://authority/path,
// with "." and ".." segments folded, never above the root).
std::string resolveAddress(const std::string& base, const std::string& ref);

// Addresses the program may hand to the desktop's opener: http, https and
// mailto (a mailto asking to attach a file is refused).
bool isOpenableAddress(const std::wstring& url);
// Opens an allowed address through ShellExecuteW; false when refused or failed.
bool openAddress(HWND owner, const std::wstring& url);

// Where the view sends "_blank" links and mailto addresses.
using Opener = std::function<void(const std::wstring& url)>;

}  // namespace dova::html
