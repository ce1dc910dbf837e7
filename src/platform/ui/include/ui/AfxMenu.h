// The class library's menu class over the window layer's menus.
#pragma once

#include "mfc/CObject.h"
#include "ui/AfxWnd.h"

// Holds one menu handle and passes item edits, queries and pop-up display on to the window layer's
// menu functions. The handle comes from CreateMenu, CreatePopupMenu or Attach, and the destructor
// destroys whatever is still held. Code that gives the menu to another owner therefore has to call
// Detach before this object goes out of scope.
class CMenu : public CObject {
public:
    ~CMenu() override { DestroyMenu(); }
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    BOOL CreateMenu() { return (m_hMenu = ::CreateMenu()) != nullptr; }
    BOOL CreatePopupMenu() { return (m_hMenu = ::CreatePopupMenu()) != nullptr; }
    // Clearing the handle makes a second call return FALSE, so an explicit call followed by the
    // destructor destroys the menu once.
    BOOL DestroyMenu() {
        if (!m_hMenu) return FALSE;
        ::DestroyMenu(m_hMenu);
        m_hMenu = nullptr;
        return TRUE;
    }
    // Takes the handle over without destroying one already held, so call DestroyMenu or Detach
    // first. Attaching null empties the object and returns FALSE.
    BOOL Attach(HMENU h) {
        m_hMenu = h;
        return h != nullptr;
    }
    HMENU Detach() {
        HMENU h = m_hMenu;
        m_hMenu = nullptr;
        return h;
    }
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
        return ::AppendMenuW(m_hMenu, flags, id, text);
    }
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
        return ::InsertMenuW(m_hMenu, pos, flags, id, text);
    }
    BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
        return ::ModifyMenuW(m_hMenu, pos, flags, id, text);
    }
    BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
    BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
    UINT EnableMenuItem(UINT id, UINT flags) { return ::EnableMenuItem(m_hMenu, id, flags); }
    UINT CheckMenuItem(UINT id, UINT flags) { return ::CheckMenuItem(m_hMenu, id, flags); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    CMenu* GetSubMenu(int pos) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rc = nullptr) {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rc);
    }
    static CMenu* FromHandle(HMENU h);
};
