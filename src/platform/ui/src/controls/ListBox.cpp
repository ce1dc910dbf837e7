// The list box class, also the drop-down list of a combo box.
#include <algorithm>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Implements a list of text rows that works either as an ordinary control or as the drop-down of a
// combo box, depending on whether a combo window is recorded at creation. listBoxProc paints, or
// tries the handlers in turn until one returns a value. The items and the selected index sit
// together in one object, and the first visible row is kept beside it. User choices leave through
// listNotify, while selections made by message are not reported back.
struct ListData : ControlData {
    StringItems items;
    // Index of the first row painted. Row positions and mouse hits are both counted from it.
    int top = 0;
    HWND combo = nullptr;  // the combo box a drop-down list belongs to
};

int itemHeight(HWND h) {
    return fontHeight(h) + 2;
}

// A drop-down posts, so its combo box reacts only after the list has finished with the current
// message. The selected index travels along in lParam. An ordinary list notifies its parent only
// if it has LBS_NOTIFY.
void listNotify(HWND h, ListData* d, WORD code) {
    if (d->combo) {
        // The drop-down list reports to its combo box.
        PostMessageW(d->combo, kListNotice, code, d->items.cur);
        return;
    }
    if (styleOf(h) & LBS_NOTIFY) sendNotifyToParent(h, code);
}

void paintList(HWND h, HDC dc, ListData* d) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH br = ctlColor(h, dc, WM_CTLCOLORLISTBOX);
    if (br) FillRect(dc, &r, br);
    SelectObject(dc, fontOf(h));
    SetBkMode(dc, TRANSPARENT);
    int ih = itemHeight(h);
    int n = static_cast<int>(d->items.text.size());
    // Stops at the first row that would start below the window, so a partly visible last row is
    // still painted.
    for (int i = d->top, y = 0; i < n && y < r.bottom; ++i, y += ih) {
        RECT ir{0, y, r.right, y + ih};
        if (i == d->items.cur) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        RECT tr = ir;
        tr.left += 2;
        DrawTextW(dc, d->items.text[i].c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

// Scrolls just far enough to show row i in full. With 14-pixel rows in a height of 50, rows is 3;
// from top 0, i = 5 moves top to 3 and shows 3, 4 and 5.
void ensureVisible(HWND h, ListData* d, int i) {
    RECT r;
    GetClientRect(h, &r);
    // Counting at least one row matters in a very low window: with 0 rows the formula below would
    // put top past row i.
    int rows = std::max(1, static_cast<int>(r.bottom / itemHeight(h)));
    if (i < d->top)
        d->top = i;
    else if (i >= d->top + rows)
        d->top = i - rows + 1;
    d->top = std::max(0, d->top);
}

// Creation (a drop-down list learns its combo box), background and the dialog code.
Handled listWindow(HWND h, ListData* d, UINT msg, WPARAM, LPARAM lp) {
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            // Only a window that is not a child reads the creation parameter as its combo box; a
            // child list ignores it.
            if (cs && cs->lpCreateParams && !(styleOf(h) & WS_CHILD))
                d->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    return std::nullopt;
}

// Adding, removing, reading and finding items.
Handled listItems(HWND h, ListData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    bool sorted = (styleOf(h) & LBS_SORT) != 0;
    switch (msg) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // Only LB_ADDSTRING asks for sorted placing. LB_INSERTSTRING passes on the given
            // position even in a list with LBS_SORT. The cast through LONG keeps a position of -1
            // negative.
            int at = it.insert(msg == LB_ADDSTRING ? -1 : static_cast<int>(static_cast<LONG>(wp)),
                               lp ? reinterpret_cast<LPCWSTR>(lp) : L"", sorted && msg == LB_ADDSTRING);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LB_DELETESTRING:
            if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return LB_ERR;
            it.remove(static_cast<int>(wp));
            InvalidateRect(h, nullptr, TRUE);
            // n was taken before the removal, so this is the number of items left: deleting from 5
            // returns 4.
            return n - 1;
        case LB_RESETCONTENT:
            // A fresh object drops the texts and the selection together; the link to the combo box
            // lies outside it and survives.
            it = StringItems{};
            d->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETCOUNT:
            return n;
        case LB_GETTEXT:
            return it.query(StringItems::Query::Text, wp, lp, LB_ERR);
        case LB_GETTEXTLEN:
            return it.query(StringItems::Query::TextLength, wp, lp, LB_ERR);
        case LB_GETITEMDATA:
            return it.query(StringItems::Query::Data, wp, lp, LB_ERR);
        case LB_SETITEMDATA:
            return it.query(StringItems::Query::SetData, wp, lp, LB_ERR);
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                           msg == LB_FINDSTRINGEXACT);
    }
    return std::nullopt;
}

// The selection, the scroll position and item geometry.
Handled listSelection(HWND h, ListData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    switch (msg) {
        case LB_GETCURSEL:
            return it.cur;
        case LB_SETCURSEL: {
            int i = static_cast<int>(static_cast<LONG>(wp));
            // An index past the end is refused and the old selection stays. A negative one clears
            // the selection and also returns LB_ERR, so that result alone does not mean failure.
            if (i >= n) return LB_ERR;
            it.cur = i < 0 ? -1 : i;
            if (i >= 0) ensureVisible(h, d, i);
            InvalidateRect(h, nullptr, TRUE);
            return i < 0 ? LB_ERR : i;
        }
        // Selects the first match that find reports. Without a match the selection stays and the
        // negative result is returned.
        case LB_SELECTSTRING: {
            int i = it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                            false);
            if (i >= 0) {
                it.cur = i;
                ensureVisible(h, d, i);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case LB_GETTOPINDEX:
            return d->top;
        case LB_SETTOPINDEX:
            // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs
            // its low bound not above the high one.
            d->top = std::clamp(static_cast<int>(wp), 0, std::max(0, n - 1));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETITEMHEIGHT:
            return itemHeight(h);
        // The rectangle is relative to the first visible row: item 5 with top 3 and 14-pixel rows
        // spans 28 to 42. Items above top get negative coordinates.
        case LB_GETITEMRECT: {
            if (!lp) return LB_ERR;
            RECT r;
            GetClientRect(h, &r);
            int ih = itemHeight(h);
            *reinterpret_cast<RECT*>(lp) = RECT{0, (static_cast<int>(wp) - d->top) * ih, r.right,
                                                (static_cast<int>(wp) - d->top + 1) * ih};
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
            // Below the last item the result is that item's index with 1 in the high word. With 3
            // rows of 14 pixels and y = 50, i is 3, so the low word is 2.
            return i < n ? i : MAKELONG(static_cast<WORD>(std::max(0, n - 1)), 1);
        }
    }
    return std::nullopt;
}

// Clicks, hover tracking in a drop-down, and the arrow keys.
Handled listInput(HWND h, ListData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    switch (msg) {
        case WM_LBUTTONDOWN: {
            // A drop-down does not take the focus when clicked.
            if (!d->combo) SetFocus(h);
            int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
            if (i >= 0 && i < n && i != it.cur) {
                it.cur = i;
                InvalidateRect(h, nullptr, TRUE);
                if (!d->combo) listNotify(h, d, LBN_SELCHANGE);
            }
            // In a drop-down, hovering has already made the row current, so the change test above
            // would miss the click. Each click on an item is therefore reported.
            if (d->combo && i >= 0 && i < n) {
                it.cur = i;
                listNotify(h, d, LBN_SELCHANGE);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            if (!d->combo) listNotify(h, d, LBN_DBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            // Hovering moves the highlight without a notice; the combo box hears of it only on a
            // click or an arrow key.
            if (d->combo) {
                int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
                if (i >= 0 && i < n && i != it.cur) {
                    it.cur = i;
                    InvalidateRect(h, nullptr, TRUE);
                }
            }
            return 0;
        case WM_KEYDOWN: {
            int i = it.cur;
            if (wp == VK_DOWN)
                i = std::min(n - 1, i + 1);
            else if (wp == VK_UP)
                i = std::max(0, i - 1);
            else if (wp == VK_HOME)
                i = 0;
            else if (wp == VK_END)
                i = n - 1;
            else
                return 0;
            // At either end the index does not change, so holding an arrow key there sends no
            // further notices.
            if (i != it.cur && i >= 0) {
                it.cur = i;
                ensureVisible(h, d, i);
                InvalidateRect(h, nullptr, TRUE);
                listNotify(h, d, LBN_SELCHANGE);
            }
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns 0 if the window has no list data. The handlers cover separate messages, and a present
// result ends the chain even when it is 0.
LRESULT listBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ListData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintList(h, dc, d); });
    if (auto r = listWindow(h, d, msg, wp, lp)) return *r;
    if (auto r = listItems(h, d, msg, wp, lp)) return *r;
    if (auto r = listSelection(h, d, msg, wp, lp)) return *r;
    if (auto r = listInput(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
