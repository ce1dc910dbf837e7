// A window object's message dispatch: reflection to the control, then one virtual handler per message.
#include <optional>

#include "AfxInternal.h"

using namespace dova::ui::detail;

namespace {
// One virtual handler per message, by group; empty when the message is of another group. r comes in
// as the reflection left it.

// Creation and destruction, painting, size and position, timers, showing and closing.
std::optional<LRESULT> windowMessage(CWnd& w, UINT message, WPARAM wp, LPARAM lp, LRESULT r) {
    // Handlers without a result leave r as it came in, so whatever Default returned inside them is
    // not passed on.
    switch (message) {
        case WM_CREATE:
            // An answer of -1 makes the creation fail.
            r = w.OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
            break;
        case WM_DESTROY:
            w.OnDestroy();
            break;
        case WM_NCDESTROY:
            // The binding is cut only after this returns, so the handler still has a valid m_hWnd.
            w.OnNcDestroy();
            break;
        case WM_PAINT:
            w.OnPaint();
            break;
        case WM_ERASEBKGND:
            // The wrapper is a temporary for the context in wp. A nonzero answer says the
            // background has been erased.
            r = w.OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wp)));
            break;
        case WM_SIZE:
            // Width and height are unsigned words: lp 0x00C80140 means 320 by 200.
            w.OnSize(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                     HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_MOVE:
            // Positions are signed, since a window can lie left of or above the origin: a low word
            // of 0xFFF6 is -10, not 65526.
            w.OnMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
            break;
        case WM_MOVING:
            w.OnMoving(static_cast<UINT>(wp), reinterpret_cast<LPRECT>(lp));
            // The handler may alter the rectangle through the pointer; TRUE reports the message as
            // processed.
            r = TRUE;
            break;
        case WM_WINDOWPOSCHANGING:
            // The handler changes the pending position by writing to the structure, so no result
            // is needed.
            w.OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lp));
            break;
        case WM_WINDOWPOSCHANGED:
            w.OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lp));
            break;
        case WM_GETMINMAXINFO:
            w.OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp));
            break;
        case WM_TIMER:
            w.OnTimer(wp);
            break;
        case WM_ENABLE:
            w.OnEnable(static_cast<BOOL>(wp));
            break;
        case WM_SHOWWINDOW:
            w.OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp));
            break;
        case WM_CLOSE:
            w.OnClose();
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wp itself, so a handler has to mask them before
            // comparing: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
            w.OnSysCommand(static_cast<UINT>(wp), lp);
            break;
        case WM_QUERYDRAGICON:
            r = reinterpret_cast<LRESULT>(w.OnQueryDragIcon());
            break;
        case WM_CANCELMODE:
            w.OnCancelMode();
            break;
        default:
            // An empty value is needed because 0 is a valid answer; it tells OnWndMsg to try the
            // next group.
            return std::nullopt;
    }
    return r;
}

// Buttons, movement, the wheel, leave and hover, activation by click, the cursor and capture.
std::optional<LRESULT> mouseMessage(CWnd& w, UINT message, WPARAM wp, LPARAM lp, LRESULT r) {
    // Points of button and move messages are in client coordinates, while the wheel's point is in
    // screen coordinates.
    switch (message) {
        case WM_LBUTTONDOWN:
            w.OnLButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_LBUTTONUP:
            w.OnLButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_LBUTTONDBLCLK:
            w.OnLButtonDblClk(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONDOWN:
            w.OnRButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONUP:
            w.OnRButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONDBLCLK:
            w.OnRButtonDblClk(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MBUTTONDOWN:
            w.OnMButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MBUTTONUP:
            w.OnMButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEMOVE:
            w.OnMouseMove(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEWHEEL:
            // The distance is signed: 0xFF88 becomes -120, one notch towards the user. Without the
            // cast it would read as 65416.
            r = w.OnMouseWheel(LOWORD(wp), static_cast<short>(HIWORD(wp)), CPoint(lp));
            break;
        case WM_MOUSELEAVE:
            w.OnMouseLeave();
            break;
        case WM_MOUSEHOVER:
            w.OnMouseHover(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEACTIVATE:
            // The low word of lp is the hit-test code and the high word the mouse message. The
            // answer decides whether the window is activated and whether the click is discarded.
            r = w.OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(wp)),
                                  LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SETCURSOR:
            // A nonzero answer says the cursor has been chosen and stops further processing.
            r = w.OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wp)),
                              LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_CAPTURECHANGED:
            // lp names the window gaining the capture; when there is none, the handler gets a null
            // pointer.
            w.OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        default:
            return std::nullopt;
    }
    return r;
}

// Keys, characters, focus and activation.
std::optional<LRESULT> keyboardMessage(CWnd& w, UINT message, WPARAM wp, LPARAM lp, LRESULT r) {
    // For keys and characters the low word of lp is the repeat count and the high word the flags,
    // so bit 30, the previous key state, reaches the handler as 0x4000.
    switch (message) {
        case WM_KEYDOWN:
            w.OnKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                        HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_KEYUP:
            w.OnKeyUp(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                      HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_CHAR:
            w.OnChar(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                     HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SYSKEYDOWN:
            w.OnSysKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                           HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SETFOCUS:
            // wp is the window that lost the focus, and in WM_KILLFOCUS the one that gains it;
            // either can be null.
            w.OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp)));
            break;
        case WM_KILLFOCUS:
            w.OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp)));
            break;
        case WM_ACTIVATE:
            // The low word tells how the window is activated or deactivated; a nonzero high word
            // means it is minimised.
            w.OnActivate(LOWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)), HIWORD(wp) != 0);
            break;
        default:
            return std::nullopt;
    }
    return r;
}

// What controls ask of their parent: colours, owner drawing and scrolling.
std::optional<LRESULT> controlMessage(CWnd& w, UINT message, WPARAM wp, LPARAM lp, LRESULT r) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            // The colour messages have consecutive numbers, so the difference is the control type:
            // 0 for a message box, 1 for an edit field, up to 6 for static text.
            r = reinterpret_cast<LRESULT>(w.OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp)),
                                                       CWnd::FromHandle(reinterpret_cast<HWND>(lp)),
                                                       message - WM_CTLCOLORMSGBOX));
            break;
        case WM_DRAWITEM:
            w.OnDrawItem(static_cast<int>(wp), reinterpret_cast<DRAWITEMSTRUCT*>(lp));
            // Reports the item as drawn, whatever the handler did.
            r = TRUE;
            break;
        case WM_HSCROLL:
            // A window's own scroll bar sends a null lp, so the handler gets a null pointer there.
            // The position is cut to 16 bits; larger ranges need GetScrollInfo.
            w.OnHScroll(LOWORD(wp), HIWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        case WM_VSCROLL:
            w.OnVScroll(LOWORD(wp), HIWORD(wp), CWnd::FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        default:
            return std::nullopt;
    }
    return r;
}

}  // namespace

// TRUE means *result holds the answer. FALSE leaves *result unset, and WindowProc goes on to
// default processing.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    LRESULT r = 0;
    // Notices from controls go to the control first (reflection), then to us.
    HWND child = nullptr;
    switch (message) {
        case WM_COMMAND:
            // Null for a menu command, which therefore skips reflection.
            child = reinterpret_cast<HWND>(lp);
            break;
        case WM_NOTIFY:
            child = lp ? reinterpret_cast<NMHDR*>(lp)->hwndFrom : nullptr;
            break;
        case WM_DRAWITEM:
            child = lp ? reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hwndItem : nullptr;
            break;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_HSCROLL:
        case WM_VSCROLL:
            child = reinterpret_cast<HWND>(lp);
            break;
    }
    // Only a bound object can take the notice; a temporary wrapper would have no handlers of its
    // own. The comparison with m_hWnd keeps a window from reflecting a message to itself.
    if (child && child != m_hWnd) {
        CWnd* c = boundWnd(child);
        if (c && c->OnChildNotify(message, wp, lp, &r)) {
            *result = r;
            return TRUE;
        }
    }
    // Commands and notifications end here and never reach the groups below.
    switch (message) {
        case WM_COMMAND:
            if (OnCommand(wp, lp)) {
                *result = 0;
                return TRUE;
            }
            return FALSE;
        case WM_NOTIFY:
            if (OnNotify(wp, lp, &r)) {
                *result = r;
                return TRUE;
            }
            return FALSE;
    }
    // No message appears in two groups, so the order does not affect the outcome. A listed message
    // is reported as handled, so default processing happens only if its handler calls Default.
    for (auto group : {windowMessage, mouseMessage, keyboardMessage, controlMessage})
        if (std::optional<LRESULT> answer = group(*this, message, wp, lp, r)) {
            *result = *answer;
            return TRUE;
        }
    return FALSE;
}

// This and the base handlers below resend the current message through Default, which is why their
// parameters are unnamed. An override that does not call the base version suppresses default
// processing for that message.
int CWnd::OnCreate(CREATESTRUCTW*) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
// For a subclassed control this passes the last message to its earlier procedure, which may free
// its own data there.
void CWnd::OnNcDestroy() {
    Default();
}
// An override has to validate the window, for example with a CPaintDC, or WM_PAINT keeps coming
// back.
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnMoving(UINT, LPRECT) {
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
    Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnMouseHover(UINT, CPoint) {
    Default();
}
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) {
    return static_cast<int>(Default());
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
// Default processing destroys the window, so an override keeps it open by not calling this.
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
// The default answer is a brush handle carried in an LRESULT. An override returning its own brush
// must keep it alive after the call, since the control paints with it later.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
// Runs only after the control itself has declined the reflected message.
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
// The default answer is a handle carried in an LRESULT, so it is cast back here and again to
// LRESULT in windowMessage.
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnCancelMode() {
    Default();
}
