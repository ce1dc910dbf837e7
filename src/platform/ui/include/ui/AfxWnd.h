// The class library's window class over our window layer. Message maps become
// virtual handlers: a class overrides OnXxx (default: Default()),
// OnCommand/OnNotify for control notices and OnChildNotify for notices
// reflected back to the control itself.
#pragma once

#include "gdi/Gdi.h"
#include "mfc/CObject.h"
#include "mfc/CString.h"
#include "ui/AfxGdi.h"
#include "ui/AfxGeometry.h"
#include "ui/WinUser.h"

// Wraps a window handle in an object that carries traffic both ways. Outgoing calls are mostly
// thin inline wrappers that pass m_hWnd to the window layer. Incoming messages meet virtual
// functions, from the raw form (WindowProc, OnWndMsg) to handlers with decoded arguments such as
// OnSize and OnTimer. The handle is the state they share: it is null until a window is created or
// attached, and the wrappers pass it on unchecked. Functions that return another window go through
// FromHandle, so callers get objects instead of handles.
class CWnd;
class CMenu;
// The order follows Win32's WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, so a type is the message
// number less 0x132: WM_CTLCOLORSTATIC, 0x0138, gives 6. OnCtlColor receives the type as its last
// argument.
constexpr UINT CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3,
               CTLCOLOR_DLG = 4, CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6;
// Context for one DoDataExchange pass. By the class library's convention a true flag copies from
// the controls to the variables and a false one fills the controls, so one function serves both
// directions.
class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

class CWnd : public CObject {
public:
    CWnd() = default;
    ~CWnd() override;
    // Copying is barred because two objects would then hold the same handle, while a window has
    // one bound object for FromHandlePermanent to find.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The pointer may be to a temporary object, so use it at once and don't store it. To learn
    // whether a window has an object of its own, call FromHandlePermanent and test for null.
    static CWnd* FromHandle(HWND h);           // the bound object or a temporary one
    static CWnd* FromHandlePermanent(HWND h);  // the bound object or null

    virtual BOOL Create(const wchar_t* className, const wchar_t* name, DWORD style, const RECT& rc,
                        CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* name, DWORD style,
                          const RECT& rc, CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND h);
    HWND Detach();
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Messages.
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // The result travels through the pointer because the return value only tells whether the
    // message was handled. A handled message may well have the result 0, so the two can't be
    // merged.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void PreSubclassWindow() {}
    virtual BOOL PreCreateWindow(CREATESTRUCTW&) { return TRUE; }
    virtual void PostNcDestroy() {}
    virtual void DoDataExchange(CDataExchange*) {}
    // -1 means that no tool lies under the point. An override returns another value and fills in
    // the structure for the tool it found.
    virtual int OnToolHitTest(CPoint, TTTOOLINFOW*) const { return -1; }
    LRESULT Default();
    // The default TRUE reads the controls into the variables; pass FALSE to show changed variables
    // in the controls.
    BOOL UpdateData(BOOL save = TRUE);

    // Handlers (each default runs the window's default processing).
    virtual int OnCreate(CREATESTRUCTW*);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnMoving(UINT side, LPRECT rc);
    virtual void OnWindowPosChanging(WINDOWPOS* wp);
    virtual void OnWindowPosChanged(WINDOWPOS* wp);
    virtual void OnGetMinMaxInfo(MINMAXINFO* mmi);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnLButtonDown(UINT flags, CPoint p);
    virtual void OnLButtonUp(UINT flags, CPoint p);
    virtual void OnLButtonDblClk(UINT flags, CPoint p);
    virtual void OnRButtonDown(UINT flags, CPoint p);
    virtual void OnRButtonUp(UINT flags, CPoint p);
    virtual void OnRButtonDblClk(UINT flags, CPoint p);
    virtual void OnMButtonDown(UINT flags, CPoint p);
    virtual void OnMButtonUp(UINT flags, CPoint p);
    virtual void OnMouseMove(UINT flags, CPoint p);
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
    virtual void OnMouseLeave();
    virtual void OnMouseHover(UINT flags, CPoint p);
    virtual int OnMouseActivate(CWnd* top, UINT hit, UINT msg);
    virtual BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg);
    virtual void OnKeyDown(UINT ch, UINT rep, UINT flags);
    virtual void OnKeyUp(UINT ch, UINT rep, UINT flags);
    virtual void OnChar(UINT ch, UINT rep, UINT flags);
    virtual void OnSysKeyDown(UINT ch, UINT rep, UINT flags);
    virtual void OnSetFocus(CWnd* old);
    virtual void OnKillFocus(CWnd* next);
    virtual void OnActivate(UINT state, CWnd* other, BOOL minimized);
    virtual void OnEnable(BOOL enable);
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnClose();
    virtual void OnSysCommand(UINT id, LPARAM lp);
    virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType);
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* dis);
    virtual void OnHScroll(UINT code, UINT pos, CWnd* bar);
    virtual void OnVScroll(UINT code, UINT pos, CWnd* bar);
    virtual void OnCaptureChanged(CWnd* wnd);
    virtual HCURSOR OnQueryDragIcon();
    virtual void OnCancelMode();

    // Window operations.
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    // The :: in these wrappers is needed: inside the class the member's name hides the global
    // function, so an unqualified call with a handle would not compile.
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL EnableWindow(BOOL e = TRUE) { return ::EnableWindow(m_hWnd, e); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    // Turns edges into a size, as the window layer wants width and height: {10, 20, 110, 70}
    // becomes position 10, 20 and size 100 by 50.
    void MoveWindow(LPCRECT rc, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags);
    void GetWindowRect(LPRECT rc) const { ::GetWindowRect(m_hWnd, rc); }
    void GetClientRect(LPRECT rc) const { ::GetClientRect(m_hWnd, rc); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT rc) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT rc) const;
    // A RECT is four LONGs in the order left, top, right, bottom, so it can be passed as two
    // POINTs; the count 2 converts both corners. A null target maps to screen coordinates.
    void MapWindowPoints(CWnd* to, LPRECT rc) const {
        ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<POINT*>(rc), 2);
    }
    void SetWindowText(const wchar_t* s) { ::SetWindowTextW(m_hWnd, s); }
    void GetWindowText(CString& out) const;
    CString GetWindowTextString() const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    // A null font sends a null handle, which in Win32 asks for the system font. The window only
    // gets the handle, so the CFont has to outlive its use there.
    void SetFont(CFont* f, BOOL redraw = TRUE) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f ? f->m_hObject : nullptr), redraw);
    }
    CFont* GetFont() const;
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the id the window had before, as SetWindowLongPtrW hands back the replaced value.
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWL_ID, id)); }
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestorTop(m_hWnd)); }
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    // The value comes back as a signed LONG, and WS_POPUP (0x80000000) makes it negative. The cast
    // restores the unsigned form that the WS_ constants have.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // The null rectangle stands for the whole client area. This only marks it as needing paint;
    // UpdateWindow or the message loop brings the paint about.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rc, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rc, erase); }
    void ValidateRect(LPCRECT rc) { ::ValidateRect(m_hWnd, rc); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags add up to 0x105 and repaint before the call returns, unlike Invalidate.
    // Passing other flags replaces these defaults, so RDW_INVALIDATE has to be given again if it
    // is wanted.
    BOOL RedrawWindow(LPCRECT rc = nullptr, CRgn* rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, rc, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, flags);
    }
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
    // With a null proc the ticks arrive as WM_TIMER, for OnTimer; with a proc they go to that
    // function instead.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, ms, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    // Returns the window that had the focus before, not this one.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    CDC* GetDC();
    // Pairs with GetDC: give back the same CDC on the same window once drawing is done.
    int ReleaseDC(CDC* dc);
    void CenterWindow(CWnd* alternate = nullptr);
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* m);
    CMenu* GetSystemMenu(BOOL revert) const;
    void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    void SetDlgItemText(int id, const wchar_t* s) { ::SetDlgItemTextW(m_hWnd, id, s); }
    int GetDlgItemText(int id, CString& out) const;
    BOOL EnableToolTips(BOOL = TRUE) { return TRUE; }
    int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) {
        return ::SetScrollPos(m_hWnd, bar, pos, redraw);
    }
    BOOL SetScrollInfo(int bar, SCROLLINFO* si, BOOL redraw = TRUE) {
        return ::SetScrollInfo(m_hWnd, bar, si, redraw);
    }
    // Overwrites the caller's fMask with the mask argument, so a value put in the structure
    // beforehand has no effect. cbSize is left as the caller set it.
    BOOL GetScrollInfo(int bar, SCROLLINFO* si, UINT mask = SIF_ALL) {
        si->fMask = mask;
        return ::GetScrollInfo(m_hWnd, bar, si);
    }
    void ShowScrollBar(int bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, bar, show); }

    static const MSG* GetCurrentMessage();

protected:
    WNDPROC m_superProc = nullptr;
    // A WNDPROC is a plain function pointer without an object, so the entry point is a free
    // function. Friendship lets it reach the protected members once it has found the object for
    // the handle.
    friend LRESULT afxWndProc(HWND, UINT, WPARAM, LPARAM);
};
