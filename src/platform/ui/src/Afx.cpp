/*
 * Wraps window, drawing, menu and control handles in C++ objects and runs dialogs on top of them.
 * A message for a bound window enters afxWndProc, which records it and calls WindowProc; OnWndMsg
 * offers control notices to the control, then picks an On... handler, and whatever is left goes to
 * DefWindowProc. The base handlers reach the same place through Default, which reads the recorded
 * message back. Objects made by FromHandle are borrowed: a per-thread store owns them and drops
 * them when the outermost message ends. Dialogs build their controls from a template, then
 * exchange data with members through the DDX functions.
 */
#include "ui/Afx.h"
#include "ui/WinApp.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "UiInternal.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

namespace dova::ui::detail {
// Names the object that the next window belongs to. The creating methods set it right before
// CreateWindowExW and reset it to null right after, whether or not creation worked, so that a
// later window is not tied to the wrong object.
void setCreatingCWnd(void* cwnd);
}

namespace {
// Messages being handled on this thread, innermost last. It has to be a stack because a handler
// may send another message; once that returns, Default must see the outer message again.
thread_local std::vector<MSG> t_current;
// Counts nested afxWndProc calls. Temporary wrappers may go only at zero, since an outer handler
// may still hold pointers to them.
thread_local int t_depth = 0;

// Temporary wrappers handed out by FromHandle, dropped when the outermost message ends.
struct Temps {
    // Windows, device contexts and menus are keyed by handle, so repeated lookups during one
    // message give the same object. Drawing objects sit in a plain list and get a new wrapper each
    // time.
    std::map<HWND, std::unique_ptr<CWnd>> wnds;
    std::map<HDC, std::unique_ptr<CDC>> dcs;
    std::vector<std::unique_ptr<CGdiObject>> gdi;
    std::map<HMENU, std::unique_ptr<CMenu>> menus;
    // The wrappers only borrow their handles, so each one is parted from its handle before it is
    // deleted. The real window, context, object or menu lives on.
    void clear() {
        for (auto& [h, w] : wnds) w->m_hWnd = nullptr;
        wnds.clear();
        for (auto& [h, d] : dcs) d->Detach();
        dcs.clear();
        for (auto& g : gdi) g->Detach();
        gdi.clear();
        for (auto& [h, m] : menus) m->Detach();
        menus.clear();
    }
};
thread_local Temps t_temps;

// Gives the object tied to a window, or null both for an unknown window and for one that has no
// object. Temporary wrappers and objects that merely used Attach are not found here.
CWnd* boundWnd(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    return w ? static_cast<CWnd*>(w->cwnd) : nullptr;
}

// Not owned. createIndirect and AfxMessageBox dereference it, so it must be set back to null
// before the object it points to is deleted.
CWnd* g_mainWnd = nullptr;

// Offers a queued message to the target window first and then to its parents; the first object
// that returns TRUE ends the walk and claims the message. This is how a dialog sees keys aimed at
// its controls.
bool walkPreTranslate(MSG* msg) {
    for (HWND h = msg->hwnd; h; h = GetParent(h)) {
        CWnd* w = boundWnd(h);
        if (w && w->PreTranslateMessage(msg)) return true;
        // GetParent may give the owner of a top-level window (DoModal uses it that way), so
        // without this test a key typed in a dialog would also be offered to the window behind it.
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;  // stop at the top-level window
    }
    return false;
}
}  // namespace

// Entry point for messages of windows that have an object. The object is looked up anew for each
// message, and a window without one gets the default treatment.
LRESULT afxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* w = boundWnd(h);
    if (!w) return DefWindowProcW(h, msg, wp, lp);
    // Messages sent while CreateWindowExW is still running arrive before the creating method has
    // stored the handle, so it is filled in here for the handlers to use.
    if (!w->m_hWnd) w->m_hWnd = h;
    t_current.push_back(MSG{h, msg, wp, lp, GetMessageTime(), {}});
    ++t_depth;
    LRESULT r = w->WindowProc(msg, wp, lp);
    --t_depth;
    t_current.pop_back();
    // The binding is undone only after WindowProc has returned, because DefWindowProc still needs
    // superProc for this last message. A subclassed window gets its earlier procedure back.
    if (msg == WM_NCDESTROY) {
        {
            DOVA_UI_LOCK;
            if (Wnd* ww = wndPtr(h)) {
                ww->cwnd = nullptr;
                if (ww->superProc) ww->proc = ww->superProc;
            }
        }
        // The handle is cleared before PostNcDestroy, where a derived class may delete itself. For
        // that reason w must not be touched after that call.
        w->m_hWnd = nullptr;
        w->PostNcDestroy();
    }
    // Pointers from FromHandle and SelectObject end here. Code that wants to keep one beyond the
    // current message must store the handle instead.
    if (t_depth == 0) t_temps.clear();
    return r;
}

namespace {
// Its constructor runs during static initialisation and connects this code to the window layer:
// messages go to afxWndProc, queued messages to walkPreTranslate.
struct AfxInit {
    AfxInit() {
        g_cwndDispatch = &afxWndProc;
        dova::ui::setPreTranslateHook(&walkPreTranslate);
    }
} g_afxInit;
}  // namespace

// ---- drawing objects ------------------------------------------------------------------
namespace {
// Wraps a borrowed handle in a new object of type T owned by t_temps; null stays null. Two calls
// for one handle give two different pointers, so compare handles and not wrappers.
template <class T>
T* tempGdi(HGDIOBJ h) {
    if (!h) return nullptr;
    auto t = std::make_unique<T>();
    t->Attach(h);
    T* raw = t.get();
    t_temps.gdi.push_back(std::move(t));
    return raw;
}
}  // namespace

BOOL CBrush::CreatePatternBrush(CBitmap* b) {
    return b && Attach(::CreatePatternBrush(*b));
}
CBrush* CBrush::FromHandle(HBRUSH h) {
    return tempGdi<CBrush>(h);
}
CFont* CFont::FromHandle(HFONT h) {
    return tempGdi<CFont>(h);
}
CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return tempGdi<CBitmap>(h);
}
// Turns tenths of a point into pixels at a fixed 96 dpi; the device context is ignored. For
// example 90 (9 points) gives 90 * 96 / 720 = 12, stored as -12 because a negative height asks for
// character height, not cell height. The structure starts zeroed and at most LF_FACESIZE - 1
// characters are copied, so the name stays terminated.
BOOL CFont::CreatePointFont(int tenths, const wchar_t* face, CDC*) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(tenths, 96, 720);
    lf.lfWeight = FW_NORMAL;
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

// Reuses the wrapper already made for this context during the current message, so the pointer
// stays the same between calls.
CDC* CDC::FromHandle(HDC h) {
    if (!h) return nullptr;
    auto& slot = t_temps.dcs[h];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->Attach(h);
    }
    return slot.get();
}

// Returns the object that was selected before, wrapped by its actual type so that a caller may
// cast it to CPen, CFont and so on. The wrapper is temporary: select it back within the same
// message. Null means that nothing was replaced.
CGdiObject* CDC::SelectObject(CGdiObject* o) {
    HGDIOBJ old = ::SelectObject(m_hDC, o ? o->m_hObject : nullptr);
    if (!old) return nullptr;
    switch (GetObjectType(old)) {
        case OBJ_PEN:
            return tempGdi<CPen>(old);
        case OBJ_BRUSH:
            return tempGdi<CBrush>(old);
        case OBJ_FONT:
            return tempGdi<CFont>(old);
        case OBJ_BITMAP:
            return tempGdi<CBitmap>(old);
    }
    return tempGdi<CGdiObject>(old);
}
CGdiObject* CDC::SelectStockObject(int i) {
    CGdiObject tmp;
    tmp.Attach(::GetStockObject(i));
    CGdiObject* r = SelectObject(&tmp);
    // The stock object belongs to the system, so tmp gives it up before it goes out of scope.
    tmp.Detach();
    return r;
}
CGdiObject* CDC::GetCurrentFont() const {
    return tempGdi<CFont>(::GetCurrentObject(m_hDC, OBJ_FONT));
}
// The brush is passed to FillRect and never selected into the context, so it can be deleted
// straight away.
void CDC::FillSolidRect(LPCRECT rc, COLORREF c) {
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, rc, b);
    ::DeleteObject(b);
}
// Draws a one-pixel frame inside the rectangle. The top and left lines stop one pixel short, so
// the top-right and bottom-left corners take the second colour. For a 10 x 6 rectangle at 0,0 the
// top line covers x 0 to 8, the left line y 0 to 4, the right line is x = 9 over the full height
// and the bottom line y = 5 over the full width.
void CDC::Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br) {
    int w = rc->right - rc->left, h = rc->bottom - rc->top;
    FillSolidRect(rc->left, rc->top, w - 1, 1, tl);
    FillSolidRect(rc->left, rc->top, 1, h - 1, tl);
    FillSolidRect(rc->right - 1, rc->top, 1, h, br);
    FillSolidRect(rc->left, rc->bottom - 1, w, 1, br);
}

// Keeps the window handle rather than the object, because EndPaint must name the same window when
// the destructor runs.
CPaintDC::CPaintDC(CWnd* wnd) : m_wnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::BeginPaint(m_wnd, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(m_wnd, &m_ps);
    // Cleared so that the base class destructor, which runs next, finds no handle to deal with.
    m_hDC = nullptr;
}
CClientDC::CClientDC(CWnd* wnd) : m_wnd(wnd ? wnd->m_hWnd : nullptr) {
    m_hDC = ::GetDC(m_wnd);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(m_wnd, m_hDC);
    m_hDC = nullptr;
}

// ---- CWnd ------------------------------------------------------------------------------
CWnd::~CWnd() {
    // Destroys the window only if it is bound to this very object; a wrapper that just borrows a
    // handle leaves it alone. Overrides in derived classes are no longer reached from here, so a
    // class that needs its own OnDestroy must call DestroyWindow earlier.
    if (m_hWnd && ::IsWindow(m_hWnd) && boundWnd(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    return boundWnd(h);
}

// Prefers the bound object and otherwise makes a temporary wrapper. Such a wrapper can act on the
// window but receives no messages.
CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* w = boundWnd(h)) return w;
    auto& slot = t_temps.wnds[h];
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
    // Filled in by position: in this structure height comes before width and y before x. The
    // control id travels in the menu field, as Win32 expects for child windows.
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
    // A derived class may change the class name, styles, position, size, parent or title here, or
    // refuse creation by returning FALSE.
    if (!PreCreateWindow(cs)) return FALSE;
    setCreatingCWnd(this);
    HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                               cs.y, cs.cx, cs.cy, cs.hwndParent, (style & WS_CHILD) ? cs.hMenu : nullptr,
                               nullptr, param);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    return TRUE;
}

// For a bound window, afxWndProc has already cleared m_hWnd during WM_NCDESTROY. An object that
// only used Attach never gets that message, so its handle is dropped here. If the window survives
// with its binding, the handle stays.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND h = m_hWnd;
    BOOL r = ::DestroyWindow(h);
    if (!boundWnd(h)) m_hWnd = nullptr;
    return r;
}

// Stores the handle without binding the window, so messages do not come to this object; use
// SubclassWindow for that. Fails if the object already has a handle or the window is unknown.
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

// Takes over the messages of an existing window. The old procedure is kept in superProc, where
// DefWindowProc finds it, so a control keeps its normal behaviour for what the object does not
// handle. A window can have one object at most, so a second attempt fails.
BOOL CWnd::SubclassWindow(HWND h) {
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(h);
        if (!w || w->cwnd) return FALSE;
        w->cwnd = this;
        w->superProc = w->proc;
        w->proc = &afxWndProc;
    }
    m_hWnd = h;
    // Called after the lock is released and with m_hWnd set, so an override may already use the
    // window.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h && SubclassWindow(h);
}

// Puts the saved procedure back, but only if the window is still bound to this object. The object
// gives up the handle in either case and returns it.
HWND CWnd::UnsubclassWindow() {
    HWND h = m_hWnd;
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    if (w && w->cwnd == this) {
        w->proc = w->superProc;
        w->superProc = nullptr;
        w->cwnd = nullptr;
    }
    m_hWnd = nullptr;
    return h;
}

// Null outside message handling. The pointer is good only until another message is sent or the
// current one ends, since the stack behind it may move.
const MSG* CWnd::GetCurrentMessage() {
    return t_current.empty() ? nullptr : &t_current.back();
}

// Passes on the message as it arrived. Arguments changed in a handler have no effect here; call
// DefWindowProc directly to pass different ones.
LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m) return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

// The old procedure is read under the lock but called after the lock is released. An unknown
// window gets 0, except for WM_NCDESTROY, which still reaches the system default even if the
// window's record can no longer be found.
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wp, lp, &r)) r = DefWindowProc(message, wp, lp);
    return r;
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
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

// Returns TRUE if the message was handled and only then writes the result; on FALSE WindowProc
// goes on to DefWindowProc. The first switch finds the control a notice came from, the second
// calls the handler.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    LRESULT r = 0;
    // Notices from controls go to the control first (reflection), then to us.
    HWND child = nullptr;
    switch (message) {
        case WM_COMMAND:
            // Zero for commands from menus, which therefore skip the control and go straight to
            // OnCommand.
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
    // Zero also stands for a window's own scroll bars. If the control's object claims the notice,
    // this window's handlers do not see it; a control without an object is passed over.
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
            // A return value of -1 makes window creation fail, so an override should hand on the
            // base result or return 0.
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
            // Positions are read as signed values, unlike the sizes in WM_SIZE. A window at x = -5
            // arrives as 0xFFFB, which LOWORD would turn into 65531.
            OnMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
            break;
        case WM_MOVING:
            OnMoving(static_cast<UINT>(wp), reinterpret_cast<LPRECT>(lp));
            // TRUE says that the rectangle was dealt with, so changes an override makes to it take
            // effect.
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
            // The wheel step is signed: one notch towards the user is -120 and arrives as 65416 in
            // the high word, hence the cast to short. The point is in screen coordinates, not
            // client ones as with the other mouse messages.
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
            // Reached only if the control did not supply a brush itself. The seven messages have
            // consecutive numbers, so the difference gives the control type: 0 for a message box,
            // 1 for an edit field, up to 6 for a static.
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
        // Nothing is written to the result, so the default procedure decides it.
        default:
            return FALSE;
    }
    *result = r;
    return TRUE;
}

// This and the following handlers, down to OnCancelMode, ignore their arguments and call Default.
// An override that calls the base version thus triggers the normal behaviour with the original
// parameters; one that does not call it suppresses that behaviour.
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

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags) {
    HWND a = reinterpret_cast<HWND>(const_cast<CWnd*>(after));
    // The class library passes &wndTop and friends as CWnd pointers; real windows pass themselves.
    if (after && reinterpret_cast<std::uintptr_t>(after) > 16) a = after->m_hWnd;
    return ::SetWindowPos(m_hWnd, a, x, y, w, h, flags);
}

// A RECT is laid out as two POINTs, left/top and right/bottom, so both corners are converted in
// one call.
void CWnd::ClientToScreen(LPRECT rc) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rc), 2);
}
void CWnd::ScreenToClient(LPRECT rc) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rc), 2);
}

void CWnd::GetWindowText(CString& out) const {
    out = GetWindowTextString();
}
// One extra character makes room for the terminator. The reported length may be more than is
// actually copied, so the string is cut to the count that GetWindowTextW returns.
CString CWnd::GetWindowTextString() const {
    int n = ::GetWindowTextLengthW(m_hWnd);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, got)));
    return CString(s);
}
// A missing control gives an empty string and 0, the same as a control without text.
int CWnd::GetDlgItemText(int id, CString& out) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    out = FromHandle(h) ? FromHandle(h)->GetWindowTextString() : CString();
    return out.GetLength();
}
CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

// Bits are removed first and added second, so a bit in both masks ends up set. FALSE means that
// nothing changed, not that an error occurred.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetStyle(), n = (s & ~remove) | add;
    if (s == n) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
    // Style changes to the frame show only after a call such as this one with SWP_FRAMECHANGED.
    // The added flags keep size, position, order and activation as they are.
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

// Unlike the FromHandle wrappers, this object belongs to the caller and must be given back through
// ReleaseDC on the same window.
CDC* CWnd::GetDC() {
    auto dc = new CDC;
    dc->Attach(::GetDC(m_hWnd));
    return dc;
}
// Deletes the wrapper as well as releasing the context, so pass only what GetDC returned. A
// pointer from CDC::FromHandle belongs to t_temps and would be deleted twice.
int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    int r = ::ReleaseDC(m_hWnd, dc->Detach());
    delete dc;
    return r;
}

// Centres over the given window, else over the parent or owner, else over the screen if that
// window is absent or hidden. A 400 x 200 window on a 1920 x 1080 screen goes to 760,440.
void CWnd::CenterWindow(CWnd* alternate) {
    CRect me, ref;
    GetWindowRect(&me);
    HWND refWnd = alternate ? alternate->m_hWnd : ::GetParent(m_hWnd);
    if (refWnd && ::IsWindowVisible(refWnd)) {
        ::GetWindowRect(refWnd, &ref);
    } else {
        ref = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    }
    int x = ref.left + (ref.Width() - me.Width()) / 2, y = ref.top + (ref.Height() - me.Height()) / 2;
    // The position was worked out in screen coordinates, but a child is placed relative to its
    // parent's client area.
    if (GetStyle() & WS_CHILD) {
        CPoint p(x, y);
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CMenu* CWnd::GetMenu() const {
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}
BOOL CWnd::SetMenu(CMenu* m) {
    return ::SetMenu(m_hWnd, m ? m->m_hMenu : nullptr);
}

// TRUE copies from the controls into the members, FALSE the other way. The DDX functions here
// report no errors, so the result is TRUE whatever was typed.
BOOL CWnd::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return TRUE;
}

CMenu* CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    auto& slot = t_temps.menus[h];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->Attach(h);
    }
    return slot.get();
}
CMenu* CMenu::GetSubMenu(int pos) const {
    return FromHandle(::GetSubMenu(m_hMenu, pos));
}

// ---- data exchange ------------------------------------------------------------------------
void DDX_Control(CDataExchange* dx, int id, CWnd& ctl) {
    if (ctl.m_hWnd) return;
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (h) ctl.SubclassWindow(h);
}
void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bSaveAndValidate)
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    else
        ::SetDlgItemTextW(dx->m_pDlgWnd->m_hWnd, id, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) {
    if (dx->m_bSaveAndValidate) {
        CString s;
        dx->m_pDlgWnd->GetDlgItemText(id, s);
        // Reads leading digits only: "12abc" gives 12, and text without a number gives 0.
        value = static_cast<int>(std::wcstol(s, nullptr, 10));
    } else {
        ::SetDlgItemTextW(dx->m_pDlgWnd->m_hWnd, id, std::to_wstring(value).c_str());
    }
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}
// An index of -1 stands for no selection in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
// Loading first looks for a list entry that starts with the value, searching from the top; "Cam"
// would select "Camera 1". Only if none matches is the text itself set, which matters for a combo
// box with an edit field.
void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate) {
        value = CWnd::FromHandle(h) ? CWnd::FromHandle(h)->GetWindowTextString() : CString();
    } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
        ::SetWindowTextW(h, value);
    }
}

// ---- dialogs ----------------------------------------------------------------------------------
CDialog::~CDialog() {
    if (m_font) ::DeleteObject(m_font);
}

// Builds the dialog in a fixed order: window, font, controls, WM_INITDIALOG, focus, display. The
// window is created without WS_VISIBLE so that OnInitDialog runs with all controls in place before
// anything is shown. Template sizes are used as pixels, for the whole window including its frame.
BOOL CDialog::createIndirect(CWnd* parent) {
    if (!m_pTemplate) return FALSE;
    const DialogTemplate& t = *m_pTemplate;
    // Without a parent the owner is the active window, else the main window.
    HWND owner = parent ? ::GetAncestorTop(parent->m_hWnd) : ::GetActiveWindow();
    if (!owner && g_mainWnd && g_mainWnd != this) owner = g_mainWnd->m_hWnd;
    bool child = (t.style & WS_CHILD) != 0;
    CRect rc(0, 0, t.cx, t.cy);
    if (!child) {
        CRect ref(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &ref);
        // Centres over a visible owner, else over the screen. With an owner at x = 100 that is 800
        // wide, a dialog 300 wide starts at 100 + (800 - 300) / 2 = 350.
        rc.OffsetRect(ref.left + (ref.Width() - t.cx) / 2, ref.top + (ref.Height() - t.cy) / 2);
    }
    setCreatingCWnd(this);
    HWND h = ::CreateWindowExW(t.exStyle | WS_EX_CONTROLPARENT, L"#32770", t.caption, t.style & ~WS_VISIBLE,
                               rc.left, rc.top, rc.Width(), rc.Height(),
                               child && parent ? parent->m_hWnd : owner, nullptr, nullptr, nullptr);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    // Made at the first creation and reused if the dialog is opened again; the destructor deletes
    // it.
    if (!m_font)
        m_font =
            ::CreateFontW(t.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.fontFace);
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    // Each item becomes a visible child whatever its template style says. One that cannot be
    // created is passed over and the dialog still opens, so code must allow for a missing control.
    for (const auto& item : t.items) {
        HWND c = ::CreateWindowExW(item.exStyle, item.className, item.text ? item.text : L"",
                                   item.style | WS_CHILD | WS_VISIBLE, item.x, item.y, item.cx, item.cy, h,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
        if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    // Nonzero from OnInitDialog asks for the focus on the first tab stop; an override that has set
    // the focus itself returns FALSE. For a template that is not visible DoModal takes care of the
    // focus.
    if (::SendMessageW(h, WM_INITDIALOG, 0, 0)) {
        HWND first = ::GetNextDlgTabItem(h, nullptr, FALSE);
        if (first && (t.style & WS_VISIBLE)) ::SetFocus(first);
    }
    if (t.style & WS_VISIBLE) ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

// Returns as soon as the dialog exists. A null template keeps the one the object already has.
BOOL CDialog::Create(const DialogTemplate* tmpl, CWnd* parent) {
    if (tmpl) m_pTemplate = tmpl;
    m_pParentWnd = parent;
    m_modal = false;
    return createIndirect(parent);
}

// Runs the dialog until EndDialog is called or its window goes away, and returns the stored
// result. That is -1 if creation failed or no one called EndDialog.
INT_PTR CDialog::DoModal() {
    m_modal = true;
    // Reset before creation, because OnInitDialog may already call EndDialog. In that case the
    // loop below is skipped.
    m_ended = false;
    m_nModalResult = -1;
    if (!createIndirect(m_pParentWnd)) {
        m_modal = false;
        return -1;
    }
    HWND owner = ::GetParent(m_hWnd);
    // The owner is enabled again only if it was enabled before. With one modal dialog opened from
    // another, this leaves windows blocked by the outer dialog blocked.
    bool reenable = owner && ::IsWindowEnabled(owner);
    if (reenable) ::EnableWindow(owner, FALSE);
    if (!m_ended) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        HWND f = ::GetFocus();
        // Leaves the focus alone if OnInitDialog has already put it on a control of this dialog.
        if (!::IsChild(m_hWnd, f)) {
            HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
            ::SetFocus(first ? first : m_hWnd);
        }
        RunModalLoop();
    }
    // The owner must be enabled and active again before the dialog is destroyed. While it is
    // disabled, Windows would pass activation to some other window.
    if (reenable) ::EnableWindow(owner, TRUE);
    if (owner && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
    if (m_hWnd) DestroyWindow();
    m_modal = false;
    return m_nModalResult;
}

INT_PTR CDialog::RunModalLoop() {
    // Tested again after each message, since any handler may end the dialog or destroy its window.
    while (!m_ended && m_hWnd && ::IsWindow(m_hWnd)) {
        if (!dova::ui::pumpOne()) break;  // WM_QUIT stays queued for the outer loop
    }
    return m_nModalResult;
}

// Only records the result and lets the loop finish; it does not destroy the window. DoModal does
// that for a modal dialog, while a modeless one is just hidden and stays alive until its owner
// destroys it.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_ended = true;
    if (m_hWnd) {
        if (!m_modal) ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wake the modal loop
    }
}

// An override should call this first: the exchange binds the DDX_Control members and fills the
// controls.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}
// Members are updated before the dialog ends, so the caller of DoModal can read them from the
// object afterwards.
void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Goes by the id alone, so OK and Cancel work from the keyboard even if the dialog has no such
// buttons. An override must pass on what it does not handle, or the dialog cannot be closed this
// way.
BOOL CDialog::OnCommand(WPARAM wp, LPARAM) {
    if (HIWORD(wp) != BN_CLICKED) return FALSE;
    if (LOWORD(wp) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

// The value returned by OnInitDialog goes back as the message result, which createIndirect uses to
// decide about the focus.
BOOL CDialog::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wp, lp, result);
}

void CDialog::NextDlgCtrl() const {
    HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE);
    if (n) ::SetFocus(n);
}
void CDialog::PrevDlgCtrl() const {
    HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE);
    if (n) ::SetFocus(n);
}
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    if (ctl) ::SetFocus(ctl->m_hWnd);
}

// Handles Tab, Return and Escape before they are dispatched to a control. TRUE swallows the key.
// Keys for other windows, and for controls that ask for all keys, pass through untouched.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_hWnd) return FALSE;
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
    LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS) return FALSE;
    // An open drop-down list keeps Return and Escape.
    HWND combo = msg->hwnd;
    wchar_t cls[32] = {};
    // Checks the target and then its parent, because the focus may be in the edit field inside a
    // combo box. After a match the loop stops with combo on the box; without one the class name
    // differs and the test below fails.
    for (int k = 0; k < 2 && combo; ++k, combo = ::GetParent(combo)) {
        ::GetClassNameW(combo, cls, 32);
        if (std::wstring(cls) == L"ComboBox") break;
    }
    bool dropped =
        combo && std::wstring(cls) == L"ComboBox" && ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
    switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) return FALSE;
            if (::GetKeyState(VK_SHIFT) < 0)
                PrevDlgCtrl();
            else
                NextDlgCtrl();
            return TRUE;
        case VK_RETURN: {
            if (dropped) return FALSE;
            HWND f = ::GetFocus();
            LRESULT fc = f ? ::SendMessageW(f, WM_GETDLGCODE, 0, 0) : 0;
            // Return presses the button that has the focus, with that button's own id, instead of
            // OK.
            if (f && (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                ::SendMessageW(m_hWnd, WM_COMMAND,
                               MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(f)), BN_CLICKED),
                               reinterpret_cast<LPARAM>(f));
                return TRUE;
            }
            HWND ok = ::GetDlgItem(m_hWnd, IDOK);
            // A disabled OK button blocks the command but the key is still swallowed. Without any
            // OK button the command is sent anyway, so OnOK runs.
            if (!ok || ::IsWindowEnabled(ok))
                ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                               reinterpret_cast<LPARAM>(ok));
            return TRUE;
        }
        case VK_ESCAPE:
            if (dropped) return FALSE;
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDCANCEL)));
            return TRUE;
    }
    return FALSE;
}

// ---- controls ------------------------------------------------------------------------------
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lp, LRESULT* result) {
    if (message != WM_DRAWITEM) return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}
BOOL CStatic::OnChildNotify(UINT message, WPARAM, LPARAM lp, LRESULT* result) {
    if (message != WM_DRAWITEM) return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}

void CEdit::GetSel(int& start, int& end) const {
    // Fetches both ends through pointers, because the packed return value has only 16 bits for
    // each and cannot describe positions beyond 65535.
    DWORD a = 0, b = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    start = static_cast<int>(a);
    end = static_cast<int>(b);
}

void CListBox::GetText(int i, CString& out) const {
    // A bad index gives a negative length and so an empty string. The buffer needs one more
    // character than the length, as the list writes a terminator, which is cut off again below.
    int n = static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    if (n < 0) {
        out = CString();
        return;
    }
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    out = CString(s);
}

void CComboBox::GetLBText(int i, CString& out) const {
    int n = GetLBTextLen(i);
    if (n < 0) {
        out = CString();
        return;
    }
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    out = CString(s);
}

// Creates the window directly, so PreCreateWindow is not asked. It starts without a size and must
// not take activation from the window it explains.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    HWND owner = parent ? parent->m_hWnd : nullptr;
    setCreatingCWnd(this);
    HWND h = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"tooltips_class32", L"",
                               WS_POPUP | style, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const wchar_t* text, LPCRECT rc, UINT_PTR id) {
    if (!wnd) return FALSE;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    // Without a rectangle and id the tool is the whole window and is identified by its handle.
    // Otherwise it is an area of the window, identified by the caller's id.
    if (!rc && id == 0) {
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    } else {
        ti.uId = id;
        if (rc) ti.rect = *rc;
    }
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
    // With id 0 the tool may have been added as a whole window, known by its handle, or as an area
    // with id 0. Both forms are therefore removed in turn.
    ti.uId = id ? id : reinterpret_cast<UINT_PTR>(ti.hwnd);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ti.uId = id;
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
    ti.uId = id;
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

LONG CTabCtrl::InsertItem(int i, const wchar_t* text) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(i, &it);
}

// The result is always null, so a caller cannot use it to get the previous list back.
CImageList* CListCtrl::SetImageList(CImageList* il, int which) {
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                reinterpret_cast<LPARAM>(il ? il->m_hImageList : nullptr));
    return nullptr;
}
int CListCtrl::InsertItem(int i, const wchar_t* text, int image) {
    LVITEMW it{};
    // A negative image leaves its flag out of the mask, and the list then ignores the iImage
    // value.
    it.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    return InsertItem(&it);
}
BOOL CListCtrl::SetItemText(int i, int sub, const wchar_t* text) {
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
CString CListCtrl::GetItemText(int i, int sub) const {
    // Room for 1023 characters and the terminator; longer text is cut off. The return value gives
    // the number copied.
    std::wstring buf(1024, L'\0');
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    LRESULT n = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    buf.resize(static_cast<size_t>(std::max<LRESULT>(0, n)));
    return CString(buf);
}
BOOL CListCtrl::SetItemData(int i, DWORD_PTR d) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    it.lParam = static_cast<LPARAM>(d);
    return SetItem(&it);
}
// Gives 0 for a bad index too, which cannot be told apart from a stored 0.
DWORD_PTR CListCtrl::GetItemData(int i) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}
// Only the bits in mask change. For example, passing LVIS_SELECTED in mask with state 0 deselects
// the item and leaves its focus as it was.
BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
int CListCtrl::HitTest(CPoint p, UINT* flags) const {
    LVHITTESTINFO ht{p, 0, -1, 0};
    int r = HitTest(&ht);
    if (flags) *flags = ht.flags;
    return r;
}
int CListCtrl::InsertColumn(int i, const wchar_t* heading, int fmt, int width) {
    LVCOLUMNW c{};
    // A negative width is left out of the mask, so the list picks its own default.
    c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
    c.fmt = fmt;
    c.cx = width;
    c.pszText = const_cast<LPWSTR>(heading);
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)));
}

// ---- common dialogs -------------------------------------------------------------------------
int AfxMessageBox(const wchar_t* text, UINT type, UINT helpId) {
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
    return ::MessageBoxW(g_mainWnd ? g_mainWnd->m_hWnd : nullptr, text, L"Dova", type);
}
CWnd* AfxGetMainWnd() {
    return g_mainWnd;
}
void AfxSetMainWnd(CWnd* wnd) {
    g_mainWnd = wnd;
}

namespace {
// Guards the answer and its flag together, so that a dialog on one thread never sees a
// half-written path from another.
std::mutex g_fileAnswerLock;
std::wstring g_fileAnswer;
bool g_fileAnswerSet = false;
}  // namespace

// Prepares the answer for the next file dialog only. An empty path makes that dialog report a
// cancel.
void dova::ui::setFileDialogAnswer(const std::wstring& path) {
    std::lock_guard<std::mutex> g(g_fileAnswerLock);
    g_fileAnswer = path;
    g_fileAnswerSet = true;
}

// Null strings become empty ones. The flags and filter are only stored; DoModal does not consult
// them.
CFileDialog::CFileDialog(BOOL open, const wchar_t* defExt, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd* parent)
    : m_open(open),
      m_defExt(defExt ? defExt : L""),
      m_path(fileName ? fileName : L""),
      m_filter(filter ? filter : L"") {
    m_ofn.Flags = flags;
    m_pParentWnd = parent;
}

// Shows no window: it takes the prepared answer, logs the outcome and returns at once. Without an
// answer the result is IDCANCEL and the path stays as it was.
INT_PTR CFileDialog::DoModal() {
    std::wstring answer;
    bool set;
    {
        std::lock_guard<std::mutex> g(g_fileAnswerLock);
        answer = g_fileAnswer;
        set = g_fileAnswerSet;
        // Each answer serves once, so a second dialog without a new answer counts as cancelled.
        g_fileAnswerSet = false;
    }
    const char* kind = m_open ? "Open" : "Save";
    if (!set || answer.empty()) {
        std::printf("[FileDialog] %s -> CANCEL\n", kind);
        return IDCANCEL;
    }
    m_path = CString(answer);
    // Adds the default extension only when saving and only if the name has none: with "avi",
    // "clip" becomes "clip.avi" while "clip.txt" stays. m_path must already hold the answer, since
    // GetFileExt reads it.
    if (!m_open && !m_defExt.IsEmpty() && GetFileExt().IsEmpty()) {
        m_path += L".";
        m_path += m_defExt;
    }
    std::string narrow;
    // Only for the log line, where characters outside ASCII show as question marks; m_path keeps
    // them.
    for (wchar_t c : m_path.str()) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    std::printf("[FileDialog] %s -> %s\n", kind, narrow.c_str());
    return IDOK;
}

// Accepts both kinds of slash. A path without any is returned whole, and one that ends in a slash
// gives an empty name.
CString CFileDialog::GetFileName() const {
    const std::wstring& p = m_path.str();
    auto k = p.find_last_of(L"/\\");
    return CString(k == std::wstring::npos ? p : p.substr(k + 1));
}
// Works on the file name and not the path, so a dot in a folder does not count: "v1.2/clip" has no
// extension. The last dot decides, and the result leaves it out, so "a.tar.gz" gives "gz".
CString CFileDialog::GetFileExt() const {
    std::wstring n = GetFileName().str();
    auto k = n.rfind(L'.');
    return CString(k == std::wstring::npos ? std::wstring() : n.substr(k + 1));
}
