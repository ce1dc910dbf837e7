// Shows the demo dialog in a real SDL2 window on the X server named by DISPLAY
// (an Xvfb the test script starts), reads the window back from the server,
// saves it as "ui_demo_sdl.png" and compares it with the headless rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemoDialog.h"
#include "UiTestUtil.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"
// X11 last: its macros (None, Bool, Status) clash with everything above.
#include "support/XServerGrab.h"

namespace {
using dova::testing::grabFromServer;

void settle() {
    for (int i = 0; i < 20; ++i) {
        dova::ui::pumpPending();
        SDL_Delay(10);
    }
}
}  // namespace

TEST(SdlXvfb, DemoDialogOnScreenMatchesHeadless) {
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl") << "needs DISPLAY (run through run_xvfb.sh)";
    demo::DemoDialog shown;
    ASSERT_TRUE(shown.Create(&demo::demoTemplate()));
    shown.ShowWindow(SW_SHOW);
    settle();
    std::vector<std::uint32_t> screen;
    int sw = 0, sh = 0;
    ASSERT_TRUE(grabFromServer(shown, screen, sw, sh));
    ASSERT_TRUE(dova::gdi::writePng("ui_demo_sdl.png", screen, sw, sh));
    shown.DestroyWindow();

    dova::ui::initBackend("headless");
    demo::DemoDialog mem;
    ASSERT_TRUE(mem.Create(&demo::demoTemplate()));
    mem.ShowWindow(SW_SHOW);
    settle();
    std::vector<std::uint32_t> headless;
    int hw = 0, hh = 0;
    ASSERT_TRUE(dova::ui::captureWindow(mem, headless, hw, hh));
    dova::gdi::writePng("ui_demo_headless.png", headless, hw, hh);
    ASSERT_EQ(sw, hw);
    ASSERT_EQ(sh, hh);
    size_t differ = 0;
    for (size_t i = 0; i < screen.size(); ++i)
        if ((screen[i] & 0xFFFFFF) != (headless[i] & 0xFFFFFF)) ++differ;
    EXPECT_LE(differ, screen.size() / 200) << differ << " pixels differ";
    mem.DestroyWindow();
}

// A window parked out of sight at zero size (as the login does with the main window)
// and put back comes back where it was, on the server as in the layer; the screen
// size is the server's.
TEST(SdlXvfb, ParkedWindowComesBackOnScreen) {
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), bounds.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), bounds.h);
    HWND top = makeTop(660, 560, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    SetWindowPos(top, nullptr, 310, 120, 660, 560, SWP_NOZORDER);
    settle();
    SetWindowPos(top, HWND_TOP, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0, 0,
                 SWP_SHOWWINDOW);
    settle();
    SetWindowPos(top, HWND_TOP, 310, 120, 660, 560, SWP_SHOWWINDOW);
    settle();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(dova::testing::placeOnServer(top, x, y, w, h));
    EXPECT_EQ(x, 310);
    EXPECT_EQ(y, 120);
    EXPECT_EQ(w, 660);
    EXPECT_EQ(h, 560);
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    DestroyWindow(top);
    dova::ui::initBackend("headless");
}

namespace {
// Pumps until the condition holds or the bound passes; the last answer.
template <typename Pred>
bool pumpUntil(Pred done, int limitMs = 3000) {
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        dova::ui::pumpPending();
        if (done()) return true;
        if (SDL_GetTicks() - start > static_cast<Uint32>(limitMs)) return done();
        SDL_Delay(10);
    }
}
bool windowManagerRuns() {
    const char* wm = std::getenv("DOVA_TEST_WM");
    return wm && *wm;
}
}  // namespace

// The login parks the main window at the screen's far corner with zero size and puts
// it back after the login, at once or a while later, whether the window was shown
// before or first shows parked; a window may also be moved before it first shows.
// The X server must show it where the layer has it, on the screen (at the asked
// place when no window manager intervenes).
TEST(SdlXvfb, ParkedWindowLiesOnTheScreenWhereTheLayerHasIt) {
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* name;
        bool shownFirst, park;
        int parkedMs;
    } cases[] = {
        {"shown, parked and put back at once", true, true, 0},
        {"shown, parked a while", true, true, 300},
        {"first shown parked, put back at once", false, true, 0},
        {"first shown parked a while", false, true, 300},
        {"moved while hidden, then shown", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = makeTop(660, 560, WS_POPUP | WS_CAPTION | WS_SYSMENU);
        if (c.shownFirst) {
            SetWindowPos(top, nullptr, 310, 120, 660, 560, SWP_NOZORDER | SWP_SHOWWINDOW);
            EXPECT_TRUE(pumpUntil([&] { return dova::testing::viewableOnServer(top); }));
        }
        if (c.park) SetWindowPos(top, HWND_TOP, sw, sh, 0, 0, SWP_SHOWWINDOW);
        if (c.parkedMs) pumpUntil([] { return false; }, c.parkedMs);
        SetWindowPos(top, HWND_TOP, 310, 120, 660, 560, SWP_SHOWWINDOW);
        int x = 0, y = 0, w = 0, h = 0;
        RECT r{};
        auto placed = [&] {
            if (!dova::testing::viewableOnServer(top) || !dova::testing::placeOnServer(top, x, y, w, h))
                return false;
            GetWindowRect(top, &r);
            return r.left == x && r.top == y && r.right - r.left == w && r.bottom - r.top == h &&
                   (windowManagerRuns() || (x == 310 && y == 120));
        };
        // Late news of the park must not move it afterwards either.
        pumpUntil(placed);
        pumpUntil([] { return false; }, 300);
        EXPECT_TRUE(placed()) << "server " << w << "x" << h << "+" << x << "+" << y << ", layer "
                              << r.right - r.left << "x" << r.bottom - r.top << "+" << r.left << "+" << r.top;
        EXPECT_EQ(w, 660);
        EXPECT_EQ(h, 560);
        EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= sw && y + h <= sh) << x << "," << y;
        DestroyWindow(top);
    }
    dova::ui::initBackend("headless");
}

namespace {
// What the timer does while the popup menu's loop runs: a person's click at a point
// (real input through the X server), then after a bound an Escape that ends a
// menu the click did not close.
struct MenuDriver {
    POINT click{};
    int ticks = 0;
    bool escaped = false;
};
MenuDriver g_driver;
void driveMenu(HWND, UINT, UINT_PTR, DWORD) {
    ++g_driver.ticks;
    if (g_driver.ticks == 3) {
        const std::string cmd = "xdotool mousemove " + std::to_string(g_driver.click.x) + " " +
                                std::to_string(g_driver.click.y) + " click 1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    if (g_driver.ticks == 100 && !g_driver.escaped) {
        g_driver.escaped = true;
        dova::ui::injectKeyPress(VK_ESCAPE);
    }
}
}  // namespace

// A popup menu (as the tray icon's) closes when the mouse is pressed outside the
// program, on the bare desktop; a press on one of its items still chooses it.
TEST(SdlXvfb, PopupMenuClosesOnAPressOutsideTheProgram) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
        << "xdotool is missing (scripts/install-deps.sh installs it)";
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    HWND top = makeTop(300, 200, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    SetWindowPos(top, nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_SHOWWINDOW);
    ASSERT_TRUE(pumpUntil([&] { return dova::testing::viewableOnServer(top); }));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, L"First");
    AppendMenuW(menu, MF_STRING, 102, L"Second");
    struct Case {
        const char* name;
        POINT click;
        BOOL chosen;
    } cases[] = {
        {"a press on the desktop", {1000, 700}, 0},
        {"a press on the second item", {180, 500 + 2 + 22 + 11}, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_driver = MenuDriver{c.click};
        SetTimer(top, 77, 50, driveMenu);
        BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 150, 500, 0, top, nullptr);
        KillTimer(top, 77);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_FALSE(g_driver.escaped) << "the press did not end the menu";
        EXPECT_GE(g_driver.ticks, 3);
    }
    DestroyMenu(menu);
    DestroyWindow(top);
    dova::ui::initBackend("headless");
}

namespace {
// While a message box is open: the owner's timer counts on, and after a few ticks a
// person clicks the box's "No" through the X server.
struct BoxDriver {
    HWND owner = nullptr;
    int ticks = 0, ticksWhenClicked = -1;
};
BoxDriver g_box;
void driveBox(HWND, UINT, UINT_PTR, DWORD) {
    ++g_box.ticks;
    HWND box = GetActiveWindow();
    if (g_box.ticksWhenClicked >= 0 || g_box.ticks < 10 || !box || box == g_box.owner) return;
    RECT r;
    GetWindowRect(GetDlgItem(box, IDNO), &r);
    const std::string cmd = "xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                            std::to_string((r.top + r.bottom) / 2) + " click 1";
    g_box.ticksWhenClicked = g_box.ticks;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
}  // namespace

// A question in a message box leaves the program running (its timers, and so its
// pictures and the virtual camera's frames, go on) and is answered by a real click.
TEST(SdlXvfb, AnOpenMessageBoxLeavesTheProgramRunning) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
        << "xdotool is missing (scripts/install-deps.sh installs it)";
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    HWND top = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    SetWindowPos(top, nullptr, 100, 100, 400, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
    ASSERT_TRUE(pumpUntil([&] { return dova::testing::viewableOnServer(top); }));
    g_box = BoxDriver{top};
    SetTimer(top, 78, 30, driveBox);
    const int answer = MessageBoxW(top, L"Do you want to exit dova?", L"dova - Message", MB_YESNO);
    KillTimer(top, 78);
    EXPECT_EQ(answer, IDNO);
    EXPECT_GE(g_box.ticksWhenClicked, 10) << "the program stood still while the box was open";
    DestroyWindow(top);
    dova::ui::initBackend("headless");
}

namespace {
// The atoms of a window's property (as names), read from the X server.
std::vector<std::string> atomsOf(HWND h, const char* property) {
    std::vector<std::string> names;
    Display* d = nullptr;
    Window window = 0;
    XWindowAttributes a;
    if (!dova::testing::serverWindow(h, d, window, a)) return names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
            names.emplace_back(name ? name : "");
            if (name) XFree(name);
        }
    if (data) XFree(data);
    return names;
}
bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool transientOnServer(HWND h) {
    Display* d = nullptr;
    Window window = 0, to = 0;
    XWindowAttributes a;
    return dova::testing::serverWindow(h, d, window, a) && XGetTransientForHint(d, window, &to) && to;
}

// While a question is open over the owner: a modeless window of the owner is hidden and shown
// again (as the tray does), the box is minimised by the desktop, then a person clicks No.
struct KindDriver {
    HWND owner = nullptr, modeless = nullptr, box = nullptr;
    int ticks = 0;
    std::vector<std::string> modelessState, modelessType;
    bool modelessTransient = true, boxViewableAfterMinimise = false;
};
KindDriver g_kind;
void driveKinds(HWND, UINT, UINT_PTR, DWORD) {
    auto& k = g_kind;
    ++k.ticks;
    if (!k.box) {
        HWND active = GetActiveWindow();
        if (active && active != k.owner && active != k.modeless) k.box = active;
        return;
    }
    if (k.ticks == 10) ShowWindow(k.modeless, SW_HIDE);
    if (k.ticks == 15) ShowWindow(k.modeless, SW_SHOW);
    if (k.ticks == 30) {
        k.modelessState = atomsOf(k.modeless, "_NET_WM_STATE");
        k.modelessType = atomsOf(k.modeless, "_NET_WM_WINDOW_TYPE");
        k.modelessTransient = transientOnServer(k.modeless);
        Display* d = nullptr;
        Window window = 0;
        XWindowAttributes a;
        if (dova::testing::serverWindow(k.box, d, window, a)) {
            XIconifyWindow(d, window, DefaultScreen(d));
            XFlush(d);
        }
    }
    if (k.ticks == 70) {
        k.boxViewableAfterMinimise = dova::testing::viewableOnServer(k.box);
        RECT r;
        GetWindowRect(GetDlgItem(k.box, IDNO), &r);
        const std::string cmd = "xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                                std::to_string((r.top + r.bottom) / 2) + " click 1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    if (k.ticks == 200) {  // the click did not reach the box: answered here, the test fails
        ADD_FAILURE() << "the box took no click";
        PostMessageW(k.box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    }
}
}  // namespace

// What a window is does not change with its owner's state as it is shown: the modeless window
// shown again while a box disables its owner stays a normal window of its own, not a modal
// dialog without an owner. A box the desktop minimises comes back (with its owner).
TEST(SdlXvfb, WindowsKeepTheirKindWhileABoxIsOpen) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
        << "xdotool is missing (scripts/install-deps.sh installs it)";
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    HWND top = makeTop(400, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU);
    SetWindowPos(top, nullptr, 100, 100, 400, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
    HWND modeless = CreateWindowExW(0, L"Recorder", L"modeless", WS_POPUP | WS_CAPTION | WS_SYSMENU, 560, 100,
                                    300, 300, top, nullptr, nullptr, nullptr);
    ShowWindow(modeless, SW_SHOW);
    ASSERT_TRUE(pumpUntil(
        [&] { return dova::testing::viewableOnServer(top) && dova::testing::viewableOnServer(modeless); }));
    g_kind = KindDriver{};
    g_kind.owner = top;
    g_kind.modeless = modeless;
    SetTimer(top, 79, 30, driveKinds);
    const int answer = MessageBoxW(top, L"Do you want to exit dova?", L"dova - Message", MB_YESNO);
    KillTimer(top, 79);
    EXPECT_EQ(answer, IDNO);
    EXPECT_FALSE(has(g_kind.modelessState, "_NET_WM_STATE_MODAL"));
    EXPECT_FALSE(has(g_kind.modelessType, "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_FALSE(g_kind.modelessTransient);
    EXPECT_TRUE(g_kind.boxViewableAfterMinimise) << "the minimised box stayed off the screen";
    DestroyWindow(modeless);
    DestroyWindow(top);
    dova::ui::initBackend("headless");
}

// A request about a window that has gone (as a window manager's frame goes while a window is
// minimised and shown again) is refused by the X server; the program goes on and says so.
TEST(SdlXvfb, ARequestAboutAGoneWindowLeavesTheProgramRunning) {
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl");
    HWND top = makeTop(200, 150, WS_POPUP | WS_CAPTION);
    ShowWindow(top, SW_SHOW);
    Display* d = nullptr;
    Window window = 0;
    XWindowAttributes a;
    ASSERT_TRUE(dova::testing::serverWindow(top, d, window, a));
    const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    ::testing::internal::CaptureStdout();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, gone, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    XSync(d, False);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("[UI] the X server refused request 40 about 0x"), std::string::npos) << said;
    // The program's own windows still answer.
    EXPECT_TRUE(dova::testing::serverWindow(top, d, window, a));
    DestroyWindow(top);
    dova::ui::initBackend("headless");
}
