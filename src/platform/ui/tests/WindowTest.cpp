/*
 * Exercises the Win32-style window calls: creation and teardown, coordinates, message order,
 * input, painting, presented frames and scroll bars. The tests that look at messages build a small
 * window tree, clear the Recorder's log, act, pump the queue and compare the log with the expected
 * order. The log is shared by the windows of all tests, so the clear sits right before the action
 * to keep earlier messages out. makeTop places its window at (100, 100) on the screen, and the
 * injected mouse moves and button presses count in screen coordinates. Tests that depend on time
 * install a ManualClock and remove it before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "UiTestUtil.h"
#include "base/Clock.h"
#include "ui/WindowFrame.h"

using dova::ui::pumpPending;

TEST(Windows, CreationAndDestructionOrder) {
    Recorder::clear();
    HWND top = makeTop();
    ASSERT_TRUE(IsWindow(top));
    // messagesOf keeps only the listed messages, in the order they arrived, so others sent during
    // creation do not disturb the comparison.
    EXPECT_EQ(Recorder::messagesOf(top, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    // The tree is three levels deep, top > a > b, so the teardown below can tell parent-first from
    // child-first order and IsChild has a grandchild to find.
    HWND a = makeChild(top, 10, 0, 0, 50, 50);
    HWND b = makeChild(a, 11, 0, 0, 10, 10);
    EXPECT_EQ(GetParent(b), a);
    EXPECT_EQ(GetDlgItem(top, 10), a);
    EXPECT_EQ(GetDlgCtrlID(b), 11);
    EXPECT_TRUE(IsChild(top, b));
    Recorder::clear();
    ASSERT_TRUE(DestroyWindow(top));
    // WM_DESTROY parent first, WM_NCDESTROY children first.
    EXPECT_EQ(Recorder::windowsOf(WM_DESTROY), (std::vector<HWND>{top, a, b}));
    // A parent gets its WM_NCDESTROY only after its descendants have had theirs, so state a parent
    // frees in that message is still there while its children go.
    EXPECT_EQ(Recorder::windowsOf(WM_NCDESTROY), (std::vector<HWND>{b, a, top}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_FALSE(PostMessageW(a, WM_USER, 0, 0));
    // A dead handle answers 0. A live Recorder window gives this message a nonzero answer (21
    // brings 42 in the cross-thread test), so 0 shows that no procedure ran.
    EXPECT_EQ(SendMessageW(a, WM_USER + 1, 3, 0), 0);
}

TEST(Windows, GeometryAndCoordinates) {
    HWND top = makeTop(300, 200);
    HWND c = makeChild(top, 1, 10, 20, 100, 50, L"Recorder", WS_CHILD | WS_VISIBLE | WS_BORDER);
    RECT wr, cr;
    GetWindowRect(c, &wr);
    // Screen position is the parent's origin plus the child's offset: 100 + 10 = 110 across and
    // 100 + 20 = 120 down. The window rectangle includes the border, so the border adds nothing
    // here.
    EXPECT_EQ(wr.left, 110);
    EXPECT_EQ(wr.top, 120);
    GetClientRect(c, &cr);
    EXPECT_EQ(cr.right, 98);  // one-pixel border on each side
    POINT p{0, 0};
    ClientToScreen(c, &p);
    // The client origin lies inside the border: 100 + 10 + 1 = 111 and 100 + 20 + 1 = 121.
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 121);
    POINT q{5, 5};
    MapWindowPoints(c, top, &q, 1);
    // From c to its parent the screen origin drops out: 5 + 1 (border) + 10 (offset) = 16.
    EXPECT_EQ(q.x, 16);
    // c covers 110 to 210 across and 120 to 170 down on the screen, so (150, 150) hits it while
    // (105, 105) falls on the bare parent.
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), c);
    EXPECT_EQ(WindowFromPoint(POINT{105, 105}), top);
    ShowWindow(c, SW_HIDE);
    // A hidden child is passed over in hit testing, and the same point now finds the parent.
    EXPECT_EQ(WindowFromPoint(POINT{150, 150}), top);
    DestroyWindow(top);
}

TEST(Messages, PostedBeforePaintBeforeTimer) {
    dova::ManualClock clock(1000);
    dova::ui::setClock(&clock);
    HWND top = makeTop();
    pumpPending();
    Recorder::clear();
    // The three requests are made in the reverse of the order expected below: timer, paint, post.
    // The result can therefore come only from the queue's priorities and not from the order of the
    // calls.
    SetTimer(top, 7, 100, nullptr);
    InvalidateRect(top, nullptr, TRUE);
    PostMessageW(top, WM_USER + 5, 0, 0);
    // The timer set at 1000 is due at 1100. At 1150 it is ready together with the paint and the
    // posted message, so all three compete in one pump.
    clock.advance(150);
    pumpPending();
    auto seen = Recorder::messagesOf(top, {WM_USER + 5, WM_PAINT, WM_TIMER});
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 5, WM_PAINT, WM_TIMER}));
    // The timer fires once per period, however late the loop runs.
    Recorder::clear();
    // From 1150 to 1500 several periods of 100 pass, yet they merge into one WM_TIMER. The second
    // pump at the same time must add nothing, and the next 100 brings the next one.
    clock.advance(350);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(top, {WM_TIMER}).size(), 1u);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(top, {WM_TIMER}).size(), 1u);
    clock.advance(100);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(top, {WM_TIMER}).size(), 2u);
    // After KillTimer even ten periods of waiting leave the count at 2.
    KillTimer(top, 7);
    clock.advance(1000);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(top, {WM_TIMER}).size(), 2u);
    DestroyWindow(top);
    // The clock is a local of this test, so the UI layer must let go of its address before the
    // function returns.
    dova::ui::setClock(nullptr);
}

TEST(Messages, SendAcrossThreadsBlocksUntilHandled) {
    HWND top = makeTop();
    // Starts at -1 so that an answer that never arrived cannot pass for a real one.
    std::atomic<LRESULT> answer{-1};
    std::atomic<bool> returned{false};
    std::thread other([&] {
        // SendMessageW blocks this thread until the window's own thread has run the procedure. The
        // post after it therefore cannot be queued before the answer is in.
        answer = SendMessageW(top, WM_USER + 1, 21, 0);
        PostMessageW(top, WM_USER + 2, 0, 0);
        returned = true;
    });
    // The sender waits for this thread's loop; nothing is answered until we pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned);
    MSG m;
    for (int i = 0; i < 200 && !returned; ++i) {
        // Peeking lets the layer run messages sent from other threads. PM_NOREMOVE leaves the
        // posted WM_USER + 2 in the queue, where the GetMessageW loop below must still find it.
        // The loop gives up after 200 rounds of 5 ms, about one second.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    other.join();
    EXPECT_EQ(answer, 42);
    // A GetMessage loop gets the posted one.
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    while (m.message != WM_USER + 2) ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    // The loop above drops whatever else is waiting until the posted message comes, and the
    // message still carries the window it was posted to.
    EXPECT_EQ(m.hwnd, top);
    DestroyWindow(top);
}

TEST(Messages, QuitEndsGetMessage) {
    PostQuitMessage(3);
    MSG m;
    // GetMessageW returns 0 for WM_QUIT, which is what ends a usual message loop; the exit code
    // given to PostQuitMessage travels in wParam. Taking the message here also keeps it from
    // ending a loop in a later test.
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST(Input, FocusActivationAndDeactivation) {
    HWND a = makeTop(100, 100);
    HWND b = CreateWindowExW(0, L"Recorder", L"b", WS_POPUP | WS_VISIBLE, 400, 100, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    HWND ca = makeChild(a, 1, 0, 0, 50, 50);
    // The window created visible last is the active one, so the SetFocus below has to take
    // activation away from b.
    EXPECT_EQ(GetActiveWindow(), b);
    Recorder::clear();
    // Focusing a child activates the top-level window above it: a becomes active although only ca
    // was named.
    SetFocus(ca);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), ca);
    auto bm = Recorder::messagesOf(b, {WM_ACTIVATE, WM_KILLFOCUS});
    ASSERT_FALSE(bm.empty());
    // b hears that it is deactivated before it hears of any lost focus.
    EXPECT_EQ(bm.front(), WM_ACTIVATE);
    {
        // The lock covers this walk over the log and is released at the end of the block, before
        // the next Recorder calls.
        std::lock_guard<std::mutex> g(Recorder::lock());
        for (auto& e : Recorder::log()) {
            if (e.hwnd == b && e.msg == WM_ACTIVATE) {
                // The low word of wParam holds the activation state. Since the log was cleared
                // while b was active, the WM_ACTIVATE it gets from SetFocus must say WA_INACTIVE.
                EXPECT_EQ(LOWORD(e.wp), WA_INACTIVE);
            }
        }
    }
    EXPECT_EQ(Recorder::messagesOf(ca, {WM_SETFOCUS}).size(), 1u);
    // A click on b activates it and ca loses focus.
    Recorder::clear();
    // b spans 400 to 500 across and 100 to 200 down, so (450, 150) is its middle. Button 0 arrives
    // as the left button.
    dova::ui::injectMouseButton(0, true, 450, 150);
    dova::ui::injectMouseButton(0, false, 450, 150);
    pumpPending();
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(Recorder::messagesOf(ca, {WM_KILLFOCUS}).size(), 1u);
    EXPECT_EQ(Recorder::messagesOf(b, {WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    DestroyWindow(a);
    DestroyWindow(b);
}

// A key for a window whose box is open reaches nobody, and a line says so once per press.
TEST(Input, AKeyForAWindowHeldByItsBoxIsToldNotTaken) {
    HWND a = makeTop(100, 100);
    HWND ca = makeChild(a, 1, 0, 0, 50, 50);
    SetFocus(ca);
    EnableWindow(a, FALSE);  // as a box does to its owner
    Recorder::clear();
    testing::internal::CaptureStdout();
    dova::ui::injectKey(VK_TAB, true);
    dova::ui::injectKey(VK_TAB, false);
    pumpPending();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Recorder::messagesOf(ca, {WM_KEYDOWN, WM_KEYUP}).empty());
    // The whole output is compared, so a second line for the release would fail the test. VK_TAB
    // is 9, printed as 0x09.
    EXPECT_EQ(out, "[UI] key 0x09 not taken: the focus \"top\" is held by its box\n");
    EnableWindow(a, TRUE);
    SetFocus(ca);  // a disabled window gives its focus up
    Recorder::clear();
    dova::ui::injectKey(VK_TAB, true);
    dova::ui::injectKey(VK_TAB, false);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(ca, {WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    DestroyWindow(a);
}

TEST(Input, MouseLeaveAndHover) {
    dova::ManualClock clock(0);
    dova::ui::setClock(&clock);
    HWND top = makeTop(200, 200);
    HWND c = makeChild(top, 1, 0, 0, 50, 50);
    // The mouse has to be over c before tracking is asked for; otherwise the leave notice would
    // come at once, as the end of this test shows.
    dova::ui::injectMouseMove(110, 110);  // over c
    pumpPending();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, c, 400};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    Recorder::clear();
    // The hover time is 400: at 399 nothing may come, and one more millisecond brings exactly one
    // WM_MOUSEHOVER.
    clock.advance(399);
    pumpPending();
    EXPECT_TRUE(Recorder::messagesOf(c, {WM_MOUSEHOVER}).empty());
    clock.advance(1);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_MOUSEHOVER}).size(), 1u);
    // c spans 100 to 150 on the screen, so (200, 200) is outside it but still inside top.
    dova::ui::injectMouseMove(200, 200);  // onto the parent
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_MOUSELEAVE}).size(), 1u);
    dova::ui::injectMouseMove(210, 210);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_MOUSELEAVE}).size(), 1u);  // once per request
    // Asking while the mouse is elsewhere gives the leave notice at once.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_MOUSELEAVE}).size(), 2u);
    DestroyWindow(top);
    dova::ui::setClock(nullptr);
}

TEST(Input, CaptureRoutesMouseAndDoubleClicks) {
    HWND top = makeTop(200, 200);
    HWND c = makeChild(top, 1, 0, 0, 50, 50);
    SetCapture(c);
    Recorder::clear();
    // The point is over top and outside c, so only the capture can bring the move to c.
    dova::ui::injectMouseMove(250, 250);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_MOUSEMOVE}).size(), 1u);
    ReleaseCapture();
    Recorder::clear();
    // Two clicks follow each other at the same point, so the second press arrives as
    // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN. The releases are left out of the
    // filter.
    dova::ui::injectClick(c, 5, 5);
    dova::ui::injectClick(c, 5, 5);
    pumpPending();
    EXPECT_EQ(Recorder::messagesOf(c, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
    DestroyWindow(top);
}

namespace {
// A child that paints only a red square in its middle: the rest shows its parent.
LRESULT transparentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Returning 1 claims the background is erased although nothing was drawn, which leaves the
    // parent's pixels in place.
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_PAINT) {
        // This message does not reach Recorder::proc, so it is logged by hand; without that the
        // paint-order checks would miss the child.
        Recorder::note(h, m, w, l);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH br = CreateSolidBrush(RGB(255, 0, 0));
        // Right and bottom edges are exclusive: the square covers pixels 4 and 5 each way.
        RECT r{4, 4, 6, 6};
        FillRect(dc, &r, br);
        DeleteObject(br);
        EndPaint(h, &ps);
        return 0;
    }
    return Recorder::proc(h, m, w, l);
}
}  // namespace

TEST(Painting, ParentFirstAndTransparentChildren) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = transparentProc;
    wc.lpszClassName = L"Transparent";
    // Both tests with transparent children register this name with the same procedure, so it does
    // not matter which of them runs first.
    RegisterClassW(&wc);
    HWND top = makeTop(20, 20);
    HWND c = makeChild(top, 1, 5, 5, 10, 10, L"Transparent");
    pumpPending();
    Recorder::clear();
    // Invalidating the child's area in the parent repaints both, parent first.
    RECT r{5, 5, 15, 15};
    InvalidateRect(top, &r, TRUE);
    pumpPending();
    EXPECT_EQ(Recorder::windowsOf(WM_PAINT), (std::vector<HWND>{top, c}));
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(top, px, w, h));
    ASSERT_EQ(w, 20);
    // Pixels are stored row by row; the mask drops the top byte so that only the colour is
    // compared.
    auto rgb = [&](int x, int y) { return px[y * w + x] & 0xFFFFFF; };
    std::uint32_t face = 0xF0F0F0;  // COLOR_BTNFACE
    EXPECT_EQ(rgb(0, 0), face);
    EXPECT_EQ(rgb(6, 6), face);       // transparent part of the child
    // The child sits at (5, 5), so its square starts at 5 + 4 = 9 in the parent. The point (6, 6)
    // is (1, 1) in the child, outside the square.
    EXPECT_EQ(rgb(9, 9), 0xFF0000u);  // its square at (4,4) in child coordinates
    DestroyWindow(top);
}

// A child that paints at once (a label redrawn with RDW_UPDATENOW) while its parent's
// own paint is still due is painted again after the parent: the parent, which does
// not clip its children, would cover it otherwise.
TEST(Painting, ChildPaintedBeforeItsParentIsPaintedAgainAfterIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = transparentProc;
    wc.lpszClassName = L"Transparent";
    RegisterClassW(&wc);
    HWND top = makeTop(20, 20);
    HWND c = makeChild(top, 1, 5, 5, 10, 10, L"Transparent");
    pumpPending();
    Recorder::clear();
    RECT r{0, 0, 20, 20};
    InvalidateRect(top, &r, TRUE);
    // RDW_UPDATENOW paints c inside this call, before the parent's pending paint is pumped. That
    // accounts for the first c in the expected order c, top, c.
    RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pumpPending();
    EXPECT_EQ(Recorder::windowsOf(WM_PAINT), (std::vector<HWND>{c, top, c}));
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(top, px, w, h));
    EXPECT_EQ(px[9 * w + 9] & 0xFFFFFF, 0xFF0000u) << "the child's square is covered";
    DestroyWindow(top);
}

TEST(Painting, FramesShowInWindowsAndSurviveRepaint) {
    HWND top = makeTop(20, 20);
    HWND view = makeChild(top, 1, 10, 0, 10, 10, L"DovaFrame");
    pumpPending();
    std::vector<std::uint32_t> frame(4, 0xFF00FF00u);
    // The frame is 2 x 2 pixels at four bytes each, hence 8 bytes a row, and is stretched over the
    // 10 x 10 view.
    ASSERT_TRUE(dova::ui::presentFrame(view, {2, 2, 8, dova::ui::PixelFormat::BGRA32, false}, frame.data()));
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::readWindowPixels(view, px, w, h));
    EXPECT_EQ(w, 10);
    // Index 55 is row 5, column 5 in a picture 10 wide, near the middle of the view.
    EXPECT_EQ(px[55] & 0xFFFFFF, 0x00FF00u);
    // No new frame is presented after this, so the green found below must come from a frame the
    // layer kept.
    InvalidateRect(top, nullptr, TRUE);
    pumpPending();
    ASSERT_TRUE(dova::ui::readWindowPixels(top, px, w, h));
    // Column 15 of the parent is column 5 of the view, which starts at 10. Column 5 lies left of
    // the view and keeps the background colour.
    EXPECT_EQ(px[5 * 20 + 15] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px[5 * 20 + 5] & 0xFFFFFF, 0xF0F0F0u);
    DestroyWindow(top);
}

// A small window over a larger one (the camera preview over the scene view): the larger
// window's frames, presented many times a second, leave the one on top showing, also when
// it gets no new frames (its source stopped); hidden, it leaves its place to the frames.
TEST(Painting, PresentedFramesLeaveTheWindowOnTopShowing) {
    HWND top = makeTop(40, 30);
    HWND scene = makeChild(top, 1, 0, 0, 40, 30, L"DovaFrame");
    HWND preview = makeChild(top, 2, 0, 0, 10, 10, L"DovaFrame");  // the later child is on top
    pumpPending();
    const std::vector<std::uint32_t> blue(4, 0xFF0000FFu), green(4, 0xFF00FF00u);
    const dova::ui::FrameDesc desc{2, 2, 8, dova::ui::PixelFormat::BGRA32, false};
    ASSERT_TRUE(dova::ui::presentFrame(preview, desc, blue.data()));
    auto shown = [&](int x, int y) {
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(dova::ui::readWindowPixels(top, px, w, h));
        // A picture of another size would make the index invalid; 0xDEAD stands in then and equals
        // none of the colours expected below.
        return px.size() == 40u * 30u ? px[static_cast<size_t>(y * w + x)] & 0xFFFFFF : 0xDEADu;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dova::ui::presentFrame(scene, desc, green.data()));
    // (5, 5) lies in both windows and (20, 20) in the scene alone, so the pair shows that the
    // scene's frames arrive without covering the preview.
    EXPECT_EQ(shown(5, 5), 0x0000FFu) << "the preview is covered by the scene's frame";
    EXPECT_EQ(shown(20, 20), 0x00FF00u);
    InvalidateRect(top, nullptr, TRUE);
    pumpPending();
    EXPECT_EQ(shown(5, 5), 0x0000FFu) << "a repaint shows what the presents showed";
    ShowWindow(preview, SW_HIDE);
    pumpPending();
    ASSERT_TRUE(dova::ui::presentFrame(scene, desc, green.data()));
    EXPECT_EQ(shown(5, 5), 0x00FF00u);
    DestroyWindow(top);
}

TEST(Input, ScrollBarPressesBecomeScrollMessages) {
    HWND top = makeTop(200, 200);
    HWND c = makeChild(top, 1, 0, 0, 100, 100, L"Recorder", WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    RECT cr;
    GetClientRect(c, &cr);
    // The vertical bar is taken out of the client area, on the right.
    EXPECT_EQ(cr.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    // The range is 0 to 99 with a page of 10 and position 0, which puts the thumb at the top of
    // the bar.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS | SIF_PAGE, 0, 99, 10, 0, 0};
    SetScrollInfo(c, SB_VERT, &si, TRUE);
    Recorder::clear();
    // The bar lies just past c's client edge. c sits at (0, 0) in top without a border, so top's
    // client coordinates serve for both. Height 95 of 100 falls on the lower arrow.
    POINT arrowDown{cr.right + 5, 95};
    ClientToScreen(top, &arrowDown);
    dova::ui::injectMouseButton(0, true, arrowDown.x, arrowDown.y);
    dova::ui::injectMouseButton(0, false, arrowDown.x, arrowDown.y);
    // Height 60 is between the thumb and the lower arrow, so this press asks for a page and not a
    // line.
    POINT track{cr.right + 5, 60};
    ClientToScreen(top, &track);
    dova::ui::injectMouseButton(0, true, track.x, track.y);
    pumpPending();
    std::vector<WORD> codes;
    {
        std::lock_guard<std::mutex> g(Recorder::lock());
        for (auto& e : Recorder::log())
            if (e.hwnd == c && e.msg == WM_VSCROLL) codes.push_back(LOWORD(e.wp));
    }
    EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEDOWN, SB_PAGEDOWN}));
    // SetScrollPos returns the position before the call. It is still 0, because the scroll
    // messages only ask and the window itself has to move the thumb.
    EXPECT_EQ(SetScrollPos(c, SB_VERT, 500, TRUE), 0);
    // 99 - 10 + 1 = 90 is the last position at which a full page still fits the range.
    EXPECT_EQ(GetScrollPos(c, SB_VERT), 90);  // held at max - page + 1
    DestroyWindow(top);
}
