#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FrameConverter.h"
#include "YuyvRows.h"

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

// YUYV frames of every size come out as the studio-range conversion gives them (Y 16..235, U and V
// 16..240 about 128), rows bottom-up: a table of colours in the top row, black in the others.
TEST(FrameConverter, YuyvColoursFollowTheStudioRangeConversion) {
    struct Colour {
        int y, u, v;
    } colours[] = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {81, 90, 240},
                   {145, 54, 34},  {41, 240, 110},  {170, 166, 16},  {210, 16, 146}};
    for (const auto& size : {std::pair{16, 2}, std::pair{320, 240}, std::pair{1280, 720}}) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<std::uint8_t> src(static_cast<std::size_t>(width) * height * 2);
        for (std::size_t i = 0; i < src.size(); i += 2) src[i] = 16, src[i + 1] = 128;
        for (int x = 0; x < width; x += 2) {
            const Colour& c = colours[(x / 2) % std::size(colours)];
            std::uint8_t* p = src.data() + x * 2;
            p[0] = p[2] = static_cast<std::uint8_t>(c.y);
            p[1] = static_cast<std::uint8_t>(c.u);
            p[3] = static_cast<std::uint8_t>(c.v);
        }
        FrameConverter converter;
        ASSERT_TRUE(converter.configure(V4L2_PIX_FMT_YUYV, width, height, 0));
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(width) * height * 3);
        ASSERT_TRUE(converter.convert(src.data(), src.size(), dst.data()));
        const std::uint8_t* top = dst.data() + static_cast<std::size_t>(height - 1) * width * 3;
        for (int x = 0; x < width; ++x) {
            const Colour& c = colours[(x / 2) % std::size(colours)];
            const double y = 1.164 * (c.y - 16), u = c.u - 128, v = c.v - 128;
            const double bgr[3] = {y + 2.018 * u, y - 0.391 * u - 0.813 * v, y + 1.596 * v};
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(top[x * 3 + k], std::clamp(bgr[k], 0.0, 255.0), 1.0)
                    << "pixel " << x << " channel " << k;
        }
        EXPECT_LE(*std::max_element(dst.begin(), dst.end() - width * 3), 1);  // the black rows below
    }
}

namespace {

// OpenCV's conversion of the same rows, stored bottom-up.
std::vector<std::uint8_t> openCvBottomUp(const std::vector<std::uint8_t>& yuyv, std::size_t stride, int width,
                                         int height) {
    const cv::Mat src(height, width, CV_8UC2, const_cast<std::uint8_t*>(yuyv.data()), stride);
    cv::Mat bgr;
    cv::cvtColor(src, bgr, cv::COLOR_YUV2BGR_YUYV);
    cv::flip(bgr, bgr, 0);
    return std::vector<std::uint8_t>(bgr.data, bgr.data + bgr.total() * 3);
}

// The rows of one vector width (and the narrower ones after it), stored bottom-up.
std::vector<std::uint8_t> oursBottomUp(const std::vector<std::uint8_t>& yuyv, std::size_t stride, int width,
                                       int height, dova::dshow::YuyvVectors widest) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> out(row * height);
    for (int y = 0; y < height; ++y)
        dova::dshow::yuyvRowToBgr(yuyv.data() + y * stride, width, out.data() + (height - 1 - y) * row,
                                  widest);
    return out;
}

constexpr dova::dshow::YuyvVectors kAllVectors[] = {
    dova::dshow::YuyvVectors::None, dova::dshow::YuyvVectors::Avx2, dova::dshow::YuyvVectors::Avx512};

}  // namespace

// Every Y with every U and V pair gives OpenCV's bytes exactly (rows of 128 pairs, Y 0..255 along
// each, one U and V per row), and so do widths that leave pixels after the last step of 32 or 16,
// with padded rows: the frame's conversion and the rows of each vector width this processor has.
TEST(FrameConverter, YuyvIsOpenCvsConversionBitForBit) {
    constexpr int kWidth = 256, kRows = 4096;
    for (int first = 0; first < 65536; first += kRows) {
        std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(kWidth) * kRows * 2);
        for (int r = 0; r < kRows; ++r)
            for (int k = 0; k < kWidth / 2; ++k) {
                std::uint8_t* p = &yuyv[(static_cast<std::size_t>(r) * kWidth + 2 * k) * 2];
                p[0] = static_cast<std::uint8_t>(2 * k);
                p[1] = static_cast<std::uint8_t>((first + r) & 0xFF);
                p[2] = static_cast<std::uint8_t>(2 * k + 1);
                p[3] = static_cast<std::uint8_t>((first + r) >> 8);
            }
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(kWidth) * kRows * 3);
        ASSERT_TRUE(dova::dshow::yuyvToBgrBottomUp(yuyv.data(), kWidth * 2, kWidth, kRows, ours.data()));
        const std::vector<std::uint8_t> theirs = openCvBottomUp(yuyv, kWidth * 2, kWidth, kRows);
        ASSERT_TRUE(ours == theirs) << "U and V from " << first;
        for (auto widest : kAllVectors)
            ASSERT_TRUE(oursBottomUp(yuyv, kWidth * 2, kWidth, kRows, widest) == theirs)
                << "U and V from " << first << ", vectors " << static_cast<int>(widest);
    }
    struct Case {
        int width, height;
        std::size_t padding;
    } cases[] = {{2, 3, 0}, {18, 5, 6}, {34, 2, 0}, {1282, 3, 2}, {50, 3, 0}, {98, 2, 4}};
    std::uint32_t seed = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::size_t stride = static_cast<std::size_t>(c.width) * 2 + c.padding;
        std::vector<std::uint8_t> yuyv(stride * c.height);
        for (auto& b : yuyv) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<std::uint8_t> ours(static_cast<std::size_t>(c.width) * c.height * 3 + 1, 0xAB);
        ASSERT_TRUE(dova::dshow::yuyvToBgrBottomUp(yuyv.data(), stride, c.width, c.height, ours.data()));
        EXPECT_EQ(ours.back(), 0xAB);  // nothing past the picture
        ours.pop_back();
        const std::vector<std::uint8_t> theirs = openCvBottomUp(yuyv, stride, c.width, c.height);
        EXPECT_EQ(ours, theirs);
        for (auto widest : kAllVectors)
            EXPECT_EQ(oursBottomUp(yuyv, stride, c.width, c.height, widest), theirs)
                << static_cast<int>(widest);
    }
}

// The tracker's block average made while the rows are converted is the one made afterwards from
// the finished frame (over the part its blocks cover), and the frame's bytes are the same as
// without it: whole, by a whole step of 2, 3 and 4 with rows and columns left over and padded
// source rows, through the camera's converter too. Frames the tracker reads as they are get none.
TEST(FrameConverter, YuyvBlockAverageMadeWhileConvertingIsTheFinishedFramesOwn) {
    struct Case {
        int width, height;
        std::size_t padding;
        bool camera;  // through FrameConverter::convert, as a camera's frames go
    } cases[] = {{1280, 720, 0, false}, {646, 485, 4, false}, {962, 725, 2, false},
                 {1604, 966, 0, false}, {1280, 720, 8, true}, {320, 240, 0, false}};
    std::uint32_t seed = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.camera ? " camera" : ""));
        const std::size_t stride = static_cast<std::size_t>(c.width) * 2 + c.padding;
        const std::size_t row = static_cast<std::size_t>(c.width) * 3, bytes = row * c.height;
        std::vector<std::uint8_t> yuyv(stride * c.height);
        for (auto& b : yuyv) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<std::uint8_t> plain(bytes), fused(bytes);
        ASSERT_TRUE(dova::dshow::yuyvToBgrBottomUp(yuyv.data(), stride, c.width, c.height, plain.data()));
        const dova::image::BlockLayout layout = dova::image::blockLayout(c.width, c.height);
        dova::image::AveragingCopier copier;
        std::vector<std::uint8_t> averaged(layout.bytes() + 1, 0xAB);
        dova::dshow::FrameAverage average{&copier, averaged.data()};
        if (c.camera) {
            FrameConverter converter;
            ASSERT_TRUE(converter.configure(V4L2_PIX_FMT_YUYV, c.width, c.height, static_cast<int>(stride)));
            ASSERT_TRUE(converter.convert(yuyv.data(), yuyv.size(), fused.data(), &average));
        } else {
            ASSERT_TRUE(dova::dshow::yuyvToBgrBottomUp(yuyv.data(), stride, c.width, c.height, fused.data(),
                                                       &average));
        }
        EXPECT_TRUE(fused == plain);
        EXPECT_EQ(averaged.back(), 0xAB);  // nothing past the average
        if (!layout.reduces() || !dova::dshow::yuyvVectorRows()) {
            EXPECT_FALSE(average.made);
            continue;
        }
        ASSERT_TRUE(average.made);
        std::vector<std::uint8_t> expected(layout.bytes());
        const std::size_t skipped = static_cast<std::size_t>(c.height - layout.usedHeight) * row;
        ASSERT_TRUE(dova::image::averageBlocks(plain.data() + skipped, row, layout.usedWidth,
                                               layout.usedHeight, layout.step, expected.data()));
        averaged.pop_back();
        EXPECT_TRUE(averaged == expected);
    }
}
