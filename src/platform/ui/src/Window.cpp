// Windows: the class table, creation, destruction and enumeration, and shared geometry helpers.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "Handle.h"
#include "UiInternal.h"
#include "gdi/GdiSurface.h"

namespace dova::ui::detail {

// Keeps the window tree and the class table, and creates, measures and destroys windows. Handles
// resolve through WindowTable to shared pointers, while the tree and the top-level list hold raw
// ones, to be followed only under the recursive lock returned here. Creation links a window into
// the tree before it sends any message, and destruction sends its messages before unlinking. Both
// release the lock around window procedures, so a new window may vanish between two steps and is
// looked up again. The lock and tables are never freed, which keeps them usable during static
// destruction.
std::recursive_mutex& uiLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

LRESULT (*g_cwndDispatch)(HWND, UINT, WPARAM, LPARAM) = nullptr;

namespace {
// Keys are lower-cased, which makes class names case-insensitive.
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
    // Registering a name again frees the earlier ClassInfo, while windows keep raw pointers to
    // theirs; RegisterClassW avoids that by refusing known names.
    classes()[lower(ci.name)] = std::make_unique<ClassInfo>(ci);
}

std::shared_ptr<Wnd> findWnd(HWND h) {
    auto t = WindowTable::instance().find(handleId(h));
    return std::dynamic_pointer_cast<Wnd>(t);
}

// The shared pointer is dropped on return, so the result stays valid only while the caller holds
// uiLock, under which windows leave the table.
Wnd* wndPtr(HWND h) {
    auto w = findWnd(h);
    return w && !w->destroyed ? w.get() : nullptr;
}

// An owned top-level window also has its parent set, so it is the WS_CHILD test that stops the
// climb there.
Wnd* topOf(Wnd* w) {
    while (w && w->parent && (w->style & WS_CHILD)) w = w->parent;
    return w;
}

// A child's border widths add up on all four sides: WS_BORDER with WS_EX_CLIENTEDGE gives 3, so a
// 100 by 50 window has a 94 by 44 client area before scroll bars.
RECT insetsOf(const Wnd* w) {
    RECT r{0, 0, 0, 0};
    if (!(w->style & WS_CHILD)) {
        // The desktop draws top-level frames; we draw only the menu bar.
        if (w->menu && menuExists(w->menu)) r.top = menuBarHeight();
        return r;
    }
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

// Adds each child's position and insets up to the top level, whose own position is left out
// because the surface starts at its corner. A child at (10, 20) with a 1-pixel border under a
// 24-pixel menu bar gives (11, 45).
POINT clientOriginOnSurface(const Wnd* w) {
    POINT p{0, 0};
    while (w && (w->style & WS_CHILD) && w->parent) {
        RECT in = insetsOf(w);
        p.x += w->rect.left + in.left;
        p.y += w->rect.top + in.top;
        w = w->parent;
    }
    if (w) {
        RECT in = insetsOf(w);
        p.x += in.left;
        p.y += in.top;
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

// Stops at the top-level window: a hidden owner does not make the windows it owns count as hidden.
bool isVisibleChain(const Wnd* w) {
    for (; w; w = (w->style & WS_CHILD) ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE) || w->destroyed) return false;
    return true;
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

namespace {
thread_local void* t_creatingCWnd = nullptr;
}

namespace dova::ui::detail {
// Hands the next CreateWindowExW on this thread the object to bind; that call takes it and clears
// it.
void setCreatingCWnd(void* cwnd) {
    t_creatingCWnd = cwnd;
}
std::vector<Wnd*>& topLevelList() {
    return topLevels();
}
void setModalWindow(HWND h, bool modal) {
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(h)) w->modalLoop = modal;
}
void setOwnerStaysUsable(HWND h) {
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(h)) w->ownerUsable = true;
}
bool ownerStaysUsable(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    return w && w->ownerUsable;
}
bool isModalWindow(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    return w && w->modalLoop;
}
namespace {
// Whether a top-level window belongs to another through its owners.
bool ownedBy(Wnd* w, Wnd* o) {
    int depth = 0;  // owner chains are short; the bound guards a loop
    for (Wnd* up = topOf(wndPtr(w->owner)); up && depth < 16; up = topOf(wndPtr(up->owner)), ++depth)
        if (up == o) return true;
    return false;
}
}  // namespace
std::vector<Wnd*> modalWindowsOf(Wnd* owner) {
    std::vector<Wnd*> found;
    if (!owner) return found;
    for (Wnd* w : topLevels())
        if (w->modalLoop && !w->destroyed && w != owner && ownedBy(w, owner)) found.push_back(w);
    return found;
}
// Walks from the top of the list down, so the last one raised wins. Unlike modalWindowsOf, it
// skips hidden windows and those whose owner stays usable.
HWND modalWindowOver(HWND owner) {
    DOVA_UI_LOCK;
    Wnd* o = topOf(wndPtr(owner));
    if (!o) return nullptr;
    const auto& list = topLevels();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Wnd* w = *it;
        if (!w->modalLoop || w->ownerUsable || w->destroyed || !(w->style & WS_VISIBLE)) continue;
        if (ownedBy(w, o)) return w->hwnd;
    }
    return nullptr;
}
HWND windowMinimised(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    if (!w) return nullptr;
    // The desktop minimises a dialog together with the window it lies over: a box, a worker's
    // question too (the worker waits for its answer), is mapped again, and with it its owner.
    Wnd* box = nullptr;
    // The list runs bottom first, so the last match is the topmost visible box.
    for (Wnd* b : modalWindowsOf(w))
        if (b->style & WS_VISIBLE) box = b;
    if (box) return box->hwnd;  // shown again with its box
    if (w->modalLoop && topOf(wndPtr(w->owner))) return h;
    w->iconic = true;
    return nullptr;
}
void windowRestored(HWND h) {
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(h)) w->iconic = false;
}
}  // namespace dova::ui::detail

BOOL IsIconic(HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    return w && w->iconic;
}

// Returns 1 for every class rather than a distinct atom, so the result only tells success from
// failure. A taken name, in any letter case, fails with 0.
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
    // Cleared before any early return or message, so a window created inside WM_CREATE, or after a
    // failed call, does not bind to this object.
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
            // An owner given as a child control is replaced by its top-level window, so
            // DestroyWindow can find owned windows by comparing handles with that one.
            wnd->owner = parent ? topOf(p)->hwnd : nullptr;
            wnd->parent = parent ? topOf(p) : nullptr;
            wnd->menu = menuOrId;
            topLevels().push_back(wnd.get());
        }
        for (auto& s : wnd->scroll) s = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
        wnd->id = WindowTable::instance().add(wnd);
        wnd->hwnd = handleFrom<HWND>(wnd->id);
        if (!(style & WS_CHILD)) ensureSurface(wnd.get());
        // Installed before WM_NCCREATE, so the bound object sees the creation messages too;
        // superProc keeps the class procedure reachable.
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
    // A handler may have destroyed the window during creation without reporting failure.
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
            // Marked hidden again so that ShowWindow meets a window that is not yet shown.
            if (Wnd* ww = wndPtr(hwnd)) ww->style &= ~WS_VISIBLE;
        }
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

namespace {
// Lists a parent before its children; the shared pointers keep the windows alive through the
// message handlers of DestroyWindow.
void collectPreOrder(Wnd* w, std::vector<std::shared_ptr<Wnd>>& out) {
    out.push_back(findWnd(w->hwnd));
    for (Wnd* c : w->children) collectPreOrder(c, out);
}
}  // namespace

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
        // Handles are gathered first because each DestroyWindow call changes the list being
        // walked; for one that is gone by its turn the call just returns FALSE.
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
        // WM_DESTROY goes parent first, WM_NCDESTROY in reverse: for A with child B and grandchild
        // C, the order is A, B, C and then C, B, A. Handles still resolve in these handlers, since
        // removal comes afterwards.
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

BOOL EnumChildWindows(HWND parent, BOOL (*fn)(HWND, LPARAM), LPARAM lp) {
    std::vector<HWND> all;
    {
        DOVA_UI_LOCK;
        Wnd* p = wndPtr(parent);
        if (!p || !fn) return FALSE;
        std::vector<std::shared_ptr<Wnd>> v;
        collectPreOrder(p, v);
        // Starts at 1 because the first entry is the parent itself. The callbacks then run without
        // the lock on a snapshot, so they may create or destroy windows; a handle passed late may
        // no longer be valid.
        for (size_t i = 1; i < v.size(); ++i) all.push_back(v[i]->hwnd);
    }
    for (HWND h : all)
        if (!fn(h, lp)) break;
    return TRUE;
}
