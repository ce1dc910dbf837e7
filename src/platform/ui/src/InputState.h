// The input state the message files share: one mouse and one keyboard for the process.
#pragma once

#include "UiInternal.h"

namespace dova::ui::detail {

struct InputState {
    POINT cursor{0, 0};
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND lastMouse = nullptr;
    HWND track = nullptr;
    DWORD trackFlags = 0;
    DWORD hoverTime = 400;
    DWORD hoverStart = 0;
    POINT hoverPos{0, 0};
    bool keys[256] = {};  // as the keyboard is now (GetAsyncKeyState)
    // As of the last key message the thread took from its queue (GetKeyState): a key handler
    // reads the keys as they were when its own key went down, however far input has run ahead.
    bool keysTaken[256] = {};
    bool toggles[256] = {};
    HCURSOR cursorShape = nullptr;
    DWORD lastClickTime = 0;
    POINT lastClickPos{-1000, -1000};
    HWND lastClickWnd = nullptr;
    int lastClickButton = -1;
    int menuLoops = 0;  // open menus own mouse and keys, whoever's window they reach
};
InputState& input();

}  // namespace dova::ui::detail
