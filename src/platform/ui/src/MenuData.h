// The menus' own data, shared by the menu calls, the menu bar and popup tracking:
// each menu is a list of items in a checked table; callers hold uiLock while they
// read a Menu they found.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "UiInternal.h"

namespace dova::ui::detail {

struct MenuItem {
    UINT flags;
    UINT_PTR id;  // command id, or the submenu handle for MF_POPUP
    std::wstring text;
};
struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

Menu* findMenu(HMENU h);  // under uiLock
// An item's text without its accelerator ("&Exit\tCtrl+X" -> "&Exit", "Ctrl+X").
std::pair<std::wstring, std::wstring> splitAccel(const std::wstring& t);
// The mnemonic letter after '&', lower case, or 0.
wchar_t mnemonicOf(const std::wstring& t);
bool selectable(const MenuItem& it);

// The bar's items left to right, in window coordinates (the bar starts at 0,0).
std::vector<RECT> barItemRects(HMENU bar);
// Highlights one item of a window's bar (-1: none) and repaints the bar.
void setBarHot(HWND hwnd, int hot);

}  // namespace dova::ui::detail
