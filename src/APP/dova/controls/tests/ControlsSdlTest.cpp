// Shows a window with the program's own controls in a real SDL2 window on the X
// server named by DISPLAY (a private Xvfb that run_xvfb.sh starts), reads it
// back from the server and saves it as "controls_sdl.png".
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "SkinFixture.h"
#include "controls/HTMLCtrl.h"
#include "controls/HtmlLabel.h"
#include "controls/ImageButton.h"
#include "gdi/GdiSurface.h"
#include "ui/Afx.h"
#include "ui/UiSystem.h"
// X11 last: its macros (None, Bool, Status) clash with everything above.
#include "support/XServerGrab.h"

namespace {

using dova::testing::grabFromServer;

void settle() {
    for (int i = 0; i < 30; ++i) {
        dova::ui::pumpPending();
        SDL_Delay(10);
    }
}

const DialogTemplate kShowcase{L"Dova controls",
                               360,
                               160,
                               WS_POPUP | WS_CAPTION | WS_VISIBLE,
                               0,
                               {{L"Static", L"", 41, 10, 10, 340, 60, 0},
                                {L"Button", L"Record", 42, 10, 90, 140, 50, WS_TABSTOP},
                                {L"Static", L"", 43, 170, 76, 180, 76, 0}}};

}  // namespace

TEST(ControlsSdl, LabelButtonAndHtmlViewShowOnScreen) {
    ASSERT_EQ(dova::ui::initBackend("sdl"), "sdl") << "needs DISPLAY (run through run_xvfb.sh)";
    SkinFolder folder;
    std::vector<std::uint32_t> red(24 * 24, 0xFFE02020u);
    const fs::path picture = folder.dir / "record.png";
    dova::gdi::writePng(picture.string(), red, 24, 24);

    CDialog dlg(&kShowcase);
    ASSERT_TRUE(dlg.Create(&kShowcase));
    CHtmlLabel label;
    ASSERT_TRUE(label.SubclassDlgItem(41, &dlg));
    label.SetText(
        L"<font size=5 color=#202080><b>Dova</b></font> live <i>avatar</i> and "
        L"<a href=\"http://example.com\">a link</a><br><hr width=50% color=#208020 size=3>");
    CImageButton button;
    ASSERT_TRUE(button.SubclassDlgItem(42, &dlg));
    button.SetFlat(TRUE);
    button.LoadImages(picture.wstring().c_str(), nullptr, RGB(255, 0, 255));
    // The HTML view over its placeholder, showing a page with a table and a link.
    const fs::path page = folder.dir / "page.html";
    std::ofstream(page) << "<html><body style=\"background:#f0e0a0;margin:4px\"><b>Dova</b> HTML view"
                           "<table border=1><tr><td>cell</td><td>two</td></tr></table>"
                           "<a href=\"http://example.com\">a link</a></body></html>";
    CHTMLCtrl view;
    ASSERT_TRUE(view.CreateOverControl(43, &dlg));
    view.Navigate((L"file://" + page.wstring()).c_str());
    for (int i = 0; i < 500 && !view.documentComplete; ++i) {  // bounded: 5 s at most
        dova::ui::pumpPending();
        SDL_Delay(10);
    }
    EXPECT_TRUE(view.documentComplete);
    dlg.ShowWindow(SW_SHOW);
    dlg.Invalidate();
    settle();

    std::vector<std::uint32_t> screen;
    int w = 0, h = 0;
    ASSERT_TRUE(grabFromServer(dlg, screen, w, h));
    ASSERT_TRUE(dova::gdi::writePng("controls_sdl.png", screen, w, h));
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    std::set<std::uint32_t> colours(screen.begin(), screen.end());
    EXPECT_GT(colours.size(), 8u) << "the screenshot is blank";
    // The button's picture and the label's dark text reached the screen.
    auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
        int n = 0;
        for (int y = y0; y < std::min(y1, h); ++y)
            for (int x = x0; x < std::min(x1, w); ++x)
                n += pred(screen[static_cast<size_t>(y) * w + x] & 0xFFFFFF);
        return n;
    };
    CRect brc, lrc;
    button.GetWindowRect(&brc);
    label.GetWindowRect(&lrc);
    dlg.ScreenToClient(&brc);
    dlg.ScreenToClient(&lrc);
    EXPECT_GT(count(brc.left, brc.top, brc.right, brc.bottom, [](std::uint32_t c) { return c == 0xE02020u; }),
              100);
    EXPECT_GT(count(lrc.left, lrc.top, lrc.right, lrc.bottom,
                    [](std::uint32_t c) { return ((c >> 16) & 255) < 100 && (c & 255) > 90; }),
              20);
    CRect vrc;
    view.GetWindowRect(&vrc);
    dlg.ScreenToClient(&vrc);
    EXPECT_GT(count(vrc.left, vrc.top, vrc.right, vrc.bottom, [](std::uint32_t c) { return c == 0xF0E0A0u; }),
              1000);
    EXPECT_GT(count(vrc.left, vrc.top, vrc.right, vrc.bottom, [](std::uint32_t c) { return c < 0x404040u; }),
              20);
    view.DestroyWindow();
    dlg.DestroyWindow();
}
