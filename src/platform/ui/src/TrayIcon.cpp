// The notification-area icon on an X desktop: an icon window docked into the
// system tray by the freedesktop tray protocol (the _NET_SYSTEM_TRAY_S<n>
// selection owner embeds it with XEmbed). Clicks on it reach the owner window
// as the callback message, wParam the icon id and lParam the mouse message.
// A tray host that starts later is joined when it announces itself (MANAGER).
// The icon's tip is ours to show, as trays only embed the icon: a pointer resting
// on the icon shows it in a small box by the pointer until the pointer leaves.
#include <algorithm>
#include <chrono>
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

// The size an icon window is created with and the minimum it asks for; drawing reads the real size
// back, so a host may make it larger.
constexpr int kIconSize = 22;
constexpr long kRequestDock = 0;
constexpr int kTipDelayMs = 500;  // as long as the pointer rests before the tip shows

// Steady clock, so a change of the system time neither hurries nor holds back a tip. Compare it
// only with hoverSince, not with the times X events carry.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One icon: a copy of the caller's data, its X window, and the click and hover state that handle()
// keeps between events.
struct TrayEntry {
    NOTIFYICONDATAW data;
    Window window = 0;
    bool docked = false;
    unsigned long lastPress = 0;  // time of the last left press, for double clicks
    // Far off the screen, so the first press is not taken for the second of a pair: at x 0 the
    // distance is already 100, above the 4 allowed.
    int lastX = -100, lastY = -100;
    long long hoverSince = -1;  // when the pointer came onto the icon; -1 while it is elsewhere
};

// Owns a separate X connection and the icons on it. add, modify and remove change the map as the
// program asks; pump() reads the connection's events, which redraw icons, move the hover state or
// post mouse messages, and then shows a tip that is due. No lock guards the map or the connection,
// so these calls and pump() belong on one thread.
class Tray {
public:
    // Created on first use and never deleted, so the connection and its windows last until the
    // process ends.
    static Tray& instance() {
        static auto* t = new Tray;
        return *t;
    }

    // Opens the connection on the first call and looks up the atoms once; if opening fails, the
    // next call tries again. TRUE means an X display is there, not that a tray host is running.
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

    // Creates the icon's window, stores the entry and asks the tray to embed it. An icon with the
    // same window and id is refused with FALSE, so changes go through modify(). Without a tray
    // host the result is still TRUE: the window stays unmapped here and is offered when a host
    // announces itself.
    BOOL add(const NOTIFYICONDATAW& d) {
        if (!available()) return FALSE;
        auto key = std::make_pair(d.hWnd, d.uID);
        if (m_icons.count(key)) return FALSE;
        TrayEntry e;
        e.data = d;
        XSetWindowAttributes a{};
        a.background_pixel = 0xC0C0C0;
        // Each mask feeds a case in handle(): exposure and structure changes redraw the icon,
        // buttons become mouse messages, and enter and leave time the tip.
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask |
                       EnterWindowMask | LeaveWindowMask;
        e.window = XCreateWindow(m_display, RootWindow(m_display, m_screen), 0, 0, kIconSize, kIconSize, 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        // Names a test or the desktop can find the icon by.
        std::string tip = dova::wideToUtf8(std::wstring(d.szTip, wcsnlen(d.szTip, 64)));
        XStoreName(m_display, e.window, tip.empty() ? "tray icon" : tip.c_str());
        XClassHint hint{const_cast<char*>("dova-tray"), const_cast<char*>("Dova")};
        XSetClassHint(m_display, e.window, &hint);
        // Xlib takes format 32 properties as an array of long, even where long has 64 bits, so the
        // element type must stay long.
        long info[2] = {0, 1};  // XEmbed version 0, mapped
        XChangeProperty(m_display, e.window, m_xembedInfo, m_xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(info), 2);
        XSizeHints size{};
        size.flags = PMinSize | PBaseSize;
        size.min_width = size.base_width = kIconSize;
        size.min_height = size.base_height = kIconSize;
        XSetWMNormalHints(m_display, e.window, &size);
        // The entry goes into the map before docking, so that docked is set on the stored copy and
        // not on the local one.
        auto& stored = m_icons[key] = e;
        dock(stored);
        XFlush(m_display);
        return TRUE;
    }

    // Copies only the fields that uFlags names, so the others keep their values. An icon that was
    // not added gives FALSE.
    BOOL modify(const NOTIFYICONDATAW& d) {
        auto it = m_icons.find(std::make_pair(d.hWnd, d.uID));
        if (it == m_icons.end()) return FALSE;
        if (d.uFlags & NIF_ICON) it->second.data.hIcon = d.hIcon;
        if (d.uFlags & NIF_MESSAGE) it->second.data.uCallbackMessage = d.uCallbackMessage;
        if (d.uFlags & NIF_TIP) {
            std::memcpy(it->second.data.szTip, d.szTip, sizeof d.szTip);
            std::string tip = dova::wideToUtf8(std::wstring(d.szTip, wcsnlen(d.szTip, 64)));
            XStoreName(m_display, it->second.window, tip.c_str());
            // The box was sized for the old text, so it is closed rather than redrawn; hovering
            // anew opens one of the right size.
            if (m_tipOf == &it->second) hideTip();
        }
        draw(it->second);
        XFlush(m_display);
        return TRUE;
    }

    BOOL remove(const NOTIFYICONDATAW& d) {
        auto it = m_icons.find(std::make_pair(d.hWnd, d.uID));
        if (it == m_icons.end()) return FALSE;
        // Must come before the erase: m_tipOf points into the map entry, and drawTip() would read
        // it after it is gone.
        if (m_tipOf == &it->second) hideTip();
        XDestroyWindow(m_display, it->second.window);
        m_icons.erase(it);
        XFlush(m_display);
        return TRUE;
    }

    // Events of the tray's own connection, read while the UI thread pumps.
    void pump() {
        // Without icons nothing is read; events stay queued on the connection until an icon is
        // added.
        if (!m_display || m_icons.empty()) return;
        // XNextEvent blocks on an empty queue, so XPending is asked before each read to keep the
        // UI thread from hanging.
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            handle(ev);
        }
        // No event marks the end of the delay, so it is checked on each pump: a pointer that came
        // at 1000 ms gets its tip at the first pump from 1500 ms on. The m_tip test keeps it to
        // one box at a time.
        for (auto& [k, e] : m_icons)
            if (e.hoverSince >= 0 && !m_tip && nowMs() - e.hoverSince >= kTipDelayMs) showTip(e);
    }

private:
    // Sends the dock request for one icon to the window that owns the tray selection. It may be
    // called again for the same icon, as it is when a new host appears.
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
        // With an empty event mask X delivers the message to the client that created the owner
        // window, which is the tray host.
        XSendEvent(m_display, owner, False, NoEventMask, &ev);
        e.docked = true;
    }

    // Null for a window that is not an icon's, such as the tip box, the root, or an icon removed
    // while its events were still queued. Callers must check.
    TrayEntry* entryOf(Window w) {
        for (auto& [k, e] : m_icons)
            if (e.window == w) return &e;
        return nullptr;
    }

    // The icon over a light background: the window's HICON when it has one, else a
    // round badge of the program's colours.
    void draw(TrayEntry& e) {
        // The host may have resized the window, so the size is asked for at each drawing.
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(m_display, e.window, &wa) || wa.width <= 0 || wa.height <= 0) return;
        int w = wa.width, h = wa.height;
        HBITMAP surface = dova::gdi::createSurface(w, h);
        if (!surface) return;
        HDC dc = dova::gdi::createSurfaceDC(surface, POINT{0, 0}, {RECT{0, 0, w, h}});
        RECT all{0, 0, w, h};
        FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
        // A centred square with a margin of one pixel: a 22 by 22 window gives s = 20 and x0 = y0
        // = 1. The badge below scales from s, so its eyes then span x 6 to 10 and 13 to 17, and
        // its mouth x 6 to 16.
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
            // The old brush and pen go back first, since a GDI object should not be deleted while
            // it is selected into a DC.
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(disc);
            DeleteObject(eye);
        }
        DeleteDC(dc);
        putSurface(e.window, wa, surface);
        DeleteObject(surface);
    }

    // Empty when the entry has no NIF_TIP flag, which showTip() takes as nothing to show. The
    // length is capped at 64 characters in case the text has no terminator.
    static std::wstring tipText(const TrayEntry& e) {
        if (!(e.data.uFlags & NIF_TIP)) return {};
        return std::wstring(e.data.szTip, wcsnlen(e.data.szTip, 64));
    }

    // The tip box below the pointer (above it at the screen's bottom), kept on the screen:
    // a window of its own the window manager leaves alone, in the tip colours.
    void showTip(TrayEntry& e) {
        // Cleared before any early return, so an icon without a text is not tried again on every
        // pump, and a tip once closed stays away until the pointer enters again.
        e.hoverSince = -1;
        const std::wstring text = tipText(e);
        if (text.empty()) return;
        // Measuring text needs a DC with the font selected; a one pixel surface is enough, as
        // nothing is drawn on it.
        HBITMAP probe = dova::gdi::createSurface(1, 1);
        if (!probe) return;
        HDC pdc = dova::gdi::createSurfaceDC(probe, POINT{0, 0}, {RECT{0, 0, 1, 1}});
        SelectObject(pdc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE ext{};
        GetTextExtentPoint32W(pdc, text.c_str(), static_cast<int>(text.size()), &ext);
        DeleteDC(pdc);
        DeleteObject(probe);
        // Room for 4 pixels left and right and 3 above and below, the same margins drawTip()
        // insets by; change both together.
        const int w = ext.cx + 8, h = ext.cy + 6;
        Window root = RootWindow(m_display, m_screen), child = 0;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // Fails when the pointer is on another X screen, and then no tip is shown.
        if (!XQueryPointer(m_display, root, &root, &child, &px, &py, &wx, &wy, &mask)) return;
        const int sw = DisplayWidth(m_display, m_screen), sh = DisplayHeight(m_display, m_screen);
        // Held inside the right edge, then the left: on a 1920 wide screen a 200 wide box for a
        // pointer at 1900 starts at 1720, not 1902.
        int x = std::max(0, std::min(px + 2, sw - w));
        int y = py + 20;
        // On a 1080 high screen with the pointer at 1070 and a 20 high box, y = 1090 would run off
        // the bottom, so the box goes to 1046 and ends 4 pixels above the pointer.
        if (y + h > sh) y = std::max(0, py - h - 4);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.save_under = True;
        a.background_pixel = 0xFFFFE1;
        // Nothing is painted here: mapping the window brings an Expose event, and the next pump
        // then calls drawTip().
        a.event_mask = ExposureMask;
        m_tip = XCreateWindow(m_display, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &a);
        m_tipOf = &e;
        const std::string name = dova::wideToUtf8(text);
        XStoreName(m_display, m_tip, name.c_str());
        XClassHint hint{const_cast<char*>("dova-tray-tip"), const_cast<char*>("Dova")};
        XSetClassHint(m_display, m_tip, &hint);
        Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        Atom tooltip = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
        XChangeProperty(m_display, m_tip, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&tooltip), 1);
        XMapRaised(m_display, m_tip);
        XFlush(m_display);
    }

    // Closes the box and clears both tip members together, so m_tipOf is not left pointing at an
    // icon without a box. With no box open it only flushes.
    void hideTip() {
        if (m_tip) XDestroyWindow(m_display, m_tip);
        m_tip = 0;
        m_tipOf = nullptr;
        XFlush(m_display);
    }

    // Paints the whole box from the icon's current text, at the size showTip() gave the window.
    void drawTip() {
        XWindowAttributes wa{};
        if (!m_tip || !m_tipOf || !XGetWindowAttributes(m_display, m_tip, &wa) || wa.width <= 0 ||
            wa.height <= 0)
            return;
        const int w = wa.width, h = wa.height;
        const std::wstring text = tipText(*m_tipOf);
        HBITMAP surface = dova::gdi::createSurface(w, h);
        if (!surface) return;
        HDC dc = dova::gdi::createSurfaceDC(surface, POINT{0, 0}, {RECT{0, 0, w, h}});
        RECT r{0, 0, w, h};
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        InflateRect(&r, -4, -3);
        DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_NOPREFIX);
        DeleteDC(dc);
        putSurface(m_tip, wa, surface);
        DeleteObject(surface);
    }

    // Does nothing unless the icon came with a window, the NIF_MESSAGE flag and a message number.
    // The message is posted, not sent, so the owner's handler runs later and not inside the event
    // loop, where it could remove the icon being handled.
    void notify(const TrayEntry& e, UINT mouseMessage) {
        if (!e.data.hWnd || !(e.data.uFlags & NIF_MESSAGE) || !e.data.uCallbackMessage) return;
        PostMessageW(e.data.hWnd, e.data.uCallbackMessage, e.data.uID, static_cast<LPARAM>(mouseMessage));
    }

    void handle(const XEvent& ev) {
        switch (ev.type) {
            case ClientMessage:
                // The second data word names the selection that got an owner; announcements for
                // other selections are passed over. Every icon is offered again, since the new
                // host knows none of them.
                if (ev.xclient.message_type == m_manager &&
                    static_cast<Atom>(ev.xclient.data.l[1]) == m_selection)
                    for (auto& [k, e] : m_icons) dock(e);
                break;
            case Expose:
                // A count above 0 means more exposures follow; drawing covers the whole window, so
                // once on the last is enough.
                if (ev.xexpose.count != 0) break;
                if (m_tip && ev.xexpose.window == m_tip)
                    drawTip();
                else if (TrayEntry* e = entryOf(ev.xexpose.window))
                    draw(*e);
                break;
            case EnterNotify:
            case LeaveNotify: {
                TrayEntry* e = entryOf(ev.xcrossing.window);
                // Crossings caused by a grab starting or ending are skipped, as the pointer has
                // not really moved on or off the icon.
                if (!e || ev.xcrossing.mode != NotifyNormal) break;
                if (ev.type == EnterNotify) {
                    e->hoverSince = nowMs();
                } else {
                    e->hoverSince = -1;
                    if (m_tipOf == e) hideTip();
                }
                break;
            }
            case ConfigureNotify:
                // A resize by the host needs a new drawing at the new size.
                if (TrayEntry* e = entryOf(ev.xconfigure.window)) draw(*e);
                break;
            case ButtonPress:
            case ButtonRelease: {
                TrayEntry* e = entryOf(ev.xbutton.window);
                if (!e) break;
                bool down = ev.type == ButtonPress;
                // A click's menu or window takes the tip's place.
                e->hoverSince = -1;
                if (down && m_tipOf == e) hideTip();
                {
                    // Menus opened from the callback open at the click.
                    DOVA_UI_LOCK;
                    // Root coordinates are screen coordinates. They are stored before the message
                    // is posted, so the owner's handler finds the click position.
                    input().cursor = POINT{ev.xbutton.x_root, ev.xbutton.y_root};
                }
                UINT msg = 0;
                if (ev.xbutton.button == Button1) {
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    if (down) {
                        // A second press counts when it is soon enough and within 4 pixels each
                        // way: with a limit of 500 ms, presses at 10000 and 10300 at (50, 20) and
                        // (53, 22) make a double click.
                        bool dbl = ev.xbutton.time - e->lastPress <= GetDoubleClickTime() &&
                                   std::abs(ev.xbutton.x_root - e->lastX) <= 4 &&
                                   std::abs(ev.xbutton.y_root - e->lastY) <= 4;
                        if (dbl) {
                            msg = WM_LBUTTONDBLCLK;
                            // Forgets the pair, so a third quick press starts a new one and does
                            // not make a second double click.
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
                // Other buttons, such as the wheel's 4 and 5, leave msg at 0 and post nothing.
                if (msg) notify(*e, msg);
                break;
            }
        }
    }

    // A drawn surface onto an X window of the given attributes.
    void putSurface(Window target, const XWindowAttributes& wa, HBITMAP surface) {
        // Reads the surface back as 32-bit pixels, row by row, and copies them through an XImage
        // made for the target's visual and depth.
        std::vector<std::uint32_t> px;
        int pw = 0, ph = 0;
        if (!dova::gdi::readSurface(surface, px, pw, ph)) return;
        // Created without data and with a line length of 0, so Xlib works out bytes_per_line,
        // which the allocation below needs.
        XImage* img = XCreateImage(m_display, wa.visual, static_cast<unsigned>(wa.depth), ZPixmap, 0, nullptr,
                                   static_cast<unsigned>(pw), static_cast<unsigned>(ph), 32, 0);
        if (!img) return;
        // Must come from malloc: XDestroyImage frees this buffer along with the image.
        img->data = static_cast<char*>(std::malloc(static_cast<size_t>(img->bytes_per_line) * ph));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) XPutPixel(img, x, y, px[static_cast<size_t>(y) * pw + x] & 0xFFFFFF);
        GC gc = XCreateGC(m_display, target, 0, nullptr);
        XPutImage(m_display, target, gc, img, 0, 0, 0, 0, static_cast<unsigned>(pw),
                  static_cast<unsigned>(ph));
        XFreeGC(m_display, gc);
        XDestroyImage(img);
    }

    Display* m_display = nullptr;
    Window m_tip = 0;                    // the tip box while it shows
    // Points into m_icons. A std::map keeps its entries in place while others come and go, so it
    // holds until this very entry is erased.
    const TrayEntry* m_tipOf = nullptr;  // the icon whose tip it is
    int m_screen = 0;
    // Set when the connection opens; they mean nothing before available() has succeeded.
    Atom m_selection = 0, m_opcode = 0, m_manager = 0, m_xembedInfo = 0;
    // Keyed by owner window and icon id together, so two windows may use the same id.
    std::map<std::pair<HWND, UINT>, TrayEntry> m_icons;
};

}  // namespace

// Cheap while no icon was ever added: there is no connection yet, and pump() returns at once.
void pumpTray() {
    Tray::instance().pump();
}

#else
// Lets callers pump without checking whether X11 was built in.
void pumpTray() {}
#endif

}  // namespace dova::ui::detail

// Passes the request on to the tray. FALSE answers a null pointer, a backend other than "sdl", a
// build without X11 and any message besides the three below.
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
