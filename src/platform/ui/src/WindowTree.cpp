// The window tree and window attributes: parents, siblings, ids, long values and text.
#include <algorithm>
#include <cstring>

#include "UiInternal.h"

using namespace dova::ui::detail;

// Answers queries about the window tree and reads or changes a window's attributes, working on the
// Wnd record that wndPtr finds for a handle while DOVA_UI_LOCK is held. The order of a children
// vector is the sibling order, front first, so SetParent's insertion decides what GetWindow and
// GetDlgItem meet first. The text functions take no lock of their own and go through SendMessageW,
// so the window's own procedure decides what its text is. A handle that does not resolve gives
// null, zero or FALSE from the functions that look it up here.
BOOL IsChild(HWND parent, HWND hwnd) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(hwnd);
    // The climb goes on only through WS_CHILD windows, so it never passes from a popup to its
    // owner. The comparison follows the step up, so a window is not its own child.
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
    // A child reports its tree parent; a window without WS_CHILD reports its owner instead.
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
    // Taken out before it is put in, so naming the present parent again moves the window to the
    // front of its siblings instead of listing it twice.
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    w->parent = p;
    p->children.insert(p->children.begin(), w);
    // The old parent must repaint the area the window no longer covers.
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
    // GW_CHILD and GW_OWNER were answered above because they need no sibling list. For siblings A,
    // B, C, GW_HWNDNEXT of A is B, while that of C and GW_HWNDPREV of A are null.
    const std::vector<Wnd*>& sib = (w->style & WS_CHILD) ? w->parent->children : topLevelList();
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
    // Searches direct children only; when ids repeat, the first in sibling order wins.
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
            // GetParent takes DOVA_UI_LOCK while it is already held here, so the lock has to allow
            // nesting within one thread.
            return reinterpret_cast<LONG_PTR>(GetParent(hwnd));
    }
    return 0;
}

// Stores the value and returns the former one, without any message or repaint; a caller whose
// change is visible must invalidate the window itself. Zero is also the answer for an unknown
// window or index, GWL_HWNDPARENT among them.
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
                // The former procedure is returned so that whoever replaces it can still call it.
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
    // One place is kept for the terminator: with max 5, the name "Button" gives "Butt" and a
    // result of 4.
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
    // Terminated first, so the caller holds a valid empty string even if the window writes
    // nothing.
    out[0] = 0;
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}
int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
