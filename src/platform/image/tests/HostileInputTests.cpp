// Files whose headers claim more than their data hold: refused before the pixels are allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "Fixtures.h"
#include "image/ImageIO.h"

using namespace dova::image;
using fixtures::Bytes;

// Every allocation of this test binary passes here, so a test can see the largest single request a
// decoder made (a header-sized buffer shows up long before the memory is touched).
namespace {
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t n) {
    if (g_watching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

struct LargestAllocation {
    LargestAllocation() {
        g_largest = 0;
        g_watching = true;
    }
    ~LargestAllocation() { g_watching = false; }
    std::size_t bytes() const { return g_largest.load(); }
};
}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::size_t kSmallAllocation = 1 << 20;

std::string dataPath(const char* name) {
    return std::string(DOVA_SOURCE_ROOT) + "/src/platform/image/tests/data/" + name;
}

Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

uint32_t crc32(const uint8_t* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void putBe32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A valid PNG whose header is rewritten to w x h (CRC fixed, so only the size is a lie).
Bytes pngClaiming(uint32_t w, uint32_t h) {
    Bytes b;
    encodePng(fixtures::pattern(9, 7), b);
    putBe32(b, 16, w);
    putBe32(b, 20, h);
    putBe32(b, 29, crc32(b.data() + 12, 17));
    return b;
}

// A valid JPEG whose frame header is rewritten to w x h.
Bytes jpegClaiming(uint16_t w, uint16_t h) {
    Bytes b;
    encodeJpeg(fixtures::pattern(9, 7), 80, b);
    for (std::size_t i = 2; i + 8 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = h >> 8, b[i + 6] = h & 0xFF, b[i + 7] = w >> 8, b[i + 8] = w & 0xFF;
            break;
        }
    return b;
}

// Uncompressed grey TIFF declaring w x h with `stored` bytes of strip data.
Bytes tiffClaiming(uint32_t w, uint32_t h, uint32_t stored) {
    Bytes b{'I', 'I', 42, 0};
    fixtures::p32(b, 8);
    const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    const uint32_t values[] = {w, h, 8, 1, 1, dataAt, 1, h, stored};
    fixtures::p16(b, 9);
    for (int i = 0; i < 9; ++i) {
        fixtures::p16(b, tags[i][0]);
        fixtures::p16(b, tags[i][1]);
        fixtures::p32(b, 1);
        if (tags[i][1] == 3) {
            fixtures::p16(b, values[i]);
            fixtures::p16(b, 0);
        } else {
            fixtures::p32(b, values[i]);
        }
    }
    fixtures::p32(b, 0);
    b.resize(b.size() + stored, 0x80);
    return b;
}

// A screen of 8000 x 8000 (64 M pixels, within the cap) holding one frame of one pixel.
Bytes gifWithHugeScreen() {
    Bytes b{'G', 'I', 'F', '8', '9', 'a', 0x40, 0x1F, 0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const Bytes frame{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// RLE8 whose codes are runs of 255 pixels, `rows` rows of `runs` runs each ended by a line end,
// then the end of the bitmap.
Bytes rleRuns(int runs, int rows) {
    Bytes rle;
    for (int y = 0; y < rows; ++y) {
        for (int r = 0; r < runs; ++r) rle.insert(rle.end(), {255, 1});
        rle.insert(rle.end(), {0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    return rle;
}

// One frame of 16384 x 16384 on a 10 x 10 screen.
Bytes gifWithHugeFrame() {
    Bytes b{'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const Bytes frame{0x2C, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x40, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

}  // namespace

TEST(HostileInput, FoundByFuzzingRefusedWithoutLargeAllocation) {
    struct Case {
        const char* file;
        ImageFormat format;
        ImageError expected;
    };
    const Case cases[] = {
        // 18178 lines are over the side cap; the line size is checked too (see the table below).
        {"pcx-line-buffer-3.5GB.pcx", ImageFormat::Unknown, ImageError::TooLarge},
        {"pcx-line-buffer-3.5GB.pcx", ImageFormat::Pcx, ImageError::TooLarge},
        {"tiff-named-pcx-content.tif", ImageFormat::Unknown, ImageError::Corrupt},
        {"bmp-rle8-87Mpx.bmp", ImageFormat::Unknown, ImageError::TooLarge},
        // 29 bytes: a 10496 x 2560 screen whose one frame is 0 pixels wide.
        {"gif-empty-frame-27Mpx-screen.gif", ImageFormat::Unknown, ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        Image img;
        LargestAllocation largest;
        EXPECT_EQ(loadImage(dataPath(c.file), img, c.format), c.expected) << c.file;
        EXPECT_FALSE(img.isValid()) << c.file;
        std::vector<AnimationFrame> frames;
        EXPECT_NE(loadAnimation(dataPath(c.file), frames), ImageError::None) << c.file;
        EXPECT_TRUE(frames.empty()) << c.file;
        EXPECT_LT(largest.bytes(), kSmallAllocation) << c.file;
    }
}

TEST(HostileInput, ContentSniffingReachesNoHugeBufferUnderAnyName) {
    // The named decoder fails and the content (PCX) is tried next, whatever the name says.
    const Bytes pcx = readBytes(dataPath("pcx-line-buffer-3.5GB.pcx"));
    ASSERT_EQ(pcx.size(), 128u);
    const std::string dir = fixtures::tempDir();
    for (const char* name : {"a.tif", "a.ico", "a.jpg", "a.png", "a.gif", "a.bmp", "a.tga"}) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()), pcx.size());
        Image img;
        LargestAllocation largest;
        EXPECT_NE(loadImage(path, img), ImageError::None) << name;
        EXPECT_FALSE(img.isValid()) << name;
        EXPECT_LT(largest.bytes(), kSmallAllocation) << name;
        std::vector<AnimationFrame> frames;
        EXPECT_NE(loadAnimation(path, frames), ImageError::None) << name;
        EXPECT_TRUE(frames.empty()) << name;
    }
    std::filesystem::remove_all(dir);
}

TEST(HostileInput, HeadersClaimingMoreThanTheirDataHold) {
    struct Case {
        const char* name;
        Bytes bytes;
        ImageFormat format;  // TGA has no magic and is named
        ImageError expected;
    };
    constexpr ImageFormat byContent = ImageFormat::Unknown;
    // RLE8 of 4000 x 4000 with one run and an end marker: the codes cannot reach row 4000.
    const Bytes rle = fixtures::bmpRle(4000, 4000, 8, {0, 0xFF}, {4, 1, 0, 1});
    Bytes wideRle = fixtures::bmpRle(16000, 1, 8, {0, 0xFF}, {4, 1, 0, 1});
    // PCX whose bytes-per-line is far wider than the image.
    Bytes pcxWideLine = fixtures::pcx8(3, 2, {0xFF}, {0, 1, 0, 1, 0, 1});
    pcxWideLine[66] = 0x02, pcxWideLine[67] = 0xFC;
    // PCX of 3 x 16000 whose few run bytes cannot expand to 16000 lines.
    Bytes pcxTall = fixtures::pcx8(3, 2, {0xFF}, {0, 1, 0, 1, 0, 1});
    pcxTall[10] = 16000 & 0xFF, pcxTall[11] = 16000 >> 8;
    Bytes tgaRaw = fixtures::tga(fixtures::pattern(2, 2), 24, false, false);
    tgaRaw[12] = 0xE8, tgaRaw[13] = 0x03, tgaRaw[14] = 0xE8, tgaRaw[15] = 0x03;  // 1000 x 1000
    Bytes tgaRle = fixtures::tga(fixtures::pattern(2, 2), 24, true, false);
    tgaRle[12] = 0x80, tgaRle[13] = 0x3E, tgaRle[14] = 0xA0, tgaRle[15] = 0x0F;  // 16000 x 4000
    // 5960 x 2050 (12 M pixels) in 114 bytes: runs reaching the last column on the first row, the
    // rest left to the fill: a picture of 48 MB paid for by a few runs.
    const Bytes sparseRle = fixtures::bmpRle(5960, 2050, 8, {0, 0xFF}, rleRuns(24, 1));
    Bytes tooWide = fixtures::tga(fixtures::pattern(2, 2), 24, false, false);
    tooWide[12] = 0x01, tooWide[13] = 0x40;  // 16385 wide
    const Case cases[] = {
        {"bmp rle rows", rle, byContent, ImageError::Corrupt},
        {"bmp rle columns", wideRle, byContent, ImageError::Corrupt},
        {"pcx line size", pcxWideLine, byContent, ImageError::Corrupt},
        {"pcx rows", pcxTall, byContent, ImageError::Corrupt},
        {"tga raw", tgaRaw, ImageFormat::Tga, ImageError::Corrupt},
        {"tga rle", tgaRle, ImageFormat::Tga, ImageError::Corrupt},
        {"side over cap", tooWide, ImageFormat::Tga, ImageError::TooLarge},
        {"png", pngClaiming(16000, 4000), byContent, ImageError::Corrupt},
        {"jpeg", jpegClaiming(16000, 4000), byContent, ImageError::Corrupt},
        {"tiff", tiffClaiming(4000, 4000, 16), byContent, ImageError::Corrupt},
        {"gif frame over cap", gifWithHugeFrame(), byContent, ImageError::TooLarge},
        {"bmp rle picture beyond its runs", sparseRle, byContent, ImageError::Corrupt},
        {"gif screen beyond its frame", gifWithHugeScreen(), byContent, ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        Image img;
        LargestAllocation largest;
        EXPECT_EQ(loadImageFromMemory(c.bytes.data(), c.bytes.size(), img, c.format), c.expected) << c.name;
        EXPECT_FALSE(img.isValid()) << c.name;
        EXPECT_LT(largest.bytes(), kSmallAllocation) << c.name;
    }
    std::vector<AnimationFrame> frames;
    const Bytes gif = gifWithHugeFrame();
    EXPECT_EQ(loadAnimationFromMemory(gif.data(), gif.size(), frames), ImageError::TooLarge);
}

TEST(HostileInput, SparseRleCodesLeaveTheRestInPaletteEntryZero) {
    // A delta to (10, 50), three pixels of entry 1, end of bitmap: the codes reach far less than the
    // 64 x 100 declared, and everything they skip is entry 0 (rows are bottom-up in the file).
    const std::vector<uint32_t> pal = {0x123456, 0xFF0000};
    const Bytes bmp = fixtures::bmpRle(64, 100, 8, pal, {0, 2, 10, 50, 3, 1, 0, 1});
    Image img;
    ASSERT_EQ(loadImageFromMemory(bmp.data(), bmp.size(), img), ImageError::None);
    ASSERT_EQ(img.width(), 64);
    ASSERT_EQ(img.height(), 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool run = y == 49 && x >= 10 && x < 13;
            ASSERT_EQ(img.argb(x, y), run ? 0xFFFF0000u : 0xFF123456u) << x << "," << y;
        }
}

TEST(HostileInput, TruthfulHeadersStillLoadAtTheEdges) {
    // The data bounds must not refuse files that really fill what they declare.
    Bytes rle;  // 300 x 2: one 255-pixel and one 45-pixel run per row
    for (int y = 0; y < 2; ++y) rle.insert(rle.end(), {255, 1, 45, 1, 0, 0});
    rle.insert(rle.end(), {0, 1});
    const struct {
        Bytes bytes;
        ImageFormat format;
        int width, height;
    } cases[] = {
        {fixtures::bmpRle(300, 2, 8, {0, 0xFF}, rle), ImageFormat::Bmp, 300, 2},
        // 2040 x 600 (1.2 M pixels, past the free allowance) written as runs and line ends.
        {fixtures::bmpRle(2040, 600, 8, {0, 0xFF}, rleRuns(8, 600)), ImageFormat::Bmp, 2040, 600},
        {fixtures::tga(fixtures::pattern(300, 2), 24, true, false), ImageFormat::Tga, 300, 2},
        {fixtures::tga(fixtures::pattern(300, 2), 32, false, true), ImageFormat::Tga, 300, 2},
        {fixtures::pcx24(fixtures::pattern(300, 2)), ImageFormat::Pcx, 300, 2},
    };
    for (const auto& c : cases) {
        Image img;
        ASSERT_EQ(loadImageFromMemory(c.bytes.data(), c.bytes.size(), img, c.format), ImageError::None)
            << formatName(c.format) << " " << c.width << "x" << c.height;
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
    }
}
