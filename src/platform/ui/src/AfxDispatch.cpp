// How messages reach a window's object, and the lifetime of FromHandle's temporaries.
#include <vector>

#include "AfxInternal.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

namespace {
// Delivers each message of a bound window to its object and drops FromHandle's wrappers once the
// thread's outermost message is done. afxWndProc finds the object, records the message in
// t_current for Default to resend, and calls WindowProc, which tries OnWndMsg before default
// processing. g_afxInit installs both hooks during static initialisation.
thread_local std::vector<MSG> t_current;
thread_local int t_depth = 0;
}  // namespace

namespace dova::ui::detail {

AfxTemps& afxTemps() {
    thread_local AfxTemps temps;
    return temps;
}

CWnd* boundWnd(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    return w ? static_cast<CWnd*>(w->cwnd) : nullptr;
}

}  // namespace dova::ui::detail

namespace {
// Asks the innermost window first, then its parents; the first object to answer TRUE consumes the
// message.
bool walkPreTranslate(MSG* msg) {
    for (HWND h = msg->hwnd; h; h = GetParent(h)) {
        CWnd* w = boundWnd(h);
        if (w && w->PreTranslateMessage(msg)) return true;
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;  // stop at the top-level window
    }
    return false;
}
}  // namespace

LRESULT afxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* w = boundWnd(h);
    if (!w) return DefWindowProcW(h, msg, wp, lp);
    // Messages arrive during creation, before CreateEx has stored the handle.
    if (!w->m_hWnd) w->m_hWnd = h;
    t_current.push_back(MSG{h, msg, wp, lp, GetMessageTime(), {}});
    ++t_depth;
    LRESULT r = w->WindowProc(msg, wp, lp);
    --t_depth;
    t_current.pop_back();
    if (msg == WM_NCDESTROY) {
        {
            DOVA_UI_LOCK;
            if (Wnd* ww = wndPtr(h)) {
                ww->cwnd = nullptr;
                if (ww->superProc) ww->proc = ww->superProc;
            }
        }
        w->m_hWnd = nullptr;
        // Comes last because an override may delete the object; w is not touched afterwards.
        w->PostNcDestroy();
    }
    // Nested messages leave the wrappers alone, since an outer handler may still be using them.
    if (t_depth == 0) afxTemps().clear();
    return r;
}

namespace {
struct AfxInit {
    AfxInit() {
        g_cwndDispatch = &afxWndProc;
        dova::ui::setPreTranslateHook(&walkPreTranslate);
    }
} g_afxInit;
}  // namespace

const MSG* CWnd::GetCurrentMessage() {
    return t_current.empty() ? nullptr : &t_current.back();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wp, lp, &r)) r = DefWindowProc(message, wp, lp);
    return r;
}
