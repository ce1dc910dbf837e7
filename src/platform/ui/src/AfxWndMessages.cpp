// A window object's message dispatch: reflection to the control, then one virtual handler per message.
#include "AfxInternal.h"

using namespace dova::ui::detail;

BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    LRESULT r = 0;
    // Notices from controls go to the control first (reflection), then to us.
    HWND child = nullptr;
    switch (message) {
        case WM_COMMAND:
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
    if (child && child != m_hWnd) {
        CWnd* c = boundWnd(child);
        if (c && c->OnChildNotify(message, wp, lp, &r)) {
            *result = r;
            return TRUE;
        }
    }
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
        case WM_CREATE:
            r = OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
            break;
        case WM_DESTROY:
            OnDestroy();
            break;
        case WM_NCDESTROY:
            OnNcDestroy();
            break;
        case WM_PAINT:
            OnPaint();
            break;
        case WM_ERASEBKGND:
            r = OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wp)));
            break;
        case WM_SIZE:
            OnSize(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                   HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_MOVE:
            OnMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
            break;
        case WM_MOVING:
            OnMoving(static_cast<UINT>(wp), reinterpret_cast<LPRECT>(lp));
            r = TRUE;
            break;
        case WM_WINDOWPOSCHANGING:
            OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lp));
            break;
        case WM_WINDOWPOSCHANGED:
            OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lp));
            break;
        case WM_GETMINMAXINFO:
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp));
            break;
        case WM_TIMER:
            OnTimer(wp);
            break;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONDOWN:
            OnRButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONUP:
            OnRButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_RBUTTONDBLCLK:
            OnRButtonDblClk(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MBUTTONDOWN:
            OnMButtonDown(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MBUTTONUP:
            OnMButtonUp(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEWHEEL:
            r = OnMouseWheel(LOWORD(wp), static_cast<short>(HIWORD(wp)), CPoint(lp));
            break;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            break;
        case WM_MOUSEHOVER:
            OnMouseHover(static_cast<UINT>(wp), CPoint(lp));
            break;
        case WM_MOUSEACTIVATE:
            r = OnMouseActivate(FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(static_cast<DWORD_PTR>(lp)),
                                HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SETCURSOR:
            r = OnSetCursor(FromHandle(reinterpret_cast<HWND>(wp)), LOWORD(static_cast<DWORD_PTR>(lp)),
                            HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                      HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_KEYUP:
            OnKeyUp(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                    HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_CHAR:
            OnChar(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                   HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SYSKEYDOWN:
            OnSysKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<DWORD_PTR>(lp)),
                         HIWORD(static_cast<DWORD_PTR>(lp)));
            break;
        case WM_SETFOCUS:
            OnSetFocus(FromHandle(reinterpret_cast<HWND>(wp)));
            break;
        case WM_KILLFOCUS:
            OnKillFocus(FromHandle(reinterpret_cast<HWND>(wp)));
            break;
        case WM_ACTIVATE:
            OnActivate(LOWORD(wp), FromHandle(reinterpret_cast<HWND>(lp)), HIWORD(wp) != 0);
            break;
        case WM_ENABLE:
            OnEnable(static_cast<BOOL>(wp));
            break;
        case WM_SHOWWINDOW:
            OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp));
            break;
        case WM_CLOSE:
            OnClose();
            break;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wp), lp);
            break;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            r = reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wp)),
                                                     FromHandle(reinterpret_cast<HWND>(lp)),
                                                     message - WM_CTLCOLORMSGBOX));
            break;
        case WM_DRAWITEM:
            OnDrawItem(static_cast<int>(wp), reinterpret_cast<DRAWITEMSTRUCT*>(lp));
            r = TRUE;
            break;
        case WM_HSCROLL:
            OnHScroll(LOWORD(wp), HIWORD(wp), FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        case WM_VSCROLL:
            OnVScroll(LOWORD(wp), HIWORD(wp), FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        case WM_CAPTURECHANGED:
            OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lp)));
            break;
        case WM_QUERYDRAGICON:
            r = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            break;
        case WM_CANCELMODE:
            OnCancelMode();
            break;
        default:
            return FALSE;
    }
    *result = r;
    return TRUE;
}

int CWnd::OnCreate(CREATESTRUCTW*) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
}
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
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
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
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnCancelMode() {
    Default();
}
