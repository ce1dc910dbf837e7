/*
 * Hosts a browser view in place of a dialog control and turns links that begin with app: into
 * calls of OnAppCommand. Loading goes through Navigate, and the browser then reports back through
 * the OnBeforeNavigate2, OnNavigateComplete2 and OnDocumentComplete handlers. The last document
 * handed out by GetHtmlDocument2 is remembered in document2, so that it can be closed when the
 * window or the object goes away.
 */
#include "controls/HTMLCtrl.h"

#include <cwchar>
#include <string>

#include "base/FileApi.h"
#include "base/Unicode.h"

IMPLEMENT_DYNAMIC(CHTMLCtrl, CHtmlView)

CHTMLCtrl::~CHTMLCtrl() {
    ReleaseDocument();
}

BOOL CHTMLCtrl::CreateOverControl(UINT id, CWnd* parent) {
    if (!parent || !parent->m_hWnd) return FALSE;
    HWND placeholder = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    if (!placeholder) return FALSE;
    // Style and rectangle have to be read before the placeholder is destroyed; the browser window
    // then takes over both, together with the id.
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(placeholder, GWL_STYLE));
    RECT rc{};
    ::GetWindowRect(placeholder, &rc);
    parent->ScreenToClient(&rc);
    ::DestroyWindow(placeholder);
    BOOL created = Create(style, rc, parent, id);
    if (created) Navigate(L"about:Blank");
    return created;
}

void CHTMLCtrl::Navigate(const wchar_t* url, DWORD flags, const wchar_t* targetFrame, const wchar_t* headers,
                         const void* postData, DWORD postDataLen) {
    Navigate2(url, flags, targetFrame, headers, postData, postDataLen);
}

BOOL CHTMLCtrl::LoadFromResource(UINT id) {
    wchar_t module[260] = {};
    DWORD n = GetModuleFileNameW(nullptr, module, 260);
    // A result of 260 means that the path was cut off, so it counts as a failure just like 0.
    if (n == 0 || n >= 260) return FALSE;
    std::wstring url = L"res://" + std::wstring(module, n) + L"/" + std::to_wstring(id);
    Navigate(url.c_str());
    return TRUE;
}

// Falls back to the remembered document while the view has none.
CHtmlDocument* CHTMLCtrl::GetHtmlDocument2() {
    CHtmlDocument* doc = GetHtmlDocument();
    if (!doc) return document2;
    document2 = doc;
    return document2;
}

void CHTMLCtrl::ReleaseDocument() {
    if (document2) {
        document2->close();
        // Cleared so that the destructor does not close it again after OnDestroy.
        document2 = nullptr;
    }
}

void CHTMLCtrl::OnAppCommand(const wchar_t*) {}

void CHTMLCtrl::OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame,
                                  const std::vector<BYTE>& postData, LPCWSTR headers, BOOL* cancel) {
    CHtmlView::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
    const std::wstring address = url ? url : L"";
    lastUrl = address.c_str();
    // For app:open the handler receives "open", and setting cancel keeps the browser from loading
    // the address.
    if (address.size() >= 4 && dova::equalsNoCase(std::wstring_view(address).substr(0, 4), L"app:")) {
        OnAppCommand(address.c_str() + 4);
        *cancel = TRUE;
    }
}

void CHTMLCtrl::OnNavigateComplete2(LPCWSTR url) {
    CHtmlView::OnNavigateComplete2(url);
    if (!hideScrollBars) return;
    if (CHtmlDocument* doc = GetHtmlDocument(); doc && doc->HasBody()) doc->SetBodyScroll(L"no");
}

void CHTMLCtrl::OnDocumentComplete(LPCWSTR url) {
    CHtmlView::OnDocumentComplete(url);
    documentComplete = TRUE;
}

void CHTMLCtrl::OnDestroy() {
    // Picks up the current document while the window still exists, so that the release closes that
    // one.
    GetHtmlDocument2();
    ReleaseDocument();
    CHtmlView::OnDestroy();
}

int CHTMLCtrl::OnMouseActivate(CWnd* top, UINT hit, UINT msg) {
    // Plain window activation, as for any dialog control.
    return CWnd::OnMouseActivate(top, hit, msg);
}
