/*
 * Draws rectangles, lines and ellipses on small canvases, mostly white ones, and checks which
 * pixels changed, then checks a DC's default state and its save and restore. Coordinates are
 * half-open throughout: right and bottom edges and line end points stay unpainted. Expected
 * colours are written as 0xRRGGBB, the form rgb() returns.
 */
#include <gtest/gtest.h>

#include "support/DibDC.h"
#include "gdi/Gdi.h"

using dova::test::DibDC;

namespace {
// Counts exact matches over the whole canvas, so stray pixels outside the shape show up as well.
int count(const DibDC& d, std::uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) n += d.rgb(x, y) == rgb;
    return n;
}
}  // namespace

TEST(Shapes, RectangleFrameAndInterior) {
    DibDC d(8, 8, 0x00FFFFFFu);
    HBRUSH br = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ ob = SelectObject(d.dc, br);
    Rectangle(d.dc, 1, 1, 6, 5);  // pen black outline on [1,6) x [1,5)
    EXPECT_EQ(d.rgb(1, 1), 0u);
    EXPECT_EQ(d.rgb(5, 4), 0u);
    EXPECT_EQ(d.rgb(6, 4), 0xFFFFFFu);  // right edge excluded
    EXPECT_EQ(d.rgb(2, 2), 0x0000FFu);
    // The box is 5 by 4 and the pen takes one pixel on each side, leaving 3 by 2 of fill; the
    // other 20 - 6 = 14 pixels are frame.
    EXPECT_EQ(count(d, 0x0000FFu), 3 * 2);
    EXPECT_EQ(count(d, 0), 5 * 4 - 6);
    // Without a pen the fill is one pixel smaller to the right and bottom.
    DibDC e(8, 8, 0x00FFFFFFu);
    SelectObject(e.dc, br);
    SelectObject(e.dc, GetStockObject(NULL_PEN));
    Rectangle(e.dc, 0, 0, 4, 4);
    // A 4 by 4 box without a pen fills 3 by 3.
    EXPECT_EQ(count(e, 0x0000FFu), 9);
    SelectObject(d.dc, ob);
    DeleteObject(br);
}

TEST(Shapes, LinesExcludeEndPointAndFollowStyles) {
    DibDC d(40, 3, 0x00FFFFFFu);
    MoveToEx(d.dc, 0, 1, nullptr);
    LineTo(d.dc, 30, 1);
    EXPECT_EQ(d.rgb(29, 1), 0u);
    EXPECT_EQ(d.rgb(30, 1), 0xFFFFFFu);
    // A dotted pen: 3 on, 3 off; transparent gaps keep the background.
    DibDC e(12, 1, 0x00FFFFFFu);
    HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    SelectObject(e.dc, dot);
    SetBkMode(e.dc, TRANSPARENT);
    MoveToEx(e.dc, 0, 0, nullptr);
    LineTo(e.dc, 12, 0);
    const bool on[12] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(e.rgb(i, 0), on[i] ? 0xFF0000u : 0xFFFFFFu) << i;
    // Opaque background fills the gaps with the background colour.
    SetBkMode(e.dc, OPAQUE);
    SetBkColor(e.dc, RGB(0, 255, 0));
    MoveToEx(e.dc, 0, 0, nullptr);
    LineTo(e.dc, 12, 0);
    // x = 4 lies in the first gap, pixels 3 to 5, which the transparent pass left white.
    EXPECT_EQ(e.rgb(4, 0), 0x00FF00u);
    SelectObject(e.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
    // The xor pen undoes itself.
    DibDC x(4, 1, 0x00123456u);
    // XOR with white turns 0x123456 into 0xEDCBA9, and the second pass turns it back.
    SetROP2(x.dc, R2_XORPEN);
    SelectObject(x.dc, GetStockObject(WHITE_PEN));
    for (int k = 0; k < 2; ++k) {
        MoveToEx(x.dc, 0, 0, nullptr);
        LineTo(x.dc, 4, 0);
    }
    EXPECT_EQ(x.rgb(2, 0), 0x123456u);
}

TEST(Shapes, EllipseIsSymmetricAndInsideItsBox) {
    DibDC d(20, 12, 0x00FFFFFFu);
    SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(d.dc, 2, 1, 18, 11);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // The box [2,18) by [1,11) is centred on the 20 by 12 canvas, so x to 19 - x and y to
            // 11 - y map it onto itself.
            EXPECT_EQ(d.rgb(x, y), d.rgb(19 - x, y)) << x << "," << y;
            EXPECT_EQ(d.rgb(x, y), d.rgb(x, 11 - y)) << x << "," << y;
            if (x < 2 || x >= 18 || y < 1 || y >= 11) {
                EXPECT_EQ(d.rgb(x, y), 0xFFFFFFu);
            }
        }
    EXPECT_EQ(d.rgb(10, 6), 0u);
    EXPECT_EQ(d.rgb(2, 1), 0xFFFFFFu);  // corners stay clear
}

TEST(Shapes, DcDefaultsAndSaveRestore) {
    DibDC d(2, 2);
    EXPECT_EQ(GetBkColor(d.dc), RGB(255, 255, 255));
    EXPECT_EQ(GetTextColor(d.dc), 0u);
    EXPECT_EQ(GetBkMode(d.dc), OPAQUE);
    EXPECT_EQ(GetStretchBltMode(d.dc), BLACKONWHITE);
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    // The text colour, pen and clip are all changed after this save, and one restore has to bring
    // back all three.
    int s = SaveDC(d.dc);
    SetTextColor(d.dc, RGB(1, 2, 3));
    SelectObject(d.dc, GetStockObject(NULL_PEN));
    IntersectClipRect(d.dc, 0, 0, 1, 1);
    EXPECT_TRUE(RestoreDC(d.dc, s));
    EXPECT_EQ(GetTextColor(d.dc), 0u);
    EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    RECT box;
    EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    // A width of 2 shows that the clip narrowed to 1 is gone.
    EXPECT_EQ(box.right, 2);
}
