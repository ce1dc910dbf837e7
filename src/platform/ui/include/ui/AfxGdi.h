// The class library's drawing classes: GDI objects owned by C++ objects, and device contexts
// (memory, painting and client-area ones).
#pragma once

#include "gdi/Gdi.h"
#include "mfc/CObject.h"
#include "mfc/CString.h"
#include "ui/AfxGeometry.h"
#include "ui/WinUser.h"

// Ties GDI handles to the lifetime of C++ objects and offers drawing calls as methods. Pens,
// brushes, fonts, bitmaps and regions create a handle and store it through Attach, and the shared
// base destructor deletes it; copying is disabled so that no two objects delete the same handle.
// CDC holds a device context, passes its handle to the GDI functions, and uses m_owned to decide
// whether to delete it. An object must outlive its selection into a context, so select the
// previous one back before it is destroyed.
class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Never replaces a handle already held, so call DeleteObject before creating again in the same
    // object. A null from a failed create also ends here as FALSE.
    BOOL Attach(HGDIOBJ h) {
        if (m_hObject || !h) return FALSE;
        m_hObject = h;
        return TRUE;
    }
    // Gives up ownership: the caller must now delete the handle, and the destructor finds nothing
    // to do.
    HGDIOBJ Detach() {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    // Detach empties the member before the handle is deleted, so a repeated call returns FALSE.
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        ::DeleteObject(Detach());
        return TRUE;
    }
    int GetObject(int size, void* out) const { return ::GetObjectW(m_hObject, size, out); }
};
class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot report failure; GetSafeHandle returns null if no pen was made.
    CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
    BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};
class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Marked explicit because COLORREF is a plain integer, which could otherwise turn into a brush
    // unnoticed.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
    // The class keyword declares CBitmap on the spot, as it is defined only further down.
    BOOL CreatePatternBrush(class CBitmap* b);
    BOOL CreateStockObject(int i) { return Attach(::GetStockObject(i)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h);
};
class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    // The size is in tenths of a point: 90 means 9 points, or 12 pixels at 96 dots per inch.
    BOOL CreatePointFont(int tenthsOfPoint, const wchar_t* face, class CDC* dc = nullptr);
    // A negative height asks for a character height, a positive one for the full cell height.
    // Angles are in tenths of a degree, so 900 is a quarter turn.
    BOOL CreateFont(int h, int w, int esc, int orient, int weight, BYTE italic, BYTE underline, BYTE strike,
                    BYTE charset, BYTE outPrec, BYTE clipPrec, BYTE quality, BYTE pitch,
                    const wchar_t* face) {
        return Attach(::CreateFontW(h, w, esc, orient, weight, italic, underline, strike, charset, outPrec,
                                    clipPrec, quality, pitch, face));
    }
    int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};
class CBitmap : public CGdiObject {
public:
    // Pass the context whose colour format is wanted. A new memory context holds a monochrome
    // bitmap, so passing that one gives a monochrome result.
    BOOL CreateCompatibleBitmap(class CDC* dc, int w, int h);
    // Each row in bits is padded to a 16-bit boundary: at one bit per pixel, 10 pixels take 2
    // bytes and 20 take 4.
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
        return Attach(::CreateBitmap(w, h, planes, bpp, bits));
    }
    int GetBitmap(BITMAP* bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h);
};
class CRgn : public CGdiObject {
public:
    // The right and bottom edges lie outside: 0, 0, 10, 10 covers pixels 0 to 9 each way.
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT rc) { return Attach(::CreateRectRgnIndirect(rc)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    // The result overwrites this region, which must already exist; an empty CreateRectRgn(0, 0, 0,
    // 0) will do. RGN_COPY uses only the first source, so the second may be null.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(*this, a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                            b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
    }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

class CDC : public CObject {
public:
    CDC() = default;
    // A context taken through Attach is only borrowed and is left for its provider to release.
    ~CDC() override {
        if (m_hDC && m_owned) ::DeleteDC(m_hDC);
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC h) {
        m_hDC = h;
        m_owned = false;
        return h != nullptr;
    }
    HDC Detach() {
        HDC h = m_hDC;
        m_hDC = nullptr;
        return h;
    }
    // A null argument gives a context matching the screen. It starts with a one-pixel monochrome
    // bitmap, so select a real bitmap before drawing.
    BOOL CreateCompatibleDC(CDC* dc) {
        m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
        m_owned = true;
        return m_hDC != nullptr;
    }
    // Does not consult m_owned, so use it for contexts from CreateCompatibleDC and not for
    // borrowed ones.
    BOOL DeleteDC() {
        if (!m_hDC) return FALSE;
        ::DeleteDC(Detach());
        return TRUE;
    }
    static CDC* FromHandle(HDC h);

    CGdiObject* SelectObject(CGdiObject* o);
    // The inner cast picks the CGdiObject overload; without it this method would call itself
    // endlessly. Casting the result back relies on GDI returning the former object of the same
    // kind, a pen for a pen.
    CPen* SelectObject(CPen* p) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(p))); }
    CBrush* SelectObject(CBrush* b) {
        return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(b)));
    }
    CFont* SelectObject(CFont* f) { return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(f))); }
    CBitmap* SelectObject(CBitmap* b) {
        return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(b)));
    }
    HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
    CGdiObject* SelectStockObject(int i);
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC returned, or a relative one: -1 undoes the latest save. States saved
    // after the chosen one are discarded.
    BOOL RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
    int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
    int SetROP2(int r) { return ::SetROP2(m_hDC, r); }
    UINT SetTextAlign(UINT a) { return ::SetTextAlign(m_hDC, a); }
    // Returns the former origin so the caller can put it back; it stays (0, 0) if the call fails.
    CPoint SetViewportOrg(int x, int y) {
        POINT old{};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    int GetDeviceCaps(int i) const { return ::GetDeviceCaps(m_hDC, i); }
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }
    // The source may be null for raster operations that read none, such as BLACKNESS.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    CPoint MoveTo(int x, int y) {
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    // Starts at the current position and stops short of the end point, which then becomes current:
    // from (0, 0) to (5, 0) it sets pixels 0 to 4.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
    // The current pen draws the outline and the current brush fills it, leaving out the right and
    // bottom edges.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rc) { return ::Rectangle(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rc) { return ::Ellipse(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
    BOOL RoundRect(LPCRECT rc, POINT p) {
        return ::RoundRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom, p.x, p.y);
    }
    // Joins the last point to the first and fills the shape, while Polyline leaves it open and
    // unfilled.
    BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
    BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
    void FillRect(LPCRECT rc, CBrush* b) {
        ::FillRect(m_hDC, rc, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr);
    }
    void FillSolidRect(LPCRECT rc, COLORREF c);
    // Takes a size and not a far corner: 10, 20, 30, 40 becomes the rectangle 10, 20, 40, 60.
    void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
        CRect r(x, y, x + w, y + h);
        FillSolidRect(&r, c);
    }
    void FrameRect(LPCRECT rc, CBrush* b) {
        ::FrameRect(m_hDC, rc, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr);
    }
    void Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br);
    // Drawn by XOR, so a second call with the same rectangle erases it.
    void DrawFocusRect(LPCRECT rc) { ::DrawFocusRect(m_hDC, rc); }
    // With BF_ADJUST, rc is shrunk to the space inside the edge, which is why it is not const.
    BOOL DrawEdge(LPRECT rc, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rc, edge, flags); }
    BOOL DrawFrameControl(LPRECT rc, UINT type, UINT state) {
        return ::DrawFrameControl(m_hDC, rc, type, state);
    }
    BOOL DrawIcon(int x, int y, HICON i) { return ::DrawIcon(m_hDC, x, y, i); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    BOOL TextOut(int x, int y, const CString& s) { return ::TextOutW(m_hDC, x, y, s, s.GetLength()); }
    BOOL TextOut(int x, int y, const wchar_t* s, int n) { return ::TextOutW(m_hDC, x, y, s, n); }
    // dx holds one advance per character of s; null uses the font's own spacing.
    BOOL ExtTextOut(int x, int y, UINT opt, LPCRECT rc, const CString& s, const int* dx) {
        return ::ExtTextOutW(m_hDC, x, y, opt, rc, s, static_cast<UINT>(s.GetLength()), dx);
    }
    // With DT_CALCRECT nothing is drawn and rc is resized to fit the text.
    int DrawText(const CString& s, LPRECT rc, UINT fmt) {
        return ::DrawTextW(m_hDC, s, s.GetLength(), rc, fmt);
    }
    int DrawText(const wchar_t* s, int n, LPRECT rc, UINT fmt) { return ::DrawTextW(m_hDC, s, n, rc, fmt); }
    // Measures with the font selected at that moment, so select the font first. Line breaks are
    // not honoured.
    CSize GetTextExtent(const CString& s) const {
        SIZE sz{};
        ::GetTextExtentPoint32W(m_hDC, s, s.GetLength(), &sz);
        return sz;
    }
    CSize GetTextExtent(const wchar_t* s, int n) const {
        SIZE sz{};
        ::GetTextExtentPoint32W(m_hDC, s, n, &sz);
        return sz;
    }
    BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
    // Spreads the extra width over count break characters in later text output, until reset with
    // 0, 0.
    BOOL SetTextJustification(int extra, int count) { return ::SetTextJustification(m_hDC, extra, count); }
    // Null removes the clip region. GDI keeps a copy, so the CRgn may go afterwards.
    int SelectClipRgn(CRgn* r) {
        return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->m_hObject) : nullptr);
    }
    // Can only narrow the clip area; bracket it with SaveDC and RestoreDC to widen it again.
    int IntersectClipRect(LPCRECT rc) {
        return ::IntersectClipRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom);
    }
    int ExcludeClipRect(LPCRECT rc) {
        return ::ExcludeClipRect(m_hDC, rc->left, rc->top, rc->right, rc->bottom);
    }
    int GetClipBox(LPRECT rc) const { return ::GetClipBox(m_hDC, rc); }
    // Both pointers are dereferenced, so neither may be null, unlike the brush in FillRect.
    BOOL FillRgn(CRgn* r, CBrush* b) { return ::FillRgn(m_hDC, *r, *b); }
    BOOL FrameRgn(CRgn* r, CBrush* b, int w, int h) { return ::FrameRgn(m_hDC, *r, *b, w, h); }
    CGdiObject* GetCurrentFont() const;

protected:
    bool m_owned = false;
};

// A declaration is enough here, since the classes below use only pointers to CWnd.
class CWnd;

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Its rcPaint member bounds the area that needs repainting.
    PAINTSTRUCT m_ps{};

private:
    HWND m_wnd;
};
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND m_wnd;
};
using CWindowDC = CClientDC;
