/*
 * Drives real button windows with injected mouse, focus and enable events, then checks the state
 * the button reports, the pixels it paints, the clicks its parent receives and its tooltip. Input
 * is queued first and takes effect when pumpPending runs, so each check follows a pump. Screen
 * coordinates are the child position plus 100, because the top-level window sits at (100, 100).
 * The click log, the pointer and the clock are shared outside the tests, so tests clear or restore
 * what they rely on.
 */
#include "controls/PictureButton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SkinFixture.h"
#include "base/Clock.h"

using dova::ui::pumpPending;

namespace {
// Reads one pixel of the captured window as 0xRRGGBB. A failed capture or a point beyond the image
// gives 0xDEADBEEF, which no masked pixel can equal, so a comparison with a colour then fails
// instead of passing by chance.
std::uint32_t pixelAt(HWND top, int x, int y) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!dova::ui::captureWindow(top, px, w, h) || x >= w || y >= h) return 0xDEADBEEF;
    return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
}

// Counts the click notifications this parent has received since the log was last cleared. The lock
// is held for the whole walk because the log is shared.
int clicksFrom(HWND top) {
    std::lock_guard<std::mutex> g(Recorder::lock());
    int n = 0;
    for (const auto& e : Recorder::log())
        n += e.hwnd == top && e.msg == WM_COMMAND && HIWORD(e.wp) == BN_CLICKED;
    return n;
}
}  // namespace

TEST(PictureButton, StateFollowsMouseFocusAndEnabling) {
    HWND top = makeTop(200, 150);
    CPictureButton* b = CPictureButton::CreateButton(CRect(10, 10, 60, 40), 7, CWnd::FromHandle(top));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetState(), CPictureButton::Normal);
    EXPECT_EQ(b->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    pumpPending();
    // Drops whatever creation logged, so the click counts below start from zero.
    Recorder::clear();
    // Button at screen (110..160, 110..140); the top-level window sits at (100, 100).
    enum Step { Move, Outside, Down, Up, Focus, Unfocus, Disable, Enable };
    // The rows form one sequence: each starts from the state the row before it left, and clicks is
    // a running total. Reordering or inserting a row changes what later rows must expect. Only the
    // left button's release adds a click, though all three buttons show Press. A state of -1 means
    // the expectation is worked out after the step.
    struct Case {
        Step step;
        int button;  // 0 left, 1 right, 2 middle
        int state;
        int clicks;
    } cases[] = {
        {Move, 0, CPictureButton::Hover, 0},       {Down, 0, CPictureButton::Press, 0},
        {Up, 0, CPictureButton::Hover, 1},         {Down, 1, CPictureButton::Press, 1},
        {Up, 1, CPictureButton::Hover, 1},         {Down, 2, CPictureButton::Press, 1},
        {Up, 2, CPictureButton::Hover, 1},         {Unfocus, 0, CPictureButton::Hover, 1},
        {Outside, 0, CPictureButton::Normal, 1},   {Focus, 0, CPictureButton::Focus, 1},
        {Move, 0, CPictureButton::Hover, 1},       {Outside, 0, CPictureButton::Focus, 1},
        {Disable, 0, CPictureButton::Disabled, 1}, {Move, 0, CPictureButton::Disabled, 1},
        {Down, 0, CPictureButton::Disabled, 1},    {Up, 0, CPictureButton::Disabled, 1},
        {Outside, 0, CPictureButton::Disabled, 1}, {Enable, 0, -1, 1},
        {Unfocus, 0, CPictureButton::Normal, 1},
    };
    int i = 0;
    for (const auto& c : cases) {
        switch (c.step) {
            case Move:
                // Screen (130, 125) is (20, 15) inside the button.
                dova::ui::injectMouseMove(130, 125);
                break;
            case Outside:
                // This point is off the button but still within the 200 x 150 top-level window.
                dova::ui::injectMouseMove(250, 200);
                break;
            case Down:
            case Up:
                dova::ui::injectMouseButton(c.button, c.step == Down, 130, 125);
                break;
            case Focus:
                b->SetFocus();
                break;
            // Focus goes to the parent. The first such row runs while the pointer is over the
            // button and still expects Hover, so hover outranks focus.
            case Unfocus:
                ::SetFocus(top);
                break;
            case Disable:
                b->EnableWindow(FALSE);
                break;
            case Enable:
                b->EnableWindow(TRUE);
                break;
        }
        pumpPending();
        // Enabling returns to focus or normal by where the keyboard focus is.
        int expected =
            c.state >= 0 ? c.state : (b->HasFocus() ? CPictureButton::Focus : CPictureButton::Normal);
        EXPECT_EQ(b->GetState(), expected) << "step " << i;
        EXPECT_EQ(clicksFrom(top), c.clicks) << "step " << i;
        ++i;
    }
    // The test owns the button and deletes it while its parent window still exists.
    delete b;
    DestroyWindow(top);
}

TEST(PictureButton, PaintsTheStateImageOrAnEllipse) {
    SkinFolder skin;
    writePng(skin.dir / "img" / "red.png", 0xFFFF0000u, 40, 20);
    // Only "Normal" is set, through a relative path with backslashes.
    skin.writeIni("[DovaDlg_Smiley]\r\nNormal=.\\img\\red.png\r\nHover=img\\missing.png\r\n");
    // The list is indexed by state: 0 is Normal and 1 is Hover. Hover comes back empty here
    // despite its line in the ini text, and the ellipse check below depends on that.
    auto paths = readSkinSection(L"DovaDlg_Smiley");
    EXPECT_EQ(paths[0], L".\\img\\red.png");
    EXPECT_EQ(paths[1], L"");
    HWND top = makeTop(200, 150);
    CPictureButton* b = CPictureButton::CreateButton(CRect(10, 10, 30, 30), 1, CWnd::FromHandle(top));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->SetImages(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(),
                           paths[4].c_str()),
              S_OK);
    EXPECT_TRUE(b->HasImage(CPictureButton::Normal));
    EXPECT_FALSE(b->HasImage(CPictureButton::Hover));
    // The 20 x 20 button grows to the picture's 40 x 20.
    ASSERT_EQ(b->LoadImageAndResize(paths[0].c_str()), S_OK);
    CRect rc;
    // The rectangle arrives in screen coordinates, so each corner is converted separately to the
    // parent's client area before comparing.
    b->GetWindowRect(&rc);
    ::ScreenToClient(top, reinterpret_cast<POINT*>(&rc.left));
    ::ScreenToClient(top, reinterpret_cast<POINT*>(&rc.right));
    EXPECT_EQ(rc, CRect(10, 10, 50, 30));  // top-left kept, the image's size
    pumpPending();
    const std::uint32_t face = static_cast<std::uint32_t>(GetSysColor(COLOR_BTNFACE));
    // GetSysColor returns blue in the high byte while captured pixels hold red there, so the outer
    // bytes are swapped: 0xC8D0D4 becomes 0xD4D0C8.
    const std::uint32_t faceRgb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    // (30, 20) is the centre of the resized button and (10, 10) is its top-left corner, the one
    // pixel the fixture makes transparent.
    EXPECT_EQ(pixelAt(top, 30, 20), 0xFF0000u);
    EXPECT_EQ(pixelAt(top, 10, 10), faceRgb);  // the transparent pixel shows the parent
    dova::ui::injectMouseMove(130, 120);       // hover has no image: the ellipse
    pumpPending();
    ASSERT_EQ(b->GetState(), CPictureButton::Hover);
    EXPECT_EQ(pixelAt(top, 30, 20), 0xFFFFFFu);  // the default white brush
    EXPECT_EQ(pixelAt(top, 10, 10), faceRgb);    // outside the ellipse
    // Failures leave the size alone.
    for (const wchar_t* bad : {L"", L"img\\missing.png", L"DovaUI.ini"})
        EXPECT_EQ(b->LoadImageAndResize(bad), E_FAIL) << bad;
    b->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 40);
    dova::ui::injectMouseMove(300, 300);
    pumpPending();
    delete b;
    DestroyWindow(top);
}

TEST(PictureButton, SkinValuesAreCutAndImagesOnADisabledButtonShowDisabled) {
    SkinFolder skin;
    const std::string longPath(300, 'a');
    skin.writeIni("[S]\nNormal=" + longPath + "\nFocus=f.png\n");
    auto paths = readSkinSection(L"S");
    // The 300-character value is cut to 259, one less than MAX_PATH.
    EXPECT_EQ(paths[0].size(), 259u);
    EXPECT_EQ(paths[4], L"f.png");
    EXPECT_EQ(readSkinSection(L"NoSuchSection")[0], L"");

    HWND top = makeTop(200, 150);
    CPictureButton* b = CPictureButton::CreateWithImages(CRect(0, 0, 20, 20), 2, CWnd::FromHandle(top), L"",
                                                         L"", L"", L"", L"");
    ASSERT_NE(b, nullptr);
    ::EnableWindow(b->m_hWnd, FALSE);
    // The button was disabled through the plain window call, not its own method, so its state has
    // to follow the window's notification.
    pumpPending();
    ASSERT_EQ(b->GetState(), CPictureButton::Disabled);
    // A disabled window that learns of it only through new images.
    CPictureButton quiet;
    ASSERT_TRUE(quiet.Create(L"x", WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(30, 0, 50, 20),
                             CWnd::FromHandle(top), 3));
    EXPECT_EQ(quiet.GetState(), CPictureButton::Normal);
    quiet.SetImages(L"", L"", L"", L"", L"");
    EXPECT_EQ(quiet.GetState(), CPictureButton::Disabled);
    // Create was given no button type, so the owner-draw style comes from the control itself.
    EXPECT_EQ(quiet.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    delete b;
    // This button lives on the stack, so only its window is destroyed here, ahead of the parent.
    quiet.DestroyWindow();
    DestroyWindow(top);
}

TEST(PictureButton, ToolTipIsCreatedByTheFirstTextAndSwitchedOffByAnEmptyOne) {
    dova::ManualClock clock(0);
    // The manual clock lets the hover delay pass without real waiting.
    dova::ui::setClock(&clock);
    HWND top = makeTop(200, 150);
    CPictureButton* b = CPictureButton::CreateButton(CRect(10, 10, 60, 40), 1, CWnd::FromHandle(top));
    ASSERT_NE(b, nullptr);
    b->SetToolTip(L"", RGB(255, 255, 0), RGB(0, 0, 0), 200);
    EXPECT_EQ(b->GetToolTip(), nullptr);
    b->SetToolTip(L"Take a photo", RGB(255, 255, 0), RGB(0, 0, 0), 200);
    ASSERT_NE(b->GetToolTip(), nullptr);
    EXPECT_EQ(b->GetToolTip()->GetToolCount(), 1);
    HWND tip = b->GetToolTip()->m_hWnd;

    // Moves off the button first so that each call begins a fresh hover, then advances the clock
    // by 600 and pumps again so that the due timer can run.
    auto hoverShowsTip = [&] {
        dova::ui::injectMouseMove(300, 300);
        pumpPending();
        dova::ui::injectMouseMove(130, 125);
        pumpPending();
        clock.advance(600);
        pumpPending();
        return ::IsWindowVisible(tip) != FALSE;
    };
    EXPECT_TRUE(hoverShowsTip());
    b->SetToolTip(L"", 0, 0, 0);
    // Clearing the text also hides a tooltip that is already on screen.
    EXPECT_FALSE(::IsWindowVisible(tip));
    EXPECT_FALSE(hoverShowsTip());
    b->SetToolTip(L"Again", RGB(255, 255, 0), RGB(0, 0, 0), 200);
    EXPECT_EQ(b->GetToolTip()->m_hWnd, tip);  // the same tooltip, active again
    EXPECT_TRUE(hoverShowsTip());
    dova::ui::injectMouseMove(300, 300);
    pumpPending();
    delete b;
    DestroyWindow(top);
    // The clock is a local object, so it must be uninstalled before it goes out of scope.
    dova::ui::setClock(nullptr);
}
