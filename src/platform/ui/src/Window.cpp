#include <algorithm>
#include <cstring>
#include <cwctype>

#include "Handle.h"
#include "UiInternal.h"
#include "gdi/GdiSurface.h"

namespace dova::ui::detail {

std::recursive_mutex& uiLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

LRESULT (*g_cwndDispatch)(HWND, UINT, WPARAM, LPARAM) = nullptr;

namespace {
std::map<std::wstring, std::unique_ptr<ClassInfo>>& classes() {
    static auto* m = new std::map<std::wstring, std::unique_ptr<ClassInfo>>;
    return *m;
}
std::wstring lower(const std::wstring& s) {
    std::wstring r = s;
    for (auto& c : r) c = static_cast<wchar_t>(std::towlower(c));
    return r;
}
std::vector<Wnd*>& topLevels() {
    static auto* v = new std::vector<Wnd*>;
    return *v;
}
}  // namespace

const ClassInfo* findClass(const std::wstring& name) {
    DOVA_UI_LOCK;
    registerControlClasses();
    auto it = classes().find(lower(name));
    return it == classes().end() ? nullptr : it->second.get();
}

void registerBuiltinClass(const ClassInfo& ci) {
    DOVA_UI_LOCK;
    classes()[lower(ci.name)] = std::make_unique<ClassInfo>(ci);
}

std::shared_ptr<Wnd> findWnd(HWND h) {
    auto t = WindowTable::instance().find(handleId(h));
    return std::dynamic_pointer_cast<Wnd>(t);
}

Wnd* wndPtr(HWND h) {
    auto w = findWnd(h);
    return w && !w->destroyed ? w.get() : nullptr;
}

Wnd* topOf(Wnd* w) {
    while (w && w->parent && (w->style & WS_CHILD)) w = w->parent;
    return w;
}

RECT insetsOf(const Wnd* w) {
    RECT r{0, 0, 0, 0};
    if (!(w->style & WS_CHILD)) return r;  // the backend draws top-level frames
    int b = 0;
    if (w->style & WS_BORDER) b += 1;
    if (w->exStyle & WS_EX_CLIENTEDGE) b += 2;
    if (w->exStyle & WS_EX_STATICEDGE) b += 1;
    r = RECT{b, b, b, b};
    if (w->style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (w->style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

RECT clientRectOf(const Wnd* w) {
    RECT in = insetsOf(w);
    int cx = std::max<int>(0, (w->rect.right - w->rect.left) - in.left - in.right);
    int cy = std::max<int>(0, (w->rect.bottom - w->rect.top) - in.top - in.bottom);
    return RECT{0, 0, cx, cy};
}

POINT clientOriginOnSurface(const Wnd* w) {
    POINT p{0, 0};
    while (w && (w->style & WS_CHILD) && w->parent) {
        RECT in = insetsOf(w);
        p.x += w->rect.left + in.left;
        p.y += w->rect.top + in.top;
        w = w->parent;
    }
    return p;
}

POINT clientOriginOnScreen(const Wnd* w) {
    POINT p = clientOriginOnSurface(w);
    const Wnd* t = w;
    while (t && (t->style & WS_CHILD) && t->parent) t = t->parent;
    if (t) {
        p.x += t->rect.left;
        p.y += t->rect.top;
    }
    return p;
}

bool isVisibleChain(const Wnd* w) {
    for (; w; w = (w->style & WS_CHILD) ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE) || w->destroyed) return false;
    return true;
}

void registerControlClassesOnce();

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

namespace {
thread_local void* t_creatingCWnd = nullptr;
}

namespace dova::ui::detail {
void setCreatingCWnd(void* cwnd) {
    t_creatingCWnd = cwnd;
}
std::vector<Wnd*>& topLevelList() {
    return topLevels();
}
}  // namespace dova::ui::detail

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    ClassInfo ci;
    ci.name = wc->lpszClassName;
    ci.proc = wc->lpfnWndProc;
    ci.background = wc->hbrBackground;
    ci.cursor = wc->hCursor ? wc->hCursor : LoadCursorW(nullptr, IDC_ARROW);
    ci.style = wc->style;
    if (findClass(ci.name)) return 0;
    registerBuiltinClass(ci);
    return 1;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
    void* creating = t_creatingCWnd;
    t_creatingCWnd = nullptr;
    const ClassInfo* ci = findClass(className ? className : L"");
    if (!ci) return nullptr;
    auto wnd = std::make_shared<Wnd>();
    {
        DOVA_UI_LOCK;
        Wnd* p = nullptr;
        if (parent) {
            p = wndPtr(parent);
            if (!p) return nullptr;
        } else if (style & WS_CHILD) {
            return nullptr;
        }
        wnd->cls = ci;
        wnd->proc = ci->proc;
        wnd->style = style;
        wnd->exStyle = exStyle;
        wnd->text = name ? name : L"";
        if (x == CW_USEDEFAULT) x = y = 0;
        if (w == CW_USEDEFAULT) w = h = 0;
        wnd->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
        wnd->queue = currentQueue();
        if (style & WS_CHILD) {
            wnd->parent = p;
            wnd->ctrlId = reinterpret_cast<LONG_PTR>(menuOrId);
            p->children.insert(p->children.begin(), wnd.get());
        } else {
            wnd->owner = parent ? topOf(p)->hwnd : nullptr;
            wnd->parent = parent ? topOf(p) : nullptr;
            wnd->menu = menuOrId;
            topLevels().push_back(wnd.get());
        }
        for (auto& s : wnd->scroll) s = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
        wnd->id = WindowTable::instance().add(wnd);
        wnd->hwnd = handleFrom<HWND>(wnd->id);
        if (!(style & WS_CHILD)) ensureSurface(wnd.get());
        if (creating && g_cwndDispatch) {
            wnd->cwnd = creating;
            wnd->superProc = wnd->proc;
            wnd->proc = g_cwndDispatch;
        }
    }
    HWND hwnd = wnd->hwnd;
    CREATESTRUCTW cs{param, nullptr,   menuOrId, parent, h, w, y, x, static_cast<LONG>(style),
                     name,  className, exStyle};
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    RECT cr{};
    GetClientRect(hwnd, &cr);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    if (!(style & WS_CHILD)) backend().windowCreated(hwnd);
    if (style & WS_VISIBLE) {
        {
            DOVA_UI_LOCK;
            if (Wnd* ww = wndPtr(hwnd)) ww->style &= ~WS_VISIBLE;
        }
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

namespace {
void collectPreOrder(Wnd* w, std::vector<std::shared_ptr<Wnd>>& out) {
    out.push_back(findWnd(w->hwnd));
    for (Wnd* c : w->children) collectPreOrder(c, out);
}
}  // namespace

namespace dova::ui::detail {
void forgetWindowState(HWND h);  // Messages.cpp: focus, capture, tracking
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<std::shared_ptr<Wnd>> all;
    std::shared_ptr<Wnd> self;
    {
        DOVA_UI_LOCK;
        self = findWnd(hwnd);
        if (!self || self->destroyed) return FALSE;
        collectPreOrder(self.get(), all);
    }
    // Owned top-level windows go first.
    std::vector<HWND> owned;
    {
        DOVA_UI_LOCK;
        for (Wnd* t : topLevels())
            if (t->owner == hwnd) owned.push_back(t->hwnd);
    }
    for (HWND o : owned) DestroyWindow(o);
    bool visible = false;
    {
        DOVA_UI_LOCK;
        visible = isVisibleChain(self.get());
    }
    if (visible && (self->style & WS_CHILD)) ShowWindow(hwnd, SW_HIDE);
    if (!(self->style & WS_CHILD) && GetActiveWindow() == hwnd) {
        HWND owner = self->owner;
        SetActiveWindow(owner && IsWindowVisible(owner) ? owner : nullptr);
    }
    // Frame windows have no procedure of interest and may be destroyed from any thread.
    bool quiet = self->cls && self->cls->name == L"DovaFrame";
    if (!quiet) {
        for (auto& w : all)
            if (w) SendMessageW(w->hwnd, WM_DESTROY, 0, 0);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it) SendMessageW((*it)->hwnd, WM_NCDESTROY, 0, 0);
    }
    {
        DOVA_UI_LOCK;
        for (auto& w : all) {
            if (!w) continue;
            w->destroyed = true;
            w->timers.clear();
            forgetWindowState(w->hwnd);
            WindowTable::instance().remove(w->id);
        }
        if (self->parent && (self->style & WS_CHILD)) {
            auto& sib = self->parent->children;
            sib.erase(std::remove(sib.begin(), sib.end(), self.get()), sib.end());
        } else {
            auto& tl = topLevels();
            tl.erase(std::remove(tl.begin(), tl.end(), self.get()), tl.end());
        }
        for (auto& w : all) w->children.clear();
    }
    if (!(self->style & WS_CHILD)) {
        backend().windowDestroyed(hwnd);
        if (self->surface) DeleteObject(self->surface);
        self->surface = nullptr;
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    DOVA_UI_LOCK;
    return wndPtr(hwnd) != nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    while (w && (w->style & WS_CHILD)) {
        w = w->parent;
        if (w && w->hwnd == parent) return TRUE;
    }
    return FALSE;
}

HWND GetParent(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent ? w->parent->hwnd : nullptr;
    return w->owner;
}

HWND SetParent(HWND hwnd, HWND parent) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    Wnd* p = wndPtr(parent);
    if (!w || !p || !(w->style & WS_CHILD)) return nullptr;
    Wnd* old = w->parent;
    auto& sib = old->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    w->parent = p;
    p->children.insert(p->children.begin(), w);
    InvalidateRect(old->hwnd, nullptr, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    return old->hwnd;
}

HWND GetAncestorTop(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = topOf(wndPtr(hwnd));
    return w ? w->hwnd : nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->hwnd;
    if (cmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
    const std::vector<Wnd*>& sib = (w->style & WS_CHILD) ? w->parent->children : topLevels();
    auto it = std::find(sib.begin(), sib.end(), w);
    if (it == sib.end()) return nullptr;
    switch (cmd) {
        case GW_HWNDFIRST:
            return sib.front()->hwnd;
        case GW_HWNDLAST:
            return sib.back()->hwnd;
        case GW_HWNDNEXT:
            return (it + 1) == sib.end() ? nullptr : (*(it + 1))->hwnd;
        case GW_HWNDPREV:
            return it == sib.begin() ? nullptr : (*(it - 1))->hwnd;
    }
    return nullptr;
}

HWND GetDlgItem(HWND dlg, int id) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(dlg);
    if (!w) return nullptr;
    for (Wnd* c : w->children)
        if (c->ctrlId == id) return c->hwnd;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->ctrlId) : 0;
}

HWND GetDesktopWindow() {
    return nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWL_ID:
            return w->ctrlId;
        case GWL_USERDATA:
            return w->userData;
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(GetParent(hwnd));
    }
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool styleChanged = false;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return 0;
        switch (index) {
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                w->style = static_cast<DWORD>(value);
                styleChanged = true;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                w->exStyle = static_cast<DWORD>(value);
                break;
            case GWL_ID:
                old = w->ctrlId;
                w->ctrlId = value;
                break;
            case GWL_USERDATA:
                old = w->userData;
                w->userData = value;
                break;
            case GWL_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                break;
            default:
                return 0;
        }
    }
    (void)styleChanged;
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

int GetClassNameW(HWND hwnd, LPWSTR out, int max) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    if (!w || !out || max <= 0) return 0;
    int n = std::min<int>(max - 1, static_cast<int>(w->cls->name.size()));
    std::wmemcpy(out, w->cls->name.c_str(), n);
    out[n] = 0;
    return n;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}
int GetWindowTextW(HWND hwnd, LPWSTR out, int max) {
    if (!out || max <= 0) return 0;
    out[0] = 0;
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}
int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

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
    if (was == show) return was;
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
    if (child && parent) {
        if (show)
            InvalidateRect(hwnd, nullptr, TRUE);
        else
            InvalidateRect(parent, &r, TRUE);
    } else {
        if (show) InvalidateRect(hwnd, nullptr, TRUE);
        backend().windowShown(hwnd, show);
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
    }
    return was;
}

BOOL IsWindowVisible(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && isVisibleChain(w);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        DOVA_UI_LOCK;
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        HWND f = GetFocus();
        if (f == hwnd || IsChild(hwnd, f)) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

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
        Wnd* w = wndPtr(hwnd);
        if (!w) return FALSE;
        newRect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
        sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
                (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
        moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
        w->rect = newRect;
        if (!(flags & SWP_NOZORDER)) {
            auto& sib = child ? w->parent->children : topLevelList();
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
            if (after == HWND_BOTTOM) {
                sib.push_back(w);
            } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after) {
                if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
                if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
                if (child)
                    sib.insert(sib.begin(), w);
                else
                    sib.push_back(w);  // top-level list is in creation/raise order, last on top
            } else {
                Wnd* a = wndPtr(after);
                auto it = std::find(sib.begin(), sib.end(), a);
                sib.insert(it == sib.end() ? sib.end() : it + 1, w);
            }
        }
        if (!child && sized) ensureSurface(w);
    }
    if (moved || sized) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        if (moved)
            SendMessageW(hwnd, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(newRect.left), static_cast<WORD>(newRect.top)));
        if (sized) {
            RECT cr{};
            GetClientRect(hwnd, &cr);
            SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
        }
        if (!(flags & SWP_NOREDRAW)) {
            if (child && parent) InvalidateRect(parent, &oldRect, TRUE);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (!child) backend().windowMoved(hwnd);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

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
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < n; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {
Wnd* deepestAt(Wnd* w, POINT screen) {
    for (Wnd* c : w->children) {
        if (!(c->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(c->hwnd, &r);
        if (!PtInRect(&r, screen)) continue;
        if (c->style & WS_DISABLED) return w;
        // Group boxes are transparent to the mouse, as in Win32.
        if (c->cls && c->cls->name == L"Button" && (c->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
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
            if (topmost != (pass == 0) || !(t->style & WS_VISIBLE)) continue;
            if (!PtInRect(&t->rect, pt)) continue;
            return deepestAt(t, pt)->hwnd;
        }
    return nullptr;
}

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

BOOL EnumChildWindows(HWND parent, BOOL (*fn)(HWND, LPARAM), LPARAM lp) {
    std::vector<HWND> all;
    {
        DOVA_UI_LOCK;
        Wnd* p = wndPtr(parent);
        if (!p || !fn) return FALSE;
        std::vector<std::shared_ptr<Wnd>> v;
        collectPreOrder(p, v);
        for (size_t i = 1; i < v.size(); ++i) all.push_back(v[i]->hwnd);
    }
    for (HWND h : all)
        if (!fn(h, lp)) break;
    return TRUE;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    return SendMessageW(GetDlgItem(dlg, id), BM_SETCHECK, check, 0) == 0 && GetDlgItem(dlg, id);
}
UINT IsDlgButtonChecked(HWND dlg, int id) {
    return static_cast<UINT>(SendMessageW(GetDlgItem(dlg, id), BM_GETCHECK, 0, 0));
}
BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
    return SetWindowTextW(GetDlgItem(dlg, id), text);
}
UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR out, int max) {
    return static_cast<UINT>(GetWindowTextW(GetDlgItem(dlg, id), out, max));
}
LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return SendMessageW(GetDlgItem(dlg, id), msg, wp, lp);
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> stops;
    {
        DOVA_UI_LOCK;
        Wnd* d = wndPtr(dlg);
        if (!d) return nullptr;
        // Tab order is creation order: the back of the child list was made first.
        for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
            Wnd* c = *it;
            if ((c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED))
                stops.push_back(c->hwnd);
        }
    }
    if (stops.empty()) return nullptr;
    // A control inside a control (the edit of a combo box) counts as its outer control.
    while (ctl && GetParent(ctl) && GetParent(ctl) != dlg && IsChild(dlg, ctl)) ctl = GetParent(ctl);
    auto it = std::find(stops.begin(), stops.end(), ctl);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return (it + 1) == stops.end() ? stops.front() : *(it + 1);
}

// ---- DefWindowProc ----------------------------------------------------------
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(hwnd);
            if (!w) return FALSE;
            w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
            backend().windowMoved(hwnd);  // top-level titles follow
            return TRUE;
        }
        case WM_GETTEXT: {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(hwnd);
            auto* out = reinterpret_cast<LPWSTR>(lp);
            int max = static_cast<int>(wp);
            if (!w || !out || max <= 0) return 0;
            int n = std::min<int>(max - 1, static_cast<int>(w->text.size()));
            std::wmemcpy(out, w->text.c_str(), n);
            out[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_SETFONT: {
            {
                DOVA_UI_LOCK;
                Wnd* w = wndPtr(hwnd);
                if (w) w->font = reinterpret_cast<HFONT>(wp);
            }
            if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case WM_GETFONT: {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(hwnd);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH br = nullptr;
            {
                DOVA_UI_LOCK;
                Wnd* w = wndPtr(hwnd);
                if (w && w->cls) br = w->cls->background;
            }
            if (!br) return 0;
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, br);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETCURSOR: {
            // The parent may decide first; else the class cursor.
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
                SendMessageW(parent, WM_SETCURSOR, wp, lp))
                return TRUE;
            if (LOWORD(static_cast<DWORD_PTR>(lp)) == HTCLIENT) {
                HCURSOR c = nullptr;
                {
                    DOVA_UI_LOCK;
                    Wnd* w = wndPtr(hwnd);
                    if (w && w->cls) c = w->cls->cursor;
                }
                SetCursor(c ? c : LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) {
                HWND f = GetFocus();
                if (f != hwnd && !IsChild(hwnd, f)) SetFocus(hwnd);
            }
            return 0;
        case WM_SETREDRAW: {
            DOVA_UI_LOCK;
            Wnd* w = wndPtr(hwnd);
            if (w) w->redraw = wp != 0;
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE));
        }
        case WM_GETMINMAXINFO:
        case WM_GETDLGCODE:
        case WM_QUERYDRAGICON:
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            return 0;
    }
    return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

namespace dova::ui::detail {
LRESULT callProc(Wnd* w, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC p;
    HWND h;
    {
        DOVA_UI_LOCK;
        p = w->proc;
        h = w->hwnd;
        if (w->destroyed && msg != WM_NCDESTROY && msg != WM_DESTROY) return 0;
    }
    return p ? p(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

void sendNotifyToParent(HWND child, WORD code) {
    HWND parent = GetParent(child);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(child)), code),
                 reinterpret_cast<LPARAM>(child));
}
}  // namespace dova::ui::detail
