// A window's own scroll bars: range, page and position, shown or hidden by style.
#include <algorithm>

#include "UiInternal.h"

using namespace dova::ui::detail;

// Stores the range, page and position of a window's two scroll bars, which Paint.cpp reads to draw
// them. SetScrollPos and SetScrollRange fill in a masked SCROLLINFO and go through SetScrollInfo,
// so each change ends in the same clamping of the position.
BOOL SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* si, BOOL redraw) {
    if (!si || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        SCROLLINFO& s = w->scroll[bar];
        if (si->fMask & SIF_RANGE) {
            s.nMin = si->nMin;
            s.nMax = si->nMax;
        }
        if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
        if (si->fMask & SIF_POS) s.nPos = si->nPos;
        // The last position still shows a full page: range 0 to 99 with page 10 stops at 90. Page
        // 0 allows 99.
        int maxPos = s.nMax - std::max(0, static_cast<int>(s.nPage) - 1);
        // The inner max keeps the upper bound from falling below nMin when the page exceeds the
        // range.
        s.nPos = std::clamp(s.nPos, s.nMin, std::max(s.nMin, maxPos));
    }
    if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
    return TRUE;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* si) {
    if (!si || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return FALSE;
    // All fields are copied whatever the mask asks; only the caller's mask is preserved.
    UINT mask = si->fMask;
    *si = w->scroll[bar];
    si->fMask = mask;
    si->cbSize = sizeof(SCROLLINFO);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}
int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
    return SetScrollInfo(hwnd, bar, &si, redraw);
}
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    // Any other bar value means both.
    DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(show ? (style | bits) : (style & ~bits)));
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}
