// Reads an SDL2 window's pixels back from the X server it shows on, so tests
// under Xvfb check what the server really holds. Header-only: only the Xvfb
// test programs include it (they link SDL2 and X11 themselves).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/WinUser.h"
// X11 last: its macros (None, Bool, Status) clash with everything above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dova::ui::detail {
bool sdlWindowId(HWND h, std::uint32_t& id);
}

namespace dova::testing {

// The X11 display and window of an SDL2 window, with its attributes after the server has
// caught up; false when it is not an X11 window.
inline bool serverWindow(HWND h, Display*& d, Window& window, XWindowAttributes& a) {
    std::uint32_t id = 0;
    if (!dova::ui::detail::sdlWindowId(h, id)) return false;
    SDL_Window* win = SDL_GetWindowFromID(id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    d = info.info.x11.display;
    window = info.info.x11.window;
    XSync(d, False);
    return XGetWindowAttributes(d, window, &a) != 0;
}

// The window's client pixels as 0xAARRGGBB; false when it is not an X11 window.
inline bool grabFromServer(HWND h, std::vector<std::uint32_t>& px, int& w, int& hgt) {
    Display* d = nullptr;
    Window window = 0;
    XWindowAttributes a;
    if (!serverWindow(h, d, window, a)) return false;
    XImage* img = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    w = a.width;
    hgt = a.height;
    px.resize(static_cast<size_t>(w) * hgt);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] = 0xFF000000u | (XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

// Where the X server holds the window: its client area's top-left corner on the
// root window and its size; false when it is not an X11 window.
inline bool placeOnServer(HWND h, int& x, int& y, int& w, int& hgt) {
    Display* d = nullptr;
    Window window = 0;
    XWindowAttributes a;
    if (!serverWindow(h, d, window, a)) return false;
    Window child;
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
    w = a.width;
    hgt = a.height;
    return true;
}

// Whether the X server shows the window (mapped, its parents too).
inline bool viewableOnServer(HWND h) {
    std::uint32_t id = 0;
    if (!dova::ui::detail::sdlWindowId(h, id)) return false;
    SDL_Window* win = SDL_GetWindowFromID(id);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XSync(info.info.x11.display, False);
    XWindowAttributes a;
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a) && a.map_state == IsViewable;
}

}  // namespace dova::testing
