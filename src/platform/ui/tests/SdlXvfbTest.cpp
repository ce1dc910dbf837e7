// Shows the demo dialog in a real SDL2 window on the X server named by DISPLAY
// (an Xvfb the test script starts), reads the window back from the server,
// saves it as "ui_demo_sdl.png" and compares it with the headless rendering.
#include <gtest/gtest.h>

#include "DemoDialog.h"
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
