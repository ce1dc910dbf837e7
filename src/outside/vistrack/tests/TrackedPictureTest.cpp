#include "TrackedPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using dova::image::averageBlocks;
using dova::vistrack::TrackedPicture;

namespace {

// The rounded mean of each block, worked out one block at a time.
std::vector<unsigned char> reference(const std::vector<unsigned char>& src, std::size_t stride, int width,
                                     int height, int n) {
    const int w = width / n, h = height / n;
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) sum += src[(y * n + j) * stride + (x * n + i) * 3 + c];
                const std::uint64_t area = static_cast<std::uint64_t>(n) * n;
                out[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    static_cast<unsigned char>((2 * sum + area) / (2 * area));
            }
    return out;
}

}  // namespace

// Whole blocks are averaged with rounding, whatever the block size, the row padding and the
// columns and rows left over; full-scale pixels do not overflow the sums (nor the vector code's
// 16-bit division for 2, 3 and 4, whose rows end in pixels done one at a time).
TEST(BlockAverage, EachOutputPixelIsTheRoundedMeanOfItsBlock) {
    struct Case {
        int width, height, n;
        std::size_t padding;  // bytes after each source row
        bool white;
    } cases[] = {{7, 5, 1, 0, false},     {8, 6, 2, 3, false},     {1280, 720, 3, 0, false},
                 {962, 725, 3, 5, false}, {20, 12, 4, 0, false},   {128, 64, 64, 7, true},
                 {130, 70, 64, 0, false}, {646, 6, 2, 1, true},    {1283, 6, 3, 0, true},
                 {1604, 8, 4, 2, true},   {1002, 10, 2, 0, false}, {404, 8, 4, 0, false},
                 {61, 9, 3, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.n));
        const std::size_t stride = static_cast<std::size_t>(c.width) * 3 + c.padding;
        std::vector<unsigned char> src(stride * c.height);
        std::uint32_t seed = 12345;
        for (auto& v : src) {
            seed = seed * 1664525u + 1013904223u;
            v = c.white ? 255 : static_cast<unsigned char>(seed >> 24);
        }
        std::vector<unsigned char> out(static_cast<std::size_t>(c.width / c.n) * (c.height / c.n) * 3 + 1,
                                       0xAB);
        ASSERT_TRUE(averageBlocks(src.data(), stride, c.width, c.height, c.n, out.data()));
        EXPECT_EQ(out.back(), 0xAB);  // nothing past the picture
        out.pop_back();
        EXPECT_EQ(out, reference(src, stride, c.width, c.height, c.n));
    }
}

TEST(BlockAverage, UnusableReductionsAreRefused) {
    std::vector<unsigned char> src(100 * 100 * 3, 1), out(100 * 100 * 3, 0);
    struct Case {
        int width, height, n;
    } cases[] = {{100, 100, 0}, {100, 100, -2}, {100, 100, 65}, {2, 100, 3}, {100, 2, 3}};
    for (const Case& c : cases)
        EXPECT_FALSE(averageBlocks(src.data(), 300, c.width, c.height, c.n, out.data())) << c.n;
    EXPECT_FALSE(averageBlocks(nullptr, 300, 100, 100, 2, out.data()));
    EXPECT_EQ(out[0], 0);
}

// Frames above 320 x 240 are tracked at a size that covers it, by a whole-number step where that
// comes within a tenth of it; the scale back to the frame's pixels is the part of the frame used
// over the tracked size.
TEST(TrackedPicture, SizeAndScaleBackFollowTheFrame) {
    struct Case {
        int width, height, trackedWidth, trackedHeight;
        double toFrameX, toFrameY;
    } cases[] = {{320, 240, 320, 240, 1, 1},
                 {160, 120, 160, 120, 1, 1},
                 {424, 240, 424, 240, 1, 1},
                 {640, 480, 320, 240, 2, 2},
                 {1280, 720, 426, 240, 3, 3},
                 {1281, 722, 427, 240, 3, 3},
                 {1600, 1200, 320, 240, 5, 5},
                 {800, 600, 320, 240, 2.5, 2.5},
                 {1920, 1080, 427, 240, 1920.0 / 427, 4.5},
                 {352, 288, 352, 288, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TrackedPicture p;
        p.setFrameSize(c.width, c.height);
        EXPECT_EQ(p.width(), c.trackedWidth);
        EXPECT_EQ(p.height(), c.trackedHeight);
        EXPECT_NEAR(p.toFrameX(), c.toFrameX, 1e-9);
        EXPECT_NEAR(p.toFrameY(), c.toFrameY, 1e-9);
        std::vector<unsigned char> frame(static_cast<std::size_t>(c.width) * c.height * 3, 77);
        const unsigned char* picture = p.from(frame.data());
        ASSERT_NE(picture, nullptr);
        if (c.trackedWidth == c.width) {
            EXPECT_EQ(picture, frame.data());  // no copy at the model size
        }
        // An even frame stays even, whatever the steps.
        EXPECT_EQ(picture[0], 77);
        EXPECT_EQ(picture[(static_cast<std::size_t>(c.trackedWidth) * c.trackedHeight - 1) * 3 + 2], 77);
    }
}

// The frame's rows are stored bottom-up: the rows that fill no block are the picture's bottom
// rows, which come first, so the tracked picture's top row averages the frame's top rows and the
// points scale back without a shift.
TEST(TrackedPicture, RowsLeftOverAreThePicturesBottomOnes) {
    TrackedPicture p;
    p.setFrameSize(960, 722);  // by 3: 320 x 240, two rows over
    const std::size_t row = 960 * 3;
    std::vector<unsigned char> frame(row * 722, 0);
    std::fill(frame.begin(), frame.begin() + 2 * row, 255);           // the two bottom rows: left out
    std::fill(frame.begin() + 2 * row, frame.begin() + 5 * row, 90);  // the next three
    std::fill(frame.end() - 3 * row, frame.end(), 30);                // the three top rows
    const unsigned char* picture = p.from(frame.data());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture[0], 90);
    EXPECT_EQ(picture[(320u * 240 - 1) * 3], 30);
}

// A frame stored with its block average made band by band: the copy is the frame, the average is
// what the tracker made from the whole frame before (averageBlocks over the part it covers), and
// the tracker's picture from it is the same, byte for byte, with or without a fractional step.
// A block average made for another frame size is not taken.
TEST(TrackedPicture, TheBlockAverageMadeWhileCopyingGivesTheSamePicture) {
    struct Case {
        int width, height;
        bool reduces;
    } cases[] = {{640, 480, true}, {1280, 720, true},  {1281, 722, true}, {1920, 1080, true},
                 {800, 600, true}, {1600, 1200, true}, {320, 240, false}, {400, 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::size_t row = static_cast<std::size_t>(c.width) * 3;
        std::vector<unsigned char> frame(row * c.height);
        std::uint32_t seed = 99;
        for (auto& v : frame) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<unsigned char>(seed >> 24);
        }
        const dova::image::BlockLayout layout = dova::image::blockLayout(c.width, c.height);
        ASSERT_EQ(layout.reduces(), c.reduces);
        std::vector<unsigned char> copy(frame.size(), 0), averaged(layout.bytes(), 0);
        dova::image::AveragingCopier copier;
        std::vector<unsigned char> averagedInPlace(layout.bytes(), 0);
        if (!c.reduces) {
            EXPECT_FALSE(copier.copy(frame.data(), layout, copy.data(), averaged.data()));
            EXPECT_FALSE(copier.average(frame.data(), layout, averagedInPlace.data()));
            continue;
        }
        ASSERT_TRUE(copier.copy(frame.data(), layout, copy.data(), averaged.data()));
        EXPECT_EQ(copy, frame);
        // A frame kept where it is (shared by the grabber) is averaged alike.
        ASSERT_TRUE(copier.average(frame.data(), layout, averagedInPlace.data()));
        EXPECT_EQ(averagedInPlace, averaged);
        std::vector<unsigned char> whole(layout.bytes());
        const std::size_t skipped = static_cast<std::size_t>(c.height - layout.usedHeight) * row;
        ASSERT_TRUE(averageBlocks(frame.data() + skipped, row, layout.usedWidth, layout.usedHeight,
                                  layout.step, whole.data()));
        EXPECT_EQ(averaged, whole);

        TrackedPicture before, after;
        before.setFrameSize(c.width, c.height);
        after.setFrameSize(c.width, c.height);
        const std::size_t bytes = static_cast<std::size_t>(before.width()) * before.height() * 3;
        const unsigned char* old = before.from(frame.data());
        const unsigned char* fresh = after.from(frame.data(), {averaged.data(), c.width, c.height});
        ASSERT_TRUE(old && fresh);
        EXPECT_TRUE(std::equal(old, old + bytes, fresh));
        // Made for another size: the frame is averaged again.
        std::vector<unsigned char> wrong(averaged.size(), 0);
        const unsigned char* ignored = after.from(frame.data(), {wrong.data(), c.width + 2, c.height});
        ASSERT_NE(ignored, nullptr);
        EXPECT_TRUE(std::equal(old, old + bytes, ignored));
    }
}
