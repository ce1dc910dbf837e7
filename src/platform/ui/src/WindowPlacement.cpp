// Showing, enabling, moving and sizing windows, and coordinates between them.
#include <algorithm>

#include "UiInternal.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

namespace {
// The modal windows over a top-level window that are shown (top first), or that were hidden
// with it (bottom first); those taken lose their mark.
std::vector<HWND> boxesOf(HWND owner, bool hiddenWithIt) {
    // Collects handles, not pointers: callers show or hide the boxes after the lock is released,
    // and a handler may destroy one in between.
    std::vector<HWND> boxes;
    DOVA_UI_LOCK;
    for (Wnd* b : modalWindowsOf(wndPtr(owner))) {
        // Only marked boxes return with the owner, so a box the program had hidden itself stays
        // hidden.
        if (hiddenWithIt ? !b->hiddenWithOwner : !(b->style & WS_VISIBLE)) continue;
        b->hiddenWithOwner = false;
        boxes.push_back(b->hwnd);
    }
    if (!hiddenWithIt) std::reverse(boxes.begin(), boxes.end());
    return boxes;
}
}  // namespace

// Returns whether the window was visible before, not whether the call worked. State is copied
// under the lock and messages go out without it, so after each message the window has to be looked
// up again.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool show = cmd != SW_HIDE;
    bool was = false, child = false;
    RECT r{};
    HWND parent = nullptr;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        was = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
        r = w->rect;
        parent = w->parent ? w->parent->hwnd : nullptr;
    }
    if (!child && show) {
        const bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
        const bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL;
        // A visible window stays marked visible when minimised, so the call then ends at the
        // unchanged-visibility check below.
        if (minimise && was && !IsIconic(hwnd)) backend().minimise(hwnd);
        // A minimised window is shown again where it was (it stays visible while minimised).
        if (restore && IsIconic(hwnd)) {
            windowRestored(hwnd);
            backend().restore(hwnd);
        }
    }
    // No change in visibility means no WM_SHOWWINDOW, no repaint and no activation.
    if (was == show) return was;
    // A box or modal dialog hides with the window it is open over (the tray hiding the
    // program), the top one first: left alone on the screen it would answer for a window
    // nobody sees.
    if (!child && !show)
        for (HWND box : boxesOf(hwnd, false)) {
            // The mark is set after hiding and through a fresh lookup, as the box's own handlers
            // may have destroyed it.
            ShowWindow(box, SW_HIDE);
            DOVA_UI_LOCK;
            if (Wnd* b = wndPtr(box)) b->hiddenWithOwner = true;
        }
    // Sent before the style bit changes, so a handler still sees the old visibility.
    SendMessageW(hwnd, WM_SHOWWINDOW, show, 0);
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return was;
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    // A hidden child leaves a hole for its parent to paint. r is relative to the parent's client
    // area, so it can be passed on as it is.
    if (child && parent) {
        if (show)
            InvalidateRect(hwnd, nullptr, TRUE);
        else
            InvalidateRect(parent, &r, TRUE);
    } else {
        if (show) InvalidateRect(hwnd, nullptr, TRUE);
        backend().windowShown(hwnd, show);
        // The three no-activate commands show the window but leave the active one alone, and so do
        // the no-activate and disabled styles.
        if (show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE) {
            DWORD ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
            if (!(ex & WS_EX_NOACTIVATE) &&
                !(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_DISABLED))
                SetActiveWindow(hwnd);
        }
        if (!show && GetActiveWindow() == hwnd) {
            // Activation passes to the owner, as when a dialog closes.
            HWND owner = GetParent(hwnd);
            SetActiveWindow(owner && IsWindowVisible(owner) ? owner : nullptr);
        }
        // Shown again, its boxes come back above it, the last one active.
        if (show)
            for (HWND box : boxesOf(hwnd, true)) ShowWindow(box, SW_SHOW);
    }
    return was;
}

BOOL IsWindowVisible(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && isVisibleChain(w);
}

// Returns whether the window was disabled before. A bad handle also gives FALSE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Nothing to do if the state already fits: enabling an enabled window compares false with
        // false and returns without WM_ENABLE.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // A disabled window must not go on receiving keys or captured mouse input. Focus is dropped
    // for its descendants too, capture only if the window itself holds it.
    if (!enable) {
        HWND f = GetFocus();
        if (f == hwnd || IsChild(hwnd, f)) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable, 0);
    return wasDisabled;
}

// Looks at the window's own bit only; a disabled parent doesn't count.
BOOL IsWindowEnabled(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Without repaint only the invalidation is left out; the move and size messages are still sent.
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Works in stages: copy the state, let the window adjust the proposal, store the result under the
// lock, then send notifications without it. A child's rectangle is relative to its parent's client
// area, a top-level one's to the screen.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    RECT oldRect{}, newRect{};
    bool child = false, sized = false, moved = false;
    HWND parent = nullptr;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        oldRect = w->rect;
        child = (w->style & WS_CHILD) != 0;
        parent = w->parent ? w->parent->hwnd : nullptr;
    }
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    // Sides that are to stay are filled in from the current rectangle, so the handler sees a
    // complete proposal and the code below can take all four values from wp.
    if (flags & SWP_NOMOVE) {
        wp.x = oldRect.left;
        wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = oldRect.right - oldRect.left;
        wp.cy = oldRect.bottom - oldRect.top;
    }
    if (!(flags & (SWP_NOMOVE | SWP_NOSIZE)) || true)
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    {
        DOVA_UI_LOCK;
        // Looked up again because the WM_WINDOWPOSCHANGING handler may have destroyed the window.
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        // Uses wp, which the handler may have edited. A negative size becomes zero, so x = 10 with
        // cx = -5 gives right = 10 and the rectangle never turns inside out.
        newRect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
        sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
        moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
        w->rect = newRect;
        if (!(flags & SWP_NOZORDER)) {
            auto& sib = child ? w->parent->children : topLevelList();
            // Taken out first so that the window is in the list once after being put back.
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
            if (after == HWND_BOTTOM) {
                sib.push_back(w);
            } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after) {
                // WindowFromPoint searches windows with this bit first. HWND_TOP and a null handle
                // leave it unchanged.
                if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
                if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
                // The two lists run in opposite directions: children have the topmost first, which
                // is the order deepestAt searches them in.
                if (child) {
                    sib.insert(sib.begin(), w);
                } else {
                    sib.push_back(w);  // top-level list is in creation/raise order, last on top
                    // Its boxes stay above it, as the desktop keeps them (they are its
                    // transients there): a click where they lie is theirs.
                    for (Wnd* b : modalWindowsOf(w)) {
                        // Moving each box to the end in turn keeps their order: raising A in A, B,
                        // box1, box2 gives B, A, box1, box2.
                        sib.erase(std::remove(sib.begin(), sib.end(), b), sib.end());
                        sib.push_back(b);
                    }
                }
            } else {
                Wnd* a = wndPtr(after);
                auto it = std::find(sib.begin(), sib.end(), a);
                sib.insert(it == sib.end() ? sib.end() : it + 1, w);
            }
        }
        // Done before WM_SIZE and the repaint, so handlers don't run ahead of the surface update.
        if (!child && sized) ensureSurface(w);
    }
    if (moved || sized) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        // Coordinates are cut to 16 bits, so -10 travels as 0xFFF6 and the receiver must read it
        // as signed.
        if (moved)
            SendMessageW(hwnd, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(newRect.left), static_cast<WORD>(newRect.top)));
        // WM_SIZE carries the client size, so it is asked for again here instead of being taken
        // from newRect.
        if (sized) {
            RECT cr{};
            GetClientRect(hwnd, &cr);
            SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
        }
        // A child's old area is repainted by the parent, its new one by the child.
        if (!(flags & SWP_NOREDRAW)) {
            if (child && parent) InvalidateRect(parent, &oldRect, TRUE);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (!child) backend().windowMoved(hwnd);
    }
    // Comes after the move, so the window appears already in its new place.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

// Needs more than one pixel each way and a real overlap with the screen: a window starting at x =
// 1920 on a screen 1920 wide isn't seen. If GetWindowRect fails, r stays empty and the size test
// rejects it.
bool dova::ui::detail::seenOnScreen(HWND h) {
    if (!h || !IsWindowVisible(h)) return false;
    RECT r{}, both{};
    GetWindowRect(h, &r);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return r.right - r.left > 1 && r.bottom - r.top > 1 && IntersectRect(&both, &r, &screen);
}

// Picks the window to place another one against: the owner's top-level window if it can be seen,
// else the active window unless that is self, else none.
HWND dova::ui::detail::placementOwner(HWND owner, HWND self) {
    if (owner) owner = GetAncestorTop(owner);
    if (seenOnScreen(owner)) return owner;
    const HWND active = GetActiveWindow();
    return active != self && seenOnScreen(active) ? active : nullptr;
}

// The whole screen, with nothing taken off for panels.
RECT Backend::workArea() const {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Only the work area query is answered; other actions return FALSE and leave param alone.
BOOL SystemParametersInfoW(UINT action, UINT, void* param, UINT) {
    if (action != SPI_GETWORKAREA || !param) return FALSE;
    *static_cast<RECT*>(param) = backend().workArea();
    return TRUE;
}

RECT dova::ui::desktopFrameInsets(HWND top) {
    return backend().frameInsets(top);
}

// Position and size stay, so this changes the stacking only. For a top-level window its modal
// windows are raised along with it.
BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rc) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w || !rc) return FALSE;
    if (!(w->style & WS_CHILD)) {
        *rc = w->rect;
        return TRUE;
    }
    // A child is shifted by its parent's client origin: with the origin at (100, 50), a child at
    // (10, 10) is reported at (110, 60).
    POINT o = clientOriginOnScreen(w->parent);
    *rc = w->rect;
    OffsetRect(rc, o.x, o.y);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w || !rc) return FALSE;
    *rc = clientRectOf(w);
    return TRUE;
}

// Changes the point in place, and leaves it alone if the handle is bad. ScreenToClient is the
// exact inverse.
BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = clientOriginOnScreen(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w || !pt) return FALSE;
    POINT o = clientOriginOnScreen(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// A null handle stands for the screen, with origin (0, 0). Both handles are checked before a point
// is changed.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT n) {
    DOVA_UI_LOCK;
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Wnd* w = wndPtr(from);
        if (!w) return 0;
        a = clientOriginOnScreen(w);
    }
    if (to) {
        Wnd* w = wndPtr(to);
        if (!w) return 0;
        b = clientOriginOnScreen(w);
    }
    // With origins (100, 50) and (30, 20) the shift is (70, 30), so (5, 5) becomes (75, 35).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < n; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // Packs the shift as x in the low and y in the high 16 bits. Zero can therefore mean a bad
    // handle or simply no shift.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {
// Goes down through the first child that takes the point and doesn't come back to its siblings.
// WindowFromPoint calls this with the UI lock held and GetWindowRect takes it again, so the lock
// must allow nesting.
Wnd* deepestAt(Wnd* w, POINT screen) {
    for (Wnd* c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(c->hwnd, &r);
        if (!PtInRect(&r, screen)) continue;
        // A disabled child still covers what lies under it: the point goes to its parent, not to a
        // sibling below.
        if (c->style & WS_DISABLED) return w;
        // Group boxes are transparent to the mouse, as in Win32.
        if (c->cls && c->cls->name == L"Button" && (c->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
        // Labels without SS_NOTIFY let the point through to the siblings beneath them.
        if (c->cls && c->cls->name == L"Static" && !(c->style & SS_NOTIFY)) continue;
        return deepestAt(c, screen);
    }
    return w;
}
}  // namespace

HWND WindowFromPoint(POINT pt) {
    DOVA_UI_LOCK;
    auto& tl = topLevelList();
    // Topmost windows lie above the others; later windows above earlier ones.
    for (int pass = 0; pass < 2; ++pass)
        for (auto it = tl.rbegin(); it != tl.rend(); ++it) {
            Wnd* t = *it;
            bool topmost = (t->exStyle & WS_EX_TOPMOST) != 0;
            // Pass 0 accepts only topmost windows and pass 1 only the others, so a topmost window
            // wins even over one raised later.
            if (topmost != (pass == 0) || !(t->style & WS_VISIBLE)) continue;
            if (!PtInRect(&t->rect, pt)) continue;
            return deepestAt(t, pt)->hwnd;
        }
    return nullptr;
}

// Takes pt in the parent's client coordinates and looks at direct children only, hidden and
// disabled ones included. A point outside the client area gives null, one on no child gives the
// parent.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    DOVA_UI_LOCK;
    Wnd* p = wndPtr(parent);
    if (!p) return nullptr;
    RECT cr = clientRectOf(p);
    if (!PtInRect(&cr, pt)) return nullptr;
    for (Wnd* c : p->children)
        if (PtInRect(&c->rect, pt)) return c->hwnd;
    return parent;
}
