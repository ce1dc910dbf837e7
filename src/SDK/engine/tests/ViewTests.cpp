// Render view: drawing order of its layers, background, lights, camera, child windows and
// the effect it hands to models.
#include <atomic>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/ButtonMenu.h"
#include "engine/Sprite.h"
#include "image/ImageIO.h"

using dova::image::Image;
using namespace dova::d3d9test;

namespace {

// An orthographic camera: one world unit per pixel of a w x h view, looking down +z.
void useOrthoCamera(CCamera& cam, float w, float h) {
    D3DXMATRIX view, proj;
    D3DXMatrixIdentity(&view);
    // Sprites show only between z 0.1 and 100; the test below places its own at 1 and 5.
    D3DXMatrixOrthoLH(&proj, w, h, 0.1f, 100.f);
    cam.setMatrices(view, proj);
}

}  // namespace

// Each layer has its own colour, and the sampled pixels tell which layer won there. The window
// shows the full stack, while the render buffer holds the lists 0 and 1 and the watermark but
// neither the button menu nor list 2.
TEST_F(EngineTest, LayersAreDrawnInOrderAndOnlySomeLeaveTheEngine) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(32, 24, &wnd);
    engine->setViewBackgroundColor(view, 0xFF0000FF);
    // The camera lives on the stack, so it must be taken off the view before the test ends;
    // otherwise the view would keep a pointer to a dead object.
    CCamera cam;
    useOrthoCamera(cam, 32, 24);
    engine->setCameraToView(view, &cam);

    // list 0: full-view red over the whole frame (covers the clear colour)
    void* bg = nullptr;
    engine->createSprite(view, 0, 0, 4, 4, 32, true, &bg);
    ASSERT_NE(bg, nullptr);
    std::vector<unsigned char> red(4 * 4 * 4);
    // Sprite bytes run blue, green, red, alpha, so offset 2 is red and offset 3 makes the pixel
    // opaque.
    for (std::size_t i = 0; i < red.size(); i += 4) red[i + 2] = 255, red[i + 3] = 255;
    engine->setSprite(bg, red.data(), static_cast<DWORD>(red.size()), true);

    // list 1: a green 8 x 8 scene sprite centred
    void* mid = nullptr;
    // With false the sprite is placed in the world by setSpritePosition instead of covering the
    // view.
    engine->createSprite(view, 1, 0, 8, 8, 32, false, &mid);
    std::vector<unsigned char> green(8 * 8 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
    engine->setSprite(mid, green.data(), static_cast<DWORD>(green.size()), true);
    engine->setSpritePosition(mid, 0, 0, 5);

    // watermark: yellow 4 x 4 at (0, 0); button menu: magenta 4 x 4 at (28, 20)
    void* mark = nullptr;
    void* menu = nullptr;
    engine->createButtonMenu(&mark);
    engine->createButtonMenu(&menu);
    const auto yellow = pngBytes(solid(4, 4, 0xFFFFFF00));
    const auto magenta = pngBytes(solid(4, 4, 0xFFFF00FF));
    // A watermark is a button menu too, attached by another call. Its button is never positioned
    // and so stays at (0, 0).
    engine->addButtontoMenu(mark, const_cast<char*>("m"), yellow.data(), static_cast<int>(yellow.size()),
                            nullptr, 0);
    engine->addButtontoMenu(menu, const_cast<char*>("b"), magenta.data(), static_cast<int>(magenta.size()),
                            nullptr, 0);
    // 32 - 4 and 24 - 4 put the button exactly into the bottom right corner.
    engine->posButtononMenu(menu, const_cast<char*>("b"), 28, 20);
    engine->addWaterMarktoView(view, mark);
    engine->addButtonMenutoView(view, menu);

    // list 2: a white 4 x 4 scene sprite right of centre, drawn over everything but the menu
    void* top = nullptr;
    // The list number 7 is past the last list, and the sprite ends up in list 2.
    engine->createSprite(view, 7, 0, 4, 4, 32, false, &top);
    std::vector<unsigned char> white(4 * 4 * 4, 255);
    engine->setSprite(top, white.data(), static_cast<DWORD>(white.size()), true);
    // World x 4 is pixel 20, so the sprite covers x 18 to 21 and y 10 to 13. The green one ends at
    // x 19, which leaves (21, 11) with only red beneath the white.
    engine->setSpritePosition(top, 4, 0, 1);

    // The buffer has to exist before the frame is rendered, since it is filled from that frame.
    DWORD size = 0;
    ASSERT_TRUE(engine->initBuffer(1, view, 32, 24, &size, false, 0));
    ASSERT_EQ(engine->renderView(view), S_OK);

    const Image shown = windowImage(wnd);
    EXPECT_TRUE(matchesGolden(shown, "layers_screen"));
    EXPECT_EQ(shown.argb(0, 0) & 0xFFFFFF, 0xFFFF00u);    // watermark
    EXPECT_EQ(shown.argb(29, 21) & 0xFFFFFF, 0xFF00FFu);  // button menu
    EXPECT_EQ(shown.argb(16, 12) & 0xFFFFFF, 0x00FF00u);  // list 1 over list 0
    EXPECT_EQ(shown.argb(21, 11) & 0xFFFFFF, 0xFFFFFFu);  // list 2 on top

    unsigned char* bytes = nullptr;
    ASSERT_TRUE(engine->getRenderBuffer(1, view, bytes, &size));
    Image left(32, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rows are packed without padding: 32 pixels of 3 bytes make 96 bytes a row.
            const unsigned char* p = bytes + (y * 32 + x) * 3;  // top-down, red first
            left.setArgb(x, y, 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]);
        }
    EXPECT_TRUE(matchesGolden(left, "layers_buffer"));
    EXPECT_EQ(left.argb(0, 0) & 0xFFFFFF, 0xFFFF00u);    // the watermark leaves the engine
    EXPECT_EQ(left.argb(29, 21) & 0xFFFFFF, 0xFF0000u);  // the button menu does not
    // The same pixel is white on the screen; here the red of list 0 is still visible.
    EXPECT_EQ(left.argb(21, 11) & 0xFFFFFF, 0xFF0000u);  // nor sprite list 2

    engine->removeSprite(view, bg);
    engine->removeSprite(view, mid);
    engine->removeSprite(view, top);
    engine->destroyButtonMenu(mark);
    engine->destroyButtonMenu(menu);
    engine->removeCameraFromView(view);
}

// A background can come from memory or from a file. The latest call decides what is shown, but
// after a device reset the memory image returns, even if a file had replaced it or an empty path
// had switched the background off.
TEST_F(EngineTest, BackgroundComesBackAfterResetPreferringMemory) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    engine->setViewBackgroundColor(view, 0xFF000000);
    const auto redPng = pngBytes(solid(8, 6, 0xFFFF0000));
    const std::string bluePath = tempPath("blue.png");
    ASSERT_EQ(dova::image::savePng(solid(8, 6, 0xFF0000FF), bluePath), dova::image::ImageError::None);

    // Renders a fresh frame for each check, then reads the middle pixel of the 16 x 12 window
    // without its alpha.
    auto centre = [&] {
        engine->renderView(view);
        return windowImage(wnd).argb(8, 6) & 0xFFFFFF;
    };
    EXPECT_TRUE(engine->setBackground(view, const_cast<unsigned char*>(redPng.data()),
                                      static_cast<int>(redPng.size()), 0));
    EXPECT_EQ(centre(), 0xFF0000u);
    EXPECT_TRUE(engine->setBackground(view, const_cast<char*>(bluePath.c_str())));
    EXPECT_EQ(centre(), 0x0000FFu);
    EXPECT_EQ(engine->resetDevice(), S_OK);
    EXPECT_EQ(centre(), 0xFF0000u);  // the memory image wins after a reset
    // An empty path is a valid request to switch the background off, so it returns true, and the
    // black clear colour shows.
    EXPECT_TRUE(engine->setBackground(view, const_cast<char*>("")));
    EXPECT_EQ(centre(), 0x000000u);
    EXPECT_EQ(engine->resetDevice(), S_OK);
    EXPECT_EQ(centre(), 0xFF0000u);  // and comes back on
    // An unreadable file turns the background off and says so.
    EXPECT_FALSE(engine->setBackground(view, const_cast<char*>(tempPath("missing.png").c_str())));
    EXPECT_EQ(centre(), 0x000000u);
    // A path of 300 characters exceeds MAX_PATH (260) and has to be refused.
    const std::string longName(300, 'a');
    EXPECT_FALSE(engine->setBackground(view, const_cast<char*>(longName.c_str())));
}

// A background of another size than the view is point-sampled to it; frames after the first copy
// it ready-made and show the same picture, and a new image replaces it at once.
TEST_F(EngineTest, AStretchedBackgroundShowsTheSamePictureEveryFrame) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    engine->setViewBackgroundColor(view, 0xFF000000);
    // Every one of the 12 pixels has its own colour, so a shifted or blended sample shows up. The
    // constant blue of 7 keeps even pixel (0, 0) apart from the black clear colour.
    Image pattern(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            pattern.setArgb(x, y, 0xFF000000u | (x * 60u << 16) | (y * 100u << 8) | 7u);
    const auto png = pngBytes(pattern);
    ASSERT_TRUE(
        engine->setBackground(view, const_cast<unsigned char*>(png.data()), static_cast<int>(png.size()), 0));
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(engine->renderView(view), S_OK);
        const Image shown = windowImage(wnd);
        // Each source pixel fills a 4 x 4 block: window pixel (9, 5) must show pattern pixel (2,
        // 1), which is 0x786407.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(shown.argb(x, y) & 0xFFFFFF, pattern.argb(x / 4, y / 4) & 0xFFFFFF)
                    << x << "," << y;
    }
    // This image has another size than the pattern, and the very next frame must show it rather
    // than the copy kept from the earlier frames.
    const auto green = pngBytes(solid(8, 6, 0xFF00FF00));
    ASSERT_TRUE(engine->setBackground(view, const_cast<unsigned char*>(green.data()),
                                      static_cast<int>(green.size()), 0));
    ASSERT_EQ(engine->renderView(view), S_OK);
    EXPECT_EQ(windowImage(wnd).argb(3, 2) & 0xFFFFFF, 0x00FF00u);
}

// A child window gets a slot number when it is added, and later calls name it by that number. Only
// enabled slots receive the rendered frame.
TEST_F(EngineTest, ChildWindowsReceiveTheFrameAndReuseSlots) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    engine->setViewBackgroundColor(view, 0xFF123456);
    std::vector<HWND> kids;
    std::vector<int> slots;
    for (int i = 0; i < 5; ++i) {
        kids.push_back(dova::ui::createHeadlessWindow(16, 12));
        windows.push_back(kids.back());
        int slot = -1;
        // The fifth window is added disabled but takes a slot all the same.
        engine->addChildWindowForView(view, kids.back(), &slot, i != 4);
        slots.push_back(slot);
    }
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4}));
    engine->removeChildWindow(view, 3);
    // Slot 3 is free now, so it is handed out again before a new slot 5 would be.
    int again = -1;
    engine->addChildWindowForView(view, kids[3], &again, true);
    EXPECT_EQ(again, 3);
    engine->setChildWindowStatus(view, 1, false);
    engine->setChildWindowStatus(view, 99, true);  // never handed out: nothing
    engine->renderView(view);
    EXPECT_EQ(windowImage(kids[0]).argb(4, 4) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(windowImage(kids[3]).argb(4, 4) & 0xFFFFFF, 0x123456u);
    // The window was disabled before the only frame, so it must never have been presented to.
    EXPECT_EQ(dova::ui::presentedFrameCount(kids[1]), 0u);  // disabled
    EXPECT_EQ(dova::ui::presentedFrameCount(kids[4]), 0u);  // added disabled
}

// Light switches belong to the device, which the views share, so one view's lights would also
// light the next view's frame unless unused slots are switched off.
TEST_F(EngineTest, UnusedLightSlotsAreSwitchedOffBeforeEachFrame) {
    CViewWnd* a = makeView(16, 12);
    CViewWnd* b = makeView(16, 12);
    std::vector<void*> lights(3);
    for (void*& l : lights) engine->createLight(D3DLIGHT_DIRECTIONAL, &l);
    for (void* l : lights) EXPECT_EQ(engine->setLightToView(a, l), S_OK);
    EXPECT_EQ(engine->setLightToView(b, lights[0]), S_OK);
    // View a has three lights and fills slots 0 to 2; view b uses only slot 0.
    engine->renderView(a);
    BOOL on = FALSE;
    engine->device()->GetLightEnable(2, &on);
    EXPECT_TRUE(on);
    engine->renderView(b);
    engine->device()->GetLightEnable(0, &on);
    EXPECT_TRUE(on);
    for (DWORD i : {1u, 2u}) {
        engine->device()->GetLightEnable(i, &on);
        EXPECT_FALSE(on) << "light slot " << i << " left on from the other view";
    }
    // Taking a light off a view switches its slot off at once.
    engine->renderView(a);
    // The frame just rendered switched slot 2 on again, and no frame follows before the check, so
    // only this call can have switched it off.
    engine->removeLightFromView(a, lights[2]);
    engine->device()->GetLightEnable(2, &on);
    EXPECT_FALSE(on);
    for (void* l : lights) engine->destroyLight(l);
}

// Cameras, lights and menus keep a list of the views they serve. Destroying a view must take it
// out of those lists, or they would hold a dangling pointer.
TEST_F(EngineTest, DestroyedViewsLeaveNullEntriesAndReleaseTheirRelations) {
    CViewWnd* a = makeView(16, 12);
    void* cam = nullptr;
    void* light = nullptr;
    engine->createCamera(&cam);
    engine->createLight(D3DLIGHT_POINT, &light);
    engine->setCameraToView(a, cam);
    engine->setLightToView(a, light);
    void* menu = nullptr;
    engine->createButtonMenu(&menu);
    engine->addButtonMenutoView(a, menu);
    const std::size_t before = CEngineManage::viewRegistry().size();
    destroyView(a);
    const auto reg = CEngineManage::viewRegistry();
    // The entry is set to null rather than erased, so the registry keeps its length and the other
    // entries their places.
    EXPECT_EQ(reg.size(), before);
    EXPECT_EQ(std::count(reg.begin(), reg.end(), a), 0);
    EXPECT_TRUE(static_cast<CCamera*>(cam)->views().empty());
    EXPECT_TRUE(static_cast<CLight*>(light)->views().empty());
    EXPECT_TRUE(static_cast<CButtonMenu*>(menu)->views().empty());
    engine->destroyCamera(cam);
    engine->destroyLight(light);
    engine->destroyButtonMenu(menu);
    // The pointer is dangling by now, so the engine may compare it with the registry but must not
    // follow it.
    engine->destroyView(a);  // not in the registry any more: left alone
}

// This test builds its own engine because the caps profile has to be chosen before initialize.
TEST(ViewEffect, ModelsGiveBackTheEffectTheirViewReleases) {
    resetAll();
    setCapsProfile(CapsProfile::SoftwareVertex);
    CEngineManage engine;
    ASSERT_EQ(engine.initialize(), S_OK);
    HWND wnd = dova::ui::createHeadlessWindow(16, 12);
    void* view = nullptr;
    engine.createView(wnd, &view);
    ASSERT_NE(view, nullptr);
    ID3DXEffect* effect = static_cast<CViewWnd*>(view)->effect();
    // GTEST_FAIL returns from the test, so the view and the window are destroyed by hand first.
    if (!effect) {
        engine.destroyView(view);
        dova::ui::destroyWindow(wnd);
        GTEST_FAIL() << "the Direct3D layer made no effect for the view";
    }
    C3DObject model;
    void* inst = nullptr;
    engine.create3DObjectInstance(&model, &inst);
    engine.add3DObjectInstanceToView(view, inst, 0);
    // Adding the instance to the view is what hands the view's effect to the model.
    EXPECT_EQ(model.effect(), effect);
    EXPECT_EQ(engine.renderView(view), S_OK);
    engine.destroyView(view);
    // The view releases its effect when it goes, so the model must have dropped the pointer by
    // then.
    EXPECT_EQ(model.effect(), nullptr);
    // The instance outlives the view and is destroyed through its model.
    engine.destroy3DObjectInstance(&model, inst);
    dova::ui::destroyWindow(wnd);
    resetAll();
}

// One thread renders, one uploads camera frames, and this one plays the user interface. Nothing is
// checked about the pictures: the test passes when all three finish without a crash or a deadlock.
TEST_F(EngineTest, RenderCaptureAndUiThreadsShareTheEngine) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(32, 24, &wnd);
    void* camera = nullptr;
    engine->createSprite(view, 0, 0, 32, 24, 24, true, &camera);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(engine->initBuffer(0, view, 32, 24, nullptr, false, 1));
    // Atomic because the render thread sets it while the capture thread reads it.
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (int i = 0; i < 40; ++i) engine->renderView(view);
        done = true;
    });
    std::thread capture([&] {
        std::vector<unsigned char> frame(32 * 24 * 3);
        // Uploads stop once rendering is over, or after 200, so that this thread ends in any case.
        for (int i = 0; i < 200 && !done; ++i) {
            std::fill(frame.begin(), frame.end(), static_cast<unsigned char>(i));
            engine->setSprite(camera, frame.data(), static_cast<DWORD>(frame.size()), false);
        }
    });
    // Each round adds a sprite and a text and removes them again, so the lists change while the
    // render thread is walking through them.
    for (int i = 0; i < 40; ++i) {
        void* s = nullptr;
        engine->createSprite(view, 2, i, 4, 4, 32, false, &s);
        engine->addTextToList(view, "t", i, i, 255, 255, 255, 255, true);
        engine->setSpritePosition(s, 1, 1, 1);
        unsigned char* bytes = nullptr;
        DWORD size = 0;
        engine->getRenderBuffer(0, view, bytes, &size);
        engine->removeText(view, "t");
        engine->removeSprite(view, s);
    }
    // Both threads use the camera sprite, so they must have ended before it is removed.
    render.join();
    capture.join();
    engine->removeSprite(view, camera);
}
