/*
 * Checks how CImageWrapper opens, measures, steps through and closes picture files, against a GIF
 * and a PNG written on the spot. Both files are deleted right after Open, so the frames must come
 * without the path. Pixels are read as 32-bit BGRA with the bottom row first, through the helpers
 * of MovieFixtures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MovieFixtures.h"
#include "graphicaccessory/ImageWrapper.h"
#include "image/ImageIO.h"

namespace fs = std::filesystem;

namespace {

std::string scratch(const std::string& name) {
    return (fs::temp_directory_path() / ("dova-imgwrap-" + std::to_string(::getpid()) + "-" + name)).string();
}

TEST(ImageWrapper, AnAnimatedGifFollowsTheThirtyMillisecondGrid) {
    const std::string path = scratch("anim.gif");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Gif, 96, 64, 8, 10));
    CImageWrapper reader;
    HIMAGEWRAPPER image = nullptr;
    ASSERT_TRUE(reader.Open(path.c_str(), &image));
    fs::remove(path);
    int w = 0, h = 0, bpp = 0, frames = 0;
    ASSERT_TRUE(reader.GetInfo(image, &w, &h, &bpp, &frames));
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(bpp, 32);
    // 800 / 30 is 26.7, rounded up to 27 so that the tail of the last source frame still gets a
    // slot.
    ASSERT_EQ(frames, 27);  // 800 ms
    for (int n = 0; n < frames + 4; ++n) {
        unsigned char* px = nullptr;
        ASSERT_TRUE(reader.GetFrame(image, n, &px));
        // Slot n starts at n x 30 ms and a source frame lasts 100 ms: slot 26 is at 780 ms, so
        // frame 7. Slots 27 to 30 wrap round to 0 to 3.
        EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), (n % frames) * 30 / 100) << n;
        EXPECT_GT(quandel::test::pixelAt(px, w, h, 2, h - 2)[2], 200) << "rows bottom-up";
    }
    reader.Close(&image);
    EXPECT_EQ(image, nullptr);
}

TEST(ImageWrapper, AStillImageIsOneFrameAndBadFilesFail) {
    dova::image::Image still(10, 6);
    still.fill(0x80112233);
    still.setArgb(0, 0, 0xff00ff00);
    const std::string path = scratch("still.png");
    ASSERT_EQ(dova::image::savePng(still, path), dova::image::ImageError::None);
    CImageWrapper reader;
    HIMAGEWRAPPER image = nullptr;
    ASSERT_TRUE(reader.Open(path.c_str(), &image));
    fs::remove(path);
    int w = 0, h = 0, bpp = 0, frames = 0;
    ASSERT_TRUE(reader.GetInfo(image, &w, &h, &bpp, &frames));
    EXPECT_EQ(frames, 1);
    unsigned char* px = nullptr;
    // An index past the end wraps here too: 7 with one frame gives frame 0.
    ASSERT_TRUE(reader.GetFrame(image, 7, &px));
    const uint8_t* topLeft = quandel::test::pixelAt(px, w, h, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(topLeft, topLeft + 4), (std::vector<uint8_t>{0x00, 0xff, 0x00, 0xff}));
    EXPECT_EQ(quandel::test::pixelAt(px, w, h, 1, 0)[3], 0x80);
    reader.Close(&image);

    EXPECT_FALSE(reader.Open(scratch("missing.png").c_str(), &image));
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(reader.GetFrame(nullptr, 0, &px));
}

}  // namespace
