// An HTML view placed over a placeholder control of a dialog. Links whose
// address begins with "app:" are commands for the owner class (OnAppCommand)
// and are not followed; the page's scroll bars are switched off after each
// navigation.
#pragma once

#include "html/HtmlView.h"

class CHTMLCtrl : public CHtmlView {
    DECLARE_DYNAMIC(CHTMLCtrl)

public:
    CHTMLCtrl() = default;
    ~CHTMLCtrl() override;

    // Replaces the dialog's control `id` (same style, rectangle and id) and
    // shows "about:Blank". Non-zero on success; 0 when the dialog has no such control.
    BOOL CreateOverControl(UINT id, CWnd* parent);
    void Navigate(const wchar_t* url, DWORD flags = 0, const wchar_t* targetFrame = nullptr,
                  const wchar_t* headers = nullptr, const void* postData = nullptr, DWORD postDataLen = 0);
    // Shows the program's HTML resource `id` ("res://<program path>/<id>"); false
    // only when the program's path cannot be read.
    BOOL LoadFromResource(UINT id);
    // The current document, kept; the kept one when the view has none.
    CHtmlDocument* GetHtmlDocument2();
    void ReleaseDocument();

    // Called for "app:" links with the text after "app:"; does nothing here.
    virtual void OnAppCommand(const wchar_t* command);

    CString lastUrl;
    BOOL documentComplete = FALSE;
    CHtmlDocument* document2 = nullptr;
    BOOL hideScrollBars = TRUE;

protected:
    void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrame, const std::vector<BYTE>& postData,
                           LPCWSTR headers, BOOL* cancel) override;
    void OnNavigateComplete2(LPCWSTR url) override;
    void OnDocumentComplete(LPCWSTR url) override;
    void OnDestroy() override;
    int OnMouseActivate(CWnd* top, UINT hit, UINT msg) override;
};
