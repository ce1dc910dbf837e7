/*
 * Checks how raw frames reach a headless window. Each test describes a buffer by size, pitch,
 * format and row order, hands it to presentFrame and mostly compares what readWindowPixels returns
 * with values known beforehand. Together they cover pixel conversion, row padding and order,
 * scaling to the window's size, refused input and presenting from several threads. The tests share
 * no state: each one makes and destroys its own windows.
 */
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace dova::ui;

namespace {

// The length of the byte list also serves as the pitch of the one-pixel frame, so it must be
// exactly the size of a pixel in that format.
struct FormatCase {
    PixelFormat format;
    std::vector<std::uint8_t> pixel;  // one pixel as stored
    std::uint32_t expected;           // 0xAARRGGBB
};

}  // namespace

TEST(WindowFrame, ConvertsEveryFormat) {
    // Multi-byte pixels are little-endian: the ARGB4444 bytes 0x21, 0x43 form 0x4321, and each
    // four-bit channel is repeated to fill a byte, giving 0x44332211. Full five- and six-bit
    // channels widen to 0xFF, and formats without alpha come out opaque.
    const FormatCase cases[] = {
        {PixelFormat::BGRA32, {0x10, 0x20, 0x30, 0x40}, 0x40302010u},
        {PixelFormat::BGRX32, {0x10, 0x20, 0x30, 0x00}, 0xFF302010u},
        {PixelFormat::BGR24, {0x10, 0x20, 0x30}, 0xFF302010u},
        {PixelFormat::RGB565, {0x00, 0xF8}, 0xFFFF0000u},  // pure red
        {PixelFormat::RGB565, {0xE0, 0x07}, 0xFF00FF00u},  // pure green
        {PixelFormat::RGB565, {0x1F, 0x00}, 0xFF0000FFu},  // pure blue
        {PixelFormat::XRGB1555, {0x00, 0x7C}, 0xFFFF0000u},
        {PixelFormat::XRGB1555, {0xE0, 0x03}, 0xFF00FF00u},
        {PixelFormat::ARGB4444, {0x21, 0x43}, 0x44332211u},
    };
    HWND w = createHeadlessWindow(1, 1);
    ASSERT_NE(w, HWND{});
    for (const auto& c : cases) {
        FrameDesc d{1, 1, static_cast<int>(c.pixel.size()), c.format, false};
        ASSERT_TRUE(presentFrame(w, d, c.pixel.data()));
        std::vector<std::uint32_t> px;
        int width = 0, height = 0;
        ASSERT_TRUE(readWindowPixels(w, px, width, height));
        ASSERT_EQ(px.size(), 1u);
        EXPECT_EQ(px[0], c.expected) << static_cast<int>(c.format);
    }
    // Each accepted frame counts, though each one replaced the picture before it.
    EXPECT_EQ(presentedFrameCount(w), std::size(cases));
    EXPECT_TRUE(destroyWindow(w));
}

TEST(WindowFrame, RowOrderAndPitch) {
    HWND w = createHeadlessWindow(2, 2);
    // 2x2 BGR24 with padding to 8 bytes per row; row 0 in memory is the bottom one when bottomUp.
    std::uint8_t data[16] = {1, 0, 0, 2, 0, 0, 9, 9, 3, 0, 0, 4, 0, 0, 9, 9};
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    ASSERT_TRUE(presentFrame(w, {2, 2, 8, PixelFormat::BGR24, false}, data));
    ASSERT_TRUE(readWindowPixels(w, px, width, height));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}));
    // The same bytes again with only the row order changed: memory row 1, holding 3 and 4, must
    // now come out on top.
    ASSERT_TRUE(presentFrame(w, {2, 2, 8, PixelFormat::BGR24, true}, data));
    ASSERT_TRUE(readWindowPixels(w, px, width, height));
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF000003u, 0xFF000004u, 0xFF000001u, 0xFF000002u}));
    destroyWindow(w);
}

TEST(WindowFrame, SameSize32BitRowsWithPaddingAndAlternatingWindows) {
    // Two windows presented in turn from one thread: each keeps its own latest frame even though
    // the presenting thread reuses the buffer a window hands back.
    HWND a = createHeadlessWindow(2, 2);
    HWND b = createHeadlessWindow(2, 2);
    // 2x2 BGRA32 rows padded to 12 bytes; the padding must not reach the window.
    const std::uint32_t first[6] = {0x01, 0x02, 0xEEEEEEEE, 0x03, 0x04, 0xEEEEEEEE};
    const std::uint32_t second[6] = {0x05, 0x06, 0xEEEEEEEE, 0x07, 0x08, 0xEEEEEEEE};
    const std::uint32_t third[6] = {0x09, 0x0A, 0xEEEEEEEE, 0x0B, 0x0C, 0xEEEEEEEE};
    ASSERT_TRUE(presentFrame(a, {2, 2, 12, PixelFormat::BGRA32, false}, first));
    ASSERT_TRUE(presentFrame(b, {2, 2, 12, PixelFormat::BGRA32, true}, second));
    ASSERT_TRUE(presentFrame(a, {2, 2, 12, PixelFormat::BGRA32, false}, third));
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    ASSERT_TRUE(readWindowPixels(a, px, width, height));
    // This is the third frame, not the first, and b's frame in between has not leaked in. The
    // alpha bytes are zero and stay zero, since BGRA32 carries alpha and is not forced opaque.
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0x09, 0x0A, 0x0B, 0x0C}));
    ASSERT_TRUE(readWindowPixels(b, px, width, height));
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0x07, 0x08, 0x05, 0x06}));
    destroyWindow(a);
    destroyWindow(b);
}

TEST(WindowFrame, X8R8G8B8RowsOfAnyWidthArriveOpaque) {
    // Widths around the four-pixel steps; the unused byte holds anything and becomes 0xFF,
    // the row padding never reaches the window.
    for (int width : {1, 3, 4, 7, 9}) {
        for (bool bottomUp : {false, true}) {
            // One extra word per row is padding. It keeps the 0xEE filler, so a copy that ignores
            // the pitch shows up as wrong pixels.
            const int pitchWords = width + 1;
            std::vector<std::uint32_t> data(static_cast<size_t>(pitchWords) * 2, 0xEEEEEEEEu);
            std::vector<std::uint32_t> expected;
            for (int row = 0; row < 2; ++row)
                for (int x = 0; x < width; ++x)
                    data[static_cast<size_t>(row * pitchWords + x)] =
                        (static_cast<std::uint32_t>(x * 37 + row) << 24) |
                        static_cast<std::uint32_t>(x + 16 * row);
            // The expected pixels are listed in window order, top row first. With width 3, the
            // pixel at row 1, x 2 sits at index 1 * 4 + 2 = 6 and holds 0x4B000012 (75 in the
            // unused byte, 18 in blue), which must arrive as 0xFF000012.
            for (int y = 0; y < 2; ++y) {
                const int row = bottomUp ? 1 - y : y;
                for (int x = 0; x < width; ++x)
                    expected.push_back(data[static_cast<size_t>(row * pitchWords + x)] | 0xFF000000u);
            }
            HWND w = createHeadlessWindow(width, 2);
            ASSERT_TRUE(
                presentFrame(w, {width, 2, pitchWords * 4, PixelFormat::BGRX32, bottomUp}, data.data()));
            std::vector<std::uint32_t> px;
            int gotW = 0, gotH = 0;
            ASSERT_TRUE(readWindowPixels(w, px, gotW, gotH));
            EXPECT_EQ(px, expected) << "width " << width << (bottomUp ? " bottom-up" : "");
            destroyWindow(w);
        }
    }
}

TEST(WindowFrame, StretchesToClientSize) {
    HWND w = createHeadlessWindow(4, 2);
    std::uint32_t src[2] = {0xFF0000FFu, 0xFFFF0000u};
    // A 2x1 frame in a 4x2 window: each source pixel covers two columns and the single row is
    // repeated.
    ASSERT_TRUE(presentFrame(w, {2, 1, 8, PixelFormat::BGRA32, false}, src));
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    ASSERT_TRUE(readWindowPixels(w, px, width, height));
    EXPECT_EQ(px,
              (std::vector<std::uint32_t>{src[0], src[0], src[1], src[1], src[0], src[0], src[1], src[1]}));
    destroyWindow(w);

    // Shrunk by an odd ratio, from a 24-bit frame: each window pixel takes the source pixel its
    // left edge falls on (columns 0, 1 and 3 of 5; rows 0 and 1 of 3).
    HWND small = createHeadlessWindow(3, 2);
    std::vector<std::uint8_t> bgr(5 * 3 * 3);
    // Only the blue byte is set, to ten times the pixel's index, so a window pixel's value tells
    // which source pixel it came from. The largest, 140, still fits a byte.
    for (int i = 0; i < 15; ++i) bgr[static_cast<size_t>(i) * 3] = static_cast<std::uint8_t>(10 * i);
    ASSERT_TRUE(presentFrame(small, {5, 3, 15, PixelFormat::BGR24, false}, bgr.data()));
    ASSERT_TRUE(readWindowPixels(small, px, width, height));
    // The top row takes source pixels 0, 1 and 3, so blue is 0, 10 and 30 (0x1E). The second row
    // starts at source pixel 5 and takes 5, 6 and 8, giving 50, 60 and 80 (0x50).
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF000000u, 0xFF00000Au, 0xFF00001Eu, 0xFF000032u, 0xFF00003Cu,
                                              0xFF000050u}));
    destroyWindow(small);
}

TEST(WindowFrame, RejectsBadInput) {
    HWND w = createHeadlessWindow(2, 2);
    std::uint32_t data[4] = {};
    EXPECT_FALSE(presentFrame(w, {2, 2, 8, PixelFormat::BGRA32, false}, nullptr));
    // Two pixels of four bytes need a pitch of at least 8.
    EXPECT_FALSE(presentFrame(w, {2, 2, 4, PixelFormat::BGRA32, false}, data));  // pitch shorter than a row
    EXPECT_FALSE(presentFrame(w, {0, 2, 8, PixelFormat::BGRA32, false}, data));
    EXPECT_FALSE(presentFrame(w, {-1, 2, 8, PixelFormat::BGRA32, false}, data));
    // Refused frames leave the count untouched.
    EXPECT_EQ(presentedFrameCount(w), 0u);
    EXPECT_TRUE(destroyWindow(w));
    // A destroyed or never-made handle is refused everywhere.
    EXPECT_FALSE(presentFrame(w, {2, 2, 8, PixelFormat::BGRA32, false}, data));
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    EXPECT_FALSE(readWindowPixels(w, px, width, height));
    EXPECT_FALSE(destroyWindow(w));
    EXPECT_FALSE(readWindowPixels(HWND{}, px, width, height));
    // A zero or negative size yields the null handle instead of a window.
    EXPECT_EQ(createHeadlessWindow(0, 5), HWND{});
    EXPECT_EQ(createHeadlessWindow(5, -1), HWND{});
}

// Four threads present to one window while the main thread reads it. Which frame a read sees
// depends on timing, so the pixels are not checked, only that no accepted frame is missing from
// the count: 4 * 50 = 200.
TEST(WindowFrame, PresentFromManyThreads) {
    HWND w = createHeadlessWindow(8, 8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([w, t] {
            // Filled with one colour per thread; 64 pixels are 8 rows of 8, at a pitch of 8 * 4 =
            // 32 bytes.
            std::vector<std::uint32_t> frame(64, 0xFF000000u | static_cast<std::uint32_t>(t));
            for (int i = 0; i < 50; ++i)
                presentFrame(w, {8, 8, 32, PixelFormat::BGRA32, false}, frame.data());
        });
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    for (int i = 0; i < 50; ++i) readWindowPixels(w, px, width, height);
    // The joins must come before the count is read and the window destroyed; otherwise frames
    // still on their way would be missed or refused.
    for (auto& t : threads) t.join();
    EXPECT_EQ(presentedFrameCount(w), 200u);
    destroyWindow(w);
}
