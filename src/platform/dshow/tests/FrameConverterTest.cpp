#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameConverter.h"

using dova::dshow::FrameConverter;

TEST(FrameConverter, Bgr24RowsAreFlippedAndPaddingSkipped) {
    // 2 x 2 picture, rows padded to 8 bytes: top row (1,2,3)(4,5,6), bottom (7,8,9)(10,11,12).
    std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    FrameConverter c;
    ASSERT_TRUE(c.configure(V4L2_PIX_FMT_BGR24, 2, 2, 8));
    std::vector<std::uint8_t> dst(12);
    ASSERT_TRUE(c.convert(src.data(), src.size(), dst.data()));
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(FrameConverter, ShortOrBrokenBuffersAreRefused) {
    std::vector<std::uint8_t> dst(320 * 240 * 3);
    std::vector<std::uint8_t> shortYuyv(320 * 240 * 2 - 1, 128);
    std::vector<std::uint8_t> notJpeg(5000, 0x42);
    FrameConverter c;
    ASSERT_TRUE(c.configure(V4L2_PIX_FMT_YUYV, 320, 240, 0));
    EXPECT_FALSE(c.convert(shortYuyv.data(), shortYuyv.size(), dst.data()));
    ASSERT_TRUE(c.configure(V4L2_PIX_FMT_MJPEG, 320, 240, 0));
    EXPECT_FALSE(c.convert(notJpeg.data(), notJpeg.size(), dst.data()));
    EXPECT_FALSE(c.configure(V4L2_PIX_FMT_H264, 320, 240, 0));
    EXPECT_FALSE(c.configure(V4L2_PIX_FMT_YUYV, 0, 240, 0));
}

// The scaler's vector code writes past the last row at some widths (a camera or clip of 424 x 240
// too): nothing is written past the caller's picture.
TEST(FrameConverter, NothingIsWrittenPastThePicture) {
    struct Case {
        int width, height;
    } cases[] = {{2, 3}, {50, 50}, {100, 100}, {424, 240}, {640, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint8_t> src(static_cast<std::size_t>(c.width) * c.height * 2, 128);
        const std::size_t picture = static_cast<std::size_t>(c.width) * c.height * 3;
        std::vector<std::uint8_t> dst(picture + 256, 0xAB);
        FrameConverter converter;
        ASSERT_TRUE(converter.configure(V4L2_PIX_FMT_YUYV, c.width, c.height, 0));
        ASSERT_TRUE(converter.convert(src.data(), src.size(), dst.data()));
        EXPECT_EQ(std::count(dst.begin() + static_cast<std::ptrdiff_t>(picture), dst.end(), 0xAB), 256);
    }
}

TEST(FrameConverter, YuyvWhiteAndBlackKeepTheirRowOrder) {
    // 2 x 2: top row white (Y 235), bottom row black (Y 16).
    std::vector<std::uint8_t> src = {235, 128, 235, 128, 16, 128, 16, 128};
    FrameConverter c;
    ASSERT_TRUE(c.configure(V4L2_PIX_FMT_YUYV, 2, 2, 0));
    std::vector<std::uint8_t> dst(12);
    ASSERT_TRUE(c.convert(src.data(), src.size(), dst.data()));
    EXPECT_LE(dst[0], 5);    // first row in memory: the bottom, black
    EXPECT_GE(dst[6], 250);  // last row: the top, white
}
