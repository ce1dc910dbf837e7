#include "controls/HtmlTextDrawer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>

#include "SkinFixture.h"
#include "support/DibDC.h"
#include "controls/SafeLinks.h"
#include "ui/ShellApi.h"

using dova::test::DibDC;

namespace {

// The width of plain text in the font the drawer builds for body text (10 pt
// Verdana at 96 dpi = 13 units) with the given weight.
int plainWidth(const std::wstring& text, int weight = 400, int height = 13, bool italic = false) {
    DibDC d(4, 4);
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::wcscpy(lf.lfFaceName, L"Verdana");
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(d.dc, f);
    SIZE sz{0, 0};
    GetTextExtentPoint32W(d.dc, text.c_str(), static_cast<int>(text.size()), &sz);
    SelectObject(d.dc, old);
    DeleteObject(f);
    return sz.cx;
}

int lineHeight() {
    DibDC d(4, 4);
    HFONT f = CreateFontW(13, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Verdana");
    HGDIOBJ old = SelectObject(d.dc, f);
    TEXTMETRICW tm{};
    GetTextMetricsW(d.dc, &tm);
    SelectObject(d.dc, old);
    DeleteObject(f);
    return tm.tmHeight;
}

SIZE measure(CHtmlTextDrawer& drawer, const std::wstring& text) {
    DibDC d(8, 8);
    SIZE sz{0, 0};
    drawer.PrepareToDraw(d.dc, text.c_str(), &sz);
    return sz;
}

// Draws the text at (0, 0) into a white picture of the given size.
struct Drawn {
    DibDC dib;
    SIZE size{0, 0};
    Drawn(CHtmlTextDrawer& drawer, const std::wstring& text, int w, int h) : dib(w, h, 0x00FFFFFFu) {
        drawer.PrepareToDraw(dib.dc, text.c_str(), &size);
        RECT rc{0, 0, w, h};
        drawer.DrawPreparedOutput(dib.dc, &rc);
    }
    bool inkInColumn(int x, int y0, int y1) const {
        for (int y = y0; y < y1; ++y)
            if (dib.rgb(x, y) != 0xFFFFFF) return true;
        return false;
    }
    int rightmostInk(int y0, int y1) const {
        for (int x = dib.w - 1; x >= 0; --x)
            if (inkInColumn(x, y0, y1)) return x;
        return -1;
    }
};

}  // namespace

TEST(HtmlTextDrawer, MarkupShowsAsItsTextInItsFont) {
    struct Case {
        const wchar_t* markup;
        int expectedWidth;  // measured width less the 1 that PrepareToDraw adds
    } cases[] = {
        {L"&amp;lt;b&gt;x", plainWidth(L"<b>x")},        // an escaped tag shows literally and starts no bold
        {L"a<<b", plainWidth(L"a<b")},                   // "<<" is one '<'
        {L"ab<", plainWidth(L"ab<")},                    // a final '<' shows
        {L"a<B>b</B>c", plainWidth(L"abc")},             // tag names are case-sensitive: B is unknown
        {L"a<p>b</p><div>c</div>", plainWidth(L"abc")},  // p and div are unknown too
        {L"<b><b>x</b></b>y", plainWidth(L"x", 900) + plainWidth(L"y")},  // 400 doubled twice stops at 900
        {L"<b>x</b>y", plainWidth(L"x", 800) + plainWidth(L"y")},
        {L"<i>x</b>y</i>z", plainWidth(L"xy", 400, 13, true) + plainWidth(L"z")},  // </b> does not close <i>
        {L"<i>x</em>y", plainWidth(L"x", 400, 13, true) + plainWidth(L"y")},       // </em> closes <i>
        {L"a&nbsp;b&quot;", plainWidth(L"a b\"")},
        {L"a <unterminated", plainWidth(L"a unterminated")},  // a '<' without '>' is dropped, the rest shows
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        SIZE sz = measure(drawer, c.markup);
        EXPECT_EQ(sz.cx, c.expectedWidth + 1) << std::string(c.markup, c.markup + std::wcslen(c.markup));
    }
}

TEST(HtmlTextDrawer, BreaksCountLines) {
    const int h = lineHeight();
    struct Case {
        const wchar_t* markup;
        int lines;  // height in lines
    } cases[] = {
        {L"x<br>y", 2},
        {L"x</br>y", 2},   // a closing br breaks too
        {L"x<br/>y", 1},   // "br/" is an unknown tag
        {L"x<br=2>y", 3},  // y moves down two line heights
        {L"x\ny", 2},
        {L"x\r\ny", 2},
        {L"x<br=2147483647>y", 1 + CHtmlTextDrawer::kMaxCount},  // bounded repeat
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        SIZE sz = measure(drawer, c.markup);
        EXPECT_EQ(sz.cy, c.lines * h + 1) << std::string(c.markup, c.markup + std::wcslen(c.markup));
    }
    CHtmlTextDrawer noFeeds;
    noFeeds.EnableNewlineTags(FALSE);
    EXPECT_EQ(measure(noFeeds, L"x\ny").cy, h + 1);
    EXPECT_EQ(measure(noFeeds, L"x\ny").cx, plainWidth(L"xy") + 1);
}

TEST(HtmlTextDrawer, StylesFromTagsAndSheets) {
    struct Case {
        const wchar_t* sheetRule[2];  // selector, declarations (null: default sheet only)
        const wchar_t* markup;
        int fontHeight;
        COLORREF colour;
        int weight;
    } cases[] = {
        {{nullptr, nullptr}, L"<font size=3>x", 12, 0, 400},
        {{nullptr, nullptr}, L"<font size=+1>x", 8, 0, 400},  // the sign is dropped
        {{nullptr, nullptr}, L"<font size=20px>x", 20, 0, 400},
        {{nullptr, nullptr}, L"<font size=1000000000>x", CHtmlTextDrawer::kMaxFontHeight, 0, 400},
        {{nullptr, nullptr}, L"<font size=0>x", 1, 0, 400},
        {{L"h1", L"color:Red"}, L"<h1>x", 13, 0x0000FF, 400},    // declarations are lower-cased
        {{nullptr, nullptr}, L"<font color=Red>x", 13, 0, 400},  // attribute values keep their case
        {{nullptr, nullptr}, L"<font color=red>x", 13, 0x0000FF, 400},
        {{nullptr, nullptr}, L"<font color=#12>x", 13, 0, 400},  // a # colour must have 7 characters
        {{nullptr, nullptr}, L"<font color=#102030>x", 13, 0x302010, 400},
        {{nullptr, nullptr}, L"<font color=0x0000FF>x", 13, 0x0000FF, 400},
        {{nullptr, nullptr}, L"<font style=\"b-i+u\">x", 13, 0, 700},
        {{nullptr, nullptr}, L"<font weight=bold>x", 13, 0, 700},
        {{nullptr, nullptr}, L"<h2>x", 17, 0x0099FF, 700},
        {{nullptr, nullptr}, L"<big>x", 16, 0, 400},  // 125 % of 13
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        if (c.sheetRule[0]) drawer.SetCssRule(c.sheetRule[0], c.sheetRule[1]);
        measure(drawer, c.markup);
        const auto& st = drawer.GetCurrentStyle();
        const std::string label(c.markup, c.markup + std::wcslen(c.markup));
        EXPECT_EQ(st.fontHeight, c.fontHeight) << label;
        EXPECT_EQ(st.textColour, c.colour) << label;
        EXPECT_EQ(st.fontWeight, c.weight) << label;
    }
}

TEST(HtmlTextDrawer, StyleSheetParsingAndDeclarations) {
    CHtmlTextDrawer drawer;
    // Grouped selectors are not split: the rule is stored under "h1," and colours neither.
    drawer.SetCssStyles(
        L"h1, h2 {color:red}\r\nspan.x {color:blue}\r\n.big {font-size:30px; text-align:justify}");
    measure(drawer, L"<h1>x");
    EXPECT_EQ(drawer.GetCurrentStyle().textColour, 0u);
    measure(drawer, L"<span class=big>x");
    EXPECT_EQ(drawer.GetCurrentStyle().fontHeight, 30);
    EXPECT_EQ(drawer.GetCurrentStyle().hAlign, 0);  // "justify" is not a text-align value here
    measure(drawer, L"<justify>x");
    EXPECT_EQ(drawer.GetCurrentStyle().hAlign, 3);

    drawer.SetCssRule(L".on", L"background-color:#ff0000");
    drawer.SetCssRule(L".off", L"background-color:transparent");
    measure(drawer, L"<span class=on>x");
    EXPECT_EQ(drawer.GetCurrentStyle().backgroundMode, OPAQUE);
    EXPECT_EQ(drawer.GetCurrentStyle().backgroundColour, 0x0000FFu);
    measure(drawer, L"<span class=on><span class=off>x");
    EXPECT_EQ(drawer.GetCurrentStyle().backgroundMode, TRANSPARENT);

    // With colours off every named colour is the disabled colour and backgrounds stay transparent.
    drawer.EnableColors(FALSE);
    drawer.SetDisabledColor(0x123456);
    measure(drawer, L"<font color=red>x");
    EXPECT_EQ(drawer.GetCurrentStyle().textColour, 0x123456u);
    drawer.SetCssRule(L".c", L"color:green");
    measure(drawer, L"<span class=on><span class=c>x");
    EXPECT_EQ(drawer.GetCurrentStyle().textColour, 0x123456u);
    EXPECT_EQ(drawer.GetCurrentStyle().backgroundMode, TRANSPARENT);
}

TEST(HtmlTextDrawer, ValueParsers) {
    CHtmlTextDrawer drawer;
    struct Length {
        const wchar_t* value;
        int current;
        bool fontMode;
        int expected;
    } lengths[] = {
        {L"", 7, false, 7},
        {L"50%", 13, false, 7},
        {L"20px", 0, false, 20},
        {L"12pt", 0, false, 16},
        {L"1in", 0, false, 96},
        {L"1pc", 0, false, 16},
        {L"3", 0, true, 12},
        {L"3", 0, false, 3},
        {L"0x10", 0, false, 16},
        {L"-5px", 0, false, 5},
        {L"99999999999", 0, false, CHtmlTextDrawer::kMaxLength},
        {L"2147483647%", 100000, false, CHtmlTextDrawer::kMaxLength},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(drawer.ParseLength(c.value, c.current, c.fontMode), c.expected)
            << std::string(c.value, c.value + std::wcslen(c.value));
    struct Colour {
        const wchar_t* value;
        COLORREF expected;
    } colours[] = {
        {L"", 0x111111},
        {L"#ff0000", 0x0000FF},
        {L"#ff00", 0x111111},
        {L"#gg0000", 0x111111},
        {L"255", 255},
        {L"0x00FF00", 0x00FF00},
        {L"navy", 0x800000},
        {L"lightgrey", 0xD3D3D3},
        {L"lightgray", 0x111111},
        {L"buttonface", GetSysColor(COLOR_BTNFACE)},
    };
    for (const auto& c : colours)
        EXPECT_EQ(drawer.ParseColour(c.value, 0x111111), c.expected)
            << std::string(c.value, c.value + std::wcslen(c.value));
}

TEST(HtmlTextDrawer, WrappingAndWidths) {
    const int h = lineHeight();
    {
        // Without a maximum width nothing wraps.
        CHtmlTextDrawer drawer;
        SIZE sz = measure(drawer, L"one two three four five six seven");
        EXPECT_EQ(sz.cx, plainWidth(L"one two three four five six seven") + 1);
        EXPECT_EQ(sz.cy, h + 1);
    }
    {
        // A word longer than an empty line is cut by characters.
        CHtmlTextDrawer drawer;
        const int max = plainWidth(L"abcd");
        drawer.SetMaxWidth(max);
        SIZE sz = measure(drawer, L"abcdefghij");
        ASSERT_GE(drawer.GetLines().size(), 3u);
        EXPECT_EQ(drawer.GetLines()[0].width, plainWidth(L"abcd"));
        EXPECT_EQ(sz.cy, 3 * h + 1);
        EXPECT_LE(sz.cx, max + 1);
    }
    {
        // A long word after other content moves whole to the next line.
        CHtmlTextDrawer drawer;
        drawer.SetMaxWidth(plainWidth(L"ab abcdef") - 1);
        measure(drawer, L"ab abcdef");
        ASSERT_GE(drawer.GetLines().size(), 2u);
        EXPECT_EQ(drawer.GetLines()[0].width, plainWidth(L"ab"));
        EXPECT_EQ(drawer.GetLines()[1].width, plainWidth(L"abcdef"));
        EXPECT_EQ(drawer.GetLines()[0].justify, 1);
    }
}

TEST(HtmlTextDrawer, JustifiedLinesReachTheRightEdge) {
    CHtmlTextDrawer drawer;
    drawer.SetMaxWidth(150);
    const std::wstring text = L"<justify>aa bb cc dd ee ff gg hh ii jj kk ll mm nn<br>oo pp</justify>";
    Drawn d(drawer, text, 150, 200);
    const int h = lineHeight();
    const auto& lines = drawer.GetLines();
    ASSERT_GE(lines.size(), 3u);
    // Wrapped lines end at the right edge (within a pixel of the glyphs' side bearing); the
    // line ended by the break, and the last line, stay left-aligned.
    int y = 0;
    for (size_t i = 0; i + 1 < lines.size() && lines[i].height > 0; ++i) {
        int right = d.rightmostInk(y, y + lines[i].height);
        if (lines[i].justify)
            EXPECT_GE(right, 146) << "line " << i;
        else
            EXPECT_LT(right, 140) << "line " << i;
        y += lines[i].height;
    }
    (void)h;
}

TEST(HtmlTextDrawer, RulesTabsAndObjects) {
    struct Case {
        const wchar_t* markup;
        int width;  // measured width less 1
    } cases[] = {
        {L"<hr width=40><t>", 64},     // a tab at 40 moves to 64
        {L"<hr width=64><t>", 96},     // at 64 a whole step to 96
        {L"<hr width=40><t=3>", 128},  // and two more stops
        {L"<hr width=10><t=2147483647>", 32 * CHtmlTextDrawer::kMaxCount},
        {L"a<bmp>b", plainWidth(L"ab")},  // a bitmap without a source places nothing
        {L"a<bmp iddll=5>b", plainWidth(L"ab")},
        {L"a<bmp iddll=5 srcdll=evil.so>b", plainWidth(L"ab")},  // markup loads no library
        {L"a<bmp handle=12345>b", plainWidth(L"ab")},            // an id that names no bitmap
        {L"a<string idres=5>b", plainWidth(L"ab")},
        {L"<hr width=20000000000>", CHtmlTextDrawer::kMaxLength},
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        EXPECT_EQ(measure(drawer, c.markup).cx, c.width + 1)
            << std::string(c.markup, c.markup + std::wcslen(c.markup));
    }
    // A 50 % rule in an area 300 wide is 150 long, centred on a line at least thickness + 8 high.
    CHtmlTextDrawer drawer;
    Drawn d(drawer, L"<hr width=50% size=2 color=#0000ff>", 300, 40);
    ASSERT_FALSE(drawer.GetLines().empty());
    const int lh = drawer.GetLines()[0].height;
    EXPECT_GE(lh, 10);
    const int y = lh / 2;
    EXPECT_EQ(d.dib.rgb(10, y), 0x0000FFu);  // blue in 0xRRGGBB
    EXPECT_EQ(d.dib.rgb(148, y), 0x0000FFu);
    EXPECT_EQ(d.dib.rgb(155, y), 0xFFFFFFu);
}

TEST(HtmlTextDrawer, ImageStripFrames) {
    SkinFolder folder;
    // A strip of four 16 x 16 frames: red, green, blue, black.
    std::vector<std::uint32_t> px(64 * 16);
    const std::uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) px[static_cast<size_t>(y) * 64 + x] = colours[x / 16];
    const auto strip = folder.dir / "strip.png";
    dova::gdi::writePng(strip.string(), px, 64, 16);
    const std::wstring file(strip.wstring());
    struct Case {
        std::wstring attrs;
        std::uint32_t centre;  // pixel at (8, 8), 0xRRGGBB
        int width;
    } cases[] = {
        {L"cx=16 index=1", 0x00FF00, 16},
        {L"cx=16 index=2", 0x0000FF, 16},
        {L"cx=16 index=4", 0xFFFFFF, 16},  // 4 frames: index 4 draws nothing
        {L"index=3", 0x000000, 16},        // no cx or cy: squares of the shorter side
        {L"cx=0 index=0", 0xFFFFFF, 0},    // no frames at all
        {L"cx=16 cy=0 index=0", 0xFFFFFF, 16},
        {L"cx=16 width=200%", 0xFF0000, 32},
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        drawer.SetImageShadow(0, 0, 50, FALSE, 0, 0);
        Drawn d(drawer, L"<ilst file=\"" + file + L"\" " + c.attrs + L">", 80, 40);
        const std::string label(c.attrs.begin(), c.attrs.end());
        EXPECT_EQ(d.size.cx, c.width + 1) << label;
        if (c.width > 0) {
            EXPECT_EQ(d.dib.rgb(8, 8), c.centre) << label;
        }
    }
    // An animated strip advances one frame when its tick count reaches the speed.
    CHtmlTextDrawer drawer;
    Drawn d(drawer, L"<ilst file=\"" + file + L"\" cx=16 index=3 speed=2>", 40, 40);
    EXPECT_FALSE(drawer.AdvanceAnimations());
    EXPECT_TRUE(drawer.AdvanceAnimations());  // frame 3 wraps to 0
    RECT rc{0, 0, 40, 40};
    drawer.DrawPreparedOutput(d.dib.dc, &rc);
    EXPECT_EQ(d.dib.rgb(8, 8), 0xFF0000u);
}

namespace {
struct HoverLog {
    HWND wnd = nullptr;
    HoverLog() { wnd = makeTop(20, 20); }
    ~HoverLog() { DestroyWindow(wnd); }
    std::vector<INT_PTR> notices() const {
        std::vector<INT_PTR> out;
        std::lock_guard<std::mutex> g(Recorder::lock());
        for (const auto& e : Recorder::log())
            if (e.hwnd == wnd && e.msg == WM_APP + 100) out.push_back(static_cast<INT_PTR>(e.wp));
        return out;
    }
};
}  // namespace

TEST(HtmlTextDrawer, LinksHoverAndClick) {
    HoverLog log;
    Recorder::clear();
    CHtmlTextDrawer drawer;
    drawer.SetHoverNotify(log.wnd, WM_APP + 100, 0);
    const std::wstring text =
        L"<a href=\"http://example.com/a;b $(x) c\">first</a> <a href=javascript:alert(1)>second</a> "
        L"<a>third</a>";
    Drawn d(drawer, text, 400, 40);
    const auto areas = drawer.GetLinkAreas();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].number, 0);
    EXPECT_EQ(areas[2].number, 2);
    auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };

    // Moving onto a link notifies once; within it nothing more; onto another link once with
    // its number; off all links -2 once. A link without a target has no hand cursor.
    EXPECT_TRUE(drawer.OnSetCursor(centre(areas[0].rc)));
    EXPECT_TRUE(drawer.OnSetCursor(POINT{areas[0].rc.left + 1, centre(areas[0].rc).y}));
    EXPECT_TRUE(drawer.OnSetCursor(centre(areas[1].rc)));
    EXPECT_FALSE(drawer.OnSetCursor(centre(areas[2].rc)));
    EXPECT_FALSE(drawer.OnSetCursor(POINT{399, 39}));
    EXPECT_FALSE(drawer.OnSetCursor(POINT{398, 39}));
    EXPECT_EQ(log.notices(), (std::vector<INT_PTR>{0, 1, 2, -2}));

    // The hovered link takes the "a:hover" rule at the next pass (underlined); redrawing
    // does not grow the link list.
    drawer.OnSetCursor(centre(areas[0].rc));
    RECT rc{0, 0, 400, 40};
    for (int i = 0; i < 3; ++i) drawer.DrawPreparedOutput(d.dib.dc, &rc);
    EXPECT_EQ(drawer.GetLinkAreas().size(), 3u);

    // Only web and mail addresses are opened; the address arrives as one argument.
    dova::ui::recordShellCalls(true);
    dova::ui::clearShellCalls();
    for (const auto& a : drawer.GetLinkAreas()) drawer.OnLButtonDown(centre(a.rc));
    const auto calls = dova::ui::shellCalls();
    dova::ui::recordShellCalls(false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, L"http://example.com/a;b $(x) c");
}

TEST(HtmlTextDrawer, SafeLinkTargets) {
    struct Case {
        const wchar_t* target;
        bool safe;
    } cases[] = {
        {L"http://example.com/?q=a;b$(x)", true},
        {L"HTTPS://example.com", true},
        {L"mailto:a@b.c", true},
        {L"mailto:a@b.c?subject=x&attach=/etc/passwd", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"/usr/bin/xterm", false},
        {L"http://", false},
        {L"http://a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dova::controls::isSafeLinkTarget(c.target), c.safe)
            << std::string(c.target, c.target + std::wcslen(c.target));
}

TEST(HtmlTextDrawer, HostileMarkupEndsBounded) {
    auto repeat = [](const std::wstring& s, int n) {
        std::wstring out;
        out.reserve(s.size() * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    std::wstring megabyte = repeat(L"lorem ipsum dolor sit amet ", 40000);
    struct Case {
        const char* name;
        std::wstring markup;
        int maxWidth;
    } cases[] = {
        {"nested b", repeat(L"<b>", 20000) + L"x" + repeat(L"</b>", 20000), 0},
        {"nested tables", repeat(L"<table><tr><td>", 20000) + L"x", 0},
        {"nested divs", repeat(L"<div>", 20000) + L"x", 200},
        {"huge colspan", L"<table><tr><td colspan=2147483647 rowspan=99999999>x</td></tr></table>", 0},
        {"unterminated table", L"a<table", 0},
        {"unterminated tag", L"a<", 0},
        {"megabyte wrapped", megabyte, 200},
        {"megabyte unwrapped", megabyte, 0},
        {"font size", L"<font size=1e9>x<font size=999999999px>y", 0},
        {"br", L"x<br=2147483647>y<t=2147483647>z", 0},
        {"ilst", L"<ilst cx=0 cy=0 file=x.png index=99999999 speed=-1>", 0},
        {"deep spans", repeat(L"<span class=a>", 50000), 0},
        {"many links", repeat(L"<a href=http://x>y</a>", 20000), 300},
        {"long face", L"<font face=" + std::wstring(5000, L'F') + L">x", 0},
    };
    for (const auto& c : cases) {
        CHtmlTextDrawer drawer;
        drawer.SetMaxWidth(c.maxWidth);
        DibDC d(320, 240, 0x00FFFFFFu);
        SIZE sz{0, 0};
        drawer.PrepareToDraw(d.dc, c.markup.c_str(), &sz);
        RECT rc{0, 0, 320, 240};
        drawer.DrawPreparedOutput(d.dc, &rc);
        EXPECT_GE(sz.cx, 0) << c.name;
        EXPECT_LE(sz.cx, 1000000001) << c.name;
        EXPECT_LE(drawer.GetCurrentStyle().face.size(), 31u) << c.name;
    }
}

TEST(HtmlTextDrawer, LinksReachTheOpenerAsOneArgument) {
    // A fake xdg-open first on PATH writes its argument count and arguments to a log.
    SkinFolder folder;
    const fs::path bin = folder.dir / "bin";
    fs::create_directories(bin);
    const fs::path log = folder.dir / "opener.log";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << log.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    CHtmlTextDrawer drawer;
    const std::wstring text =
        L"<a href=\"file:///etc/passwd\">f</a> <a href=\"javascript:alert(1)\">j</a> "
        L"<a href=\"mailto:a@b.c?attach=/etc/passwd\">m</a> "
        L"<a href=\"http://example.com/a;b $(touch /tmp/x) c\">web</a> <a "
        L"href=\"mailto:a@b.c?subject=hi\">mail</a>";
    Drawn d(drawer, text, 600, 40);
    auto areas = drawer.GetLinkAreas();
    ASSERT_EQ(areas.size(), 5u);
    for (const auto& a : areas)
        drawer.OnLButtonDown(POINT{(a.rc.left + a.rc.right) / 2, (a.rc.top + a.rc.bottom) / 2});

    const std::string expected = "1\nhttp://example.com/a;b $(touch /tmp/x) c\n1\nmailto:a@b.c?subject=hi\n";
    std::string got;
    for (int i = 0; i < 500 && got.size() < expected.size(); ++i) {  // bounded: 5 s at most
        std::ifstream in(log);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (got.size() < expected.size()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    // The two openers may finish in either order.
    const std::string a = "1\nhttp://example.com/a;b $(touch /tmp/x) c\n", b = "1\nmailto:a@b.c?subject=hi\n";
    EXPECT_TRUE(got == a + b || got == b + a) << got;
}
