// The tooltip class: tools registered by window and rectangle, shown after a hover delay.
#include <algorithm>
#include <string>
#include <vector>

#include "ControlUtil.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

namespace {
// Shows a small text window for whichever registered tool the pointer rests on. Relayed mouse
// moves pick the tool and start a one-shot delay; when it runs out the text is fetched, measured
// and placed near the pointer. From then on a repeating timer checks that the pointer is still on
// the tool. The state is shared through hot, an index into the tool list, and shown, so code that
// reorders the list must reset hot, and the order of hiding and changing hot decides which tool is
// told.
struct Tool {
    UINT flags;
    HWND hwnd;
    // With TTF_IDISHWND this is the tool window's handle, and its whole client area counts in
    // place of rect.
    UINT_PTR id;
    // In client coordinates of hwnd.
    RECT rect;
    std::wstring text;
    // The text is requested from hwnd at each showing, and text stays empty.
    bool callback;
};
struct TipData : ControlData {
    std::vector<Tool> tools;
    bool active = true;
    // CLR_INVALID stands for the system tip colour, looked up at each paint.
    COLORREF bk = CLR_INVALID, fg = CLR_INVALID;
    // Zero or less keeps the tip on one line; a positive width wraps it.
    int maxWidth = -1;
    int hot = -1;  // tool under the mouse
    bool shown = false;
    // The text paintTip draws. It is kept apart from the tool because a requested text is never
    // stored there.
    std::wstring showing;
};
// kShowTimer fires once per delay. kHideTimer repeats while a tip shows and hides it only when the
// pointer has left, so there is no time limit.
constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;
constexpr UINT kLeaveCheckMs = 100;  // how often a shown tip looks for the pointer

// Where tools overlap, the one registered first wins. The point must be in client coordinates of
// hwnd, as relayed mouse messages carry it.
int toolAt(TipData* d, HWND hwnd, POINT clientPt) {
    for (int i = 0; i < static_cast<int>(d->tools.size()); ++i) {
        const Tool& t = d->tools[i];
        if (t.flags & TTF_IDISHWND) {
            HWND target = reinterpret_cast<HWND>(t.id);
            if (target != hwnd) continue;
            RECT r;
            GetClientRect(target, &r);
            if (PtInRect(&r, clientPt)) return i;
        } else if (t.hwnd == hwnd && PtInRect(&t.rect, clientPt)) {
            return i;
        }
    }
    return -1;
}

// Also cancels a delay that is still running. hot is left alone because TTN_POP goes to the tool
// it names; a caller that wants no notification clears hot first.
void hideTip(HWND h, TipData* d) {
    KillTimer(h, kShowTimer);
    KillTimer(h, kHideTimer);
    if (d->shown) {
        // Cleared before the message is sent, so a TTN_POP handler that hides the tip again does
        // not cause a second notification.
        d->shown = false;
        ShowWindow(h, SW_HIDE);
        NMHDR hdr{};
        if (d->hot >= 0 && d->hot < static_cast<int>(d->tools.size())) {
            hdr.hwndFrom = h;
            hdr.idFrom = d->tools[d->hot].id;
            hdr.code = TTN_POP;
            SendMessageW(d->tools[d->hot].hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
        }
    }
}

void showTip(HWND h, TipData* d) {
    if (d->hot < 0 || d->hot >= static_cast<int>(d->tools.size()) || !d->active) return;
    Tool& t = d->tools[d->hot];
    std::wstring text = t.text;
    if (t.callback) {
        NMTTDISPINFOW di{};
        di.hdr.hwndFrom = h;
        di.hdr.idFrom = t.id;
        di.hdr.code = TTN_NEEDTEXTW;
        di.uFlags = t.flags;
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
        // The callback marker is not a real string pointer and must not be read as one. di starts
        // zeroed, so a parent that fills in nothing yields an empty text.
        text = di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW ? std::wstring(di.lpszText)
                                                                 : std::wstring(di.szText);
    }
    if (text.empty()) return;
    d->showing = text;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, fontOf(h));
    // DT_CALCRECT replaces right and bottom with the measured size, which is what the window size
    // below is built from.
    RECT calc{0, 0, d->maxWidth > 0 ? d->maxWidth : 10000, 0};
    DrawTextW(dc, text.c_str(), -1, &calc,
              DT_CALCRECT | (d->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
    DeleteDC(dc);
    // Below the pointer's tip, kept on the screen: above the pointer near the bottom edge.
    POINT p;
    GetCursorPos(&p);
    // The extra 8 and 6 are twice the 4 and 3 that paintTip insets, so a text of 100 x 16 gets a
    // window of 108 x 22 and fits exactly.
    int w = calc.right + 8, ht = calc.bottom + 6;
    // On a 1920 x 1080 screen with the pointer at (1900, 1070), a 108 x 22 tip gets x = 1812. Its
    // y of 1090 would run off the bottom, so it becomes 1070 - 22 - 2 = 1046.
    int x = std::min<int>(p.x + 2, GetSystemMetrics(SM_CXSCREEN) - w), y = p.y + 20;
    if (y + ht > GetSystemMetrics(SM_CYSCREEN)) y = p.y - ht - 2;
    SetWindowPos(h, HWND_TOPMOST, std::max(0, x), std::max(0, y), w, ht, SWP_NOACTIVATE);
    d->shown = true;
    ShowWindow(h, SW_SHOWNA);
    InvalidateRect(h, nullptr, TRUE);
    SetTimer(h, kHideTimer, kLeaveCheckMs, nullptr);
}

// While a tip shows, the pointer is checked as a Win32 tooltip does: a pointer gone from its tool
// (elsewhere, or its window hidden) takes the tip away, even when no move was relayed to say so.
void checkPointerStillOnTool(HWND h, TipData* d) {
    // With nothing valid to watch, hideTip is called mainly to stop the repeating timer.
    if (!d->shown || d->hot < 0 || d->hot >= static_cast<int>(d->tools.size())) {
        hideTip(h, d);
        return;
    }
    const Tool& t = d->tools[d->hot];
    HWND target = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
    RECT r = t.rect;
    if (t.flags & TTF_IDISHWND) GetClientRect(target, &r);
    POINT p;
    GetCursorPos(&p);
    // Tool rectangles are in client coordinates while the cursor position is in screen ones.
    ScreenToClient(target, &p);
    if (!IsWindowVisible(target) || !PtInRect(&r, p)) {
        // Hiding comes first so that the tool still gets its TTN_POP. Clearing hot then lets the
        // next move over the same tool count as a new arrival and start the delay.
        hideTip(h, d);
        d->hot = -1;
    }
}

// The tip: a framed box in the tip colours with the text being shown.
void paintTip(HWND h, HDC dc, TipData* d) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH bk = CreateSolidBrush(d->bk == CLR_INVALID ? GetSysColor(COLOR_INFOBK) : d->bk);
    FillRect(dc, &r, bk);
    DeleteObject(bk);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, fontOf(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, d->fg == CLR_INVALID ? GetSysColor(COLOR_INFOTEXT) : d->fg);
    InflateRect(&r, -4, -3);
    // The wrapping flags must match those used for measuring in showTip, or the text would not fit
    // its window.
    DrawTextW(dc, d->showing.c_str(), -1, &r, (d->maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
}

// Registering, moving, renaming and counting tools.
Handled tipTools(HWND h, TipData* d, UINT msg, WPARAM, LPARAM lp) {
    switch (msg) {
        case TTM_ADDTOOLW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return FALSE;
            Tool t{ti->uFlags, ti->hwnd, ti->uId, ti->rect, L"", ti->lpszText == LPSTR_TEXTCALLBACKW};
            if (!t.callback && ti->lpszText) t.text = ti->lpszText;
            d->tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            auto& v = d->tools;
            // A tool is identified by window and id together, and every entry with that pair goes.
            v.erase(std::remove_if(v.begin(), v.end(),
                                   [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; }),
                    v.end());
            // The erase may have shifted the indexes, so hot could now name another tool. Clearing
            // it before hideTip means no TTN_POP is sent.
            d->hot = -1;
            hideTip(h, d);
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            for (auto& t : d->tools)
                if (t.hwnd == ti->hwnd && t.id == ti->uId) t.rect = ti->rect;
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lp);
            if (!ti) return 0;
            for (auto& t : d->tools)
                if (t.hwnd == ti->hwnd && t.id == ti->uId) {
                    t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
                    t.text = !t.callback && ti->lpszText ? ti->lpszText : L"";
                }
            // Runs the whole of showTip again, so the window is measured and placed anew for the
            // changed text.
            if (d->shown) showTip(h, d);
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(d->tools.size());
    }
    return std::nullopt;
}

// Activation, colours, width and delays.
Handled tipSettings(HWND h, TipData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case TTM_ACTIVATE:
            d->active = wp != 0;
            if (!d->active) hideTip(h, d);
            return 0;
        case TTM_SETTIPBKCOLOR:
            d->bk = static_cast<COLORREF>(wp);
            return 0;
        case TTM_SETTIPTEXTCOLOR:
            d->fg = static_cast<COLORREF>(wp);
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            int old = d->maxWidth;
            d->maxWidth = static_cast<int>(lp);
            return old;
        }
        case TTM_SETDELAYTIME:
            return 0;
    }
    return std::nullopt;
}

// Relayed mouse messages and the show and hide timers; a tip never takes activation.
Handled tipShowing(HWND h, TipData* d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case TTM_POP:
            // The next relayed move starts the delay over, even over the same tool: a tool
            // covering a whole list pops its tip as the pointer goes from one cell to the next.
            hideTip(h, d);
            d->hot = -1;
            return 0;
        case TTM_UPDATE:
            if (d->shown) showTip(h, d);
            return 0;
        case TTM_RELAYEVENT: {
            auto* m = reinterpret_cast<MSG*>(lp);
            if (!m || !d->active) return 0;
            if (m->message == WM_MOUSEMOVE) {
                int i = toolAt(d, m->hwnd, lparamPoint(m->lParam));
                // Moves within one tool neither restart the delay nor disturb a shown tip. On a
                // change, the old tip is hidden before hot is replaced, so TTN_POP reaches the
                // tool being left.
                if (i != d->hot) {
                    hideTip(h, d);
                    d->hot = i;
                    if (i >= 0) SetTimer(h, kShowTimer, 500, nullptr);
                }
            } else if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN ||
                       m->message == WM_MBUTTONDOWN || m->message == WM_MOUSELEAVE) {
                // A button press keeps hot, so moving on within the same tool does not bring the
                // tip back; the pointer has to leave and return, or TTM_POP has to reset it.
                hideTip(h, d);
                if (m->message == WM_MOUSELEAVE) d->hot = -1;
            }
            return 0;
        }
        case WM_TIMER:
            if (wp == kShowTimer) {
                // Win32 timers repeat until killed, so this is what makes the delay fire once.
                KillTimer(h, kShowTimer);
                showTip(h, d);
            } else if (wp == kHideTimer) {
                checkPointerStillOnTool(h, d);
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
    }
    return std::nullopt;
}

}  // namespace

LRESULT tooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = controlData<TipData>(h);
    if (!d) return 0;
    if (msg == WM_PAINT) return paintWith(h, [&](HDC dc) { paintTip(h, dc, d); });
    if (auto r = tipTools(h, d, msg, wp, lp)) return *r;
    if (auto r = tipSettings(h, d, msg, wp, lp)) return *r;
    if (auto r = tipShowing(h, d, msg, wp, lp)) return *r;
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace dova::ui::detail
