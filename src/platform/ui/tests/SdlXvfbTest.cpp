// Shows the demo dialog in a real SDL2 window on the X server named by DISPLAY
// (an Xvfb the test script starts), reads the window back from the server,
// saves it as "ui_demo_sdl.png" and compares it with the headless rendering.
#include <gtest/gtest.h>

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
