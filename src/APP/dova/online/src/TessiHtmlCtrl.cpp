/*
 * Shows web pages in an HTML control, keeps a local copy of a page that loaded, and falls back to
 * that copy or to a built-in not-found page when loading fails. loadURL remembers the local file
 * name and the caching flag and starts the navigation; OnDocumentComplete later reads both to
 * choose between storing the page and calling loadCachingFile. The fallback goes through loadURL
 * again with an empty local name, so a second failure ends at the not-found page and does not
 * repeat.
 */
#include "online/TessiHtmlCtrl.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

#include "base/Path.h"
#include "base/Unicode.h"
#include "html/HtmlServices.h"
#include "netbroker/NetBroker.h"
#include "online/OnlineHost.h"
#include "shell/Log.h"
#include "shell/Utilities.h"

extern const unsigned char dova_online_not_found_page[];
extern const unsigned long dova_online_not_found_page_size;

namespace {

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}
std::string narrow(const CString& text) {
    return toNarrowString(std::wstring(text.GetString()));
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// With a start position of 0, rfind tests just the beginning and does not search the rest of the
// text.
bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A cache name stays one plain component: the path layer would turn a "\" into a folder.
bool isCacheName(const std::wstring& name) {
    const std::string n = narrow(name);
    // "page.html" can pass, while "sub/page.html" is refused, as are "." and "..", which name
    // folders.
    return !n.empty() && n != "." && n != ".." && dova::isConfinedRelative(n) &&
           n.find_first_of("/\\:") == std::string::npos;
}

void registerNotFoundPage() {
    // The static makes this run once however many controls are created, and a page already
    // registered under this number is kept.
    static const bool done = [] {
        std::string existing;
        if (!dova::html::findResource(std::to_string(CTessiHtmlCtrl::kNotFoundResource), existing))
            dova::html::registerResource(std::to_string(CTessiHtmlCtrl::kNotFoundResource),
                                         dova_online_not_found_page, dova_online_not_found_page_size);
        return true;
    }();
    (void)done;
}

}  // namespace

CTessiHtmlCtrl::CTessiHtmlCtrl(CDovaOnlineHost* owner) : m_pOwner(owner) {
    registerNotFoundPage();
}

CTessiHtmlCtrl::~CTessiHtmlCtrl() = default;

void CTessiHtmlCtrl::log(const char* format, ...) {
    char cut[1024];
    std::snprintf(cut, sizeof cut, "%s", format);  // a format of 1024 characters or more is cut at 1023
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, cut, args);
    va_end(args);
    // The finished message is passed as an argument, so percent signs in a logged address are not
    // read as format codes again.
    logTrace("[CTessiHtmlCtrl:%s]%s", narrow(m_sLocalFile).c_str(), message);
}

// The name is joined unchecked, so a caller has to test it with isCacheName before opening the
// path.
std::string CTessiHtmlCtrl::cachePath(const std::wstring& name) {
    return dova::joinPath(dova::joinPath(dova::joinPath(dova::appRoot(), "Caching"), "html"), narrow(name));
}

void CTessiHtmlCtrl::loadURL(const CString& url, const CString& localFile, bool caching) {
    // A missing or disabled window leaves the remembered file name and flag untouched.
    if (!GetSafeHwnd() || !IsWindowEnabled()) return;
    m_sLocalFile = localFile;
    m_bCaching = caching;
    log("URL:%s;Local:%s,bCaching:%d", narrow(url).c_str(), narrow(localFile).c_str(), caching ? 1 : 0);
    if (url.IsEmpty())
        loadCachingFile();
    else
        Navigate(url.GetString(), navNoReadFromCache);
}

void CTessiHtmlCtrl::OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame,
                                       const std::vector<BYTE>& postData, LPCWSTR headers, BOOL* cancel) {
    if (!IsWindowEnabled()) {
        *cancel = TRUE;
        return;
    }
    CHTMLCtrl::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
}

void CTessiHtmlCtrl::OnNavigateComplete2(LPCWSTR url) {
    CHTMLCtrl::OnNavigateComplete2(url);
    log("OnNavigateComplete2");
}

void CTessiHtmlCtrl::OnDocumentComplete(LPCWSTR url) {
    CHTMLCtrl::OnDocumentComplete(url);
    const std::wstring address = url ? url : L"";
    log("OnDocumentComplete:%s", narrow(address).c_str());
    // This local name switches off both the fallback and the caching.
    if (dova::equalsNoCase(std::wstring_view(m_sLocalFile.GetString()), std::wstring_view(L"about:Blank")))
        return;
    log("OnDocumentComplete in if");
    CHtmlDocument* document = GetHtmlDocument2();
    if (!document) {
        log("OnDocumentComplete in if return");
        return;
    }
    log("OnDocumentComplete in if continue");
    // Lower case is for the comparisons only; the file name further down is cut from the address
    // as it was given.
    const std::wstring documentUrl = lower(std::wstring(document->GetLocationHref().GetString()));
    const std::wstring current = lower(address);
    log("all need find 'res://' sCurURL:%s,sDocURL:%s", narrow(current).c_str(), narrow(documentUrl).c_str());
    bool fellBack = false;
    if (!startsWith(current, L"res://") && startsWith(documentUrl, L"res://")) {
        // The navigation failed and the view shows its own error page.
        log("LoadCaching");
        loadCachingFile();
        fellBack = true;
    }
    log("all need find 'res://' result:%d", fellBack ? 1 : 0);
    if (fellBack || !m_bCaching || (!startsWith(current, L"http://") && !startsWith(current, L"https://")))
        return;
    if (!m_sLocalFile.IsEmpty() && !m_bCached) {
        m_bCached = cacheDocument(m_sLocalFile);
    } else if (!m_bCached && current.size() >= 5 && current.compare(current.size() - 5, 5, L".html") == 0) {
        const std::wstring name = address.substr(address.rfind(L'/') + 1);
        if (!name.empty()) m_bCached = cacheDocument(CString(name.c_str()));
    }
}

// On false m_bCached stays unset, so a later document can try again.
bool CTessiHtmlCtrl::cacheDocument(const CString& fileName) {
    if (!m_pOwner || !m_pOwner->getPageCacheUtil()) return false;
    const std::wstring name = fileName.GetString();
    if (!isCacheName(name)) {
        log("Refused cache name [%s]", narrow(name).c_str());
        return false;
    }
    const std::string cacheRoot = dova::resolvePath(std::string_view("Caching"));
    dova::createDirectories(cacheRoot);
    ::chmod(cacheRoot.c_str(), 0700);  // pages may show the user's data
    CHtmlDocument* document = GetHtmlDocument2();
    if (!document) return false;
    const int rc = m_pOwner->getPageCacheUtil()->HTMLContentsCache(document->GetSource(),
                                                                   makeWorkingPath(L"Caching"), name);
    if (rc != 0) log("Caching failed");
    return rc == 0;
}

// True means that loading the copy was requested, not that it has finished. An empty, refused or
// missing name leads to the not-found page.
bool CTessiHtmlCtrl::loadCachingFile() {
    log("loadCachingFile:%s", narrow(m_sLocalFile).c_str());
    if (m_sLocalFile.IsEmpty()) {
        log("loadResourceFile");
        return load404File();
    }
    const std::wstring name = m_sLocalFile.GetString();
    const std::string path = cachePath(name);
    log("loadCachingFile:%s", path.c_str());
    if (isCacheName(name) && dova::fileExists(path)) {
        loadURL(CString(toWideString("file://" + path).c_str()), CString(), true);
        return true;
    }
    log("Load cached file failed [%s]", path.c_str());
    return load404File();
}

bool CTessiHtmlCtrl::load404File() {
    log("Load 404 file");
    return LoadFromResource(kNotFoundResource) != FALSE;
}
