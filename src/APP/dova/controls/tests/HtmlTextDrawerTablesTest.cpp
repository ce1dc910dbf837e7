/*
 * Checks table layout in CHtmlTextDrawer from two sides: the widths, heights and grid it records,
 * and the pixels it draws. A measuring helper only prepares the markup, which yields natural
 * sizes, while a drawing helper also draws into an area, where spare width is handed out. The
 * records are read back from the drawer after such a pass, so the pass must come first and the
 * drawer must outlive references to its records. The last test feeds in extreme markup and checks
 * limits and time instead of exact sizes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/HangGuard.h"
#include "controls/HtmlTextDrawer.h"
#include "support/DibDC.h"

using dova::test::DibDC;

namespace {

// Prepares and draws within the constructor, so a finished object already holds the picture and
// the measured size, and the drawer passed in holds the records of that drawing.
struct Drawn {
    DibDC dib;
    SIZE size{0, 0};
    // A negative areaWidth means the full picture width; a smaller area than the picture leaves
    // room to its right.
    Drawn(CHtmlTextDrawer& drawer, const std::wstring& text, int w, int h, int areaWidth = -1)
        : dib(w, h, 0x00FFFFFFu) {
        drawer.PrepareToDraw(dib.dc, text.c_str(), &size);
        RECT rc{0, 0, areaWidth < 0 ? w : areaWidth, h};
        drawer.DrawPreparedOutput(dib.dc, &rc);
    }
    // The range is half open: x0 is looked at and x1 is not.
    bool inkInRow(int y, int x0, int x1) const {
        for (int x = x0; x < x1; ++x)
            if (dib.rgb(x, y) != 0xFFFFFF) return true;
        return false;
    }
};

// Nothing is drawn, so an 8 x 8 surface is enough; it serves as the device context for measuring
// text.
SIZE measure(CHtmlTextDrawer& drawer, const std::wstring& text) {
    DibDC d(8, 8);
    SIZE sz{0, 0};
    drawer.PrepareToDraw(d.dc, text.c_str(), &sz);
    return sz;
}

std::wstring repeat(const std::wstring& s, int n) {
    std::wstring out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(HtmlTextDrawerTables, SpareWidthGoesToFreeColumnsTheLaterTakingTheOddUnit) {
    CHtmlTextDrawer drawer;
    Drawn d(drawer, L"<table><tr><td>a</td><td>bb</td></tr></table>", 320, 60, 300);
    ASSERT_EQ(drawer.GetTables().size(), 1u);
    const auto& t = drawer.GetTables()[0];
    ASSERT_EQ(t.columnWidths.size(), 2u);
    // Spacing 0: widths plus the one unit between the columns fill the area.
    EXPECT_EQ(t.columnWidths[0] + t.columnWidths[1] + 1, 300);

    // A second drawer that only measures gives the natural widths, against which the stretched
    // ones are compared without depending on the font.
    CHtmlTextDrawer natural;
    SIZE n = measure(natural, L"<table><tr><td>a</td><td>bb</td></tr></table>");
    const auto& nt = natural.GetTables()[0];
    // The spare width is the area less both columns and the unit between them. If it were 281, the
    // first column would get 140 and the second 281 - 140 = 141, so no unit is lost in the
    // division.
    const int diff = 300 - (nt.columnWidths[0] + nt.columnWidths[1] + 1);
    EXPECT_EQ(n.cx, nt.columnWidths[0] + nt.columnWidths[1] + 1 + 1);  // measured size + 1
    EXPECT_EQ(t.columnWidths[0], nt.columnWidths[0] + diff / 2);
    EXPECT_EQ(t.columnWidths[1], nt.columnWidths[1] + diff - diff / 2);
}

TEST(HtmlTextDrawerTables, SpansShareTheirDifferenceAndGridMarksCoveredPlaces) {
    struct Case {
        const wchar_t* markup;
        // Selects which record is compared: the column widths when true, the row heights when
        // false.
        bool columns;
        std::vector<int> sizes;
    } cases[] = {
        // Outer sizes are the widths plus twice the padding of 2: 14, 14 and 35 -> 7 more, 3 each, odd to the
        // last.
        {L"<table><tr><td width=10></td><td width=10></td></tr><tr><td colspan=2 width=31></td></tr></table>",
         true,
         {17, 18}},
        // Rows: the odd unit goes to the first row of the span.
        {L"<table><tr><td rowspan=2 height=31></td><td height=10></td></tr><tr><td "
         L"height=10></td></tr></table>",
         false,
         {18, 17}},
        // 50 % of the cleared cell width is 0: no width, the column stays free.
        {L"<table><tr><td width=50%></td></tr></table>", true, {4}},
    };
    // In the percentage case the column ends up as the padding alone, 0 + 2 * 2 = 4.
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        measure(drawer, c.markup);
        ASSERT_EQ(drawer.GetTables().size(), 1u);
        const auto& t = drawer.GetTables()[0];
        EXPECT_EQ(c.columns ? t.columnWidths : t.rowHeights, c.sizes) << std::wstring(c.markup).size();
    }
    CHtmlTextDrawer drawer;
    // The first cell covers columns 0 and 1 in both rows, so y goes to column 2 of the first row
    // and z to column 2 of the second.
    measure(drawer, L"<table><tr><td colspan=2 rowspan=2>x</td><td>y</td></tr><tr><td>z</td></tr></table>");
    const auto& g = drawer.GetTables()[0].grid;
    ASSERT_EQ(g.size(), 2u);
    ASSERT_EQ(g[0].size(), 3u);
    EXPECT_EQ(g[0][0].colSpan, 2);
    // A covered place is marked with -1 in the direction it is covered from: colSpan to the right
    // of the owning cell, rowSpan below it.
    EXPECT_EQ(g[0][1].colSpan, -1);
    EXPECT_EQ(g[1][0].rowSpan, -1);
    EXPECT_EQ(g[0][2].colSpan, 1);
    // No cell gives a width, so none of the three columns is fixed.
    EXPECT_EQ(drawer.GetTables()[0].fixedColumns, std::vector<char>({0, 0, 0}));
}

TEST(HtmlTextDrawerTables, CellsAreSpacingPlusOneApartAndBordersFollowTheirStyle) {
    struct Case {
        const wchar_t* markup;
        std::vector<std::pair<int, std::uint32_t>> pixels;  // x at y = 10 -> colour
    } cases[] = {
        // Cells 24 wide (20 + padding 4): red 0..23, the gap at 24, blue from 25.
        {L"<table><tr><td bgcolor=#ff0000 width=20 height=20></td><td bgcolor=#0000ff "
         L"width=20></td></tr></table>",
         {{23, 0xFF0000}, {24, 0xFFFFFF}, {25, 0x0000FF}}},
        // Spacing 3: 3 + 24 = 27 ends the first cell, the next starts at 3 + 3 + 24 + 1 = 31.
        {L"<table cellspacing=3><tr><td bgcolor=#ff0000 width=20 height=20></td>"
         L"<td bgcolor=#0000ff width=20></td></tr></table>",
         {{2, 0xFFFFFF}, {3, 0xFF0000}, {26, 0xFF0000}, {27, 0xFFFFFF}, {30, 0xFFFFFF}, {31, 0x0000FF}}},
        // border 3 alone: a solid border 3 wide around the table, 1 around the cell.
        {L"<table border=3><tr><td width=20 height=20></td></tr></table>",
         {{0, 0x000000}, {2, 0x000000}, {3, 0x000000}, {4, 0xFFFFFF}}},
        // border 3 dotted: the table's border is 1 wide.
        {L"<table border=3 borderstyle=dotted><tr><td width=20 height=20></td></tr></table>",
         {{1, 0xFFFFFF}, {2, 0xFFFFFF}}},
    };
    // Row 10 crosses the cells in each case, since a content height of 20 reaches below it even
    // without padding. The expected x positions therefore depend on spacing, border and width, not
    // on text.
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        Drawn d(drawer, c.markup, 100, 40);
        for (const auto& [x, colour] : c.pixels)
            EXPECT_EQ(d.dib.rgb(x, 10), colour) << "x " << x << " in " << std::wstring(c.markup).size();
    }
}

TEST(HtmlTextDrawerTables, AlignmentValignAndNestedTables) {
    {
        // Fixed widths keep the natural width; align=center places the table in the middle.
        CHtmlTextDrawer drawer;
        Drawn d(drawer, L"<table align=center border=1><tr><td width=40 height=10></td></tr></table>", 300,
                40);
        // This adds up to 40 + 4 + 2 + 2 = 48, so the centred table starts at (300 - 48) / 2 =
        // 126: that pixel must be black and 125 still white.
        const int g = 40 + 2 * 2 + 2 * 1 + 2;  // cell width, padding, cell border, table border
        EXPECT_EQ(d.dib.rgb((300 - g) / 2, 5), 0x000000u);
        EXPECT_EQ(d.dib.rgb((300 - g) / 2 - 1, 5), 0xFFFFFFu);
    }
    {
        // valign bottom: the text sits against the cell's bottom padding.
        CHtmlTextDrawer drawer;
        // The cell is 60 + 2 * 2 = 64 high and covers rows 0 to 63. Ink is required somewhere in
        // rows 45 to 63 and forbidden in rows 0 to 29; the rows between are left open, so the
        // exact glyph height does not matter.
        Drawn d(drawer, L"<table><tr><td height=60 valign=bottom>Xg</td></tr></table>", 100, 80);
        bool inkTop = false, inkBottom = false;
        for (int y = 0; y < 30; ++y) inkTop |= d.inkInRow(y, 0, 100);
        for (int y = 45; y < 64; ++y) inkBottom |= d.inkInRow(y, 0, 100);
        EXPECT_FALSE(inkTop);
        EXPECT_TRUE(inkBottom);
    }
    {
        // A nested table takes the next record and draws inside its cell.
        const std::wstring nested =
            L"<table cellpadding=5><tr><td><table><tr><td bgcolor=#00ff00 width=10 height=10></td></tr>"
            L"</table></td></tr></table>after";
        CHtmlTextDrawer measured;
        measure(measured, nested);
        // Records are in the order in which the tables open: the outer one is 0, the nested one 1.
        ASSERT_EQ(measured.GetTables().size(), 2u);
        // The nested table inherits the padding of 5: 10 + 10, then 20 + 10 for the outer cell.
        EXPECT_EQ(measured.GetTables()[1].columnWidths, std::vector<int>({20}));
        EXPECT_EQ(measured.GetTables()[0].columnWidths, std::vector<int>({30}));
        CHtmlTextDrawer drawer;
        Drawn d(drawer, nested, 100, 60);
        // The nested cell starts at 5 and has a padding of 5 itself, so (8, 8) lies in that inner
        // padding: the cell's background must fill it too.
        EXPECT_EQ(d.dib.rgb(8, 8), 0x00FF00u);  // inside the outer cell's padding of 5
        EXPECT_EQ(d.dib.rgb(2, 2), 0xFFFFFFu);  // the outer cell's padding
    }
}

// The text after the table is wider than the table and does not wrap, so it decides the measured
// width. It comes out wider when the cell left bold open, because the end of the cell does not
// restore the style.
TEST(HtmlTextDrawerTables, AStyleLeftOpenInACellStaysAfterTheTable) {
    CHtmlTextDrawer open, closed;
    const std::wstring tail = L"a long line of text after the table";
    SIZE bold = measure(open, L"<table><tr><td><b>x</td></tr></table>" + tail);
    SIZE plain = measure(closed, L"<table><tr><td><b>x</b></td></tr></table>" + tail);
    EXPECT_GT(bold.cx, plain.cx);
}

// Each markup is prepared and drawn with a new drawer, then its records are checked: at most 256
// columns and 1024 rows, and no span reaching past the grid. The case with 3000 rows goes beyond
// the row limit on purpose.
TEST(HtmlTextDrawerTables, HostileTablesEndBoundedWithinTheGrid) {
    struct Case {
        const char* what;
        std::wstring markup;
    } cases[] = {
        {"20,000 nested tables", repeat(L"<table><tr><td>", 20000) + L"x"},
        {"20,000 closed nested tables",
         repeat(L"<table><tr><td>", 20000) + repeat(L"</td></tr></table>", 20000)},
        {"colspan 2147483647", L"<table><tr><td colspan=2147483647>a</td><td>b</td></tr></table>"},
        {"rowspan 99999999", L"<table><tr><td rowspan=99999999>a</td></tr><tr><td>b</td></tr></table>"},
        {"cells past the grid",
         L"<table><tr><td>a</td></tr><tr><td>b</td><td>c</td><td colspan=5>d</td></tr></table>"},
        {"unterminated table", L"<table"},
        {"unterminated cell", L"<table><tr><td"},
        {"huge sizes",
         L"<table width=2147483647 cellspacing=999999999 cellpadding=99999999 border=99999999>"
         L"<tr><td height=1e9 bgeffect=noise bgcolor=red>x</td></tr></table>"},
        {"many rows", repeat(L"<tr><td>r</td>", 5000)},
        {"many table rows", L"<table>" + repeat(L"<tr><td>r</td></tr>", 3000) + L"</table>"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        CHtmlTextDrawer drawer;
        drawer.SetMaxWidth(200);
        Drawn d(drawer, c.markup, 200, 200);
        // A case that records no table skips these checks and is held to the time bound alone.
        for (const auto& t : drawer.GetTables()) {
            EXPECT_LE(t.columnWidths.size(), 256u) << c.what;
            EXPECT_LE(t.grid.size(), 1024u) << c.what;
            for (size_t r = 0; r < t.grid.size(); ++r)
                for (size_t i = 0; i < t.grid[r].size(); ++i) {
                    const auto& cell = t.grid[r][i];
                    // Covered places hold -1, which would turn into a huge unsigned value in the
                    // sum below (0 + -1 at column 0), so only cells that own a span are compared.
                    if (cell.colSpan > 0) {
                        // A colspan of 2147483647 at column 0 must have been cut to the number of
                        // columns, otherwise code walking the span would leave the width list.
                        EXPECT_LE(i + cell.colSpan, t.columnWidths.size()) << c.what;
                    }
                    if (cell.rowSpan > 0) {
                        // The same rule downwards: a cell in row r may span at most the rows from
                        // r to the end of the grid.
                        EXPECT_LE(r + cell.rowSpan, t.grid.size()) << c.what;
                    }
                }
        }
        // Measured after the checks, so the time covers preparing, drawing and walking the grid of
        // this one case.
        EXPECT_LT(std::chrono::steady_clock::now() - start, dova::test::hangBound(20)) << c.what;
    }
}
