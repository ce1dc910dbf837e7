// The tab control class: a row of tabs over a display area.
#include <algorithm>
#include <string>
#include <vector>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Runs a tab control whose tabs live in a vector held per window, with cur naming the selected
// one. No tab rectangle is stored: painting, hit testing and rectangle queries all compute it anew
// from the texts, the font, the fixed sizes and the window styles, so a change needs only a
// repaint. The window procedure offers each message to the input, item and layout handlers in
// turn, and an empty result passes it on. A click asks the parent before the selection moves and
// tells it afterwards, while selection by message sends no notification.
struct TabItem {
    std::wstring text;
    LPARAM param = 0;
    int image = -1;
};
// cur is -1 exactly when there are no tabs, and otherwise a valid index. Inserting, deleting and
// selecting all keep this rule.
struct TabData : ControlData {
    std::vector<TabItem> items;
    int cur = -1;
    // Zero means the size is measured from the font and text. fixedW runs along the row of tabs
    // and fixedH across it, also when the tabs are vertical.
    int fixedW = 0, fixedH = 0;
};

bool vertical(HWND h) {
    return (styleOf(h) & TCS_VERTICAL) != 0;
}
// TCS_RIGHT has the same value as TCS_BOTTOM, so one test serves both orientations.
bool farSide(HWND h) {
    return (styleOf(h) & TCS_BOTTOM) != 0;
}  // bottom, or right when vertical

int tabThickness(HWND h, TabData* d) {
    return d->fixedH ? d->fixedH : fontHeight(h) + 8;
}

// Adds up the lengths of the tabs before i to find where it starts: with fixedW 50, tab 2 runs
// from 2 + 50 + 50 = 102 to 152. An index past the end gives an empty rectangle.
RECT tabRect(HWND h, TabData* d, int i) {
    RECT cr;
    GetClientRect(h, &cr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    // When paintTabs enlarges the first tab by 2 pixels, its leading edge lands on 0.
    int pos = 2;
    int t = tabThickness(h, d);
    RECT r{};
    for (int k = 0; k <= i && k < static_cast<int>(d->items.size()); ++k) {
        int len = d->fixedW ? d->fixedW : textWidth(dc, d->items[k].text) + 16;
        if (vertical(h))
            len = d->fixedW ? d->fixedW : fontHeight(h) + 8 + textWidth(dc, d->items[k].text) / 2;
        if (k == i) {
            if (!vertical(h))
                r = farSide(h) ? RECT{pos, cr.bottom - t, pos + len, cr.bottom} : RECT{pos, 0, pos + len, t};
            else
                r = farSide(h) ? RECT{cr.right - t, pos, cr.right, pos + len} : RECT{0, pos, t, pos + len};
        }
        pos += len;
    }
    DeleteDC(dc);
    return r;
}

// Cuts the tab strip off one side, then insets by 2. With a thickness of 24 and tabs on top, {0,
// 0, 200, 100} becomes {2, 26, 198, 98}. TCM_ADJUSTRECT holds the inverse, so the two must change
// together.
RECT displayRect(HWND h, TabData* d, RECT r) {
    int t = tabThickness(h, d);
    if (!vertical(h)) {
        if (farSide(h))
            r.bottom -= t;
        else
            r.top += t;
    } else {
        if (farSide(h))
            r.right -= t;
        else
            r.left += t;
    }
    InflateRect(&r, -2, -2);
    return r;
}

// PtInRect leaves out the right and bottom edges, so a point on the border of two neighbouring
// tabs belongs to the later one only.
int tabHit(HWND h, TabData* d, POINT p) {
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
        RECT r = tabRect(h, d, i);
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}

// The display area's raised edge and one raised box per tab, the current one larger.
void paintTabs(HWND h, HDC dc, TabData* d) {
    int n = static_cast<int>(d->items.size());
    RECT cr;
    GetClientRect(h, &cr);
    FillRect(dc, &cr, GetSysColorBrush(COLOR_BTNFACE));
    RECT body = displayRect(h, d, cr);
    // Undoes the inset made by displayRect, so the edge is drawn around the display area and not
    // inside it.
    InflateRect(&body, 2, 2);
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
    SelectObject(dc, fontOf(h));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < n; ++i) {
        RECT r = tabRect(h, d, i);
        if (i == d->cur) InflateRect(&r, 2, 2);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, d->items[i].text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// A click selects a tab, asking the parent first; the dialog code.
Handled tabInput(HWND h, TabData* d, UINT msg, WPARAM, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: {
            int i = tabHit(h, d, lparamPoint(lp));
            if (!(styleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
            // A click beside the tabs or on the current one still takes the focus above, but the
            // parent hears nothing.
            if (i < 0 || i == d->cur) return 0;
            NMHDR hdr{};
            if (notifyParentResult(h, TCN_SELCHANGING, &hdr)) return 0;  // the parent refused
            // Set between the two notifications: a parent that asks for the selection gets the old
            // tab during TCN_SELCHANGING and the new one during TCN_SELCHANGE.
            d->cur = i;
            InvalidateRect(h, nullptr, TRUE);
            NMHDR hdr2{};
            notifyParent(h, TCN_SELCHANGE, &hdr2);
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
    }
    return std::nullopt;
}

// Adding, changing, reading and removing tabs.
Handled tabItems(HWND h, TabData* d, UINT msg, WPARAM wp, LPARAM lp) {
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case TCM_GETITEMCOUNT:
            return n;
        case TCM_INSERTITEMW: {
            auto* ti = reinterpret_cast<TCITEMW*>(lp);
            if (!ti) return -1;
            // A position past the end appends, and a negative one inserts at the front.
            int at = std::clamp(static_cast<int>(wp), 0, n);
            TabItem item;
            if ((ti->mask & TCIF_TEXT) && ti->pszText) item.text = ti->pszText;
            if (ti->mask & TCIF_PARAM) item.param = ti->lParam;
            if (ti->mask & TCIF_IMAGE) item.image = ti->iImage;
            d->items.insert(d->items.begin() + at, item);
            // The first tab becomes current by itself. Later inserts at or before the current tab
            // push its index up, so the same tab stays selected: current 1 with an insert at 0
            // becomes 2.
            if (d->cur < 0)
                d->cur = 0;
            else if (d->cur >= at && n > 0)
                ++d->cur;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case TCM_SETITEMW:
        case TCM_GETITEMW: {
            auto* ti = reinterpret_cast<TCITEMW*>(lp);
            int i = static_cast<int>(wp);
            if (!ti || i < 0 || i >= n) return FALSE;
            TabItem& item = d->items[i];
            if (msg == TCM_SETITEMW) {
                if ((ti->mask & TCIF_TEXT) && ti->pszText) item.text = ti->pszText;
                if (ti->mask & TCIF_PARAM) item.param = ti->lParam;
                if (ti->mask & TCIF_IMAGE) item.image = ti->iImage;
                InvalidateRect(h, nullptr, TRUE);
            } else {
                if ((ti->mask & TCIF_TEXT) && ti->pszText && ti->cchTextMax > 0) {
                    // Leaves room for the terminator: with cchTextMax 4, "First" is returned as
                    // "Fir".
                    int k = std::min<int>(ti->cchTextMax - 1, static_cast<int>(item.text.size()));
                    std::wmemcpy(ti->pszText, item.text.c_str(), k);
                    ti->pszText[k] = 0;
                }
                if (ti->mask & TCIF_PARAM) ti->lParam = item.param;
                if (ti->mask & TCIF_IMAGE) ti->iImage = item.image;
            }
            return TRUE;
        }
        case TCM_DELETEITEM: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            d->items.erase(d->items.begin() + i);
            // n is still the count before the erase, so n - 2 is the new last index. Deleting
            // current tab 2 of three selects tab 1; deleting current tab 0 keeps index 0, which is
            // now the following tab.
            if (d->cur == i)
                d->cur = d->items.empty() ? -1 : std::min(i, n - 2);
            else if (d->cur > i)
                --d->cur;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            d->items.clear();
            d->cur = -1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
    }
    return std::nullopt;
}

// The current tab, tab and display rectangles, fixed tab sizes and hit testing.
Handled tabLayout(HWND h, TabData* d, UINT msg, WPARAM wp, LPARAM lp) {
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case TCM_GETCURSEL:
            return d->cur;
        case TCM_SETCURSEL:
        case TCM_SETCURFOCUS: {
            int i = static_cast<int>(wp);
            // Since cur is never -1 while tabs exist, a result of -1 here means only that the
            // index was out of range.
            if (i < 0 || i >= n) return -1;
            int old = d->cur;
            d->cur = i;
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TCM_GETITEMRECT: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n || !lp) return FALSE;
            *reinterpret_cast<RECT*>(lp) = tabRect(h, d, i);
            return TRUE;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (!r) return 0;
            if (wp) {
                // Display rectangle to window rectangle.
                int t = tabThickness(h, d);
                // The steps of displayRect in reverse: {2, 26, 198, 98} grows to {0, 24, 200,
                // 100}, and a thickness of 24 on top then gives back {0, 0, 200, 100}.
                InflateRect(r, 2, 2);
                if (!vertical(h)) {
                    if (farSide(h))
                        r->bottom += t;
                    else
                        r->top -= t;
                } else {
                    if (farSide(h))
                        r->right += t;
                    else
                        r->left -= t;
                }
            } else {
                *r = displayRect(h, d, *r);
            }
            return 0;
        }
        case TCM_SETITEMSIZE: {
            // The previous size goes back packed like the new one, width in the low word and
            // height in the high word. A zero in either half returns that dimension to measuring.
            LRESULT old = MAKELONG(static_cast<WORD>(d->fixedW), static_cast<WORD>(d->fixedH));
            d->fixedW = LOWORD(static_cast<DWORD_PTR>(lp));
            d->fixedH = HIWORD(static_cast<DWORD_PTR>(lp));
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TCM_HITTEST: {
            // Matches the layout of TCHITTESTINFO, of which only the point is read.
            struct Hit {
                POINT pt;
                UINT flags;
            };
            auto* hit = reinterpret_cast<Hit*>(lp);
            return hit ? tabHit(h, d, hit->pt) : -1;
        }
    }
    return std::nullopt;
}

}  // namespace

// The handlers claim separate messages, and the test is whether a result exists, not its value: a
// handler returning 0 has still dealt with the message.
LRESULT tabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<TabData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintTabs(h, dc, d); });
    if (auto r = tabInput(h, d, msg, wp, lp)) return *r;
    if (auto r = tabItems(h, d, msg, wp, lp)) return *r;
    if (auto r = tabLayout(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
