// The list view class: icon and report views, columns, item states and notices.
#include <algorithm>
#include <string>
#include <vector>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Keeps the items, columns and looks of a list window in one per-window record, draws them by hand
// and answers the LVM_ messages. listViewProc sends WM_PAINT to paintListView and passes other
// messages along a chain of handlers, where the first one that returns a value ends the search.
// Painting, hit testing and scrolling all take positions from itemRect, so what is drawn and what
// is clicked agree. Once an item is inserted, its state changes through setState, which repaints
// and tells the parent.
struct LvItem {
    // Slot 0 is the label and slot n the text under column n. The vector starts with one empty
    // string and is never shrunk, so text[0] can be read without a size check.
    std::vector<std::wstring> text{L""};
    // A negative index means no image; painting then skips the icon but keeps its place in icon
    // view.
    int image = -1;
    LPARAM param = 0;
    UINT state = 0;
};
// A column holds only its header and geometry. The cell texts live in the items and are matched to
// columns by index.
struct LvColumn {
    std::wstring text;
    int width = 100;
    int fmt = LVCFMT_LEFT;
};
struct ListViewData : ControlData {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    // Handles lent by the caller: nothing here destroys them, and LVM_SETIMAGELIST hands back the
    // one it replaces.
    HIMAGELIST normal = nullptr, small = nullptr;
    DWORD exStyle = 0;
    // CLR_INVALID means not set. For bk and text the system colour is then looked up at each paint
    // instead of being stored.
    COLORREF bk = CLR_INVALID, text = CLR_INVALID, textBk = CLR_INVALID;
    // Zero means that cellSize works out the spacing from the icon and font sizes.
    int spaceX = 0, spaceY = 0;
    // In icon view this counts rows of cells, not items.
    int top = 0;  // first visible row
};

// The view type is a number within the style, not a flag: LVS_LIST is 3 and contains the bit of
// LVS_REPORT, which is 1, so the masked value has to be compared as a whole. Every type other than
// report gets the icon layout.
bool reportView(HWND h) {
    return (styleOf(h) & LVS_TYPEMASK) == LVS_REPORT;
}

// Without an image list the size stays 32 by 32, so layout code has usable numbers either way.
void iconSize(HIMAGELIST il, int& cx, int& cy) {
    cx = cy = 32;
    if (il) ImageList_GetIconSize(il, &cx, &cy);
}

// Zero without a header, so callers can use the result both as the offset of the first row and as
// a test for a header.
int headerHeight(HWND h) {
    return (styleOf(h) & LVS_NOCOLUMNHEADER) ? 0 : fontHeight(h) + 6;
}
int rowHeight(HWND h, ListViewData* d) {
    int cx, cy;
    iconSize(d->small, cx, cy);
    // iconSize reports 32 for a missing list; without this reset, rows without icons would be as
    // tall as rows with large ones. With a font height of 16 the row is max(20, 2) = 20, and with
    // 32 pixel icons it is max(20, 34) = 34.
    if (!d->small) cy = 0;
    return std::max(fontHeight(h) + 4, cy + 2);
}

// A spacing set by the caller wins on its own axis. Otherwise, with 32 pixel icons and a font
// height of 16, the width is max(56, 75) = 75 and the height 32 + 32 + 10 = 74, which leaves room
// for two label lines.
void cellSize(HWND h, ListViewData* d, int& w, int& hgt) {
    int cx, cy;
    iconSize(d->normal, cx, cy);
    w = d->spaceX ? d->spaceX : std::max(cx + 24, 75);
    hgt = d->spaceY ? d->spaceY : cy + fontHeight(h) * 2 + 10;
}

// Gives the place of an item in client coordinates, relative to the current top row. Items
// scrolled out above get smaller or negative values instead of an empty rectangle, and
// LVM_ENSUREVISIBLE relies on that to see which way to scroll.
RECT itemRect(HWND h, ListViewData* d, int i) {
    RECT cr;
    GetClientRect(h, &cr);
    if (reportView(h)) {
        int rh = rowHeight(h, d);
        int y = headerHeight(h) + (i - d->top) * rh;
        // A row spans the whole client width, whatever the columns add up to, so a click to the
        // right of the last column still hits the item.
        return RECT{0, y, cr.right, y + rh};
    }
    int w, hh;
    cellSize(h, d, w, hh);
    // At least one column, or a window narrower than a cell would cause a division by zero below.
    int cols = std::max(1, static_cast<int>(cr.right / w));
    // With a client width of 300 and cells of 75 there are 4 columns; item 9 with top at 1 lands
    // in row 9 / 4 - 1 = 1 and column 9 % 4 = 1.
    int row = i / cols - d->top, col = i % cols;
    return RECT{col * w, row * hh, col * w + w, row * hh + hh};
}

// Tests the items in order and returns the index of the hit one, or -1. PtInRect leaves out the
// right and bottom edges, so neighbouring items never share a point. flags may be null when the
// caller needs only the index.
int hitItem(HWND h, ListViewData* d, POINT p, UINT* flags) {
    if (flags) *flags = LVHT_NOWHERE;
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
        RECT r = itemRect(h, d, i);
        if (!PtInRect(&r, p)) continue;
        if (flags) {
            int cx, cy;
            iconSize(reportView(h) ? d->small : d->normal, cx, cy);
            // The icon zone is a strip on the left in report view and a band across the top of the
            // cell in icon view. Its height of cy + 4 matches where paintListView starts the
            // label, so change both together.
            bool onIcon = reportView(h) ? (d->small && p.x < r.left + cx + 2) : (p.y < r.top + cy + 4);
            *flags = onIcon ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
        }
        return i;
    }
    return -1;
}

// Replaces only the bits named in mask: an item that is focused and selected, called with state 0
// and mask LVIS_SELECTED, stays focused. The index must be valid, which callers check beforehand.
void setState(HWND h, ListViewData* d, int i, UINT state, UINT mask) {
    LvItem& it = d->items[i];
    UINT old = it.state;
    UINT now = (old & ~mask) | (state & mask);
    // No change means no repaint and no notice, so repeating a request does not send the parent
    // the same notice again.
    if (now == old) return;
    // Stored before the notice goes out, so a parent that reads the item in its handler finds the
    // new state.
    it.state = now;
    InvalidateRect(h, nullptr, TRUE);
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = it.param;
    notifyParent(h, LVN_ITEMCHANGED, &nm.hdr);
}

// The other items are cleared first, so the parent hears of each deselection before the new
// selection. With i at -1 nothing is selected afterwards.
void selectOnly(HWND h, ListViewData* d, int i) {
    for (int k = 0; k < static_cast<int>(d->items.size()); ++k)
        if (k != i && (d->items[k].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            setState(h, d, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (i >= 0) setState(h, d, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void paintListView(HWND h, HDC dc, ListViewData* d) {
    RECT cr;
    GetClientRect(h, &cr);
    HBRUSH bk = CreateSolidBrush(d->bk == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : d->bk);
    FillRect(dc, &cr, bk);
    DeleteObject(bk);
    SelectObject(dc, fontOf(h));
    SetBkMode(dc, TRANSPARENT);
    COLORREF fg = d->text == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : d->text;
    bool report = reportView(h);
    // The header takes the same height that itemRect leaves free above the first visible row.
    // Scrolling moves by whole rows, so no row overlaps it partly.
    if (report && headerHeight(h)) {
        int x = 0;
        for (auto& c : d->columns) {
            RECT hr{x, 0, x + c.width, headerHeight(h)};
            DrawFrameControl(dc, &hr, DFC_BUTTON, DFCS_BUTTONPUSH);
            RECT tr = hr;
            tr.left += 4;
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, c.text.c_str(), -1, &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            x += c.width;
        }
    }
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
        RECT r = itemRect(h, d, i);
        // Skips rows that end at or above the header, or start below the window. Without the first
        // test, rows scrolled out upwards would be drawn over the header.
        if (r.bottom <= (report ? headerHeight(h) : 0) || r.top >= cr.bottom) continue;
        const LvItem& it = d->items[i];
        bool sel = (it.state & LVIS_SELECTED) != 0;
        if (report) {
            int x = 0;
            if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            // Runs once even without columns, so the label still shows, using the full client
            // width.
            for (size_t c = 0; c < std::max<size_t>(1, d->columns.size()); ++c) {
                int w = d->columns.empty() ? cr.right : d->columns[c].width;
                RECT cell{x + 4, r.top, x + w - 2, r.bottom};
                // Only the first column carries the icon. The text then moves right by cx + 2,
                // which leaves 4 pixels between the icon and the text.
                if (c == 0 && d->small && it.image >= 0) {
                    int cx, cy;
                    iconSize(d->small, cx, cy);
                    ImageList_Draw(d->small, it.image, dc, x + 2, r.top + (r.bottom - r.top - cy) / 2,
                                   ILD_TRANSPARENT);
                    cell.left += cx + 2;
                }
                // An item holds texts only up to the highest subitem ever set, so it can have
                // fewer than there are columns.
                if (c < it.text.size())
                    DrawTextW(dc, it.text[c].c_str(), -1, &cell,
                              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
                x += w;
            }
            if (d->exStyle & LVS_EX_GRIDLINES) {
                // The grid line uses the last pixel row inside the item and so adds nothing to the
                // row height.
                RECT line{0, r.bottom - 1, cr.right, r.bottom};
                FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
            }
        } else {
            int cx, cy;
            iconSize(d->normal, cx, cy);
            // Centres the icon in its cell: a 32 pixel icon in a cell 75 wide starts (75 - 32) / 2
            // = 21 pixels in.
            int ix = r.left + (r.right - r.left - cx) / 2;
            if (d->normal && it.image >= 0)
                ImageList_Draw(d->normal, it.image, dc, ix, r.top + 2, ILD_TRANSPARENT);
            RECT tr{r.left + 2, r.top + cy + 4, r.right - 2, r.bottom};
            if (sel) {
                // An item without a label has no label to highlight.
                if (!it.text[0].empty()) {
                    // DT_CALCRECT rewrites the rectangle it is given, so the measuring is done on
                    // a copy and tr stays intact for drawing the label.
                    RECT calc = tr;
                    DrawTextW(dc, it.text[0].c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
                    // Only the measured height is used: the highlight keeps the full label width
                    // and grows with the number of wrapped lines.
                    RECT hl{tr.left, tr.top, tr.right, tr.top + (calc.bottom - calc.top)};
                    FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
                }
                if (d->exStyle & LVS_EX_BORDERSELECT) {
                    // The frame reaches 2 pixels beyond the icon on both sides and ends where the
                    // label begins.
                    RECT ir{ix - 2, r.top, ix + cx + 2, r.top + cy + 4};
                    FrameRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
                }
            }
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            DrawTextW(dc, it.text[0].c_str(), -1, &tr, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        }
    }
}

// max counts the terminating null, so a buffer of 5 receives 4 characters of a longer text and
// then the null. A null buffer or a size of zero or less is left untouched.
void copyOut(const std::wstring& s, LPWSTR out, int max) {
    if (!out || max <= 0) return;
    int k = std::min<int>(max - 1, static_cast<int>(s.size()));
    std::wmemcpy(out, s.c_str(), k);
    out[k] = 0;
}

// item is -1 when the click met no item; the notice is sent all the same, with the point.
void clickNotify(HWND h, UINT code, int item, POINT p) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.ptAction = p;
    notifyParent(h, code, &nm.hdr);
}

// Clicks select and notify, double-clicks activate, arrow keys move the selection.
Handled listViewInput(HWND h, ListViewData* d, UINT msg, WPARAM wp, LPARAM lp) {
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case WM_ERASEBKGND:
            // Reports the background as erased, because paintListView fills the whole client area
            // itself; erasing first would only add flicker.
            return 1;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            SetFocus(h);
            POINT p = lparamPoint(lp);
            int i = hitItem(h, d, p, nullptr);
            // A left click on empty space clears the selection, while a right click there leaves
            // it. The selection changes before the click notice, so the parent's handler already
            // sees the new one.
            if (i >= 0 || msg == WM_LBUTTONDOWN) selectOnly(h, d, i);
            clickNotify(h, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, i, p);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            POINT p = lparamPoint(lp);
            // No selection here: Windows sends an ordinary button-down message before the
            // double-click, and that one has already selected the item.
            clickNotify(h, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, hitItem(h, d, p, nullptr), p);
            return 0;
        }
        case WM_KEYDOWN: {
            // The move starts from the focused item, or the last one if several have focus. With
            // none, cur is -1, so Down in a filled list goes to item 0.
            int cur = -1;
            for (int i = 0; i < n; ++i)
                if (d->items[i].state & LVIS_FOCUSED) cur = i;
            int to = cur;
            if (wp == VK_DOWN || wp == VK_RIGHT)
                to = std::min(n - 1, cur + 1);
            else if (wp == VK_UP || wp == VK_LEFT)
                to = std::max(0, cur - 1);
            else if (wp == VK_HOME)
                to = 0;
            else if (wp == VK_END)
                to = n - 1;
            // At either end the target equals cur, so pressing Down on the last item sends no
            // notices.
            if (to != cur && to >= 0) selectOnly(h, d, to);
            return 0;
        }
        // Tells a dialog to leave the arrow keys to this control instead of moving the focus with
        // them.
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
    }
    return std::nullopt;
}

// Adding, changing, reading and removing items and their texts.
Handled listViewItems(HWND h, ListViewData* d, UINT msg, WPARAM wp, LPARAM lp) {
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case LVM_GETITEMCOUNT:
            return n;
        case LVM_INSERTITEMW: {
            auto* it = reinterpret_cast<LVITEMW*>(lp);
            if (!it) return -1;
            LvItem item;
            if ((it->mask & LVIF_TEXT) && it->pszText) item.text[0] = it->pszText;
            if (it->mask & LVIF_IMAGE) item.image = it->iImage;
            if (it->mask & LVIF_PARAM) item.param = it->lParam;
            // The initial state is stored directly, without setState, so inserting an item sends
            // no LVN_ITEMCHANGED.
            if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
            // An index past the end appends and a negative one inserts at the front. The position
            // really used is returned, and later items move up by one.
            int at = std::clamp(it->iItem, 0, n);
            d->items.insert(d->items.begin() + at, item);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_SETITEMW:
        case LVM_GETITEMW: {
            auto* it = reinterpret_cast<LVITEMW*>(lp);
            if (!it || it->iItem < 0 || it->iItem >= n) return FALSE;
            LvItem& item = d->items[it->iItem];
            size_t sub = static_cast<size_t>(std::max(0, it->iSubItem));
            if (msg == LVM_SETITEMW) {
                if ((it->mask & LVIF_TEXT) && it->pszText) {
                    // Fills the gap with empty texts: setting subitem 3 of an item that has only a
                    // label creates slots 1 to 3, with 1 and 2 empty.
                    if (item.text.size() <= sub) item.text.resize(sub + 1);
                    item.text[sub] = it->pszText;
                }
                if (it->mask & LVIF_IMAGE) item.image = it->iImage;
                if (it->mask & LVIF_PARAM) item.param = it->lParam;
                // Goes through setState so that the parent is told about the change.
                if (it->mask & LVIF_STATE) setState(h, d, it->iItem, it->state, it->stateMask);
                InvalidateRect(h, nullptr, TRUE);
            } else {
                // The text is copied into the caller's buffer and cut to cchTextMax; a subitem
                // that was never set reads as empty.
                if (it->mask & LVIF_TEXT)
                    copyOut(sub < item.text.size() ? item.text[sub] : L"", it->pszText, it->cchTextMax);
                if (it->mask & LVIF_IMAGE) it->iImage = item.image;
                if (it->mask & LVIF_PARAM) it->lParam = item.param;
                if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
            }
            return TRUE;
        }
        case LVM_SETITEMTEXTW:
        case LVM_GETITEMTEXTW: {
            auto* it = reinterpret_cast<LVITEMW*>(lp);
            int i = static_cast<int>(wp);
            if (!it || i < 0 || i >= n) return 0;
            LvItem& item = d->items[i];
            size_t sub = static_cast<size_t>(std::max(0, it->iSubItem));
            if (msg == LVM_SETITEMTEXTW) {
                if (item.text.size() <= sub) item.text.resize(sub + 1);
                // A null text clears the slot here, whereas LVM_SETITEMW leaves the text alone
                // when the pointer is null.
                item.text[sub] = it->pszText ? it->pszText : L"";
                InvalidateRect(h, nullptr, TRUE);
                return TRUE;
            }
            std::wstring s = sub < item.text.size() ? item.text[sub] : L"";
            copyOut(s, it->pszText, it->cchTextMax);
            // Returns the length of what fits, not of the stored text: 7 characters with a buffer
            // of 5 give 4, and a buffer size of 0 gives 0.
            return static_cast<LRESULT>(std::min<size_t>(s.size(), std::max(0, it->cchTextMax - 1)));
        }
        case LVM_DELETEITEM: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.lParam = d->items[i].param;
            // Sent while the item still exists and with its lParam, so the parent can release what
            // it attached to the item.
            notifyParent(h, LVN_DELETEITEM, &nm.hdr);
            d->items.erase(d->items.begin() + i);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            // One notice with index -1 stands for all items; there is no LVN_DELETEITEM for each
            // of them.
            nm.iItem = -1;
            notifyParent(h, LVN_DELETEALLITEMS, &nm.hdr);
            d->items.clear();
            // Without this, items added later would be laid out from the old scroll position, with
            // the first ones above the window.
            d->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    }
    return std::nullopt;
}

// Item states: searching, setting and reading them, hit testing and scrolling into view.
Handled listViewStates(HWND h, ListViewData* d, UINT msg, WPARAM wp, LPARAM lp) {
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case LVM_GETNEXTITEM: {
            // The cast to LONG brings back a start of -1, which makes the search begin at item 0.
            // The start item itself is never returned.
            int start = static_cast<int>(static_cast<LONG>(wp));
            UINT flags = static_cast<UINT>(lp);
            for (int i = start + 1; i < n; ++i) {
                if (flags == LVNI_ALL) return i;
                if ((flags & LVNI_SELECTED) && (d->items[i].state & LVIS_SELECTED)) return i;
                if ((flags & LVNI_FOCUSED) && (d->items[i].state & LVIS_FOCUSED)) return i;
            }
            return -1;
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<LVITEMW*>(lp);
            if (!it) return FALSE;
            int i = static_cast<int>(static_cast<LONG>(wp));
            // Index -1 addresses every item; each one that really changes sends its own notice.
            if (i == -1) {
                for (int k = 0; k < n; ++k) setState(h, d, k, it->state, it->stateMask);
                return TRUE;
            }
            if (i < 0 || i >= n) return FALSE;
            setState(h, d, i, it->state, it->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            int i = static_cast<int>(wp);
            return i < 0 || i >= n ? 0 : (d->items[i].state & static_cast<UINT>(lp));
        }
        case LVM_HITTEST: {
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(lp);
            if (!ht) return -1;
            ht->iItem = hitItem(h, d, ht->pt, &ht->flags);
            ht->iSubItem = 0;
            return ht->iItem;
        }
        case LVM_SUBITEMHITTEST: {
            // The item as LVM_HITTEST finds it, and in report view the column under the point.
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(lp);
            if (!ht) return -1;
            ht->iItem = hitItem(h, d, ht->pt, &ht->flags);
            ht->iSubItem = 0;
            if (ht->iItem >= 0 && reportView(h)) {
                // Walks the columns from the left, counting each left edge in and each right edge
                // out: with widths 100 and 50, x = 120 gives column 1. To the right of the last
                // column the subitem stays 0.
                int x = 0;
                for (size_t c = 0; c < d->columns.size(); ++c) {
                    if (ht->pt.x >= x && ht->pt.x < x + d->columns[c].width) {
                        ht->iSubItem = static_cast<int>(c);
                        break;
                    }
                    x += d->columns[c].width;
                }
            }
            return ht->iItem;
        }
        case LVM_GETTOPINDEX:
            return reportView(h) ? d->top : 0;
        case LVM_GETCOUNTPERPAGE: {
            RECT cr;
            GetClientRect(h, &cr);
            // Counts only rows that fit completely: a client height of 200, a header of 22 and
            // rows of 20 give 178 / 20 = 8.
            if (reportView(h))
                return std::max(0, static_cast<int>((cr.bottom - headerHeight(h)) / rowHeight(h, d)));
            return n;
        }
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            int i = static_cast<int>(wp);
            if (!r || i < 0 || i >= n) return FALSE;
            *r = itemRect(h, d, i);
            return TRUE;
        }
        case LVM_ENSUREVISIBLE: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            RECT cr, r = itemRect(h, d, i);
            GetClientRect(h, &cr);
            int step = reportView(h) ? rowHeight(h, d) : (r.bottom - r.top);
            // Scrolls one row at a time and takes the rectangle again after each step, because
            // itemRect depends on d->top.
            while (r.top < (reportView(h) ? headerHeight(h) : 0) && d->top > 0) {
                --d->top;
                r = itemRect(h, d, i);
            }
            // With rows of 20, no header and a height of 100, item 7 starts at 140; top rises to
            // 3, where the row covers 80 to 100 and fits. The test on r.top ends the loop even
            // when the item is taller than the window.
            while (r.bottom > cr.bottom && step > 0 && r.top > 0) {
                ++d->top;
                r = itemRect(h, d, i);
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    }
    return std::nullopt;
}

// The report view's columns.
Handled listViewColumns(HWND h, ListViewData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case LVM_INSERTCOLUMNW: {
            auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
            if (!c) return -1;
            LvColumn col;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_WIDTH) col.width = c->cx;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            // An index past the last column appends; the position used is returned.
            int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(d->columns.size()));
            d->columns.insert(d->columns.begin() + at, col);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LVM_GETCOLUMNWIDTH: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= static_cast<int>(d->columns.size())) return 0;
            return d->columns[static_cast<size_t>(i)].width;
        }
        case LVM_DELETECOLUMN: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            d->columns.erase(d->columns.begin() + i);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SETCOLUMNWIDTH: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            // The width is the signed low word, so the autosize values, which are negative,
            // survive: an lp of -1 gives 0xFFFF and reads as -1.
            int w = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))));
            if (w < 0) {
                // Autosize: the widest text of the column.
                HDC dc = CreateCompatibleDC(nullptr);
                // Text can only be measured with the control's font selected, hence the temporary
                // memory DC.
                SelectObject(dc, fontOf(h));
                // The header text sets the minimum, so an empty list still gets a readable column;
                // 12 pixels are added as margin.
                w = textWidth(dc, d->columns[i].text) + 12;
                for (auto& it : d->items)
                    if (static_cast<size_t>(i) < it.text.size())
                        w = std::max(w, textWidth(dc, it.text[i]) + 12);
                DeleteDC(dc);
            }
            d->columns[i].width = w;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    }
    return std::nullopt;
}

// Image lists, extended styles, colours and icon spacing.
Handled listViewLooks(HWND h, ListViewData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case LVM_SETIMAGELIST: {
            // Read before the assignment below, since the previous list is the message's result.
            HIMAGELIST old = wp == LVSIL_SMALL ? d->small : d->normal;
            (wp == LVSIL_SMALL ? d->small : d->normal) = reinterpret_cast<HIMAGELIST>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wp == LVSIL_SMALL ? d->small : d->normal);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d->exStyle;
            // A mask of zero means that all styles are replaced. Otherwise only the masked bits
            // change: with LVS_EX_GRIDLINES as mask and lp 0, the grid lines go and the other
            // styles stay.
            DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
            d->exStyle = (d->exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case LVM_SETBKCOLOR:
            d->bk = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case LVM_SETTEXTCOLOR:
            d->text = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case LVM_SETTEXTBKCOLOR:
            d->textBk = static_cast<COLORREF>(lp);
            return TRUE;
        case LVM_SETICONSPACING: {
            // Returns the stored values, so the result is 0 while the spacing is still automatic.
            LRESULT old = MAKELONG(static_cast<WORD>(d->spaceX), static_cast<WORD>(d->spaceY));
            d->spaceX = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
            d->spaceY = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)));
            // An lp of -1 makes both words negative; they become 0, which brings back the
            // automatic spacing.
            if (d->spaceX < 0) d->spaceX = 0;
            if (d->spaceY < 0) d->spaceY = 0;
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
    }
    return std::nullopt;
}

}  // namespace

// Without a record for the window the answer is 0 and nothing else runs, so the handlers can use d
// without checking it.
LRESULT listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ListViewData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintListView(h, dc, d); });
    // A handler's result counts as handled even when it is 0 or FALSE; only std::nullopt passes
    // the message on, in the end to DefWindowProcW.
    if (auto r = listViewInput(h, d, msg, wp, lp)) return *r;
    if (auto r = listViewItems(h, d, msg, wp, lp)) return *r;
    if (auto r = listViewStates(h, d, msg, wp, lp)) return *r;
    if (auto r = listViewColumns(h, d, msg, wp, lp)) return *r;
    if (auto r = listViewLooks(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
