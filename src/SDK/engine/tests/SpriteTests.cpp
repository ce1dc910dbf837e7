// Sprites: pixel upload rules, list order and depth, scale and rotation, drawing of both kinds.
#include <cmath>
#include <cstring>

#include "EngineTestSupport.h"
#include "SpriteRows.h"
#include "engine/Sprite.h"
#include "image/ImageIO.h"

using dova::image::Image;

namespace {

uint32_t texel(CSprite* s, IDirect3DTexture9* tex, int x, int y) {
    D3DLOCKED_RECT lr{};
    if (!tex || FAILED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    uint32_t v;
    std::memcpy(&v, static_cast<unsigned char*>(lr.pBits) + lr.Pitch * y + x * 4, 4);
    tex->UnlockRect(0);
    (void)s;
    return v;
}

void orthoCamera(CCamera& cam, float w, float h) {
    D3DXMATRIX view, proj;
    D3DXMatrixIdentity(&view);
    D3DXMatrixOrthoLH(&proj, w, h, 0.1f, 100.f);
    cam.setMatrices(view, proj);
}

}  // namespace

TEST_F(EngineTest, SetSpriteAcceptsExactlyOneFrame) {
    CViewWnd* view = makeView(32, 24);
    void* h = nullptr;
    engine->createSprite(view, 0, 0, 320, 240, 24, true, &h);
    ASSERT_NE(h, nullptr);
    auto* s = static_cast<CSprite*>(h);
    std::vector<unsigned char> frame(320 * 240 * 3 + 80000, 0);
    for (int i = 0; i < 960; i += 3) frame[i] = 1, frame[i + 1] = 2, frame[i + 2] = 3;  // first source row
    struct Case {
        DWORD size;
        bool taken;
    } cases[] = {{230399, false}, {307200, false}, {0, false}, {230400, true}};
    for (const Case& c : cases) {
        engine->setSprite(s, frame.data(), c.size, false);
        const uint32_t bottom = texel(s, s->stagingTexture(), 5, 239);
        EXPECT_EQ(bottom == 0xFF030201u, c.taken) << "size " << c.size;
    }
    // 24-bit rows of a width whose rows are no multiple of 4 bytes come packed (as camera frames
    // and the graphics manager's buffers do) or padded to 4 bytes; the size tells which.
    void* odd = nullptr;
    engine->createSprite(view, 0, 1, 3, 2, 24, true, &odd);
    const unsigned char packed[18] = {9, 8, 7, 9, 8, 7, 9, 8, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    engine->setSprite(odd, const_cast<unsigned char*>(packed), 18, true);
    EXPECT_EQ(texel(nullptr, static_cast<CSprite*>(odd)->stagingTexture(), 0, 1), 0xFF030201u);
    EXPECT_EQ(texel(nullptr, static_cast<CSprite*>(odd)->stagingTexture(), 2, 1), 0xFF090807u);
    const unsigned char padded[24] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 0, 5, 5, 5, 4, 4, 4, 3, 3, 3, 0, 0, 0};
    engine->setSprite(odd, const_cast<unsigned char*>(padded), 24, true);
    EXPECT_EQ(texel(nullptr, static_cast<CSprite*>(odd)->stagingTexture(), 0, 1), 0xFF050505u);
    EXPECT_EQ(texel(nullptr, static_cast<CSprite*>(odd)->stagingTexture(), 2, 1), 0xFF030303u);
    for (DWORD wrong : {DWORD{17}, DWORD{19}, DWORD{23}, DWORD{25}}) {
        engine->setSprite(odd, const_cast<unsigned char*>(packed), wrong, true);
        EXPECT_EQ(texel(nullptr, static_cast<CSprite*>(odd)->stagingTexture(), 0, 1), 0xFF050505u) << wrong;
    }
    engine->removeSprite(view, h);
    engine->removeSprite(view, odd);
}

// Camera frames of any width show: a 162- and a 426-pixel-wide frame (rows of 486 and 1278 bytes,
// no multiple of 4) drawn as the live video fill the view with their picture.
TEST_F(EngineTest, LiveVideoOfAnyWidthShows) {
    for (auto [w, h] : {std::pair{162, 122}, {426, 240}, {320, 240}}) {
        HWND wnd = nullptr;
        CViewWnd* view = makeView(w * 2, h * 2, &wnd);
        engine->setViewBackgroundColor(view, 0xFF000000);
        void* sprite = nullptr;
        engine->createSprite(view, 0, 0, w, h, 24, true, &sprite);
        ASSERT_NE(sprite, nullptr);
        // Left half green, right half blue, packed bottom-up rows.
        std::vector<unsigned char> frame(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &frame[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = x < w / 2 ? 0 : 200;
                p[1] = x < w / 2 ? 200 : 0;
                p[2] = 0;
            }
        engine->setSprite(sprite, frame.data(), static_cast<DWORD>(frame.size()), false);
        ASSERT_EQ(engine->renderView(view), S_OK);
        const Image shown = windowImage(wnd);
        EXPECT_EQ(shown.argb(w / 2, h) & 0xFFFFFF, 0x00C800u) << w << " wide";
        EXPECT_EQ(shown.argb(w * 3 / 2, h) & 0xFFFFFF, 0x0000C8u) << w << " wide";
        engine->removeSprite(view, sprite);
        destroyView(view);
    }
}

TEST_F(EngineTest, SpriteListsOrderDepthScaleAndRotation) {
    CViewWnd* view = makeView(32, 24);
    std::vector<void*> s(3);
    const int ids[] = {5, 1, 3};
    for (int i = 0; i < 3; ++i) engine->createSprite(view, 1, ids[i], 4, 4, 32, false, &s[i]);
    CEntryArray* list = view->spriteList(1);
    ASSERT_EQ(list->Count(), 3u);
    std::vector<int> order;
    std::vector<float> depth;
    for (std::size_t i = 0; i < 3; ++i) {
        order.push_back(static_cast<CSprite*>(list->GetPtr(i))->id());
        depth.push_back(static_cast<CSprite*>(list->GetPtr(i))->depthOffset());
    }
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(depth, (std::vector<float>{3, 2, 1}));

    void* flat = nullptr;
    engine->createSprite(view, 0, 0, 4, 4, 32, false, &flat);
    engine->setSpriteScale(flat, 5, 7, 2);
    EXPECT_FLOAT_EQ(static_cast<CSprite*>(flat)->scaleX(), 2.0f);
    engine->setSpriteScale(s[0], 5, 7, 2);  // depth offset 1
    EXPECT_NEAR(static_cast<CSprite*>(s[0])->scaleY(), 151.f * 2 / 150, 1e-4);
    engine->setSpriteRotation(flat, 90, 0, 0);
    EXPECT_NEAR(static_cast<CSprite*>(flat)->rotationX(), 1.5707963f, 1e-6);

    // A full-view sprite has no picker; a scene sprite's quad is hit through its middle only.
    void* full = nullptr;
    engine->createSprite(view, 2, 0, 4, 4, 32, true, &full);
    EXPECT_EQ(static_cast<CSprite*>(full)->picker(), nullptr);
    EXPECT_NE(static_cast<CSprite*>(flat)->arcball(), nullptr);
    const float dir[3] = {0, 0, 1};
    const float inside[3] = {2, -2, -5}, outside[3] = {5, -2, -5};
    EXPECT_TRUE(static_cast<CSprite*>(flat)->intersect(inside, dir));
    EXPECT_FALSE(static_cast<CSprite*>(flat)->intersect(outside, dir));

    // Removing through a view that does not list the sprite leaves it alive.
    CViewWnd* other = makeView(32, 24);
    engine->removeSprite(other, flat);
    EXPECT_EQ(view->spriteList(0)->Count(), 1u);
    for (void* h : s) engine->removeSprite(view, h);
    engine->removeSprite(view, flat);
    engine->removeSprite(view, full);
}

TEST_F(EngineTest, FullViewAndSceneSpritesDrawAsTheGoldens) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(32, 24, &wnd);
    engine->setViewBackgroundColor(view, 0xFF202020);
    CCamera cam;
    orthoCamera(cam, 32, 24);
    engine->setCameraToView(view, &cam);

    // Full-view sprite from a 4 x 3 picture with pixels of alpha 0, 1, 2, 128 and 255.
    Image pic(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) pic.setArgb(x, y, 0xFF000000u | (x * 80u) << 16 | (y * 120u) << 8 | 0x40);
    pic.setArgb(0, 0, 0x00FFFFFF);
    pic.setArgb(1, 0, 0x01FFFFFF);
    pic.setArgb(2, 0, 0x02FFFFFF);
    pic.setArgb(3, 0, 0x80FFFFFF);
    const std::string picPath = tempPath("full.png");
    ASSERT_EQ(dova::image::savePng(pic, picPath), dova::image::ImageError::None);
    void* full = nullptr;
    engine->createSprite(view, 0, 0, picPath.c_str(), true, &full);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(static_cast<CSprite*>(full)->width(), 4);
    engine->setSprite(full, nullptr, 0, false);  // a file sprite ignores pixels

    // Scene sprite by size, pushed bottom-up 32-bit pixels, turned 30 degrees about z.
    void* scene = nullptr;
    engine->createSprite(view, 1, 0, 8, 8, 32, false, &scene);
    std::vector<unsigned char> px(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            unsigned char* p = &px[(y * 8 + x) * 4];
            p[0] = static_cast<unsigned char>(x * 32);
            p[1] = static_cast<unsigned char>(y * 32);
            p[2] = 200;
            p[3] = (x + y) % 4 == 0 ? 1 : 255;  // alpha 1 is cut by the alpha test
        }
    engine->setSprite(scene, px.data(), static_cast<DWORD>(px.size()), false);
    engine->setSpritePosition(scene, 2, 1, 5);
    engine->setSpriteRotation(scene, 0, 0, 30);
    ASSERT_EQ(engine->renderView(view), S_OK);
    const Image shown = windowImage(wnd);
    EXPECT_TRUE(matchesGolden(shown, "sprites_both_kinds", 1));

    // Disabled sprites are not drawn.
    engine->enableSprite(scene, false);
    engine->enableSprite(full, false);
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(16, 12) & 0xFFFFFF, 0x202020u);
    engine->removeSprite(view, full);
    engine->removeSprite(view, scene);
    engine->removeCameraFromView(view);
}

// A frame set between renders is what the next render shows, and it stays shown on renders with
// no new frame; of two frames set between renders the later one shows.
TEST_F(EngineTest, AFullViewSpriteShowsItsLatestFrameOnEveryRender) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    void* h = nullptr;
    engine->createSprite(view, 0, 0, 16, 12, 24, true, &h);
    ASSERT_NE(h, nullptr);
    auto frameOf = [](unsigned char blue) {
        std::vector<unsigned char> f(16 * 12 * 3, 0);
        for (std::size_t i = 0; i < f.size(); i += 3) f[i] = blue;
        return f;
    };
    struct Step {
        std::vector<unsigned char> set;  // frames set before the render
        std::uint32_t shown;
    } steps[] = {{{10}, 10}, {{}, 10}, {{20}, 20}, {{}, 20}, {{}, 20}, {{30, 40}, 40}, {{}, 40}, {{50}, 50}};
    for (const Step& step : steps) {
        for (unsigned char blue : step.set) {
            std::vector<unsigned char> f = frameOf(blue);
            engine->setSprite(h, f.data(), static_cast<DWORD>(f.size()), false);
        }
        ASSERT_EQ(engine->renderView(view), S_OK);
        const Image shown = windowImage(wnd);
        EXPECT_EQ(shown.argb(3, 4) & 0xFFFFFF, step.shown);
        EXPECT_EQ(shown.argb(15, 11) & 0xFFFFFF, step.shown);
    }
    engine->removeSprite(view, h);
}

TEST_F(EngineTest, LoadSpriteTextureResizesTheStagingTexture) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    void* h = nullptr;
    engine->createSprite(view, 0, 0, 2, 2, 32, true, &h);
    const std::string path = tempPath("big.png");
    ASSERT_EQ(dova::image::savePng(solid(6, 5, 0xFF10E010), path), dova::image::ImageError::None);
    EXPECT_TRUE(engine->loadSpriteTexture(h, path.c_str()));
    auto* s = static_cast<CSprite*>(h);
    EXPECT_EQ(s->width(), 6);
    D3DSURFACE_DESC d{};
    s->stagingTexture()->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 6u);
    EXPECT_EQ(d.Height, 5u);
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(8, 6) & 0xFFFFFF, 0x10E010u);  // the loaded image, not a wiped one
    // New frames now have the new size.
    std::vector<unsigned char> frame(6 * 5 * 4, 0xFF);
    engine->setSprite(h, frame.data(), static_cast<DWORD>(frame.size()), true);
    engine->renderView(view);
    EXPECT_EQ(windowImage(wnd).argb(8, 6) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(engine->loadSpriteTexture(h, tempPath("none.png").c_str()));
    engine->removeSprite(view, h);
}

// A 24-bit frame lands in the texture as opaque texels of its bytes, row for row in either order,
// at widths around the 16-pixel steps of the shuffled rows (and a camera's), odd widths with
// their padded rows; each vector width gives the bytes of the plain rows.
TEST_F(EngineTest, TwentyFourBitFramesBecomeOpaqueTexelsOfTheirBytes) {
    CViewWnd* view = makeView(16, 12);
    for (int width : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 50, 1280}) {
        const int height = 3;
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
        std::vector<unsigned char> frame(stride * height);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 37 + i / 7);
        void* h = nullptr;
        engine->createSprite(view, 0, 0, width, height, 24, true, &h);
        ASSERT_NE(h, nullptr);
        auto* s = static_cast<CSprite*>(h);
        for (bool topDown : {false, true}) {
            engine->setSprite(h, frame.data(), static_cast<DWORD>(frame.size()), topDown);
            for (int y = 0; y < height; ++y) {
                const unsigned char* row = frame.data() + stride * (topDown ? y : height - 1 - y);
                for (int x = 0; x < width; ++x) {
                    const uint32_t want =
                        0xFF000000u | row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
                    ASSERT_EQ(texel(s, s->stagingTexture(), x, y), want)
                        << "width " << width << " x " << x << " y " << y
                        << (topDown ? " top-down" : " bottom-up");
                }
            }
        }
        engine->removeSprite(view, h);
        // Every vector width the processor has, against the plain rows, on a row that starts and
        // ends at odd places.
        std::vector<unsigned char> plain(static_cast<std::size_t>(width) * 4 + 8, 0x5A), vector(plain);
        dova::engine::bgrRowToBgra(frame.data() + 1, width, plain.data() + 4,
                                   dova::engine::SpriteRowVectors::None);
        dova::engine::bgrRowToBgra(frame.data() + 1, width, vector.data() + 4,
                                   dova::engine::SpriteRowVectors::Ssse3);
        EXPECT_EQ(vector, plain) << "width " << width;
    }
}
