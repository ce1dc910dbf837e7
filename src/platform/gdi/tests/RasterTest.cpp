/*
 * Draws into bitmaps a few pixels wide and compares the outcome pixel by pixel, covering raster
 * operations, colour conversion, scaling, DIB layouts, clip regions and handle checks. A DibDC
 * pairs a DC with a bitmap whose pixels the tests reach directly through px or read back with at()
 * and rgb(). Colours passed to GDI calls come from RGB(), which has red in the low byte, while
 * pixels have red in bits 16 to 23, so RGB(4, 5, 6) is expected back as 0x00040506. Objects a test
 * creates are deselected before they are deleted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/DibDC.h"
#include "gdi/Gdi.h"

using dova::test::DibDC;

TEST(Raster, TruthTablesOfTernaryOps) {
    // Source, destination and pattern bits over every combination, one pixel each.
    struct Case {
        DWORD rop;
        std::uint32_t (*f)(std::uint32_t p, std::uint32_t s, std::uint32_t d);
    };
    // Each lambda restates one operation as plain bit logic on pattern, source and destination, in
    // that order, independent of the blitter's own code.
    const Case cases[] = {
        {SRCCOPY, [](auto, auto s, auto) { return s; }},
        {SRCAND, [](auto, auto s, auto d) { return s & d; }},
        {SRCPAINT, [](auto, auto s, auto d) { return s | d; }},
        {SRCINVERT, [](auto, auto s, auto d) { return s ^ d; }},
        {SRCERASE, [](auto, auto s, auto d) { return s & ~d; }},
        {NOTSRCCOPY, [](auto, auto s, auto) { return ~s; }},
        {MERGECOPY, [](auto p, auto s, auto) { return p & s; }},
        {MERGEPAINT, [](auto, auto s, auto d) { return ~s | d; }},
        {PATCOPY, [](auto p, auto, auto) { return p; }},
        {PATINVERT, [](auto p, auto, auto d) { return p ^ d; }},
        {DSTINVERT, [](auto, auto, auto d) { return ~d; }},
        {BLACKNESS, [](auto, auto, auto) { return 0u; }},
        {WHITENESS, [](auto, auto, auto) { return 0xFFFFFFFFu; }},
    };
    // Having both all zeros and all ones gives each colour bit the four source and destination
    // pairs. With 13 operations and 4 by 4 values this makes 208 blits.
    const std::uint32_t values[] = {0x00000000u, 0x00FF00FFu, 0x0012F0A5u, 0x00FFFFFFu};
    for (const auto& c : cases)
        for (auto s : values)
            for (auto d : values) {
                DibDC src(1, 1, s), dst(1, 1, d);
                const std::uint32_t p = 0x00336699u;  // RGB(0x33,0x66,0x99) as a pixel = 0x00336699
                HBRUSH br = CreateSolidBrush(RGB(0x33, 0x66, 0x99));
                HGDIOBJ ob = SelectObject(dst.dc, br);
                ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
                // The brush has to leave the DC before DeleteObject, as a selected object must not
                // be deleted.
                SelectObject(dst.dc, ob);
                DeleteObject(br);
                // The expected value is not masked, so inverting operations set the top byte too:
                // NOTSRCCOPY of 0x00FF00FF must give 0xFF00FF00.
                EXPECT_EQ(dst.at(0, 0), c.f(p, s, d)) << std::hex << c.rop << " s=" << s << " d=" << d;
            }
}

TEST(Raster, MaskThenPaintShowsImageOnlyWhereMaskIsBlack) {
    // The classic transparent draw: mask with SRCAND (white = keep), image with SRCPAINT.
    DibDC dst(2, 1, 0x00808080u), mask(2, 1), image(2, 1);
    mask.px[0] = 0x00000000u;  // draw here
    mask.px[1] = 0x00FFFFFFu;  // keep background
    image.px[0] = 0x00112233u;
    // The image has to be black where the background stays, because SRCPAINT ORs it in: 0x00808080
    // | 0 is unchanged. At pixel 0 the mask first clears the target to 0, so the OR leaves exactly
    // 0x00112233.
    image.px[1] = 0x00000000u;
    BitBlt(dst.dc, 0, 0, 2, 1, mask.dc, 0, 0, SRCAND);
    BitBlt(dst.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(dst.at(0, 0), 0x00112233u);
    EXPECT_EQ(dst.at(1, 0), 0x00808080u);
}

TEST(Raster, MonochromeConversionsUseDcColours) {
    // Colour to mono: the source DC's background colour becomes white (1), all else black.
    DibDC src(2, 1);
    src.px[0] = 0x00FF00FFu;  // magenta
    src.px[1] = 0x00123456u;
    // Set on the source DC, since that is where a colour to mono blit looks for the colour to
    // match; the magenta pixel equals it and becomes 1.
    SetBkColor(src.dc, RGB(255, 0, 255));
    HDC monoDC = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateBitmap(2, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(monoDC, mono);
    BitBlt(monoDC, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(monoDC, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(monoDC, 1, 0), RGB(0, 0, 0));
    // Mono to colour: 0 takes the target's text colour, 1 its background colour.
    DibDC dst(2, 1);
    SetTextColor(dst.dc, RGB(1, 2, 3));
    SetBkColor(dst.dc, RGB(4, 5, 6));
    BitBlt(dst.dc, 0, 0, 2, 1, monoDC, 0, 0, SRCCOPY);
    // Pixel 0 became 1 in the first blit, so it takes the background colour and pixel 1 the text
    // colour.
    EXPECT_EQ(dst.rgb(0, 0), 0x00040506u);
    EXPECT_EQ(dst.rgb(1, 0), 0x00010203u);
    SelectObject(monoDC, old);
    DeleteObject(mono);
    DeleteDC(monoDC);
}

TEST(Raster, StretchBltScalesAndMirrors) {
    DibDC src(2, 2), dst(4, 4);
    src.px[0] = 1;
    src.px[1] = 2;
    src.px[2] = 3;
    src.px[3] = 4;
    // COLORONCOLOR drops or repeats pixels without combining them, which lets the test expect
    // exact values.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    // Each source pixel becomes a 2 by 2 block: target columns 0 and 1 read source column 0,
    // columns 2 and 3 read column 1, and rows likewise.
    const std::uint32_t expect[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst.px[i], expect[i]) << i;
    // Negative source width mirrors horizontally.
    DibDC m(2, 2);
    // Starting at column 1 with width -2 walks the source from column 1 to column 0, so the top
    // row 1, 2 arrives as 2, 1.
    StretchBlt(m.dc, 0, 0, 2, 2, src.dc, 1, 0, -2, 2, SRCCOPY);
    EXPECT_EQ(m.px[0], 2u);
    EXPECT_EQ(m.px[1], 1u);
    // Shrinking keeps one sample per target pixel.
    DibDC s(1, 1);
    StretchBlt(s.dc, 0, 0, 1, 1, dst.dc, 0, 0, 4, 4, SRCCOPY);
    // The pixels of dst are all 1 to 4, so whichever one is sampled is non-zero; the test does not
    // fix which.
    EXPECT_NE(s.px[0], 0u);
}

TEST(Raster, StretchDIBitsReadsEveryDepthAndRowOrder) {
    DibDC dst(2, 2);
    // 24-bit bottom-up: first row in memory is the bottom one; rows padded to 4 bytes.
    std::uint8_t rgb24[16] = {1, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 4, 0, 0, 0, 0};
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, rgb24, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(dst.rgb(0, 0), 3u);
    EXPECT_EQ(dst.rgb(1, 1), 2u);
    // 8-bit top-down with a palette.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD pal[256];
    } b8{};
    b8.h = BITMAPINFOHEADER{40, 2, -2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    // RGBQUAD lists blue, green, red, so these bytes read back as 0x00102030.
    b8.pal[7] = RGBQUAD{0x30, 0x20, 0x10, 0};
    // Rows are 2 index bytes padded to 4. The negative height puts the first row on top, so index
    // 7 sits at (0, 0) and (1, 1).
    std::uint8_t idx[8] = {7, 0, 0, 0, 0, 7, 0, 0};
    StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, idx, reinterpret_cast<BITMAPINFO*>(&b8), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(dst.rgb(0, 0), 0x00102030u);
    EXPECT_EQ(dst.rgb(1, 0), 0u);
    EXPECT_EQ(dst.rgb(1, 1), 0x00102030u);
    // 1-bit with its two colours.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD pal[2];
    } b1{};
    b1.h = BITMAPINFOHEADER{40, 2, -1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    b1.pal[0] = RGBQUAD{0, 0, 255, 0};
    b1.pal[1] = RGBQUAD{255, 0, 0, 0};
    // The leftmost pixel is the highest bit: 0x40 is 01000000, so pixel 0 takes pal[0], red, and
    // pixel 1 takes pal[1], blue.
    std::uint8_t bits1[4] = {0x40, 0, 0, 0};  // pixel 1 set
    StretchDIBits(dst.dc, 0, 0, 2, 1, 0, 0, 2, 1, bits1, reinterpret_cast<BITMAPINFO*>(&b1), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(dst.rgb(0, 0), 0x00FF0000u);
    EXPECT_EQ(dst.rgb(1, 0), 0x000000FFu);
    // A broken header draws nothing and reports 0.
    bi.bmiHeader.biBitCount = 13;
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, rgb24, &bi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(Raster, BottomUpDibSectionMemoryOrder) {
    BITMAPINFO bi{};
    // The positive height of 2 makes the section bottom-up, so row y is stored at index 1 - y.
    bi.bmiHeader = BITMAPINFOHEADER{40, 1, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(b, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));  // top row
    auto* px = static_cast<std::uint32_t*>(bits);
    EXPECT_EQ(px[1], 0x00FF0000u);  // stored last
    EXPECT_EQ(px[0], 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(b);
}

TEST(Raster, ClippingRegionsAsRectangleLists) {
    DibDC d(6, 1);
    HRGN a = CreateRectRgn(0, 0, 4, 1), b = CreateRectRgn(1, 0, 3, 1), r = CreateRectRgn(0, 0, 0, 0);
    // Taking [1,3) out of [0,4) leaves [0,1) and [3,4), two separate rectangles, hence a complex
    // region. The fill below may therefore touch just x = 0 and x = 3.
    EXPECT_EQ(CombineRgn(r, a, b, RGN_DIFF), COMPLEXREGION);
    SelectClipRgn(d.dc, r);
    HBRUSH br = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 6, 1};
    FillRect(d.dc, &all, br);
    const std::uint32_t expect[6] = {0xFF, 0, 0, 0xFF, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.rgb(i, 0), expect[i]) << i;
    // Region operations.
    HRGN x = CreateRectRgn(0, 0, 10, 10), y = CreateRectRgn(5, 5, 15, 15);
    RECT box;
    // The squares overlap in [5,10) by [5,10), a single rectangle.
    EXPECT_EQ(CombineRgn(r, x, y, RGN_AND), SIMPLEREGION);
    GetRgnBox(r, &box);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.right, 10);
    CombineRgn(r, x, y, RGN_OR);
    EXPECT_TRUE(PtInRegion(r, 12, 12));
    // (12, 2) is inside the union's bounding box but in neither square, so a test against the box
    // alone would fail here.
    EXPECT_FALSE(PtInRegion(r, 12, 2));
    CombineRgn(r, x, y, RGN_XOR);
    // (7, 7) lies in both squares and XOR removes it; (2, 2) lies in one and stays.
    EXPECT_FALSE(PtInRegion(r, 7, 7));
    EXPECT_TRUE(PtInRegion(r, 2, 2));
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(a), static_cast<HGDIOBJ>(b), static_cast<HGDIOBJ>(r),
                      static_cast<HGDIOBJ>(x), static_cast<HGDIOBJ>(y), static_cast<HGDIOBJ>(br)})
        DeleteObject(o);
}

TEST(Raster, HandlesAreChecked) {
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(0x1234), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    HBRUSH br = CreateSolidBrush(0);
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(br), br), nullptr);  // a brush is no DC
    EXPECT_TRUE(DeleteObject(br));
    // The first delete ended the handle, so using it again must be reported as failure.
    EXPECT_FALSE(DeleteObject(br));
    // A bitmap can sit in one DC at a time.
    DibDC a(1, 1);
    HDC other = CreateCompatibleDC(nullptr);
    // The bitmap is still selected into the DC of a, so the second DC must refuse it.
    EXPECT_EQ(SelectObject(other, a.bmp), nullptr);
    DeleteDC(other);
    // A memory DC starts with a 1x1 monochrome bitmap: compatible bitmaps are monochrome.
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP cb = CreateCompatibleBitmap(mem, 4, 4);
    BITMAP bm{};
    GetObjectW(cb, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(cb);
    cb = CreateCompatibleBitmap(nullptr, 4, 4);
    GetObjectW(cb, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(cb);
    DeleteDC(mem);
}
