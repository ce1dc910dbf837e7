/*
 * Tests the grid control through a parent window that records its notifications and paints its
 * items, and through injected mouse input. The fixture creates the parent first, then the grid,
 * and fills it with numbered items so that results can be traced back. The cases cover layout, hit
 * testing, insertion, scrolling, selection, destruction, unusable shapes and tooltip text. Input
 * and repaint messages are pumped before results that depend on them are checked.
 */
#include "controls/ArrayCtrl.h"

#include <gtest/gtest.h>

#include "SkinFixture.h"

using dova::ui::pumpPending;

namespace {

const DialogTemplate kHost{L"host", 400, 400, WS_POPUP | WS_VISIBLE, 0, {}};

// The parent: records every notification and paints item i in colour 0x0000i0 + 1.
struct Parent : CDialog {
    struct Seen {
        UINT code;
        UINT_PTR id;
        int item, state, row, column;
        void* data;
    };
    std::vector<Seen> seen;
    std::wstring tip = L"tip";
    Parent() : CDialog(&kHost) { Create(&kHost); }
    ~Parent() override { DestroyWindow(); }
    BOOL OnNotify(WPARAM, LPARAM lp, LRESULT* result) override {
        auto* n = reinterpret_cast<ArrayCtrlNotify*>(lp);
        // Only the common header may be read until the code is known; higher codes are not the
        // grid's own and are left to others.
        if (n->hdr.code > ACN_DELETEITEM) return FALSE;
        seen.push_back({n->hdr.code, n->hdr.idFrom, n->item, n->state, n->row, n->column, n->itemData});
        if (n->hdr.code == ACN_DRAWITEM) {
            // The rectangle starts at (0, 0) for every item, so the grid must hand over a DC whose
            // origin is already at the item's corner. The pixel checks rely on this.
            RECT rc{0, 0, n->itemWidth, n->itemHeight};
            HBRUSH b = CreateSolidBrush(RGB(0, static_cast<BYTE>(n->item + 1), 0));
            FillRect(n->dc->m_hDC, &rc, b);
            DeleteObject(b);
        }
        if (n->hdr.code == ACN_TOOLTIPTEXT) {
            // Copies at most kArrayTipTextMax characters and writes no terminator, so ending the
            // text is left to the control.
            size_t k = std::min<size_t>(tip.size(), kArrayTipTextMax);
            std::wmemcpy(n->text, tip.c_str(), k);
        }
        if (result) *result = 0;
        return TRUE;
    }
    // Lists the items named in notifications of one code, in order of arrival and with repeats
    // kept, so tests can check both order and number.
    std::vector<int> items(UINT code) const {
        std::vector<int> out;
        for (const auto& s : seen)
            if (s.code == code) out.push_back(s.item);
        return out;
    }
};

// The parent is declared before the grid, so it is built first and destroyed last, and can still
// receive what the grid sends while closing.
struct Grid {
    Parent parent;
    CArrayCtrl grid;
    Grid(int bits, int w, int h, int items, int itemSize = 50) {
        grid.SetControlId(77);
        grid.SetStyleBits(bits);
        grid.SetItemSize(itemSize, itemSize);
        EXPECT_TRUE(grid.CreateControl(WS_CHILD | WS_VISIBLE, CRect(0, 0, w, h), &parent, 77));
        grid.SetRedraw(FALSE);
        // Position -2 appends. Item i carries i + 100, so item 3 holds 103 and never looks like a
        // null pointer.
        for (int i = 0; i < items; ++i)
            grid.InsertItemData(-2, reinterpret_cast<void*>(static_cast<intptr_t>(i + 100)));
        grid.SetRedraw(TRUE);
    }
    // Injected input uses screen coordinates, so the client point is converted first. Button 0 is
    // the left one and 1 the right; pumping delivers the press and release before the caller
    // checks anything.
    void click(int x, int y, int button = 0) {
        CPoint p(x, y);
        grid.ClientToScreen(&p);
        dova::ui::injectMouseButton(button, true, p.x, p.y);
        dova::ui::injectMouseButton(button, false, p.x, p.y);
        pumpPending();
    }
    // Reads the grid's back buffer, so the check does not depend on what reaches the screen.
    std::uint32_t pixel(int x, int y) { return GetPixel(grid.GetBackBuffer()->GetSafeHdc(), x, y); }
};

}  // namespace

TEST(ArrayCtrl, ShapeTotalsAndHits) {
    Grid g(ACS_FRAMES | ACS_ITEMDATA, 160, 100, 10);
    EXPECT_EQ(g.grid.GetColumns(), 3);  // 160 / 51
    EXPECT_EQ(g.grid.GetRows(), 4);
    // Each 50 pixel item takes 51 with its frame, plus one closing line: 3 * 51 + 1 = 154 wide.
    // Ten items in 3 columns need 4 rows, 4 * 51 + 1 = 205 high.
    EXPECT_EQ(g.grid.GetTotalWidth(), 154);
    EXPECT_EQ(g.grid.GetTotalHeight(), 205);
    struct Case {
        int x, y, item;
    } hits[] = {
        {0, 0, 0},  // the gap left of the first column belongs to column 0
        {1, 1, 0},     {51, 1, 0},    {52, 1, 1}, {120, 60, 5}, {155, 10, -1},  // past the last column
        {150, 100, 5},                                                          // the bottom edge is inside
        {161, 10, -1}, {10, 101, -1},
    };
    // Column and row follow from (x - 1) / 51 and (y - 1) / 51. Thus x = 51 is still column 0 and
    // 52 starts column 1; (120, 60) is column 2, row 1, so item 1 * 3 + 2 = 5.
    for (const auto& c : hits) EXPECT_EQ(g.grid.HitTest(c.x, c.y), c.item) << c.x << "," << c.y;
    EXPECT_EQ(g.grid.GetItemRow(7), 2);
    EXPECT_EQ(g.grid.GetItemColumn(7), 1);
    EXPECT_EQ(g.grid.GetItemRow(10), -1);
    EXPECT_EQ(g.grid.GetItemData(3), reinterpret_cast<void*>(103));
    EXPECT_EQ(g.grid.GetItemData(10), nullptr);
    // Items in view were painted by the parent into the picture, framed in the frame colour.
    EXPECT_EQ(g.pixel(25, 25) & 0xFFFFFF, RGB(0, 1, 0));
    EXPECT_EQ(g.pixel(76, 25) & 0xFFFFFF, RGB(0, 2, 0));
    EXPECT_EQ(g.pixel(0, 25) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(g.grid.GetItemState(0), ACIS_VISIBLE);
    // Item 9 is in row 3, which starts at about 153, below the 100 pixel high window.
    EXPECT_EQ(g.grid.GetItemState(9), ACIS_HIDDEN);
}

// The new item holds 9 and shows where it landed among 1, 2, 3. Position -1 means the front and -2
// the end, while 0 puts it after item 0. A position equal to the count appends; 5 and -3 are
// refused and leave the count at 3.
TEST(ArrayCtrl, InsertPositions) {
    struct Case {
        int position;
        int count;
        std::vector<intptr_t> data;
    } cases[] = {
        {5, 3, {1, 2, 3}},    {-1, 4, {9, 1, 2, 3}}, {-2, 4, {1, 2, 3, 9}},
        {3, 4, {1, 2, 3, 9}}, {0, 4, {1, 9, 2, 3}},  {-3, 3, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        Grid g(ACS_ITEMDATA, 200, 200, 0);
        for (intptr_t v : {1, 2, 3}) g.grid.InsertItemData(-2, reinterpret_cast<void*>(v));
        g.grid.InsertItemData(c.position, reinterpret_cast<void*>(intptr_t{9}));
        EXPECT_EQ(g.grid.GetItemCount(), c.count) << c.position;
        std::vector<intptr_t> data;
        for (int i = 0; i < g.grid.GetItemCount(); ++i)
            data.push_back(reinterpret_cast<intptr_t>(g.grid.GetItemData(i)));
        EXPECT_EQ(data, c.data) << c.position;
    }
    // Without item data the position is ignored and there is no data.
    Grid plain(0, 200, 200, 0);
    plain.grid.InsertItemData(5, reinterpret_cast<void*>(intptr_t{9}));
    EXPECT_EQ(plain.grid.GetItemCount(), 1);
    EXPECT_EQ(plain.grid.GetItemData(0), nullptr);
}

// The cases build on each other, as each starts from the position the last one left. The page down
// goes from 100 towards 200 and stops at 106, and the page up then gives 106 - 100 = 6. SB_BOTTOM
// goes to 205 - 100 = 105, one less than the limit for paging and dragging.
TEST(ArrayCtrl, ScrollingClampsToTheGrid) {
    Grid g(ACS_FRAMES, 160, 100, 10);
    struct Case {
        UINT code;
        UINT pos;
        int expected;
    } cases[] = {
        {SB_BOTTOM, 0, 105},       {SB_TOP, 0, 0},
        {SB_LINEDOWN, 0, 52},      {SB_LINEUP, 0, 0},
        {SB_THUMBTRACK, 100, 100}, {SB_PAGEDOWN, 0, 106},  // 200 would leave the grid: 205 - 100 + 1
        {SB_PAGEUP, 0, 6},         {SB_THUMBTRACK, 5000, 106},
    };
    for (const auto& c : cases) {
        g.grid.SendMessage(WM_VSCROLL, MAKEWPARAM(c.code, c.pos), 0);
        EXPECT_EQ(g.grid.GetVPos(), c.expected) << c.code << " " << c.pos;
    }
    // Widening the window shortens the grid: the position steps down until it fits, and
    // goes to 0 once the whole grid fits.
    g.grid.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 0);
    g.grid.MoveWindow(0, 0, 262, 100);  // 5 columns, 2 rows: 103 high
    EXPECT_EQ(g.grid.GetTotalHeight(), 103);
    EXPECT_EQ(g.grid.GetVPos(), 100);   // not above the total: unchanged
    g.grid.MoveWindow(0, 0, 520, 100);  // 10 columns, one row: 52 high, fits
    EXPECT_EQ(g.grid.GetVPos(), 0);
}

TEST(ArrayCtrl, MouseSelectsAndNotifies) {
    Grid g(ACS_FRAMES | ACS_ITEMDATA, 160, 100, 10);
    pumpPending();
    // Notifications from creation and first painting are pumped and dropped, so only those caused
    // by the clicks remain.
    g.parent.seen.clear();
    g.click(60, 10);  // item 1
    EXPECT_EQ(g.grid.GetSelected(), 1);
    g.click(120, 60, 1);  // right button on item 5
    EXPECT_EQ(g.grid.GetSelected(), 5);
    g.click(10, 99);  // row 1 column 0: item 3 (a partly filled row is row 3)
    g.grid.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    // With the grid scrolled to 105, y = 99 is 204 in the grid, row 3. Column 2 there would be
    // item 11, but the last one is 9.
    g.click(120, 99);  // row 3 column 2: past the last item: nothing, selection cleared
    EXPECT_EQ(g.grid.GetSelected(), -1);
    std::vector<std::tuple<UINT, int, int, int, int>> mouse;
    for (const auto& s : g.parent.seen)
        if (s.code <= ACN_LBUTTONDBLCLK) mouse.emplace_back(s.code, s.item, s.state, s.row, s.column);
    using T = std::tuple<UINT, int, int, int, int>;
    // The click beside the items is reported too, with item, row and column -1 and state 0; the
    // clicks on items carry state 1.
    EXPECT_EQ(mouse, (std::vector<T>{T{ACN_LBUTTONDOWN, 1, 1, 0, 1}, T{ACN_RBUTTONDOWN, 5, 1, 1, 2},
                                     T{ACN_LBUTTONDOWN, 3, 1, 1, 0}, T{ACN_LBUTTONDOWN, -1, 0, -1, -1}}));
    // A selection change repaints two items, not the whole grid.
    g.parent.seen.clear();
    // The position is still 105, so this hits row (115 - 1) / 51 = 2, item 6. Nothing was selected
    // before.
    g.click(10, 10);
    EXPECT_LE(g.parent.items(ACN_DRAWITEM).size(), 2u);
}

TEST(ArrayCtrl, DestroyNotifiesEachItemInOrder) {
    auto g = std::make_unique<Grid>(ACS_ITEMDATA, 160, 100, 4);
    g->parent.seen.clear();
    g->grid.DestroyWindow();
    // Each item is announced once, from first to last, so a parent can release the data attached
    // to it.
    EXPECT_EQ(g->parent.items(ACN_DELETEITEM), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(g->parent.seen.front().data, reinterpret_cast<void*>(100));
}

TEST(ArrayCtrl, UnusableShapesLeaveTheLayoutInvalid) {
    struct Case {
        int bits, columns, rows, itemSize;
    } cases[] = {
        {ACS_FIXEDCOLUMNS, 0, 0, 50},  // a fixed count of 0
        {ACS_FIXEDROWS, 0, 0, 50},
        {0, 0, 0, 0},  // items of size 0
    };
    for (const auto& c : cases) {
        Parent parent;
        CArrayCtrl grid;
        grid.SetStyleBits(c.bits);
        grid.SetItemSize(c.itemSize, c.itemSize);
        grid.SetColumns(c.columns);
        grid.SetRows(c.rows);
        ASSERT_TRUE(grid.CreateControl(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 1));
        // Items are still accepted when no layout can be worked out; the grid then reports it as
        // invalid and finds no item at any point.
        for (int i = 0; i < 3; ++i) grid.InsertItemData(-2, nullptr);
        EXPECT_FALSE(grid.IsLayoutValid());
        EXPECT_EQ(grid.HitTest(5, 5), -1);
    }
    // Fixed shapes: 3 columns give 4 rows for 10 items; 2 rows give 5 columns.
    Parent parent;
    CArrayCtrl grid;
    grid.SetStyleBits(ACS_FIXEDROWS);
    grid.SetRows(2);
    grid.SetItemSize(10, 10);
    ASSERT_TRUE(grid.CreateControl(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 1));
    for (int i = 0; i < 10; ++i) grid.InsertItemData(-2, nullptr);
    // Only the row count is fixed, so the columns follow from the items: 10 in 2 rows make 5.
    EXPECT_EQ(grid.GetColumns(), 5);
    EXPECT_EQ(grid.GetRows(), 2);
}

TEST(ArrayCtrl, TooltipTextComesFromAnOwnedBuffer) {
    Grid g(ACS_TOOLTIPS | ACS_ITEMDATA, 160, 100, 3);
    ASSERT_NE(g.grid.GetToolTip(), nullptr);
    g.parent.tip = std::wstring(5000, L'x');  // far longer than the 80 of the fixed field
    // The mouse is put over item 0 first, so the hand-made request below has an item to ask about.
    CPoint p(10, 10);
    g.grid.ClientToScreen(&p);
    dova::ui::injectMouseMove(p.x, p.y);
    pumpPending();
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = g.grid.GetToolTip()->m_hWnd;
    info.hdr.idFrom = 77;
    info.hdr.code = TTN_NEEDTEXTW;
    g.grid.SendMessage(WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::wcslen(info.lpszText), static_cast<size_t>(kArrayTipTextMax));
    // The parent was asked exactly once, for the item under the mouse.
    EXPECT_EQ(g.parent.items(ACN_TOOLTIPTEXT), (std::vector<int>{0}));
}
