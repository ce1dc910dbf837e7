// The button class: push buttons, check boxes, radio buttons, group boxes and owner-drawn buttons.
#include <algorithm>
#include <string>

#include "ControlUtil.h"

namespace dova::ui::detail {

namespace {
// Draws the button kinds and turns mouse, space key and BM_CLICK into clicks. buttonProc sends
// WM_PAINT to paintButton and offers other messages to buttonMouse, buttonKeyboard and buttonState
// in turn; the first to return a value ends the search, and std::nullopt passes the message on, at
// last to DefWindowProcW. The handlers share ButtonData: input changes its flags and invalidates
// the window, and the next paint shows them. The three ways to click meet in buttonClick, which
// updates the check mark of the automatic kinds before it tells the parent.
struct ButtonData : ControlData {
    int check = 0;
    // pushed is the look, tracking says that a mouse press is being followed. They differ when the
    // pointer is dragged off the button: tracking stays true while pushed turns false.
    bool pushed = false, tracking = false, focus = false, spaceDown = false;
    HANDLE image = nullptr;
};

// Only the automatic kinds change their own check here; for the others the parent answers
// BN_CLICKED with BM_SETCHECK if it wants a change. A three-state box cycles 0, 1, 2, 0.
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
        // The others are cleared by BM_SETCHECK, which repaints them but sends no BN_CLICKED, so
        // the parent hears only of the button that was clicked.
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (c != h && (styleOf(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(c, BM_SETCHECK, 0, 0);
        d->check = 1;
    }
    InvalidateRect(h, nullptr, FALSE);
    // Sent last: the parent then reads the new check, and its handler may destroy the button,
    // since neither this function nor its callers touch d afterwards.
    sendNotifyToParent(h, BN_CLICKED);
}

void paintButton(HWND h, HDC dc) {
    auto* d = controlData<ButtonData>(h);
    DWORD style = styleOf(h);
    DWORD type = style & BS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    bool enabled = IsWindowEnabled(h);
    // The parent draws all of an owner-drawn button, so this kind leaves before any font, brush or
    // text is fetched; the parent gets only the state flags, the rectangle and the device context.
    if (type == BS_OWNERDRAW) {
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
    SetBkMode(dc, TRANSPARENT);
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        UINT state = DFCS_BUTTONPUSH | (d->pushed ? DFCS_PUSHED : 0) | ((style & BS_FLAT) ? DFCS_FLAT : 0);
        DrawFrameControl(dc, &r, DFC_BUTTON, state);
        if (type == BS_DEFPUSHBUTTON) FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT tr = r;
        if (d->pushed) OffsetRect(&tr, 1, 1);
        if (enabled) {
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        } else {
            // DrawStateW takes a starting point rather than a rectangle, so the text is measured
            // and centred by hand: a text 40 wide in a button 100 wide starts 30 from the left.
            RECT calc{0, 0, 0, 0};
            DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
            std::wstring plain = text;
            // DrawTextW reads '&' as the mark of the underlined letter and leaves it out of the
            // width, but DST_TEXT would draw it. "&Save" is therefore drawn as "Save", which fits
            // the width just measured.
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
    // ctlColor may give no brush; the background is then left as it is.
    if (br) FillRect(dc, &r, br);
    if (type == BS_GROUPBOX) {
        SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        int th = fontHeight(h);
        // The frame's top edge runs through the middle of the caption: with a font 16 high it
        // starts 8 below the top of the window.
        RECT fr{r.left, r.top + th / 2, r.right, r.bottom};
        DrawEdge(dc, &fr, EDGE_ETCHED, BF_RECT);
        RECT tr{r.left + 8, r.top, r.right - 8, r.top + th};
        // Measured to find where the caption really ends. A text 50 wide in a box that starts at 0
        // spans 8 to 58, so the gap cut in the frame runs from 6 to 60.
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        // The caption's gap in the frame; a box without a caption keeps its frame whole.
        RECT bg{tr.left - 2, tr.top, calc.right + 2, tr.bottom};
        if (br && !text.empty()) FillRect(dc, &bg, br);
        DrawTextW(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_LEFT);
        return;
    }
    // Check boxes and radio buttons: a 13-pixel box, text to its right. A box without room for
    // its text (its label is a control of its own) sits in the middle and shows the focus
    // around the box.
    int box = 13;
    // The box, the gap of 4 and 2 more pixels make 19: a control 18 wide counts as box only and
    // its box starts at 2, while one 19 wide keeps its box at the left edge.
    const bool boxOnly = r.right - r.left < box + 4 + 2;
    const int boxLeft = boxOnly ? r.left + (r.right - r.left - box) / 2 : r.left;
    RECT b{boxLeft, r.top + (r.bottom - r.top - box) / 2, boxLeft + box,
           r.top + (r.bottom - r.top - box) / 2 + box};
    bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    UINT st = (radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (d->check ? DFCS_CHECKED : 0) |
              (enabled ? 0 : DFCS_INACTIVE);
    DrawFrameControl(dc, &b, DFC_BUTTON, st);
    RECT tr{b.right + 4, r.top, r.right, r.bottom};
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (d->focus && boxOnly) {
        RECT f = b;
        InflateRect(&f, 2, 2);
        // The focus rectangle is 2 pixels larger than the box on each side and must not leave the
        // client area of a small control.
        IntersectRect(&f, &f, &r);
        DrawFocusRect(dc, &f);
    } else if (d->focus) {
        // The focus goes round the text rather than the whole control: the measured width, centred
        // vertically. In a control 30 high, a text 16 high gets a rectangle that starts 7 down.
        RECT calc = tr;
        DrawTextW(dc, text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        calc.top = tr.top + (tr.bottom - tr.top - (calc.bottom - calc.top)) / 2;
        calc.bottom = calc.top + fontHeight(h);
        InflateRect(&calc, 1, 0);
        DrawFocusRect(dc, &calc);
    }
}

// Press, drag in and out, release: a click when released over the button.
Handled buttonMouse(HWND h, ButtonData* d, UINT msg, WPARAM, LPARAM lp) {
    DWORD type = styleOf(h) & BS_TYPEMASK;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // A group box swallows the press, so it takes neither the focus nor the capture.
            if (type == BS_GROUPBOX) return 0;
            SetFocus(h);
            // With the capture, moves and the release reach the button even when the pointer is
            // outside it; without it a press dragged away would never end.
            SetCapture(h);
            d->tracking = true;
            d->pushed = true;
            InvalidateRect(h, nullptr, FALSE);
            // These kinds report the double click at the second press, and the release that
            // follows still sends its own BN_CLICKED.
            if (msg == WM_LBUTTONDBLCLK &&
                (type == BS_OWNERDRAW || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
                sendNotifyToParent(h, BN_DOUBLECLICKED);
            return 0;
        case WM_MOUSEMOVE:
            if (d->tracking) {
                bool in = mouseInside(h, lp);
                // Repaints only when the pointer crosses the button's edge, not at every move.
                if (in != d->pushed) {
                    d->pushed = in;
                    InvalidateRect(h, nullptr, FALSE);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (d->tracking) {
                // Decided before the flags are cleared. They are cleared before ReleaseCapture,
                // because that brings WM_CAPTURECHANGED, whose case must find no press left to
                // cancel.
                bool click = d->pushed && mouseInside(h, lp);
                d->tracking = false;
                d->pushed = false;
                if (GetCapture() == h) ReleaseCapture();
                InvalidateRect(h, nullptr, FALSE);
                if (click) buttonClick(h);
            }
            return 0;
        // Another window took the capture during a press: the button springs back and no click is
        // sent.
        case WM_CAPTURECHANGED:
            if (d->tracking) {
                d->tracking = false;
                d->pushed = false;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
    }
    return std::nullopt;
}

// Space presses and releases; focus, enabling and the dialog code.
Handled buttonKeyboard(HWND h, ButtonData* d, UINT msg, WPARAM wp, LPARAM) {
    DWORD type = styleOf(h) & BS_TYPEMASK;
    switch (msg) {
        case WM_KEYDOWN:
            // Holding the key repeats WM_KEYDOWN; spaceDown lets only the first one through.
            if (wp == VK_SPACE && !d->spaceDown) {
                d->spaceDown = true;
                d->pushed = true;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case WM_KEYUP:
            // Only a press that began here ends in a click. WM_KILLFOCUS clears spaceDown, so a
            // key released after the focus has moved away does nothing.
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
            // Undoes a press by the space key only; during a mouse press, pushed belongs to
            // buttonMouse.
            if (d->pushed && !d->tracking) d->pushed = false;
            InvalidateRect(h, nullptr, FALSE);
            if (type == BS_OWNERDRAW) sendNotifyToParent(h, BN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_GETDLGCODE:
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
    }
    return std::nullopt;
}

// The button messages: check, push state, style, click and image; text changes repaint.
Handled buttonState(HWND h, ButtonData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case BM_GETCHECK:
            return d->check;
        case BM_SETCHECK:
            if (d->check != static_cast<int>(wp)) {
                d->check = static_cast<int>(wp);
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        case BM_GETSTATE:
            // The check fills the low two bits and the flags lie above it: a checked button with
            // the focus gives 1 | 8 = 9.
            return d->check | (d->pushed ? BST_PUSHED : 0) | (d->focus ? BST_FOCUS : 0);
        case BM_SETSTATE:
            d->pushed = wp != 0;
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case BM_SETSTYLE: {
            DWORD s = styleOf(h);
            // Only the low 16 bits, the button's own styles, are replaced; the WS_ bits above
            // them, such as WS_VISIBLE and WS_CHILD, must survive. Style 0x50010000 with wp 1
            // becomes 0x50010001.
            SetWindowLongW(h, GWL_STYLE,
                           static_cast<LONG>((s & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu)));
            if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            buttonClick(h);
            return 0;
        case BM_SETIMAGE: {
            HANDLE old = d->image;
            d->image = reinterpret_cast<HANDLE>(lp);
            InvalidateRect(h, nullptr, TRUE);
            // The former image goes back to the caller; nothing here frees either handle.
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(d->image);
        case WM_SETTEXT: {
            // The default procedure stores the text first, then the repaint with erasing removes
            // what is left of a longer one.
            LRESULT r = DefWindowProcW(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
    }
    return std::nullopt;
}

}  // namespace

LRESULT buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<ButtonData>(h);
    // Without its data the control answers 0 to everything, so the handlers below may use d
    // unchecked.
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintButton(h, dc); });
    if (auto r = buttonMouse(h, d, msg, wp, lp)) return *r;
    if (auto r = buttonKeyboard(h, d, msg, wp, lp)) return *r;
    if (auto r = buttonState(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
