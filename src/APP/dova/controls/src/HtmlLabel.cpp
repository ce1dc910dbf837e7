/*
 * Shows HTML-like markup in a static control, with links, pictures, a filled or captured
 * background and an optional border. Setters called from another thread are queued by handOver and
 * run later in the window's own thread. OnPaint calls paint, which builds the background once and
 * lays the text out into m_textRect, and drawText then composes everything off screen. Hover and
 * animation repaints set m_skipMeasure to reuse the last layout. Text messages of the window are
 * answered from m_markup.
 */
#include "controls/HtmlLabel.h"

#include <algorithm>
#include <cwchar>

#include "controls/PictureCtrl.h"

namespace {

// Runs the setters handed over from other threads.
constexpr UINT kRunHandedOver = WM_APP + 101;

// The result has to fit 1024 characters with its terminator; vswprintf reports a longer one as
// negative, and the caller then gets an empty string, not a shortened one.
std::wstring format(const wchar_t* fmt, ...) {
    wchar_t buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vswprintf(buf, sizeof buf / sizeof buf[0], fmt, ap);
    va_end(ap);
    return n < 0 ? std::wstring() : std::wstring(buf, static_cast<size_t>(n));
}

// Windows keeps GDI handles within 32 bits even in 64-bit programs, so the handle survives being
// written as a number into the markup.
unsigned handleText(HGDIOBJ h) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h));
}

}  // namespace

CHtmlLabel::CHtmlLabel()
    : m_textColour(GetSysColor(COLOR_WINDOWTEXT)),
      m_bkStart(GetSysColor(COLOR_BTNFACE)),
      m_bkMiddle(GetSysColor(COLOR_BTNFACE)),
      m_bkEnd(GetSysColor(COLOR_BTNFACE)) {
    // Normal and hovered links share one colour and differ by the underline.
    SetLinkColors(0xFF0000, FALSE, 0xFF0000, TRUE);
}

// The border brush, the background and the picture loaded by SetImageFile belong to the label; a
// bitmap given to SetBitmap directly is not deleted here.
CHtmlLabel::~CHtmlLabel() {
    if (m_border) DeleteObject(m_border);
    if (m_background) DeleteObject(m_background);
    if (m_ownedBitmap) DeleteObject(m_ownedBitmap);
}

// False until PreSubclassWindow has set m_thread, so setters called before that run directly in
// the calling thread.
bool CHtmlLabel::offThread() const {
    return m_hWnd && m_thread != 0 && GetCurrentThreadId() != m_thread;
}

// Returns true when the call was queued, and the setter must then return without touching a
// member. The queued function calls the same setter again, which finds itself in the window's
// thread and runs through.
bool CHtmlLabel::handOver(std::function<void()> fn) {
    if (!offThread()) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handed.push_back(std::move(fn));
    }
    ::PostMessageW(m_hWnd, kRunHandedOver, 0, 0);
    return true;
}

void CHtmlLabel::runHandedOver() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Taking the list out under the lock and running it afterwards lets other threads queue
        // more in the meantime. One message may run several calls; the messages left over then
        // find an empty list.
        calls.swap(m_handed);
    }
    for (auto& fn : calls) fn();
}

std::wstring CHtmlLabel::GetMarkup() const {
    return m_markup;
}

void CHtmlLabel::redraw() {
    if (!m_hWnd) return;
    // A setter may have changed the layout, so a pending request to skip measuring no longer
    // holds.
    m_skipMeasure = false;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The next paint builds the background again at the size the window has then.
void CHtmlLabel::dropBackground() {
    if (m_background) DeleteObject(m_background);
    m_background = nullptr;
}

void CHtmlLabel::SetText(const wchar_t* markup) {
    // Copied before the handover, because the caller's string may be gone by the time the queued
    // call runs. The same holds for the other setters that take text.
    std::wstring text = markup ? markup : L"";
    if (handOver([this, text] { SetText(text.c_str()); })) return;
    m_markup = text;
    redraw();
}

void CHtmlLabel::SetLinkText(const wchar_t* prefix, const wchar_t* linkText, const wchar_t* target,
                             const wchar_t* suffix, BOOL command) {
    std::wstring p = prefix ? prefix : L"", l = linkText ? linkText : L"", t = target ? target : L"",
                 s = suffix ? suffix : L"";
    if (handOver([=, this] { SetLinkText(p.c_str(), l.c_str(), t.c_str(), s.c_str(), command); })) return;
    if (m_hWnd) KillTimer(kAnimationTimer);
    // The parts are joined as they are, so prefix and suffix may contain markup of their own. The
    // command flag decides whether the target goes into a msg or an href attribute.
    std::wstring text = p + (command ? L"<a msg=\"" : L"<a href=\"") + t + L"\">" + l + L"</a>" + s;
    SetText(text.c_str());
}

void CHtmlLabel::SetTextColor(COLORREF colour) {
    if (handOver([=, this] { SetTextColor(colour); })) return;
    m_textColour = colour;
    redraw();
}

// Changes the drawer's rules and, unlike the other colour setters, asks for no redraw.
void CHtmlLabel::SetLinkColors(COLORREF normal, BOOL normalUnderline, COLORREF hover, BOOL hoverUnderline) {
    if (handOver([=, this] { SetLinkColors(normal, normalUnderline, hover, hoverUnderline); })) return;
    m_drawer.SetCssRule(L"a:link", format(L"color:0x%06X; text-decoration:%ls", static_cast<unsigned>(normal),
                                          normalUnderline ? L"underline" : L"none")
                                       .c_str());
    m_drawer.SetCssRule(L"a:hover", format(L"color:0x%06X; text-decoration:%ls", static_cast<unsigned>(hover),
                                           hoverUnderline ? L"underline" : L"none")
                                        .c_str());
}

void CHtmlLabel::SetBkColor(COLORREF colour) {
    // Needs no handover of its own, since SetBkColors does it.
    SetBkColors(colour, colour, colour);
}

void CHtmlLabel::SetBkColors(COLORREF start, COLORREF middle, COLORREF end) {
    if (handOver([=, this] { SetBkColors(start, middle, end); })) return;
    m_bkStart = start;
    m_bkMiddle = middle;
    m_bkEnd = end;
    // In mode 1 the background is a copy of the window's pixels and does not depend on the
    // colours. Dropping it would make the next paint copy the label's own text as background.
    if (m_bkMode != 1) dropBackground();
    redraw();
}

void CHtmlLabel::SetBkMode(int mode) {
    if (handOver([=, this] { SetBkMode(mode); })) return;
    // Setting the same mode again keeps the background, which matters for the pixels captured in
    // mode 1.
    if (mode != m_bkMode) dropBackground();
    m_bkMode = mode;
    redraw();
}

void CHtmlLabel::SetBkEffect(int effect, int granularity) {
    if (handOver([=, this] { SetBkEffect(effect, granularity); })) return;
    m_bkEffect = effect;
    m_bkGranularity = granularity;
    if (m_bkMode != 1) dropBackground();
    redraw();
}

void CHtmlLabel::SetAlign(UINT flags) {
    if (handOver([=, this] { SetAlign(flags); })) return;
    m_align = flags;
    redraw();
}

void CHtmlLabel::SetMargins(int x, int y) {
    if (handOver([=, this] { SetMargins(x, y); })) return;
    // The limits keep later sums such as twice the margin far from overflow and rule out negative
    // margins.
    m_marginX = std::clamp(x, 0, 10000);
    m_marginY = std::clamp(y, 0, 10000);
    redraw();
}

void CHtmlLabel::SetBorder(HBRUSH brush, int frameWidth, int frameHeight) {
    if (handOver([=, this] { SetBorder(brush, frameWidth, frameHeight); })) return;
    // The label owns the brush it holds and deletes the earlier one. A null brush or a zero frame
    // size leaves the label without a border.
    if (m_border) DeleteObject(m_border);
    m_border = nullptr;
    if (brush && frameWidth && frameHeight) {
        m_border = brush;
        m_borderWidth = frameWidth;
        m_borderHeight = frameHeight;
    }
    redraw();
}

void CHtmlLabel::SetBitmap(HBITMAP bitmap, COLORREF mask) {
    if (handOver([=, this] { SetBitmap(bitmap, mask); })) return;
    if (m_hWnd) KillTimer(kAnimationTimer);
    // The markup carries just the handle's number, so the bitmap must live as long as it is shown.
    // CLR_INVALID stands for no mask.
    m_imageMarkup = mask == CLR_INVALID ? format(L"<bmp handle=0x%X>", handleText(bitmap))
                                        : format(L"<bmp handle=0x%X mask=0x%06X>", handleText(bitmap),
                                                 static_cast<unsigned>(mask));
    m_imageMode = true;
    SetImageSize(m_imageWidth, m_imageHeight);
}

void CHtmlLabel::SetImageSize(int widthPercent, int heightPercent) {
    if (handOver([=, this] { SetImageSize(widthPercent, heightPercent); })) return;
    m_imageWidth = widthPercent;
    m_imageHeight = heightPercent;
    // Without a picture the sizes are merely remembered, and the next SetBitmap applies them.
    if (!m_imageMode) return;
    CRect rc(0, 0, 0, 0);
    if (m_hWnd) GetClientRect(&rc);
    // Takes off the closing bracket, adds the size and closes the tag again. m_imageMarkup itself
    // stays without a size, so this can be repeated. A percentage of 0 means filling the control:
    // at 200 by 100 with margins of 5 the picture gets width 189 and height 90.
    std::wstring text = m_imageMarkup.substr(0, m_imageMarkup.size() - 1);
    text += widthPercent ? format(L" width=%d%%", widthPercent)
                         : format(L" width=%d", rc.Width() - 2 * m_marginX - 1);
    text += heightPercent ? format(L" height=%d%%", heightPercent)
                          : format(L" height=%d", rc.Height() - 2 * m_marginY);
    text += L">";
    SetText(text.c_str());
}

BOOL CHtmlLabel::SetImageFile(const wchar_t* path, COLORREF mask) {
    if (!path) return FALSE;
    std::wstring p = path;
    // TRUE from another thread means that the call was queued, not that the picture was loaded.
    if (handOver([=, this] { SetImageFile(p.c_str(), mask); })) return TRUE;
    // Only picture formats by their extension.
    if ((getImageTypeFromExtension(p.c_str()) >> 16) != 4) return FALSE;
    HBITMAP bmp = loadBitmapFromFile(p.c_str());
    if (!bmp) return FALSE;
    // Has to come before the old bitmap is deleted: it repaints at once with the new handle in the
    // markup.
    SetBitmap(bmp, mask);
    // The previous picture is no longer shown: release it.
    if (m_ownedBitmap) DeleteObject(m_ownedBitmap);
    m_ownedBitmap = bmp;
    return TRUE;
}

// The handle is kept to answer WM_GETFONT; the look of the text comes from the body rule built
// here from the font's data.
void CHtmlLabel::SetFont(HFONT font) {
    if (handOver([=, this] { SetFont(font); })) return;
    m_font = font;
    LOGFONTW lf{};
    if (font && GetObjectW(font, sizeof lf, &lf)) {
        // The name is read up to LF_FACESIZE at most, even if no terminator is found.
        std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
        std::wstring rule =
            format(L"font-size:%dpt; color:0x%06X; font-family:%ls; font-weight:%d",
                   static_cast<int>(lf.lfHeight), static_cast<unsigned>(GetSysColor(COLOR_WINDOWTEXT)),
                   face.c_str(), static_cast<int>(lf.lfWeight));
        if (lf.lfItalic) rule += L"; font-style:italic";
        m_drawer.SetCssRule(L"body", rule.c_str());
    }
    redraw();
}

BOOL CHtmlLabel::DestroyWindow() {
    if (m_hWnd) KillTimer(kAnimationTimer);
    return CStatic::DestroyWindow();
}

void CHtmlLabel::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    // From here on calls from other threads are queued.
    m_thread = GetWindowThreadProcessId(m_hWnd, nullptr);
    // Without SS_NOTIFY a static control lets the mouse through to the window behind it, and
    // neither hover nor clicks would arrive.
    ModifyStyle(WS_VSCROLL | WS_HSCROLL, SS_NOTIFY);
    m_enabled = (GetStyle() & WS_DISABLED) == 0;
    m_drawer.EnableColors(m_enabled);
    m_drawer.SetHoverNotify(m_hWnd, kHoverMessage, 0);
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    if (!font) font = GetStockObject(ANSI_VAR_FONT);
    SetFont(static_cast<HFONT>(font));
    // The window's own text (WM_GETTEXT is answered from the markup from now on).
    const LRESULT length = DefWindowProc(WM_GETTEXTLENGTH, 0, 0);
    // Asks DefWindowProc directly, since WindowProc would answer from m_markup, which has not been
    // filled yet. The extra character is for the terminator: "Hello" has length 5 and needs a
    // buffer of 6.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const LRESULT got = DefWindowProc(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, length)));
    m_markup = text;
}

LRESULT CHtmlLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunHandedOver:
            runHandedOver();
            return 0;
        case WM_SETTEXT:
            // Text set by message replaces a picture, whereas SetText leaves the mode alone
            // because SetImageSize sends picture markup through it.
            m_imageMode = false;
            m_markup = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
            redraw();
            return 0;
        case WM_GETTEXT: {
            // Answered from the markup: as much as the caller's buffer holds.
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            if (!out || wParam == 0) return 0;
            // wParam counts the terminator: with 4 and the markup "Hello", "Hel" is copied and 3
            // returned.
            size_t n = std::min<size_t>(m_markup.size(), wParam - 1);
            std::wmemcpy(out, m_markup.c_str(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_markup.size());
        case WM_SETFONT:
            SetFont(reinterpret_cast<HFONT>(wParam));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(m_font);
        case WM_ENABLE: {
            LRESULT r = CStatic::WindowProc(message, wParam, lParam);
            m_enabled = wParam != 0;
            m_drawer.EnableColors(m_enabled);
            redraw();
            return r;
        }
        case kHoverMessage:
            // The hovered link changed: same layout, drawn again.
            m_skipMeasure = true;
            Invalidate(FALSE);
            return 1;
        default:
            return CStatic::WindowProc(message, wParam, lParam);
    }
}

// Nothing is erased, as paint covers the whole client area from a bitmap. Erasing would flicker
// and would also wipe out the pixels that mode 1 copies.
BOOL CHtmlLabel::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CHtmlLabel::OnPaint() {
    CPaintDC dc(this);
    paint(dc, !m_skipMeasure);
    // The request to skip measuring holds for one paint.
    m_skipMeasure = false;
}

void CHtmlLabel::paint(HDC dc, bool measure) {
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    if (w <= 0 || h <= 0) return;
    // Built once and kept until dropBackground. Mode 1 takes what is on the window at this moment,
    // the other modes fill with the three colours.
    if (!m_background) {
        m_background = CreateCompatibleBitmap(dc, w, h);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, m_background);
        if (m_bkMode == 1)
            BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        else
            m_effects.FillEffect(mem, m_bkEffect, client, m_bkStart, m_bkMiddle, m_bkEnd, m_bkGranularity, 5);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    if (measure) {
        std::wstring markup = m_markup;
        // A picture, or a text colour of CLR_INVALID, goes to the drawer without a colour around
        // it.
        if (!m_imageMode && m_textColour != CLR_INVALID)
            markup =
                format(L"<font color=0x%06X>", static_cast<unsigned>(m_textColour)) + markup + L"</font>";
        const DWORD style = GetStyle();
        const int avail = w - 2 * m_marginX - 1;
        // Styles with a bit of 0xC, such as SS_LEFTNOWORDWRAP, pass 0 instead of the available
        // width. Otherwise a width of 200 with margins of 5 leaves 189.
        m_drawer.SetMaxWidth((style & 0x000C) ? 0 : std::max(avail, 0));
        SIZE size{0, 0};
        m_drawer.PrepareToDraw(dc, markup.c_str(), &size);
        if ((style & 0x000C) && !m_imageMode) size.cx = std::max<LONG>(size.cx, avail);
        // Limited to the client area, so that centring cannot give a start left of or above it.
        size.cx = std::min<LONG>(size.cx, w);
        size.cy = std::min<LONG>(size.cy, h);
        UINT align = m_align;
        // The low two bits are 1 for left, 2 for right and 3 for centre; the next two are 4 for
        // top, 8 for bottom and 0xC for centre. A group left at 0 is taken from the window style,
        // whose numbers differ: SS_CENTER is 1 there and becomes 3 here.
        if ((align & 0x3) == 0) align |= (style & 0x3) == SS_CENTER ? 3 : (style & 0x3) == SS_RIGHT ? 2 : 1;
        if ((align & 0xC) == 0) align |= (style & SS_CENTERIMAGE) ? 0xC : 4;
        int x = client.left + m_marginX, y = client.top + m_marginY;
        if ((align & 0x3) == 2) x = client.right - m_marginX - size.cx;
        if ((align & 0x3) == 3) x = client.left + (w - size.cx) / 2;
        if ((align & 0xC) == 8) y = client.bottom - m_marginY - size.cy;
        if ((align & 0xC) == 0xC) y = client.top + (h - size.cy) / 2;
        // Kept for paints that skip measuring and as the area that takes clicks. Text of 80 by 20
        // centred in 200 by 50 starts at 60, 15.
        m_textRect = RECT{x, y, x + size.cx, y + size.cy};
    }
    drawText(dc);
}

void CHtmlLabel::drawText(HDC dc) {
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP off = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldOff = SelectObject(mem, off);
    HDC bg = CreateCompatibleDC(dc);
    HGDIOBJ oldBg = SelectObject(bg, m_background);
    BitBlt(mem, 0, 0, w, h, bg, 0, 0, SRCCOPY);
    // A bitmap can be in one device context at a time and cannot be deleted while selected, so it
    // is taken out before dropBackground may need to delete it.
    SelectObject(bg, oldBg);
    DeleteDC(bg);
    if (m_enabled) {
        m_drawer.DrawPreparedOutput(mem, &m_textRect);
    } else {
        // Embossed: light and one unit down-right, then dark in place.
        RECT shifted = m_textRect;
        OffsetRect(&shifted, 1, 1);
        m_drawer.SetDisabledColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        m_drawer.DrawPreparedOutput(mem, &shifted);
        m_drawer.SetDisabledColor(GetSysColor(COLOR_BTNSHADOW));
        m_drawer.DrawPreparedOutput(mem, &m_textRect);
    }
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldOff);
    DeleteObject(off);
    DeleteDC(mem);
    // Framed on the window after the copy, so the border lies over text that reaches the edge.
    if (m_border) {
        HRGN rgn = CreateRectRgn(0, 0, w, h);
        FrameRgn(dc, rgn, m_border, m_borderWidth, m_borderHeight);
        DeleteObject(rgn);
    }
}

BOOL CHtmlLabel::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
    if (m_enabled) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(&p);
        // When the drawer has set a cursor, the base class must not replace it.
        if (m_drawer.OnSetCursor(p)) return TRUE;
    }
    return CStatic::OnSetCursor(wnd, hit, msg);
}

void CHtmlLabel::OnMouseMove(UINT flags, CPoint p) {
    if (!m_tracking) {
        TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        // A leave request works once, so OnMouseLeave clears the flag and the next move asks
        // again. A failed request is repeated on the next move too.
        m_tracking = ::TrackMouseEvent(&tme);
    }
    CStatic::OnMouseMove(flags, p);
}

void CHtmlLabel::OnMouseLeave() {
    m_tracking = false;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(&p);
    // The pointer is now outside, and telling the drawer its position lets it end the hover state.
    m_drawer.OnSetCursor(p);
}

void CHtmlLabel::OnLButtonDown(UINT flags, CPoint p) {
    // The drawer gets clicks inside the laid-out text of an enabled label; the base class gets
    // every click.
    if (m_enabled && PtInRect(&m_textRect, p)) m_drawer.OnLButtonDown(p);
    CStatic::OnLButtonDown(flags, p);
}

void CHtmlLabel::OnTimer(UINT_PTR id) {
    // While the label is disabled the animations do not advance. A new frame keeps the layout, so
    // measuring is skipped.
    if (id == kAnimationTimer && m_enabled && m_drawer.AdvanceAnimations()) {
        m_skipMeasure = true;
        Invalidate(FALSE);
    }
    CStatic::OnTimer(id);
}

void CHtmlLabel::OnSize(UINT type, int cx, int cy) {
    CStatic::OnSize(type, cx, cy);
    // A filled background has to match the new size; captured pixels are kept for the reason given
    // in SetBkColors.
    if (m_bkMode != 1) dropBackground();
    redraw();
}

void CHtmlLabel::OnDestroy() {
    KillTimer(kAnimationTimer);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Queued calls not yet run are dropped with the window. The lock is needed because other
        // threads may still be adding some.
        m_handed.clear();
    }
    CStatic::OnDestroy();
}
