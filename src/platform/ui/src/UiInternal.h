// The window tree, message queues and input state behind ui/WinUser.h.
// One recursive lock guards the tree; window procedures run without it.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WindowTable.h"
#include "base/Clock.h"
#include "ui/WinUser.h"

namespace dova::ui::detail {

std::recursive_mutex& uiLock();
#define DOVA_UI_LOCK std::lock_guard<std::recursive_mutex> uiGuard_(::dova::ui::detail::uiLock())

dova::Clock& uiClock();

struct SentMsg {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    // Set by the receiving thread after `result`; the sender reads it under its own
    // queue's lock, so it is atomic.
    std::atomic<bool> done{false};
};

struct ThreadQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMsg>> sent;
    bool quit = false;
    int quitCode = 0;
    DWORD tid = 0;
    int inSend = 0;
    bool alive = true;
    void wake() {
        std::lock_guard<std::mutex> g(m);
        cv.notify_all();
    }
};
std::shared_ptr<ThreadQueue> currentQueue();
std::shared_ptr<ThreadQueue> queueOf(DWORD tid);

// Control classes keep their own state in a window.
struct ControlData {
    virtual ~ControlData() = default;
};

struct ClassInfo {
    std::wstring name;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    UINT style = 0;
};

struct Timer {
    UINT_PTR id;
    UINT interval;
    DWORD due;
    TIMERPROC proc;
};

struct Wnd : FrameTarget {
    std::uint32_t id = 0;
    HWND hwnd = nullptr;
    Wnd* parent = nullptr;
    HWND owner = nullptr;
    std::vector<Wnd*> children;  // front = top of the z-order
    const ClassInfo* cls = nullptr;
    std::wstring text;
    DWORD style = 0, exStyle = 0;
    LONG_PTR ctrlId = 0, userData = 0;
    WNDPROC proc = nullptr;
    WNDPROC superProc = nullptr;  // the class procedure under a class-library window
    void* cwnd = nullptr;         // bound class-library object
    RECT rect{0, 0, 0, 0};  // window rectangle in the parent's client coordinates (screen for top-level)
    std::shared_ptr<ThreadQueue> queue;
    std::vector<RECT> update;  // invalid part, client coordinates
    bool erase = false;
    bool redraw = true;
    bool destroyed = false;
    bool modalLoop = false;        // a dialog or box whose modal loop runs over its owner
    bool ownerUsable = false;      // ...while its owner goes on taking input (a worker's question)
    bool hiddenWithOwner = false;  // a modal window hidden as its owner was; shown with it again
    bool iconic = false;           // minimised by the desktop (its task bar, its frame's button)
    HBITMAP surface = nullptr;     // top-level windows only
    bool dirty = false;            // surface changed since the backend showed it
    HFONT font = nullptr;
    HMENU menu = nullptr;
    std::vector<Timer> timers;
    std::unique_ptr<ControlData> ctl;
    SCROLLINFO scroll[2]{};            // SB_HORZ, SB_VERT
    std::vector<std::uint32_t> frame;  // last presented frame at client size
    int frameW = 0, frameH = 0;

    // FrameTarget
    void acceptFrame(std::vector<std::uint32_t>& pixels, int width, int height) override;
    void clientSize(int& width, int& height) override;
    bool readPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) override;
};

std::shared_ptr<Wnd> findWnd(HWND h);
Wnd* wndPtr(HWND h);  // under uiLock, no ownership
Wnd* topOf(Wnd* w);
RECT clientRectOf(const Wnd* w);  // client coordinates: (0,0,cx,cy)
RECT insetsOf(const Wnd* w);      // non-client widths
POINT clientOriginOnSurface(const Wnd* w);
POINT clientOriginOnScreen(const Wnd* w);
bool isVisibleChain(const Wnd* w);
std::vector<RECT> visibleClientOnSurface(const Wnd* w, bool clipChildren, bool clipSiblingsAbove = false);
void markDirty(Wnd* top);
void ensureSurface(Wnd* top);
void paintFrameOnto(Wnd* w, HDC hdc);

const ClassInfo* findClass(const std::wstring& name);
void registerBuiltinClass(const ClassInfo& ci);
void registerControlClasses();

// A window a person sees: shown, of some size, and on the screen (not parked away, as
// the main window is while the login runs). Dialogs and boxes lie over such a window.
bool seenOnScreen(HWND h);
// The window a dialog or box of this owner is centred on and lies above: the owner
// when a person sees it, else the active window when a person sees that, else none
// (the screen).
HWND placementOwner(HWND owner, HWND self);
// A dialog or box whose modal loop runs over its owner (DoModal marks it before showing it).
// What a window is comes from this mark, never from its owner's state as it is shown: a
// modeless window shown while its owner is disabled (by a box) stays a modeless window.
void setModalWindow(HWND h, bool modal);
// A modal-loop window whose owner stays usable: a dialog over its owner, but not a modal one, so
// activating the owner (its keys, its menu) is not turned into activating it.
void setOwnerStaysUsable(HWND h);
bool ownerStaysUsable(HWND h);
bool isModalWindow(HWND h);
// Whether input for a window goes nowhere: its top level is held by a box or modal dialog (the
// mouse: unless captured; neither while a menu's loop runs).
bool heldByModal(HWND target, bool mouse);
// A key as the desktop delivers it: to the window it gave the keyboard focus (null: not known).
void injectKeyFrom(HWND desktopFocus, int vk, bool down);
// Keys and characters are posted to "the focus" (Win32's input queue): the window is the one with
// the focus as the thread takes the message, so keys read ahead of their handling follow the
// focus the keys before them moved. Posted to the queue of `focusNow`, the focus as it is posted.
extern const HWND kFocusWindow;
void postToFocus(HWND focusNow, UINT msg, WPARAM wp, LPARAM lp);
// The focus, else the active window: where keys go (null: nobody hears them).
HWND keyWindow();
// Writes out (to the program's log) that a pressed key was not taken: its window is held by a box.
void tellHeldKey(int vk, HWND held, const char* whose);
// The modal window open over a top-level window (the last one opened), else null.
HWND modalWindowOver(HWND owner);
// The desktop minimised a top-level window. A box (a worker's question too), or a window one
// is open over, may not go (a minimised box would leave its owner taking no input, or its
// worker waiting, with nothing to answer on the screen): the box is returned, to be mapped
// again above the window. Any other window (the program's main dialog with no box open,
// though its modal loop runs) is minimised: marked iconic, null returned.
HWND windowMinimised(HWND h);
// The desktop showed a minimised window again.
void windowRestored(HWND h);
// The modal windows that belong to a top-level window through their owners, open or hidden,
// bottom first. Under uiLock.
std::vector<Wnd*> modalWindowsOf(Wnd* owner);

// Top-level windows in creation and raise order, the last on top.
std::vector<Wnd*>& topLevelList();
// Drops focus, capture and mouse tracking that name a window being destroyed (FocusCapture.cpp).
void forgetWindowState(HWND h);

LRESULT callProc(Wnd* w, UINT msg, WPARAM wp, LPARAM lp);
void sendNotifyToParent(HWND child, WORD code);

// Menus (MenuData.cpp, MenuBar.cpp, MenuTracking.cpp): a top-level window with a menu
// shows its bar above the client area.
bool menuExists(HMENU h);
int menuBarHeight();
void paintMenuBar(Wnd* top);  // under uiLock
void trackMenuBar(HWND hwnd, POINT screen, bool keyboard, wchar_t letter);
void trackSystemMenu(HWND hwnd);
// Reads the tray icons' events (TrayIcon.cpp); the SDL backend calls it while pumping.
void pumpTray();
// The whole surface of a top-level window (menu bar and client area).
bool readWholeSurface(Wnd* top, std::vector<std::uint32_t>& pixels, int& width, int& height);

// Class-library dispatch hook (set by AfxDispatch.cpp).
extern LRESULT (*g_cwndDispatch)(HWND, UINT, WPARAM, LPARAM);

// The backend shows top-level windows (SDL) or keeps them in memory (headless).
class Backend {
public:
    virtual ~Backend() = default;
    virtual void windowCreated(HWND) {}
    virtual void windowDestroyed(HWND) {}
    virtual void windowShown(HWND, bool) {}
    virtual void windowMoved(HWND) {}
    // The window became the active one: the desktop is asked to raise and focus it too.
    virtual void windowActivated(HWND) {}
    // The program brings a window forward (SetForegroundWindow): the desktop is asked to
    // raise and focus it even when it already has the focus there.
    virtual void windowBroughtForward(HWND) {}
    // The program minimises a window, or shows a minimised one again (SW_MINIMIZE, SW_RESTORE).
    // Headless the desktop takes a minimise at once.
    virtual void minimise(HWND h) { windowMinimised(h); }
    virtual void restore(HWND) {}
    virtual void present(HWND) {}
    virtual void setCursor(int) {}
    virtual void pump() {}  // feeds outside events into the queues
    virtual bool wantsPump() const { return false; }
    virtual int messageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
    // SDL delivers typed text itself: key presses then make only control characters.
    virtual bool textFromInput() const { return false; }
    // While a menu is open, a press anywhere outside the program's windows (the
    // desktop, another program) is reported through the callback; an empty one stops.
    virtual void watchOutsidePresses(std::function<void()> onPress) { (void)onPress; }
    // The screen less the desktop's panels; the window manager's frame around a window.
    virtual RECT workArea() const;
    virtual RECT frameInsets(HWND) const { return RECT{0, 0, 0, 0}; }
    virtual void setClipboard(const std::wstring& text) { m_clip = text; }
    virtual std::wstring clipboard() { return m_clip; }

private:
    std::wstring m_clip;
};
Backend& backend();
void setBackend(std::unique_ptr<Backend> b);

}  // namespace dova::ui::detail
