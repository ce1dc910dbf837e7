// The SDL2 backend: every top-level window of the SDL thread gets a real
// window; input, text, clipboard and cursors come from SDL. Message boxes
// use SDL's own unless a script answers them.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "MessageBoxDialog.h"
#include "UiInternal.h"
#include "base/Unicode.h"
#include "gdi/GdiSurface.h"
#include "ui/ProgramEnd.h"
#include "ui/UiSystem.h"
// X11 last: its macros (None, Bool, Status) clash with everything above.
#ifdef DOVA_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "X11WindowRoles.h"
#endif

namespace dova::ui::detail {

namespace {
int vkOf(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_END:
            return VK_END;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
    }
    return 0;
}

class SdlBackend final : public Backend {
public:
    SdlBackend() : m_thread(std::this_thread::get_id()) { SDL_StartTextInput(); }
    ~SdlBackend() override {
        releasePointer();
        for (auto& [id, c] : m_cursors) SDL_FreeCursor(c);
        for (auto& [h, w] : m_windows) SDL_DestroyWindow(w);
    }

    void windowCreated(HWND h) override {
        if (!onThread()) return;
        // A frame window made to exist only in memory (the engine's device window) is
        // never shown on the desktop.
        if (auto wnd = findWnd(h); wnd && wnd->cls && wnd->cls->name == L"DovaFrame") return;
        RECT r;
        GetWindowRect(h, &r);
        DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
        DWORD ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
        if (ex & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if ((style & WS_THICKFRAME) && !(style & WS_CHILD)) flags |= SDL_WINDOW_RESIZABLE;
        if (ex & WS_EX_NOACTIVATE) flags |= SDL_WINDOW_SKIP_TASKBAR;
        // Menus, drop-down lists and tips are the program's own: the window manager neither
        // places nor focuses them (override-redirect windows).
        if (auto wnd = findWnd(h); wnd && wnd->cls &&
                                   (wnd->cls->name == L"#32768" || wnd->cls->name == L"ComboLBox" ||
                                    wnd->cls->name == L"tooltips_class32"))
            flags |= SDL_WINDOW_POPUP_MENU;
        std::wstring title(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
        title.resize(static_cast<size_t>(GetWindowTextW(h, title.data(), static_cast<int>(title.size()))));
        SDL_Window* w =
            SDL_CreateWindow(dova::wideToUtf8(title).c_str(), r.left, r.top,
                             std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top), flags);
        if (!w) return;
        m_windows[h] = w;
        m_byId[SDL_GetWindowID(w)] = h;
    }
    void windowDestroyed(HWND h) override {
        if (!onThread()) return;
        auto it = m_windows.find(h);
        if (it == m_windows.end()) return;
        m_byId.erase(SDL_GetWindowID(it->second));
        m_fullScreen.erase(h);
        m_mapped.erase(h);
        SDL_DestroyWindow(it->second);
        m_windows.erase(it);
    }
    void windowShown(HWND h, bool show) override {
        if (SDL_Window* w = find(h)) {
            if (show) {
                if (!hasArea(h)) return;  // mapped once it has a size (windowMoved)
                describeToDesktop(h, w);
                SDL_ShowWindow(w);
                present(h);
            } else {
                SDL_HideWindow(w);
            }
        }
    }
    // Our activation is the desktop's too: a window the program activates (a modal box
    // over its owner) is raised and focused by the window manager, whatever the window
    // manager made of the window as it mapped it.
    void windowActivated(HWND h) override { askDesktopActivation(h, false); }
    void windowBroughtForward(HWND h) override { askDesktopActivation(h, true); }
    // A window whose client area is made to cover the whole screen (as a Win32 program
    // goes full screen) is put in the window manager's full-screen state: on an X
    // desktop the window manager keeps a frame and a title bar on any window it does not
    // hold full screen. It shows the client area then, the menu bar lying above the
    // screen; leaving it puts the window back at its rectangle.
    void windowMoved(HWND h) override {
        SDL_Window* w = find(h);
        if (!w || m_following) return;
        const bool full = coversScreen(h);
        if (full != isFullScreen(h)) {
            if (full) {
                m_fullScreen.insert(h);
                SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
                present(h);
                return;
            }
            m_fullScreen.erase(h);
            SDL_SetWindowFullscreen(w, 0);
        }
        if (full) return;
        RECT r;
        GetWindowRect(h, &r);
        SDL_SetWindowPosition(w, r.left, r.top);
        SDL_SetWindowSize(w, std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
        std::wstring title(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
        title.resize(static_cast<size_t>(GetWindowTextW(h, title.data(), static_cast<int>(title.size()))));
        SDL_SetWindowTitle(w, dova::wideToUtf8(title).c_str());
        // A window shown before it had a size (a tip before its first text) is mapped once
        // it has one: mapped at once it would lie at the screen's corner as a stray pixel.
        // A mapped window that loses its size (parked) stays mapped: unmapped, its frame
        // would go while SDL still asks the window manager about it.
        if (IsWindowVisible(h) && hasArea(h) && !(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) {
            describeToDesktop(h, w);
            SDL_ShowWindow(w);
            present(h);
        }
    }
    void present(HWND h) override {
        SDL_Window* w = find(h);
        if (!w) return;
        std::vector<std::uint32_t> px;
        int pw = 0, ph = 0;
        auto wnd = findWnd(h);
        if (!wnd || !readWholeSurface(wnd.get(), px, pw, ph) || pw <= 0 || ph <= 0) return;
        for (auto& p : px) p |= 0xFF000000u;  // windows show no alpha
        SDL_Surface* s = SDL_GetWindowSurface(w);
        if (!s) return;
        // Full screen shows the part of the window that lies on the screen.
        POINT from = isFullScreen(h) ? screenOffset(h) : POINT{0, 0};
        from.x = std::clamp<LONG>(from.x, 0, pw);
        from.y = std::clamp<LONG>(from.y, 0, ph);
        SDL_LockSurface(s);
        int cw = std::min<int>(pw - from.x, s->w), ch = std::min<int>(ph - from.y, s->h);
        if (cw > 0 && ch > 0)
            SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, px.data() + from.y * pw + from.x, pw * 4,
                              s->format->format, s->pixels, s->pitch);
        SDL_UnlockSurface(s);
        SDL_UpdateWindowSurface(w);
    }
    void setCursor(int id) override {
        if (!onThread()) return;
        SDL_SystemCursor sc = SDL_SYSTEM_CURSOR_ARROW;
        switch (id) {
            case 32513:
                sc = SDL_SYSTEM_CURSOR_IBEAM;
                break;
            case 32514:
                sc = SDL_SYSTEM_CURSOR_WAIT;
                break;
            case 32515:
                sc = SDL_SYSTEM_CURSOR_CROSSHAIR;
                break;
            case 32646:
                sc = SDL_SYSTEM_CURSOR_SIZEALL;
                break;
            case 32648:
                sc = SDL_SYSTEM_CURSOR_NO;
                break;
            case 32649:
                sc = SDL_SYSTEM_CURSOR_HAND;
                break;
        }
        auto& c = m_cursors[sc];
        if (!c) c = SDL_CreateSystemCursor(sc);
        if (c) SDL_SetCursor(c);
    }
    bool wantsPump() const override { return onThread(); }
    bool textFromInput() const override { return true; }
    void pump() override {
        if (!onThread()) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        grabPointer();
        showAskedBoxes();
        pumpTray();
    }
    // Our own box, not SDL's: SDL's waits for a box it shows from a second process,
    // and the whole program (pictures, timers, the virtual camera) stood still until it closed.
    int messageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
        if (!onThread()) return askUiThread(owner, text, caption, type);
        return runMessageBoxDialog(owner, text, caption, type);
    }
    void watchOutsidePresses(std::function<void()> onPress) override {
        if (!onThread()) return;
        m_outsidePress = std::move(onPress);
        if (m_outsidePress)
            grabPointer();
        else
            releasePointer();
    }
    RECT workArea() const override {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return Backend::workArea();
        return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    }
    // Read from the server each time (_NET_FRAME_EXTENTS): SDL learns of it only from
    // events it may not have pumped yet.
    RECT frameInsets(HWND h) const override {
        RECT in{0, 0, 0, 0};
#ifdef DOVA_HAVE_X11
        SDL_Window* w = find(h);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return in;
        Display* d = info.info.x11.display;
        Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
        if (extents == None) return in;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, info.info.x11.window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 4) {
            const auto* v = reinterpret_cast<const long*>(data);
            in = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[2]), static_cast<LONG>(v[1]),
                      static_cast<LONG>(v[3])};
        }
        if (data) XFree(data);
#else
        (void)h;
#endif
        return in;
    }
    void setClipboard(const std::wstring& text) override {
        if (onThread())
            SDL_SetClipboardText(dova::wideToUtf8(text).c_str());
        else
            Backend::setClipboard(text);
    }
    std::wstring clipboard() override {
        if (!onThread()) return Backend::clipboard();
        char* t = SDL_GetClipboardText();
        std::wstring w = t ? dova::utf8ToWide(t) : std::wstring();
        SDL_free(t);
        return w;
    }
    HWND hwndOf(std::uint32_t windowId) const {
        auto it = m_byId.find(windowId);
        return it == m_byId.end() ? nullptr : it->second;
    }
    SDL_Window* find(HWND h) const {
        if (!onThread()) return nullptr;
        auto it = m_windows.find(h);
        return it == m_windows.end() ? nullptr : it->second;
    }

private:
    // A box asked for on another thread: the UI thread shows it while pumping
    // and the asker waits for the answer.
    struct BoxRequest {
        std::wstring text, caption;
        HWND owner = nullptr;
        UINT type = 0;
        bool taken = false, answered = false;
        int answer = 0;
    };
    // How long the UI thread may take to pick a request up before the asker
    // falls back to the unseen answer (a UI thread that is busy or waits for the asker).
    static constexpr auto kPickUpLimit = std::chrono::seconds(5);

    int askUiThread(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
        auto request = std::make_shared<BoxRequest>();
        request->text = text;
        request->caption = caption;
        request->owner = owner;
        request->type = type;
        std::unique_lock<std::mutex> lk(m_boxLock);
        m_boxes.push_back(request);
        if (!m_boxCv.wait_for(lk, kPickUpLimit, [&] { return request->taken; })) {
            m_boxes.erase(std::find(m_boxes.begin(), m_boxes.end(), request));
            lk.unlock();
            return Backend::messageBox(owner, text, caption, type);
        }
        m_boxCv.wait(lk, [&] { return request->answered; });
        return request->answer;
    }
    void showAskedBoxes() {
        for (;;) {
            std::shared_ptr<BoxRequest> request;
            {
                std::lock_guard<std::mutex> g(m_boxLock);
                if (m_boxes.empty()) return;
                request = m_boxes.front();
                m_boxes.pop_front();
                request->taken = true;
            }
            m_boxCv.notify_all();
            // The asker is a worker: the owner goes on taking input while its question is open.
            int answer = dova::ui::modalLoopsEnding()
                             ? dova::ui::safeMessageBoxAnswer(request->type)
                             : runMessageBoxDialog(::IsWindow(request->owner) ? request->owner : nullptr,
                                                   request->text, request->caption, request->type, true);
            {
                std::lock_guard<std::mutex> g(m_boxLock);
                request->answer = answer;
                request->answered = true;
            }
            m_boxCv.notify_all();
        }
    }

    // Asks the window manager to raise and focus a shown window (not a popup menu); one it has
    // focused already only when asked even so.
    void askDesktopActivation(HWND h, bool evenWithFocus) {
        SDL_Window* w = find(h);
        if (!w) return;
        const Uint32 flags = SDL_GetWindowFlags(w);
        if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_POPUP_MENU)) return;
        if (!evenWithFocus && (flags & SDL_WINDOW_INPUT_FOCUS)) return;
#ifdef DOVA_HAVE_X11
        void* display = nullptr;
        unsigned long xw = 0;
        if (x11Window(w, display, xw)) x11::askActivation(display, xw);
#endif
    }

    bool onThread() const {
        return std::this_thread::get_id() == m_thread;
    }

    static RECT screenBounds() {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(0, &b) != 0) return RECT{0, 0, 0, 0};
        return RECT{b.x, b.y, b.x + b.w, b.y + b.h};
    }
    bool isFullScreen(HWND h) const {
        return m_fullScreen.count(h) != 0;
    }
    static bool hasArea(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r.right > r.left && r.bottom > r.top;
    }
    // A framed top-level window whose client area is exactly the screen.
    static bool coversScreen(HWND h) {
        DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
        if ((style & WS_CHILD) || (style & WS_CAPTION) != WS_CAPTION) return false;
        RECT c{};
        GetClientRect(h, &c);
        POINT o{0, 0};
        ClientToScreen(h, &o);
        OffsetRect(&c, o.x, o.y);
        RECT screen = screenBounds();
        return !IsRectEmpty(&screen) && EqualRect(&c, &screen);
    }
    // Where the screen's top-left corner lies in the window's rectangle.
    static POINT screenOffset(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        RECT screen = screenBounds();
        return POINT{screen.left - r.left, screen.top - r.top};
    }

#ifdef DOVA_HAVE_X11
    static bool x11Window(SDL_Window* w, void*& display, unsigned long& window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        display = info.info.x11.display;
        window = info.info.x11.window;
        return true;
    }
#endif
    // Tells the window manager, before it maps a framed window, whom a modal window
    // belongs to (its owner, else the window that was active as it opened, when a person
    // sees that one), whether it is a dialog, and which of the frame's buttons it offers.
    void describeToDesktop(HWND h, SDL_Window* w) {
#ifdef DOVA_HAVE_X11
        const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
        if ((style & WS_CAPTION) != WS_CAPTION || (SDL_GetWindowFlags(w) & SDL_WINDOW_POPUP_MENU)) return;
        void* display = nullptr;
        unsigned long xw = 0;
        if (!x11Window(w, display, xw)) return;
        x11::WindowRole role;
        const HWND owner = GetWindow(h, GW_OWNER);
        // A modal window (a dialog or box running its modal loop) is a dialog lying above
        // the window it came from. A modeless one (the content browser) is a window of its
        // own, whatever state its owner is in as it is shown (hidden and shown again from
        // the tray while a box is open): a window manager holds a dialog without an owner
        // above all the program's windows, a full-screen view too, and gives it the focus.
        role.dialog = owner && isModalWindow(h);
        role.modal = role.dialog && !ownerStaysUsable(h);
        const HWND above = role.dialog ? placementOwner(owner, h) : nullptr;
        void* ownerDisplay = nullptr;
        unsigned long ownerWindow = 0;
        if (above && x11Window(find(above), ownerDisplay, ownerWindow)) role.transientFor = ownerWindow;
        role.resizable = (style & WS_THICKFRAME) != 0;
        role.minimizable = (style & WS_MINIMIZEBOX) != 0;
        role.maximizable = (style & WS_MAXIMIZEBOX) != 0;
        role.closable = (style & WS_SYSMENU) != 0;
        x11::describe(display, xw, role);
        // Our rectangle is the client area's, but a window manager puts a new window's
        // frame where the window is: on its first mapping a modal window stands off by its
        // frame, as wide as its owner's, so that it lands centred where it was placed.
        // Once mapped, SDL knows the frame and makes up for it itself.
        if (role.transientFor && m_mapped.insert(h).second) {
            const RECT in = frameInsets(above);
            RECT r{};
            GetWindowRect(h, &r);
            if (in.left > 0 || in.top > 0) SDL_SetWindowPosition(w, r.left - in.left, r.top - in.top);
        }
#else
        (void)h;
        (void)w;
#endif
    }

    // Presses outside the program's windows reach no SDL window: while a menu is open
    // the pointer is grabbed on the X server, so that they come to us (as raw X events
    // on the root window) while presses on our own windows arrive as usual. The grab is
    // made again after each pump: the server refuses it while the button of the click
    // that opened the menu is held, and SDL lets it go whenever a window gains focus.
    void grabPointer() {
#ifdef DOVA_HAVE_X11
        if (!m_outsidePress) return;
        for (auto& [h, w] : m_windows) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) continue;
            Display* d = info.info.x11.display;
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
            if (XGrabPointer(d, DefaultRootWindow(d), True, ButtonPressMask | ButtonReleaseMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
                m_grabDisplay = d;
            XFlush(d);
            return;
        }
#endif
    }
    void releasePointer() {
#ifdef DOVA_HAVE_X11
        if (!m_grabDisplay) return;
        XUngrabPointer(static_cast<Display*>(m_grabDisplay), CurrentTime);
        XFlush(static_cast<Display*>(m_grabDisplay));
        m_grabDisplay = nullptr;
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
#endif
    }
    void rawEvent(const SDL_SysWMmsg* m) {
#ifdef DOVA_HAVE_X11
        if (!m || !m_grabDisplay || m->subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = m->msg.x11.event;
        if (x.type == ButtonPress &&
            x.xbutton.window == DefaultRootWindow(static_cast<Display*>(m_grabDisplay)) && m_outsidePress)
            m_outsidePress();
#else
        (void)m;
#endif
    }

    // The desktop moved or resized the window (a window manager's placement, a drag, a
    // maximise): the window's rectangle follows, so screen coordinates, popups and
    // tooltips land where the window really is. Only the current place is read, so a
    // late event of an older move cannot pull the window back.
    void follow(HWND h) {
        SDL_Window* w = find(h);
        if (!w || isFullScreen(h)) return;
        int x = 0, y = 0, cw = 0, ch = 0;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &cw, &ch);
        RECT r{};
        GetWindowRect(h, &r);
        if (r.left == x && r.top == y && r.right - r.left == cw && r.bottom - r.top == ch) return;
        // A parked window (zero size here, one pixel for SDL) keeps its rectangle.
        if (r.right - r.left <= 1 && r.bottom - r.top <= 1 && cw <= 1 && ch <= 1) return;
        m_following = true;
        SetWindowPos(h, nullptr, x, y, cw, ch, SWP_NOZORDER | SWP_NOACTIVATE);
        m_following = false;
    }
    // A box or modal dialog, and the window it is open over, stay on the screen: minimised,
    // the box would leave its owner dead with nothing to answer (a window manager may keep
    // a minimise button on every dialog whatever it is asked). Any other window goes.
    void minimised(HWND h) {
        const HWND box = windowMinimised(h);
        wchar_t title[128] = {};
        GetWindowTextW(h, title, 128);
        std::printf("[Window] \"%s\" minimised by the desktop%s\n", dova::wideToUtf8(title).c_str(),
                    box ? "; a box stays, shown again" : "");
        std::fflush(stdout);
#ifdef DOVA_HAVE_X11
        void* display = nullptr;
        unsigned long xw = 0;
        // The window first, then its box above it: both stay.
        if (box && box != h && x11Window(find(h), display, xw)) x11::askRestore(display, xw);
        if (box && x11Window(find(box), display, xw)) x11::askRestore(display, xw);
#else
        (void)box;
#endif
    }
    void minimise(HWND h) override {
        if (SDL_Window* w = find(h)) SDL_MinimizeWindow(w);
    }
    void restore(HWND h) override {
        if (SDL_Window* w = find(h)) SDL_RestoreWindow(w);
    }
    POINT screenPoint(std::uint32_t windowId, int x, int y) {
        HWND h = hwndOf(windowId);
        RECT r{0, 0, 0, 0};
        if (h && isFullScreen(h))
            r = screenBounds();
        else if (h)
            GetWindowRect(h, &r);
        return POINT{r.left + x, r.top + y};
    }
    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_MOUSEMOTION: {
                POINT p = screenPoint(e.motion.windowID, e.motion.x, e.motion.y);
                dova::ui::injectMouseMove(p.x, p.y);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                POINT p = screenPoint(e.button.windowID, e.button.x, e.button.y);
                dova::ui::injectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN, p.x, p.y);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                int vk = vkOf(e.key.keysym.sym);
                if (vk) injectKeyFrom(hwndOf(e.key.windowID), vk, e.type == SDL_KEYDOWN);
                break;
            }
            case SDL_TEXTINPUT: {
                if (heldByModal(hwndOf(e.text.windowID), false)) break;  // given to a window its box holds
                for (wchar_t c : dova::utf8ToWide(e.text.text)) dova::ui::injectChar(c);
                break;
            }
            case SDL_WINDOWEVENT: {
                HWND h = hwndOf(e.window.windowID);
                if (!h) break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                    PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    present(h);
                else if (e.window.event == SDL_WINDOWEVENT_MOVED ||
                         e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    follow(h);
                else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                    minimised(h);
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED)
                    windowRestored(h);
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
                         !(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)) & WS_EX_NOACTIVATE) &&
                         GetActiveWindow() != h && IsWindowEnabled(h))
                    SetActiveWindow(h);
                break;
            }
            case SDL_SYSWMEVENT:
                rawEvent(e.syswm.msg);
                break;
            case SDL_QUIT:
                break;
        }
    }

    std::thread::id m_thread;
    bool m_following = false;
    std::function<void()> m_outsidePress;
    void* m_grabDisplay = nullptr;  // the X display while the pointer is grabbed
    std::map<HWND, SDL_Window*> m_windows;
    std::map<std::uint32_t, HWND> m_byId;
    std::set<HWND> m_fullScreen;  // windows in the window manager's full-screen state
    std::set<HWND> m_mapped;      // modal windows mapped once (SDL knows their frame)
    std::map<SDL_SystemCursor, SDL_Cursor*> m_cursors;
    std::mutex m_boxLock;
    std::condition_variable m_boxCv;
    std::deque<std::shared_ptr<BoxRequest>> m_boxes;
};

std::string g_backendName = "headless";

void (*g_displayLost)() = nullptr;
int g_displayConnection = -1;

#ifdef DOVA_HAVE_X11
// The X library ends the program itself (exit(), with every static destructor while the other
// threads run on) when a connection breaks, on whichever of the program's connections is used
// next. The program ends its own way instead; this never returns into the library.
int onDisplayLost(Display*) {
    if (g_displayLost) g_displayLost();
    std::_Exit(1);
}

// A request about a window that went away meanwhile (the window manager's frame of a window
// being minimised or shown again, say) is refused by the server, and Xlib's own answer to a
// refusal is to end the process. The refusal is told and the program goes on without the
// request's effect.
int onRequestRefused(Display* d, XErrorEvent* e) {
    char text[128] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::printf("[UI] the X server refused request %u about 0x%lx: %s\n",
                static_cast<unsigned>(e->request_code), static_cast<unsigned long>(e->resourceid), text);
    std::fflush(stdout);
    return 0;
}

// A connection of its own that nobody reads: the watcher polls it for the server's hang-up.
void openWatchedConnection() {
    if (g_displayConnection >= 0) return;
    if (Display* d = XOpenDisplay(nullptr)) g_displayConnection = ConnectionNumber(d);
}
#endif
}  // namespace

bool sdlWindowId(HWND h, std::uint32_t& id) {
    auto* b = dynamic_cast<SdlBackend*>(&backend());
    SDL_Window* w = b ? b->find(h) : nullptr;
    if (!w) return false;
    id = SDL_GetWindowID(w);
    return true;
}

}  // namespace dova::ui::detail

namespace dova::ui {

std::string initBackend(const std::string& which) {
    std::string want = which;
    if (want.empty()) {
        const char* env = std::getenv("DOVA_UI");
        if (env && *env)
            want = env;
        else
            want = std::getenv("DISPLAY") ? "sdl" : "headless";
    }
    if (const char* script = std::getenv("DOVA_UI_SCRIPT")) loadMessageBoxScript(script);
    if (want == "sdl") {
        // The click that activates a window reaches it, as in Win32 (SDL drops it by default).
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Windows show our own pixels through the X server's plain framebuffer. An
        // accelerated one makes SDL destroy and re-create the X window on its first
        // frame, at the last place SDL heard of (where it was created, or where the
        // login parked it) rather than where it was since moved: the main window then
        // stays off the screen.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A full-screen window stays as it is while a box over it or another program
        // has the focus.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_WasInit(SDL_INIT_VIDEO) || SDL_Init(SDL_INIT_VIDEO) == 0) {
#ifdef DOVA_HAVE_X11
            XSetIOErrorHandler(detail::onDisplayLost);
            XSetErrorHandler(detail::onRequestRefused);
            detail::openWatchedConnection();
#endif
            SDL_Rect screen{};
            if (SDL_GetDisplayBounds(0, &screen) == 0) dova::gdi::setScreenSize(screen.w, screen.h);
            detail::setBackend(std::make_unique<detail::SdlBackend>());
            detail::g_backendName = "sdl";
            return "sdl";
        }
        std::fprintf(stderr, "[UI] SDL video unavailable (%s); running headless\n", SDL_GetError());
    }
    dova::gdi::setScreenSize(1280, 800);
    detail::setBackend(std::make_unique<detail::Backend>());
    detail::g_backendName = "headless";
    return "headless";
}

std::string backendName() {
    return detail::g_backendName;
}

int displayConnection() {
    return detail::g_displayConnection;
}

void setDisplayLostHandler(void (*handler)()) {
    detail::g_displayLost = handler;
}

}  // namespace dova::ui
