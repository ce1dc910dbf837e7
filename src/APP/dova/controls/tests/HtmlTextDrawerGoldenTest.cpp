// The drawer's renderings against small reference pictures. Run with
// DOVA_UPDATE_GOLDEN=1 to write the pictures again after an intended change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/HtmlTextDrawer.h"
#include "gdi/GdiSurface.h"
#include "support/DibDC.h"

namespace {

// Pixels whose channels differ by more than kChannel count as different; a
// picture matches while at most kShare of its pixels differ (font hinting and
// anti-aliasing may move an edge by a pixel).
constexpr int kChannel = 48;
// The limit follows the picture size: 132 pixels for 220 x 60, 112 for 140 x 80 and 144 for 160 x
// 90.
constexpr double kShare = 0.01;

// Lays the markup out, draws it on white and compares the result with the stored picture of that
// name. A maxWidth of 0 means no wrapping and an area as wide as the picture. PrepareToDraw has to
// come first, since DrawPreparedOutput draws what it laid out.
void expectGolden(const std::string& name, const std::wstring& markup, int w, int h, int maxWidth = 0) {
    CHtmlTextDrawer drawer;
    drawer.SetMaxWidth(maxWidth);
    dova::test::DibDC d(w, h, 0x00FFFFFFu);
    SIZE sz{0, 0};
    drawer.PrepareToDraw(d.dc, markup.c_str(), &sz);
    // As a label does: a wrapped text is drawn as wide as it was measured.
    RECT rc{0, 0, maxWidth > 0 ? maxWidth : w, h};
    drawer.DrawPreparedOutput(d.dc, &rc);
    std::vector<std::uint32_t> px(d.px, d.px + static_cast<size_t>(w) * h);
    const std::string path = std::string(DOVA_CONTROLS_GOLDEN) + "/" + name + ".png";
    // Being set is enough, whatever the value, even 0. The function returns before any comparison,
    // so a run in this mode checks just that the picture could be written.
    if (std::getenv("DOVA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(dova::gdi::writePng(path, px, w, h));
        return;
    }
    std::vector<std::uint32_t> ref;
    int rw = 0, rh = 0;
    // A failed ASSERT leaves this function but not the caller's loop, so the remaining cases still
    // run.
    ASSERT_TRUE(dova::gdi::readPng(path, ref, rw, rh)) << path;
    // The sizes must agree before the loop below, which indexes the reference with positions of
    // the new picture.
    ASSERT_EQ(rw, w) << name;
    ASSERT_EQ(rh, h) << name;
    size_t differ = 0;
    // Compares the three colour bytes and ignores the top one. A difference of 48 still passes:
    // 255 against 207 is equal enough, 255 against 206 is not. The break counts a pixel once even
    // if several channels differ.
    for (size_t i = 0; i < px.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            if (std::abs(static_cast<int>((px[i] >> s) & 255) - static_cast<int>((ref[i] >> s) & 255)) >
                kChannel) {
                ++differ;
                break;
            }
    EXPECT_LE(differ, static_cast<size_t>(kShare * static_cast<double>(px.size())))
        << name << ": " << differ << " pixels differ (actual picture in " << name << ".actual.png)";
    // EXPECT_LE does not end the function, so a mismatch still gets here and leaves the actual
    // picture in the working directory.
    if (differ > static_cast<size_t>(kShare * static_cast<double>(px.size())))
        dova::gdi::writePng(name + ".actual.png", px, w, h);
}

}  // namespace

// In the entities case the escaped tag must appear as text and the upper-case B tag must not start
// bold, because tag names are case-sensitive in this drawer.
TEST(HtmlTextDrawerGolden, MarkupAndStyles) {
    struct Case {
        const char* name;
        const wchar_t* markup;
    } cases[] = {
        {"entities", L"&amp;lt;b&gt; a&lt;&lt;b &quot;q&quot; <B>plain</B>"},
        {"bold", L"400 <b>800 <b>900</b></b> 400 <i>italic <u>under</u></i>"},
        {"breaks", L"one<br=2>three</br>four"},
        {"sizes", L"<font size=3>12</font> <font size=+1>8</font> <font size=20px>20</font>"},
        {"colours",
         L"<font color=red>red</font> <font color=Red>Red</font> <font color=#00a000>#00a000</font> "
         L"<font bkgnd=yellow>bkgnd</font>"},
        {"headings", L"<h1>h1</h1> <h2>h2</h2> <code>code</code> <sub>sub</sub><sup>sup</sup>"},
    };
    // The cases of the three tests share one folder and one prefix, so a case name has to be
    // unique across them.
    for (const auto& c : cases) expectGolden(std::string("drawer_") + c.name, c.markup, 220, 60);
}

TEST(HtmlTextDrawerGolden, Layout) {
    struct Case {
        const char* name;
        const wchar_t* markup;
        int maxWidth;
    } cases[] = {
        {"wrap", L"A long sentence wraps at the right edge of the area, words whole.", 120},
        {"justify",
         L"<justify>Justified lines reach the right edge of the area except the last one.</justify>", 120},
        {"centre", L"<center>centred<br>lines</center><right>right</right>", 120},
        {"rules", L"<hr width=50% size=3 color=blue>a<t>tab<hr width=20 size=1>", 120},
        {"link", L"see <a href=\"http://example.com\">the link</a> here", 0},
    };
    // With a maximum of 120 in a picture 140 wide, 20 columns stay free on the right, where text
    // or rules running past the area would show up as differences.
    for (const auto& c : cases) expectGolden(std::string("drawer_") + c.name, c.markup, 140, 80, c.maxWidth);
}

// Each case is drawn into an area 150 wide in a picture of 160 x 90. The dotted case puts a dotted
// and a solid table with the same border value into one picture, so that a change to either style
// shows.
TEST(HtmlTextDrawerGolden, Tables) {
    struct Case {
        const char* name;
        const wchar_t* markup;
    } cases[] = {
        {"table_spare", L"<table border=1 bordercolor=gray><tr><td>a</td><td>bb</td></tr></table>"},
        {"table_spans",
         L"<table border=1 cellspacing=2><tr><td width=10 bgcolor=#ffd0d0></td><td width=10 "
         L"bgcolor=#d0d0ff></td>"
         L"<td rowspan=2 height=31 bgcolor=#d0ffd0>r</td></tr>"
         L"<tr><td colspan=2 width=31 bgcolor=#ffffa0>span</td></tr></table>"},
        {"table_dotted",
         L"<table border=3 borderstyle=dotted align=center><tr><td>dotted 1</td></tr></table>"
         L"<table border=3><tr><td>solid 3</td></tr></table>"},
        {"table_nested",
         L"<table border=1 bgcolor=#e0e0e0><tr><td>outer<table border=1 bgcolor=#a0c0ff><tr><td>in</td>"
         L"<td>ner</td></tr></table></td></tr></table>"},
        {"table_valign",
         L"<table border=1><tr><td height=50 valign=bottom>bottom</td><td valign=middle>middle</td>"
         L"<td valign=top>top</td></tr></table>"},
    };
    for (const auto& c : cases) expectGolden(std::string("drawer_") + c.name, c.markup, 160, 90, 150);
}
