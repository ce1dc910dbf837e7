#include <gtest/gtest.h>

#include "DemoDialog.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"

TEST(Demo, EveryControlRendersHeadless) {
    demo::DemoDialog dlg;
    ASSERT_TRUE(dlg.Create(&demo::demoTemplate()));
    dlg.ShowWindow(SW_SHOW);
    dova::ui::pumpPending();
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(dlg, px, w, h));
    EXPECT_EQ(w, 460);
    EXPECT_EQ(h, 300);
    ASSERT_TRUE(dova::ui::saveWindowPng(dlg, "ui_demo_headless_unit.png"));
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF; };
    EXPECT_EQ(at(228, 254), 0x2878C8u);  // the owner-drawn button in RGB(40, 120, 200)
    EXPECT_EQ(at(225, 30), 0xFFFFFFu);   // edit background
    // The progress bar is filled to 60 percent in the highlight colour.
    EXPECT_EQ(at(30, 232), 0x0078D7u);
    EXPECT_NE(at(400, 232), 0x0078D7u);
    // Text was drawn: the edit holds dark pixels.
    int dark = 0;
    for (int y = 28; y < 46; ++y)
        for (int x = 92; x < 200; ++x) dark += (at(x, y) & 0xFF) < 100;
    EXPECT_GT(dark, 10);
    dlg.DestroyWindow();
}
