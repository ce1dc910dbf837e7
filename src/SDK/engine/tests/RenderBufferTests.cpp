// Render buffers: byte and row order, scaling, callbacks, resets and frame saving.
#include <unistd.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "image/ImageIO.h"

using dova::image::Image;
using namespace dova::d3d9test;

namespace {

// An engine with one view of w x h showing the given picture through a full-view sprite.
struct OneView {
    // The desktop format has to be set before initialize, because the back buffer format is
    // expected to follow it. Window, view and sprite all take the picture's size, so one picture
    // pixel covers one view pixel and the tests can compare exact bytes.
    OneView(const Image& picture, D3DFORMAT desktop = D3DFMT_X8R8G8B8) {
        resetAll();
        setDesktopMode(1024, 768, desktop);
        engine = std::make_unique<CEngineManage>();
        EXPECT_EQ(engine->initialize(), S_OK);
        window = dova::ui::createHeadlessWindow(picture.width(), picture.height());
        engine->createView(window, &view);
        EXPECT_NE(view, nullptr);
        engine->createSprite(view, 0, 0, picture.width(), picture.height(), 32, true, &sprite);
        EXPECT_NE(sprite, nullptr);
        // The size must be exactly one 32-bit frame, or the sprite refuses the pixels. The last
        // argument marks the rows as top-down, the order in which the picture is filled.
        engine->setSprite(sprite, const_cast<uint8_t*>(picture.data()),
                          static_cast<DWORD>(picture.byteSize()), true);
    }
    // Sprite and view are raw handles, so they are given back while the engine still lives. The
    // engine is reset by hand because the member would otherwise be destroyed only after this
    // body, later than the window and resetAll.
    ~OneView() {
        engine->removeSprite(view, sprite);
        engine->destroyView(view);
        engine.reset();
        dova::ui::destroyWindow(window);
        resetAll();
    }
    // Copies the bytes out, so a result stays valid whatever happens to the buffer later. A failed
    // read gives an empty vector, which the size and content checks then report.
    std::vector<unsigned char> frame(int id) {
        unsigned char* bytes = nullptr;
        DWORD size = 0;
        if (!engine->getRenderBuffer(id, view, bytes, &size)) return {};
        return std::vector<unsigned char>(bytes, bytes + size);
    }
    std::unique_ptr<CEngineManage> engine;
    HWND window = nullptr;
    void* view = nullptr;
    void* sprite = nullptr;
};

// Globals, because the callback is a plain function that receives no context pointer.
int g_calls = 0;
LONG g_lastSize = 0;
void countingCallback(unsigned char*, LONG size) {
    ++g_calls;
    g_lastSize = size;
}
int g_otherCalls = 0;
void otherCallback(unsigned char*, LONG) {
    ++g_otherCalls;
}

}  // namespace

TEST(RenderBuffer, ByteAndRowOrder) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<uint32_t> pixels;  // top-down ARGB of the view
        // The flag changes two things at once: 0 gives the top row first with red, green, blue; 1
        // gives the bottom row first with blue, green, red. 0xFF030201 thus becomes 3, 2, 1 or 1,
        // 2, 3.
        int bottomUp;
        std::vector<unsigned char> expected;
    };
    const Case cases[] = {
        {"2x1 top-down: red, green, blue", 2, 1, {0xFF030201, 0xFF060504}, 0, {3, 2, 1, 6, 5, 4}},
        {"2x1 bottom-up: blue, green, red", 2, 1, {0xFF030201, 0xFF060504}, 1, {1, 2, 3, 4, 5, 6}},
        {"1x4 bottom-up: source row 0 lands last",
         1,
         4,
         {0xFF0A0B0C, 0xFF141516, 0xFF1E1F20, 0xFF28292A},
         1,
         {0x2A, 0x29, 0x28, 0x20, 0x1F, 0x1E, 0x16, 0x15, 0x14, 0x0C, 0x0B, 0x0A}},
        {"1x4 top-down",
         1,
         4,
         {0xFF0A0B0C, 0xFF141516, 0xFF1E1F20, 0xFF28292A},
         0,
         {0x0A, 0x0B, 0x0C, 0x14, 0x15, 0x16, 0x1E, 0x1F, 0x20, 0x28, 0x29, 0x2A}},
    };
    // Rows wider than four pixels (packed four at a time) with a rest of three: every byte
    // distinct, the alpha byte never copied.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const int bottomUp : {0, 1}) {
        Case wide{bottomUp ? "7x2 bottom-up" : "7x2 top-down", 7, 2, {}, bottomUp, {}};
        // Pixel i carries 3i+1 to 3i+3, so the 14 pixels hold 1 to 42 without a repeat, and a
        // misplaced byte or a copied 0xFF alpha shows.
        for (int i = 0; i < 14; ++i)
            wide.pixels.push_back(0xFF000000u | uint32_t(i * 3 + 1) << 16 | uint32_t(i * 3 + 2) << 8 |
                                  uint32_t(i * 3 + 3));
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 7; ++x) {
                // row counts output rows. Bottom-up, output row 0 reads source row 1, whose first
                // pixel is number 7 (22, 23, 24) and is written as 24, 23, 22.
                const uint32_t p = wide.pixels[size_t((bottomUp ? 1 - row : row) * 7 + x)];
                const unsigned char red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                const unsigned char bgr[3] = {blue, green, red}, rgb[3] = {red, green, blue};
                wide.expected.insert(wide.expected.end(), bottomUp ? bgr : rgb, (bottomUp ? bgr : rgb) + 3);
            }
        all.push_back(wide);
    }
    for (const Case& c : all) {
        Image pic(c.w, c.h);
        for (int i = 0; i < c.w * c.h; ++i) pic.setArgb(i % c.w, i / c.w, c.pixels[i]);
        OneView ov(pic);
        DWORD size = 0;
        ASSERT_TRUE(ov.engine->initBuffer(3, ov.view, c.w, c.h, &size, false, c.bottomUp)) << c.name;
        // Rows are packed without padding: 7x2 needs 42 bytes, where rows padded to 4 bytes would
        // need 48.
        EXPECT_EQ(size, static_cast<DWORD>(c.w * c.h * 3));
        ASSERT_EQ(ov.engine->renderView(ov.view), S_OK);
        EXPECT_EQ(ov.frame(3), c.expected) << c.name;
    }
}

// Channels are widened by shifting, with low bits left zero: 255 becomes 31 and returns as 248,
// while 128 and 64 survive exactly. Decoding the 5-6-5 word 0xFC08 as 5-5-5 would turn green into
// 0, so a mixed-up layout fails.
TEST(RenderBuffer, SixteenBitBackBuffersDecodeTheirOwnLayout) {
    struct Case {
        D3DFORMAT desktop;
        std::vector<unsigned char> expected;  // red, green, blue of one white-ish pixel
    };
    // (255, 128, 64): 5-6-5 keeps 6 green bits, 5-5-5 only 5.
    const Case cases[] = {{D3DFMT_R5G6B5, {248, 128, 64}}, {D3DFMT_X1R5G5B5, {248, 128, 64}}};
    for (const Case& c : cases) {
        OneView ov(solid(2, 2, 0xFFFF8040), c.desktop);
        D3DPRESENT_PARAMETERS pp{};
        ov.engine->deviceManager()->getPresentParams(&pp);
        // Records the failure and goes on to the next format; an ASSERT would leave the whole
        // test.
        if (pp.BackBufferFormat != c.desktop) {
            ADD_FAILURE() << "back buffer format " << pp.BackBufferFormat << " for desktop " << c.desktop;
            continue;
        }
        EXPECT_EQ(static_cast<CViewWnd*>(ov.view)->bitsPerPixel(), 16);
        // Red is expected first here although the flag is 1, unlike in the 32-bit cases. The
        // picture is one colour, so row order is not tested.
        ASSERT_TRUE(ov.engine->initBuffer(0, ov.view, 2, 2, nullptr, false, 1));
        ov.engine->renderView(ov.view);
        const auto f = ov.frame(0);
        ASSERT_EQ(f.size(), 12u);
        EXPECT_EQ(std::vector<unsigned char>(f.begin(), f.begin() + 3), c.expected) << "format " << c.desktop;
    }
}

// The steps share one view, and its buffers and call counts carry over, so moving or adding a
// render changes the later numbers.
TEST(RenderBuffer, ScalingCallbacksAndFailures) {
    OneView ov(solid(8, 6, 0xFF336699));
    CEngineManage& e = *ov.engine;
    g_calls = g_otherCalls = 0;
    DWORD size = 0;
    // The view's own size with scale true reads back directly.
    ASSERT_TRUE(e.initBuffer(1, ov.view, 8, 6, &size, true, 0));
    EXPECT_FALSE(static_cast<CViewWnd*>(ov.view)->renderBuffers()[0]->scaling);
    // Half size, scaled.
    ASSERT_TRUE(e.initBuffer(2, ov.view, 4, 3, &size, true, 0));
    EXPECT_EQ(size, 36u);
    e.setBufferCB(ov.view, 2, countingCallback);
    testing::internal::CaptureStdout();
    // An id in use is refused with a message, and the existing buffer keeps its size and callback,
    // as the next render shows.
    EXPECT_FALSE(e.initBuffer(2, ov.view, 4, 3, &size, true, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[CViewWnd::initBuffer id:2] Inited\n");
    e.renderView(ov.view);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_lastSize, 36);
    const auto half = ov.frame(2);
    EXPECT_EQ(std::vector<unsigned char>(half.begin(), half.begin() + 3),
              (std::vector<unsigned char>{0x33, 0x66, 0x99}));

    // Another size without scaling: made, but its read-back fails and ends this frame's pass.
    ASSERT_TRUE(e.initBuffer(3, ov.view, 5, 5, nullptr, false, 0));
    // This buffer matches the view and could be read back; only its place after buffer 3 holds it
    // up.
    ASSERT_TRUE(e.initBuffer(4, ov.view, 8, 6, nullptr, false, 0));
    e.setBufferCB(ov.view, 4, otherCallback);
    e.renderView(ov.view);
    EXPECT_EQ(g_calls, 2);       // buffer 2 comes before the failing one
    EXPECT_EQ(g_otherCalls, 0);  // buffer 4 comes after it
    e.uninitBuffer(3, ov.view);
    e.renderView(ov.view);
    EXPECT_EQ(g_otherCalls, 1);

    // A device reset re-creates the memory; the callback stays.
    EXPECT_EQ(e.resetDevice(), S_OK);
    e.renderView(ov.view);
    // The render after buffer 3 was removed made the third call, unchecked; this one is the
    // fourth.
    EXPECT_EQ(g_calls, 4);
    // uninit + init: a fresh record without callback.
    e.uninitBuffer(2, ov.view);
    // The id is free again after uninitBuffer, so the same call that was refused earlier now
    // succeeds.
    ASSERT_TRUE(e.initBuffer(2, ov.view, 4, 3, nullptr, true, 0));
    e.renderView(ov.view);
    EXPECT_EQ(g_calls, 4);
    e.uninitBuffer(99, ov.view);  // unknown id: nothing
}

// A save call only stores a request, which the next renderView serves; the second call replaces
// the first, though both return true.
TEST(RenderBuffer, OnlyTheLastSaveRequestIsWritten) {
    OneView ov(solid(8, 6, 0xFF20C040));
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("dova_engine_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string first = (dir / "first.jpg").string(), second = (dir / "second.jpg").string();
    EXPECT_TRUE(ov.engine->saveRenderBuffertoImageFile(ov.view, const_cast<char*>(first.c_str()), 16, 12));
    EXPECT_TRUE(ov.engine->saveRenderBuffertoImageFile(ov.view, const_cast<char*>(second.c_str()), 16, 12));
    ov.engine->renderView(ov.view);
    EXPECT_FALSE(std::filesystem::exists(first));
    Image img;
    ASSERT_EQ(dova::image::loadImage(second, img), dova::image::ImageError::None);
    // The file has the requested size, twice the 8x6 view in each direction.
    EXPECT_EQ(img.width(), 16);
    EXPECT_EQ(img.height(), 12);
    // Pixel bytes lie blue, green, red, so p[2] is the red 0x20. JPEG is lossy, hence the
    // tolerance of 8.
    const uint8_t* p = img.pixel(8, 6);
    EXPECT_NEAR(p[2], 0x20, 8);
    EXPECT_NEAR(p[1], 0xC0, 8);
    EXPECT_NEAR(p[0], 0x40, 8);
    // Served once: the next frame writes nothing.
    std::filesystem::remove(second);
    ov.engine->renderView(ov.view);
    EXPECT_FALSE(std::filesystem::exists(second));
    std::filesystem::remove_all(dir);
}
