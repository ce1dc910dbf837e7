/*
 * Checks font mapping, height rules, text measurement, alignment, background fill and path
 * shortening. Most tests create a font, select it into a DibDC and compare measured extents with
 * each other, so few glyph widths are written down as numbers. Before a font is deleted the stock
 * system font is selected in its place, because the DC would otherwise still hold it.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "support/DibDC.h"
#include "gdi/Gdi.h"
#include "gdi/GdiText.h"

using dova::test::DibDC;

namespace {
// The sign of height matters: positive asks for a cell height, negative for a character height.
HFONT font(int height, const wchar_t* face, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}
}  // namespace

TEST(Text, FontMappingTable) {
    struct Case {
        const wchar_t* face;
        const char* family;
    } cases[] = {{L"Arial", "Liberation Sans"},
                 {L"MS Sans Serif", "Liberation Sans"},
                 {L"Verdana", "DejaVu Sans"},
                 {L"Courier New", "Liberation Mono"},
                 {L"Courier", "Liberation Mono"}};
    // Faces are looked up by name alone here; height and weight stay the same, and several faces
    // may share one family.
    for (const auto& c : cases) {
        HFONT f = font(-12, c.face);
        EXPECT_EQ(dova::gdi::fontFileFor(f), c.family);
        DeleteObject(f);
    }
}

TEST(Text, HeightRulesCellVersusCharacter) {
    DibDC d(4, 4);
    for (int h : {8, 12, 16, 23, 40}) {
        HFONT cell = font(h, L"Arial"), chr = font(-h, L"Arial");
        TEXTMETRICW tm{};
        SelectObject(d.dc, cell);
        ASSERT_TRUE(GetTextMetricsW(d.dc, &tm));
        EXPECT_EQ(tm.tmHeight, h) << "positive heights are cell heights";
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        SelectObject(d.dc, chr);
        GetTextMetricsW(d.dc, &tm);
        // Internal leading is the part of the cell above the character height, so subtracting it
        // must give back the requested size. The next check needs that leading to be above zero.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, h) << "negative heights are character heights";
        EXPECT_GT(tm.tmHeight, h);
        SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(cell);
        DeleteObject(chr);
    }
}

TEST(Text, ExtentsAddUpAndJustificationSpreadsExtra) {
    DibDC d(4, 4);
    HFONT f = font(-16, L"Arial");
    SelectObject(d.dc, f);
    SIZE a{}, b{}, ab{};
    GetTextExtentPoint32W(d.dc, L"Hello", 5, &a);
    GetTextExtentPoint32W(d.dc, L" world", 6, &b);
    GetTextExtentPoint32W(d.dc, L"Hello world", 11, &ab);
    EXPECT_EQ(ab.cx, a.cx + b.cx);  // advances add up: no kerning, as GDI
    EXPECT_GT(a.cx, 20);
    SIZE i{}, w{};
    GetTextExtentPoint32W(d.dc, L"iiii", 4, &i);
    GetTextExtentPoint32W(d.dc, L"WWWW", 4, &w);
    EXPECT_LT(i.cx, w.cx);
    // 7 extra pixels over 2 breaks: the line grows by exactly 7.
    SIZE j{};
    // The two spaces in "a b c" are the breaks. As 7 does not divide by 2, the odd pixel must not
    // be lost in rounding.
    SetTextJustification(d.dc, 7, 2);
    GetTextExtentPoint32W(d.dc, L"a b c", 5, &j);
    // Justification stays in the DC until reset, and the plain measurement below needs it off.
    SetTextJustification(d.dc, 0, 0);
    SIZE plain{};
    GetTextExtentPoint32W(d.dc, L"a b c", 5, &plain);
    EXPECT_EQ(j.cx, plain.cx + 7);
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(Text, DrawTextSingleLineAlignsAndMeasures) {
    DibDC d(120, 30, 0x00FFFFFFu);
    HFONT f = font(-14, L"Arial");
    SelectObject(d.dc, f);
    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing: it fills calc and returns the text height.
    int h = DrawTextW(d.dc, L"&OK", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    SIZE ok{};
    GetTextExtentPoint32W(d.dc, L"OK", 2, &ok);
    EXPECT_EQ(calc.right, ok.cx);  // the prefix sign takes no room
    EXPECT_EQ(h, ok.cy);
    SetBkMode(d.dc, TRANSPARENT);
    RECT r{0, 0, 120, 30};
    DrawTextW(d.dc, L"OK", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // Ink only near the centre.
    int minX = 120, maxX = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (d.rgb(x, y) != 0xFFFFFFu) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, 0);
    // The rectangle's centre is 60; the tolerance of 3 allows for side bearings and uneven glyph
    // shapes.
    EXPECT_NEAR((minX + maxX) / 2.0, 60, 3);
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST(Text, OpaqueBackgroundFillsTheCell) {
    DibDC d(60, 30, 0x00FFFFFFu);
    HFONT f = font(20, L"Arial");
    SelectObject(d.dc, f);
    SetBkColor(d.dc, RGB(0, 255, 0));
    TextOutW(d.dc, 0, 0, L"x", 1);
    SIZE s{};
    GetTextExtentPoint32W(d.dc, L"x", 1, &s);
    EXPECT_EQ(d.rgb(0, 0), 0x00FF00u);
    // A cell height of 20 covers rows 0 to 19, so row 20 is the first one left white, as is column
    // s.cx to the right.
    EXPECT_EQ(d.rgb(0, 19), 0x00FF00u);
    EXPECT_EQ(d.rgb(0, 20), 0xFFFFFFu);
    EXPECT_EQ(d.rgb(s.cx, 5), 0xFFFFFFu);
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

// A path too long for its rectangle keeps its file name whole, "..." standing for folders; a
// file name too long alone keeps its end; a path that fits is drawn as it is.
TEST(Text, PathEllipsisKeepsTheFileName) {
    DibDC d(400, 30, 0x00FFFFFFu);
    HFONT f = font(-12, L"Arial");
    SelectObject(d.dc, f);
    auto extent = [&](const wchar_t* s) {
        SIZE sz{};
        GetTextExtentPoint32W(d.dc, s, static_cast<int>(std::wcslen(s)), &sz);
        return static_cast<int>(sz.cx);
    };
    // Returns the width of the text as shortened to fit w, read from the rectangle that
    // DT_CALCRECT updates; no pixels are drawn.
    auto drawn = [&](const wchar_t* s, int w) {
        RECT r{0, 0, w, 20};
        DrawTextW(d.dc, s, -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_CALCRECT);
        return static_cast<int>(r.right);
    };
    const wchar_t* path = L"/work/a/rather/long/folder/of/clips/face-clip-85s-30fps.mkv";
    // The narrowest form that still shows the whole file name, and so the lower bound for the
    // widths tried below.
    const int name = extent(L".../face-clip-85s-30fps.mkv");
    EXPECT_EQ(drawn(path, 400), extent(path));
    // The widths are the tightest fit for the name, one with 30 pixels to spare, and one a single
    // pixel too small for the full path.
    for (int w : {name, name + 30, extent(path) - 1}) {
        EXPECT_LE(drawn(path, w), w) << w;
        EXPECT_GE(drawn(path, w), name) << w;
    }
    EXPECT_GT(drawn(path, name + 30), name + 15) << "the start of the path fills what the file name leaves";
    // Too narrow for the whole file name, but wide enough for the ellipsis and its last
    // characters, with 2 pixels over.
    const int small = extent(L"...mkv") + 2;
    EXPECT_LE(drawn(path, small), small);
    EXPECT_GE(drawn(path, small), extent(L"...mkv"));
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
