// The static class: text, images, frames and owner-drawn statics.
#include <string>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Draws a static control as its style asks: by the parent, as a rectangle or frame, as an image,
// or as text. staticProc sends WM_PAINT to paintStatic and offers other messages to staticMessages
// before the default procedure. The image handle set by message is kept in the window's record,
// while style and text are read from the window at each paint.
struct StaticData : ControlData {
    HANDLE image = nullptr;
    bool icon = false;
};

// Owner drawing, a filled or framed rectangle, an image, or the text in the style's alignment.
void paintStatic(HWND h, HDC dc, StaticData* d) {
    DWORD style = styleOf(h);
    // The type is a number in the low bits of the style, so it is compared as a whole and not
    // tested bit by bit.
    DWORD type = style & SS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    if (type == SS_OWNERDRAW) {
        // The parent draws straight into this DC. SendMessageW returns only when it has finished,
        // so the structure can live on the stack.
        DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, r, 0};
        SendMessageW(GetParent(h), WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(h)),
                     reinterpret_cast<LPARAM>(&dis));
    } else if (type == SS_BLACKRECT || type == SS_WHITERECT) {
        FillRect(dc, &r,
                 static_cast<HBRUSH>(GetStockObject(type == SS_BLACKRECT ? BLACK_BRUSH : WHITE_BRUSH)));
    } else if (type == SS_BLACKFRAME) {
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else if (type == SS_ETCHEDFRAME) {
        DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    } else {
        // The parent may choose the brush and set text colours on the DC, so this comes before any
        // text is drawn.
        HBRUSH br = ctlColor(h, dc, WM_CTLCOLORSTATIC);
        if (br) FillRect(dc, &r, br);
        // A bitmap or icon control without an image falls through to the text branch.
        if (type == SS_BITMAP && d->image) {
            HDC mem = CreateCompatibleDC(dc);
            BITMAP bm{};
            GetObjectW(d->image, sizeof bm, &bm);
            HGDIOBJ old = SelectObject(mem, d->image);
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // A bitmap 40 wide in a client area of 100 starts at 30. One 140 wide starts at
                // -20, so both sides are cut equally.
                x = (r.right - bm.bmWidth) / 2;
                y = (r.bottom - bm.bmHeight) / 2;
            }
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            // The bitmap belongs to the caller and must be out of the DC before the DC is deleted.
            SelectObject(mem, old);
            DeleteDC(mem);
        } else if (type == SS_ICON && d->image) {
            // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
            DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(d->image), 0, 0, 0, nullptr, DI_NORMAL);
        } else {
            SelectObject(dc, fontOf(h));
            SetBkMode(dc, TRANSPARENT);
            // Comes after ctlColor, so that grey wins over a colour the parent has set.
            if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
            if (type == SS_CENTER)
                fmt |= DT_CENTER | DT_WORDBREAK;
            else if (type == SS_RIGHT)
                fmt |= DT_RIGHT | DT_WORDBREAK;
            else if (type == SS_LEFTNOWORDWRAP)
                fmt |= DT_LEFT;
            else
                fmt |= DT_LEFT | DT_WORDBREAK;
            // DT_VCENTER works only on a single line, so word wrapping has to go.
            if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
            std::wstring t = textOf(h);
            DrawTextW(dc, t.c_str(), -1, &r, fmt);
        }
    }
}

// Clicks notify only with SS_NOTIFY; images are set and read by handle.
Handled staticMessages(HWND h, StaticData* d, UINT msg, WPARAM wp, LPARAM lp) {
    DWORD style = styleOf(h);
    switch (msg) {
        case WM_SETTEXT: {
            // The default procedure stores the text; the repaint then reads it back through
            // textOf.
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_LBUTTONDOWN:
            if (style & SS_NOTIFY) sendNotifyToParent(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (style & SS_NOTIFY) sendNotifyToParent(h, STN_DBLCLK);
            return 0;
        case WM_NCHITTEST:
            // HTTRANSPARENT lets the mouse through to the window beneath, so without SS_NOTIFY the
            // control does not take clicks.
            return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case STM_SETIMAGE:
        case STM_SETICON: {
            HANDLE old = d->image;
            // STM_SETICON carries the handle in wp, STM_SETIMAGE in lp. The old handle is
            // returned, not destroyed.
            d->image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(d->image);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
    }
    return std::nullopt;
}

}  // namespace

// Without a record the answer is 0, so the functions below can rely on d.
LRESULT staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<StaticData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintStatic(h, dc, d); });
    if (auto r = staticMessages(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
