// Button, static, edit, list box, combo box, progress bar and dialog classes.
#include <algorithm>
#include <cwctype>

#include "ControlUtil.h"

namespace dova::ui::detail {

// ---- string items -----------------------------------------------------------------
namespace {
// Orders two strings by their lower-cased characters. At the first difference the smaller
// character wins, and if one string runs out first, the shorter is less. "ab" against "ABC" agrees
// for two characters, then 2 < 3 makes it true. Strings that differ only in case are not less than
// each other either way, which insert relies on to place duplicates.
bool lessNoCase(const std::wstring& a, const std::wstring& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = static_cast<wchar_t>(std::towlower(a[i])), y = static_cast<wchar_t>(std::towlower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
// With exact set, the lengths must match, so the prefix test below becomes a whole-string
// comparison that ignores case. The length check also keeps s[i] in range. An empty prefix without
// exact matches any string.
bool startsNoCase(const std::wstring& s, const std::wstring& prefix, bool exact) {
    if (exact ? s.size() != prefix.size() : s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(s[i]) != std::towlower(prefix[i])) return false;
    return true;
}
}  // namespace

// Adds a string and returns the index it landed on. Without sorting, an index outside 0..n, such
// as the -1 the add messages pass, appends. With sorting the caller's index is ignored.
int StringItems::insert(int at, const std::wstring& s, bool sorted) {
    int n = static_cast<int>(text.size());
    if (sorted) {
        // Stops at the first item greater than s, so a string goes after its equals: "BEE" added
        // to "Ant", "bee" lands at 2. The scan expects the existing items to be in order already.
        at = 0;
        while (at < n && !lessNoCase(s, text[at])) ++at;
    } else if (at < 0 || at > n) {
        at = n;
    }
    // text and data are parallel arrays: item i owns the same slot in both, so an insertion or
    // removal must touch the two together.
    text.insert(text.begin() + at, s);
    data.insert(data.begin() + at, 0);
    // The selection follows its item, not its index: with cur 2, inserting at 1 makes it 3. The
    // value -1 for no selection is never shifted, because at is at least 0 here.
    if (cur >= at) ++cur;
    return at;
}

// Expects i to be in range; the two delete handlers check it before calling. Removing the selected
// item leaves nothing selected, and removing an earlier one moves cur down so that it stays on the
// same item.
void StringItems::remove(int i) {
    text.erase(text.begin() + i);
    data.erase(data.begin() + i);
    if (cur == i)
        cur = -1;
    else if (cur > i)
        --cur;
}

// Searches in a circle, starting just after the given index and ending on that index itself. With
// three items and after = 1 the order is 2, 0, 1. An index below -1 or past the end starts at 0,
// as -1 does. Returns -1 when nothing matches, which is also the value of LB_ERR and CB_ERR.
int StringItems::find(int after, const std::wstring& s, bool exact) const {
    int n = static_cast<int>(text.size());
    if (n == 0) return -1;
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        if (startsNoCase(text[i], s, exact)) return i;
    }
    return -1;
}

// Answers four item messages for both list boxes and combo boxes. A bad index gives the caller's
// err, so each control reports its own error code.
LRESULT StringItems::query(Query q, WPARAM index, LPARAM lp, LRESULT err) {
    const int i = static_cast<int>(index);
    if (i < 0 || i >= static_cast<int>(text.size())) return err;
    switch (q) {
        case Query::Text:
            if (!lp) return err;
            // Copies the terminator too, although the returned length leaves it out. The message
            // carries no buffer size, so the sender must provide TextLength + 1 characters.
            std::wmemcpy(reinterpret_cast<LPWSTR>(lp), text[i].c_str(), text[i].size() + 1);
            return static_cast<LRESULT>(text[i].size());
        case Query::TextLength:
            return static_cast<LRESULT>(text[i].size());
        case Query::Data:
            return data[i];
        case Query::SetData:
            data[i] = lp;
            return 0;
    }
    return err;
}

// ---- button -------------------------------------------------------------------------
namespace {
// check holds 0, 1 or, for three-state buttons, 2. pushed is the face as drawn, while tracking
// (mouse) and spaceDown (keyboard) say which kind of press is under way, so each can be finished
// or cancelled separately.
struct ButtonData : ControlData {
    int check = 0;
    bool pushed = false, tracking = false, focus = false, spaceDown = false;
    HANDLE image = nullptr;
};

// Carries out a completed click, whether it came from the mouse, the space bar or BM_CLICK. Only
// the automatic types change their own check; for the others the parent decides, on receiving the
// notice.
void buttonClick(HWND h) {
    DWORD type = styleOf(h) & BS_TYPEMASK;
    auto* d = controlData<ButtonData>(h);
    if (type == BS_AUTOCHECKBOX)
        d->check = d->check ? 0 : 1;
    else if (type == BS_AUTO3STATE)
        d->check = (d->check + 1) % 3;
    else if (type == BS_AUTORADIOBUTTON) {
        // Clear the other automatic radio buttons of the group.
        HWND parent = GetParent(h);
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (c != h && (styleOf(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(c, BM_SETCHECK, 0, 0);
        d->check = 1;
    }
    InvalidateRect(h, nullptr, FALSE);
    // The notice goes last so that a parent asking for BM_GETCHECK in its handler reads the new
    // value. The BM_SETCHECK messages above send no notice, so the parent hears about one click
    // only.
    sendNotifyToParent(h, BN_CLICKED);
}

// Draws by type in four ways: owner-drawn buttons, push buttons and group boxes each return early,
// and what remains is drawn as a check box or radio button.
void paintButton(HWND h, HDC dc) {
    auto* d = controlData<ButtonData>(h);
    DWORD style = styleOf(h);
    DWORD type = style & BS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    bool enabled = IsWindowEnabled(h);
    if (type == BS_OWNERDRAW) {
        // The parent does the whole drawing for this type. It gets the window, DC and rectangle,
        // with the button's state packed into itemState flags; nothing is filled or drawn here
        // first.
        DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, r, 0};
        if (d->pushed) dis.itemState |= ODS_SELECTED;
        if (d->focus) dis.itemState |= ODS_FOCUS;
        if (!enabled) dis.itemState |= ODS_DISABLED;
        SendMessageW(GetParent(h), WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(h)),
                     reinterpret_cast<LPARAM>(&dis));
        return;
    }
    SelectObject(dc, fontOf(h));
    std::wstring text = textOf(h);
    HBRUSH br = ctlColor(h, dc, WM_CTLCOLORBTN);
    // Set after ctlColor because the parent receives the DC there and may change its background
    // mode; labels must not paint a box behind their text.
    SetBkMode(dc, TRANSPARENT);
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        UINT state = DFCS_BUTTONPUSH | (d->pushed ? DFCS_PUSHED : 0) | ((style & BS_FLAT) ? DFCS_FLAT : 0);
        DrawFrameControl(dc, &r, DFC_BUTTON, state);
        if (type == BS_DEFPUSHBUTTON) FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT tr = r;
        // The label moves one pixel right and down with the pressed face.
        if (d->pushed) OffsetRect(&tr, 1, 1);
        if (enabled) {
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        } else {
            // DrawStateW takes a position and is given no alignment here, so the label is measured
            // first and centred by hand. A 30-pixel label in an 80-pixel button starts at (80 -
            // 30) / 2 = 25.
            RECT calc{0, 0, 0, 0};
            DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
            std::wstring plain = text;
            // DST_TEXT draws ampersands as they are, unlike DrawTextW, so the mnemonic markers
            // have to be taken out of the copy.
            plain.erase(std::remove(plain.begin(), plain.end(), L'&'), plain.end());
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(plain.c_str()), 0,
                       tr.left + (tr.right - tr.left - calc.right) / 2,
                       tr.top + (tr.bottom - tr.top - calc.bottom) / 2, 0, 0, DST_TEXT | DSS_DISABLED);
        }
        if (d->focus) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
        return;
    }
    if (br) FillRect(dc, &r, br);
    if (type == BS_GROUPBOX) {
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        // The frame's top line is lowered by half the text height so that it passes through the
        // middle of the caption. With a height of 16, the caption covers 0 to 16 and the frame
        // starts at 8.
        int th = fontHeight(h);
        RECT fr{r.left, r.top + th / 2, r.right, r.bottom};
        DrawEdge(dc, &fr, EDGE_ETCHED, BF_RECT);
        RECT tr{r.left + 8, r.top, r.right - 8, r.top + th};
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        // Clears the frame line behind the caption, with two pixels to spare on each side. For a
        // 40-pixel caption starting at 8, calc.right is 48 and the cleared strip runs from 6 to
        // 50. It must come after DrawEdge and before the text.
        RECT bg{tr.left - 2, tr.top, calc.right + 2, tr.bottom};
        if (br) FillRect(dc, &bg, br);
        DrawTextW(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_LEFT);
        return;
    }
    // Check boxes and radio buttons: a 13-pixel box, text to its right.
    int box = 13;
    // Centres the box vertically at the left edge: in a control 23 pixels high it covers 5 to 18.
    RECT b{r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box,
           r.top + (r.bottom - r.top - box) / 2 + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    UINT st = (radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (d->check ? DFCS_CHECKED : 0) |
              (enabled ? 0 : DFCS_INACTIVE);
    DrawFrameControl(dc, &b, DFC_BUTTON, st);
    RECT tr{b.right + 4, r.top, r.right, r.bottom};
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (d->focus) {
        // The focus rectangle encloses only the label. DT_CALCRECT sets the width, then the top
        // and bottom are recomputed because the measured rectangle starts at the top of the
        // control while the text is drawn centred. With a 23-pixel control and 16-pixel text it
        // runs from 3 to 19.
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        calc.top = tr.top + (tr.bottom - tr.top - (calc.bottom - calc.top)) / 2;
        calc.bottom = calc.top + fontHeight(h);
        InflateRect(&calc, 1, 0);
        DrawFocusRect(dc, &calc);
    }
}
}  // namespace

// Turns mouse and keyboard input into a press that can still be cancelled, and calls buttonClick
// only when the press is completed. controlData returns null when the window is gone or holds
// another control's data; the message is then answered with 0.
LRESULT buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ButtonData>(h);
    if (!d) return 0;
    DWORD type = styleOf(h) & BS_TYPEMASK;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintButton(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // A double click is also a press, so the second of two fast clicks counts as a click of
        // its own when it is released.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            SetFocus(h);
            // Capture keeps the mouse moves and the release coming here after the cursor leaves
            // the button; without it, a release outside would leave the press unfinished.
            SetCapture(h);
            d->tracking = true;
            d->pushed = true;
            InvalidateRect(h, nullptr, FALSE);
            if (msg == WM_LBUTTONDBLCLK &&
                (type == BS_OWNERDRAW || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
                sendNotifyToParent(h, BN_DOUBLECLICKED);
            return 0;
        case WM_MOUSEMOVE:
            // While the mouse is held, the face follows the cursor: it rises outside the button
            // and sinks again on return. The repaint happens only when that changes.
            if (d->tracking) {
                bool in = mouseInside(h, lp);
                if (in != d->pushed) {
                    d->pushed = in;
                    InvalidateRect(h, nullptr, FALSE);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (d->tracking) {
                // The decision is made before pushed is cleared below. Releasing outside the
                // button abandons the click.
                bool click = d->pushed && mouseInside(h, lp);
                // tracking must be false before ReleaseCapture, which sends WM_CAPTURECHANGED back
                // to this window; that handler then finds no press left to cancel.
                d->tracking = false;
                d->pushed = false;
                if (GetCapture() == h) ReleaseCapture();
                InvalidateRect(h, nullptr, FALSE);
                // Runs last, after the press state is reset, since the parent's handler may run
                // any code, and d is not used again afterwards.
                if (click) buttonClick(h);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture was taken away in the middle of a press, so the press ends without a click.
            if (d->tracking) {
                d->tracking = false;
                d->pushed = false;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            // Holding the key repeats WM_KEYDOWN; spaceDown lets only the first one start a press.
            if (wp == VK_SPACE && !d->spaceDown) {
                d->spaceDown = true;
                d->pushed = true;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case WM_KEYUP:
            // The click comes on release, and only if the press also began here. WM_KILLFOCUS
            // clears spaceDown, so moving the focus away while the key is down cancels it.
            if (wp == VK_SPACE && d->spaceDown) {
                d->spaceDown = false;
                d->pushed = false;
                InvalidateRect(h, nullptr, FALSE);
                buttonClick(h);
            }
            return 0;
        case WM_SETFOCUS:
            d->focus = true;
            InvalidateRect(h, nullptr, FALSE);
            if (type == BS_OWNERDRAW) sendNotifyToParent(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            d->focus = false;
            d->spaceDown = false;
            // Undoes a keyboard press only. A mouse press keeps its face, because capture still
            // decides how it ends.
            if (d->pushed && !d->tracking) d->pushed = false;
            InvalidateRect(h, nullptr, FALSE);
            if (type == BS_OWNERDRAW) sendNotifyToParent(h, BN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_GETDLGCODE:
            // The dialog code uses these answers to tell default from ordinary push buttons when
            // it moves the default frame, and to treat a group box as static text.
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return d->check;
        // Stores the value without a notice and without touching other buttons, which is why
        // buttonClick can use it to clear the rest of a radio group.
        case BM_SETCHECK:
            if (d->check != static_cast<int>(wp)) {
                d->check = static_cast<int>(wp);
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case BM_GETSTATE:
            // The check value sits in the low bits, with the pushed and focus flags above it:
            // checked and focused gives 1 | 8 = 9.
            return d->check | (d->pushed ? BST_PUSHED : 0) | (d->focus ? BST_FOCUS : 0);
        case BM_SETSTATE:
            d->pushed = wp != 0;
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case BM_SETSTYLE: {
            DWORD s = styleOf(h);
            // Only the low word, where the button's own styles live, is replaced. The high word
            // holds the general window styles, such as visible and child, and must survive.
            SetWindowLongW(h, GWL_STYLE,
                           static_cast<LONG>((s & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu)));
            if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            // Acts as a finished click at once, without showing the pressed face.
            buttonClick(h);
            return 0;
        case BM_SETIMAGE: {
            // The previous handle goes back to the sender. The control keeps only the handle and
            // never deletes an image, so ownership stays outside.
            HANDLE old = d->image;
            d->image = reinterpret_cast<HANDLE>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(d->image);
        case WM_SETTEXT: {
            // The default procedure stores the text first, so the repaint requested next shows the
            // new label.
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- static ------------------------------------------------------------------------------
namespace {
struct StaticData : ControlData {
    HANDLE image = nullptr;
    bool icon = false;
};
}  // namespace

// Paints according to the style's type bits and otherwise takes almost no part in input: it
// reports clicks only under SS_NOTIFY and never takes the focus.
LRESULT staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<StaticData>(h);
    if (!d) return 0;
    DWORD style = styleOf(h);
    DWORD type = style & SS_TYPEMASK;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            if (type == SS_OWNERDRAW) {
                DRAWITEMSTRUCT dis{
                    ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE, 0, h, dc, r, 0};
                SendMessageW(GetParent(h), WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(h)),
                             reinterpret_cast<LPARAM>(&dis));
            } else if (type == SS_BLACKRECT || type == SS_WHITERECT) {
                FillRect(
                    dc, &r,
                    static_cast<HBRUSH>(GetStockObject(type == SS_BLACKRECT ? BLACK_BRUSH : WHITE_BRUSH)));
            } else if (type == SS_BLACKFRAME) {
                FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            } else if (type == SS_ETCHEDFRAME) {
                DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
            } else {
                HBRUSH br = ctlColor(h, dc, WM_CTLCOLORSTATIC);
                // The brush and, through the DC, the text colour come from the parent, or from the
                // default procedure when the parent gives no brush.
                if (br) FillRect(dc, &r, br);
                if (type == SS_BITMAP && d->image) {
                    HDC mem = CreateCompatibleDC(dc);
                    BITMAP bm{};
                    GetObjectW(d->image, sizeof bm, &bm);
                    HGDIOBJ old = SelectObject(mem, d->image);
                    int x = 0, y = 0;
                    if (style & SS_CENTERIMAGE) {
                        // Centres the bitmap: 40 pixels in a client width of 100 start at 30. A
                        // larger bitmap gets a negative offset and is cut equally on both sides.
                        x = (r.right - bm.bmWidth) / 2;
                        y = (r.bottom - bm.bmHeight) / 2;
                    }
                    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
                    // The bitmap is deselected before the memory DC is deleted. It belongs to the
                    // caller, who could not select it into another DC while this one still held
                    // it.
                    SelectObject(mem, old);
                    DeleteDC(mem);
                } else if (type == SS_ICON && d->image) {
                    // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
                    DrawIconEx(dc, 0, 0, reinterpret_cast<HICON>(d->image), 0, 0, 0, nullptr, DI_NORMAL);
                } else {
                    SelectObject(dc, fontOf(h));
                    SetBkMode(dc, TRANSPARENT);
                    // Only the disabled state overrides the colour; otherwise the one the parent
                    // set on the DC during ctlColor stays in force.
                    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                    UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
                    if (type == SS_CENTER)
                        fmt |= DT_CENTER | DT_WORDBREAK;
                    else if (type == SS_RIGHT)
                        fmt |= DT_RIGHT | DT_WORDBREAK;
                    else if (type == SS_LEFTNOWORDWRAP)
                        fmt |= DT_LEFT;
                    else
                        fmt |= DT_LEFT | DT_WORDBREAK;
                    // Vertical centring in DrawTextW works for single lines only, so word wrapping
                    // has to be dropped along with it.
                    if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
                    std::wstring t = textOf(h);
                    DrawTextW(dc, t.c_str(), -1, &r, fmt);
                }
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_LBUTTONDOWN:
            if (style & SS_NOTIFY) sendNotifyToParent(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (style & SS_NOTIFY) sendNotifyToParent(h, STN_DBLCLK);
            return 0;
        case WM_NCHITTEST:
            // Without SS_NOTIFY the control lets the mouse through to the window beneath, so a
            // label does not block clicks. With it, the button messages above arrive and are
            // reported.
            return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case STM_SETIMAGE:
        case STM_SETICON: {
            HANDLE old = d->image;
            // The two messages carry the handle in different parameters: STM_SETICON in wParam,
            // STM_SETIMAGE in lParam. As with buttons, the old handle is returned and never freed
            // here.
            d->image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp);
            InvalidateRect(h, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(d->image);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- edit ---------------------------------------------------------------------------------
namespace {
// selStart is the fixed end of the selection and selEnd the moving one, so selStart may be the
// larger and users must order the pair first. Positions count characters; scroll is in pixels. A
// non-zero password is the character drawn in place of each real one.
struct EditData : ControlData {
    int selStart = 0, selEnd = 0, caret = 0;
    int limit = 30000;
    wchar_t password = 0;
    int scroll = 0;
    bool focus = false, selecting = false;
};

// Gives the text as drawn. Masking keeps the length, so caret and selection positions fit both the
// real and the shown text. Measuring must use this form, because the mask character has its own
// width.
std::wstring shown(HWND h, EditData* d) {
    std::wstring t = textOf(h);
    if (d->password) t.assign(t.size(), d->password);
    return t;
}

// Writes the window's text directly instead of sending WM_SETTEXT, which would reset the caret and
// send notices. Callers must therefore set the caret and repaint themselves.
void editSetText(HWND h, const std::wstring& t) {
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(h)) w->text = t;
}

// EN_UPDATE goes out before EN_CHANGE. Both are sent, not posted, so the parent's handlers have
// finished when this returns.
void editChanged(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
    sendNotifyToParent(h, EN_UPDATE);
    sendNotifyToParent(h, EN_CHANGE);
}

// The common path for typing, deleting, cutting, pasting and EM_REPLACESEL: it replaces the
// selection with the given text. Deleting is a replacement with nothing, so callers first set
// selStart and selEnd around what should go.
void editReplace(HWND h, EditData* d, const std::wstring& with, bool notify) {
    std::wstring t = textOf(h);
    int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
    a = std::clamp(a, 0, static_cast<int>(t.size()));
    b = std::clamp(b, 0, static_cast<int>(t.size()));
    std::wstring ins = with;
    DWORD style = styleOf(h);
    // The style filters run before the length check, so characters that are dropped use up none of
    // the room: pasting "1a2" into an ES_NUMBER field needs room for two.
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
    // The selected characters are about to go, so their space counts as free. With a limit of 12,
    // a text of 10 and 4 selected, the room is 12 - (10 - 4) = 6.
    int room = d->limit - static_cast<int>(t.size() - (b - a));
    if (room < static_cast<int>(ins.size())) {
        // The room is negative when the limit was lowered below the length of the existing text;
        // nothing is then inserted, but the selection is still removed. EN_MAXTEXT goes out before
        // the text changes.
        ins.resize(std::max(0, room));
        sendNotifyToParent(h, EN_MAXTEXT);
    }
    t.replace(a, b - a, ins);
    editSetText(h, t);
    // The selection collapses to the end of the inserted text. This is done before the notices so
    // that a parent asking from its handler sees positions that match the new text.
    d->caret = d->selStart = d->selEnd = a + static_cast<int>(ins.size());
    if (notify)
        editChanged(h);
    else
        InvalidateRect(h, nullptr, TRUE);
}

// Turns a client x into the nearest character boundary. It measures ever longer prefixes until one
// ends to the right of x, and returns the text length when x lies beyond the end. The font must
// match the one paintEdit uses.
int editHit(HWND h, EditData* d, int x) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    std::wstring t = shown(h, d);
    int best = 0;
    for (int i = 0; i <= static_cast<int>(t.size()); ++i) {
        // The 2 is the left margin and scroll the hidden part; together they mirror x0 in
        // paintEdit and must change with it.
        int w = textWidth(dc, t.substr(0, i)) + 2 - d->scroll;
        if (w <= x)
            best = i;
        else {
            int prev = i ? textWidth(dc, t.substr(0, i - 1)) + 2 - d->scroll : 0;
            // Chooses the closer of the two boundaries around x. With boundaries at 10 and 20, x =
            // 16 gives the right one (6 > 4) and x = 14 keeps the left.
            if (x - prev > w - x) best = i;
            break;
        }
    }
    DeleteDC(dc);
    return best;
}

// Besides drawing, this updates d->scroll, so a caret move scrolls the text only when the next
// paint happens.
void paintEdit(HWND h, HDC dc, EditData* d) {
    RECT r;
    GetClientRect(h, &r);
    // Read-only and disabled fields ask for the static control's colours instead of the edit
    // colours.
    bool ro = (styleOf(h) & ES_READONLY) || !IsWindowEnabled(h);
    HBRUSH br = ctlColor(h, dc, ro ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    if (br) FillRect(dc, &r, br);
    SelectObject(dc, fontOf(h));
    std::wstring t = shown(h, d);
    int th = fontHeight(h);
    // Keep the caret in view.
    int cx = textWidth(dc, t.substr(0, std::min<size_t>(d->caret, t.size())));
    int width = r.right - 4;
    // Scrolls just far enough. With a width of 96 and the caret at 120, scroll becomes 24; if the
    // caret then moves to 10, scroll drops to 10.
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
    // The selected part is drawn a second time over the highlight, and only with focus, so an
    // unfocused field keeps its selection without showing it.
    if (d->focus && a < b) {
        int sx = x0 + textWidth(dc, t.substr(0, a)), ex = x0 + textWidth(dc, t.substr(0, b));
        RECT sr{sx, y, ex, y + th};
        FillRect(dc, &sr, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        std::wstring sel = t.substr(a, b - a);
        TextOutW(dc, sx, y, sel.c_str(), static_cast<int>(sel.size()));
    }
    if (d->focus) {
        // The caret is an ordinary one-pixel bar drawn with the text, so code that moves it must
        // invalidate the window.
        RECT c{x0 + cx, y, x0 + cx + 1, y + th};
        FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
}
}  // namespace

// Handles editing for stand-alone fields and, through comboEditSubclass, for the field inside a
// combo box. len is read before the message is handled, so it is out of date once editReplace has
// run.
LRESULT editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<EditData>(h);
    if (!d) return 0;
    DWORD style = styleOf(h);
    int len = static_cast<int>(textOf(h).size());
    switch (msg) {
        case WM_CREATE:
            if (style & ES_PASSWORD) d->password = L'*';
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintEdit(h, dc, d);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // paintEdit fills the whole client area, so a separate erase would only cause flicker.
            return 1;
        case WM_SETTEXT: {
            std::wstring t = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
            if (static_cast<int>(t.size()) > d->limit) t.resize(d->limit);
            editSetText(h, t);
            // New text puts the caret and the scroll position back at the start. The parent gets
            // EN_UPDATE and EN_CHANGE here too, even though the change came from a program.
            d->caret = d->selStart = d->selEnd = 0;
            d->scroll = 0;
            editChanged(h);
            return TRUE;
        }
        case WM_CHAR: {
            if (style & ES_READONLY) return 0;
            wchar_t c = static_cast<wchar_t>(wp);
            if (c == L'\b') {
                // With nothing selected, Backspace first selects the character before the caret, 2
                // to 3 for a caret at 3, and then takes the same delete path as a selection.
                if (d->selStart == d->selEnd) {
                    if (d->caret == 0) return 0;
                    d->selStart = d->caret - 1;
                    d->selEnd = d->caret;
                }
                editReplace(h, d, L"", true);
                return 0;
            }
            if (c == L'\r' && !(style & ES_MULTILINE)) return 0;
            // Control characters are dropped, which also keeps out the codes that Ctrl+C and
            // similar keys produce after WM_KEYDOWN has acted on them. Tab and carriage return
            // pass, and the latter is stored as a line feed.
            if (c < 0x20 && c != L'\r' && c != L'\t') return 0;
            if (c == L'\r') c = L'\n';
            editReplace(h, d, std::wstring(1, c), true);
            return 0;
        }
        case WM_COPY:
        case WM_CUT: {
            if (d->password) return 0;  // a password never leaves the control
            int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
            std::wstring t = textOf(h);
            a = std::clamp(a, 0, len);
            b = std::clamp(b, 0, len);
            if (a < b) backend().setClipboard(t.substr(a, b - a));
            // A read-only field still lets the text be copied by WM_CUT, but not removed.
            if (msg == WM_CUT && a < b && !(style & ES_READONLY)) editReplace(h, d, L"", true);
            return 0;
        }
        case WM_PASTE:
            if (!(style & ES_READONLY)) editReplace(h, d, backend().clipboard(), true);
            return 0;
        case WM_KEYDOWN: {
            if (GetKeyState(VK_CONTROL) < 0) {
                // The shortcuts call this procedure directly with the matching message, so key
                // presses and messages from outside share the same checks for passwords and
                // read-only fields.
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
                case VK_DELETE:
                    if (style & ES_READONLY) return 0;
                    // With nothing selected, Delete selects the character after the caret and then
                    // removes it the same way. At the end of the text there is nothing to do.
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
            // Shift moves only selEnd and leaves selStart as the anchor: from 3, Shift+Right
            // selects 3 to 4. Without Shift both ends go to the new caret and the selection
            // disappears.
            if (shift)
                d->selEnd = to;
            else
                d->selStart = d->selEnd = to;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case WM_LBUTTONDOWN:
            SetFocus(h);
            SetCapture(h);
            d->selecting = true;
            // The press sets the anchor and the caret together; dragging then moves only the caret
            // and selEnd, under capture, so the selection can grow in either direction.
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
            // A double click selects the whole text, not a single word.
            d->selStart = 0;
            d->caret = d->selEnd = len;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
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
            // Arrow keys and characters must reach the field instead of moving between dialog
            // controls. Multi-line fields ask for all keys, so that Enter starts a line and does
            // not press the default button.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
                   ((style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
        case EM_GETSEL: {
            // The sender gets the ends in ascending order, whichever way the selection was made.
            // The return value holds only 16 bits for each, so the optional pointers are the way
            // to get larger positions.
            int a = std::min(d->selStart, d->selEnd), b = std::max(d->selStart, d->selEnd);
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
            return MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b));
        }
        case EM_SETSEL: {
            int a = static_cast<int>(static_cast<LONG>(wp)), b = static_cast<int>(static_cast<LONG>(lp));
            // A negative start removes the selection and leaves the caret in place. A negative or
            // too large end means the end of the text, so 0 and -1 select everything.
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
            // Zero lifts the limit, for practical purposes. Existing text is not cut; the new
            // limit applies to later changes.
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
            // The style bit is the only record of the read-only state, and it is read afresh for
            // each message, so the change works at once.
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(wp ? (s | ES_READONLY) : (s & ~ES_READONLY)));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- list box -------------------------------------------------------------------------------
namespace {
// top is the index of the first visible row. combo is set only for a drop-down list, and a
// non-null value changes how mouse, focus and notices behave.
struct ListData : ControlData {
    StringItems items;
    int top = 0;
    HWND combo = nullptr;  // the combo box a drop-down list belongs to
};

// comboOpen uses the same sum, font height plus 2, to size the drop-down; the two must change
// together or its rows will not fit.
int itemHeight(HWND h) {
    return fontHeight(h) + 2;
}

void listNotify(HWND h, ListData* d, WORD code) {
    if (d->combo) {
        // The drop-down list reports to its combo box.
        PostMessageW(d->combo, WM_USER + 0x7F00, code, d->items.cur);
        return;
    }
    if (styleOf(h) & LBS_NOTIFY) sendNotifyToParent(h, code);
}

void paintList(HWND h, HDC dc, ListData* d) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH br = ctlColor(h, dc, WM_CTLCOLORLISTBOX);
    if (br) FillRect(dc, &r, br);
    SelectObject(dc, fontOf(h));
    SetBkMode(dc, TRANSPARENT);
    int ih = itemHeight(h);
    int n = static_cast<int>(d->items.text.size());
    // Draws from the first visible row and stops once a row would start below the client area, so
    // the last one may be cut off.
    for (int i = d->top, y = 0; i < n && y < r.bottom; ++i, y += ih) {
        RECT ir{0, y, r.right, y + ih};
        if (i == d->items.cur) {
            FillRect(dc, &ir, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        RECT tr = ir;
        tr.left += 2;
        DrawTextW(dc, d->items.text[i].c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

// Scrolls by the least amount that shows row i in full. With room for 3 rows and top at 0, asking
// for row 5 sets top to 3, showing 3, 4 and 5. At least one row is assumed, even in a very low
// window.
void ensureVisible(HWND h, ListData* d, int i) {
    RECT r;
    GetClientRect(h, &r);
    int rows = std::max(1, static_cast<int>(r.bottom / itemHeight(h)));
    if (i < d->top)
        d->top = i;
    else if (i >= d->top + rows)
        d->top = i - rows + 1;
    d->top = std::max(0, d->top);
}
}  // namespace

// Serves both stand-alone list boxes and the drop-down of a combo box. The selection set by
// messages is silent; only mouse and keyboard changes reach the parent or the combo box.
LRESULT listBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ListData>(h);
    if (!d) return 0;
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    bool sorted = (styleOf(h) & LBS_SORT) != 0;
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            // comboOpen passes its own window as the creation parameter. Child list boxes ignore
            // that parameter, so an application's own value is never taken for a combo box.
            if (cs && cs->lpCreateParams && !(styleOf(h) & WS_CHILD))
                d->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paintList(h, dc, d);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // Sorting applies only to LB_ADDSTRING; LB_INSERTSTRING keeps the index it is given,
            // even in a sorted list, and -1 appends.
            int at = it.insert(msg == LB_ADDSTRING ? -1 : static_cast<int>(static_cast<LONG>(wp)),
                               lp ? reinterpret_cast<LPCWSTR>(lp) : L"", sorted && msg == LB_ADDSTRING);
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case LB_DELETESTRING:
            if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return LB_ERR;
            it.remove(static_cast<int>(wp));
            InvalidateRect(h, nullptr, TRUE);
            // n was read before the removal, so this is the number of items left.
            return n - 1;
        case LB_RESETCONTENT:
            it = StringItems{};
            d->top = 0;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETCOUNT:
            return n;
        case LB_GETCURSEL:
            return it.cur;
        case LB_SETCURSEL: {
            int i = static_cast<int>(static_cast<LONG>(wp));
            if (i >= n) return LB_ERR;
            it.cur = i < 0 ? -1 : i;
            if (i >= 0) ensureVisible(h, d, i);
            InvalidateRect(h, nullptr, TRUE);
            // Clearing the selection with -1 also returns LB_ERR, as in Windows, so that value
            // does not always mean failure.
            return i < 0 ? LB_ERR : i;
        }
        case LB_GETTEXT:
            return it.query(StringItems::Query::Text, wp, lp, LB_ERR);
        case LB_GETTEXTLEN:
            return it.query(StringItems::Query::TextLength, wp, lp, LB_ERR);
        case LB_GETITEMDATA:
            return it.query(StringItems::Query::Data, wp, lp, LB_ERR);
        case LB_SETITEMDATA:
            return it.query(StringItems::Query::SetData, wp, lp, LB_ERR);
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                           msg == LB_FINDSTRINGEXACT);
        case LB_SELECTSTRING: {
            int i = it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                            false);
            if (i >= 0) {
                it.cur = i;
                ensureVisible(h, d, i);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case LB_GETTOPINDEX:
            return d->top;
        case LB_SETTOPINDEX:
            // The upper bound stays at 0 for an empty list; otherwise clamp would get a maximum of
            // -1 below its minimum.
            d->top = std::clamp(static_cast<int>(wp), 0, std::max(0, n - 1));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case LB_GETITEMHEIGHT:
            return itemHeight(h);
        case LB_GETITEMRECT: {
            if (!lp) return LB_ERR;
            RECT r;
            GetClientRect(h, &r);
            int ih = itemHeight(h);
            *reinterpret_cast<RECT*>(lp) = RECT{0, (static_cast<int>(wp) - d->top) * ih, r.right,
                                                (static_cast<int>(wp) - d->top + 1) * ih};
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
            // A point below the last item gives that item's index with 1 in the high word, which
            // marks it as outside; a hit leaves the high word 0.
            return i < n ? i : MAKELONG(static_cast<WORD>(std::max(0, n - 1)), 1);
        }
        case WM_LBUTTONDOWN: {
            // The drop-down must not take the focus: the combo box closes its list when it loses
            // it.
            if (!d->combo) SetFocus(h);
            int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
            if (i >= 0 && i < n && i != it.cur) {
                it.cur = i;
                InvalidateRect(h, nullptr, TRUE);
                if (!d->combo) listNotify(h, d, LBN_SELCHANGE);
            }
            // A drop-down reports a click even on the item that is already current. WM_MOUSEMOVE
            // has normally made it current, and the combo box needs the notice to close the list.
            if (d->combo && i >= 0 && i < n) {
                it.cur = i;
                listNotify(h, d, LBN_SELCHANGE);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            if (!d->combo) listNotify(h, d, LBN_DBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            // In a drop-down the highlight follows the mouse without a button and without a
            // notice; the choice counts only on a click.
            if (d->combo) {
                int i = d->top + GET_Y_LPARAM(lp) / itemHeight(h);
                if (i >= 0 && i < n && i != it.cur) {
                    it.cur = i;
                    InvalidateRect(h, nullptr, TRUE);
                }
            }
            return 0;
        case WM_KEYDOWN: {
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
            // A key that leaves the selection where it was, such as Down on the last item, sends
            // no notice.
            if (i != it.cur && i >= 0) {
                it.cur = i;
                ensureVisible(h, d, i);
                InvalidateRect(h, nullptr, TRUE);
                listNotify(h, d, LBN_SELCHANGE);
            }
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- combo box ------------------------------------------------------------------------------
namespace {
constexpr UINT kListNotice = WM_USER + 0x7F00;

// The combo box owns the items; the drop-down gets a copy each time it opens. edit stays null for
// the drop-down-list style, and list is non-null exactly while the drop-down is open, so both
// serve as state tests.
struct ComboData : ControlData {
    StringItems items;
    HWND edit = nullptr;
    HWND list = nullptr;  // the drop-down, while open
    bool focus = false;
};

bool isDropList(HWND h) {
    // The low two bits hold the combo box kind as a number, so they are compared as a whole;
    // testing single bits would confuse the kinds.
    return (styleOf(h) & 3) == CBS_DROPDOWNLIST;
}
int buttonWidth() {
    return GetSystemMetrics(SM_CXVSCROLL);
}

// Brings the displayed text in line with items.cur. Without an edit field the combo box paints the
// item itself, so a repaint is enough.
void comboSetEditText(HWND h, ComboData* d) {
    if (!d->edit) {
        InvalidateRect(h, nullptr, TRUE);
        return;
    }
    std::wstring t = d->items.cur >= 0 ? d->items.text[d->items.cur] : L"";
    // The edit's own change notice is not the user's edit: send it quietly.
    DOVA_UI_LOCK;
    if (Wnd* w = wndPtr(d->edit)) w->text = t;
    // Selecting everything also brings the old caret within the new text, and lets the next typed
    // character replace the item.
    SendMessageW(d->edit, EM_SETSEL, 0, -1);
    InvalidateRect(d->edit, nullptr, TRUE);
}

void comboClose(HWND h, ComboData* d, bool ok) {
    if (!d->list) return;
    HWND l = d->list;
    // Cleared before DestroyWindow so that a nested call, for example from a focus change, finds
    // the list already closed and sends no second set of notices.
    d->list = nullptr;
    DestroyWindow(l);
    sendNotifyToParent(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    sendNotifyToParent(h, CBN_CLOSEUP);
    InvalidateRect(h, nullptr, TRUE);
}

void comboOpen(HWND h, ComboData* d) {
    if (d->list) return;
    // Sent before the items are counted, so a parent that fills the list in its CBN_DROPDOWN
    // handler gets a drop-down of the right size.
    sendNotifyToParent(h, CBN_DROPDOWN);
    RECT wr;
    GetWindowRect(h, &wr);
    int n = static_cast<int>(d->items.text.size());
    int ih = fontHeight(h) + 2;
    // Shows between 1 and 8 rows, so an empty list still has a visible box. With 20 items and
    // 18-pixel rows the height is 8 * 18 + 2 = 146.
    int rows = std::clamp(n, 1, 8);
    // WS_EX_NOACTIVATE leaves the focus with the combo box, which would otherwise close the list
    // at once. The last argument is how listBoxProc learns whom to notify. LBS_SORT is left out so
    // that list indexes equal those in d->items.
    d->list = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, L"ComboLBox", L"", WS_POPUP | WS_BORDER,
                              wr.left, wr.bottom, wr.right - wr.left, rows * ih + 2, h, nullptr, nullptr, h);
    if (!d->list) return;
    // The font must be set before LB_SETCURSEL, because scrolling to the selected row depends on
    // the row height.
    SendMessageW(d->list, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(h)), 0);
    for (const auto& s : d->items.text)
        SendMessageW(d->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    SendMessageW(d->list, LB_SETCURSEL, static_cast<WPARAM>(d->items.cur), 0);
    ShowWindow(d->list, SW_SHOWNA);
}

void comboSelect(HWND h, ComboData* d, int i, bool notify) {
    // An invalid index or the current item does nothing, so choosing the same item again sends no
    // CBN_SELCHANGE.
    if (i < 0 || i >= static_cast<int>(d->items.text.size()) || i == d->items.cur) return;
    d->items.cur = i;
    comboSetEditText(h, d);
    InvalidateRect(h, nullptr, TRUE);
    if (notify) sendNotifyToParent(h, CBN_SELCHANGE);
}

// Stands in front of editProc for the field inside a combo box. It hands list keys to the combo
// box and turns the field's focus changes into the combo box's own notices; the rest goes to
// editProc unchanged.
LRESULT comboEditSubclass(HWND e, UINT msg, WPARAM wp, LPARAM lp) {
    HWND combo = GetParent(e);
    if (msg == WM_KEYDOWN && (wp == VK_DOWN || wp == VK_UP || wp == VK_F4))
        return SendMessageW(combo, msg, wp, lp);
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) {
        LRESULT r = editProc(e, msg, wp, lp);
        // wParam is the window gaining the focus. If that is the combo box itself, the focus has
        // not really left, so the list stays open and no notice is sent.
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
}  // namespace

LRESULT comboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ComboData>(h);
    if (!d) return 0;
    auto& it = d->items;
    int n = static_cast<int>(it.text.size());
    bool sorted = (styleOf(h) & CBS_SORT) != 0;
    switch (msg) {
        case WM_CREATE:
            if (!isDropList(h)) {
                RECT r;
                GetClientRect(h, &r);
                // Leaves a one-pixel edge and the button's width. In a client width of 120 with a
                // 17-pixel button, the field is 101 wide and ends at 102, where the button begins.
                // WM_SIZE repeats this sum.
                d->edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 1, 1,
                                          r.right - buttonWidth() - 2, r.bottom - 2, h,
                                          reinterpret_cast<HMENU>(1001), nullptr, nullptr);
                SetWindowLongPtrW(d->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&comboEditSubclass));
            }
            return 0;
        case WM_SIZE:
            if (d->edit)
                MoveWindow(d->edit, 1, 1, LOWORD(static_cast<DWORD_PTR>(lp)) - buttonWidth() - 2,
                           HIWORD(static_cast<DWORD_PTR>(lp)) - 2, TRUE);
            return 0;
        case WM_DESTROY:
            if (d->list) {
                // Destroys the list without the closing notices of comboClose, since the combo box
                // itself is going away.
                HWND l = d->list;
                d->list = nullptr;
                DestroyWindow(l);
            }
            return 0;
        case WM_SETFONT:
            // Both windows need the font: the field draws with its own, and the combo box uses its
            // copy for row heights and for the text of a drop-down list.
            if (d->edit) SendMessageW(d->edit, WM_SETFONT, wp, lp);
            return DefWindowProcW(h, msg, wp, lp);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            HBRUSH br = ctlColor(h, dc, isDropList(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
            (void)br;
            DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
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
                // The selected text is highlighted only while the list is closed; once it is open,
                // the highlight is in the list.
                if (d->focus && !d->list) {
                    FillRect(dc, &tr, GetSysColorBrush(COLOR_HIGHLIGHT));
                    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                } else {
                    SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
                }
                if (it.cur >= 0)
                    DrawTextW(dc, it.text[it.cur].c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            // With an edit field, a click left of the button only moves the focus there. Without
            // one, the whole control opens or closes the list.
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
            // Must equal the left edge of the button rectangle drawn in WM_PAINT: 120 - 17 - 1 =
            // 102 in the example above.
            return r.right - buttonWidth() - 1;
        }
        case kListNotice:
            if (wp == LBN_SELCHANGE) {
                // Selects first and closes second, so the parent hears CBN_SELCHANGE before
                // CBN_SELENDOK and CBN_CLOSEUP. A click on the current item skips the first but
                // still closes the list.
                comboSelect(h, d, static_cast<int>(lp), true);
                comboClose(h, d, true);
            }
            return 0;
        case WM_SETFOCUS:
            // Focus is passed on to the field, and comboEditSubclass then sends CBN_SETFOCUS;
            // sending it here as well would repeat it.
            if (d->edit) {
                SetFocus(d->edit);
                return 0;
            }
            d->focus = true;
            InvalidateRect(h, nullptr, TRUE);
            sendNotifyToParent(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Focus moving into the combo box's own field is not a loss, so nothing is closed or
            // reported.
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
            // comboSelect rejects unchanged and out-of-range indexes, so an empty list, where i
            // comes out as -1 or 0, needs no check here.
            comboSelect(h, d, i, true);
            // Keeps the highlight in an open list in step with the keyboard; LB_SETCURSEL sends no
            // notice back.
            if (d->list) SendMessageW(d->list, LB_SETCURSEL, static_cast<WPARAM>(it.cur), 0);
            return 0;
        }
        case WM_CHAR:
            if (isDropList(h) && wp >= 0x20) {
                // The search starts after the current item, so repeating a letter steps through
                // the matches: with Ant, Ape and Bee and Ant selected, A goes to Ape and then
                // wraps to Ant.
                int i = it.find(it.cur, std::wstring(1, static_cast<wchar_t>(wp)), false);
                if (i >= 0) comboSelect(h, d, i, true);
            }
            return 0;
        case WM_COMMAND:
            // The field is recognised by its window handle, not its id, and its change notices are
            // passed on to the parent under the combo box's own codes.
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
            // For a combo box with a field, the window text is the field's text, so setting and
            // reading it are both forwarded.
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
            // One place is kept for the terminator: a buffer of 4 receives "Blu" from "Blue", and
            // 3 is returned.
            int k = std::min<int>(max - 1, static_cast<int>(t.size()));
            std::wmemcpy(out, t.c_str(), k);
            out[k] = 0;
            return k;
        }
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
            // No repaint is needed, because insert moves cur along with its item and the displayed
            // text stays the same.
            return it.insert(msg == CB_ADDSTRING ? -1 : static_cast<int>(static_cast<LONG>(wp)),
                             lp ? reinterpret_cast<LPCWSTR>(lp) : L"", sorted && msg == CB_ADDSTRING);
        case CB_DELETESTRING:
            if (static_cast<int>(wp) < 0 || static_cast<int>(wp) >= n) return CB_ERR;
            it.remove(static_cast<int>(wp));
            InvalidateRect(h, nullptr, TRUE);
            return n - 1;
        case CB_RESETCONTENT:
            it = StringItems{};
            // The field holds its own copy of the text, so emptying the items does not clear it.
            if (d->edit) SetWindowTextW(d->edit, L"");
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case CB_GETCOUNT:
            return n;
        case CB_GETCURSEL:
            return it.cur;
        case CB_SETCURSEL: {
            int i = static_cast<int>(static_cast<LONG>(wp));
            if (i >= n) return CB_ERR;
            it.cur = i < 0 ? -1 : i;
            // A selection set by message updates the display but sends no CBN_SELCHANGE; that
            // notice is kept for choices made by the user.
            comboSetEditText(h, d);
            InvalidateRect(h, nullptr, TRUE);
            return i < 0 ? CB_ERR : i;
        }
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
        case CB_SELECTSTRING: {
            int i = it.find(static_cast<int>(static_cast<LONG>(wp)), lp ? reinterpret_cast<LPCWSTR>(lp) : L"",
                            false);
            if (i >= 0) {
                it.cur = i;
                comboSetEditText(h, d);
                InvalidateRect(h, nullptr, TRUE);
            }
            return i;
        }
        case CB_SHOWDROPDOWN:
            if (wp)
                comboOpen(h, d);
            else
                comboClose(h, d, false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return d->list != nullptr;
        case CB_LIMITTEXT:
            if (d->edit) SendMessageW(d->edit, EM_LIMITTEXT, wp, 0);
            return TRUE;
        case CB_SETEDITSEL:
            if (!d->edit) return CB_ERR;
            // lParam packs two signed 16-bit positions. Going through SHORT keeps -1 negative, and
            // EM_SETSEL gives that its special meaning; as plain words it would arrive as 65535.
            SendMessageW(d->edit, EM_SETSEL,
                         static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)))),
                         static_cast<LPARAM>(static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))));
            return TRUE;
        case CB_GETEDITSEL:
            return d->edit ? SendMessageW(d->edit, EM_GETSEL, wp, lp) : CB_ERR;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- progress bar ----------------------------------------------------------------------------
namespace {
// pos is kept between lo and hi by setPos, so it should be changed only there. CLR_INVALID in
// either colour means the system colour, looked up at each paint.
struct ProgressData : ControlData {
    int lo = 0, hi = 100, pos = 0, step = 10;
    COLORREF bar = CLR_INVALID, bk = CLR_INVALID;
};
}  // namespace

LRESULT progressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ProgressData>(h);
    if (!d) return 0;
    // Limits the position, repaints only on a change and returns the previous position, which is
    // what the position messages answer. Taking the larger of lo and hi as the upper bound gives
    // clamp valid limits even for a reversed range.
    auto setPos = [&](int p) {
        int old = d->pos;
        d->pos = std::clamp(p, d->lo, std::max(d->lo, d->hi));
        if (old != d->pos) InvalidateRect(h, nullptr, FALSE);
        return old;
    };
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            HBRUSH bk = CreateSolidBrush(d->bk == CLR_INVALID ? GetSysColor(COLOR_BTNFACE) : d->bk);
            FillRect(dc, &r, bk);
            DeleteObject(bk);
            // At least 1, so an empty range does not divide by zero.
            int span = std::max(1, d->hi - d->lo);
            RECT b = r;
            InflateRect(&b, -1, -1);
            // Integer share of the inner width: with a range of 0 to 100, position 25 and 200
            // pixels, the bar is 50 wide.
            b.right = b.left + (b.right - b.left) * (d->pos - d->lo) / span;
            HBRUSH bar = CreateSolidBrush(d->bar == CLR_INVALID ? GetSysColor(COLOR_HIGHLIGHT) : d->bar);
            FillRect(dc, &b, bar);
            DeleteObject(bar);
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
            EndPaint(h, &ps);
            return 0;
        }
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(static_cast<WORD>(d->lo), static_cast<WORD>(d->hi));
            d->lo = LOWORD(static_cast<DWORD_PTR>(lp));
            d->hi = HIWORD(static_cast<DWORD_PTR>(lp));
            // Brings the position into the new range. The repaint that follows is still needed
            // when the position stays the same, because its share of the bar has changed.
            setPos(d->pos);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETRANGE32: {
            // The returned old range has only 16 bits for each limit, although this message
            // accepts full integers; PBM_GETRANGE returns them whole.
            LRESULT old = MAKELONG(static_cast<WORD>(d->lo), static_cast<WORD>(d->hi));
            d->lo = static_cast<int>(wp);
            d->hi = static_cast<int>(lp);
            setPos(d->pos);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_GETRANGE:
            return wp ? d->lo : d->hi;
        case PBM_SETPOS:
            return setPos(static_cast<int>(wp));
        case PBM_GETPOS:
            return d->pos;
        case PBM_DELTAPOS:
            // The amount may be negative; setPos stops the result at either end and does not wrap
            // it.
            return setPos(d->pos + static_cast<int>(wp));
        case PBM_SETSTEP: {
            int old = d->step;
            d->step = static_cast<int>(wp);
            return old;
        }
        case PBM_STEPIT: {
            int next = d->pos + d->step;
            // From 95 with a step of 10, 105 wraps to 5 in a range of 0 to 100. Landing exactly on
            // 100 does not wrap, so the full bar is shown.
            if (next > d->hi) next = d->lo + (next - d->hi);  // wraps, as the control does
            return setPos(next);
        }
        case PBM_SETBARCOLOR: {
            COLORREF old = d->bar;
            d->bar = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
        case PBM_SETBKCOLOR: {
            COLORREF old = d->bk;
            d->bk = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, FALSE);
            return old;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// ---- dialog ----------------------------------------------------------------------------------
LRESULT dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wp);
            // The dialog asks itself for its background, so its own message code can supply a
            // brush; the system face colour is used if it gives none.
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
            // The default procedure is not reached, so closing does not destroy the dialog by
            // itself; that is left to whatever handles the posted Cancel command.
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) {
                HWND f = GetFocus();
                // Focus is moved only when it lies outside the dialog, so a control that already
                // has it keeps it. If there is no tab stop, the dialog itself takes the focus.
                if (f != h && !IsChild(h, f)) {
                    HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
                    SetFocus(first ? first : h);
                }
            }
            return 0;
        case WM_NEXTDLGCTL: {
            // lParam decides how wParam is read: non-zero makes it the window to focus, and zero
            // makes it a direction, where non-zero means the previous tab stop.
            HWND to = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
            if (to) SetFocus(to);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
