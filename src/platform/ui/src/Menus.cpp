// Menus and popup menus. A popup menu runs its own loop until an item is
// chosen, the mouse is pressed outside it or Escape is pressed.
#include <algorithm>

#include "ControlUtil.h"
#include "Handle.h"

namespace dova::ui::detail {
namespace {
// Stores menus in a table keyed by handle id and implements the menu calls on top of it. Each call
// takes uiLock, turns the handle into a Menu and, where an item is named, resolves it through
// indexOf. A submenu is a separate table entry whose handle sits in the parent item's id, so
// destroying a parent has to follow those handles. TrackPopupMenu shows a popup window and runs a
// message loop; the window procedure reports the outcome to that loop through the chosen and done
// fields of PopupState.
struct MenuItem {
    UINT flags;
    UINT_PTR id;  // command id, or the submenu handle for MF_POPUP
    std::wstring text;
};
struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};
// The map is allocated once and not freed, so it stays usable while other static objects are
// destroyed at exit.
std::map<std::uint32_t, std::unique_ptr<Menu>>& menus() {
    static auto* m = new std::map<std::uint32_t, std::unique_ptr<Menu>>;
    return *m;
}
// Ids rise by 4 for each menu and are not handed out again after DestroyMenu, so a stale handle
// does not come to mean a newer menu.
std::uint32_t g_nextMenu = 0x40000;
// The pointer belongs to the table: use it under the lock and not after the menu is erased. Adding
// other menus does not move it, because the map holds each Menu through a unique_ptr.
Menu* findMenu(HMENU h) {
    auto it = menus().find(handleId(h));
    return it == menus().end() ? nullptr : it->second.get();
}
HMENU makeMenu(bool popup) {
    DOVA_UI_LOCK;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    std::uint32_t id = g_nextMenu;
    g_nextMenu += 4;
    menus()[id] = std::move(m);
    return handleFrom<HMENU>(id);
}
// Resolves an item by position or by command id, giving -1 when there is none. The id search skips
// submenu items, whose id field holds a handle that could equal a command id. It looks at this
// menu's own items, and the first match wins.
int indexOf(Menu* m, UINT pos, UINT flags) {
    if (flags & MF_BYPOSITION) return pos < m->items.size() ? static_cast<int>(pos) : -1;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == pos) return static_cast<int>(i);
    return -1;
}

// Shared by the window procedure and the loop in TrackPopupMenu: popupMouse sets hot, chosen and
// done, and the loop reads done after each message.
struct PopupState : ControlData {
    HMENU menu = nullptr;
    int hot = -1;
    int chosen = 0;
    bool done = false;
};
constexpr int kItemH = 22, kSepH = 8;

// Walks the rows with the same heights and 2-pixel margin as paintPopup. With item, separator,
// item, the rows start at 2, 24 and 32, so y = 35 gives index 2; a y in the margins gives -1.
int itemAt(Menu* m, int y) {
    int top = 2;
    for (size_t i = 0; i < m->items.size(); ++i) {
        int h = (m->items[i].flags & MF_SEPARATOR) ? kSepH : kItemH;
        if (y >= top && y < top + h) return static_cast<int>(i);
        top += h;
    }
    return -1;
}

// The items top to bottom: separators as lines, the hot item highlighted, checks as a square.
void paintPopup(HWND h, HDC dc, PopupState* d) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    DOVA_UI_LOCK;
    // Looked up again for each paint; if the menu has been destroyed, just the background and
    // frame appear.
    Menu* m = findMenu(d->menu);
    int top = 2;
    for (size_t i = 0; m && i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.flags & MF_SEPARATOR) {
            RECT s{4, top + kSepH / 2, r.right - 4, top + kSepH / 2 + 1};
            FillRect(dc, &s, GetSysColorBrush(COLOR_BTNSHADOW));
            top += kSepH;
            continue;
        }
        RECT ir{2, top, r.right - 2, top + kItemH};
        bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (static_cast<int>(i) == d->hot && !grey) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        }
        if (it.flags & MF_CHECKED) {
            RECT c{8, top + 7, 16, top + 15};
            FillRect(dc, &c, GetSysColorBrush(COLOR_MENUTEXT));
        }
        RECT tr{24, top, r.right - 8, top + kItemH};
        DrawTextW(dc, it.text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER);
        top += kItemH;
    }
}

// Hover moves the highlight; a release on an enabled item chooses it, a press outside cancels.
Handled popupMouse(HWND h, PopupState* d, UINT msg, WPARAM, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEMOVE: {
            DOVA_UI_LOCK;
            Menu* m = findMenu(d->menu);
            // The inside test comes first because itemAt looks at y alone; a point beside the
            // popup would otherwise hit a row.
            int i = m && mouseInside(h, lp) ? itemAt(m, GET_Y_LPARAM(lp)) : -1;
            // Repaints when the hot row changes, not on each mouse move.
            if (i != d->hot) {
                d->hot = i;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            if (!mouseInside(h, lp)) d->done = true;  // a press outside cancels
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            if (!mouseInside(h, lp)) return 0;
            DOVA_UI_LOCK;
            Menu* m = findMenu(d->menu);
            int i = m ? itemAt(m, GET_Y_LPARAM(lp)) : -1;
            if (i >= 0) {
                const MenuItem& it = m->items[i];
                // A release on a separator, a grayed item or a submenu item leaves the popup open.
                if (!(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP))) {
                    d->chosen = static_cast<int>(it.id);
                    d->done = true;
                }
            }
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
    }
    return std::nullopt;
}

}  // namespace

LRESULT menuPopupProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<PopupState>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintPopup(h, dc, d); });
    if (auto r = popupMouse(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

HMENU CreateMenu() {
    return makeMenu(false);
}
HMENU CreatePopupMenu() {
    return makeMenu(true);
}

// Destroys a menu together with its submenus. The entry is erased before the recursion, so a menu
// that is reachable from itself is not found a second time and the recursion ends.
BOOL DestroyMenu(HMENU h) {
    std::vector<HMENU> subs;
    {
        DOVA_UI_LOCK;
        Menu* m = findMenu(h);
        if (!m) return FALSE;
        for (auto& it : m->items)
            if (it.flags & MF_POPUP) subs.push_back(reinterpret_cast<HMENU>(it.id));
        menus().erase(handleId(h));
    }
    for (HMENU s : subs) DestroyMenu(s);
    return TRUE;
}

// Inserts before the item that pos names, or appends when pos is -1 or names nothing. In a menu of
// three items, position 1 moves the old item 1 to index 2, and position 3 appends.
BOOL InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    if (!m) return FALSE;
    // MF_BYPOSITION says how to read pos and is not part of the item, so it is not stored. Null
    // text and separators get an empty string.
    MenuItem item{flags & ~MF_BYPOSITION, id, text && !(flags & MF_SEPARATOR) ? text : L""};
    int at = pos == static_cast<UINT>(-1) ? -1 : indexOf(m, pos, flags);
    if (at < 0)
        m->items.push_back(item);
    else
        m->items.insert(m->items.begin() + at, item);
    return TRUE;
}
BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
    // MF_BYPOSITION with position -1 selects the append path without searching by id.
    return InsertMenuW(h, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}
// Takes the item out but leaves an attached submenu in the table, where its handle stays usable;
// DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU h, UINT pos, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, pos, flags) : -1;
    if (i < 0) return FALSE;
    m->items.erase(m->items.begin() + i);
    return TRUE;
}
BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) {
    HMENU sub = nullptr;
    {
        DOVA_UI_LOCK;
        Menu* m = findMenu(h);
        int i = m ? indexOf(m, pos, flags) : -1;
        if (i < 0) return FALSE;
        // The handle is saved before the item is erased, then destroyed once this lock scope has
        // ended.
        if (m->items[i].flags & MF_POPUP) sub = reinterpret_cast<HMENU>(m->items[i].id);
        m->items.erase(m->items.begin() + i);
    }
    if (sub) DestroyMenu(sub);
    return TRUE;
}
BOOL ModifyMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, pos, flags) : -1;
    if (i < 0) return FALSE;
    // Replaces the whole item, so checked and grayed states come from the new flags and are not
    // carried over.
    m->items[i] = MenuItem{flags & ~MF_BYPOSITION, id, text && !(flags & MF_SEPARATOR) ? text : L""};
    return TRUE;
}
UINT EnableMenuItem(HMENU h, UINT id, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    if (i < 0) return static_cast<UINT>(-1);
    // Returns the previous grayed and disabled bits, or -1 when there is no such item. MF_ENABLED
    // is 0, so passing it clears both bits: a checked, grayed item keeps MF_CHECKED and the call
    // returns MF_GRAYED.
    UINT old = m->items[i].flags & (MF_GRAYED | MF_DISABLED);
    m->items[i].flags =
        (m->items[i].flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}
DWORD CheckMenuItem(HMENU h, UINT id, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    if (i < 0) return static_cast<DWORD>(-1);
    DWORD old = m->items[i].flags & MF_CHECKED;
    // Replaces the check bit and keeps the rest; MF_UNCHECKED is 0 and so clears it.
    m->items[i].flags = (m->items[i].flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}
int GetMenuItemCount(HMENU h) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    return m ? static_cast<int>(m->items.size()) : -1;
}
UINT GetMenuItemID(HMENU h, int pos) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
    // A submenu item has no command id, so it gives -1, as a bad position does.
    return (m->items[pos].flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(m->items[pos].id);
}
HMENU GetSubMenu(HMENU h, int pos) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    if (!m || pos < 0 || pos >= static_cast<int>(m->items.size()) || !(m->items[pos].flags & MF_POPUP))
        return nullptr;
    return reinterpret_cast<HMENU>(m->items[pos].id);
}
UINT GetMenuState(HMENU h, UINT id, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    // A plain enabled item has flags 0, so compare with -1, not 0, to detect a missing item.
    return i < 0 ? static_cast<UINT>(-1) : m->items[i].flags;
}
int GetMenuStringW(HMENU h, UINT id, LPWSTR out, int max, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    if (i < 0) return 0;
    const std::wstring& s = m->items[i].text;
    // A null buffer or a size of 0 asks for the full text length.
    if (!out || max <= 0) return static_cast<int>(s.size());
    // Leaves room for the terminator: "Open" with max 3 is copied as "Op" and returns 2.
    int k = std::min<int>(max - 1, static_cast<int>(s.size()));
    std::wmemcpy(out, s.c_str(), k);
    out[k] = 0;
    return k;
}
BOOL SetMenu(HWND hwnd, HMENU menu) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    // Child windows have no menu, so both SetMenu and GetMenu refuse them.
    if (!w || (w->style & WS_CHILD)) return FALSE;
    w->menu = menu;
    return TRUE;
}
HMENU GetMenu(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

// Measures the menu, shows it and loops until popupMouse sets done, Escape is pressed or the
// program quits. The lock covers just the measuring; holding it through the loop would block other
// threads that need it.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    int height = 4, width = 120;
    {
        DOVA_UI_LOCK;
        Menu* m = findMenu(menu);
        if (!m || m->items.empty()) return FALSE;
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        for (auto& it : m->items) {
            height += (it.flags & MF_SEPARATOR) ? kSepH : kItemH;
            width = std::max(width, textWidth(dc, it.text) + 40);
        }
        DeleteDC(dc);
    }
    static bool registered = false;
    if (!registered) {
        ClassInfo ci;
        ci.name = L"#32768";
        ci.proc = menuPopupProc;
        ci.cursor = LoadCursorW(nullptr, IDC_ARROW);
        registerBuiltinClass(ci);
        registered = true;
    }
    // x and y name the edge or center chosen by the flags: with width 120 and x = 500, right
    // alignment starts at 380 and center alignment at 440.
    if (flags & TPM_RIGHTALIGN)
        x -= width;
    else if (flags & TPM_CENTERALIGN)
        x -= width / 2;
    if (flags & TPM_BOTTOMALIGN) y -= height;
    HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"#32768", L"", WS_POPUP, x, y, width,
                                 height, owner, nullptr, nullptr, nullptr);
    if (!popup) return FALSE;
    auto* d = controlData<PopupState>(popup);
    d->menu = menu;
    ShowWindow(popup, SW_SHOWNA);
    // The capture brings presses outside the popup to popupMouse, which needs them to cancel.
    SetCapture(popup);
    if (owner) SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    MSG msg;
    bool quit = false;
    while (!d->done && IsWindow(popup)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            break;
        }
        // Leaves chosen at 0, so Escape counts as choosing nothing.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        if (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) continue;  // the menu owns the keyboard
        DispatchMessageW(&msg);
        // A dispatched handler may have taken or released the capture; without it, later presses
        // outside would not reach the popup.
        if (GetCapture() != popup && !d->done) SetCapture(popup);
    }
    int chosen = IsWindow(popup) ? d->chosen : 0;
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
    if (owner) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    // Puts WM_QUIT back for the enclosing loop, with its exit code.
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    // The caller receives the id and no WM_COMMAND is posted in this mode.
    if (flags & TPM_RETURNCMD) return chosen;
    if (chosen && owner && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen != 0;
}
