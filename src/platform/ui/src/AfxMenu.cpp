// The class library's menu object.
#include <memory>

#include "AfxInternal.h"

using namespace dova::ui::detail;

// Hands out temporary menu wrappers, one per handle, for menus, submenus and system menus alike;
// they last until the outermost message ends, and a null handle gives null.
CMenu* CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    auto& slot = afxTemps().menus[h];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->Attach(h);
    }
    return slot.get();
}
CMenu* CMenu::GetSubMenu(int pos) const {
    return FromHandle(::GetSubMenu(m_hMenu, pos));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}
