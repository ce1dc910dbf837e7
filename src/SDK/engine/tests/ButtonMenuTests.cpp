// Button menus and the watermark.
#include "EngineTestSupport.h"
#include "engine/ButtonMenu.h"
#include "image/ImageIO.h"

using dova::image::Image;

// One menu is changed step by step, and the window is read back after the renders, so later checks
// depend on the state the earlier ones left. "play" is built from image files, "live" from raw
// pixels.
TEST_F(EngineTest, ButtonsPlaceScaleSwitchAndDrawAsTheGolden) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(32, 24, &wnd);
    engine->setViewBackgroundColor(view, 0xFF000040);
    void* h = nullptr;
    engine->createButtonMenu(&h);
    ASSERT_NE(h, nullptr);
    auto* menu = static_cast<CButtonMenu*>(h);

    // 10 x 4 image with an opaque black pixel (becomes transparent) and a second image.
    Image first = solid(10, 4, 0xFFE0A000);
    first.setArgb(0, 0, 0xFF000000);
    const std::string a = tempPath("a.png"), b = tempPath("b.png");
    ASSERT_EQ(dova::image::savePng(first, a), dova::image::ImageError::None);
    ASSERT_EQ(dova::image::savePng(solid(10, 4, 0xFF00A0E0), b), dova::image::ImageError::None);
    engine->addButtontoMenu(h, const_cast<char*>("play"), const_cast<char*>(a.c_str()),
                            const_cast<char*>(b.c_str()));
    engine->addButtontoMenu(h, const_cast<char*>("nofile"), const_cast<char*>(tempPath("x.png").c_str()),
                            nullptr);
    EXPECT_EQ(menu->buttonCount(), 1u);  // a first image that does not load adds nothing
    // The scale is given as a target size, not a factor: 20 over the image's width of 10 gives _11
    // = 2, and 4 over 4 gives _22 = 1.
    engine->scaleButtononMenu(h, const_cast<char*>("play"), 20, 4);
    engine->posButtononMenu(h, const_cast<char*>("play"), 2, 3);
    const MenuButton* play = menu->findButton("play");
    ASSERT_NE(play, nullptr);
    EXPECT_FLOAT_EQ(play->transform._11, 2.0f);
    EXPECT_FLOAT_EQ(play->transform._22, 1.0f);

    // A blank button fed bottom-up pixels, at (4, 12).
    EXPECT_TRUE(engine->createButtonOnMenu(h, const_cast<char*>("live"), 8, 6));
    std::vector<unsigned char> px(8 * 6 * 4, 0);
    for (int x = 0; x < 8; ++x) px[x * 4 + 2] = 255, px[x * 4 + 3] = 255;  // first row: red, the bottom one
    // The first size is one byte short of the button's 8 x 6 x 4 = 192 bytes, the second is exact;
    // the picture is read only after both calls.
    engine->updateMenuButtonData(h, const_cast<char*>("live"), px.data(), static_cast<DWORD>(px.size() - 1));
    engine->updateMenuButtonData(h, const_cast<char*>("live"), px.data(), static_cast<DWORD>(px.size()));
    engine->posButtononMenu(h, const_cast<char*>("live"), 4, 12);
    engine->addButtonMenutoView(view, h);
    engine->renderView(view);
    Image shown = windowImage(wnd);
    EXPECT_TRUE(matchesGolden(shown, "menu_buttons"));
    EXPECT_EQ(shown.argb(2, 3) & 0xFFFFFF, 0x000040u);   // keyed black pixel (stretched to 2 wide)
    EXPECT_EQ(shown.argb(21, 6) & 0xFFFFFF, 0xE0A000u);  // covers x 2..21, y 3..6
    EXPECT_EQ(shown.argb(22, 6) & 0xFFFFFF, 0x000040u);
    // Top edge 12 plus height 6 makes y 17 the last row, where the first row of px must show; x 5
    // lies in the button's columns 4 to 11.
    EXPECT_EQ(shown.argb(5, 17) & 0xFFFFFF, 0xFF0000u);  // bottom row of the live button

    // State 1 shows the second image; (10, 5) is inside the x 2..21, y 3..6 that the button
    // covers.
    engine->changeButtonMenuState(h, const_cast<char*>("play"), 1);
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(10, 5) & 0xFFFFFF, 0x00A0E0u);
    engine->changeButtonMenuState(h, const_cast<char*>("play"), 2);  // no change
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(10, 5) & 0xFFFFFF, 0x00A0E0u);
    engine->changeButtonMenuState(h, const_cast<char*>("live"), 1);  // no second image: hidden
    engine->visibleButtononMenu(h, const_cast<char*>("play"), false);
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(10, 5) & 0xFFFFFF, 0x000040u);
    EXPECT_EQ(windowImage(wnd).argb(5, 17) & 0xFFFFFF, 0x000040u);
    // The menu is still attached here, and destroying it must also clear the view's pointer.
    // Neither menu nor play may be used after this call.
    engine->destroyButtonMenu(h);
    EXPECT_EQ(view->buttonMenu(), nullptr);
}

TEST_F(EngineTest, DuplicateNamesAndMenuDestruction) {
    CViewWnd* view = makeView(16, 12);
    void* h = nullptr;
    void* other = nullptr;
    engine->createButtonMenu(&h);
    engine->createButtonMenu(&other);
    auto* menu = static_cast<CButtonMenu*>(h);
    EXPECT_TRUE(engine->createButtonOnMenu(h, const_cast<char*>("x"), 160, 50));
    // A name already in use is accepted and makes a second button; a look-up finds the one added
    // first, so the width is still 160.
    EXPECT_TRUE(engine->createButtonOnMenu(h, const_cast<char*>("x"), 4, 4));
    EXPECT_FALSE(engine->createButtonOnMenu(h, nullptr, 4, 4));
    ASSERT_NE(menu->findButton("x"), nullptr);
    EXPECT_EQ(menu->findButton("x")->width, 160);
    // One call removes one button, the first of that name.
    engine->removeButtononMenu(h, const_cast<char*>("x"));
    ASSERT_NE(menu->findButton("x"), nullptr);
    EXPECT_EQ(menu->findButton("x")->width, 4);  // the second answers now

    // The view keeps its watermark and its button menu apart, though both handles come from
    // createButtonMenu. Destroying h must clear the first and leave the second alone.
    engine->addWaterMarktoView(view, h);
    engine->addButtonMenutoView(view, other);
    engine->destroyButtonMenu(h);
    EXPECT_EQ(view->waterMark(), nullptr);
    EXPECT_EQ(view->buttonMenu(), other);
    engine->removeWaterMarkonView(view);
    engine->destroyButtonMenu(other);
    EXPECT_EQ(view->buttonMenu(), nullptr);
}

TEST_F(EngineTest, WatermarkIsInEveryFrameThatLeavesTheEngine) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(24, 16, &wnd);
    engine->setViewBackgroundColor(view, 0xFF304050);
    void* mark = nullptr;
    engine->createButtonMenu(&mark);
    // The left three columns are opaque white and the right three are red at alpha 0x80, so the
    // golden picture covers both plain and blended pixels.
    Image logo(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) logo.setArgb(x, y, (x < 3 ? 0xFFFFFFFFu : 0x80FF0000u));
    const auto png = pngBytes(logo);
    engine->addButtontoMenu(mark, const_cast<char*>("logo"), png.data(), static_cast<int>(png.size()),
                            nullptr, 0);
    engine->posButtononMenu(mark, const_cast<char*>("logo"), 16, 10);
    engine->addWaterMarktoView(view, mark);
    ASSERT_TRUE(engine->initBuffer(0, view, 24, 16, nullptr, false, 1));
    engine->renderView(view);
    unsigned char* bytes = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(engine->getRenderBuffer(0, view, bytes, &size));
    Image frame(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            // For example, y = 0 reads row 15, which starts at byte 15 * 24 * 3 = 1080.
            const unsigned char* p = bytes + ((15 - y) * 24 + x) * 3;  // bottom-up, blue first
            frame.setArgb(x, y, 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0]);
        }
    EXPECT_TRUE(matchesGolden(frame, "watermark_buffer", 1));
    // The logo starts at (16, 10), so this is its pixel (1, 1), in the opaque half.
    EXPECT_EQ(frame.argb(17, 11) & 0xFFFFFF, 0xFFFFFFu);
    engine->removeWaterMarkonView(view);
    engine->destroyButtonMenu(mark);
}
