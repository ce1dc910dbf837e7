#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/DibDC.h"
#include "controls/GdiEffects.h"

using dova::test::DibDC;

namespace {
// A white 32-bit surface unless told otherwise.
struct Surface : DibDC {
    Surface(int width, int height, std::uint32_t fill = 0x00FFFFFF) : DibDC(width, height, fill) {}
    int red(int x, int y) const { return (at(x, y) >> 16) & 255; }
};

// A bitmap (32-bit DIB section) from pixel values.
HBITMAP makeBitmap(int w, int h, const std::vector<std::uint32_t>& pixels) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return b;
}
}  // namespace

TEST(GdiEffects, GradientsUseSixtyFourBands) {
    CGdiEffects fx;
    Surface s(128, 1);
    fx.FillEffect(s.dc, 3, RECT{0, 0, 128, 1}, RGB(255, 255, 255), 0, RGB(0, 0, 0), 0, 0);  // hcgradient
    EXPECT_EQ(s.red(0, 0), 255);        // white at the left edge
    EXPECT_EQ(s.red(63, 0), 255 / 64);  // band 63 of the left half: (255 x 1 + 0 x 63) / 64
    EXPECT_EQ(s.red(64, 0), 0);         // black in the middle
    EXPECT_EQ(s.red(127, 0), 255 * 63 / 64);
    for (int x = 1; x < 64; ++x) EXPECT_LE(s.red(x, 0), s.red(x - 1, 0));
    // Band k of a gradient covers floor(k*extent/64) .. floor((k+1)*extent/64).
    Surface v(1, 128);
    fx.FillEffect(v.dc, 2, RECT{0, 0, 1, 128}, RGB(0, 0, 0), 0, RGB(128, 0, 0), 0, 0);  // vgradient
    EXPECT_EQ(v.red(0, 0), 0);
    EXPECT_EQ(v.red(0, 1), 0);
    EXPECT_EQ(v.red(0, 2), 2);  // band 1: 128 x 1 / 64
    EXPECT_EQ(v.red(0, 127), 126);
    // Solid for effect 0 and unknown effects.
    Surface z(4, 4);
    fx.FillEffect(z.dc, 99, RECT{0, 0, 4, 4}, RGB(1, 2, 3), 0, 0, 0, 0);
    EXPECT_EQ(z.rgb(3, 3), 0x010203u);
}

TEST(GdiEffects, TexturePaletteAndNoise) {
    CGdiEffects fx;
    // With granularity 0 the noise term is rand()/32767: 0, or 1 only for 32767.
    fx.SetRandomSource([] { return 12345; });
    Surface s(8, 8);
    COLORREF start = RGB(200, 0, 0), middle = RGB(0, 100, 0), end = RGB(0, 0, 50);
    fx.FillEffect(s.dc, 7, RECT{0, 0, 8, 8}, start, middle, end, 0, 0);  // noise: every pixel 128
    // Palette entry 128 continues from middle to start: (middle x 127 + start x 1) / 128.
    std::uint32_t expect =
        (((0 * 127 + 200) / 128) << 16) | (((100 * 127 + 0) / 128) << 8) | ((0 * 127 + 0) / 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(s.rgb(x, y), expect);
    fx.SetRandomSource([] { return 32767; });
    fx.FillEffect(s.dc, 7, RECT{0, 0, 8, 8}, start, middle, end, 0, 0);  // 129
    EXPECT_EQ(s.rgb(0, 0),
              static_cast<std::uint32_t>((((200 * 2) / 128) << 16) | (((100 * 126) / 128) << 8)));
    // A tint of 100 paints the whole palette in the start colour.
    fx.FillEffect(s.dc, 9, RECT{0, 0, 8, 8}, start, middle, end, 10, 100);
    EXPECT_EQ(s.rgb(3, 3), 0xC80000u);
}

TEST(GdiEffects, EveryTextureDrawsWithinItsRectangleWithSeededSource) {
    for (int effect = 7; effect <= 15; ++effect) {
        for (int granularity : {0, 8, 255}) {
            CGdiEffects fx;
            std::minstd_rand gen(42);
            fx.SetRandomSource([&] { return static_cast<int>(gen() % 32768); });
            Surface s(40, 30, 0x00123456);
            fx.FillEffect(s.dc, effect, RECT{5, 5, 35, 25}, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                          granularity, 20);
            EXPECT_EQ(s.rgb(4, 4), 0x123456u) << effect;
            EXPECT_EQ(s.rgb(35, 25), 0x123456u) << effect;
            EXPECT_NE(s.rgb(20, 15), 0x123456u) << effect;
        }
    }
    // Degenerate sizes neither crash nor draw outside.
    CGdiEffects fx;
    Surface s(4, 4, 0x00123456);
    for (int effect = 7; effect <= 15; ++effect) fx.FillEffect(s.dc, effect, RECT{1, 1, 2, 2}, 0, 0, 0, 3, 0);
    EXPECT_EQ(s.rgb(0, 0), 0x123456u);
}

TEST(GdiEffects, MasksStylesAndAlpha) {
    CGdiEffects fx;
    const std::uint32_t magenta = 0x00FF00FF;
    HBITMAP b = makeBitmap(3, 1, {magenta, 0x00204060, 0x80FF00FF});  // last: magenta with an alpha byte
    Surface s(3, 1, 0x00010101);
    fx.DrawBitmap(s.dc, 0, 0, 3, 1, b, TRUE, RGB(255, 0, 255), 0, FALSE, 0, 0, 0, 0, 0);
    EXPECT_TRUE(fx.AlphaFlag());        // an alpha byte turns blending on
    EXPECT_EQ(s.rgb(0, 0), 0x010101u);  // masked: background kept
    EXPECT_EQ(s.rgb(1, 0), 0x010101u);  // once blending is on, alpha 0 shows nothing
    EXPECT_EQ(s.red(2, 0), 128);        // magenta with an alpha byte is blended, not masked
    DeleteObject(b);
    // Without alpha bytes: mask with SRCAND, image with SRCPAINT.
    HBITMAP c = makeBitmap(2, 1, {magenta, 0x00204060});
    Surface t(2, 1, 0x00010101);
    fx.DrawBitmap(t.dc, 0, 0, 2, 1, c, TRUE, RGB(255, 0, 255), 0, FALSE, 0, 0, 0, 0, 0);
    EXPECT_FALSE(fx.AlphaFlag());
    EXPECT_EQ(t.rgb(0, 0), 0x010101u);
    EXPECT_EQ(t.rgb(1, 0), 0x204060u);
    // A picture opaque everywhere (as a GIF or JPEG decodes) keeps its mask colour transparent:
    // the options' webcam icon showed a white square.
    HBITMAP o = makeBitmap(2, 1, {0xFFFFFFFF, 0xFF204060});
    Surface v(2, 1, 0x00F0F0F0);
    fx.DrawBitmap(v.dc, 0, 0, 2, 1, o, TRUE, RGB(255, 255, 255), 0, FALSE, 0, 0, 0, 0, 0);
    EXPECT_FALSE(fx.AlphaFlag());
    EXPECT_EQ(v.rgb(0, 0), 0xF0F0F0u);
    EXPECT_EQ(v.rgb(1, 0), 0x204060u);
    DeleteObject(o);
    // Style 8 paints the visible image in the colour argument; 0x8008 gives the white-on-black mask.
    Surface u(2, 1, 0x00010101);
    fx.DrawBitmap(u.dc, 0, 0, 2, 1, c, TRUE, RGB(255, 0, 255), 0x0008, FALSE, 0, 0, 0, 0, RGB(0, 0, 255));
    EXPECT_EQ(u.rgb(1, 0), 0x0000FFu);
    EXPECT_EQ(u.rgb(0, 0), 0x010101u);
    Surface m(2, 1, 0x00808080);
    fx.DrawBitmap(m.dc, 0, 0, 2, 1, c, TRUE, RGB(255, 0, 255), 0x8008, FALSE, 0, 0, 0, 0, RGB(255, 255, 255));
    EXPECT_EQ(m.rgb(0, 0), 0xFFFFFFu);  // the mask itself: masked part white
    EXPECT_EQ(m.rgb(1, 0), 0x000000u);  // visible part black
    // Grey, darker, lighter and invert.
    HBITMAP g = makeBitmap(1, 1, {0x00C86432});
    struct Case {
        int style;
        std::uint32_t out;
    } cases[] = {{0x0001, 0x007C7C7C}, {0x0002, 0x00964B25}, {0x0004, 0x00FA7D3E}, {0x8000, 0x00379BCD}};
    for (auto& k : cases) {
        Surface v(1, 1, 0);
        fx.DrawBitmap(v.dc, 0, 0, 1, 1, g, FALSE, 0, k.style, FALSE, 0, 0, 0, 0, 0);
        EXPECT_EQ(v.rgb(0, 0), k.out) << std::hex << k.style;
    }
    DeleteObject(g);
    DeleteObject(c);
}

TEST(GdiEffects, ShadowsAndOffsets) {
    CGdiEffects fx;
    // A 21x21 black square on a 41x41 white canvas; its soft shadow fades over blur/2 pixels.
    std::vector<std::uint32_t> sq(21 * 21, 0x00000000);
    HBITMAP b = makeBitmap(21, 21, sq);
    auto profile = [&](int blur) {
        Surface s(60, 60);
        // Draw only the shadow: the image goes to the same place, so read the shadow outside it.
        fx.DrawBitmap(s.dc, 10, 10, 21, 21, b, FALSE, 0, 0x0200, TRUE, 10, 0, blur, blur, RGB(0, 0, 0));
        std::vector<int> row;
        for (int x = 20; x < 45; ++x) row.push_back(s.red(x, 20));
        return row;
    };
    auto p7 = profile(7), p6 = profile(6);
    EXPECT_EQ(p7, p6);  // an even blur grows by one
    // Left of the image the shadow is covered; past its right edge (x=31) it fades to white.
    int firstWhite = -1, lastDark = -1;
    for (size_t i = 0; i < p7.size(); ++i) {
        if (p7[i] < 128) lastDark = static_cast<int>(i);
        if (p7[i] == 255 && firstWhite < 0 && i > 11) firstWhite = static_cast<int>(i);
    }
    EXPECT_NEAR(lastDark + 20, 38, 2);    // the shadow square ends near x = 20 + 21 - 3
    EXPECT_NEAR(firstWhite + 20, 41, 2);  // and fades out about 3 pixels later
    // Without a shadow bit the image itself moves by the offset.
    Surface o(10, 10);
    HBITMAP one = makeBitmap(1, 1, {0x00000000});
    fx.DrawBitmap(o.dc, 2, 2, 1, 1, one, FALSE, 0, 0, TRUE, 3, 4, 0, 0, 0);
    EXPECT_EQ(o.rgb(2, 2), 0xFFFFFFu);
    EXPECT_EQ(o.rgb(5, 6), 0x000000u);
    DeleteObject(one);
    DeleteObject(b);
}

TEST(GdiEffects, StripFramesTilesAndFrames) {
    CGdiEffects fx;
    HBITMAP strip = makeBitmap(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    Surface s(2, 2, 0x00FFFFFF);
    fx.DrawImageListFrame(s.dc, 0, 0, 2, 1, strip, 3, 2, 1, FALSE, 0, 0, FALSE, 0, 0, 0, 0,
                          0);  // column 1, row 1
    EXPECT_EQ(s.rgb(0, 0), 7u);
    EXPECT_EQ(s.rgb(1, 0), 8u);
    Surface t(2, 2, 0x00FFFFFF);
    fx.DrawImageListFrame(t.dc, 0, 0, 2, 2, strip, 0, 5, 5, FALSE, 0, 0, FALSE, 0, 0, 0, 0,
                          0);  // frame larger than strip
    fx.DrawImageListFrame(t.dc, 0, 0, 2, 2, strip, 4, 2, 1, FALSE, 0, 0, FALSE, 0, 0, 0, 0,
                          0);  // number too high
    fx.DrawImageListFrame(t.dc, 0, 0, 2, 2, strip, 0, 0, 1, FALSE, 0, 0, FALSE, 0, 0, 0, 0,
                          0);  // zero frame width
    EXPECT_EQ(t.rgb(0, 0), 0xFFFFFFu);
    // Tiles repeat from the top-left and are cut at the edges.
    Surface src(2, 2);
    src.px[0] = 1;
    src.px[1] = 2;
    src.px[2] = 3;
    src.px[3] = 4;
    Surface dst(5, 3, 0x00FFFFFF);
    fx.TileBitmap(dst.dc, 0, 0, 5, 3, src.dc, 0, 0, 2, 2);
    EXPECT_EQ(dst.rgb(4, 0), 1u);
    EXPECT_EQ(dst.rgb(4, 2), 1u);
    EXPECT_EQ(dst.rgb(3, 1), 4u);
    const std::vector<std::uint32_t> tiled(dst.px, dst.px + dst.w * dst.h);
    fx.TileBitmap(dst.dc, 0, 0, 5, 3, src.dc, 0, 0, 0, 2);  // no endless loop on a zero tile
    fx.TileBitmap(dst.dc, 0, 0, 5, 3, src.dc, 0, 0, 2, 0);
    fx.TileBitmap(dst.dc, 0, 0, 5, 3, src.dc, 0, 0, -2, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(dst.px, dst.px + dst.w * dst.h), tiled)
        << "an empty tile draws nothing";
    // Frames: first colour left and top, second right and bottom; style 0 draws nothing.
    Surface r(10, 10, 0x00FFFFFF);
    fx.DrawRectangle(r.dc, 0, 0, 10, 10, RGB(255, 0, 0), RGB(0, 0, 255), 0, 1);
    EXPECT_EQ(r.rgb(0, 5), 0xFFFFFFu);
    fx.DrawRectangle(r.dc, 0, 0, 10, 10, RGB(255, 0, 0), RGB(0, 0, 255), 1, 1);
    EXPECT_EQ(r.rgb(0, 5), 0xFF0000u);
    EXPECT_EQ(r.rgb(5, 0), 0xFF0000u);
    EXPECT_EQ(r.rgb(10 - 0 - 0 - 0 - 1 + 0, 5), 0xFFFFFFu);  // right edge at x = 10 is outside
    fx.DrawRectangle(r.dc, 0, 0, 9, 9, RGB(255, 0, 0), RGB(0, 0, 255), 1, 1);
    EXPECT_EQ(r.rgb(9, 5), 0x0000FFu);
    EXPECT_EQ(r.rgb(5, 9), 0x0000FFu);
    // A double line adds a parallel one twice the width below.
    Surface l(10, 10, 0x00FFFFFF);
    fx.DrawLine(l.dc, 0, 1, 9, 1, RGB(0, 0, 0), 6, 1);
    EXPECT_EQ(l.rgb(4, 1), 0u);
    EXPECT_EQ(l.rgb(4, 3), 0u);
    EXPECT_EQ(l.rgb(4, 2), 0xFFFFFFu);
    DeleteObject(strip);
}

TEST(PaletteDib, BlockLayoutPixelsAndTint) {
    CPaletteDib d;
    BITMAPINFO* bi = d.Create(5, 3, 8);
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(bi->bmiHeader.biSize, 40u);
    EXPECT_EQ(d.RowSize(), 8);
    EXPECT_EQ(d.PaletteSize(), 256);
    d.SetPixel(1, 0, 9);  // top row is the last stored row
    EXPECT_EQ(d.Pixels()[2 * 8 + 1], 9);
    d.SetPixel(5, 0, 1);  // outside: ignored
    d.SetPaletteEntry(3, 100, 50, 0);
    d.SetPaletteEntry(256, 1, 1, 1);
    d.TintPalette(RGB(200, 150, 100), 150);  // percent held at 100
    EXPECT_EQ(d.Palette()[3].rgbRed, 200);
    d.TintPalette(RGB(0, 0, 0), 50);
    EXPECT_EQ(d.Palette()[3].rgbGreen, 75);
    EXPECT_EQ(d.Create(0, 3, 8), nullptr);
    CPaletteDib t;
    ASSERT_NE(t.Create(2, 1, 24), nullptr);
    EXPECT_EQ(t.PaletteSize(), 0);
    t.SetPixel(0, 0, 5);  // no palette: ignored
    const BYTE* row = t.Pixels();
    EXPECT_EQ(std::vector<BYTE>(row, row + t.RowSize()), std::vector<BYTE>(t.RowSize(), 0));
}
