// Menus as data: the menu handles, their items, and the calls that build, change and
// read them (the system menu too). Showing them is the menu bar's and the tracker's.
#include <algorithm>
#include <cwctype>

#include "ControlUtil.h"
#include "Handle.h"
#include "MenuData.h"

namespace dova::ui::detail {
namespace {
// Keeps every menu in one table from 32-bit id to Menu, and implements the calls that build,
// change and query them. An item's id field has two meanings: a command id normally, a submenu's
// handle when MF_POPUP is set. Most calls take DOVA_UI_LOCK, find the menu, then find the item
// through indexOf, by position or by command. Nothing here repaints, so a change to a visible bar
// shows after DrawMenuBar. System menus are ordinary popups, built on first request and remembered
// per window.
std::map<std::uint32_t, std::unique_ptr<Menu>>& menus() {
    static auto* m = new std::map<std::uint32_t, std::unique_ptr<Menu>>;
    return *m;
}
std::uint32_t g_nextMenu = 0x40000;
HMENU makeMenu(bool popup) {
    DOVA_UI_LOCK;
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    std::uint32_t id = g_nextMenu;
    // Ids run 0x40000, 0x40004 and so on and are not handed out again on destruction, so a stale
    // handle finds nothing rather than a newer menu.
    g_nextMenu += 4;
    menus()[id] = std::move(m);
    return handleFrom<HMENU>(id);
}
// Returns -1 when nothing matches. By command, the first match wins and popup items are skipped,
// since their id is a handle that could equal a command by chance. Submenus are not searched.
int indexOf(Menu* m, UINT pos, UINT flags) {
    if (flags & MF_BYPOSITION) return pos < m->items.size() ? static_cast<int>(pos) : -1;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == pos) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Takes no lock; the table owns the menu, so the pointer is good only while the caller holds the
// lock and the menu is not destroyed.
Menu* findMenu(HMENU h) {
    auto it = menus().find(handleId(h));
    return it == menus().end() ? nullptr : it->second.get();
}

// An item's text without its accelerator ("&Exit\tCtrl+X" -> "&Exit", "Ctrl+X").
std::pair<std::wstring, std::wstring> splitAccel(const std::wstring& t) {
    size_t tab = t.find(L'\t');
    // Without a tab the accelerator part is empty; with several, only the first one splits.
    if (tab == std::wstring::npos) return {t, L""};
    return {t.substr(0, tab), t.substr(tab + 1)};
}
// The mnemonic letter after '&', lower case, or 0.
wchar_t mnemonicOf(const std::wstring& t) {
    // Stops before the last character, as a trailing '&' has no letter after it. A doubled '&' is
    // a literal one and is stepped over: "Save && &Quit" gives 'q'.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != L'&') continue;
        if (t[i + 1] == L'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(std::towlower(t[i + 1]));
    }
    return 0;
}
bool selectable(const MenuItem& it) {
    return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

// The answer holds only as long as the caller keeps the lock, since another thread may destroy the
// menu afterwards.
bool menuExists(HMENU h) {
    DOVA_UI_LOCK;
    return h && findMenu(h) != nullptr;
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

HMENU CreateMenu() {
    return makeMenu(false);
}
HMENU CreatePopupMenu() {
    return makeMenu(true);
}

// Destroys submenus too. Their handles are collected first because erasing the menu frees its
// items, and since the menu is gone before the recursion, one reached twice just returns FALSE.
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

BOOL InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    if (!m) return FALSE;
    // MF_BYPOSITION says how to read pos and is no property of the item, so it is not stored.
    // Separators and null text get an empty string.
    MenuItem item{flags & ~MF_BYPOSITION, id, text && !(flags & MF_SEPARATOR) ? text : L""};
    // The new item goes before the one found; a position of -1, or one that matches nothing,
    // appends.
    int at = pos == static_cast<UINT>(-1) ? -1 : indexOf(m, pos, flags);
    if (at < 0)
        m->items.push_back(item);
    else
        m->items.insert(m->items.begin() + at, item);
    return TRUE;
}
BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
    return InsertMenuW(h, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}
// Only detaches the item: a submenu it opened stays alive under its own handle, whereas DeleteMenu
// destroys it.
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
        // Must be read before the erase, which destroys the item holding the handle.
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
    // Replaces the item whole, so a check mark or greying survives only if passed again in flags.
    m->items[i] = MenuItem{flags & ~MF_BYPOSITION, id, text && !(flags & MF_SEPARATOR) ? text : L""};
    return TRUE;
}
// Returns the previous grey and disabled bits, or -1 for no such item. MF_ENABLED is zero, so
// passing it clears both bits.
UINT EnableMenuItem(HMENU h, UINT id, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    if (i < 0) return static_cast<UINT>(-1);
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
    // A popup item has no command id, so it gives the same -1 as a bad position.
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
    // A plain enabled item has flags of 0, so failure has to be told by -1.
    return i < 0 ? static_cast<UINT>(-1) : m->items[i].flags;
}
int GetMenuStringW(HMENU h, UINT id, LPWSTR out, int max, UINT flags) {
    DOVA_UI_LOCK;
    Menu* m = findMenu(h);
    int i = m ? indexOf(m, id, flags) : -1;
    if (i < 0) return 0;
    const std::wstring& s = m->items[i].text;
    // Without a buffer the full length is returned, not counting the terminator, so the caller can
    // size one.
    if (!out || max <= 0) return static_cast<int>(s.size());
    // Leaves room for the terminator: "Open" with max 4 copies "Ope" and returns 3.
    int k = std::min<int>(max - 1, static_cast<int>(s.size()));
    std::wmemcpy(out, s.c_str(), k);
    out[k] = 0;
    return k;
}

namespace {
std::map<HWND, HMENU>& systemMenus() {
    static auto* m = new std::map<HWND, HMENU>;
    return *m;
}
}  // namespace

// Each window gets its own copy, which the program may edit. With revert set the copy is dropped
// and null returned; the next plain call builds a fresh one.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    HMENU old = nullptr;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w || (w->style & WS_CHILD) || !(w->style & WS_SYSMENU)) return nullptr;
        auto it = systemMenus().find(hwnd);
        if (it != systemMenus().end()) {
            // The remembered menu may have been destroyed through its handle, in which case the
            // entry is replaced.
            if (!revert && menuExists(it->second)) return it->second;
            old = it->second;
            systemMenus().erase(it);
        }
    }
    if (old) DestroyMenu(old);
    if (revert) return nullptr;
    // The style is read while building, so later style changes do not alter the greying of a menu
    // already made.
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING | MF_GRAYED, SC_RESTORE, L"&Restore");
    AppendMenuW(m, MF_STRING, SC_MOVE, L"&Move");
    AppendMenuW(m, MF_STRING | ((style & WS_THICKFRAME) ? 0 : MF_GRAYED), SC_SIZE, L"&Size");
    AppendMenuW(m, MF_STRING | ((style & WS_MINIMIZEBOX) ? 0 : MF_GRAYED), SC_MINIMIZE, L"Mi&nimize");
    AppendMenuW(m, MF_STRING | ((style & WS_MAXIMIZEBOX) ? 0 : MF_GRAYED), SC_MAXIMIZE, L"Ma&ximize");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    DOVA_UI_LOCK;
    systemMenus()[hwnd] = m;
    return m;
}
