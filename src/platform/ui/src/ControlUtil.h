// Helpers, window procedures and item lists the control classes share.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "UiInternal.h"

namespace dova::ui::detail {

// The built-in classes' window procedures, one file each under controls/.
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT progressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tooltipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogProc(HWND, UINT, WPARAM, LPARAM);

// A drop-down list's notice to its combo box: wParam the LBN_ code, lParam the current item.
constexpr UINT kListNotice = WM_USER + 0x7F00;

// What one group of a window procedure's messages answers; empty when the
// message is not of that group.
using Handled = std::optional<LRESULT>;

// Whether msg is one of a group's messages: lets a group skip its set-up for others.
inline bool isOneOf(UINT msg, std::initializer_list<UINT> group) {
    return std::find(group.begin(), group.end(), msg) != group.end();
}

// The WM_PAINT answer every control shares: paint(dc) between BeginPaint and EndPaint.
template <class Paint>
LRESULT paintWith(HWND h, Paint&& paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    paint(dc);
    EndPaint(h, &ps);
    return 0;
}

template <class T>
T* controlData(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    if (!w) return nullptr;
    if (!w->ctl) w->ctl = std::make_unique<T>();
    return dynamic_cast<T*>(w->ctl.get());
}

inline DWORD styleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
}
inline std::wstring textOf(HWND h) {
    DOVA_UI_LOCK;
    Wnd* w = wndPtr(h);
    return w ? w->text : std::wstring();
}
inline HFONT fontOf(HWND h) {
    HFONT f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
// Asks the parent for colours and a background brush (WM_CTLCOLOR*).
inline HBRUSH ctlColor(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    HBRUSH br = nullptr;
    if (parent)
        br = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
    if (!br)
        br = reinterpret_cast<HBRUSH>(
            DefWindowProcW(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
    return br;
}
inline void notifyParent(HWND h, UINT code, NMHDR* hdr) {
    HWND parent = GetParent(h);
    if (!parent) return;
    hdr->hwndFrom = h;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    hdr->code = code;
    SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}
inline LRESULT notifyParentResult(HWND h, UINT code, NMHDR* hdr) {
    HWND parent = GetParent(h);
    if (!parent) return 0;
    hdr->hwndFrom = h;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    hdr->code = code;
    return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}
inline POINT lparamPoint(LPARAM lp) {
    return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
}
inline int textWidth(HDC dc, const std::wstring& s) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
    return sz.cx;
}
inline int fontHeight(HWND h) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    DeleteDC(dc);
    return tm.tmHeight;
}
inline bool mouseInside(HWND h, LPARAM lp) {
    RECT r;
    GetClientRect(h, &r);
    return PtInRect(&r, lparamPoint(lp)) != FALSE;
}

// Items shared by list boxes and combo boxes.
struct StringItems {
    std::vector<std::wstring> text;
    std::vector<LPARAM> data;
    int cur = -1;
    int insert(int at, const std::wstring& s, bool sorted);
    void remove(int i);
    int find(int after, const std::wstring& s, bool exact) const;
    // The item queries list boxes and combo boxes share; `err` is the control's error result.
    enum class Query { Text, TextLength, Data, SetData };
    LRESULT query(Query q, WPARAM index, LPARAM lp, LRESULT err);
};

}  // namespace dova::ui::detail
