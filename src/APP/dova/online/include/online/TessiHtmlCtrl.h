// The program's HTML view: shows pages of the content web site and keeps a local
// copy of the first page it showed (under "Caching\html" of the working folder), so
// that the page can be shown again when the site cannot be reached. When a
// navigation ends on the view's own error page the cached copy is shown instead, and
// without one the built-in not-found page (resource 136).
#pragma once

#include <string>

#include "controls/HTMLCtrl.h"

class CDovaOnlineHost;

class CTessiHtmlCtrl : public CHTMLCtrl {
public:
    static constexpr UINT kNotFoundResource = 136;
    static constexpr DWORD navNoReadFromCache = 4;

    explicit CTessiHtmlCtrl(CDovaOnlineHost* owner);
    ~CTessiHtmlCtrl() override;

    // Only while the window is enabled: keeps the cache name and the caching flag, then
    // shows the cached copy (empty url) or navigates to the url.
    void loadURL(const CString& url, const CString& localFile, bool caching);
    bool loadCachingFile();
    bool load404File();
    // Stores the shown page as "Caching\html\<fileName>"; the name must be one plain component.
    bool cacheDocument(const CString& fileName);

    const CString& localFile() const { return m_sLocalFile; }
    bool isCached() const { return m_bCached; }
    bool isCaching() const { return m_bCaching; }
    // The cached copy's path of a name ("<working folder>/Caching/html/<name>").
    static std::string cachePath(const std::wstring& name);

protected:
    void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame, const std::vector<BYTE>& postData,
                           LPCWSTR headers, BOOL* cancel) override;
    void OnNavigateComplete2(LPCWSTR url) override;
    void OnDocumentComplete(LPCWSTR url) override;

private:
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CDovaOnlineHost* m_pOwner;
    CString m_sLocalFile;
    bool m_bCached = false;
    bool m_bCaching = false;
};
