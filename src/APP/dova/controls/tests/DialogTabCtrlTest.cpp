/*
 * Tests a tab control that shows one dialog page per tab, and a dialog bar that passes hot keys to
 * a main window. The fixture builds a host, the tab control and the pages, in that order, because
 * each needs the window before it. The tab tests check page placement, selection, deletion, focus
 * and the closing of page windows; the bar test injects keys and compares what the main window and
 * the edit field received.
 */
#include "controls/DialogTabCtrl.h"

#include <gtest/gtest.h>

#include <memory>

#include "FakeMainWindow.h"
#include "SkinFixture.h"

using dova::ui::pumpPending;

namespace {

const DialogTemplate kHost{L"host", 500, 400, WS_POPUP | WS_VISIBLE, 0, {}};
const DialogTemplate kPage{
    L"", 100,
    100, WS_CHILD,
    0,   {{L"Edit", L"", 11, 5, 5, 80, 20, WS_TABSTOP}, {L"Edit", L"", 12, 5, 30, 80, 20, WS_TABSTOP}}};

// The fixture owns the page objects and the control gets only pointers, so a page can still be
// inspected after its tab is deleted.
struct Tabs {
    CDialog host{&kHost};
    CDialogTabCtrl tabs;
    std::vector<std::unique_ptr<CTabPageDlg>> pages;
    explicit Tabs(DWORD style = 0, int pageCount = 3) {
        host.Create(&kHost);
        tabs.Create(WS_CHILD | WS_VISIBLE | style, CRect(10, 10, 410, 310), &host, 100);
        tabs.SetItemSize(CSize(60, 20));
        for (int i = 0; i < pageCount; ++i) {
            pages.push_back(std::make_unique<CTabPageDlg>(&kPage, &tabs));
            pages.back()->Create(&kPage, &tabs);
            EXPECT_EQ(tabs.AddPage(L"page", static_cast<DWORD>(i), pages.back().get()), i);
        }
    }
    ~Tabs() {
        // Windows are closed here, child before parent, while the page objects still exist; the
        // members are destroyed only after this body.
        tabs.DestroyWindow();
        host.DestroyWindow();
    }
    // Gives the index of the only visible page, -1 if there is none and -2 if there are several,
    // so that two pages shown at once fail a test.
    int shownPage() const {
        int shown = -1;
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i]->IsWindowVisible()) shown = shown == -1 ? static_cast<int>(i) : -2;
        return shown;
    }
};

}  // namespace

// The control is 400 by 300 with tabs 20 thick. A page keeps 4 pixels from each edge plus those 20
// on the tab side: with tabs on top it starts at 24 and ends at 396 and 296. For vertical tabs the
// same 20 is taken from the width.
TEST(DialogTabCtrl, PlacesPagesBesideTheTabs) {
    struct Case {
        DWORD style;
        CRect expected;  // in the tab control's client area
    } cases[] = {
        {0, CRect(4, 24, 396, 296)},
        {TCS_BOTTOM, CRect(4, 4, 396, 276)},
        {TCS_VERTICAL, CRect(24, 4, 396, 296)},
        {TCS_VERTICAL | TCS_RIGHT, CRect(4, 4, 376, 296)},
    };
    for (const auto& c : cases) {
        Tabs t(c.style, 2);
        for (int i = 0; i < 2; ++i) {
            t.tabs.SelectPage(i);
            CRect rc;
            t.pages[static_cast<size_t>(i)]->GetWindowRect(&rc);
            t.tabs.ScreenToClient(&rc);
            EXPECT_EQ(rc, c.expected) << "style " << c.style << " page " << i;
        }
    }
}

TEST(DialogTabCtrl, AddSelectAndDelete) {
    Tabs t(0, 3);
    // The first page shows at once; later pages wait for their tab.
    EXPECT_EQ(t.shownPage(), 0);
    CTabPageDlg none(&kPage, nullptr);
    // A null page and one whose window was never created are both refused with -1, and neither
    // leaves a tab behind.
    EXPECT_EQ(t.tabs.AddPage(L"null", 9, nullptr), -1);
    EXPECT_EQ(t.tabs.AddPage(L"no window", 9, &none), -1);
    EXPECT_EQ(t.tabs.GetItemCount(), 3);
    EXPECT_EQ(t.tabs.GetPageCount(), 3);

    struct Case {
        int index;
        BOOL result;
        // Selecting the current page again succeeds, while an index out of range returns FALSE and
        // leaves the shown page alone.
        int shown;
    } selects[] = {{2, TRUE, 2}, {2, TRUE, 2}, {3, FALSE, 2}, {-1, FALSE, 2}, {1, TRUE, 1}};
    for (const auto& c : selects) {
        EXPECT_EQ(t.tabs.SelectPage(c.index), c.result) << c.index;
        EXPECT_EQ(t.shownPage(), c.shown) << c.index;
    }
    EXPECT_FALSE(t.tabs.SetPageTitle(3, L"x"));
    EXPECT_TRUE(t.tabs.SetPageTitle(0, L"renamed"));

    // Deleting the selected middle tab selects the next one first; the selected last tab
    // gives way to the one before; the only tab leaves nothing selected.
    EXPECT_FALSE(t.tabs.DeletePage(3));
    EXPECT_TRUE(t.tabs.DeletePage(1));
    // The old page 2 was selected and then moved down to index 1 when the tab before it went, so
    // the selection still reads 1.
    EXPECT_EQ(t.tabs.GetCurSel(), 1);
    EXPECT_EQ(t.tabs.GetPage(1), t.pages[2].get());
    EXPECT_FALSE(t.pages[1]->IsWindowVisible());
    EXPECT_TRUE(t.pages[2]->IsWindowVisible());
    EXPECT_TRUE(t.tabs.DeletePage(1));
    EXPECT_EQ(t.tabs.GetCurSel(), 0);
    EXPECT_TRUE(t.pages[0]->IsWindowVisible());
    EXPECT_TRUE(t.tabs.DeletePage(0));
    EXPECT_EQ(t.tabs.GetItemCount(), 0);
    EXPECT_EQ(t.tabs.GetCurSel(), -1);
    EXPECT_EQ(t.shownPage(), -1);
}

TEST(DialogTabCtrl, SwitchingTabsRestoresTheFocus) {
    Tabs t(0, 2);
    pumpPending();
    ::SetFocus(::GetDlgItem(t.pages[0]->m_hWnd, 12));
    // Leaving a page must record which of its controls had the focus: here field 12, which is not
    // the first child and so cannot be mistaken for the default.
    t.tabs.SelectPage(1);
    EXPECT_EQ(::GetFocus(), ::GetWindow(t.pages[1]->m_hWnd, GW_CHILD));  // a new page's first child
    ::SetFocus(::GetDlgItem(t.pages[1]->m_hWnd, 12));
    // Back by a click on the first tab, as the user would.
    CRect tab;
    t.tabs.GetItemRect(0, &tab);
    dova::ui::injectClick(t.tabs.m_hWnd, tab.CenterPoint().x, tab.CenterPoint().y);
    pumpPending();
    EXPECT_EQ(t.tabs.GetCurSel(), 0);
    EXPECT_EQ(t.shownPage(), 0);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(t.pages[0]->m_hWnd, 12));
    t.tabs.SelectPage(1);
    // Page 1 now returns to field 12 as well, not to its first child as on its first showing.
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(t.pages[1]->m_hWnd, 12));
}

TEST(DialogTabCtrl, DestroyingTheControlDestroysThePageWindows) {
    auto t = std::make_unique<Tabs>(0, 2);
    // The handle is copied beforehand so that it can still be tested after the window is gone.
    HWND page = t->pages[1]->m_hWnd;
    t->tabs.DestroyWindow();
    EXPECT_FALSE(::IsWindow(page));
    EXPECT_EQ(t->tabs.GetPageCount(), 0);
}

namespace {
const DialogTemplate kBar{
    L"", 300, 40, WS_POPUP | WS_VISIBLE, 0, {{L"Edit", L"", 21, 5, 5, 100, 20, WS_TABSTOP}}};
}

// Sends four keys while the edit field has the focus. F5, B and space must reach the main window
// in that order, and A, which is no hot key, must end up in the field as a lower-case letter
// because Shift is not held.
TEST(TessiSubDlg, HotKeysGoToTheMainWindowNotToTheFocusedControl) {
    RecordingMainWindow main;
    CTessiSubDlg bar(&kBar, &main);
    ASSERT_TRUE(bar.Create(&kBar));
    pumpPending();
    HWND edit = ::GetDlgItem(bar.m_hWnd, 21);
    ::SetFocus(edit);
    for (int vk : {VK_F5, int('B'), int('A'), VK_SPACE}) dova::ui::injectKeyPress(vk);
    pumpPending();
    EXPECT_EQ(main.keys, (std::vector<WPARAM>{VK_F5, 'B', VK_SPACE}));
    // The edit field saw only the key that is not the main window's.
    CString text;
    bar.GetDlgItemText(21, text);
    EXPECT_EQ(text, CString(L"a"));
    bar.DestroyWindow();
    EXPECT_FALSE(bar.IsWindowVisible());

    // Without a main window keys pass unchanged.
    CTessiSubDlg lone(&kBar, nullptr);
    ASSERT_TRUE(lone.Create(&kBar));
    ::SetFocus(::GetDlgItem(lone.m_hWnd, 21));
    // The same B that was taken away above is now typed into the field, as there is no main window
    // to receive it.
    dova::ui::injectKeyPress('B');
    pumpPending();
    lone.GetDlgItemText(21, text);
    EXPECT_EQ(text, CString(L"b"));
    lone.DestroyWindow();
}
