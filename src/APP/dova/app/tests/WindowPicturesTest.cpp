// What the main window and its About box show, read from the headless backend's pictures of
// the windows: the About picture with its title and mail link, the coloured guidance line with
// its help link, the popup panels' place and shape, and the window's tooltip control.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppRootTest.h"
#include "app/AboutDlg.h"
#include "app/DovaDlg.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "shell/Utilities.h"
#include "support/FakeVirtualCam.h"
#include "ui/UiSystem.h"

namespace {
namespace fs = std::filesystem;

// One captured top-level window; pixels as 0xRRGGBB.
struct Picture {
    std::vector<std::uint32_t> px;
    int width = 0, height = 0;
    int r(std::uint32_t p) const { return int((p >> 16) & 0xFF); }
    int g(std::uint32_t p) const { return int((p >> 8) & 0xFF); }
    int b(std::uint32_t p) const { return int(p & 0xFF); }
    // Pixels inside a rectangle of the window (window co-ordinates) that pass a test.
    int count(const RECT& rc, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = std::max<int>(0, rc.top); y < std::min<int>(height, rc.bottom); ++y)
            for (int x = std::max<int>(0, rc.left); x < std::min<int>(width, rc.right); ++x) {
                const std::uint32_t p = px[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
                n += test(r(p), g(p), b(p)) ? 1 : 0;
            }
        return n;
    }
};

Picture capture(HWND top) {
    Picture pic;
    dova::ui::pumpPending();
    EXPECT_TRUE(dova::ui::captureWindow(top, pic.px, pic.width, pic.height));
    for (auto& p : pic.px) p &= 0xFFFFFF;
    return pic;
}

// A control's rectangle in its top-level window's co-ordinates (what the capture holds).
RECT placeOf(HWND top, HWND control) {
    RECT rc{}, outer{};
    ::GetWindowRect(control, &rc);
    ::GetWindowRect(top, &outer);
    return RECT{rc.left - outer.left, rc.top - outer.top, rc.right - outer.left, rc.bottom - outer.top};
}

bool near(int r, int g, int b, std::uint32_t rgb, int tolerance) {
    return std::abs(r - int((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(g - int((rgb >> 8) & 0xFF)) <= tolerance && std::abs(b - int(rgb & 0xFF)) <= tolerance;
}

class WindowPictures : public AppRootTest {
protected:
    WindowPictures() : AppRootTest("dova-pictures-") {}
    void SetUp() override {
        AppRootTest::SetUp();
        // The virtual camera is there: the window asks nothing at its start.
        cam->addDevice({CDovaDlg::kVirtualCamName});
        dlg = std::make_unique<CDovaDlg>();
    }
    void TearDown() override {
        endMainWindow(dlg);
        AppRootTest::TearDown();
    }
    dova::test::ScopedFakeVirtualCam cam;
    std::unique_ptr<CDovaDlg> dlg;
};
}  // namespace

TEST_F(WindowPictures, AboutBoxShowsItsPictureAndBelowItTheTitleAndTheBlueMailLink) {
    // As the install's picture: dark green above, the plain band of the text lines from row 248.
    constexpr int kBandTop = 248;
    dova::image::Image picture(410, 306);
    picture.fill(0xFF1E5A28);
    for (int y = kBandTop; y < 306; ++y)
        for (int x = 0; x < 410; ++x) picture.setArgb(x, y, 0xFFEEEADA);
    fs::create_directories(root / "Images/App");
    ASSERT_EQ(dova::image::saveImage(picture, (root / "Images/App/about_dova.jpg").string()),
              dova::image::ImageError::None);
    std::ofstream(root / "config-default.ini") << "[Info]\r\nContact=team@dova.invalid\r\n";
    dlg = std::make_unique<CDovaDlg>();

    CAboutDlg about(dlg.get(), dlg->getLanguage());
    ASSERT_TRUE(about.create());
    about.ShowWindow(SW_SHOW);
    const HWND top = about.GetSafeHwnd();
    const Picture pic = capture(top);
    const RECT title = placeOf(top, ::GetDlgItem(top, 1012)), mail = placeOf(top, ::GetDlgItem(top, 1010));
    auto green = [](int r, int g, int b) { return near(r, g, b, 0x1E5A28, 24); };
    auto band = [](int r, int g, int b) { return near(r, g, b, 0xEEEADA, 12); };
    auto dark = [](int r, int g, int b) { return r < 100 && g < 100 && b < 100; };
    auto blue = [](int r, int g, int b) { return b > 150 && r < 110 && g < 110; };

    // The picture fills the box above the text lines.
    RECT upper{20, 20, 390, 200};
    const RECT client = placeOf(top, ::GetDlgItem(top, 1149));
    OffsetRect(&upper, client.left, client.top);
    EXPECT_GT(pic.count(upper, green), (upper.right - upper.left) * (upper.bottom - upper.top) * 9 / 10);
    // The title line dark and the link blue, each on the band, clear of the picture.
    EXPECT_GE(title.top - client.top, kBandTop) << "the title line lies over the picture";
    EXPECT_GE(mail.top - client.top, kBandTop) << "the mail line lies over the picture";
    EXPECT_EQ(pic.count(title, green) + pic.count(mail, green), 0);
    EXPECT_GT(pic.count(title, dark), 30);
    EXPECT_GT(pic.count(title, band), 30);
    EXPECT_GT(pic.count(mail, blue), 30);
    EXPECT_NE(about.mailMarkup().find(L"<a href=\"mailto:team@dova.invalid?subject=Feedback about dova ["),
              std::wstring::npos);
    EXPECT_NE(about.mailMarkup().find(L">Email: team@dova.invalid</a>"), std::wstring::npos);
    about.DestroyWindow();
}

TEST_F(WindowPictures, GuidanceLineShowsItsTextInItsColourAndTheHelpLinkInBlue) {
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    dlg->ShowWindow(SW_SHOW);
    const HWND top = dlg->GetSafeHwnd();
    const RECT line = placeOf(top, ::GetDlgItem(top, CDovaDlg::IDC_STATIC_GUIDANCE));
    auto colourOf = [](COLORREF c) {
        return [c](int r, int g, int b) {
            return near(r, g, b, (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c), 40);
        };
    };
    auto linkBlue = [](int r, int g, int b) { return b > 180 && r < 90 && g < 90; };

    // The line keeps a live font: its text is laid out again with it on every change.
    const HFONT font = reinterpret_cast<HFONT>(
        ::SendMessageW(::GetDlgItem(top, CDovaDlg::IDC_STATIC_GUIDANCE), WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");

    // The start text: red, no link.
    Picture pic = capture(top);
    EXPECT_GT(pic.count(line, colourOf(0x0000FF)), 40);
    EXPECT_EQ(pic.count(line, linkBlue), 0);

    struct Case {
        COLORREF colour;
        std::wstring before, link, address, after;
    } cases[] = {
        {0x0000FF, L" Your face can not be found, click ", L"here ", L"http://127.0.0.1/help.html#q4",
         L"to learn more."},
        {0x808000, L" Great Job! Please maintain your face's position and angle.", L"", L"", L""},
        {0x0080FF, L" Your face is too close to the webcam.", L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toNarrowString(c.before));
        dlg->setGuidanceText(c.colour, c.before, c.link, c.address, c.after);
        pic = capture(top);
        EXPECT_GT(pic.count(line, colourOf(c.colour)), 40);
        EXPECT_EQ(pic.count(line, linkBlue) > 10, !c.link.empty());
        // No other guidance colour is left in the line.
        for (COLORREF other : {0x0000FFu, 0x808000u, 0x0080FFu}) {
            if (other != c.colour) {
                EXPECT_EQ(pic.count(line, colourOf(other)), 0) << std::hex << other;
            }
        }
    }
}

// The big-head panel opens above its button, within the main window, wherever the window lies
// (below, it would hang out of the window); with the button at the screen's top edge, where
// above would leave the screen, it opens below.
TEST_F(WindowPictures, PopupPanelsOpenAsColumnsWithinTheMainWindowAndTheScreen) {
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    dlg->ShowWindow(SW_SHOW);
    CDisplayModePanel* panel = dlg->getDisplayModePanel();
    ASSERT_NE(panel, nullptr);
    const int screen = GetSystemMetrics(SM_CYSCREEN);
    const HWND button = ::GetDlgItem(dlg->GetSafeHwnd(), CDovaDlg::IDC_BTN_BIGHEAD);
    RECT window{}, b{};
    dlg->GetWindowRect(&window);
    ::GetWindowRect(button, &b);
    const int windowHeight = window.bottom - window.top, buttonFromTop = b.top - window.top;
    struct Case {
        int windowTop;
        bool above;
    } cases[] = {{0, true}, {screen - windowHeight, true}, {4 - buttonFromTop, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowTop);
        dlg->SetWindowPos(nullptr, 0, c.windowTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg->GetWindowRect(&window);
        panel->ShowWindow(SW_HIDE);
        // A click on the big-head button, as the user gives it.
        ::GetWindowRect(button, &b);
        dova::ui::injectClick(button, (b.right - b.left) / 2, (b.bottom - b.top) / 2);
        dova::ui::pumpPending();
        ASSERT_TRUE(panel->IsWindowVisible());
        RECT p{};
        panel->GetWindowRect(&p);
        // Three modes one above the other.
        EXPECT_GT(p.bottom - p.top, 2 * (p.right - p.left));
        EXPECT_EQ(p.left, b.left);
        if (c.above) {
            EXPECT_EQ(p.bottom, b.top);
            EXPECT_GE(p.top, window.top);
        } else {
            EXPECT_EQ(p.top, b.bottom);
        }
        EXPECT_GE(p.top, 0);
        EXPECT_LE(p.bottom, screen);
    }
}

TEST_F(WindowPictures, StartTimerCreatesTheWindowsTooltipControlOnce) {
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    EXPECT_EQ(dlg->getToolTip().GetSafeHwnd(), nullptr);
    dlg->OnTimer(CDovaDlg::kTimerTooltip);
    ASSERT_NE(dlg->getToolTip().GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg->getToolTip().GetToolCount(), 1);
    const HWND first = dlg->getToolTip().GetSafeHwnd();
    dlg->OnTimer(CDovaDlg::kTimerTooltip);
    EXPECT_EQ(dlg->getToolTip().GetSafeHwnd(), first);
    EXPECT_EQ(dlg->getToolTip().GetToolCount(), 1);
}
