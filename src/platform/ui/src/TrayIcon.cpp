// The notification-area icon on an X desktop: an icon window docked into the
// system tray by the freedesktop tray protocol (the _NET_SYSTEM_TRAY_S<n>
// selection owner embeds it with XEmbed). Clicks on it reach the owner window
// as the callback message, wParam the icon id and lParam the mouse message.
// A tray host that starts later is joined when it announces itself (MANAGER).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "InputState.h"
#include "UiInternal.h"
#include "base/Unicode.h"
#include "gdi/GdiSurface.h"
#include "ui/ShellApi.h"
#include "ui/UiSystem.h"

#if DOVA_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace dova::ui::detail {

#if DOVA_HAVE_X11
namespace {

constexpr int kIconSize = 22;
constexpr long kRequestDock = 0;

struct TrayEntry {
    NOTIFYICONDATAW data;
    Window window = 0;
    bool docked = false;
    unsigned long lastPress = 0;  // time of the last left press, for double clicks
    int lastX = -100, lastY = -100;
};

class Tray {
public:
    static Tray& instance() {
        static auto* t = new Tray;
        return *t;
    }

    bool available() {
        if (!m_display) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display) return false;
            m_screen = DefaultScreen(m_display);
            std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(m_screen);
            m_selection = XInternAtom(m_display, sel.c_str(), False);
            m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
            m_manager = XInternAtom(m_display, "MANAGER", False);
            m_xembedInfo = XInternAtom(m_display, "_XEMBED_INFO", False);
            // A tray host that starts later announces itself on the root window.
            XSelectInput(m_display, RootWindow(m_display, m_screen), StructureNotifyMask);
        }
        return true;
    }

    BOOL add(const NOTIFYICONDATAW& d) {
        if (!available()) return FALSE;
        auto key = std::make_pair(d.hWnd, d.uID);
        if (m_icons.count(key)) return FALSE;
        TrayEntry e;
        e.data = d;
        XSetWindowAttributes a{};
        a.background_pixel = 0xC0C0C0;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        e.window = XCreateWindow(m_display, RootWindow(m_display, m_screen), 0, 0, kIconSize, kIconSize, 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        // Names a test or the desktop can find the icon by.
        std::string tip = dova::wideToUtf8(std::wstring(d.szTip, wcsnlen(d.szTip, 64)));
        XStoreName(m_display, e.window, tip.empty() ? "tray icon" : tip.c_str());
        XClassHint hint{const_cast<char*>("dova-tray"), const_cast<char*>("Dova")};
        XSetClassHint(m_display, e.window, &hint);
        long info[2] = {0, 1};  // XEmbed version 0, mapped
        XChangeProperty(m_display, e.window, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        XSizeHints size{};
        size.flags = PMinSize | PBaseSize;
        size.min_width = size.base_width = kIconSize;
        size.min_height = size.base_height = kIconSize;
        XSetWMNormalHints(m_display, e.window, &size);
        auto& stored = m_icons[key] = e;
        dock(stored);
        XFlush(m_display);
        return TRUE;
    }

    BOOL modify(const NOTIFYICONDATAW& d) {
        auto it = m_icons.find(std::make_pair(d.hWnd, d.uID));
        if (it == m_icons.end()) return FALSE;
        if (d.uFlags & NIF_ICON) it->second.data.hIcon = d.hIcon;
        if (d.uFlags & NIF_MESSAGE) it->second.data.uCallbackMessage = d.uCallbackMessage;
        if (d.uFlags & NIF_TIP) {
            std::memcpy(it->second.data.szTip, d.szTip, sizeof d.szTip);
            std::string tip = dova::wideToUtf8(std::wstring(d.szTip, wcsnlen(d.szTip, 64)));
            XStoreName(m_display, it->second.window, tip.c_str());
        }
        draw(it->second);
        XFlush(m_display);
        return TRUE;
    }

    BOOL remove(const NOTIFYICONDATAW& d) {
        auto it = m_icons.find(std::make_pair(d.hWnd, d.uID));
        if (it == m_icons.end()) return FALSE;
        XDestroyWindow(m_display, it->second.window);
        m_icons.erase(it);
        XFlush(m_display);
        return TRUE;
    }

    // Events of the tray's own connection, read while the UI thread pumps.
    void pump() {
        if (!m_display || m_icons.empty()) return;
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            handle(ev);
        }
    }

private:
    void dock(TrayEntry& e) {
        Window owner = XGetSelectionOwner(m_display, m_selection);
        if (owner == None) return;  // no tray yet; MANAGER will tell us
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = owner;
        ev.xclient.message_type = m_opcode;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = kRequestDock;
        ev.xclient.data.l[2] = static_cast<long>(e.window);
        XSendEvent(m_display, owner, False, NoEventMask, &ev);
        e.docked = true;
    }

    TrayEntry* entryOf(Window w) {
        for (auto& [k, e] : m_icons)
            if (e.window == w) return &e;
        return nullptr;
    }

    // The icon over a light background: the window's HICON when it has one, else a
    // round badge of the program's colours.
    void draw(TrayEntry& e) {
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(m_display, e.window, &wa) || wa.width <= 0 || wa.height <= 0) return;
        int w = wa.width, h = wa.height;
        HBITMAP surface = dova::gdi::createSurface(w, h);
        if (!surface) return;
        HDC dc = dova::gdi::createSurfaceDC(surface, POINT{0, 0}, {RECT{0, 0, w, h}});
        RECT all{0, 0, w, h};
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        int s = std::min(w, h) - 2, x0 = (w - s) / 2, y0 = (h - s) / 2;
        if (e.data.hIcon) {
            DrawIconEx(dc, x0, y0, e.data.hIcon, s, s, 0, nullptr, 3 /* DI_NORMAL */);
        } else {
            HBRUSH disc = CreateSolidBrush(RGB(0, 120, 215));
            HGDIOBJ ob = SelectObject(dc, disc);
            HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, x0, y0, x0 + s, y0 + s);
            HBRUSH eye = CreateSolidBrush(RGB(255, 255, 255));
            SelectObject(dc, eye);
            Ellipse(dc, x0 + s / 4, y0 + s / 4, x0 + s / 4 + s / 5, y0 + s / 4 + s / 5);
            Ellipse(dc, x0 + s * 3 / 5, y0 + s / 4, x0 + s * 3 / 5 + s / 5, y0 + s / 4 + s / 5);
            RECT mouth{x0 + s / 4, y0 + s * 3 / 5, x0 + s * 3 / 4, y0 + s * 3 / 5 + 3};
            FillRect(dc, &mouth, eye);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(disc);
            DeleteObject(eye);
        }
        DeleteDC(dc);
        std::vector<std::uint32_t> px;
        int pw = 0, ph = 0;
        if (dova::gdi::readSurface(surface, px, pw, ph)) {
            XImage* img = XCreateImage(m_display, wa.visual, static_cast<unsigned>(wa.depth), ZPixmap, 0,
                                       nullptr, static_cast<unsigned>(pw), static_cast<unsigned>(ph), 32, 0);
            if (img) {
                img->data = static_cast<char*>(std::malloc(static_cast<size_t>(img->bytes_per_line) * ph));
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        XPutPixel(img, x, y, px[static_cast<size_t>(y) * pw + x] & 0xFFFFFF);
                GC gc = XCreateGC(m_display, e.window, 0, nullptr);
                XPutImage(m_display, e.window, gc, img, 0, 0, 0, 0, static_cast<unsigned>(pw),
                          static_cast<unsigned>(ph));
                XFreeGC(m_display, gc);
                XDestroyImage(img);
            }
        }
        DeleteObject(surface);
    }

    void notify(const TrayEntry& e, UINT mouseMessage) {
        if (!e.data.hWnd || !(e.data.uFlags & NIF_MESSAGE) || !e.data.uCallbackMessage) return;
        PostMessageW(e.data.hWnd, e.data.uCallbackMessage, e.data.uID, static_cast<LPARAM>(mouseMessage));
    }

    void handle(const XEvent& ev) {
        switch (ev.type) {
            case ClientMessage:
                if (ev.xclient.message_type == m_manager &&
                    static_cast<Atom>(ev.xclient.data.l[1]) == m_selection)
                    for (auto& [k, e] : m_icons) dock(e);
                break;
            case Expose:
                if (ev.xexpose.count == 0)
                    if (TrayEntry* e = entryOf(ev.xexpose.window)) draw(*e);
                break;
            case ConfigureNotify:
                if (TrayEntry* e = entryOf(ev.xconfigure.window)) draw(*e);
                break;
            case ButtonPress:
            case ButtonRelease: {
                TrayEntry* e = entryOf(ev.xbutton.window);
                if (!e) break;
                bool down = ev.type == ButtonPress;
                {
                    // Menus opened from the callback open at the click.
                    DOVA_UI_LOCK;
                    input().cursor = POINT{ev.xbutton.x_root, ev.xbutton.y_root};
                }
                UINT msg = 0;
                if (ev.xbutton.button == Button1) {
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    if (down) {
                        bool dbl = ev.xbutton.time - e->lastPress <= GetDoubleClickTime() &&
                                   std::abs(ev.xbutton.x_root - e->lastX) <= 4 &&
                                   std::abs(ev.xbutton.y_root - e->lastY) <= 4;
                        if (dbl) {
                            msg = WM_LBUTTONDBLCLK;
                            e->lastPress = 0;
                        } else {
                            e->lastPress = ev.xbutton.time;
                            e->lastX = ev.xbutton.x_root;
                            e->lastY = ev.xbutton.y_root;
                        }
                    }
                } else if (ev.xbutton.button == Button3) {
                    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                } else if (ev.xbutton.button == Button2) {
                    msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                }
                if (msg) notify(*e, msg);
                break;
            }
        }
    }

    Display* m_display = nullptr;
    int m_screen = 0;
    Atom m_selection = 0, m_opcode = 0, m_manager = 0, m_xembedInfo = 0;
    std::map<std::pair<HWND, UINT>, TrayEntry> m_icons;
};

}  // namespace

void pumpTray() {
    Tray::instance().pump();
}

#else
void pumpTray() {}
#endif

}  // namespace dova::ui::detail

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
    if (!data) return FALSE;
    // Headless there is no desktop and so no tray.
    if (dova::ui::backendName() != "sdl") return FALSE;
#if DOVA_HAVE_X11
    auto& tray = dova::ui::detail::Tray::instance();
    switch (message) {
        case NIM_ADD:
            return tray.add(*data);
        case NIM_MODIFY:
            return tray.modify(*data);
        case NIM_DELETE:
            return tray.remove(*data);
    }
#else
    (void)message;
#endif
    return FALSE;
}
