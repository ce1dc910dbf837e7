// The combo box class: an edit or a drop list, a button and a drop-down list box.
#include <algorithm>
#include <cwchar>
#include <string>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Runs a combo box from three parts: the field, an Edit child unless it is a drop list, and a
// popup list that exists only while open. comboProc sends WM_PAINT to paintCombo and offers other
// messages to five handlers in turn until one returns a value. ComboData::items holds the strings
// and the current index; comboOpen copies them into a new list window, and a choice made there
// comes back as kListNotice. Keys typed in the edit pass through comboEditSubclass, which hands
// those for the list to the combo. Selections by the user run through comboSelect, which updates
// the field and notifies the parent.
struct ComboData : ControlData {
    StringItems items;
    // Null for a drop list; the handlers test this to learn whether the field is an edit or is
    // painted by the combo.
    HWND edit = nullptr;
    HWND list = nullptr;  // the drop-down, while open
    bool focus = false;
    int dropHeight = 0;  // the height the template gave: field and open list together
};

// A closed drop-down combo is one line high whatever height its template gave; that
// height is the room of the field and its open list, as in Win32.
constexpr int kClosedHeight = 22;

bool isDropList(HWND h) {
    // The kind is a number in the low two bits, not a set of flags: CBS_DROPDOWNLIST is 3 and
    // contains the bits of both CBS_SIMPLE (1) and CBS_DROPDOWN (2), so only a comparison tells
    // them apart.
    return (styleOf(h) & 3) == CBS_DROPDOWNLIST;
}
int buttonWidth() {
    return GetSystemMetrics(SM_CXVSCROLL);
}

// Brings the field in line with items.cur; an index of -1 empties it. Without an edit the combo
// paints the item itself, so a repaint is enough.
void comboSetEditText(HWND h, ComboData* d) {
    if (!d->edit) {
        InvalidateRect(h, nullptr, TRUE);
        return;
    }
    std::wstring t = d->items.cur >= 0 ? d->items.text[d->items.cur] : L"";
    // The edit's own change notice is not the user's edit: send it quietly.
    DOVA_UI_LOCK;
    // Writing the text straight into the record avoids WM_SETTEXT, so no EN_CHANGE reaches
    // comboWindow and the parent gets no CBN_EDITCHANGE for a choice from the list.
    if (Wnd* w = wndPtr(d->edit)) w->text = t;
    // The text was changed behind the edit's back, so its selection is set anew; 0 to -1 selects
    // all of it, and the next typed character replaces it.
    SendMessageW(d->edit, EM_SETSEL, 0, -1);
    InvalidateRect(d->edit, nullptr, TRUE);
}

// Does nothing when the list is closed, so callers need not check. The ok flag only picks the
// notice: the current item is neither set nor restored here.
void comboClose(HWND h, ComboData* d, bool ok) {
    if (!d->list) return;
    HWND l = d->list;
    // Cleared before the window goes, so that messages arriving during DestroyWindow find the
    // combo closed and a nested comboClose returns at once.
    d->list = nullptr;
    DestroyWindow(l);
    sendNotifyToParent(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    sendNotifyToParent(h, CBN_CLOSEUP);
    InvalidateRect(h, nullptr, TRUE);
}

void comboOpen(HWND h, ComboData* d) {
    if (d->list) return;
    // Sent before the items are counted, so a parent that fills the combo on CBN_DROPDOWN gets a
    // list of the right size.
    sendNotifyToParent(h, CBN_DROPDOWN);
    RECT wr;
    GetWindowRect(h, &wr);
    int n = static_cast<int>(d->items.text.size());
    int ih = fontHeight(h) + 2;
    int rows = std::clamp(n, 1, 8);
    // The recorded height covers the field, the rows and 2 pixels of border. With 120 and rows of
    // 16, (120 - 22 - 2) / 16 = 6 rows fit: 20 items show 6 rows, 3 items show 3, and an empty
    // combo still shows 1.
    if (d->dropHeight > 0) rows = std::clamp(std::min(n, (d->dropHeight - kClosedHeight - 2) / ih), 1, 8);
    d->list = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, L"ComboLBox", L"", WS_POPUP | WS_BORDER,
                              wr.left, wr.bottom, wr.right - wr.left, rows * ih + 2, h, nullptr, nullptr, h);
    if (!d->list) return;
    SendMessageW(d->list, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(h)), 0);
    // Added in the order of items, so a row's index in the list is also its index in items;
    // kListNotice relies on that.
    for (const auto& s : d->items.text)
        SendMessageW(d->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    SendMessageW(d->list, LB_SETCURSEL, static_cast<WPARAM>(d->items.cur), 0);
    // Shown without being activated: if the focus moved to the list, the combo's own handling of
    // WM_KILLFOCUS would close it at once.
    ShowWindow(d->list, SW_SHOWNA);
}

void comboSelect(HWND h, ComboData* d, int i, bool notify) {
    // An index out of range or equal to the current one is dropped, so callers may pass unchecked
    // results and CBN_SELCHANGE reports real changes only.
    if (i < 0 || i >= static_cast<int>(d->items.text.size()) || i == d->items.cur) return;
    d->items.cur = i;
    comboSetEditText(h, d);
    InvalidateRect(h, nullptr, TRUE);
    if (notify) sendNotifyToParent(h, CBN_SELCHANGE);
}

// Stands in front of editProc for the combo's edit. The arrow keys and F4 go to the combo at any
// time, Escape and Return only while the list is open; otherwise they keep their usual meaning in
// the edit.
LRESULT comboEditSubclass(HWND e, UINT msg, WPARAM wp, LPARAM lp) {
    HWND combo = GetParent(e);
    if (msg == WM_KEYDOWN && (wp == VK_DOWN || wp == VK_UP || wp == VK_F4))
        return SendMessageW(combo, msg, wp, lp);
    // While the list is open, Escape closes it and Return takes its choice.
    if (msg == WM_KEYDOWN && (wp == VK_ESCAPE || wp == VK_RETURN) &&
        SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0))
        return SendMessageW(combo, msg, wp, lp);
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
        // The edit handles the focus change first, so it is already up to date when the parent is
        // notified.
        LRESULT r = editProc(e, msg, wp, lp);
        // Focus passing to the combo itself is no loss, since the combo's WM_SETFOCUS hands it
        // straight back; only a real departure closes the list and sends CBN_KILLFOCUS.
        if (msg == WM_KILLFOCUS && reinterpret_cast<HWND>(wp) != combo) {
            auto* d = controlData<ComboData>(combo);
            if (d) {
                d->focus = false;
                comboClose(combo, d, false);
            }
            sendNotifyToParent(combo, CBN_KILLFOCUS);
        } else if (msg == WM_SETFOCUS) {
            sendNotifyToParent(combo, CBN_SETFOCUS);
        }
        return r;
    }
    return editProc(e, msg, wp, lp);
}

// A sunken box, the drop button with its arrow, and for a drop list the current item.
void paintCombo(HWND h, HDC dc, ComboData* d) {
    auto& it = d->items;
    RECT r;
    GetClientRect(h, &r);
    HBRUSH br = ctlColor(h, dc, isDropList(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    (void)br;
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    // The left edge must stay equal to what the WM_USER + 0x7F01 message returns, or clicks would
    // not match the drawn button. With a width of 120 and a button of 17, it spans 102 to 119.
    RECT b{r.right - buttonWidth() - 1, r.top + 1, r.right - 1, r.bottom - 1};
    DrawFrameControl(dc, &b, DFC_BUTTON, DFCS_BUTTONPUSH | (d->list ? DFCS_PUSHED : 0));
    // The arrow: a small triangle.
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    POINT tri[3] = {{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}};
    Polygon(dc, tri, 3);
    if (isDropList(h)) {
        RECT tr{r.left + 3, r.top + 2, b.left - 1, r.bottom - 2};
        SelectObject(dc, fontOf(h));
        SetBkMode(dc, TRANSPARENT);
        // The field is highlighted only while the list is closed; an open list shows the selection
        // itself.
        if (d->focus && !d->list) {
            FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        // A choice too long for the field (a file's path) still shows its file name.
        if (it.cur >= 0)
            DrawTextW(dc, it.text[it.cur].c_str(), -1, &tr,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    }
}

// Creation of the edit, layout, teardown, font and text, and the edit's notices.
Handled comboWindow(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    switch (msg) {
        case WM_CREATE:
            if ((styleOf(h) & 3) != CBS_SIMPLE) {
                RECT wr;
                GetWindowRect(h, &wr);
                // More than 44 pixels is taken as room for the field and the list: 120 is recorded
                // and the window shrinks to 22. A height of 40 is left alone, and dropHeight stays
                // 0, which makes comboOpen limit the list to 8 rows only.
                if (wr.bottom - wr.top > 2 * kClosedHeight) {
                    d->dropHeight = wr.bottom - wr.top;
                    SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, kClosedHeight,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            // The edit is made after the shrinking, so that it is sized from the closed field. Any
            // WM_SIZE sent before this point finds d->edit null and is ignored.
            if (!isDropList(h)) {
                RECT r;
                GetClientRect(h, &r);
                d->edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 1, 1,
                                          r.right - buttonWidth() - 2, r.bottom - 2, h,
                                          reinterpret_cast<HMENU>(1001), nullptr, nullptr);
                // The procedure it replaces need not be kept, because comboEditSubclass calls
                // editProc directly.
                SetWindowLongPtrW(d->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&comboEditSubclass));
            }
            return 0;
        case WM_SIZE:
            // The same margins as at creation: in a client 120 wide with a button of 17, the edit
            // is 101 wide and ends at 102, where the button begins.
            if (d->edit)
                MoveWindow(d->edit, 1, 1, LOWORD(static_cast<DWORD_PTR>(lp)) - buttonWidth() - 2,
                           HIWORD(static_cast<DWORD_PTR>(lp)) - 2, TRUE);
            return 0;
        case WM_DESTROY:
            // Unlike comboClose this sends no notices, since the combo itself is going away.
            if (d->list) {
                HWND l = d->list;
                d->list = nullptr;
                DestroyWindow(l);
            }
            return 0;
        case WM_SETFONT:
            // The edit gets the font, and the default handling gets it as well, because comboOpen
            // and paintCombo ask the combo for its font.
            if (d->edit) SendMessageW(d->edit, WM_SETFONT, wp, lp);
            return DefWindowProcW(h, msg, wp, lp);
        case WM_COMMAND:
            if (d->edit && reinterpret_cast<HWND>(lp) == d->edit) {
                WORD code = HIWORD(wp);
                if (code == EN_CHANGE)
                    sendNotifyToParent(h, CBN_EDITCHANGE);
                else if (code == EN_UPDATE)
                    sendNotifyToParent(h, CBN_EDITUPDATE);
            }
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETTEXT:
            // With an edit, the text of the combo is the edit's text, for setting as well as for
            // reading and measuring.
            if (d->edit) return SendMessageW(d->edit, WM_SETTEXT, wp, lp);
            return DefWindowProcW(h, msg, wp, lp);
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            if (d->edit) return SendMessageW(d->edit, msg, wp, lp);
            std::wstring t = it.cur >= 0 ? it.text[it.cur] : L"";
            if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
            auto* out = reinterpret_cast<LPWSTR>(lp);
            int max = static_cast<int>(wp);
            if (!out || max <= 0) return 0;
            // Leaves a place for the terminator: "Large" with max 4 is copied as "Lar" and 3 is
            // returned.
            int k = std::min<int>(max - 1, static_cast<int>(t.size()));
            std::wmemcpy(out, t.c_str(), k);
            out[k] = 0;
            return k;
        }
    }
    return std::nullopt;
}

// Opening and closing the drop-down list, and its choice.
Handled comboDropDown(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN:
            // A click left of the button only moves the focus to the edit; a drop list has no
            // edit, so a click anywhere on it opens or closes the list.
            if (d->edit &&
                GET_X_LPARAM(lp) < LOWORD(static_cast<DWORD_PTR>(SendMessageW(h, WM_USER + 0x7F01, 0, 0)))) {
                SetFocus(d->edit);
                return 0;
            }
            SetFocus(d->edit ? d->edit : h);
            if (d->list)
                comboClose(h, d, false);
            else
                comboOpen(h, d);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_USER + 0x7F01: {  // x where the button begins
            RECT r;
            GetClientRect(h, &r);
            return r.right - buttonWidth() - 1;
        }
        case kListNotice:
            if (wp == LBN_SELCHANGE) {
                const int i = static_cast<int>(lp);
                // The item already chosen, picked again after typing over it: the field shows it again.
                if (i == d->items.cur && d->edit && i >= 0 && i < static_cast<int>(d->items.text.size()) &&
                    textOf(d->edit) != d->items.text[i]) {
                    // comboSelect ignores an unchanged index, so the field and the notice are
                    // handled here; the call below then does nothing and the parent is not told
                    // twice.
                    comboSetEditText(h, d);
                    sendNotifyToParent(h, CBN_SELCHANGE);
                }
                // Selected before closing, so the parent gets CBN_SELCHANGE first, then
                // CBN_SELENDOK and CBN_CLOSEUP.
                comboSelect(h, d, i, true);
                comboClose(h, d, true);
            }
            return 0;
        case CB_SHOWDROPDOWN:
            if (wp)
                comboOpen(h, d);
            else
                comboClose(h, d, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return d->list != nullptr;
    }
    return std::nullopt;
}

// Focus, the arrow and drop keys, and type-ahead in a drop list.
Handled comboKeyboard(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    switch (msg) {
        case WM_SETFOCUS:
            // The edit takes the focus in the combo's place, and its subclass sends CBN_SETFOCUS;
            // sending it here too would report it twice.
            if (d->edit) {
                SetFocus(d->edit);
                return 0;
            }
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            sendNotifyToParent(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Handing the focus to its own edit does not count as leaving, so the list stays and
            // no notice is sent.
            if (d->edit && reinterpret_cast<HWND>(wp) == d->edit) return 0;
            d->focus = false;
            comboClose(h, d, false);
            InvalidateRect(h, nullptr, TRUE);
            sendNotifyToParent(h, CBN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN: {
            if (wp == VK_F4) {
                if (d->list)
                    comboClose(h, d, true);
                else
                    comboOpen(h, d);
                return 0;
            }
            if (wp == VK_RETURN && d->list) {
                comboClose(h, d, true);
                return 0;
            }
            if (wp == VK_ESCAPE && d->list) {
                comboClose(h, d, false);
                return 0;
            }
            // With 3 items and none chosen (-1), Down and Up both give 0 and End gives 2. With no
            // items the results are -1 or 0, which comboSelect refuses.
            int i = it.cur;
            if (wp == VK_DOWN)
                i = std::min(n - 1, i + 1);
            else if (wp == VK_UP)
                i = std::max(0, i - 1);
            else if (wp == VK_HOME)
                i = 0;
            else if (wp == VK_END)
                i = n - 1;
            else
                return 0;
            comboSelect(h, d, i, true);
            // Keeps an open list in step. It sends it.cur rather than i, because comboSelect may
            // have refused i.
            if (d->list) SendMessageW(d->list, LB_SETCURSEL, static_cast<WPARAM>(it.cur), 0);
            return 0;
        }
        case WM_CHAR:
            // Characters below 0x20, such as those of Return, Escape and Tab, are not searched
            // for. Each key is a search of its own for one character; earlier keys are not
            // remembered.
            if (isDropList(h) && wp >= 0x20) {
                int i = it.find(it.cur, std::wstring(1, static_cast<wchar_t>(wp)), false);
                if (i >= 0) comboSelect(h, d, i, true);
            }
            return 0;
    }
    return std::nullopt;
}

// Adding, removing, reading and finding items.
Handled comboItems(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    bool sorted = (styleOf(h) & CBS_SORT) != 0;
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
            // The cast through LONG turns a WPARAM of -1 back into -1. Sorting applies to
            // CB_ADDSTRING only: an inserted string keeps the place its caller asked for.
            return it.insert(msg == CB_ADDSTRING ? -1 : static_cast<int>(static_cast<LONG>(wp)),
                             lp ? reinterpret_cast<LPCWSTR>(lp) : L"", sorted && msg == CB_ADDSTRING);
        case CB_DELETESTRING:
            if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return CB_ERR;
            it.remove(static_cast<int>(wp));
            InvalidateRect(h, nullptr, TRUE);
            // The number of items left: n was read before the removal, so deleting one of 5
            // returns 4.
            return n - 1;
        case CB_RESETCONTENT:
            it = StringItems{};
            if (d->edit) SetWindowTextW(d->edit, L"");
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case CB_GETCOUNT:
            return n;
        case CB_GETLBTEXT:
            return it.query(StringItems::Query::Text, wp, lp, CB_ERR);
        case CB_GETLBTEXTLEN:
            return it.query(StringItems::Query::TextLength, wp, lp, CB_ERR);
        case CB_GETITEMDATA:
            return it.query(StringItems::Query::Data, wp, lp, CB_ERR);
        case CB_SETITEMDATA:
            return it.query(StringItems::Query::SetData, wp, lp, CB_ERR);
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                           msg == CB_FINDSTRINGEXACT);
    }
    return std::nullopt;
}

// The current item and the edit's limit and selection.
Handled comboSelection(HWND h, ComboData* d, UINT msg, WPARAM wp, LPARAM lp) {
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    switch (msg) {
        case CB_GETCURSEL:
            return it.cur;
        // A selection made by the program: the field follows, but no CBN_SELCHANGE is sent. An
        // index past the end changes nothing, while a negative one clears the selection and also
        // returns CB_ERR, which is then no failure.
        case CB_SETCURSEL: {
            int i = static_cast<int>(static_cast<LONG>(wp));
            if (i >= n) return CB_ERR;
            it.cur = i < 0 ? -1 : i;
            comboSetEditText(h, d);
            InvalidateRect(h, nullptr, TRUE);
            return i < 0 ? CB_ERR : i;
        }
        case CB_SELECTSTRING: {
            int i = it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                            false);
            // When nothing matches, the present selection stays.
            if (i >= 0) {
                it.cur = i;
                comboSetEditText(h, d);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case CB_LIMITTEXT:
            if (d->edit) SendMessageW(d->edit, EM_LIMITTEXT, wp, 0);
            return TRUE;
        case CB_SETEDITSEL:
            if (!d->edit) return CB_ERR;
            // Each half is widened through SHORT to keep its sign: lp 0xFFFF0000 means from 0 to
            // -1, the whole text, where an unsigned 65535 would be a position.
            SendMessageW(d->edit, EM_SETSEL,
                         static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)))),
                         static_cast<LPARAM>(static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))));
            return TRUE;
        case CB_GETEDITSEL:
            return d->edit ? SendMessageW(d->edit, EM_GETSEL, wp, lp) : CB_ERR;
    }
    return std::nullopt;
}

}  // namespace

LRESULT comboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ComboData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintCombo(h, dc, d); });
    // A handler that returns 0 has still handled the message; only std::nullopt lets the next one
    // see it.
    if (auto r = comboWindow(h, d, msg, wp, lp)) return *r;
    if (auto r = comboDropDown(h, d, msg, wp, lp)) return *r;
    if (auto r = comboKeyboard(h, d, msg, wp, lp)) return *r;
    if (auto r = comboItems(h, d, msg, wp, lp)) return *r;
    if (auto r = comboSelection(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
