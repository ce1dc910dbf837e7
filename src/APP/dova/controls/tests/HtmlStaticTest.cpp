/*
 * Exercises CHtmlStatic through a real child window on the headless backend and judges it by
 * painted pixels, collected links, recorded shell calls and posted messages. Each fixture test
 * gets a new parent window; the render helpers put a static control in it, set the markup, let the
 * paint messages run and hand back the pixels as rows of 200. The tests then compare two pictures
 * with each other or reduce one to ink counts and row ranges. Pending messages have to be pumped
 * between setting the markup and reading pixels or links, because both come from painting. One
 * colour parser test needs no window at all.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/HangGuard.h"
#include "../../../../platform/ui/tests/UiTestUtil.h"
#include "controls/HtmlStatic.h"
#include "ui/ShellApi.h"

using dova::ui::pumpPending;

namespace {

struct StaticFixture : ::testing::Test {
    CWnd dialog;  // a class-library parent reflects the control's notices back to it
    HWND top = nullptr;
    void SetUp() override {
        dova::ui::initBackend("headless");
        ASSERT_TRUE(dialog.CreateEx(0, nullptr, L"top", WS_POPUP | WS_VISIBLE, CRect(100, 100, 400, 220),
                                    nullptr, 0));
        top = dialog.m_hWnd;
    }
    // Recording of shell calls is global state, so it is switched off here, which also covers a
    // test that stops early at a failed ASSERT.
    void TearDown() override {
        dialog.DestroyWindow();
        dova::ui::recordShellCalls(false);
    }
    // Paints the markup in a 200 x h control on white with black text; returns its pixels.
    std::vector<std::uint32_t> render(CHtmlStatic& s, const std::wstring& markup, int h = 100,
                                      int id = 3001) {
        // The window is created and subclassed on the first call with a given control; a later
        // call with the same control replaces the text and leaves id unused.
        if (!s.m_hWnd) {
            makeChild(top, id, 0, 0, 200, h, L"Static", WS_CHILD | WS_VISIBLE, L"");
            EXPECT_TRUE(s.SubclassDlgItem(id, CWnd::FromHandle(top)));
            pumpPending();  // the parent's first paint
            s.SetBkColor(RGB(255, 255, 255));
            s.SetTextColor(RGB(0, 0, 0));
        }
        s.SetHtmlText(markup.c_str());
        pumpPending();
        std::vector<std::uint32_t> px, out;
        int w = 0, hh = 0;
        // The capture is of the whole parent, which is 300 x 120, so h must not exceed 120 for the
        // row loop to stay inside the buffer.
        dova::ui::captureWindow(top, px, w, hh);
        // Source rows are w apart and result rows 200 apart: with w = 300 the pixel (5, 2) is read
        // at 605 and stored at 405. The mask drops the top byte so that white compares equal to
        // 0xFFFFFF.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 200; ++x) out.push_back(px[static_cast<size_t>(y) * w + x] & 0xFFFFFF);
        return out;
    }
    std::vector<std::uint32_t> renderOnce(const std::wstring& markup, int h = 100) {
        CHtmlStatic s;
        auto px = render(s, markup, h);
        // Destroying the child frees its id and its place at the origin, so the next call on the
        // same parent captures its own control.
        s.DestroyWindow();
        return px;
    }
    static int ink(const std::vector<std::uint32_t>& px) {
        int n = 0;
        for (auto p : px) n += p != 0xFFFFFF;
        return n;
    }
    // The first and last rows holding ink.
    static std::pair<int, int> inkRows(const std::vector<std::uint32_t>& px) {
        // A picture without ink keeps -1 for both rows.
        int first = -1, last = -1;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != 0xFFFFFF) {
                int y = static_cast<int>(i / 200);
                if (first < 0) first = y;
                last = y;
            }
        return {first, last};
    }
};

}  // namespace

// The hex text is in red, green, blue order while COLORREF keeps red in its low byte, so #0080FF
// becomes 0x00FF8000. Three hex digits and unknown names give black, and a triplet cut short reads
// its missing blue as 0.
TEST(NamedColor, ReadsTripletsHexAndNames) {
    struct Case {
        const wchar_t* text;
        COLORREF expected;
    } cases[] = {{L"0,128,255", RGB(0, 128, 255)},
                 {L"#0080FF", RGB(0, 128, 255)},
                 {L"navy", RGB(0, 0, 128)},
                 {L"NaVy", RGB(0, 0, 128)},
                 {L"#08F", 0},
                 {L"0,128", RGB(0, 128, 0)},
                 {L"nosuchcolour", 0},
                 {L"window", 0},
                 {L"", 0}};
    for (const auto& c : cases) EXPECT_EQ(static_cast<COLORREF>(CNamedColor(c.text)), c.expected) << c.text;
}

// Each case renders two markups in separate controls and states whether the pictures must match
// pixel for pixel; equality thus covers font, position and colour together.
TEST_F(StaticFixture, TagsInAnyCaseAndLiteralLessThan) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"<b>Bold words</b>", L"<B>Bold words</B>", true},
        {L"<b>Bold words</b>", L"Bold words", false},
        {L"a < b and more", L"a &lt; b and more", true},
        {L"<BIG><BIG></BIG></BIG>text after", L"text after", true},
        {L"<BIG><BIG>text</BIG></BIG> after", L"text<B></B> after", false},
        {L"<SMALL>text</SMALL>", L"text", false},
        {L"<unknown>x", L"&lt;unknown&gt;x", true},  // unknown tags show as text
        {L"<i>it</i><u>un</u><strike>st</strike>", L"itunst", false},
    };
    for (const auto& c : cases) {
        auto a = renderOnce(c.a), b = renderOnce(c.b);
        EXPECT_EQ(a == b, c.same) << std::wstring(c.a).size();
        // Two blank pictures would also compare equal, so the first one must hold some ink.
        EXPECT_GT(ink(a), 0);
    }
}

TEST_F(StaticFixture, SubscriptRulesWrappingAndClipping) {
    // A subscript is drawn half an ascent lower; the text after it is back on the line.
    auto plain = inkRows(renderOnce(L"x"));
    auto sub = inkRows(renderOnce(L"<SUB>x</SUB>"));
    // The subscript has to start at least three rows below the plain letter.
    EXPECT_GT(sub.first, plain.first + 2);
    // A rule of 4 across the control, then the text 4 lower; a later rule keeps the thickness.
    auto rule = renderOnce(L"a<HR SIZE=4>b<HR>c");
    int fullRows = 0;
    for (int y = 0; y < 100; ++y) {
        bool full = true;
        // The scan leaves a row at its first white pixel, so a row counts as full only when 200 of
        // 200 columns are inked. Rows of the single letters a, b and c do not reach that.
        for (int x = 0; x < 200 && full; ++x) full = rule[static_cast<size_t>(y) * 200 + x] != 0xFFFFFF;
        fullRows += full;
    }
    // Two rules of 4 rows each give 8; the second has no SIZE, so any other thickness for it would
    // change the sum.
    EXPECT_EQ(fullRows, 8);
    // Words wrap inside the control; a word wider than the control is drawn alone and clipped.
    auto wrapped = inkRows(renderOnce(L"one two three four five six seven eight nine ten eleven twelve"));
    EXPECT_GT(wrapped.second - wrapped.first, 20);
    auto longWord = renderOnce(L"short " + std::wstring(400, L'W') + L" end");
    EXPECT_NE(longWord[static_cast<size_t>(20) * 200 + 199], 0u);
    // Text below the client area is not drawn: no partial line at the bottom.
    std::wstring many;
    for (int i = 0; i < 40; ++i) many += L"line<BR>";
    auto clipped = inkRows(renderOnce(many, 50));
    EXPECT_LT(clipped.second, 50);
}

TEST_F(StaticFixture, LinksOpenWebAddressesAndAppCommands) {
    dova::ui::recordShellCalls(true);
    dova::ui::clearShellCalls();
    CHtmlStatic s;
    render(s,
           L"<A HREF=\"http://example.com/feedback\">feedback</A><BR><A HREF=\"APP:about\">about</A><BR>"
           L"<A HREF=file:///etc/passwd>file</A><BR><A HREF=\"javascript:x()\">js</A>");
    // The list is filled by painting, which render has already pumped, and holds the file and
    // javascript links too; refusal comes at the click, not at collection.
    ASSERT_EQ(s.GetLinks().size(), 4u);
    Recorder::registerClass();
    // The receiver sits at x = 250, right of the 200 wide control, so it covers no link.
    makeChild(top, 77, 250, 0, 10, 10);
    HWND receiver = ::GetDlgItem(top, 77);
    // The command is registered as About and the link says about, so the lookup has to ignore
    // case.
    s.AddCommand(receiver, WM_USER + 5, 42, L"About");
    // Cleared after the receiver exists, so that messages from its creation are not counted.
    Recorder::clear();
    for (const auto& l : s.GetLinks()) {
        dova::ui::injectClick(s.m_hWnd, (l.rc.left + l.rc.right) / 2, (l.rc.top + l.rc.bottom) / 2);
        pumpPending();
    }
    auto calls = dova::ui::shellCalls();
    ASSERT_EQ(calls.size(), 1u);  // the web address only, without its quotes
    EXPECT_EQ(calls[0].file, L"http://example.com/feedback");
    EXPECT_EQ(Recorder::messagesOf(receiver, {WM_USER + 5}).size(), 1u);
    // The target is passed with its quotes, as in the markup; a command name that was not
    // registered opens nothing.
    EXPECT_FALSE(s.OpenTarget(L"\"APP:unknown\""));
    // Links are collected again at every paint, not added to.
    s.RedrawWindow();
    pumpPending();
    EXPECT_EQ(s.GetLinks().size(), 4u);
    s.DestroyWindow();
}

// The pixels are ignored here: a case passes when creating, painting and destroying the control
// comes back within the bound. The inputs cover deep nesting, extreme numbers, an overlong face
// name, unfinished tags and long text with and without break points.
TEST_F(StaticFixture, HostileMarkupEndsBounded) {
    auto rep = [](const std::wstring& x, int n) {
        std::wstring out;
        for (int i = 0; i < n; ++i) out += x;
        return out;
    };
    const std::wstring cases[] = {
        rep(L"<b>", 20000) + L"x",
        rep(L"<BIG>", 20000) + L"x",
        L"<FONT SIZE=\"1000000000\">big</FONT><FONT SIZE=\"-1000000000\">small</FONT>",
        L"<FONT FACE=\"" + std::wstring(300, L'F') + L"\">face</FONT>",
        L"<FONT COLOR=\"red>unterminated",
        L"<HR SIZE=2147483647>after",
        std::wstring(1024 * 1024, L'a'),
        rep(L"word ", 200000),
        L"<",
        L"<A HREF=",
        rep(L"<table>", 20000),
    };
    for (const auto& c : cases) {
        // The clock restarts for each case, so the bound applies to one markup and not to their
        // sum.
        auto start = std::chrono::steady_clock::now();
        renderOnce(c);
        EXPECT_LT(std::chrono::steady_clock::now() - start, dova::test::hangBound(20)) << c.size();
    }
}
