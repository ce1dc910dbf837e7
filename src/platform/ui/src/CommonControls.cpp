// Tab control, tooltip, list view (icon and report views), image lists and menus.
#include <algorithm>

#include "ControlUtil.h"
#include "Handle.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

// ---- image lists ----------------------------------------------------------------------------
struct ImageList {
    // Size in pixels shared by all images of the list. ImageList_Create replaces both defaults and
    // rejects values of zero or less, so loops that step by cx do advance.
    int cx = 16, cy = 16;
    // Set from ILC_MASK at creation. It decides whether ImageList_Draw uses the masks; the
    // functions that add images store masks whatever its value.
    bool masked = false;
    // Parallel vectors: masks[i] belongs to images[i], so each insertion or removal must touch
    // both. A mask entry may be null, an image added without one. The struct has no destructor, so
    // the bitmaps must be deleted by hand before an entry goes away.
    std::vector<HBITMAP> images, masks;
};
namespace {
// Maps handle ids to lists. The map is allocated once and never freed, so it stays usable while
// other static objects are being destroyed at exit.
std::map<std::uint32_t, std::unique_ptr<ImageList>>& imageLists() {
    static auto* m = new std::map<std::uint32_t, std::unique_ptr<ImageList>>;
    return *m;
}
// Next id to hand out. It only grows, in steps of 4, so the handle of a destroyed list is not soon
// given to a new one.
std::uint32_t g_nextList = 0x30000;
// Returns null for an unknown or destroyed handle. Callers here take DOVA_UI_LOCK first and keep
// it while they use the pointer, because ImageList_Destroy frees the object behind it.
ImageList* findList(HIMAGELIST h) {
    auto it = imageLists().find(handleId(h));
    return it == imageLists().end() ? nullptr : it->second.get();
}
// Copies a w by h rectangle of src, starting at x, y, into a new bitmap that the caller owns. The
// source is left unchanged, so image lists can keep the copy while the application deletes its own
// bitmap.
HBITMAP copyPart(HBITMAP src, int x, int y, int w, int h) {
    HBITMAP out = CreateCompatibleBitmap(nullptr, w, h);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, out);
    BitBlt(b, 0, 0, w, h, a, x, y, SRCCOPY);
    // The old objects go back in before the DCs are deleted, so that out is no longer selected
    // anywhere when the caller receives it.
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    return out;
}
}  // namespace
}  // namespace dova::ui::detail

using namespace dova::ui::detail;

// The last two parameters, the initial and growth counts in the Win32 signature, are ignored
// because the vectors grow as needed.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    DOVA_UI_LOCK;
    auto il = std::make_unique<ImageList>();
    il->cx = cx;
    il->cy = cy;
    il->masked = (flags & ILC_MASK) != 0;
    std::uint32_t id = g_nextList;
    g_nextList += 4;
    imageLists()[id] = std::move(il);
    return handleFrom<HIMAGELIST>(id);
}

// Deletes the bitmaps first and then erases the map entry, which frees the ImageList. The handle
// is invalid from then on, and a second call returns FALSE.
BOOL ImageList_Destroy(HIMAGELIST h) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il) return FALSE;
    for (HBITMAP b : il->images) DeleteObject(b);
    for (HBITMAP b : il->masks)
        if (b) DeleteObject(b);
    imageLists().erase(handleId(h));
    return TRUE;
}

// Cuts image, and mask at the same offsets, into tiles of the list's size and stores copies.
// Returns the index of the first new tile, or -1 if the list is unknown, the bitmap can't be read
// or it is narrower than one tile.
int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    BITMAP bm{};
    if (!il || !GetObjectW(image, sizeof bm, &bm)) return -1;
    int first = static_cast<int>(il->images.size());
    // A wide bitmap holds several images side by side.
    for (int x = 0; x + il->cx <= bm.bmWidth; x += il->cx) {
        // Leftover pixels at the right are dropped: a bitmap 40 wide with cx 16 gives tiles at 0
        // and 16, since 32 + 16 exceeds 40.
        il->images.push_back(copyPart(image, x, 0, il->cx, il->cy));
        il->masks.push_back(mask ? copyPart(mask, x, 0, il->cx, il->cy) : nullptr);
    }
    return static_cast<int>(il->images.size()) > first ? first : -1;
}

// Like ImageList_Add, but derives each tile's mask from the pixels that equal maskColor instead of
// taking a second bitmap.
int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF maskColor) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    BITMAP bm{};
    if (!il || !GetObjectW(image, sizeof bm, &bm)) return -1;
    int first = static_cast<int>(il->images.size());
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, image);
    for (int x = 0; x + il->cx <= bm.bmWidth; x += il->cx) {
        HBITMAP img = copyPart(image, x, 0, il->cx, il->cy);
        // One bit per pixel, where white (1) means transparent and black (0) means opaque.
        // ImageList_Draw depends on this polarity.
        HBITMAP mask = CreateBitmap(il->cx, il->cy, 1, 1, nullptr);
        HDC md = CreateCompatibleDC(nullptr), id = CreateCompatibleDC(nullptr);
        HGDIOBJ om = SelectObject(md, mask), oi = SelectObject(id, img);
        for (int yy = 0; yy < il->cy; ++yy)
            for (int xx = 0; xx < il->cx; ++xx) {
                // The top byte of maskColor is cleared because GetPixel returns a plain RGB value
                // with that byte zero, and flag bits there would prevent a match.
                bool key = GetPixel(src, x + xx, yy) == (maskColor & 0xFFFFFF);
                SetPixel(md, xx, yy, key ? RGB(255, 255, 255) : 0);
                if (key) SetPixel(id, xx, yy, 0);  // masked pixels go black in the image, as the control does
            }
        // Both bitmaps are deselected before they enter the list, since a bitmap still selected
        // into a DC can't be deleted or used freely later.
        SelectObject(md, om);
        SelectObject(id, oi);
        DeleteDC(md);
        DeleteDC(id);
        il->images.push_back(img);
        il->masks.push_back(mask);
    }
    SelectObject(src, old);
    DeleteDC(src);
    return static_cast<int>(il->images.size()) > first ? first : -1;
}

// Scales the icon to the list's size and either replaces the entry at index or, when index is
// negative or past the end, appends it. Returns the index used, or -1 on failure.
int ImageList_ReplaceIcon(HIMAGELIST h, int index, HICON icon) {
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return -1;
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    // GetIconInfo creates two bitmaps that the caller must delete, so this early exit frees them
    // too. An icon without a colour bitmap is refused, as there would be no image to store.
    if (!il || !ii.hbmColor) {
        DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        return -1;
    }
    HBITMAP img = CreateCompatibleBitmap(nullptr, il->cx, il->cy);
    HBITMAP mask = CreateBitmap(il->cx, il->cy, 1, 1, nullptr);
    BITMAP bm{};
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
    HGDIOBJ os = SelectObject(s, ii.hbmColor), od = SelectObject(d, img);
    StretchBlt(d, 0, 0, il->cx, il->cy, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    // The same DC pair is reused for the mask, scaled from the same source size so that it lines
    // up with the image.
    SelectObject(s, ii.hbmMask);
    SelectObject(d, mask);
    StretchBlt(d, 0, 0, il->cx, il->cy, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    // Restoring the original objects releases the icon's bitmaps and the new ones from the DCs;
    // only then can the former be deleted and the latter be stored.
    SelectObject(s, os);
    SelectObject(d, od);
    DeleteDC(s);
    DeleteDC(d);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    if (index < 0 || index >= static_cast<int>(il->images.size())) {
        il->images.push_back(img);
        il->masks.push_back(mask);
        return static_cast<int>(il->images.size()) - 1;
    }
    // The old pair is deleted before it is overwritten, because the vectors hold bare handles and
    // the bitmaps would otherwise leak.
    DeleteObject(il->images[index]);
    if (il->masks[index]) DeleteObject(il->masks[index]);
    il->images[index] = img;
    il->masks[index] = mask;
    return index;
}

// A negative index empties the list but keeps its handle valid. Removing a single entry moves the
// later ones down by one, so indexes that callers have stored beyond it then refer to different
// images.
BOOL ImageList_Remove(HIMAGELIST h, int index) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il) return FALSE;
    if (index < 0) {
        for (HBITMAP b : il->images) DeleteObject(b);
        for (HBITMAP b : il->masks)
            if (b) DeleteObject(b);
        il->images.clear();
        il->masks.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(il->images.size())) return FALSE;
    DeleteObject(il->images[index]);
    if (il->masks[index]) DeleteObject(il->masks[index]);
    il->images.erase(il->images.begin() + index);
    il->masks.erase(il->masks.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    return il ? static_cast<int>(il->images.size()) : 0;
}

// Writes nothing on failure. iconSize in the list view code relies on this to keep its 32 by 32
// default when the handle is unknown.
BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il || !cx || !cy) return FALSE;
    *cx = il->cx;
    *cy = il->cy;
    return TRUE;
}

// Draws one image at its own size with its top left corner at x, y. Masked drawing takes two
// blits: the first cuts a black hole in the destination, the second ORs the image into it.
BOOL ImageList_Draw(HIMAGELIST h, int index, HDC hdc, int x, int y, UINT style) {
    DOVA_UI_LOCK;
    ImageList* il = findList(h);
    if (!il || index < 0 || index >= static_cast<int>(il->images.size())) return FALSE;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old;
    // Three conditions must hold for transparency: a list created with ILC_MASK, an entry that has
    // a mask, and ILD_TRANSPARENT in the style. Otherwise the image is copied as an opaque
    // rectangle.
    bool useMask = il->masked && il->masks[index] && (style & ILD_TRANSPARENT);
    if (useMask) {
        old = SelectObject(mem, il->masks[index]);
        // A monochrome source takes its colours from the destination DC: 0 bits become the text
        // colour and 1 bits the background colour. Black and white are set so that SRCAND clears
        // the opaque pixels and keeps the transparent ones.
        COLORREF t = SetTextColor(hdc, 0), b = SetBkColor(hdc, RGB(255, 255, 255));
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCAND);
        // The caller's colours are put back at once, since the DC belongs to the caller and later
        // text output depends on them.
        SetTextColor(hdc, t);
        SetBkColor(hdc, b);
        SelectObject(mem, il->images[index]);
        // The OR leaves the background intact only where the image is black under the transparent
        // part of the mask, which is why ImageList_AddMasked blackens those pixels.
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCPAINT);
    } else {
        old = SelectObject(mem, il->images[index]);
        BitBlt(hdc, x, y, il->cx, il->cy, mem, 0, 0, SRCCOPY);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    return TRUE;
}

namespace dova::ui::detail {

// ---- tab control ----------------------------------------------------------------------------------
namespace {
struct TabItem {
    std::wstring text;
    LPARAM param = 0;
    // -1 means no image.
    int image = -1;
};
struct TabData : ControlData {
    std::vector<TabItem> items;
    // Index of the selected tab, or -1 when there are no tabs. Insertion and deletion adjust it so
    // that the same tab stays selected.
    int cur = -1;
    // Size set by TCM_SETITEMSIZE; 0 means computed from font and text. fixedW runs along the
    // strip and fixedH across it, in vertical mode too.
    int fixedW = 0, fixedH = 0;
};

bool vertical(HWND h) {
    return (styleOf(h) & TCS_VERTICAL) != 0;
}
bool farSide(HWND h) {
    return (styleOf(h) & TCS_BOTTOM) != 0;
}  // bottom, or right when vertical

// Extent of the tab strip across its direction: the height of horizontal tabs and the width of
// vertical ones. tabRect and displayRect both use it, so tabs and page area meet without a gap.
int tabThickness(HWND h, TabData* d) {
    return d->fixedH ? d->fixedH : fontHeight(h) + 8;
}

// Walks the tabs from the first one and adds up their lengths, since each position depends on the
// widths before it. Returns an empty rectangle when i is out of range.
RECT tabRect(HWND h, TabData* d, int i) {
    RECT cr;
    GetClientRect(h, &cr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    // The strip starts 2 pixels in, which leaves room for the selected tab, painted 2 pixels
    // larger on each side.
    int pos = 2;
    int t = tabThickness(h, d);
    RECT r{};
    for (int k = 0; k <= i && k < static_cast<int>(d->items.size()); ++k) {
        // With text 40 wide and no fixed width, a tab is 56 long, so tab 0 spans 2 to 58 and tab 1
        // starts at 58.
        int len = d->fixedW ? d->fixedW : textWidth(dc, d->items[k].text) + 16;
        if (vertical(h))
            len = d->fixedW ? d->fixedW : fontHeight(h) + 8 + textWidth(dc, d->items[k].text) / 2;
        if (k == i) {
            // Position along the strip comes from pos and len; across it, the tab fills the
            // thickness t against the near edge, or against the far edge with TCS_BOTTOM.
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

// Turns a control rectangle into the page area by removing the strip from one side and then a 2
// pixel border all round. TCM_ADJUSTRECT with a nonzero wp performs the exact reverse, so the two
// must be changed together.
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

// Uses the same rectangles as painting, without the enlargement of the selected tab. Returns -1
// when p is on no tab.
int tabHit(HWND h, TabData* d, POINT p) {
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
        RECT r = tabRect(h, d, i);
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}
}  // namespace

// Keeps the tab list and the selection, and tells the parent about changes made with the mouse.
// Changes made by message are not reported.
LRESULT tabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<TabData>(h);
    if (!d) return 0;
    // Count before the message is handled; cases that insert or delete still use this old value
    // afterwards.
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT cr;
            GetClientRect(h, &cr);
            FillRect(dc, &cr, GetSysColorBrush(COLOR_BTNFACE));
            RECT body = displayRect(h, d, cr);
            // Undoes the 2 pixel inset of displayRect, so the raised frame runs around the page
            // area and touches the tab strip.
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
            EndPaint(h, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int i = tabHit(h, d, lparamPoint(lp));
            if (!(styleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
            // A click beside the tabs or on the current one sends no notification, though it may
            // still have moved the focus.
            if (i < 0 || i == d->cur) return 0;
            NMHDR hdr{};
            // The parent is asked before cur changes, so during TCN_SELCHANGING it still reads the
            // old selection, and during TCN_SELCHANGE the new one. It can save the old page first
            // and then show the new one.
            if (notifyParentResult(h, TCN_SELCHANGING, &hdr)) return 0;  // the parent refused
            d->cur = i;
            InvalidateRect(h, nullptr, TRUE);
            NMHDR hdr2{};
            notifyParent(h, TCN_SELCHANGE, &hdr2);
            return 0;
        }
        case TCM_GETITEMCOUNT:
            return n;
        case TCM_INSERTITEMW: {
            auto* ti = reinterpret_cast<TCITEMW*>(lp);
            if (!ti) return -1;
            // Positions outside the list are clamped, so a large index appends.
            int at = std::clamp(static_cast<int>(wp), 0, n);
            TabItem item;
            if ((ti->mask & TCIF_TEXT) && ti->pszText) item.text = ti->pszText;
            if (ti->mask & TCIF_PARAM) item.param = ti->lParam;
            if (ti->mask & TCIF_IMAGE) item.image = ti->iImage;
            d->items.insert(d->items.begin() + at, item);
            // The first tab becomes selected by itself. Otherwise an insertion at or before the
            // selected tab shifts it: with cur 1 and at 0, cur becomes 2 and still names the same
            // tab.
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
                    // cchTextMax includes the terminator: with 4 and the text Files, k is 3 and
                    // the caller receives Fil plus a zero.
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
            // When the selected tab goes, its right neighbour takes over, or the new last tab if
            // there is none. With n 3 and both cur and i at 2, min(2, 1) selects tab 1.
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
        case TCM_GETCURSEL:
            return d->cur;
        case TCM_SETCURSEL:
        case TCM_SETCURFOCUS: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return -1;
            // Returns the previous selection and sends no TCN_SELCHANGING or TCN_SELCHANGE, so a
            // parent may set the selection from its own handler without looping.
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
                // The border is added back first and the strip next, on the side where displayRect
                // took it away. With t 24, a top of 26 becomes 24 and then 0.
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
            // Returns the old sizes in the format lp uses, width in the low word and height in the
            // high word. Passing 0 for either returns to the computed size.
            LRESULT old = MAKELONG(static_cast<WORD>(d->fixedW), static_cast<WORD>(d->fixedH));
            d->fixedW = LOWORD(static_cast<DWORD_PTR>(lp));
            d->fixedH = HIWORD(static_cast<DWORD_PTR>(lp));
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case TCM_HITTEST: {
            struct Hit {
                POINT pt;
                UINT flags;
            };
            auto* hit = reinterpret_cast<Hit*>(lp);
            return hit ? tabHit(h, d, hit->pt) : -1;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- tooltip ----------------------------------------------------------------------------------
namespace {
// One registered area. Tools are identified by the pair hwnd and id, and hwnd also receives the
// notifications.
struct Tool {
    UINT flags;
    HWND hwnd;
    // With TTF_IDISHWND this holds a window handle, and that window's whole client area is the
    // tool; rect is then unused.
    UINT_PTR id;
    RECT rect;
    std::wstring text;
    // True when the text is requested from hwnd by TTN_NEEDTEXTW each time the tip is about to
    // show.
    bool callback;
};
struct TipData : ControlData {
    std::vector<Tool> tools;
    bool active = true;
    // CLR_INVALID stands for the system tooltip colour, looked up at each paint.
    COLORREF bk = CLR_INVALID, fg = CLR_INVALID;
    // Values of zero or less mean one line without wrapping. showTip and WM_PAINT must test it the
    // same way, or the window size won't fit the text.
    int maxWidth = -1;
    // An index into tools, so it becomes stale when tools are erased; TTM_DELTOOLW resets it for
    // that reason.
    int hot = -1;  // tool under the mouse
    bool shown = false;
    // The text that showTip measured, kept so that WM_PAINT draws the same string without asking
    // the parent again.
    std::wstring showing;
};
constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;

// Finds the first tool under the point, which is in client coordinates of hwnd, the window that
// got the mouse message. Where tools overlap, the one added earlier wins. Returns -1 if there is
// none.
int toolAt(TipData* d, HWND hwnd, POINT clientPt) {
    for (int i = 0; i < static_cast<int>(d->tools.size()); ++i) {
        const Tool& t = d->tools[i];
        if (t.flags & TTF_IDISHWND) {
            HWND target = reinterpret_cast<HWND>(t.id);
            if (target != hwnd) continue;
            RECT r;
            GetClientRect(target, &r);
            if (PtInRect(&r, clientPt)) return i;
        } else if (t.hwnd == hwnd && PtInRect(&t.rect, clientPt)) {
            return i;
        }
    }
    return -1;
}

void hideTip(HWND h, TipData* d) {
    // Also cancels a tip that is still waiting for its delay. This runs even when no tip is
    // visible, so moving off a tool in time prevents the tip.
    KillTimer(h, kShowTimer);
    if (d->shown) {
        d->shown = false;
        ShowWindow(h, SW_HIDE);
        NMHDR hdr{};
        // TTN_POP goes to the owner of the hot tool, so callers that change hot must call this
        // first if the old owner is to be told.
        if (d->hot >= 0 && d->hot < static_cast<int>(d->tools.size())) {
            hdr.hwndFrom = h;
            hdr.idFrom = d->tools[d->hot].id;
            hdr.code = TTN_POP;
            SendMessageW(d->tools[d->hot].hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
        }
    }
}

// Shows or refreshes the tip of the hot tool: gets the text, measures it, then sizes and places
// the window near the cursor. Does nothing if no tool is hot or the control is inactive.
void showTip(HWND h, TipData* d) {
    if (d->hot < 0 || d->hot >= static_cast<int>(d->tools.size()) || !d->active) return;
    Tool& t = d->tools[d->hot];
    std::wstring text = t.text;
    if (t.callback) {
        NMTTDISPINFOW di{};
        di.hdr.hwndFrom = h;
        di.hdr.idFrom = t.id;
        di.hdr.code = TTN_NEEDTEXTW;
        di.uFlags = t.flags;
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
        // The parent may answer with a pointer or fill szText. LPSTR_TEXTCALLBACKW is a marker
        // value and not a string, so it must be ruled out before the pointer is read.
        text = di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW ? std::wstring(di.lpszText)
                                                                 : std::wstring(di.szText);
    }
    if (text.empty()) return;
    d->showing = text;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    // Without a maximum width, 10000 is just a generous limit; DT_CALCRECT then shrinks the
    // rectangle to the text.
    RECT calc{0, 0, d->maxWidth > 0 ? d->maxWidth : 10000, 0};
    DrawTextW(dc, text.c_str(), -1, &calc,
              DT_CALCRECT | (d->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
    DeleteDC(dc);
    POINT p;
    GetCursorPos(&p);
    // The extra 8 and 6 pixels match the inset of 4 and 3 on each side in WM_PAINT. The offset
    // below the cursor keeps the tip from covering what it describes.
    SetWindowPos(h, HWND_TOPMOST, p.x + 2, p.y + 20, calc.right + 8, calc.bottom + 6, SWP_NOACTIVATE);
    d->shown = true;
    // SW_SHOWNA, like SWP_NOACTIVATE above, shows the tip without taking activation from the
    // window the user is working in.
    ShowWindow(h, SW_SHOWNA);
    InvalidateRect(h, nullptr, TRUE);
}
}  // namespace

LRESULT tooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<TipData>(h);
    if (!d) return 0;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            // This brush is created here and deleted after use, unlike the stock brush used for
            // the frame.
            HBRUSH bk = CreateSolidBrush(d->bk == CLR_INVALID ? GetSysColor(COLOR_INFOBK) : d->bk);
            FillRect(dc, &r, bk);
            DeleteObject(bk);
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            SelectObject(dc, fontOf(h));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, d->fg == CLR_INVALID ? GetSysColor(COLOR_INFOTEXT) : d->fg);
            InflateRect(&r, -4, -3);
            DrawTextW(dc, d->showing.c_str(), -1, &r,
                      (d->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
            EndPaint(h, &ps);
            return 0;
        }
        case TTM_ADDTOOLW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return FALSE;
            // The marker is compared by address before any text is copied, because reading it as a
            // string would fail.
            Tool t{ti->uFlags, ti->hwnd, ti->uId, ti->rect, L"", ti->lpszText == LPSTR_TEXTCALLBACKW};
            if (!t.callback && ti->lpszText) t.text = ti->lpszText;
            d->tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            auto& v = d->tools;
            v.erase(std::remove_if(v.begin(), v.end(),
                                   [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; }),
                    v.end());
            // Erasing shifts the indexes, so hot can't be kept. It is cleared before hideTip,
            // which then hides the window but sends no TTN_POP, as the tool at that index may be
            // another one.
            d->hot = -1;
            hideTip(h, d);
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            for (auto& t : d->tools)
                if (t.hwnd == ti->hwnd && t.id == ti->uId) t.rect = ti->rect;
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            for (auto& t : d->tools)
                if (t.hwnd == ti->hwnd && t.id == ti->uId) {
                    t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
                    t.text = !t.callback && ti->lpszText ? ti->lpszText : L"";
                }
            // A visible tip is shown again so that the window is measured anew for the changed
            // text.
            if (d->shown) showTip(h, d);
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(d->tools.size());
        case TTM_ACTIVATE:
            d->active = wp != 0;
            if (!d->active) hideTip(h, d);
            return 0;
        case TTM_SETTIPBKCOLOR:
            d->bk = static_cast<COLORREF>(wp);
            return 0;
        case TTM_SETTIPTEXTCOLOR:
            d->fg = static_cast<COLORREF>(wp);
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            int old = d->maxWidth;
            d->maxWidth = static_cast<int>(lp);
            return old;
        }
        case TTM_SETDELAYTIME:
            return 0;
        case TTM_POP:
            hideTip(h, d);
            return 0;
        case TTM_UPDATE:
            if (d->shown) showTip(h, d);
            return 0;
        // The application forwards mouse messages here, and the control decides from them when a
        // tip starts and ends.
        case TTM_RELAYEVENT: {
            auto* m = reinterpret_cast<MSG*>(lp);
            if (!m || !d->active) return 0;
            if (m->message == WM_MOUSEMOVE) {
                int i = toolAt(d, m->hwnd, lparamPoint(m->lParam));
                // Acts only when the tool changes, so moving within one tool doesn't restart the
                // 500 ms delay. The old tip is hidden while hot still names its tool; the timer is
                // set afterwards, since hideTip would kill it.
                if (i != d->hot) {
                    hideTip(h, d);
                    d->hot = i;
                    if (i >= 0) SetTimer(h, kShowTimer, 500, nullptr);
                }
            } else if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN ||
                       m->message == WM_MBUTTONDOWN || m->message == WM_MOUSELEAVE) {
                // A click hides the tip but leaves hot alone, so it doesn't return while the mouse
                // stays on that tool. Leaving the window clears hot, and coming back starts the
                // delay again.
                hideTip(h, d);
                if (m->message == WM_MOUSELEAVE) d->hot = -1;
            }
            return 0;
        }
        case WM_TIMER:
            if (wp == kShowTimer) {
                // Windows timers repeat, so it is stopped at once to make the delay fire a single
                // time.
                KillTimer(h, kShowTimer);
                showTip(h, d);
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- list view ----------------------------------------------------------------------------------
namespace {
struct LvItem {
    // One string per column, with element 0 as the item's own label. It starts with one empty
    // string and only grows, so text[0] may be read without a check, while higher columns need a
    // size check.
    std::vector<std::wstring> text{L""};
    int image = -1;
    LPARAM param = 0;
    // LVIS_ bits. After insertion they are changed through setState, so that the parent is
    // notified.
    UINT state = 0;
};
struct LvColumn {
    std::wstring text;
    int width = 100;
    int fmt = LVCFMT_LEFT;
};
struct ListViewData : ControlData {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    // Handles supplied by the application. The control draws with them but doesn't destroy them.
    HIMAGELIST normal = nullptr, small = nullptr;
    DWORD exStyle = 0;
    COLORREF bk = CLR_INVALID, text = CLR_INVALID, textBk = CLR_INVALID;
    // Icon cell size from LVM_SETICONSPACING; 0 means computed by cellSize.
    int spaceX = 0, spaceY = 0;
    // Counts item rows in report view and rows of cells in icon view, not pixels or, in icon view,
    // items.
    int top = 0;  // first visible row
};

// All other view types are laid out and painted as icons.
bool reportView(HWND h) {
    return (styleOf(h) & LVS_TYPEMASK) == LVS_REPORT;
}

// Falls back to 32 by 32 without a list, which keeps the icon area of icon view the same size when
// no images are set.
void iconSize(HIMAGELIST il, int& cx, int& cy) {
    cx = cy = 32;
    if (il) ImageList_GetIconSize(il, &cx, &cy);
}

// Returns 0 when the header is turned off, so callers can use it both as an offset and as a test.
int headerHeight(HWND h) {
    return (styleOf(h) & LVS_NOCOLUMNHEADER) ? 0 : fontHeight(h) + 6;
}
int rowHeight(HWND h, ListViewData* d) {
    int cx, cy;
    iconSize(d->small, cx, cy);
    // The 32 pixel fallback would make text rows too tall, so without a small list the font alone
    // decides. With font height 16 a row is 20 high, and 34 with icons of 32.
    if (!d->small) cy = 0;
    return std::max(fontHeight(h) + 4, cy + 2);
}

void cellSize(HWND h, ListViewData* d, int& w, int& hgt) {
    int cx, cy;
    iconSize(d->normal, cx, cy);
    // With the fallback icon and font height 16, a cell is max(56, 75) = 75 wide and 32 + 32 + 10
    // = 74 high, room for the icon and two lines of label.
    w = d->spaceX ? d->spaceX : std::max(cx + 24, 75);
    hgt = d->spaceY ? d->spaceY : cy + fontHeight(h) * 2 + 10;
}

// Computes an item's rectangle in client coordinates. Painting, hit testing and scrolling all use
// it, so they agree. Items scrolled out above get negative or header-covered positions.
RECT itemRect(HWND h, ListViewData* d, int i) {
    RECT cr;
    GetClientRect(h, &cr);
    if (reportView(h)) {
        int rh = rowHeight(h, d);
        int y = headerHeight(h) + (i - d->top) * rh;
        return RECT{0, y, cr.right, y + rh};
    }
    int w, hh;
    cellSize(h, d, w, hh);
    // At least one column, so the division below is valid in a very narrow window. With a width of
    // 300 and cells of 75 by 74 there are 4 columns, and item 6 lands in row 1, column 2, at 150,
    // 74.
    int cols = std::max(1, static_cast<int>(cr.right / w));
    int row = i / cols - d->top, col = i % cols;
    return RECT{col * w, row * hh, col * w + w, row * hh + hh};
}

// Returns the first item whose rectangle contains p, or -1. The flags pointer is optional and, for
// a miss, receives LVHT_NOWHERE.
int hitItem(HWND h, ListViewData* d, POINT p, UINT* flags) {
    if (flags) *flags = LVHT_NOWHERE;
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
        RECT r = itemRect(h, d, i);
        if (!PtInRect(&r, p)) continue;
        if (flags) {
            int cx, cy;
            iconSize(reportView(h) ? d->small : d->normal, cx, cy);
            // Report view splits icon and label by x, icon view by y. Without a small image list a
            // report row counts entirely as label.
            bool onIcon = reportView(h) ? (d->small && p.x < r.left + cx + 2) : (p.y < r.top + cy + 4);
            *flags = onIcon ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
        }
        return i;
    }
    return -1;
}

// Changes just the bits in mask and informs the parent. The index must be valid, as it isn't
// checked here.
void setState(HWND h, ListViewData* d, int i, UINT state, UINT mask) {
    LvItem& it = d->items[i];
    UINT old = it.state;
    // With selected and focused set, state 0 and mask LVIS_SELECTED leave only focused.
    UINT now = (old & ~mask) | (state & mask);
    // No change means no repaint and no LVN_ITEMCHANGED, which also ends the recursion if the
    // parent sets the same state from its handler.
    if (now == old) return;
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

// Clears the other items first and then marks i, so the parent hears of deselections before the
// new selection. With i equal to -1 it only clears.
void selectOnly(HWND h, ListViewData* d, int i) {
    for (int k = 0; k < static_cast<int>(d->items.size()); ++k)
        if (k != i && (d->items[k].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            setState(h, d, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (i >= 0) setState(h, d, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Paints everything itself, background included: the header, then the visible items as rows or as
// icon cells.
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
        // Skips items outside the view. With a header of 22, rows of 20 and top 3, item 2 ends at
        // 22 and is skipped, while item 3 starts right below the header.
        if (r.bottom <= (report ? headerHeight(h) : 0) || r.top >= cr.bottom) continue;
        const LvItem& it = d->items[i];
        bool sel = (it.state & LVIS_SELECTED) != 0;
        if (report) {
            int x = 0;
            if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            // Without columns there is still one pass, which draws the label across the full
            // client width.
            for (size_t c = 0; c < std::max<size_t>(1, d->columns.size()); ++c) {
                int w = d->columns.empty() ? cr.right : d->columns[c].width;
                RECT cell{x + 4, r.top, x + w - 2, r.bottom};
                if (c == 0 && d->small && it.image >= 0) {
                    int cx, cy;
                    iconSize(d->small, cx, cy);
                    // Centres the icon vertically in the row: 20 high with an icon of 16 gives an
                    // offset of 2.
                    ImageList_Draw(d->small, it.image, dc, x + 2, r.top + (r.bottom - r.top - cy) / 2,
                                   ILD_TRANSPARENT);
                    cell.left += cx + 2;
                }
                // Items hold only the texts that were set, so columns beyond them stay blank.
                if (c < it.text.size())
                    DrawTextW(dc, it.text[c].c_str(), -1, &cell,
                              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
                x += w;
            }
            if (d->exStyle & LVS_EX_GRIDLINES) {
                RECT line{0, r.bottom - 1, cr.right, r.bottom};
                FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
            }
        } else {
            int cx, cy;
            iconSize(d->normal, cx, cy);
            int ix = r.left + (r.right - r.left - cx) / 2;
            if (d->normal && it.image >= 0)
                ImageList_Draw(d->normal, it.image, dc, ix, r.top + 2, ILD_TRANSPARENT);
            RECT tr{r.left + 2, r.top + cy + 4, r.right - 2, r.bottom};
            if (sel) {
                // Measures the wrapped label in a copy, so that the highlight covers just the
                // lines used and tr keeps the full area for drawing.
                RECT calc = tr;
                DrawTextW(dc, it.text[0].c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
                RECT hl{tr.left, tr.top, tr.right, tr.top + (calc.bottom - calc.top)};
                FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
                if (d->exStyle & LVS_EX_BORDERSELECT) {
                    RECT ir{ix - 2, r.top, ix + cx + 2, r.top + cy + 4};
                    FrameRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
                }
            }
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            DrawTextW(dc, it.text[0].c_str(), -1, &tr, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        }
    }
}

// Copies at most max - 1 characters and always adds the terminator. A null buffer or a max of zero
// or less writes nothing.
void copyOut(const std::wstring& s, LPWSTR out, int max) {
    if (!out || max <= 0) return;
    int k = std::min<int>(max - 1, static_cast<int>(s.size()));
    std::wmemcpy(out, s.c_str(), k);
    out[k] = 0;
}

// Reports a mouse action to the parent. item may be -1 for a click on empty space.
void clickNotify(HWND h, UINT code, int item, POINT p) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.ptAction = p;
    notifyParent(h, code, &nm.hdr);
}
}  // namespace

LRESULT listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ListViewData>(h);
    if (!d) return 0;
    int n = static_cast<int>(d->items.size());
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintListView(h, dc, d);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // paintListView fills the whole client area, so claiming the background as erased
            // avoids a flicker between two fills.
            return 1;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: {
            SetFocus(h);
            POINT p = lparamPoint(lp);
            int i = hitItem(h, d, p, nullptr);
            // A left click on empty space clears the selection, whereas a right click there leaves
            // it. The selection is updated before the click notification, so the parent sees the
            // new state.
            if (i >= 0 || msg == WM_LBUTTONDOWN) selectOnly(h, d, i);
            clickNotify(h, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, i, p);
            return 0;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            POINT p = lparamPoint(lp);
            clickNotify(h, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RDBLCLK, hitItem(h, d, p, nullptr), p);
            return 0;
        }
        case WM_KEYDOWN: {
            // Without a focused item cur stays -1, so in a filled list Down goes to item 0.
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
            if (to != cur && to >= 0) selectOnly(h, d, to);
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case LVM_SETIMAGELIST: {
            // The previous handle is returned, so the caller can destroy that list or put it back
            // later.
            HIMAGELIST old = wp == LVSIL_SMALL ? d->small : d->normal;
            (wp == LVSIL_SMALL ? d->small : d->normal) = reinterpret_cast<HIMAGELIST>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wp == LVSIL_SMALL ? d->small : d->normal);
        case LVM_GETITEMCOUNT:
            return n;
        case LVM_INSERTITEMW: {
            auto* it = reinterpret_cast<LVITEMW*>(lp);
            if (!it) return -1;
            LvItem item;
            if ((it->mask & LVIF_TEXT) && it->pszText) item.text[0] = it->pszText;
            if (it->mask & LVIF_IMAGE) item.image = it->iImage;
            if (it->mask & LVIF_PARAM) item.param = it->lParam;
            // The state is stored directly, so inserting an item that is already selected sends no
            // LVN_ITEMCHANGED.
            if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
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
                    // Grows the texts up to the requested column, filling any skipped ones with
                    // empty strings.
                    if (item.text.size() <= sub) item.text.resize(sub + 1);
                    item.text[sub] = it->pszText;
                }
                if (it->mask & LVIF_IMAGE) item.image = it->iImage;
                if (it->mask & LVIF_PARAM) item.param = it->lParam;
                // Goes through setState, so the parent is notified if the bits really change.
                if (it->mask & LVIF_STATE) setState(h, d, it->iItem, it->state, it->stateMask);
                InvalidateRect(h, nullptr, TRUE);
            } else {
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
                item.text[sub] = it->pszText ? it->pszText : L"";
                InvalidateRect(h, nullptr, TRUE);
                return TRUE;
            }
            std::wstring s = sub < item.text.size() ? item.text[sub] : L"";
            copyOut(s, it->pszText, it->cchTextMax);
            // Length without the terminator after truncation: for Hello and cchTextMax 4 the
            // result is 3. The inner max keeps a cchTextMax of 0 from becoming a huge unsigned
            // value.
            return static_cast<LRESULT>(std::min<size_t>(s.size(), std::max(0, it->cchTextMax - 1)));
        }
        case LVM_DELETEITEM: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.lParam = d->items[i].param;
            // Sent before the erase, while the item and its param still exist, so the parent can
            // free data attached to it.
            notifyParent(h, LVN_DELETEITEM, &nm.hdr);
            d->items.erase(d->items.begin() + i);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            // One notification with iItem -1 covers the whole list; no LVN_DELETEITEM follows for
            // single items.
            nm.iItem = -1;
            notifyParent(h, LVN_DELETEALLITEMS, &nm.hdr);
            d->items.clear();
            d->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETNEXTITEM: {
            int start = static_cast<int>(static_cast<LONG>(wp));
            UINT flags = static_cast<UINT>(lp);
            // The search begins after start, so -1 covers the list from item 0, and passing back
            // each result walks through all matches.
            for (int i = start + 1; i < n; ++i) {
                // Compared for equality because LVNI_ALL is zero and can't be tested as a bit.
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
            // Index -1 applies the change to all items, with one notification for each that really
            // changes.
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
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            int i = static_cast<int>(wp);
            if (!r || i < 0 || i >= n) return FALSE;
            *r = itemRect(h, d, i);
            return TRUE;
        }
        // Scrolls by whole rows, up or down, until the item fits, recomputing its rectangle after
        // each step.
        case LVM_ENSUREVISIBLE: {
            int i = static_cast<int>(wp);
            if (i < 0 || i >= n) return FALSE;
            RECT cr, r = itemRect(h, d, i);
            GetClientRect(h, &cr);
            int step = reportView(h) ? rowHeight(h, d) : (r.bottom - r.top);
            while (r.top < (reportView(h) ? headerHeight(h) : 0) && d->top > 0) {
                --d->top;
                r = itemRect(h, d, i);
            }
            // With a header of 22, rows of 20 and a client height of 122, item 7 first ends at
            // 182; three steps bring it to 122 and top to 3. The test on r.top ends the loop when
            // the window is too low for the item.
            while (r.bottom > cr.bottom && step > 0 && r.top > 0) {
                ++d->top;
                r = itemRect(h, d, i);
            }
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case LVM_INSERTCOLUMNW: {
            auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
            if (!c) return -1;
            LvColumn col;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_WIDTH) col.width = c->cx;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(d->columns.size()));
            d->columns.insert(d->columns.begin() + at, col);
            InvalidateRect(h, nullptr, TRUE);
            return at;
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
            // The width is a signed 16-bit value, so the low word must be sign-extended: 0xFFFF
            // becomes -1 and selects autosizing.
            int w = static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))));
            if (w < 0) {
                // Autosize: the widest text of the column.
                HDC dc = CreateCompatibleDC(nullptr);
                SelectObject(dc, fontOf(h));
                // Starts from the header text, so autosizing never makes the column narrower than
                // its title.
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
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d->exStyle;
            // A wp of 0 means that all bits are replaced; otherwise only the bits in wp change and
            // the rest keep their value.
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
            LRESULT old = MAKELONG(static_cast<WORD>(d->spaceX), static_cast<WORD>(d->spaceY));
            d->spaceX = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
            d->spaceY = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)));
            // Negative spacing is stored as 0, which cellSize reads as a request for the computed
            // size, so -1 restores the default.
            if (d->spaceX < 0) d->spaceX = 0;
            if (d->spaceY < 0) d->spaceY = 0;
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
