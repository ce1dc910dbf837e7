// Truncated and damaged files: every decoder returns an error (or a valid image), never crashes.
#include <gtest/gtest.h>

#include <random>

#include "Fixtures.h"
#include "image/ImageIO.h"

using namespace dova::image;
using fixtures::Bytes;

namespace {

// Loads deliberately damaged image files and checks how the loader answers. samples() builds small
// intact files in several formats; the first two tests cut them short or alter random bytes, and
// the third patches chosen header fields and expects a particular error for each. Where the
// outcome of damage can't be predicted, the tests check a weaker rule: success is reported exactly
// when the image is valid. Animation loading is run on the damaged data too, but its result is
// ignored, so there it only has to return.
struct Sample {
    const char* name;
    ImageFormat format;
    Bytes bytes;
};

std::vector<Sample> samples() {
    const Image src = fixtures::pattern(9, 7);
    std::vector<Sample> s;
    Bytes b;
    encodePng(src, b);
    // push_back copies b, so the encoder calls that follow can reuse it.
    s.push_back({"png", ImageFormat::Png, b});
    encodeJpeg(src, 80, b);
    s.push_back({"jpeg", ImageFormat::Jpeg, b});
    encodeBmp(src, 24, b);
    s.push_back({"bmp24", ImageFormat::Bmp, b});
    s.push_back(
        {"bmp8", ImageFormat::Bmp, fixtures::bmpIndexed(3, 2, 8, {0, 0xFF, 0xFF00}, {{0, 1, 2}, {2, 1, 0}})});
    // The RLE data is a run of four pixels of index 1, an end of line, a literal group of three
    // (1, 0, 1) with a pad byte, and the end-of-bitmap code. The second row stops one pixel short,
    // and the file must still load.
    s.push_back({"rle8", ImageFormat::Bmp,
                 fixtures::bmpRle(4, 2, 8, {0, 0xFF}, {4, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 1})});
    s.push_back({"tga", ImageFormat::Tga, fixtures::tga(src, 32, true, false)});
    s.push_back({"pcx8", ImageFormat::Pcx, fixtures::pcx8(3, 2, {0xFF}, {0, 1, 0, 1, 0, 1})});
    s.push_back({"pcx24", ImageFormat::Pcx, fixtures::pcx24(src)});
    s.push_back({"ico", ImageFormat::Ico,
                 fixtures::ico(2, 2, 24, fixtures::icoDib24(fixtures::pattern(2, 2), {{0, 1}, {1, 0}}))});
    const std::string dir = fixtures::tempDir();
    s.push_back({"gif", ImageFormat::Gif, fixtures::gif2(dir + "/c.gif")});
    s.push_back({"tiff", ImageFormat::Tiff, fixtures::tiffRgba(src, dir + "/c.tif")});
    // Both files have been read back into memory by now, so the directory can go.
    std::filesystem::remove_all(dir);
    return s;
}

}  // namespace

TEST(CorruptInput, TruncationsGiveErrorsNotCrashes) {
    for (const Sample& s : samples()) {
        // Makes sure that the fixed lengths below, up to 17, and the first cut at 18 really
        // shorten the file. It also catches a fixture that came back empty.
        ASSERT_GT(s.bytes.size(), 20u) << s.name;
        Image img;
        // The intact file must load first, or the failures below would prove nothing about
        // truncation.
        ASSERT_EQ(loadImageFromMemory(s.bytes.data(), s.bytes.size(), img, s.format), ImageError::None)
            << s.name;
        // Cutting into the header must fail; cutting later may fail or yield a valid image.
        for (std::size_t len :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{12}, std::size_t{17}}) {
            Image t;
            EXPECT_NE(loadImageFromMemory(s.bytes.data(), len, t, s.format), ImageError::None)
                << s.name << " " << len;
            EXPECT_FALSE(t.isValid());
        }
        // Takes about 40 cuts however long the file is: the 333-byte TGA sample is stepped by 8.
        // The lower bound of 1 keeps the loop moving for files under 40 bytes.
        for (std::size_t len = 18; len < s.bytes.size();
             len += std::max<std::size_t>(1, s.bytes.size() / 40)) {
            Image t;
            const ImageError e = loadImageFromMemory(s.bytes.data(), len, t, s.format);
            EXPECT_EQ(e == ImageError::None, t.isValid()) << s.name << " " << len;
        }
        std::vector<AnimationFrame> frames;
        loadAnimationFromMemory(s.bytes.data(), s.bytes.size() / 2, frames);
    }
}

TEST(CorruptInput, RandomByteDamageNeverCrashes) {
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (const Sample& s : samples()) {
        for (int round = 0; round < 60; ++round) {
            Bytes b = s.bytes;
            const int flips = 1 + round % 6;
            // The XOR value is 1 to 255, never 0, so each hit changes its byte, though two hits on
            // the same byte may cancel out.
            for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            Image t;
            const ImageError e = loadImageFromMemory(b.data(), b.size(), t, s.format);
            EXPECT_EQ(e == ImageError::None, t.isValid()) << s.name;
            std::vector<AnimationFrame> frames;
            loadAnimationFromMemory(b.data(), b.size(), frames);
        }
    }
}

TEST(CorruptInput, HostileHeaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        ImageFormat format;
        ImageError expected;
    };
    // BMP header claiming 100000 x 100000 pixels
    Bytes huge = fixtures::bmpIndexed(1, 1, 8, {0}, {{0}});
    huge[18] = 0xA0, huge[19] = 0x86, huge[20] = 0x01;  // width 100000
    huge[22] = 0xA0, huge[23] = 0x86, huge[24] = 0x01;  // height 100000
    Bytes bigPal = fixtures::bmpIndexed(1, 1, 8, {0}, {{0}});
    // Offset 46 is the colour count in the info header. 65535 entries of 4 bytes would need 262140
    // bytes, while the file has 62.
    bigPal[46] = 0xFF, bigPal[47] = 0xFF;  // 65535 palette colours
    Bytes badBpp = fixtures::bmpIndexed(1, 1, 8, {0}, {{0}});
    badBpp[28] = 7;
    Bytes pcxNoPalette = fixtures::pcx8(3, 2, {0xFF}, {0, 1, 0, 1, 0, 1});
    // Drops the marker and the 256 colours, leaving 138 bytes, too few for decodePcx to find a
    // palette behind the header.
    pcxNoPalette.resize(pcxNoPalette.size() - 769);
    Bytes tgaBadType = fixtures::tga(fixtures::pattern(2, 2), 24, false, false);
    tgaBadType[2] = 7;
    Bytes icoBadOffset =
        fixtures::ico(2, 2, 24, fixtures::icoDib24(fixtures::pattern(2, 2), {{0, 0}, {0, 0}}));
    // Bytes 18 to 21 hold the payload offset of the only entry; it now points to 65535, far past
    // the end.
    icoBadOffset[18] = 0xFF, icoBadOffset[19] = 0xFF;
    const Case cases[] = {
        {"huge bmp", huge, ImageFormat::Bmp, ImageError::TooLarge},
        {"palette overflow", bigPal, ImageFormat::Bmp, ImageError::Corrupt},
        {"bpp 7", badBpp, ImageFormat::Bmp, ImageError::Unsupported},
        {"pcx without palette", pcxNoPalette, ImageFormat::Pcx, ImageError::Corrupt},
        {"tga type 7", tgaBadType, ImageFormat::Tga, ImageError::Corrupt},
        {"ico offset past end", icoBadOffset, ImageFormat::Ico, ImageError::Corrupt},
        {"garbage", Bytes(64, 0x5A), ImageFormat::Unknown, ImageError::UnknownFormat},
        {"jpeg magic only", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, ImageFormat::Unknown,
         ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        Image img;
        EXPECT_EQ(loadImageFromMemory(c.bytes.data(), c.bytes.size(), img, c.format), c.expected) << c.name;
        EXPECT_FALSE(img.isValid()) << c.name;
        EXPECT_STRNE(errorText(c.expected), "") << c.name;
    }
    Image img;
    // A null pointer must be refused even when the length claims there are bytes.
    EXPECT_EQ(loadImageFromMemory(nullptr, 10, img), ImageError::Corrupt);
}
