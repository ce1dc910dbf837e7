// The default answer to every message, and calling a window's procedure.
#include <algorithm>
#include <cstring>

#include "UiInternal.h"
#include "gdi/GdiSurface.h"

using namespace dova::ui::detail;

// Answers the messages that a window's own procedure leaves to the system; a message with no case
// here returns 0. Text, font and redraw state live in the Wnd that wndPtr finds, and are read or
// written under DOVA_UI_LOCK. Cases that go on to paint, set the cursor or invalidate first copy
// what they need and let the lock's block end. Menu keys become WM_SYSCOMMAND for the top-level
// window, whose own default answer then opens a menu or sends WM_CLOSE, which destroys the window.
// callProc is the way in for a Wnd, and sendNotifyToParent the way a control reports up.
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
            // wp counts the terminator too: for a text of 5 characters, wp 4 copies 3, ends it at
            // out[3] and returns 3, while wp 10 copies all 5.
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
                // Just the handle is kept, for WM_GETFONT to give back; the font it replaces is
                // not deleted here.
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
            // Without a class brush the answer is 0, which tells the sender that the background
            // was not erased.
            if (!br) return 0;
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, br);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty pair validates the update region; without it the window would go on being
            // asked to paint.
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
                // Focus already on the window or inside it stays where it is, so activating does
                // not take it from a child.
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
            // The low four bits of wp are not part of the command: 0xF063 is masked to 0xF060,
            // SC_CLOSE.
            switch (wp & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_KEYMENU:
                    if (lp == L' ')
                        trackSystemMenu(hwnd);
                    else
                        trackMenuBar(hwnd, POINT{0, 0}, true, static_cast<wchar_t>(lp));
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wp == HTMENU) trackMenuBar(hwnd, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, false, 0);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR: {
            // Keys with Alt and F10 belong to the top-level window's menus: Alt or F10 alone
            // opens the bar, Alt+Space the system menu, Alt+letter the bar item with that
            // mnemonic, Alt+F4 closes.
            static bool altAlone = false;
            HWND top = GetAncestorTop(hwnd);
            if (!top) return 0;
            if (msg == WM_SYSKEYDOWN) {
                // Another system key pressed while Alt is held clears the flag: Alt down, F down,
                // Alt up does not open the bar a second time.
                altAlone = wp == VK_MENU;
                // Bit 30 of lp is set when the key was already down, so a held F10 asks for the
                // menu once.
                if (wp == VK_F10 && !(lp & 0x40000000))
                    SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
                else if (wp == VK_F4)
                    PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
                else if (wp == VK_SPACE)
                    SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, L' ');
                else if (wp >= 'A' && wp <= 'Z')
                    SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wp + 32));
            } else if (msg == WM_SYSKEYUP && wp == VK_MENU && altAlone) {
                altAlone = false;
                SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
            }
            return 0;
        }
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
            // The text background and the returned brush take the same system colour, so the text
            // does not stand in boxes of another shade.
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
// The procedure runs without the lock and from copies, so w is not touched again after the block,
// even if the call destroys the window.
LRESULT callProc(Wnd* w, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC p;
    HWND h;
    {
        DOVA_UI_LOCK;
        p = w->proc;
        h = w->hwnd;
        // A window marked destroyed still gets its two closing messages; others are answered with
        // 0 and do not reach its procedure.
        if (w->destroyed && msg != WM_NCDESTROY && msg != WM_DESTROY) return 0;
    }
    return p ? p(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

// Packs the id in the low word and the code in the high word: id 1103 with code 2 arrives as
// 0x0002044F. The id is cut to 16 bits.
void sendNotifyToParent(HWND child, WORD code) {
    HWND parent = GetParent(child);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(child)), code),
                 reinterpret_cast<LPARAM>(child));
}
}  // namespace dova::ui::detail
