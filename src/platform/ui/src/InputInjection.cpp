// Input from the backend or tests: mouse, keys and text turned into posted messages.
#include <cstdio>
#include <string>

#include "InputState.h"
#include "base/Unicode.h"
#include "UiInternal.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

namespace dova::ui::detail {

// A window whose top level is disabled (the owner of an open box or modal dialog) takes no
// mouse or keys, as in Win32: the box is what is answered first. A window holding the mouse
// capture still gets the mouse until it lets go (a drag ends with its release).
bool heldByModal(HWND target, bool mouse) {
    if (!target || (mouse && GetCapture())) return false;
    {
        DOVA_UI_LOCK;
        if (detail::input().menuLoops > 0) return false;  // the menu's loop takes it (a tray menu)
    }
    HWND top = GetAncestorTop(target);
    return top && !IsWindowEnabled(top);
}

}  // namespace dova::ui::detail

namespace dova::ui {

namespace {
WPARAM keyFlags() {
    auto& in = detail::input();
    WPARAM f = 0;
    if (in.keys[VK_LBUTTON]) f |= MK_LBUTTON;
    if (in.keys[VK_RBUTTON]) f |= MK_RBUTTON;
    if (in.keys[VK_MBUTTON]) f |= MK_MBUTTON;
    if (in.keys[VK_SHIFT]) f |= MK_SHIFT;
    if (in.keys[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

void postMouse(HWND target, UINT msg, POINT screen) {
    POINT p = screen;
    ScreenToClient(target, &p);
    PostMessageW(target, msg, keyFlags(), MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

HWND mouseTarget(POINT pt) {
    HWND cap = GetCapture();
    return cap ? cap : WindowFromPoint(pt);
}

// True when the point lies on the menu bar of an enabled top-level window.
bool onMenuBar(HWND target, POINT screen) {
    if (!target || GetCapture()) return false;
    DOVA_UI_LOCK;
    detail::Wnd* w = detail::wndPtr(target);
    if (!w || (w->style & WS_CHILD) || (w->style & WS_DISABLED)) return false;
    RECT in = detail::insetsOf(w);
    return in.top > 0 && screen.y >= w->rect.top && screen.y < w->rect.top + in.top &&
           screen.x >= w->rect.left && screen.x < w->rect.right;
}
}  // namespace

// A press on a window's own scroll bar becomes WM_VSCROLL / WM_HSCROLL for that window:
// arrows scroll a line, the track a page toward the press.
bool scrollBarClick(HWND target, POINT screen) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(target, GWL_STYLE));
    if (!(style & (WS_VSCROLL | WS_HSCROLL)) || !(style & WS_CHILD)) return false;
    RECT wr, cr;
    GetWindowRect(target, &wr);
    GetClientRect(target, &cr);
    POINT o{0, 0};
    ClientToScreen(target, &o);
    OffsetRect(&cr, o.x, o.y);
    int sb = GetSystemMetrics(SM_CXVSCROLL);
    for (int bar : {SB_VERT, SB_HORZ}) {
        if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
        RECT r = bar == SB_VERT ? RECT{cr.right, cr.top, cr.right + sb, cr.bottom}
                                : RECT{cr.left, cr.bottom, cr.right, cr.bottom + sb};
        if (!PtInRect(&r, screen)) continue;
        int along = bar == SB_VERT ? screen.y - r.top : screen.x - r.left;
        int len = bar == SB_VERT ? r.bottom - r.top : r.right - r.left;
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(target, bar, &si);
        int range = std::max(1, si.nMax - si.nMin + 1);
        int track = std::max(1, len - 2 * sb);
        int thumbAt = sb + track * (si.nPos - si.nMin) / range;
        WORD code;
        if (along < sb)
            code = SB_LINEUP;
        else if (along >= len - sb)
            code = SB_LINEDOWN;
        else
            code = along < thumbAt ? SB_PAGEUP : SB_PAGEDOWN;
        PostMessageW(target, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), 0);
        return true;
    }
    return false;
}

void injectMouseMove(int x, int y) {
    auto& in = detail::input();
    HWND target, leaveTo = nullptr;
    {
        DOVA_UI_LOCK;
        in.cursor = POINT{x, y};
        target = mouseTarget(in.cursor);
        if (in.track && (in.trackFlags & TME_LEAVE) && in.track != target) {
            leaveTo = in.track;
            in.trackFlags &= ~(TME_LEAVE | TME_HOVER);
        }
        if (in.track == target && (in.trackFlags & TME_HOVER)) {
            // Hover restarts once the mouse leaves the hover rectangle.
            if (std::abs(x - in.hoverPos.x) > 2 || std::abs(y - in.hoverPos.y) > 2) {
                in.hoverStart = uiClock().tickCount();
                in.hoverPos = in.cursor;
            }
        }
        in.lastMouse = target;
    }
    if (leaveTo) PostMessageW(leaveTo, WM_MOUSELEAVE, 0, 0);
    if (!target || heldByModal(target, true)) return;
    if (onMenuBar(target, POINT{x, y})) {
        PostMessageW(target, WM_NCMOUSEMOVE, HTMENU, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        return;
    }
    if (!GetCapture())
        PostMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    postMouse(target, WM_MOUSEMOVE, POINT{x, y});
}

void injectMouseButton(int button, bool down, int x, int y) {
    static const UINT downMsg[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT upMsg[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static const UINT dblMsg[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    static const int vk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (button < 0 || button > 2) return;
    auto& in = detail::input();
    {
        DOVA_UI_LOCK;
        if (in.cursor.x != x || in.cursor.y != y) {
            // A button press somewhere else first moves the mouse there.
        }
    }
    POINT cur;
    GetCursorPos(&cur);
    if (cur.x != x || cur.y != y) injectMouseMove(x, y);
    HWND target;
    UINT msg;
    {
        DOVA_UI_LOCK;
        in.keys[vk[button]] = down;
        in.keysTaken[vk[button]] = down;
        target = mouseTarget(POINT{x, y});
        if (!target) return;
        msg = down ? downMsg[button] : upMsg[button];
        if (down) {
            DWORD now = uiClock().tickCount();
            detail::Wnd* w = detail::wndPtr(target);
            bool dbl = w && w->cls && (w->cls->style & CS_DBLCLKS) && in.lastClickWnd == target &&
                       in.lastClickButton == button && now - in.lastClickTime <= GetDoubleClickTime() &&
                       std::abs(x - in.lastClickPos.x) <= 4 && std::abs(y - in.lastClickPos.y) <= 4;
            if (dbl) {
                msg = dblMsg[button];
                in.lastClickWnd = nullptr;
            } else {
                in.lastClickWnd = target;
                in.lastClickTime = now;
                in.lastClickPos = POINT{x, y};
                in.lastClickButton = button;
            }
        }
    }
    if (heldByModal(target, true)) {
        // A press on a window held by its box brings the box forward instead.
        if (down) SetForegroundWindow(GetAncestorTop(target));
        return;
    }
    if (down && !GetCapture()) {
        // A click activates the window's top level first, on its menu bar and scroll bars
        // too: a popup that closes when it loses activation closes when the main window's
        // menu is opened.
        HWND top = GetAncestorTop(target);
        if (top && top != GetActiveWindow() && IsWindowEnabled(top) &&
            !(static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE)) & WS_EX_NOACTIVATE))
            SetActiveWindow(top);
    }
    if (down && button == 0 && !GetCapture() && scrollBarClick(target, POINT{x, y})) return;
    if (button == 0 && onMenuBar(target, POINT{x, y})) {
        PostMessageW(target, down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP, HTMENU,
                     MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        return;
    }
    postMouse(target, msg, POINT{x, y});
}

void injectKey(int vk, bool down) {
    detail::injectKeyFrom(nullptr, vk, down);
}

}  // namespace dova::ui

namespace dova::ui::detail {

// A pressed key that a box's owner would have had is written out: a key a person pressed that
// nothing took is otherwise invisible.
void tellHeldKey(int vk, HWND held, const char* whose) {
    wchar_t title[128] = L"";
    GetWindowTextW(GetAncestorTop(held), title, 128);
    std::printf("[UI] key 0x%02X not taken: %s \"%s\" is held by its box\n", vk, whose,
                dova::wideToUtf8(title).c_str());
    std::fflush(stdout);
}

HWND keyWindow() {
    DOVA_UI_LOCK;
    auto& in = detail::input();
    return in.focus ? in.focus : in.active;
}

void injectKeyFrom(HWND desktopFocus, int vk, bool down) {
    if (vk < 0 || vk > 255) return;
    HWND target = nullptr, held = nullptr;
    bool sys;
    {
        DOVA_UI_LOCK;
        auto& in = detail::input();
        in.keys[vk] = down;
        if (down && vk == VK_CAPITAL) in.toggles[vk] = !in.toggles[vk];
        // A key the desktop gave to a window held by its box (focused there by other means
        // than a click, which brings the box) is nobody's.
        if (desktopFocus && heldByModal(desktopFocus, false)) {
            in.keysTaken[vk] = down;
            held = desktopFocus;
        } else {
            target = keyWindow();
            // A key no window hears sends no message to take it from.
            if (!target) in.keysTaken[vk] = down;
        }
        // Alt, keys pressed with Alt (not with Ctrl) and F10 are system keys, as in Win32.
        sys = vk == VK_F10 || vk == VK_MENU || (in.keys[VK_MENU] && !in.keys[VK_CONTROL]);
    }
    if (held) {
        if (down) tellHeldKey(vk, held, "the desktop's focus");
        return;
    }
    if (!target) return;
    UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    LPARAM lp = down ? 1 : static_cast<LPARAM>(0xC0000001);
    if (sys && vk != VK_F10 && vk != VK_MENU) lp |= 0x20000000;  // the context bit: Alt is down
    postToFocus(target, msg, static_cast<WPARAM>(vk), lp);
}

}  // namespace dova::ui::detail

namespace dova::ui {

void injectChar(wchar_t ch) {
    if (HWND target = detail::keyWindow()) detail::postToFocus(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
}

void injectClick(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    injectMouseButton(0, true, p.x, p.y);
    injectMouseButton(0, false, p.x, p.y);
}

void injectKeyPress(int vk) {
    injectKey(vk, true);
    injectKey(vk, false);
}

void injectText(const std::wstring& text) {
    for (wchar_t c : text) injectChar(c);
}

}  // namespace dova::ui
