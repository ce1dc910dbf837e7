// The dialog window class: background, Cancel on close, and focus on activation.
#include "ControlUtil.h"

namespace dova::ui::detail {

// Handles the few messages a dialog answers itself and passes the rest to DefWindowProcW. The
// background brush is asked for through WM_CTLCOLORDLG, with the button face colour as fallback.
// Closing destroys nothing here: it only posts the Cancel button's command, so the code that
// handles that command decides what happens.
LRESULT dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wp);
            HBRUSH br =
                reinterpret_cast<HBRUSH>(SendMessageW(h, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(h)));
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, br ? br : GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_CLOSE:
            // A dialog closes as Cancel does.
            PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) {
                HWND f = GetFocus();
                // Focus that is already on the dialog or inside it stays where it is.
                if (f != h && !IsChild(h, f)) {
                    HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
                    SetFocus(first ? first : h);
                }
            }
            return 0;
        case WM_NEXTDLGCTL: {
            // With lp set, wp is the window to focus; otherwise a nonzero wp means the previous
            // tab stop.
            HWND to = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
            if (to) SetFocus(to);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
