/*
 * Drives an HTML label that has taken over a static control in a headless window, and judges it
 * mostly by the pixels it paints. Tests attach the label, change it, then capture the window,
 * which pumps pending messages first so that input and repainting are done. Colours are counted
 * inside the label's area to detect links, underlines, embossing and images. Opened links are
 * caught by a recorder of shell calls, which is global and is switched off after each test. The
 * last test calls the setters from a second thread while the first one pumps.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "../../../../platform/ui/tests/UiTestUtil.h"
#include "controls/HtmlLabel.h"
#include "gdi/GdiSurface.h"
#include "ui/ShellApi.h"

namespace fs = std::filesystem;
using dova::ui::pumpPending;

namespace {

struct LabelFixture : ::testing::Test {
    HWND top = nullptr;
    CHtmlLabel label;
    void SetUp() override {
        dova::ui::initBackend("headless");
        top = makeTop(300, 100);
    }
    void TearDown() override {
        if (label.m_hWnd) label.DestroyWindow();
        DestroyWindow(top);
        dova::ui::recordShellCalls(false);
    }
    void attach(DWORD style = WS_CHILD | WS_VISIBLE, const wchar_t* text = L"") {
        makeChild(top, 2001, 10, 10, 200, 40, L"Static", style, text);
        // A failed ASSERT here returns from attach only, not from the test that called it.
        ASSERT_TRUE(label.SubclassDlgItem(2001, CWnd::FromHandle(top)));
        pumpPending();
    }
    std::vector<std::uint32_t> pixels() {
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        pumpPending();
        dova::ui::captureWindow(top, px, w, h);
        // The top byte is dropped so that pixels compare equal to plain 0xRRGGBB values.
        for (auto& p : px) p &= 0xFFFFFF;
        return px;
    }
    // Pixels of one colour inside the label (window-relative 10..210, 10..50).
    int count(const std::vector<std::uint32_t>& px, std::uint32_t rgb) {
        int n = 0;
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 210; ++x) n += px[static_cast<size_t>(y) * 300 + x] == rgb;
        return n;
    }
};

// A COLORREF has red in its lowest byte and the captured pixels have it in the third, so red and
// blue change places: RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
std::uint32_t rgbOf(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace

TEST_F(LabelFixture, LinkHoverUnderlinesWithTheHandCursorAndClickOpensIt) {
    attach();
    dova::ui::recordShellCalls(true);
    dova::ui::clearShellCalls();
    label.SetLinkText(L"see ", L"the site", L"http://example.com/a b", L".", FALSE);
    const auto before = pixels();
    const int blue = count(before, 0x0000FF);
    EXPECT_GT(blue, 0);
    const RECT rc = label.GetTextRect();
    const auto& areas = label.GetDrawer().GetLinkAreas();
    ASSERT_FALSE(areas.empty());
    // Link areas are relative to the label. Mouse moves need screen positions, so 100 for the
    // window and 10 for the label are added below, while injectClick takes label positions as they
    // are.
    const RECT link = areas[0].rc;
    // Onto the link: hover index 0, the hand cursor, underlined, same layout.
    dova::ui::injectMouseMove(100 + 10 + (link.left + link.right) / 2,
                              100 + 10 + (link.top + link.bottom) / 2);
    // Capturing pumps the mouse move through, so it has to come before the hover index and cursor
    // are read.
    const auto hovered = pixels();
    EXPECT_EQ(label.GetDrawer().GetHoverIndex(), 0);
    EXPECT_EQ(GetCursor(), label.GetDrawer().GetLinkCursor());
    EXPECT_GT(count(hovered, 0x0000FF), blue);
    EXPECT_TRUE(EqualRect(&rc, &label.GetTextRect()));
    // Off the label: the hover ends and the underline goes.
    dova::ui::injectMouseMove(100 + 250, 100 + 80);
    const auto left = pixels();
    // An index of -2 means that no link is under the mouse; 0 is the first link.
    EXPECT_EQ(label.GetDrawer().GetHoverIndex(), -2);
    EXPECT_EQ(count(left, 0x0000FF), blue);
    dova::ui::injectClick(label.m_hWnd, (link.left + link.right) / 2, (link.top + link.bottom) / 2);
    pumpPending();
    auto calls = dova::ui::shellCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The address reaches the shell as it was given, with its blank kept.
    EXPECT_EQ(calls[0].file, L"http://example.com/a b");
}

TEST_F(LabelFixture, DisabledLabelIsEmbossedAndIgnoresClicks) {
    attach();
    label.SetText(L"<a href=\"http://example.com\">disabled link text</a>");
    label.EnableWindow(FALSE);
    dova::ui::recordShellCalls(true);
    dova::ui::clearShellCalls();
    // The disabled text is drawn in the highlight and shadow colours, so no link blue may remain.
    const auto px = pixels();
    EXPECT_GT(count(px, rgbOf(GetSysColor(COLOR_BTNHIGHLIGHT))), 0);
    EXPECT_GT(count(px, rgbOf(GetSysColor(COLOR_BTNSHADOW))), 0);
    EXPECT_EQ(count(px, 0x0000FF), 0);
    const RECT link = label.GetDrawer().GetLinkAreas().at(0).rc;
    dova::ui::injectClick(label.m_hWnd, link.left + 2, (link.top + link.bottom) / 2);
    pumpPending();
    EXPECT_TRUE(dova::ui::shellCalls().empty());
    EXPECT_EQ(label.GetDrawer().GetHoverIndex(), -2);
}

TEST_F(LabelFixture, TextColourAlignmentAndWindowText) {
    attach(WS_CHILD | WS_VISIBLE | SS_CENTER, L"<b>start</b>");
    EXPECT_EQ(label.GetMarkup(), L"<b>start</b>");
    label.SetTextColor(RGB(255, 0, 0));
    EXPECT_GT(count(pixels(), 0xFF0000), 0);
    // CLR_INVALID takes the text colour back to the default.
    label.SetTextColor(CLR_INVALID);
    EXPECT_EQ(count(pixels(), 0xFF0000), 0);
    const RECT rc = label.GetTextRect();
    EXPECT_NEAR((rc.left + rc.right) / 2.0, 100.0, 1.0);  // centred in 200
    // The window text is the markup, both ways.
    ::SetWindowTextW(label.m_hWnd, L"<i>new</i>");
    wchar_t buf[64] = {};
    ::GetWindowTextW(label.m_hWnd, buf, 64);
    EXPECT_STREQ(buf, L"<i>new</i>");
    wchar_t small[4] = {};
    // Four characters of room hold three of text and the terminating zero.
    EXPECT_EQ(::GetWindowTextW(label.m_hWnd, small, 4), 3);  // cut to the buffer
    EXPECT_STREQ(small, L"<i>");
}

TEST_F(LabelFixture, BitmapWithMaskShowsWholeAndImageFilesAreReleased) {
    attach();
    // A green background keeps red and magenta pixels from coming from anything but the bitmap.
    label.SetBkColor(RGB(0, 255, 0));
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 20, 10);
    HGDIOBJ old = SelectObject(screen, bmp);
    RECT all{0, 0, 20, 10}, half{0, 0, 10, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(screen, &all, red);
    // Painted over the left half, this leaves a red area of 10 x 10 pixels on the right.
    FillRect(screen, &half, magenta);
    // The bitmap must be out of this device context before it is used elsewhere, since GDI lets a
    // bitmap be selected into one context at a time.
    SelectObject(screen, old);
    DeleteObject(red);
    DeleteObject(magenta);
    DeleteDC(screen);
    label.SetBitmap(bmp, RGB(255, 0, 255));
    EXPECT_TRUE(label.IsImageMode());
    auto px = pixels();
    EXPECT_EQ(count(px, 0xFF0000), 10 * 10);  // the red half at 100 %
    EXPECT_EQ(count(px, 0xFF00FF), 0);        // the mask colour is transparent
    // A bitmap handed to SetBitmap is still deleted by the caller, unlike those that SetImageFile
    // loads.
    DeleteObject(bmp);

    // Names of this process's own: another copy of the test may run at the same time.
    const std::string pid = std::to_string(getpid());
    const fs::path a = fs::temp_directory_path() / ("dova_label_a-" + pid + ".png");
    const fs::path b = fs::temp_directory_path() / ("dova_label_b-" + pid + ".png");
    dova::gdi::writePng(a.string(), std::vector<std::uint32_t>(16, 0xFF0000FFu), 4, 4, true);
    dova::gdi::writePng(b.string(), std::vector<std::uint32_t>(16, 0xFFFF0000u), 4, 4, true);
    EXPECT_FALSE(label.SetImageFile(L"/no/such/file.png", CLR_INVALID));
    EXPECT_FALSE(label.SetImageFile(L"notes.txt", CLR_INVALID));
    ASSERT_TRUE(label.SetImageFile(a.wstring().c_str(), CLR_INVALID));
    // The markup names the bitmap by its handle; the first one is released when replaced.
    const std::wstring first = label.GetMarkup();
    const size_t at = first.find(L"handle=");
    ASSERT_NE(at, std::wstring::npos);
    // The 7 skips "handle=", and base 0 accepts the number in decimal or with a 0x prefix.
    HGDIOBJ firstBitmap =
        reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(std::wcstoull(first.c_str() + at + 7, nullptr, 0)));
    EXPECT_EQ(GetObjectType(firstBitmap), OBJ_BITMAP);
    ASSERT_TRUE(label.SetImageFile(b.wstring().c_str(), CLR_INVALID));
    // GetObjectType gives 0 for a handle that no longer names an object, which shows that the
    // label freed the first bitmap.
    EXPECT_EQ(GetObjectType(firstBitmap), 0u);
    EXPECT_GT(count(pixels(), 0xFF0000), 0);
    fs::remove(a);
    fs::remove(b);
}

TEST_F(LabelFixture, SettersFromAnotherThreadRunOnTheWindowsThread) {
    attach();
    std::atomic<bool> done{false};
    std::thread worker([this, &done] {
        for (int i = 0; i < 50; ++i) {
            label.SetText((L"guidance " + std::to_wstring(i)).c_str());
            // The last round has i = 49, which is odd, so the final colour is red; the checks at
            // the end rely on this.
            label.SetTextColor(i % 2 ? RGB(255, 0, 0) : CLR_INVALID);
        }
        done = true;
    });
    // The window's thread keeps painting meanwhile (bounded: the worker makes 100 calls).
    for (int i = 0; i < 100000 && !done; ++i) pumpPending();
    worker.join();
    // Handles whatever the worker's last calls left in the queue before the result is read.
    pumpPending();
    EXPECT_EQ(label.GetMarkup(), L"guidance 49");
    EXPECT_GT(count(pixels(), 0xFF0000), 0);
}
