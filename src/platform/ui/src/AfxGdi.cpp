// The class library's drawing objects and device contexts.
#include <cwchar>
#include <memory>

#include "AfxInternal.h"

using namespace dova::ui::detail;

// Wraps drawing handles and device contexts in objects. FromHandle, SelectObject and
// GetCurrentFont return temporary wrappers that are detached and dropped when the outermost
// message ends, so callers must not keep them. CPaintDC and CClientDC instead acquire their
// context in the constructor and give it back in the destructor.
BOOL CBrush::CreatePatternBrush(CBitmap* b) {
    return b && Attach(::CreatePatternBrush(*b));
}
CBrush* CBrush::FromHandle(HBRUSH h) {
    return tempGdi<CBrush>(h);
}
CFont* CFont::FromHandle(HFONT h) {
    return tempGdi<CFont>(h);
}
CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return tempGdi<CBitmap>(h);
}
BOOL CFont::CreatePointFont(int tenths, const wchar_t* face, CDC*) {
    LOGFONTW lf{};
    // There are 720 tenths of a point to the inch, so 120 (12 points) at 96 dpi gives -16. The
    // minus sign asks for character height, not cell height.
    lf.lfHeight = -MulDiv(tenths, 96, 720);
    lf.lfWeight = FW_NORMAL;
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

CDC* CDC::FromHandle(HDC h) {
    if (!h) return nullptr;
    auto& slot = afxTemps().dcs[h];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->Attach(h);
    }
    return slot.get();
}

// The previous object comes back in a wrapper of its real kind, so a caller may cast it, for
// example to CPen; null means nothing was selected.
CGdiObject* CDC::SelectObject(CGdiObject* o) {
    HGDIOBJ old = ::SelectObject(m_hDC, o ? o->m_hObject : nullptr);
    if (!old) return nullptr;
    switch (GetObjectType(old)) {
        case OBJ_PEN:
            return tempGdi<CPen>(old);
        case OBJ_BRUSH:
            return tempGdi<CBrush>(old);
        case OBJ_FONT:
            return tempGdi<CFont>(old);
        case OBJ_BITMAP:
            return tempGdi<CBitmap>(old);
    }
    return tempGdi<CGdiObject>(old);
}
CGdiObject* CDC::SelectStockObject(int i) {
    CGdiObject tmp;
    tmp.Attach(::GetStockObject(i));
    CGdiObject* r = SelectObject(&tmp);
    // Detached so that tmp does not hold the stock handle when it is destroyed.
    tmp.Detach();
    return r;
}
CGdiObject* CDC::GetCurrentFont() const {
    return tempGdi<CFont>(::GetCurrentObject(m_hDC, OBJ_FONT));
}
void CDC::FillSolidRect(LPCRECT rc, COLORREF c) {
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, rc, b);
    ::DeleteObject(b);
}
void CDC::Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br) {
    int w = rc->right - rc->left, h = rc->bottom - rc->top;
    FillSolidRect(rc->left, rc->top, w - 1, 1, tl);
    FillSolidRect(rc->left, rc->top, 1, h - 1, tl);
    FillSolidRect(rc->right - 1, rc->top, 1, h, br);
    FillSolidRect(rc->left, rc->bottom - 1, w, 1, br);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_wnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(m_wnd, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(m_wnd, &m_ps);
    // The base destructor runs next and must not find the released handle.
    m_hDC = nullptr;
}
CClientDC::CClientDC(CWnd* wnd) : m_wnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(m_wnd);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(m_wnd, m_hDC);
    m_hDC = nullptr;
}
