// The HTML view: a child window that shows one page at a time, laid out by
// litehtml and drawn through our GDI. Pages come from "about:blank", file://,
// res://<module>/<name> (resources registered with registerResource) and
// http/https (fetched on a worker; results are posted to the window's thread).
// Every navigation, link clicks included, passes OnBeforeNavigate2 and may be
// cancelled there; OnNavigateComplete2 and OnDocumentComplete follow on the
// window's thread. There is no script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "html/HtmlServices.h"
#include "ui/Afx.h"

class CHtmlView;

// What callers read from and do to the shown page.
class CHtmlDocument {
public:
    // The address the document came from ("res://..." for our error page).
    CString GetLocationHref() const;
    CString GetTitle() const;
    // The page source as received (UTF-8 bytes), for the page cache.
    const std::string& GetSource() const { return m_source; }
    // The body's scroll attribute ("yes", "no", "auto" or empty); false without a body.
    bool HasBody() const;
    CString GetBodyScroll() const;
    bool SetBodyScroll(const wchar_t* value);
    // Closes the document's output stream; nothing is written to it here, so
    // this only marks the document closed.
    void close() { m_closed = true; }
    bool IsClosed() const { return m_closed; }

private:
    friend class CHtmlView;
    CHtmlView* m_view = nullptr;
    std::string m_href;
    std::string m_source;
    bool m_closed = false;
};

class CHtmlView : public CWnd {
    DECLARE_DYNAMIC(CHtmlView)

public:
    CHtmlView();
    ~CHtmlView() override;

    // A child window of parent with the given style, rectangle and id.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Starts a navigation. flags, target frame, headers and post data are
    // handed to OnBeforeNavigate2; posting is not supported (the address is
    // fetched with GET).
    void Navigate2(const wchar_t* url, DWORD flags = 0, const wchar_t* targetFrame = nullptr,
                   const wchar_t* headers = nullptr, const void* postData = nullptr, DWORD postDataLen = 0);
    // Loads the current address again (no before-navigate); document complete follows.
    void Refresh();
    // Back to the previous address of this view's history; FALSE when there is none.
    BOOL GoBack();
    void Stop();

    CString GetLocationURL() const;
    BOOL GetBusy() const;
    // The shown document, or null before the first page arrived.
    CHtmlDocument* GetHtmlDocument();

    // Where "_blank" links and mailto addresses go (default: the shell opener
    // for http, https and mailto).
    void SetOpener(dova::html::Opener opener) { m_opener = std::move(opener); }

    // Test and diagnosis helpers.
    int DocumentWidth() const;
    int DocumentHeight() const;
    int ScrollY() const { return m_scrollY; }
    bool VerticalScrollShown() const { return m_vscroll; }
    std::string LastError() const { return m_lastError; }

protected:
    // Events, on the window's thread. Defaults do nothing.
    virtual void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame,
                                   const std::vector<BYTE>& postData, LPCWSTR headers, BOOL* cancel);
    virtual void OnNavigateComplete2(LPCWSTR url);
    virtual void OnDocumentComplete(LPCWSTR url);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;
    void OnMouseLeave() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint p) override;
    void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg) override;
    void OnDestroy() override;

public:
    struct Impl;

private:
    friend class CHtmlDocument;
    void beginNavigation(const std::string& url, DWORD flags, const std::wstring& target,
                         const std::wstring& headers, std::vector<BYTE> post, bool addHistory,
                         bool fireBefore);
    void startLoad(const std::string& url, bool addHistory);
    void finishLoad(std::uint64_t ticket);
    void showDocument(const std::string& requested, const std::string& href, std::string source,
                      bool addHistory);
    void showError(const std::string& requested, const std::string& reason, bool addHistory);
    void relayout();
    void updateScrollBar();
    void followLink(const std::string& url, const std::string& target);

    std::unique_ptr<Impl> m_impl;
    dova::html::Opener m_opener;
    CHtmlDocument m_document;
    bool m_hasDocument = false;
    int m_scrollY = 0;
    bool m_vscroll = false;
    bool m_tracking = false;
    std::string m_lastError;
};
