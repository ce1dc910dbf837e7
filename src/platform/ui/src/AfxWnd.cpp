// The class library's window object: creation, subclassing, default processing and window helpers.
#include <algorithm>
#include <memory>

#include "AfxInternal.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

// Ties objects to window handles, creates or takes over windows, and provides default processing
// and helpers for text, styles, contexts and placement. A bound object is recorded in the window's
// cwnd field and receives its messages; a temporary or attached one merely holds the handle.
// SubclassWindow keeps the earlier procedure in superProc, which DefWindowProc then calls for
// whatever the object leaves unhandled. The destructor destroys the window only when this object
// is the bound one, so dropping a temporary leaves the window alone.
CWnd::~CWnd() {
    if (m_hWnd && ::IsWindow(m_hWnd) && boundWnd(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    return boundWnd(h);
}

// A bound object wins over a temporary. The result may be a temporary, so it must not be stored
// beyond the current message.
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* w = boundWnd(h)) return w;
    auto& slot = afxTemps().wnds[h];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = h;
    }
    return slot.get();
}

BOOL CWnd::Create(const wchar_t* cls, const wchar_t* name, DWORD style, const RECT& rc, CWnd* parent, UINT id,
                  void* param) {
    return CreateEx(0, cls, name, style, rc, parent, id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* cls, const wchar_t* name, DWORD style, const RECT& rc,
                    CWnd* parent, UINT id, void* param) {
    CREATESTRUCTW cs{param,
                     nullptr,
                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                     parent ? parent->m_hWnd : nullptr,
                     rc.bottom - rc.top,
                     rc.right - rc.left,
                     rc.top,
                     rc.left,
                     static_cast<LONG>(style),
                     name,
                     cls ? cls : L"AfxWnd",
                     exStyle};
    // An override may change the fields of cs or refuse the window before anything has been
    // created.
    if (!PreCreateWindow(cs)) return FALSE;
    setCreatingCWnd(this);
    // The id travels in the menu field, which is read as a control id for child windows; for other
    // windows null is passed, or the id would be taken for a menu handle.
    HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                               cs.y, cs.cx, cs.cy, cs.hwndParent, (style & WS_CHILD) ? cs.hMenu : nullptr,
                               nullptr, param);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL r = ::DestroyWindow(h);
    // If the destroy fails, a window still bound to an object keeps its handle here.
    if (!boundWnd(h)) m_hWnd = nullptr;
    return r;
}

// Stores the handle without binding, so no messages come to this object. Refused when the object
// already holds a window or h is unknown.
BOOL CWnd::Attach(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    if (!w || m_hWnd) return FALSE;
    m_hWnd = h;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(h);
        // A window has at most one bound object; a second one is refused.
        if (!w || w->cwnd) return FALSE;
        w->cwnd = this;
        // The old procedure has to be saved before it is replaced, since DefWindowProc relies on
        // it.
        w->superProc = w->proc;
        w->proc = &afxWndProc;
    }
    m_hWnd = h;
    // Called after the lock is released and the handle is set, so an override can use the window.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h && SubclassWindow(h);
}

HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    // The procedure is restored only if this object is the bound one; the handle is given up and
    // returned either way.
    if (w && w->cwnd == this) {
        w->proc = w->superProc;
        w->superProc = nullptr;
        w->cwnd = nullptr;
    }
    m_hWnd = nullptr;
    return h;
}

// Resends the message as it arrived, so changes a handler made to its own arguments have no effect
// here. Outside a message it returns 0.
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m) return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

// The procedure is looked up under the lock but called after its release, because it may run for
// long or send further messages. For a window no longer known the answer is 0, except that
// WM_NCDESTROY still goes to the system's default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    WNDPROC super = nullptr;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(m_hWnd);
        if (w)
            super = w->superProc;
        else if (message != WM_NCDESTROY)
            return 0;
    }
    return super ? super(m_hWnd, message, wp, lp) : ::DefWindowProcW(m_hWnd, message, wp, lp);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}
// FALSE means the control declined the reflected notice, so the parent handles it.
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags) {
    // Addresses up to 16 are passed on as special handles and never dereferenced; null stays null.
    HWND a = reinterpret_cast<HWND>(const_cast<CWnd*>(after));
    // The class library passes &wndTop and friends as CWnd pointers; real windows pass themselves.
    if (after && reinterpret_cast<std::uintptr_t>(after) > 16) a = after->m_hWnd;
    return ::SetWindowPos(m_hWnd, a, x, y, w, h, flags);
}

void CWnd::ClientToScreen(LPRECT rc) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rc), 2);
}
void CWnd::ScreenToClient(LPRECT rc) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rc), 2);
}

void CWnd::GetWindowText(CString& out) const {
    out = GetWindowTextString();
}
CString CWnd::GetWindowTextString() const {
    int n = ::GetWindowTextLengthW(m_hWnd);
    // One extra character leaves room for the terminator; the string is then cut to the length
    // really copied, and a negative count gives an empty string.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, got)));
    return CString(s);
}
// A missing control gives an empty string and 0.
int CWnd::GetDlgItemText(int id, CString& out) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    out = FromHandle(h) ? FromHandle(h)->GetWindowTextString() : CString();
    return out.GetLength();
}
CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

// A bit in both remove and add ends up set. Returns FALSE when the style would not change, in
// which case the window is not touched.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetStyle(), n = (s & ~remove) | add;
    if (s == n) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetExStyle(), n = (s & ~remove) | add;
    if (s == n) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(n));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// The caller owns the returned object and must hand it to ReleaseDC, which releases the context
// and deletes the wrapper.
CDC* CWnd::GetDC() {
    auto dc = new CDC;
    dc->Attach(::GetDC(m_hWnd));
    return dc;
}
int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    int r = ::ReleaseDC(m_hWnd, dc->Detach());
    delete dc;
    return r;
}

void CWnd::CenterWindow(CWnd* alternate) {
    CRect me, ref;
    GetWindowRect(&me);
    HWND refWnd = alternate ? alternate->m_hWnd : ::GetParent(m_hWnd);
    // Without a visible reference window the whole screen is used.
    if (refWnd && ::IsWindowVisible(refWnd)) {
        ::GetWindowRect(refWnd, &ref);
    } else {
        ref = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    }
    // A window 300 wide over a reference that starts at 100 and is 800 wide gets x = 100 + (800 -
    // 300) / 2 = 350.
    int x = ref.left + (ref.Width() - me.Width()) / 2, y = ref.top + (ref.Height() - me.Height()) / 2;
    if (GetStyle() & WS_CHILD) {
        // A child's position is relative to its parent's client area, so the screen point is
        // converted.
        CPoint p(x, y);
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!(GetStyle() & WS_CHILD)) keepOnWorkArea(m_hWnd, refWnd);
}

// Works on the outer rectangle, frame included, and takes the frame off again when it moves the
// window.
void dova::ui::detail::keepOnWorkArea(HWND h, HWND framedLike) {
    RECT work{};
    CRect r;
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !::GetWindowRect(h, &r)) return;
    RECT in = dova::ui::desktopFrameInsets(h);
    if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0 && framedLike)
        in = dova::ui::desktopFrameInsets(framedLike);
    const LONG left = r.left - in.left, top = r.top - in.top;
    const LONG width = r.Width() + in.left + in.right, height = r.Height() + in.top + in.bottom;
    // In an area from 0 to 1920, a 400 wide window at 1700 moves to 1920 - 400 = 1520. One 2000
    // wide would get -80, which the outer max raises to 0, so its left edge stays in view.
    const LONG x = std::max(work.left, std::min(left, work.right - width));
    const LONG y = std::max(work.top, std::min(top, work.bottom - height));
    if (x != left || y != top)
        ::SetWindowPos(h, nullptr, x + in.left, y + in.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CMenu* CWnd::GetMenu() const {
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}
BOOL CWnd::SetMenu(CMenu* m) {
    return ::SetMenu(m_hWnd, m ? m->m_hMenu : nullptr);
}

// TRUE copies from the controls into the variables, FALSE the other way; DoDataExchange makes the
// DDX calls for both directions.
BOOL CWnd::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return TRUE;
}
