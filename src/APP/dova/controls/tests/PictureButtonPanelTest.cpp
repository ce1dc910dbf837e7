/*
 * Tests a popup panel that lays out picture buttons in a column or a row, reports clicks by button
 * index and hides itself shortly after it loses activation. Buttons can be added only once the
 * panel has a window, and ShowAt then sizes, places and shows it. The timing test runs on a
 * hand-moved clock, so messages have to be pumped after each step before the result is visible.
 * The last test needs no window, as it checks the placing arithmetic alone.
 */
#include "controls/PictureButtonPanel.h"

#include <gtest/gtest.h>

#include "SkinFixture.h"
#include "base/Clock.h"

using dova::ui::pumpPending;

namespace {
// Keeps the reported indexes in order, so a test can check both which button answered and how
// often.
struct RecordingPanel : CPictureButtonPanel {
    std::vector<int> clicked;
    int OnButtonClicked(int index) override {
        clicked.push_back(index);
        return 0;
    }
};

// The button's rectangle in its parent's client coordinates, which is what the layout works in.
// Mapping both corners as two points keeps the size unchanged.
CRect placeOf(const CWnd* w) {
    CRect rc;
    w->GetWindowRect(&rc);
    ::MapWindowPoints(nullptr, ::GetParent(w->m_hWnd), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}
}  // namespace

TEST(PictureButtonPanel, SizesAndPlacesItsButtonsByLayout) {
    HWND top = makeTop(300, 300);
    RecordingPanel panel;
    EXPECT_EQ(panel.AddButton(10, 10, L"", L"", L"", L"", L""), E_FAIL);  // no window yet
    ASSERT_EQ(panel.Create(CWnd::FromHandle(top)), S_OK);
    // The window rectangle is the panel's own size plus one border on each side, hence the 2 * bx
    // and 2 * by below.
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);

    // Empty: 2 pixels high in a column, nothing wide.
    EXPECT_EQ(panel.GetPanelWidth(), 0);
    EXPECT_EQ(panel.GetPanelHeight(), 2);
    ASSERT_EQ(panel.ShowAt(400, 300), S_OK);
    CRect wr;
    panel.GetWindowRect(&wr);
    EXPECT_EQ(wr, CRect(400, 300, 400 + 2 * bx, 300 + 2 + 2 * by));

    EXPECT_EQ(panel.AppendButton(nullptr), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(panel.AddButton(30, 20, L"", L"", L"", L"", L""), S_OK);  // no skin library: appended anyway
    ASSERT_EQ(panel.AddButton(50, 11, L"", L"", L"", L"", L""), S_OK);
    ASSERT_EQ(panel.GetButtonCount(), 2);
    // The control id is the button's index, so the second button has id 1, the same value as IDOK.
    EXPECT_EQ(panel.GetButton(1)->GetDlgCtrlID(), 1);

    // With buttons of 30 x 20 and 50 x 11, a column is as wide as the wider one and 20 + 11 + 2 =
    // 33 high; a row is 30 + 50 = 80 wide and as high as the taller one. An unknown mode gives 10
    // x 10, and ShowAt reports failure yet still sizes and shows the panel.
    struct Case {
        int mode, width, height;
        HRESULT layout;
    } cases[] = {{0, 50, 33, S_OK}, {1, 80, 20, S_OK}, {7, 10, 10, E_FAIL}};
    for (const auto& c : cases) {
        panel.SetLayoutMode(c.mode);
        EXPECT_EQ(panel.GetPanelWidth(), c.width) << c.mode;
        EXPECT_EQ(panel.GetPanelHeight(), c.height) << c.mode;
        EXPECT_EQ(panel.ShowAt(10, 20), c.layout) << c.mode;
        panel.GetWindowRect(&wr);
        EXPECT_EQ(wr.Size(), CSize(c.width + 2 * bx, c.height + 2 * by)) << c.mode;
        EXPECT_TRUE(panel.IsWindowVisible());
        CRect client;
        panel.GetClientRect(&client);
        if (c.mode == 0) {  // centred across, stacked down
            EXPECT_EQ(placeOf(panel.GetButton(0)),
                      CRect(CPoint((client.Width() - 30) / 2, 0), CSize(30, 20)));
            EXPECT_EQ(placeOf(panel.GetButton(1)),
                      CRect(CPoint((client.Width() - 50) / 2, 20), CSize(50, 11)));
        } else if (c.mode == 1) {  // side by side, centred down
            EXPECT_EQ(placeOf(panel.GetButton(0)),
                      CRect(CPoint(0, (client.Height() - 20) / 2), CSize(30, 20)));
            EXPECT_EQ(placeOf(panel.GetButton(1)),
                      CRect(CPoint(30, (client.Height() - 11) / 2), CSize(50, 11)));
        }
    }
    panel.RemoveAllButtons();
    EXPECT_EQ(panel.GetButtonCount(), 0);
    panel.DestroyWindow();
    DestroyWindow(top);
}

TEST(PictureButtonPanel, OnlyTheFirstFiveButtonsArePlacedAndAnswerClicks) {
    HWND top = makeTop(300, 300);
    RecordingPanel panel;
    ASSERT_EQ(panel.Create(CWnd::FromHandle(top)), S_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(panel.AddButton(20, 10, L"", L"", L"", L"", L""), S_OK);
    ASSERT_EQ(panel.AddButton(40, 10, L"", L"", L"", L"", L""), S_OK);
    EXPECT_EQ(panel.GetPanelWidth(), 20);  // the sixth counts for nothing
    // Five buttons of 10 plus the 2 extra pixels of a column.
    EXPECT_EQ(panel.GetPanelHeight(), 52);
    ASSERT_EQ(panel.ShowAt(50, 50), S_OK);
    pumpPending();
    EXPECT_EQ(placeOf(panel.GetButton(4)).top, 40);
    EXPECT_EQ(placeOf(panel.GetButton(5)), CRect(0, 0, 40, 10));  // where it was created
    // A double click reports as clicks do: up, double click, up.
    HWND third = panel.GetButton(2)->m_hWnd;
    // Two clicks on the same spot with no time between them make the second press arrive as a
    // double click.
    dova::ui::injectClick(third, 5, 5);
    dova::ui::injectClick(third, 5, 5);
    pumpPending();
    EXPECT_EQ(panel.clicked, (std::vector<int>{2, 2, 2}));
    panel.clicked.clear();
    // Control id 1 is also the dialog's OK command, which hides a modeless
    // panel as the class library does; so this click comes last.
    dova::ui::injectClick(panel.GetButton(1)->m_hWnd, 5, 5);
    pumpPending();
    EXPECT_EQ(panel.clicked, std::vector<int>{1});
    EXPECT_FALSE(panel.IsWindowVisible());
    panel.clicked.clear();
    // The sixth lies partly outside the panel; its messages go through the same walk.
    panel.clicked.clear();
    // Messages are handed straight to the filter, so the result doesn't depend on where the sixth
    // button lies. The fifth answers the left button's release and the double click but not the
    // right button's release, which leaves two entries.
    for (UINT m : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP}) {
        MSG sixth{panel.GetButton(5)->m_hWnd, m, 0, 0, 0, {}};
        MSG fifth{panel.GetButton(4)->m_hWnd, m, 0, 0, 0, {}};
        panel.PreTranslateMessage(&sixth);
        panel.PreTranslateMessage(&fifth);
    }
    EXPECT_EQ(panel.clicked, (std::vector<int>{4, 4}));
    panel.DestroyWindow();
    DestroyWindow(top);
}

TEST(PictureButtonPanel, HidesAHundredMillisecondsAfterLosingActivationButNotOnEscape) {
    dova::ManualClock clock(0);
    // Set before the panel exists, so that its timers run on this clock from the start.
    dova::ui::setClock(&clock);
    HWND top = makeTop(300, 300);
    RecordingPanel panel;
    ASSERT_EQ(panel.Create(CWnd::FromHandle(top)), S_OK);
    ASSERT_EQ(panel.AddButton(20, 10, L"", L"", L"", L"", L""), S_OK);
    ASSERT_EQ(panel.ShowAt(500, 100), S_OK);
    ::SetActiveWindow(panel.m_hWnd);
    pumpPending();
    ASSERT_EQ(::GetActiveWindow(), panel.m_hWnd);
    dova::ui::injectKeyPress(VK_ESCAPE);
    pumpPending();
    // Five times the hide delay, so a hide started by Escape would have shown by now.
    clock.advance(500);
    pumpPending();
    EXPECT_TRUE(panel.IsWindowVisible());

    ::SetActiveWindow(top);  // the user turns to another window
    pumpPending();
    // One millisecond short of the delay; the next step completes the 100.
    clock.advance(99);
    pumpPending();
    EXPECT_TRUE(panel.IsWindowVisible());
    clock.advance(1);
    pumpPending();
    EXPECT_FALSE(panel.IsWindowVisible());

    // Opening again stops a pending hide.
    ASSERT_EQ(panel.ShowAt(500, 100), S_OK);
    ::SetActiveWindow(panel.m_hWnd);
    ::SetActiveWindow(top);
    pumpPending();
    clock.advance(50);
    ASSERT_EQ(panel.ShowAt(500, 100), S_OK);
    ::SetActiveWindow(panel.m_hWnd);
    pumpPending();
    // This brings the time to 250 ms after activation was lost, well past the 100 at which the
    // first hide was due.
    clock.advance(200);
    pumpPending();
    EXPECT_TRUE(panel.IsWindowVisible());
    panel.DestroyWindow();
    DestroyWindow(top);
    // The clock is a local object, so it must be taken out before the test returns.
    dova::ui::setClock(nullptr);
}

// Where a panel opens for its button: within the button's window where it fits there, else
// beside the button within the work area, never off it.
TEST(PictureButtonPanel, OpensWithinItsButtonsWindowAndTheWorkArea) {
    // The work area starts at y = 24, so a panel placed above its button may not go higher than
    // that.
    const CRect work(0, 24, 1280, 800);
    const CRect mainWindow(300, 60, 970, 620);
    // The window is tried first, below and then above. In the second case below would end at 572 +
    // 174 = 746, past 620, so the panel goes to 548 - 174 = 374. In the third below ends at 288,
    // past 200, and above would start at -84, so the work area decides and below fits.
    struct Case {
        const char* what;
        CRect button, window;
        CSize panel;
        CPoint at;
    } cases[] = {
        {"below, within the window", CRect(400, 100, 448, 124), mainWindow, CSize(60, 174), CPoint(400, 124)},
        {"above when below would hang out of the window", CRect(496, 548, 544, 572), mainWindow,
         CSize(60, 174), CPoint(496, 374)},
        {"below in the work area when the window holds it neither way", CRect(400, 90, 448, 114),
         CRect(300, 60, 970, 200), CSize(60, 174), CPoint(400, 114)},
        {"above in the work area when below runs off it", CRect(400, 700, 448, 724),
         CRect(300, 650, 970, 790), CSize(60, 174), CPoint(400, 526)},
        {"moved in from the right edge", CRect(1250, 100, 1278, 124), CRect(900, 60, 1280, 620),
         CSize(60, 174), CPoint(1220, 124)},
        {"taller than the work area: its top on it", CRect(400, 300, 448, 324), mainWindow, CSize(60, 900),
         CPoint(400, 24)},
    };
    // In the fourth case below would end at 898, past 800, so the top is 700 - 174 = 526. In the
    // fifth the right edge would be 1310, so x moves back to 1280 - 60 = 1220.
    for (const Case& c : cases)
        EXPECT_EQ(CPictureButtonPanel::PlaceFor(c.button, c.window, work, c.panel), c.at) << c.what;
}
