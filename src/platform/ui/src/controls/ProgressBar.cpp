// The progress bar class.
#include <algorithm>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Draws a horizontal bar whose filled share follows a position within a range, and answers the
// PBM_ messages that change either. progressProc paints on WM_PAINT, then asks progressPosition
// and progressColours in turn and leaves the rest to the default procedure. Position changes pass
// through one clamping helper, so painting can count on a position inside the range.
struct ProgressData : ControlData {
    int lo = 0, hi = 100, pos = 0, step = 10;
    COLORREF bar = CLR_INVALID, bk = CLR_INVALID;
};

// The background, the filled part of the bar and a sunken edge.
void paintProgress(HWND h, HDC dc, ProgressData* d) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH bk = CreateSolidBrush(d->bk == CLR_INVALID ? GetSysColor(COLOR_BTNFACE) : d->bk);
    FillRect(dc, &r, bk);
    DeleteObject(bk);
    // At least 1, so an empty or reversed range does not divide by zero.
    int span = std::max(1, d->hi - d->lo);
    RECT b = r;
    InflateRect(&b, -1, -1);
    // Multiplies before dividing, to keep the fraction: an inner width of 198 at position 25 of 0
    // to 100 fills 198 * 25 / 100 = 49 pixels.
    b.right = b.left + (b.right - b.left) * (d->pos - d->lo) / span;
    HBRUSH bar = CreateSolidBrush(d->bar == CLR_INVALID ? GetSysColor(COLOR_HIGHLIGHT) : d->bar);
    FillRect(dc, &b, bar);
    DeleteObject(bar);
    // Drawn last, because the background fill covers the outermost pixels too.
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
}

// The range, the position and stepping (past the top wraps to the bottom).
Handled progressPosition(HWND h, ProgressData* d, UINT msg, WPARAM wp, LPARAM lp) {
    // Returns the previous position, which is what the messages that move the bar answer with.
    auto setPos = [&](int p) {
        int old = d->pos;
        // std::clamp needs ordered bounds; if hi lies below lo, both become lo and so does the
        // position.
        d->pos = std::clamp(p, d->lo, std::max(d->lo, d->hi));
        if (old != d->pos) InvalidateRect(h, nullptr, FALSE);
        return old;
    };
    switch (msg) {
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(static_cast<WORD>(d->lo), static_cast<WORD>(d->hi));
            // Both limits are unsigned 16-bit words here, from 0 to 65535; PBM_SETRANGE32 takes
            // full, signed values.
            d->lo = LOWORD(static_cast<DWORD_PTR>(lp));
            d->hi = HIWORD(static_cast<DWORD_PTR>(lp));
            // Pulls the position into the new range: 80 becomes 50 when the range shrinks to 0 to
            // 50.
            setPos(d->pos);
            // Needed even if the position stayed the same, since the filled share depends on the
            // range as well.
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELONG(static_cast<WORD>(d->lo), static_cast<WORD>(d->hi));
            d->lo = static_cast<int>(wp);
            d->hi = static_cast<int>(lp);
            setPos(d->pos);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_GETRANGE:
            return wp ? d->lo : d->hi;
        case PBM_SETPOS:
            return setPos(static_cast<int>(wp));
        case PBM_GETPOS:
            return d->pos;
        case PBM_DELTAPOS:
            // The delta is signed, so a negative one moves the bar back, down to lo at most.
            return setPos(d->pos + static_cast<int>(wp));
        case PBM_SETSTEP: {
            int old = d->step;
            d->step = static_cast<int>(wp);
            return old;
        }
        case PBM_STEPIT: {
            int next = d->pos + d->step;
            // From 95 with a step of 10 in 0 to 100, next is 105 and becomes 5.
            if (next > d->hi) next = d->lo + (next - d->hi);  // wraps, as the control does
            return setPos(next);
        }
    }
    return std::nullopt;
}

// Bar and background colours; CLR_INVALID means the system colour.
Handled progressColours(HWND h, ProgressData* d, UINT msg, WPARAM, LPARAM lp) {
    switch (msg) {
        case PBM_SETBARCOLOR: {
            // May be CLR_INVALID; setting that value again restores the system colour.
            COLORREF old = d->bar;
            d->bar = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETBKCOLOR: {
            COLORREF old = d->bk;
            d->bk = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
    }
    return std::nullopt;
}

}  // namespace

LRESULT progressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ProgressData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintProgress(h, dc, d); });
    if (auto r = progressPosition(h, d, msg, wp, lp)) return *r;
    if (auto r = progressColours(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
