// Popup tracking: an open menu runs its own loop and owns mouse and keyboard until
// an item is chosen, the mouse is pressed outside it or Escape (Alt, F10) dismisses
// it; other messages keep being dispatched. The menu bar, the system menu and
// TrackPopupMenu all open their popups through one tracker.
#include <algorithm>
#include <cwctype>

#include "ControlUtil.h"
#include "InputState.h"
#include "MenuData.h"
#include "ui/ProgramEnd.h"

namespace dova::ui::detail {
namespace {
// A caller builds a MenuTracker, opens the first popup or highlights a bar item, and then calls
// run, which offers each message to handle and dispatches what handle does not consume. The mouse,
// key and character handlers grow or shrink m_stack, the chain of open popups, or set m_done and
// m_chosen to end the loop. The popup windows decide nothing themselves: they paint from a
// PopupState into which the tracker copies the hot item. Menu contents are looked up by handle
// under uiLock at each use, so an owner may change or destroy a menu between messages. Measuring,
// painting and hit testing share the same row heights and 2-pixel top margin and must stay in
// step.
struct PopupState : ControlData {
    HMENU menu = nullptr;
    int hot = -1;
};
constexpr int kItemH = 22, kSepH = 8;

// The y of a row inside the popup, found by adding up the rows above it. For item, separator, item
// the tops are 2, 24 and 32. An index past the end gives the bottom of the last row.
int itemTop(Menu* m, int index) {
    int top = 2;
    for (int i = 0; i < index && i < static_cast<int>(m->items.size()); ++i)
        top += (m->items[static_cast<size_t>(i)].flags & MF_SEPARATOR) ? kSepH : kItemH;
    return top;
}
// The inverse of itemTop: walks the rows until one contains y. With item, separator, item, y = 30
// falls in 24..31 and gives index 1. A y in the top or bottom margin gives -1. Separators are
// returned like other rows, so callers have to test the flags.
int itemAt(Menu* m, int y) {
    int top = 2;
    for (size_t i = 0; i < m->items.size(); ++i) {
        int h = (m->items[i].flags & MF_SEPARATOR) ? kSepH : kItemH;
        if (y >= top && y < top + h) return static_cast<int>(i);
        top += h;
    }
    return -1;
}

// The items top to bottom: separators as lines, the hot item highlighted, checks as a
// square, accelerators right-aligned, submenus with an arrow.
void paintPopup(HWND h, HDC dc, PopupState* d) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    DOVA_UI_LOCK;
    // The lock stays held to the end because m points into the shared table. If the menu is gone,
    // m is null and just the background and frame are drawn.
    Menu* m = findMenu(d->menu);
    int top = 2;
    for (size_t i = 0; m && i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.flags & MF_SEPARATOR) {
            // A line one pixel high, 4 pixels down in the 8-pixel separator row.
            RECT s{4, top + kSepH / 2, r.right - 4, top + kSepH / 2 + 1};
            FillRect(dc, &s, GetSysColorBrush(COLOR_BTNSHADOW));
            top += kSepH;
            continue;
        }
        RECT ir{2, top, r.right - 2, top + kItemH};
        bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        COLORREF fg;
        // A grayed item can be hot, since keyboard and mouse both move onto it, but it is drawn
        // without the highlight.
        if (static_cast<int>(i) == d->hot && !grey) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
        } else {
            fg = GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
        }
        SetTextColor(dc, fg);
        if (it.flags & MF_CHECKED) {
            // An 8 by 8 square centered in the 22-pixel row (7 above, 7 below), inside the
            // 24-pixel column that the text leaves free on the left.
            RECT c{8, top + 7, 16, top + 15};
            FillRect(dc, &c, GetSysColorBrush(COLOR_MENUTEXT));
        }
        auto [label, accel] = splitAccel(it.text);
        RECT tr{24, top, r.right - 8, top + kItemH};
        // The label still holds its '&', which DrawTextW turns into an underline under the next
        // letter. The accelerator below is drawn with DT_NOPREFIX, so an '&' in it stays literal.
        DrawTextW(dc, label.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER);
        if (!accel.empty()) {
            // Ending 20 pixels from the edge keeps the accelerator clear of the submenu arrow,
            // which spans r.right - 14 to r.right - 10.
            RECT ar{24, top, r.right - 20, top + kItemH};
            DrawTextW(dc, accel.c_str(), -1, &ar, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
        if (it.flags & MF_POPUP) {
            // Brush and pen take the row's text color, so the arrow follows the highlighted and
            // grayed states.
            HBRUSH b = CreateSolidBrush(fg);
            HGDIOBJ oldB = SelectObject(dc, b);
            HPEN pen = CreatePen(PS_SOLID, 1, fg);
            HGDIOBJ oldP = SelectObject(dc, pen);
            int cx = r.right - 12, cy = top + kItemH / 2;
            POINT tri[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
            Polygon(dc, tri, 3);
            // The old objects go back first, because a pen or brush must not be deleted while it
            // is selected into a DC.
            SelectObject(dc, oldB);
            SelectObject(dc, oldP);
            DeleteObject(b);
            DeleteObject(pen);
        }
        top += kItemH;
    }
}

}  // namespace

// Handles painting and refuses activation; there is no mouse or key code here because the tracker
// consumes that input before it is dispatched to the popup.
LRESULT menuPopupProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<PopupState>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintPopup(h, dc, d); });
    // A click must not activate the popup, or the owner would lose its active state while its menu
    // is open.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return DefWindowProcW(h, msg, wp, lp);
}

namespace {

// Registers the window class on the first call and does nothing afterwards. openPopup calls it
// before each CreateWindowExW, so no separate setup step is needed.
void registerPopupClass() {
    static bool registered = false;
    if (registered) return;
    ClassInfo ci;
    ci.name = L"#32768";
    ci.proc = menuPopupProc;
    ci.cursor = LoadCursorW(nullptr, IDC_ARROW);
    registerBuiltinClass(ci);
    registered = true;
}

// Measures a popup with the font paintPopup uses. Height is the sum of the rows plus 2 pixels
// above and below: item, separator, item gives 4 + 22 + 8 + 22 = 56. Width is the widest row, at
// least 120: a 60-pixel label with a 40-pixel accelerator needs 60 + 40 + 40 + 24 = 164. An
// unknown menu gives 0 by 0, which openPopup takes as a refusal.
SIZE popupSize(HMENU menu) {
    int height = 4, width = 120;
    DOVA_UI_LOCK;
    Menu* m = findMenu(menu);
    if (!m) return SIZE{0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (auto& it : m->items) {
        height += (it.flags & MF_SEPARATOR) ? kSepH : kItemH;
        auto [label, accel] = splitAccel(it.text);
        int w = textWidth(dc, label) + 40;
        if (!accel.empty()) w += textWidth(dc, accel) + 24;
        width = std::max(width, w);
    }
    DeleteDC(dc);
    return SIZE{width, height};
}

// While it lives, input reaches the menu's loop even through a window a box holds.
struct MenuLoopMark {
    MenuLoopMark() {
        DOVA_UI_LOCK;
        // A count and not a flag, so a menu opened while another is being tracked does not clear
        // the mark when it closes first.
        ++input().menuLoops;
    }
    ~MenuLoopMark() {
        DOVA_UI_LOCK;
        --input().menuLoops;
    }
    // A copy would run the destructor twice for one increment and unbalance the count.
    MenuLoopMark(const MenuLoopMark&) = delete;
    MenuLoopMark& operator=(const MenuLoopMark&) = delete;
};

// One menu session: the bar (when tracking a window's menu bar) and the open popups.
class MenuTracker {
public:
    // Pass a null bar for a free-standing popup; the session then lasts as long as a popup is
    // open. The system flag is passed on to the owner in WM_INITMENUPOPUP.
    MenuTracker(HWND owner, HWND barWnd, HMENU bar, bool system)
        : m_owner(owner), m_barWnd(barWnd), m_bar(bar), m_system(system) {}

    // One open popup. hot is the highlighted item or -1, and setHot keeps it equal to the hot
    // field in the window's PopupState.
    struct Level {
        HMENU menu;
        HWND wnd;
        int hot;
    };

    // Runs until a command is chosen or the menu is dismissed; returns the command or 0.
    UINT run(bool keyboard) {
        m_keyboard = keyboard;
        // wParam is TRUE when there is no bar, which tells the owner that a popup menu is being
        // tracked.
        if (m_owner) SendMessageW(m_owner, WM_ENTERMENULOOP, m_bar ? FALSE : TRUE, 0);
        if (m_bar && m_owner) SendMessageW(m_owner, WM_INITMENU, reinterpret_cast<WPARAM>(m_bar), 0);
        // A press outside the program closes the menu too (Win32 menus hold the mouse).
        backend().watchOutsidePresses([this] {
            HWND to = m_stack.empty() ? m_barWnd : m_stack.front().wnd;
            if (to) PostMessageW(to, WM_CANCELMODE, 0, 0);
        });
        MSG msg;
        bool quit = false;
        MenuLoopMark mark;
        // Without a bar, closing the last popup ends the session, so the first popup has to be
        // open before run is called. With a bar, an empty stack is a valid state: the bar has a
        // highlighted item and no popup is open.
        while (!m_done && (m_bar || !m_stack.empty())) {
            if (dova::ui::modalLoopsEnding()) break;  // the program ends: nothing is chosen
            if (!GetMessageW(&msg, nullptr, 0, 0)) {
                quit = true;
                break;
            }
            if (!handle(msg)) DispatchMessageW(&msg);
        }
        // The callback holds this, so it is removed before the tracker can go out of scope.
        backend().watchOutsidePresses(nullptr);
        closeFrom(0);
        if (m_barWnd) setBarHot(m_barWnd, -1);
        if (m_owner) SendMessageW(m_owner, WM_EXITMENULOOP, m_bar ? FALSE : TRUE, 0);
        // GetMessageW has taken WM_QUIT out of the queue. Posting it again with the same exit code
        // lets the enclosing message loop end too.
        if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
        return m_chosen;
    }

    // Opens a popup under a bar item or beside a popup item, or at a point (first level).
    bool openPopup(HMENU menu, int x, int y, UINT align, int index) {
        // Sent before the popup is measured, so items the owner adds, removes or grays in its
        // handler are reflected in the size and the first paint.
        if (m_owner)
            SendMessageW(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                         MAKELPARAM(static_cast<WORD>(index), m_system ? 1 : 0));
        SIZE sz = popupSize(menu);
        // An empty menu still measures 120 by 4, so the item count is tested as well.
        if (sz.cx <= 0 || GetMenuItemCount(menu) <= 0) return false;
        if (align & TPM_RIGHTALIGN)
            x -= sz.cx;
        else if (align & TPM_CENTERALIGN)
            x -= sz.cx / 2;
        if (align & TPM_BOTTOMALIGN) y -= sz.cy;
        // Keep the popup on the screen.
        int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        // Shifts the popup back by the amount it overhangs: on a screen 1920 wide, x = 1850 with
        // width 120 becomes 1800. A popup larger than the screen starts at 0.
        if (x + sz.cx > sw) x = std::max(0, sw - static_cast<int>(sz.cx));
        if (y + sz.cy > sh) y = std::max(0, sh - static_cast<int>(sz.cy));
        registerPopupClass();
        HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"#32768", L"", WS_POPUP, x, y, sz.cx,
                                     sz.cy, m_owner, nullptr, nullptr, nullptr);
        if (!popup) return false;
        // The menu is set before the window is shown, so the first paint finds its items.
        controlData<PopupState>(popup)->menu = menu;
        // Shown without activation, so keyboard focus stays where it was.
        ShowWindow(popup, SW_SHOWNA);
        // This may move the vector's storage, so a Level reference taken earlier is not valid
        // after openPopup.
        m_stack.push_back(Level{menu, popup, -1});
        return true;
    }

private:
    // Closes the popups at this depth and deeper, innermost first; 0 closes them all. Each entry
    // leaves the stack before its window is destroyed, so code run by DestroyWindow does not find
    // a dying window there.
    void closeFrom(size_t level) {
        while (m_stack.size() > level) {
            HWND w = m_stack.back().wnd;
            m_stack.pop_back();
            DestroyWindow(w);
        }
    }
    // Updates the tracker's copy and the window's copy together, then repaints. An unchanged index
    // returns early, which spares a repaint on each mouse move within a row.
    void setHot(size_t level, int hot) {
        if (level >= m_stack.size()) return;
        Level& l = m_stack[level];
        if (l.hot == hot) return;
        l.hot = hot;
        if (auto* d = controlData<PopupState>(l.wnd)) d->hot = hot;
        InvalidateRect(l.wnd, nullptr, FALSE);
    }
    // Returns a copy, so callers can go on using it after the lock is released. An unknown menu or
    // an index out of range, including a hot value of -1, yields a separator, which the callers
    // treat as nothing to act on.
    MenuItem itemOf(HMENU menu, int i) {
        DOVA_UI_LOCK;
        Menu* m = findMenu(menu);
        if (!m || i < 0 || i >= static_cast<int>(m->items.size())) return MenuItem{MF_SEPARATOR, 0, L""};
        return m->items[static_cast<size_t>(i)];
    }
    // GetMenuItemCount gives -1 for an unknown menu; here that becomes 0, so loops and modulo
    // steps can rely on a single n == 0 test.
    int count(HMENU menu) { return std::max(0, GetMenuItemCount(menu)); }

    // Bar geometry in screen coordinates.
    std::vector<RECT> barRects() {
        std::vector<RECT> r = barItemRects(m_bar);
        RECT wr{};
        GetWindowRect(m_barWnd, &wr);
        for (auto& x : r) OffsetRect(&x, wr.left, wr.top);
        return r;
    }
    int barItemAt(POINT p) {
        if (!m_bar) return -1;
        auto r = barRects();
        for (size_t i = 0; i < r.size(); ++i)
            if (PtInRect(&r[i], p)) return static_cast<int>(i);
        return -1;
    }
    // The deepest open popup under a point, and the item there.
    int levelAt(POINT p, int& item) {
        // Deepest first, because a cascade overlaps its parent by 4 pixels and lies on top of it.
        // The level can be valid while item is -1, when the point is in the popup's margin.
        for (int l = static_cast<int>(m_stack.size()) - 1; l >= 0; --l) {
            RECT wr;
            GetWindowRect(m_stack[static_cast<size_t>(l)].wnd, &wr);
            if (!PtInRect(&wr, p)) continue;
            DOVA_UI_LOCK;
            Menu* m = findMenu(m_stack[static_cast<size_t>(l)].menu);
            item = m ? itemAt(m, p.y - wr.top) : -1;
            return l;
        }
        item = -1;
        return -1;
    }

    // Switches the bar to item i: closes the open popups, moves the highlight and opens the item's
    // submenu under its left edge. An item without a submenu just keeps the highlight, leaving the
    // stack empty.
    void openBarItem(int i, bool selectFirst) {
        closeFrom(0);
        m_barHot = i;
        setBarHot(m_barWnd, i);
        HMENU sub = GetSubMenu(m_bar, i);
        if (!sub) return;
        auto r = barRects();
        if (i < 0 || i >= static_cast<int>(r.size())) return;
        if (openPopup(sub, r[static_cast<size_t>(i)].left, r[static_cast<size_t>(i)].bottom, 0, i) &&
            selectFirst)
            moveHot(0, +1, true);
    }
    // Opens the submenu of an item to the right of its popup, after closing what was open beyond
    // that level. The level must exist in m_stack.
    void openCascade(size_t level, int item, bool selectFirst) {
        closeFrom(level + 1);
        HMENU sub = GetSubMenu(m_stack[level].menu, item);
        if (!sub) return;
        RECT wr;
        GetWindowRect(m_stack[level].wnd, &wr);
        // openPopup reaches popupSize, which takes this lock again on the same thread, so the lock
        // has to be re-entrant.
        DOVA_UI_LOCK;
        Menu* m = findMenu(m_stack[level].menu);
        int top = m ? itemTop(m, item) : 0;
        // The 2 pixels taken off equal the child's top margin, which lines up its first row with
        // the parent row. With the parent at y = 100 and two plain items above, top is 46, the
        // child opens at 144 and its first row starts at 146.
        if (openPopup(sub, wr.right - 4, wr.top + top - 2, 0, item) && selectFirst)
            moveHot(level + 1, +1, true);
    }
    // Moves the highlight of a level to the next selectable item in a direction.
    void moveHot(size_t level, int dir, bool fromStart) {
        if (level >= m_stack.size()) return;
        HMENU menu = m_stack[level].menu;
        int n = count(menu);
        if (n == 0) return;
        int i = fromStart ? (dir > 0 ? -1 : n) : m_stack[level].hot;
        for (int k = 0; k < n; ++k) {
            // Adding n before the second modulo keeps the index positive: with n = 4, going up
            // from 0 gives (-1 + 4) % 4 = 3. The loop makes at most n steps, so a menu of
            // separators ends without a change.
            i = ((i + dir) % n + n) % n;
            MenuItem it = itemOf(menu, i);
            if (!(it.flags & MF_SEPARATOR)) {
                setHot(level, i);
                return;
            }
        }
    }
    // Opens a submenu, or records the command and ends the session. Callers that pass the bar
    // check GetSubMenu first, because the cascade branch indexes m_stack by level. A command id of
    // 0 cannot be told from a dismissal in run's result.
    void choose(HMENU menu, int i, size_t level) {
        MenuItem it = itemOf(menu, i);
        if (!selectable(it)) return;
        if (it.flags & MF_POPUP) {
            openCascade(level, i, true);
            return;
        }
        m_chosen = static_cast<UINT>(it.id);
        m_done = true;
    }
    // Moves along the bar with wraparound. While a popup is open the neighbor's popup opens in its
    // place; otherwise just the highlight moves.
    void moveBar(int dir) {
        int n = count(m_bar);
        if (n == 0) return;
        int i = ((m_barHot + dir) % n + n) % n;
        if (m_stack.empty()) {
            m_barHot = i;
            setBarHot(m_barWnd, i);
        } else {
            openBarItem(i, true);
        }
    }

    POINT screenPoint(const MSG& msg) {
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // Non-client mouse messages already carry screen coordinates; the others are relative to
        // the window they were addressed to.
        if (msg.message != WM_NCLBUTTONDOWN && msg.message != WM_NCLBUTTONUP && msg.message != WM_NCMOUSEMOVE)
            ClientToScreen(msg.hwnd, &p);
        return p;
    }

    bool handleMouse(const MSG& msg) {
        POINT p = screenPoint(msg);
        int item = -1;
        int level = levelAt(p, item);
        // The bar is tested when no popup is under the point, so a popup lying over the bar takes
        // the input.
        int barItem = level < 0 ? barItemAt(p) : -1;
        switch (msg.message) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE:
                if (level >= 0) {
                    // An item of -1 clears the highlight but leaves deeper popups open, so
                    // crossing the margin does not close a cascade.
                    setHot(static_cast<size_t>(level), item);
                    MenuItem it = itemOf(m_stack[static_cast<size_t>(level)].menu, item);
                    if ((it.flags & MF_POPUP) && selectable(it))
                        openCascade(static_cast<size_t>(level), item, false);
                    else if (item >= 0)
                        closeFrom(static_cast<size_t>(level) + 1);
                } else if (barItem >= 0 && barItem != m_barHot && !m_stack.empty()) {
                    openBarItem(barItem, false);
                }
                return true;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                // A press inside a popup does nothing yet; the item is chosen on release.
                if (level >= 0) return true;
                if (barItem >= 0) {
                    if (barItem == m_barHot && !m_stack.empty())
                        m_done = true;  // a second press on the open item closes it
                    else if (GetSubMenu(m_bar, barItem))
                        openBarItem(barItem, false);
                    else
                        choose(m_bar, barItem, 0);
                    return true;
                }
                m_done = true;  // a press outside dismisses the menu
                return true;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP:
            case WM_NCLBUTTONUP:
                // A release outside the popups is ignored. The release that follows the press on
                // the bar therefore leaves the new popup open.
                if (level >= 0 && item >= 0)
                    choose(m_stack[static_cast<size_t>(level)].menu, item, static_cast<size_t>(level));
                return true;
        }
        return true;
    }

    bool handleKey(const MSG& msg) {
        size_t depth = m_stack.size();
        switch (msg.wParam) {
            case VK_ESCAPE:
                // Escape steps back one level. From the last popup, a bar opened by keyboard
                // returns to its highlighted item, while a bar opened by mouse or a free-standing
                // popup ends.
                if (depth == 0 || (depth == 1 && (!m_bar || !m_keyboard)))
                    m_done = true;
                else
                    closeFrom(depth - 1);
                return true;
            case VK_MENU:
            case VK_F10:
                m_done = true;
                return true;
            case VK_UP:
            case VK_DOWN:
                if (depth == 0) {
                    if (m_bar && m_barHot >= 0) openBarItem(m_barHot, true);
                } else {
                    // With nothing highlighted the search starts at an end: Down picks the first
                    // item, Up the last.
                    moveHot(depth - 1, msg.wParam == VK_DOWN ? +1 : -1, m_stack[depth - 1].hot < 0);
                }
                return true;
            case VK_LEFT:
                if (depth > 1)
                    closeFrom(depth - 1);
                else if (m_bar)
                    moveBar(-1);
                return true;
            case VK_RIGHT:
                if (depth > 0) {
                    Level& l = m_stack[depth - 1];
                    MenuItem it = itemOf(l.menu, l.hot);
                    // With no hot item, itemOf returned a separator, so this test fails and Right
                    // moves along the bar.
                    if ((it.flags & MF_POPUP) && selectable(it)) {
                        openCascade(depth - 1, l.hot, true);
                        return true;
                    }
                }
                if (m_bar) moveBar(+1);
                return true;
            case VK_RETURN:
                if (depth == 0) {
                    if (m_bar && m_barHot >= 0) {
                        if (GetSubMenu(m_bar, m_barHot))
                            openBarItem(m_barHot, true);
                        else
                            choose(m_bar, m_barHot, 0);
                    }
                } else if (m_stack[depth - 1].hot >= 0) {
                    choose(m_stack[depth - 1].menu, m_stack[depth - 1].hot, depth - 1);
                }
                return true;
        }
        return true;
    }

    // A letter picks the item whose mnemonic it is, in the innermost open level.
    bool handleChar(const MSG& msg) {
        wchar_t c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg.wParam)));
        HMENU menu = m_stack.empty() ? m_bar : m_stack.back().menu;
        int n = count(menu);
        for (int i = 0; i < n; ++i) {
            MenuItem it = itemOf(menu, i);
            if (!selectable(it) || mnemonicOf(it.text) != c) continue;
            if (m_stack.empty()) {
                if (GetSubMenu(m_bar, i))
                    openBarItem(i, true);
                else
                    choose(m_bar, i, 0);
            } else {
                // The highlight moves first, so that if choose opens a cascade its parent row is
                // shown as the hot one.
                setHot(m_stack.size() - 1, i);
                choose(menu, i, m_stack.size() - 1);
            }
            return true;
        }
        return true;
    }

    // True means the message is consumed; false lets run dispatch it, which keeps painting and
    // timers of the program's windows alive.
    bool handle(const MSG& msg) {
        switch (msg.message) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONUP:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
                return handleMouse(msg);
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                return handleKey(msg);
            case WM_CHAR:
            case WM_SYSCHAR:
                return handleChar(msg);
            case WM_CANCELMODE:
                m_done = true;
                return true;
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_SETCURSOR:
            case WM_MOUSELEAVE:
                return true;  // the menu owns mouse and keyboard while it is open
        }
        return false;
    }

public:
    // Call setKeyboard first, since m_keyboard decides whether the opened popup starts with an
    // item highlighted. Call this before run.
    void startOnBar(int item, bool openIt) {
        m_barHot = item;
        if (openIt && item >= 0 && GetSubMenu(m_bar, item))
            openBarItem(item, m_keyboard);
        else
            setBarHot(m_barWnd, item);
    }
    void setKeyboard(bool k) { m_keyboard = k; }

private:
    HWND m_owner;
    HWND m_barWnd;
    HMENU m_bar;
    bool m_system;
    bool m_keyboard = false;
    int m_barHot = -1;
    // Index 0 is the first popup; each later entry was opened from an item of the one before it.
    std::vector<Level> m_stack;
    bool m_done = false;
    UINT m_chosen = 0;
};

}  // namespace

// The menu bar of a top-level window: opened by a press on it (mouse) or by Alt/F10
// (keyboard, with an optional mnemonic letter). Chosen commands are posted as WM_COMMAND.
void trackMenuBar(HWND hwnd, POINT screen, bool keyboard, wchar_t letter) {
    HMENU bar = GetMenu(hwnd);
    if (!menuExists(bar) || !IsWindowEnabled(hwnd)) return;
    MenuTracker t(hwnd, hwnd, bar, false);
    t.setKeyboard(keyboard);
    // Alt or F10 without a letter starts on the first item.
    int start = 0;
    if (!keyboard) {
        auto r = barItemRects(bar);
        RECT wr;
        GetWindowRect(hwnd, &wr);
        start = -1;
        for (size_t i = 0; i < r.size(); ++i) {
            OffsetRect(&r[i], wr.left, wr.top);
            if (PtInRect(&r[i], screen)) start = static_cast<int>(i);
        }
        if (start < 0) return;
    } else if (letter) {
        int n = GetMenuItemCount(bar);
        for (int i = 0; i < n; ++i) {
            wchar_t name[128] = {};
            GetMenuStringW(bar, static_cast<UINT>(i), name, 128, MF_BYPOSITION);
            if (mnemonicOf(name) == static_cast<wchar_t>(std::towlower(static_cast<wint_t>(letter))))
                start = i;
        }
    }
    // A mouse press or a mnemonic opens the popup at once, while Alt alone just highlights the bar
    // item.
    t.startOnBar(start, !keyboard || letter);
    UINT chosen = t.run(keyboard);
    // Posted, so the command runs after the tracker is finished. WM_COMMAND carries the low 16
    // bits of the id.
    if (chosen) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
}

// The system menu at the window's top-left corner; its commands arrive as WM_SYSCOMMAND.
void trackSystemMenu(HWND hwnd) {
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    if (!sys || !IsWindowEnabled(hwnd)) return;
    // No bar is passed, so Left and Right do not move to a neighbor at the first level.
    MenuTracker t(hwnd, nullptr, nullptr, true);
    t.setKeyboard(true);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    if (!t.openPopup(sys, o.x, o.y, 0, 0)) return;
    UINT chosen = t.run(true);
    if (chosen) PostMessageW(hwnd, WM_SYSCOMMAND, chosen, 0);
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!menuExists(menu) || GetMenuItemCount(menu) <= 0) return FALSE;
    MenuTracker t(owner, nullptr, nullptr, false);
    if (!t.openPopup(menu, x, y, flags, 0)) return FALSE;
    UINT chosen = t.run(false);
    // With TPM_RETURNCMD the caller gets the id itself and no WM_COMMAND is posted; otherwise the
    // result says whether something was chosen.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && owner && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen != 0;
}
