/*
 * Runs CDisplayModePanel against a skin folder written to disk and a main window stub, and checks
 * which mode each of its three buttons wears. Create comes before Init, which takes the main
 * window that receives the switches. A click is injected into a button, travels through the
 * message pump to the panel and ends up in the stub's list. The panel's entries hold the enabled
 * state, and the buttons are read back to see when they follow it.
 */
#include "controls/DisplayModePanel.h"

#include <gtest/gtest.h>

#include "SkinFixture.h"

using dova::ui::pumpPending;

namespace {
struct FakeMainWindow : CDovaMainWindow {
    std::vector<std::pair<int, BOOL>> switches;
    HRESULT SwitchDisplayMode(int mode, BOOL userAction) override {
        switches.emplace_back(mode, userAction);
        return S_OK;
    }
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    CTessiLanguage* getLanguage() override { return nullptr; }
};

// Each mode's "Press" image is 10 x (mode + 1) pixels wide, so a button's
// width tells which mode it wears.
const char* kIni =
    "[Dova_DisplayModePanel_Avatar]\nNormal=img\\n.png\nPress=img\\p0.png\n"
    "[Dova_DisplayModePanel_Bighead]\nNormal=img\\n.png\nPress=img\\p1.png\n"
    "[Dova_DisplayModePanel_Accessory]\nNormal=img\\n.png\nPress=img\\p2.png\n"
    "[Dova_DisplayModePanel_Video]\nNormal=img\\n.png\nPress=img\\p3.png\n";

struct Fixture {
    SkinFolder skin;
    HWND top = nullptr;
    FakeMainWindow main;
    // Members are destroyed in reverse order, so the panel object ends before the main window
    // whose address Init was given.
    CDisplayModePanel panel;
    Fixture() {
        writePng(skin.dir / "img" / "n.png", 0xFF808080u, 5, 5);
        for (int m = 0; m < 4; ++m)
            writePng(skin.dir / "img" / ("p" + std::to_string(m) + ".png"), 0xFF0000FFu, 10 * (m + 1), 8);
        skin.writeIni(kIni);
        top = makeTop(300, 300);
    }
    ~Fixture() {
        panel.DestroyWindow();
        DestroyWindow(top);
    }
    // The modes the three buttons wear, from their widths; -1 when disabled.
    std::vector<int> shown() const {
        std::vector<int> out;
        for (int i = 0; i < panel.GetButtonCount(); ++i) {
            CRect rc;
            panel.GetButton(i)->GetWindowRect(&rc);
            // An enabled button 30 pixels wide gives 30 / 10 - 1 = 2.
            out.push_back(panel.GetButton(i)->IsWindowEnabled() ? rc.Width() / 10 - 1 : -1);
        }
        return out;
    }
};
using V = std::vector<int>;
}  // namespace

TEST(DisplayModePanel, OffersTheModesThatAreNotCurrent) {
    Fixture f;
    EXPECT_EQ(f.panel.Init(nullptr), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(f.panel.Create(CWnd::FromHandle(f.top)), S_OK);
    ASSERT_EQ(f.panel.Init(&f.main), S_OK);
    ASSERT_EQ(f.panel.GetButtonCount(), 3);
    EXPECT_EQ(f.shown(), (V{1, 2, 3}));
    ASSERT_NE(f.panel.GetEntry(2), nullptr);
    EXPECT_EQ(f.panel.GetEntry(2)->paths[0], L"img\\n.png");
    EXPECT_EQ(f.panel.GetEntry(2)->paths[1], L"");
    EXPECT_EQ(f.panel.GetCurrentEntry(), f.panel.GetEntry(0));

    // Big head current; the second button (accessories) is clicked.
    f.panel.SetCurrentMode(1);
    EXPECT_EQ(f.shown(), (V{0, 2, 3}));
    ASSERT_EQ(f.panel.ShowAt(20, 20), S_OK);
    pumpPending();
    dova::ui::injectClick(f.panel.GetButton(1)->m_hWnd, 3, 3);
    pumpPending();
    // With mode 1 current the buttons wear 0, 2 and 3, so index 1 asks for mode 2. The panel then
    // makes 2 current itself, and mode 1 gets a button again.
    EXPECT_EQ(f.main.switches, (std::vector<std::pair<int, BOOL>>{{2, TRUE}}));
    EXPECT_EQ(f.shown(), (V{0, 1, 3}));
    EXPECT_EQ(f.panel.GetCurrentEntry()->mode, 2);
    EXPECT_EQ(f.panel.GetEntry(1)->current, 0);

    // Modes and clicks past the entries change nothing.
    for (int bad : {-1, 4, 100}) {
        f.panel.SetCurrentMode(bad);
        f.panel.EnableMode(bad, FALSE);
    }
    // Button indexes run from 0 to 2; these two return 0 and send nothing to the main window.
    EXPECT_EQ(f.panel.OnButtonClicked(3), 0);
    EXPECT_EQ(f.panel.OnButtonClicked(-1), 0);
    EXPECT_EQ(f.main.switches.size(), 1u);
    EXPECT_EQ(f.shown(), (V{0, 1, 3}));
    EXPECT_EQ(f.panel.GetCurrentEntry()->mode, 2);
}

TEST(DisplayModePanel, EnablingFollowsTheEntriesAtTheNextUpdate) {
    Fixture f;
    ASSERT_EQ(f.panel.Create(CWnd::FromHandle(f.top)), S_OK);
    ASSERT_EQ(f.panel.Init(&f.main), S_OK);
    f.panel.EnableMode(0, FALSE);  // current: no button shows it
    EXPECT_EQ(f.shown(), (V{1, 2, 3}));
    // Changing the current mode also refreshes the buttons, so mode 0 now appears with the
    // disabled state it was given while hidden.
    f.panel.SetCurrentMode(2);
    EXPECT_EQ(f.shown(), (V{-1, 1, 3}));
    f.panel.EnableAllModes();
    EXPECT_EQ(f.shown(), (V{-1, 1, 3}));  // not before the next update
    f.panel.UpdateButtons();
    EXPECT_EQ(f.shown(), (V{0, 1, 3}));
}
