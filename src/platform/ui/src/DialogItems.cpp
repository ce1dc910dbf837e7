// A dialog's items by id, and the dialog's tab order.
#include <algorithm>
#include <vector>

#include "UiInternal.h"

using namespace dova::ui::detail;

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
