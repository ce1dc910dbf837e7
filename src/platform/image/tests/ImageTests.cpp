/*
 * Checks the image library from both ends: pictures are encoded and decoded again, and byte
 * streams built by the fixtures are decoded and compared with known pixels. Most tests go through
 * decode, which loads from memory, and expectSame, which compares two pictures channel by channel.
 * Later tests cover format detection, flipping, 24-bit export and resampling, the last against a
 * reference formula written out in the test. Tests that touch the disk make their own temporary
 * folder and remove it as their last step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "image/ImageIO.h"

using namespace dova::image;
using fixtures::Bytes;

namespace {

// A failed load is recorded with EXPECT, so the test carries on with whatever image came back.
// That is why callers assert the size or isValid() before they read single pixels. With the
// default Unknown the loader has to recognise the format from the bytes.
Image decode(const Bytes& b, ImageFormat f = ImageFormat::Unknown) {
    Image img;
    EXPECT_EQ(loadImageFromMemory(b.data(), b.size(), img, f), ImageError::None);
    return img;
}

// The ASSERT macros need a void function and leave only this helper, so the calling test goes on
// after a mismatch. The size checks come first because the loops index both images by the size of
// a. With alpha false, channel 3 is left out, for formats that cannot store it.
void expectSame(const Image& a, const Image& b, int tol = 0, bool alpha = true) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
                ASSERT_NEAR(a.pixel(x, y)[c], b.pixel(x, y)[c], tol) << "x=" << x << " y=" << y << " c=" << c;
}

}  // namespace

TEST(ImageRoundTrip, PngKeepsStraightAlphaExactly) {
    const Image src = fixtures::pattern();
    Bytes png;
    ASSERT_EQ(encodePng(src, png), ImageError::None);
    EXPECT_EQ(formatFromMagic(png.data(), png.size()), ImageFormat::Png);
    expectSame(decode(png), src);
}

TEST(ImageRoundTrip, BmpTwentyFourAndThirtyTwoBit) {
    const Image src = fixtures::pattern(5, 3);  // odd width: padded rows
    Bytes b24, b32;
    ASSERT_EQ(encodeBmp(src, 24, b24), ImageError::None);
    ASSERT_EQ(encodeBmp(src, 32, b32), ImageError::None);
    const Image d24 = decode(b24);
    expectSame(d24, src, 0, false);
    // 24-bit rows carry no alpha, so the decoder has to fill in opaque rather than leave zero.
    EXPECT_EQ(d24.pixel(0, 0)[3], 255);
    expectSame(decode(b32), src);
    Bytes bad;
    EXPECT_EQ(encodeBmp(src, 8, bad), ImageError::Unsupported);
}

TEST(ImageRoundTrip, JpegWithinToleranceAndQualityMatters) {
    // A smooth gradient, red rising by 8 per column and green by 8 per row up to 248, suits lossy
    // coding, so a small tolerance is enough. The source is opaque because JPEG stores no alpha,
    // yet the comparison below includes it.
    Image src(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            src.setArgb(x, y, 0xFF000000u | ((x * 8u) << 16) | ((y * 8u) << 8) | 128u);
    Bytes hi, lo;
    ASSERT_EQ(encodeJpeg(src, 95, hi), ImageError::None);
    ASSERT_EQ(encodeJpeg(src, 5, lo), ImageError::None);
    EXPECT_LT(lo.size(), hi.size());
    expectSame(decode(hi), src, 12, true);
}

TEST(ImageRoundTrip, FilesByExtensionAndFailedSaveKeepsOldFile) {
    const std::string dir = fixtures::tempDir();
    const Image src = fixtures::pattern();
    for (const char* name : {"a.png", "a.BMP", "a.jpg"}) {
        const std::string p = dir + "/" + name;
        ASSERT_EQ(saveImage(src, p), ImageError::None) << name;
        Image back;
        ASSERT_EQ(loadImage(p, back), ImageError::None) << name;
        EXPECT_EQ(back.width(), 4);
        // A successful save must leave no temporary file beside the target.
        EXPECT_FALSE(std::filesystem::exists(p + ".tmp~"));
    }
    EXPECT_EQ(saveImage(src, dir + "/a.xyz"), ImageError::UnknownFormat);
    // This save aims at the a.png written in the loop above. The refusal has to come before the
    // existing file is touched, which the reload below proves.
    EXPECT_EQ(savePng(Image(), dir + "/a.png"), ImageError::InvalidImage);
    Image still;
    EXPECT_EQ(loadImage(dir + "/a.png", still), ImageError::None);  // the good file survived
    EXPECT_EQ(savePng(src, dir + "/no/such/folder/x.png"), ImageError::WriteFailed);
    std::filesystem::remove_all(dir);
}

TEST(ImageDecode, IndexedBmpsAllDepths) {
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<std::vector<int>> rows = {{0, 1, 2}, {3, 2, 1}};
    for (int bpp : {1, 4, 8}) {
        std::vector<std::vector<int>> r = rows;
        // One bit can only address entries 0 and 1, so the indices are masked: {0, 1, 2} becomes
        // {0, 1, 0} and {3, 2, 1} becomes {1, 0, 1}.
        if (bpp == 1)
            for (auto& row : r)
                for (int& v : row) v &= 1;
        const Image img = decode(fixtures::bmpIndexed(3, 2, bpp, pal, r));
        ASSERT_EQ(img.width(), 3) << bpp;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(img.argb(x, y), 0xFF000000u | pal[r[y][x]]) << bpp;
    }
}

TEST(ImageDecode, RleBmpsAndBitfields) {
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // RLE8, 4x2: bottom row = run of 4 x index1; top row = absolute 3 bytes (2,3,2) + run 1 x index0.
    const Bytes rle8 = {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 0, 0, 0, 0, 1};
    // The stream reads: 4,1 is the run; 0,0 ends the line; 0,3 announces three literal indices
    // 2,3,2, followed by a 0 that pads them to an even count; 1,0 is the single pixel; 0,0 and 0,1
    // end the line and the bitmap. Rows are stored bottom-up, so the first run lands at y = 1.
    Image a = decode(fixtures::bmpRle(4, 2, 8, pal, rle8));
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(a.argb(0, 1), 0xFFFF0000u);
    EXPECT_EQ(a.argb(3, 1), 0xFFFF0000u);
    EXPECT_EQ(a.argb(0, 0), 0xFF00FF00u);
    EXPECT_EQ(a.argb(1, 0), 0xFF0000FFu);
    EXPECT_EQ(a.argb(3, 0), 0xFF000000u);
    // RLE4, 4x1: run of 4 alternating 1,2.
    const Bytes rle4 = {4, 0x12, 0, 1};
    Image b = decode(fixtures::bmpRle(4, 1, 4, pal, rle4));
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(b.argb(1, 0), 0xFF00FF00u);
    // 5-6-5 top-down
    Image c = decode(fixtures::bmp565(2, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF}));
    // Full 5-bit and 6-bit fields must widen to 0xFF: 0xF800 has all five red bits set and has to
    // give 255, not the 248 that a plain shift would leave.
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.argb(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c.argb(1, 0), 0xFF00FF00u);
    EXPECT_EQ(c.argb(0, 1), 0xFF0000FFu);
    EXPECT_EQ(c.argb(1, 1), 0xFFFFFFFFu);
}

TEST(ImageDecode, TgaVariants) {
    const Image src = fixtures::pattern(3, 2);
    for (bool rle : {false, true})
        for (bool top : {false, true}) {
            expectSame(decode(fixtures::tga(src, 32, rle, top), ImageFormat::Tga), src);
            const Image d24 = decode(fixtures::tga(src, 24, rle, top), ImageFormat::Tga);
            expectSame(d24, src, 0, false);
        }
    // TGA has no magic: without a format hint it is not guessed.
    const Bytes t = fixtures::tga(src, 24, false, false);
    Image img;
    EXPECT_EQ(loadImageFromMemory(t.data(), t.size(), img), ImageError::UnknownFormat);
}

TEST(ImageDecode, PcxEightBitAndTwentyFourBit) {
    const Image a = decode(fixtures::pcx8(3, 2, {0x102030, 0xFFC000, 0x00FF00}, {0, 1, 2, 2, 1, 0}));
    ASSERT_EQ(a.width(), 3);
    EXPECT_EQ(a.argb(0, 0), 0xFF102030u);
    EXPECT_EQ(a.argb(1, 0), 0xFFFFC000u);
    EXPECT_EQ(a.argb(2, 1), 0xFF102030u);
    const Image src = fixtures::pattern(3, 2, false);
    // Alpha is compared too, which works only because this source is opaque: 24-bit PCX has no
    // alpha to give back.
    expectSame(decode(fixtures::pcx24(src)), src);
}

TEST(ImageDecode, IcoWithMaskAndWithPng) {
    const Image src = fixtures::pattern(2, 2, false);
    const Image m = decode(fixtures::ico(2, 2, 24, fixtures::icoDib24(src, {{1, 0}, {0, 0}})));
    ASSERT_EQ(m.width(), 2);
    ASSERT_EQ(m.height(), 2);
    // A set mask bit makes the pixel transparent but leaves its colour alone; the colour
    // comparison below includes this pixel.
    EXPECT_EQ(m.pixel(0, 0)[3], 0);
    EXPECT_EQ(m.pixel(1, 0)[3], 255);
    expectSame(m, src, 0, false);
    const Image alpha = fixtures::pattern(2, 2);
    Bytes png;
    ASSERT_EQ(encodePng(alpha, png), ImageError::None);
    expectSame(decode(fixtures::ico(2, 2, 32, png)), alpha);
}

TEST(ImageDecode, GifFirstFrameAndAllFramesWithDelays) {
    const std::string dir = fixtures::tempDir();
    const Bytes g = fixtures::gif2(dir + "/t.gif");
    ASSERT_FALSE(g.empty());
    const Image first = decode(g);
    ASSERT_EQ(first.width(), 4);
    EXPECT_EQ(first.argb(2, 2), 0xFFFF0000u);
    std::vector<AnimationFrame> frames;
    ASSERT_EQ(loadAnimation(dir + "/t.gif", frames), ImageError::None);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].delayMs, 100);
    EXPECT_EQ(frames[1].delayMs, 250);
    // Each returned frame is the finished picture, composed over the one before, not just the
    // pixels that frame stores.
    EXPECT_EQ(frames[1].image.argb(1, 1), 0xFFFF0000u);  // transparent index shows the frame below
    EXPECT_EQ(frames[1].image.argb(2, 1), 0xFF0000FFu);
    EXPECT_EQ(frames[1].image.argb(0, 0), 0xFFFF0000u);
    // A still image gives one frame.
    Bytes png;
    ASSERT_EQ(encodePng(first, png), ImageError::None);
    // The vector still holds the two GIF frames here, so a count of one also shows that loading
    // replaces the old contents instead of appending.
    ASSERT_EQ(loadAnimationFromMemory(png.data(), png.size(), frames), ImageError::None);
    EXPECT_EQ(frames.size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(ImageDecode, TiffUnassociatedAlphaStaysStraight) {
    const std::string dir = fixtures::tempDir();
    const Image src = fixtures::pattern(5, 4);
    const Bytes t = fixtures::tiffRgba(src, dir + "/t.tif");
    ASSERT_FALSE(t.empty());
    expectSame(decode(t), src, 2);  // un-premultiplying rounds by a step at most
    std::filesystem::remove_all(dir);
}

TEST(ImageFormatDetection, ExtensionsMagicAndMismatch) {
    struct Case {
        const char* path;
        ImageFormat f;
    } cases[] = {{"a.bmp", ImageFormat::Bmp},     {"C:\\x\\B.JPG", ImageFormat::Jpeg},
                 {"a.jpeg", ImageFormat::Jpeg},   {"a.gif", ImageFormat::Gif},
                 {"a.png", ImageFormat::Png},     {"a.tif", ImageFormat::Tiff},
                 {"a.TIFF", ImageFormat::Tiff},   {"a.ico", ImageFormat::Ico},
                 {"a.tga", ImageFormat::Tga},     {"a.pcx", ImageFormat::Pcx},
                 {"a.wmf", ImageFormat::Unknown}, {"dir.png/noext", ImageFormat::Unknown}};
    // Only the last path component counts, so the dot in "dir.png/noext" gives no extension. Case
    // is ignored, and a Windows path works as well.
    for (const auto& c : cases) EXPECT_EQ(formatFromExtension(c.path), c.f) << c.path;

    // A .jpg file holding a PNG still loads (content wins when the named decoder fails).
    const std::string dir = fixtures::tempDir();
    Bytes png;
    ASSERT_EQ(encodePng(fixtures::pattern(), png), ImageError::None);
    {
        // The inner block closes the stream, so the bytes are on disk before loadImage opens the
        // file.
        std::ofstream f(dir + "/wrong.jpg", std::ios::binary);
        f.write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    Image img;
    EXPECT_EQ(loadImage(dir + "/wrong.jpg", img), ImageError::None);
    EXPECT_EQ(img.width(), 4);
    // The image still holds the picture loaded above, so the check after this one shows that a
    // failed load clears it.
    EXPECT_EQ(loadImage(dir + "/missing.png", img), ImageError::FileNotFound);
    EXPECT_FALSE(img.isValid());
    EXPECT_EQ(loadImage(dir, img), ImageError::FileNotFound);  // a folder is not a file
    std::filesystem::remove_all(dir);
}

TEST(ImageHelpers, FlipBgr24AndResample) {
    Image src(2, 2);
    src.setArgb(0, 0, 0xFF000000);
    src.setArgb(1, 0, 0xFFFFFFFF);
    src.setArgb(0, 1, 0xFF0000FF);
    src.setArgb(1, 1, 0xFFFF0000);
    Image f = src;
    f.flipVertical();
    EXPECT_EQ(f.argb(0, 0), 0xFF0000FFu);
    EXPECT_EQ(f.argb(1, 1), 0xFFFFFFFFu);

    const auto dib = src.toBgr24(true);
    ASSERT_EQ(dib.size(), 16u);  // 6 bytes padded to 8 per row
    EXPECT_EQ(dib[0], 0xFF);     // bottom row first: blue pixel
    // The stride is the padded 8 bytes, not 6, and the last argument must match the bottom-up
    // order used for the export.
    const Image back = Image::fromBgr24(dib.data(), 2, 2, 8, true);
    expectSame(back, src);

    // Each source pixel becomes a 2 x 2 block, so (1, 1) still comes from (0, 0) while (2, 0)
    // already comes from (1, 0).
    const Image n = resample(src, 4, 4, ResampleMode::Nearest);
    EXPECT_EQ(n.argb(1, 1), 0xFF000000u);
    EXPECT_EQ(n.argb(2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(n.argb(3, 3), 0xFFFF0000u);

    Image grad(2, 1);
    grad.setArgb(0, 0, 0x00000000);
    grad.setArgb(1, 0, 0xFFFFFFFF);
    // The middle pixel samples at 1.5 * 2/3 - 0.5 = 0.5, halfway between 0 and 255, and 127.5
    // rounds up to 0x80. All four channels blend independently; weighting colour by alpha would
    // give 0xFF in the colour channels instead.
    const Image b = resample(grad, 3, 1, ResampleMode::Bilinear);
    EXPECT_EQ(b.argb(0, 0), 0x00000000u);
    EXPECT_EQ(b.argb(1, 0), 0x80808080u);
    EXPECT_EQ(b.argb(2, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(resample(src, 0, 3).isValid());
    EXPECT_FALSE(resample(Image(), 3, 3).isValid());
}

// The bilinear resample gives the bytes of the plain per-pixel formula (lround of the
// clamped blend) at enlargements, reductions and odd sizes, values at half steps included.
TEST(ImageBasics, BilinearResampleMatchesThePlainFormula) {
    // The reference maps pixel centres: going from 37 to 74 columns, x = 73 samples at 73.5 * 0.5
    // - 0.5 = 36.25, clamped to 36. There x0 and x1 are both 36, so the last column is never read
    // past.
    const auto plain = [](const Image& src, int width, int height) {
        Image dst(width, height);
        const double sx = static_cast<double>(src.width()) / width;
        const double sy = static_cast<double>(src.height()) / height;
        for (int y = 0; y < height; ++y) {
            const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.height() - 1));
            const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, src.height() - 1);
            for (int x = 0; x < width; ++x) {
                const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width() - 1));
                const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, src.width() - 1);
                for (int c = 0; c < 4; ++c) {
                    const double top =
                        src.pixel(x0, y0)[c] + (src.pixel(x1, y0)[c] - src.pixel(x0, y0)[c]) * (fx - x0);
                    const double bot =
                        src.pixel(x0, y1)[c] + (src.pixel(x1, y1)[c] - src.pixel(x0, y1)[c]) * (fx - x0);
                    // lround takes halves away from zero, so 100.5 becomes 101. With zero
                    // tolerance below, a resampler that truncates or rounds halves to even would
                    // fail.
                    dst.pixel(x, y)[c] = static_cast<uint8_t>(
                        std::lround(std::clamp(top + (bot - top) * (fy - y0), 0.0, 255.0)));
                }
            }
        }
        return dst;
    };
    Image src(37, 23);
    unsigned seed = 12345;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                // Unsigned arithmetic wraps, so the fixed seed gives the same picture on every
                // run.
                seed = seed * 1103515245u + 12345u;
                // Neighbours one apart give blends that fall on half steps.
                src.pixel(x, y)[c] = static_cast<uint8_t>(x % 3 == 0 ? (seed >> 16) & 0xFF : 100 + (x & 1));
            }
    // Covers exact doubling (74 x 46), unchanged size (37 x 23), a single pixel, and 100 x 3,
    // which enlarges one axis while reducing the other.
    const struct {
        int width, height;
    } sizes[] = {{74, 46}, {80, 80}, {11, 7}, {37, 23}, {1, 1}, {100, 3}, {64, 60}};
    for (const auto& size : sizes) {
        // expectSame reports only coordinates, so the trace adds which size failed.
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        expectSame(resample(src, size.width, size.height, ResampleMode::Bilinear),
                   plain(src, size.width, size.height));
    }
}

TEST(ImageFiles, WindowsSeparatorsAndCaseInsensitiveNames) {
    const std::string dir = fixtures::tempDir();
    ASSERT_EQ(savePng(fixtures::pattern(), dir + "/Pic.PNG"), ImageError::None);
    // Both the separator and the case differ from the saved name, so on a case-sensitive file
    // system the loader has to search the folder for a match.
    std::string win = dir + "\\pic.png";
    Image img;
    EXPECT_EQ(loadImage(win, img), ImageError::None);
    EXPECT_EQ(img.width(), 4);
    std::filesystem::remove_all(dir);
}
