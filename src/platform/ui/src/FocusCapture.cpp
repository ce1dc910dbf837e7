// Focus, activation, capture, mouse tracking, the cursor and the key state.
#include "InputState.h"
#include "UiInternal.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

// Holds the process-wide focus, activation, capture, mouse tracking, cursor shape and key state in
// the one InputState that input() returns. Setting the focus first activates the window's top
// level, and deactivating everything in turn clears a focus that lay inside the old window.
// SetFocus, SetActiveWindow and ReleaseCapture change the state under DOVA_UI_LOCK but send their
// messages after releasing it, so a handler may call back in and finds the new state already in
// place.
InputState& input() {
    static auto* s = new InputState;
    return *s;
}

// Sends no notices: the handle simply drops out of the shared state. Leftover trackFlags do no
// harm, since they count only together with track, and TrackMouseEvent zeroes them when the window
// differs.
void forgetWindowState(HWND h) {
    auto& in = input();
    if (in.capture == h) in.capture = nullptr;
    if (in.focus == h) in.focus = nullptr;
    if (in.active == h) in.active = nullptr;
    if (in.lastMouse == h) in.lastMouse = nullptr;
    if (in.track == h) in.track = nullptr;
    if (in.lastClickWnd == h) in.lastClickWnd = nullptr;
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

HWND SetFocus(HWND hwnd) {
    auto& in = input();
    HWND old;
    {
        DOVA_UI_LOCK;
        old = in.focus;
        if (hwnd && !wndPtr(hwnd)) return nullptr;
        if (old == hwnd) return old;
    }
    // Activation comes before the focus change and sends messages, so it runs without the lock.
    if (hwnd) {
        HWND top = GetAncestorTop(hwnd);
        if (top != GetActiveWindow()) SetActiveWindow(top);
    }
    {
        DOVA_UI_LOCK;
        // Activation handlers may have moved the focus meanwhile, even to hwnd itself, so the
        // window to notify is read afresh.
        old = in.focus;
        if (old == hwnd) return old;
        in.focus = hwnd;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    {
        DOVA_UI_LOCK;
        // A WM_KILLFOCUS handler that set the focus elsewhere has already run a full SetFocus of
        // its own; going on would tell hwnd it has a focus it lost.
        if (in.focus != hwnd) return old;  // changed again during the notice
    }
    if (hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    DOVA_UI_LOCK;
    return input().focus;
}

// A child handle stands for its top-level window, and null deactivates without a successor.
// Returns the previously active window.
HWND SetActiveWindow(HWND hwnd) {
    auto& in = input();
    HWND old;
    {
        DOVA_UI_LOCK;
        if (hwnd) {
            Wnd* w = topOf(wndPtr(hwnd));
            if (!w) return nullptr;
            hwnd = w->hwnd;
        }
        old = in.active;
        if (old == hwnd) return old;
        // Stored before any notice, so a handler that activates the same window again returns at
        // once instead of recursing.
        in.active = hwnd;
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
        HWND f = GetFocus();
        // Only when nothing takes over is the focus dropped here. With a successor it stays put,
        // and a SetFocus that caused the switch sends WM_KILLFOCUS itself.
        if (f && (f == old || IsChild(old, f)) && !hwnd) SetFocus(nullptr);
    }
    if (hwnd) {
        BringWindowToTop(hwnd);
        backend().windowActivated(hwnd);
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    }
    return old;
}

HWND GetActiveWindow() {
    DOVA_UI_LOCK;
    return input().active;
}
BOOL SetForegroundWindow(HWND hwnd) {
    // A window brought forward while a box is open over it brings the box: the box is
    // what takes input until it is answered.
    if (hwnd && !IsWindowEnabled(hwnd))
        if (HWND modal = modalWindowOver(hwnd)) hwnd = modal;
    // Asked before the call below, which would otherwise make the answer yes in either case.
    const bool was = GetActiveWindow() == hwnd;
    SetActiveWindow(hwnd);
    // Already ours, the window may still lie under another on the desktop (its owner shown
    // again over it): the desktop is asked to raise and focus it all the same.
    if (hwnd && was) {
        BringWindowToTop(hwnd);
        backend().windowBroughtForward(hwnd);
    }
    return hwnd != nullptr;
}
HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND SetCapture(HWND hwnd) {
    DOVA_UI_LOCK;
    HWND old = input().capture;
    if (hwnd && !wndPtr(hwnd)) return old;
    input().capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        DOVA_UI_LOCK;
        old = input().capture;
        // Cleared before the notice, so a handler that calls ReleaseCapture again finds no holder
        // and sends no second one.
        input().capture = nullptr;
    }
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    DOVA_UI_LOCK;
    return input().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme) return FALSE;
    auto& in = input();
    DOVA_UI_LOCK;
    if (tme->dwFlags & TME_CANCEL) {
        // Cancelling removes just the named kinds, and only for the window being tracked.
        if (in.track == tme->hwndTrack) in.trackFlags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
        return TRUE;
    }
    Wnd* w = wndPtr(tme->hwndTrack);
    if (!w) return FALSE;
    // Leave is posted at once when the mouse is not over the window.
    HWND under = WindowFromPoint(in.cursor);
    // One window is tracked at a time: a new one starts with no flags, while the same one adds to
    // those it has.
    if (in.track != tme->hwndTrack) in.trackFlags = 0;
    in.track = tme->hwndTrack;
    in.trackFlags |= tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_HOVER) {
        in.hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
        in.hoverStart = uiClock().tickCount();
        in.hoverPos = in.cursor;
        w->queue->wake();
    }
    if ((tme->dwFlags & TME_LEAVE) && under != tme->hwndTrack) {
        // Leave is reported once per request; a flag left set would make the next mouse move post
        // it again.
        in.trackFlags &= ~TME_LEAVE;
        PostMessageW(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
    }
    return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    DOVA_UI_LOCK;
    *pt = input().cursor;
    return TRUE;
}
BOOL SetCursorPos(int x, int y) {
    dova::ui::injectMouseMove(x, y);
    return TRUE;
}
HCURSOR SetCursor(HCURSOR c) {
    HCURSOR old;
    {
        DOVA_UI_LOCK;
        old = input().cursorShape;
        input().cursorShape = c;
    }
    if (c != old) backend().setCursor(dova::gdi::cursorId(c));
    return old;
}
HCURSOR GetCursor() {
    DOVA_UI_LOCK;
    return input().cursorShape;
}
SHORT GetKeyState(int vk) {
    DOVA_UI_LOCK;
    if (vk < 0 || vk > 255) return 0;
    // The high bit is down, the low bit is toggled: Caps Lock on but not pressed gives 1, on and
    // held 0x8001, which is negative as a SHORT.
    return static_cast<SHORT>((input().keysTaken[vk] ? 0x8000 : 0) | (input().toggles[vk] ? 1 : 0));
}
SHORT GetAsyncKeyState(int vk) {
    DOVA_UI_LOCK;
    if (vk < 0 || vk > 255) return 0;
    return static_cast<SHORT>(input().keys[vk] ? 0x8000 : 0);
}
UINT GetDoubleClickTime() {
    // Milliseconds, compared inclusively by injectMouseButton: a second press after 500 still
    // makes a double click, after 501 it does not.
    return 500;
}
