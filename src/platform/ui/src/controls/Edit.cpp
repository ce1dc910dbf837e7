// The single-line edit class: typing, selection, clipboard and the edit messages.
#include <algorithm>
#include <cwctype>
#include <string>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Implements a text box whose text lives in the window itself, while the selection, scroll offset
// and modes live in a per-window record. editProc paints, or offers each message to a chain of
// handlers until one returns a value. Typing, deleting, cutting, pasting and EM_REPLACESEL all end
// in editReplace, which applies the style filters and the length limit, stores the text and
// notifies the parent. Painting also moves the scroll offset to keep the caret in view, and mouse
// hits are measured with that same offset.
struct EditData : ControlData {
    // selStart is the fixed end of the selection and selEnd the moving one, which stays equal to
    // caret between messages. selStart may be the larger, so code that needs a range takes the min
    // and max first.
    int selStart = 0, selEnd = 0, caret = 0;
    int limit = 30000;
    wchar_t password = 0;
    // Pixels by which the text is shifted left, not a character count.
    int scroll = 0;
    bool focus = false, selecting = false;
};

// Puts one password character in place of each stored one, so the length is unchanged and
// selection offsets fit both the stored and the displayed text.
std::wstring shown(HWND h, EditData* d) {
    std::wstring t = textOf(h);
    if (d->password) t.assign(t.size(), d->password);
    return t;
}

// Writes the window's text directly. Sending WM_SETTEXT instead would come back to editWindow,
// which resets the caret and notifies the parent.
void editSetText(HWND h, const std::wstring& t) {
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(h)) w->text = t;
}

// Call this after the new text is stored, so that a parent reading the text on EN_UPDATE or
// EN_CHANGE gets the new one.
void editChanged(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
    sendNotifyToParent(h, EN_UPDATE);
    sendNotifyToParent(h, EN_CHANGE);
}

// Replaces the selection, or inserts at the caret when the selection is empty; an empty string
// just deletes. Afterwards the caret sits behind the inserted text with nothing selected.
void editReplace(HWND h, EditData* d, const std::wstring& with, bool notify) {
    std::wstring t = textOf(h);
    int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
    // std::wstring::replace throws if the start lies past the end, so both offsets are held within
    // the current text.
    a = std::clamp(a, 0, static_cast<int>(t.size()));
    b = std::clamp(b, 0, static_cast<int>(t.size()));
    std::wstring ins = with;
    DWORD style = styleOf(h);
    // The filters run before the limit is checked, so dropped characters use up no room. Pasting
    // "12a" and a line break into a single-line ES_NUMBER box inserts "12".
    if (!(style & ES_MULTILINE))
        ins.erase(std::remove_if(ins.begin(), ins.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
                  ins.end());
    if (style & ES_NUMBER)
        ins.erase(std::remove_if(ins.begin(), ins.end(), [](wchar_t c) { return !std::iswdigit(c); }),
                  ins.end());
    if (style & ES_UPPERCASE)
        for (auto& c : ins) c = static_cast<wchar_t>(std::towupper(c));
    if (style & ES_LOWERCASE)
        for (auto& c : ins) c = static_cast<wchar_t>(std::towlower(c));
    // The selected characters are about to go, so they count as free room. With a limit of 10, 8
    // characters and 2 of them selected, room is 10 - (8 - 2) = 4; an insert of 6 is cut to 4 and
    // EN_MAXTEXT is sent.
    int room = d->limit - static_cast<int>(t.size() - (b - a));
    if (room < static_cast<int>(ins.size())) {
        ins.resize(std::max(0, room));
        sendNotifyToParent(h, EN_MAXTEXT);
    }
    t.replace(a, b - a, ins);
    editSetText(h, t);
    d->caret = d->selStart = d->selEnd = a + static_cast<int>(ins.size());
    if (notify)
        editChanged(h);
    else
        InvalidateRect(h, nullptr, TRUE);
}

// Turns a client x into the nearest gap between characters, from 0 to the text length. It measures
// ever longer prefixes until one ends to the right of x, then picks the closer of the last two
// gaps. With 8-pixel characters and no scroll the gaps lie at 2, 10 and 18, so x = 15 is 5 from
// one and 3 from the next and gives 2.
int editHit(HWND h, EditData* d, int x) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    std::wstring t = shown(h, d);
    int best = 0;
    for (int i = 0; i <= static_cast<int>(t.size()); ++i) {
        int w = textWidth(dc, t.substr(0, i)) + 2 - d->scroll;
        if (w <= x)
            best = i;
        else {
            int prev = i ? textWidth(dc, t.substr(0, i - 1)) + 2 - d->scroll : 0;
            if (x - prev > w - x) best = i;
            break;
        }
    }
    DeleteDC(dc);
    return best;
}

void paintEdit(HWND h, HDC dc, EditData* d) {
    RECT r;
    GetClientRect(h, &r);
    // Read-only and disabled boxes ask for the static colours, so the parent can colour them like
    // labels.
    bool ro = (styleOf(h) & ES_READONLY) || !IsWindowEnabled(h);
    HBRUSH br = ctlColor(h, dc, ro ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (br) FillRect(dc, &r, br);
    SelectObject(dc, fontOf(h));
    std::wstring t = shown(h, d);
    // A multi-line box that does not scroll sideways shows its whole text in wrapped lines while
    // nobody types in it (a read-only message box such as the login form's error box).
    const DWORD style = styleOf(h);
    // This mode returns before the scroll offset is touched and draws neither selection nor caret.
    if ((style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL) && (!d->focus || (style & ES_READONLY))) {
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        RECT lines{2, 1, r.right - 2, r.bottom};
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &lines, DT_WORDBREAK | DT_NOPREFIX);
        return;
    }
    int th = fontHeight(h);
    // Keep the caret in view.
    int cx = textWidth(dc, t.substr(0, std::min<size_t>(d->caret, t.size())));
    int width = r.right - 4;
    // The offset changes only when the caret would fall outside the visible width. With a width of
    // 100, a caret at 130 sets scroll to 30; moving it back to 20 then sets scroll to 20.
    if (cx - d->scroll > width) d->scroll = cx - width;
    if (cx < d->scroll) d->scroll = cx;
    int y = (styleOf(h) & ES_MULTILINE) ? 1 : (r.bottom - th) / 2;
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    int x0 = 2 - d->scroll;
    TextOutW(dc, x0, y, t.c_str(), static_cast<int>(t.size()));
    int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
    a = std::min<int>(a, static_cast<int>(t.size()));
    b = std::min<int>(b, static_cast<int>(t.size()));
    // The selected part is drawn a second time, over the plain text, on a highlight bar. Its left
    // edge is the width of the text before it, so both drawings line up.
    if (d->focus && a < b) {
        int sx = x0 + textWidth(dc, t.substr(0, a)), ex = x0 + textWidth(dc, t.substr(0, b));
        RECT sr{sx, y, ex, y + th};
        FillRect(dc, &sr, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        std::wstring sel = t.substr(a, b - a);
        TextOutW(dc, sx, y, sel.c_str(), static_cast<int>(sel.size()));
    }
    // The caret is a one-pixel bar painted with the rest, so whatever moves it must invalidate the
    // window.
    if (d->focus) {
        RECT c{x0 + cx, y, x0 + cx + 1, y + th};
        FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
}

// Creation, text replaced as a whole, focus, enabling and the dialog code.
Handled editWindow(HWND h, EditData* d, UINT msg, WPARAM, LPARAM lp) {
    DWORD style = styleOf(h);
    switch (msg) {
        case WM_CREATE:
            if (style & ES_PASSWORD) d->password = L'*';
            return 0;
        // Claims the background is erased, because paintEdit fills the client area itself.
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            // Replaces everything: a null pointer counts as empty text, and overlong text is cut
            // to the limit without EN_MAXTEXT. The old offsets may not fit the new text, so caret,
            // selection and scroll return to 0.
            std::wstring t = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
            if (static_cast<int>(t.size()) > d->limit) t.resize(d->limit);
            editSetText(h, t);
            d->caret = d->selStart = d->selEnd = 0;
            d->scroll = 0;
            editChanged(h);
            return TRUE;
        }
        case WM_SETFOCUS:
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            sendNotifyToParent(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focus = false;
            InvalidateRect(h, nullptr, TRUE);
            sendNotifyToParent(h, EN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE:
            // A multi-line box asks for all keys so that Enter reaches it instead of pressing the
            // dialog's default button.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
                   ((style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
    }
    return std::nullopt;
}

// Typed characters, the editing keys and the clipboard shortcuts.
Handled editKeyboard(HWND h, EditData* d, UINT msg, WPARAM wp, LPARAM) {
    // Leaves early so that the text is not fetched for messages handled elsewhere.
    if (!isOneOf(msg, {WM_CHAR, WM_KEYDOWN})) return std::nullopt;
    DWORD style = styleOf(h);
    int len = static_cast<int>(textOf(h).size());
    switch (msg) {
        case WM_CHAR: {
            if (style & ES_READONLY) return 0;
            wchar_t c = static_cast<wchar_t>(wp);
            if (c == L'\b') {
                // With nothing selected, Backspace first selects the character before the caret
                // and then deletes that selection: a caret at 3 selects 2 to 3. At position 0
                // there is nothing to delete.
                if (d->selStart == d->selEnd) {
                    if (d->caret == 0) return 0;
                    d->selStart = d->caret - 1;
                    d->selEnd = d->caret;
                }
                editReplace(h, d, L"", true);
                return 0;
            }
            if (c == L'\r' && !(style & ES_MULTILINE)) return 0;
            // Ctrl shortcuts also arrive as control characters, such as 0x03 for Ctrl+C. They are
            // dropped here, since WM_KEYDOWN has already acted on them; without this they would be
            // inserted as text.
            if (c < 0x20 && c != L'\r' && c != L'\t') return 0;
            // Enter is stored as a single line feed, and only multi-line boxes get this far.
            if (c == L'\r') c = L'\n';
            editReplace(h, d, std::wstring(1, c), true);
            return 0;
        }
        case WM_KEYDOWN: {
            // The shortcuts go back through editProc as ordinary messages, so the password and
            // read-only checks there apply to them too. Other keys held with Ctrl fall through and
            // act as they do without it.
            if (GetKeyState(VK_CONTROL) < 0) {
                if (wp == 'C') return editProc(h, WM_COPY, 0, 0);
                if (wp == 'X') return editProc(h, WM_CUT, 0, 0);
                if (wp == 'V') return editProc(h, WM_PASTE, 0, 0);
                if (wp == 'A') return editProc(h, EM_SETSEL, 0, -1);
            }
            bool shift = GetKeyState(VK_SHIFT) < 0;
            int to = d->caret;
            switch (wp) {
                case VK_LEFT:
                    to = std::max(0, d->caret - 1);
                    break;
                case VK_RIGHT:
                    to = std::min(len, d->caret + 1);
                    break;
                case VK_HOME:
                    to = 0;
                    break;
                case VK_END:
                    to = len;
                    break;
                // Mirrors Backspace, but selects the character after the caret.
                case VK_DELETE:
                    if (style & ES_READONLY) return 0;
                    if (d->selStart == d->selEnd) {
                        if (d->caret >= len) return 0;
                        d->selStart = d->caret;
                        d->selEnd = d->caret + 1;
                    }
                    editReplace(h, d, L"", true);
                    return 0;
                default:
                    return 0;
            }
            d->caret = to;
            // With Shift, selStart stays put and only selEnd follows the caret: from 3, two
            // presses of Left give selStart 3 and selEnd 1. Without Shift the selection collapses
            // onto the new caret.
            if (shift)
                d->selEnd = to;
            else
                d->selStart = d->selEnd = to;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
    }
    return std::nullopt;
}

// Copy, cut and paste through the backend's clipboard.
Handled editClipboard(HWND h, EditData* d, UINT msg, WPARAM, LPARAM) {
    if (!isOneOf(msg, {WM_COPY, WM_CUT, WM_PASTE})) return std::nullopt;
    DWORD style = styleOf(h);
    int len = static_cast<int>(textOf(h).size());
    switch (msg) {
        case WM_COPY:
        case WM_CUT: {
            if (d->password) return 0;  // a password never leaves the control
            int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
            std::wstring t = textOf(h);
            a = std::clamp(a, 0, len);
            b = std::clamp(b, 0, len);
            if (a < b) backend().setClipboard(t.substr(a, b - a));
            // Cutting from a read-only box still copies the text but removes nothing.
            if (msg == WM_CUT && a < b && !(style & ES_READONLY)) editReplace(h, d, L"", true);
            return 0;
        }
        case WM_PASTE:
            if (!(style & ES_READONLY)) editReplace(h, d, backend().clipboard(), true);
            return 0;
    }
    return std::nullopt;
}

// Click to place the caret, drag to select, double-click to select all.
Handled editMouse(HWND h, EditData* d, UINT msg, WPARAM, LPARAM lp) {
    if (!isOneOf(msg, {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_LBUTTONDBLCLK})) return std::nullopt;
    int len = static_cast<int>(textOf(h).size());
    switch (msg) {
        case WM_LBUTTONDOWN:
            SetFocus(h);
            // Capture keeps the mouse messages coming while a drag leaves the box. The pressed
            // position becomes the fixed end that WM_MOUSEMOVE extends from.
            SetCapture(h);
            d->selecting = true;
            d->caret = d->selStart = d->selEnd = editHit(h, d, GET_X_LPARAM(lp));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_MOUSEMOVE:
            if (d->selecting) {
                d->caret = d->selEnd = editHit(h, d, GET_X_LPARAM(lp));
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (d->selecting) {
                d->selecting = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_LBUTTONDBLCLK:
            d->selStart = 0;
            d->caret = d->selEnd = len;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
    }
    return std::nullopt;
}

// The edit messages: selection, replacement, limit, password character and read-only.
Handled editMessages(HWND h, EditData* d, UINT msg, WPARAM wp, LPARAM lp) {
    if (!isOneOf(msg, {EM_GETSEL, EM_SETSEL, EM_REPLACESEL, EM_LIMITTEXT, EM_GETLIMITTEXT, EM_SETPASSWORDCHAR,
                       EM_GETPASSWORDCHAR, EM_SETREADONLY}))
        return std::nullopt;
    int len = static_cast<int>(textOf(h).size());
    switch (msg) {
        case EM_GETSEL: {
            int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
            // Either pointer may be null. The packed return value holds only 16 bits for each end,
            // so offsets above 65535 are complete only through the pointers.
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
            return MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b));
        }
        case EM_SETSEL: {
            int a = static_cast<int>(static_cast<LONG>(wp)), b = static_cast<int>(static_cast<LONG>(lp));
            // A negative start drops the selection at the caret, while a negative end means the
            // end of the text, so 0 and -1 select everything. A start beyond the end is kept: 5
            // and 2 put the caret at 2, and EM_GETSEL then reports 2 and 5.
            if (a < 0) {
                a = b = d->caret;
            }
            if (b < 0 || b > len) b = len;
            a = std::clamp(a, 0, len);
            d->selStart = a;
            d->selEnd = b;
            d->caret = b;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_REPLACESEL:
            editReplace(h, d, lp ? reinterpret_cast<LPCWSTR>(lp) : L"", true);
            return 0;
        case EM_LIMITTEXT:
            // Zero lifts the limit to nearly the largest int. Text already in the box is not
            // shortened by a lower limit.
            d->limit = wp ? static_cast<int>(wp) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return d->limit;
        case EM_SETPASSWORDCHAR:
            d->password = static_cast<wchar_t>(wp);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case EM_GETPASSWORDCHAR:
            return d->password;
        case EM_SETREADONLY: {
            DWORD s = styleOf(h);
            // The style bit is the only record of read-only; the handlers read the style afresh
            // for each message, so the change takes effect at once.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wp ? (s | ES_READONLY) : (s & ~ES_READONLY)));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    }
    return std::nullopt;
}

}  // namespace

// A handler returns an empty optional for a message it does not know. The tests check for presence
// and not for the value, so a result of 0 still ends the chain.
LRESULT editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<EditData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintEdit(h, dc, d); });
    if (auto r = editWindow(h, d, msg, wp, lp)) return *r;
    if (auto r = editKeyboard(h, d, msg, wp, lp)) return *r;
    if (auto r = editClipboard(h, d, msg, wp, lp)) return *r;
    if (auto r = editMouse(h, d, msg, wp, lp)) return *r;
    if (auto r = editMessages(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
