// The menu bar a top-level window shows above its client area: its items' places,
// its painting with the open item highlighted, and the calls that set and redraw it.
#include <algorithm>

#include "ControlUtil.h"
#include "MenuData.h"
#include "gdi/GdiSurface.h"

namespace dova::ui::detail {
namespace {
// Lays out and paints a top-level window's menu bar directly on the window's surface, and
// remembers which item is highlighted. The highlight lives in a map keyed by window, where a
// missing entry means none. SetMenu, DrawMenuBar and setBarHot change or look up the state under
// DOVA_UI_LOCK, repaint, and wake the window's queue once the lock is released. Painting calls
// helpers that take the lock again, so it must stay re-entrant.
constexpr int kBarPad = 8;

std::map<HWND, int>& barHotItems() {
    static auto* m = new std::map<HWND, int>;
    return *m;
}

}  // namespace

int menuBarHeight() {
    return GetSystemMetrics(SM_CYMENU);
}

// Gives one rectangle per item, in item order and relative to the bar's top left corner, so an
// index here is also an index into the menu's items. An unknown menu gives an empty list.
std::vector<RECT> barItemRects(HMENU bar) {
    std::vector<RECT> out;
    DOVA_UI_LOCK;
    Menu* m = findMenu(bar);
    if (!m) return out;
    HDC dc = CreateCompatibleDC(nullptr);
    // Must be the font paintMenuBar draws with, or the labels would not fit their places.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int x = 0;
    for (auto& it : m->items) {
        std::wstring label = splitAccel(it.text).first;
        label.erase(std::remove(label.begin(), label.end(), L'&'), label.end());
        // A label 24 pixels wide gets 24 + 2 * 8 = 40, so the next item starts 40 further right.
        int w = textWidth(dc, label) + 2 * kBarPad;
        out.push_back(RECT{x, 0, x + w, menuBarHeight()});
        x += w;
    }
    DeleteDC(dc);
    return out;
}

// Takes no lock for its own reads, so the caller holds it. Windows without a surface or a live
// menu are skipped here, which spares callers the check.
void paintMenuBar(Wnd* top) {
    if (!top || !top->surface || (top->style & WS_CHILD) || !menuExists(top->menu)) return;
    int width = top->rect.right - top->rect.left, h = menuBarHeight();
    std::vector<RECT> clip{RECT{0, 0, width, h}};
    HDC dc = dova::gdi::createSurfaceDC(top->surface, POINT{0, 0}, clip);
    if (!dc) return;
    RECT r{0, 0, width, h};
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    RECT line{0, h - 1, width, h};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    auto rects = barItemRects(top->menu);
    auto hotIt = barHotItems().find(top->hwnd);
    int hot = hotIt == barHotItems().end() ? -1 : hotIt->second;
    Menu* m = findMenu(top->menu);
    for (size_t i = 0; m && i < rects.size() && i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (static_cast<int>(i) == hot && !grey) {
            RECT hr = rects[i];
            // Stops one pixel short to leave the shadow line along the bottom visible.
            hr.bottom -= 1;
            FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        }
        RECT tr = rects[i];
        // The text keeps its '&', which DrawTextW turns into the underline of the mnemonic.
        DrawTextW(dc, splitAccel(it.text).first.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    DeleteDC(dc);
    markDirty(top);
}

void setBarHot(HWND hwnd, int hot) {
    std::shared_ptr<ThreadQueue> q;
    {
        DOVA_UI_LOCK;
        // The map is updated before the window is looked up, so a highlight can be cleared even
        // when the window is already gone.
        if (hot < 0)
            barHotItems().erase(hwnd);
        else
            barHotItems()[hwnd] = hot;
        Wnd* w = wndPtr(hwnd);
        if (!w) return;
        paintMenuBar(w);
        // The shared pointer keeps the queue alive after the lock is released.
        q = w->queue;
    }
    if (q) q->wake();
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

// The window keeps its rectangle; the client area shrinks by the bar, as in Win32.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w || (w->style & WS_CHILD)) return FALSE;
        // Setting the same menu again does nothing; after changing its items, call DrawMenuBar
        // instead.
        if (w->menu == menu) return TRUE;
        w->menu = menu;
        ensureSurface(w);
    }
    // Read after the menu is in place, so WM_SIZE carries the client size that goes with the new
    // bar.
    RECT cr{};
    GetClientRect(hwnd, &cr);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
    InvalidateRect(hwnd, nullptr, TRUE);
    DrawMenuBar(hwnd);
    return TRUE;
}
HMENU GetMenu(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    std::shared_ptr<ThreadQueue> q;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w || (w->style & WS_CHILD)) return FALSE;
        paintMenuBar(w);
        q = w->queue;
    }
    q->wake();
    return TRUE;
}
