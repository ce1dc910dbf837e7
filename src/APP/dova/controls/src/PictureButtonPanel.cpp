/*
 * Implements a popup dialog that holds picture buttons in a column (layout mode 0) or a row (mode
 * 1) and hides itself some time after losing activation. Buttons are added to a list that the
 * panel owns; ShowAt sizes the window from their current sizes, shows it and lets Layout position
 * them. PlaceFor works out beforehand where the panel fits next to a button. Clicks are picked out
 * of the message stream and passed on as an index into the list.
 */
#include "controls/PictureButtonPanel.h"

#include <algorithm>
#include <cmath>

#include "shell/SkinLibrary.h"

namespace {
// 112 x 111 dialog units of the 10-point system font, popup with a modal frame.
const DialogTemplate kPanelTemplate = [] {
    DialogTemplate t;
    t.caption = L"";
    // A starting size only; ShowAt replaces it with one that fits the buttons.
    t.cx = 224;
    t.cy = 222;
    t.style = WS_POPUP;
    t.exStyle = WS_EX_DLGMODALFRAME;
    t.fontFace = L"System";
    t.fontHeight = -13;
    return t;
}();

// The rectangle is in screen coordinates, so callers use just its width and height.
CRect sizeOf(const CPictureButton* b) {
    CRect rc;
    b->GetWindowRect(&rc);
    return rc;
}
}  // namespace

CPictureButtonPanel::~CPictureButtonPanel() {
    // Each button destroys its own child window when deleted, so they go while the panel's window
    // still exists.
    RemoveAllButtons();
    if (m_hWnd) DestroyWindow();
}

HRESULT CPictureButtonPanel::Create(CWnd* parent) {
    return CDialog::Create(&kPanelTemplate, parent) ? S_OK : E_FAIL;
}

BOOL CPictureButtonPanel::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

HRESULT CPictureButtonPanel::AddButton(int width, int height, const wchar_t* normal, const wchar_t* disabled,
                                       const wchar_t* hover, const wchar_t* press, const wchar_t* focus) {
    if (!m_hWnd) return E_FAIL;
    // The control id is the button's index at the time of adding, starting at 0. The position 0, 0
    // is provisional until Layout runs.
    CPictureButton* b =
        CPictureButton::CreateWithImages(CRect(0, 0, width, height), static_cast<UINT>(buttons.size()), this,
                                         normal, disabled, hover, press, focus);
    if (!b) return E_FAIL;
    return AppendButton(b);
}

HRESULT CPictureButtonPanel::AppendButton(CPictureButton* button) {
    if (!button) return ERROR_INVALID_PARAMETER;
    // Kept out of the window skin: the button draws its own images.
    if (const auto skin = skinLibrary().SkinWindowSet) skin(button->GetSafeHwnd(), 0);
    // From here the panel owns the button and RemoveAllButtons deletes it, so it must come from
    // new and must not be deleted elsewhere.
    buttons.push_back(button);
    return S_OK;
}

void CPictureButtonPanel::RemoveAllButtons() {
    for (CPictureButton* b : buttons) delete b;
    buttons.clear();
}

CPictureButton* CPictureButtonPanel::GetButton(int index) const {
    return index >= 0 && index < static_cast<int>(buttons.size()) ? buttons[static_cast<size_t>(index)]
                                                                  : nullptr;
}

// A column is as wide as its widest button, a row as wide as the sum. Buttons of 40 x 20 and 60 x
// 30 give 60 x 52 as a column, with the 2 extra pixels from GetPanelHeight, and 100 x 30 as a row.
int CPictureButtonPanel::GetPanelWidth() const {
    const int n = shownCount();
    int w = 0;
    if (layoutMode == 0) {
        for (int i = 0; i < n; ++i) w = std::max(w, sizeOf(buttons[static_cast<size_t>(i)]).Width());
    } else if (layoutMode == 1) {
        for (int i = 0; i < n; ++i) w += sizeOf(buttons[static_cast<size_t>(i)]).Width();
    } else {
        w = 10;
    }
    return w;
}

int CPictureButtonPanel::GetPanelHeight() const {
    const int n = shownCount();
    int h = 0;
    if (layoutMode == 0) {
        for (int i = 0; i < n; ++i) h += sizeOf(buttons[static_cast<size_t>(i)]).Height();
        h += 2;
    } else if (layoutMode == 1) {
        for (int i = 0; i < n; ++i) h = std::max(h, sizeOf(buttons[static_cast<size_t>(i)]).Height());
    } else {
        h = 10;
    }
    return h;
}

void CPictureButtonPanel::killHideTimer() {
    // Bounded: a timer is set once per id, so the first call already removes it.
    for (int i = 0; i < 8 && KillTimer(kHideTimer); ++i) {
    }
}

CSize CPictureButtonPanel::GetWindowSize() const {
    return CSize(GetPanelWidth() + 2 * GetSystemMetrics(SM_CXBORDER),
                 GetPanelHeight() + 2 * GetSystemMetrics(SM_CYBORDER));
}

HRESULT CPictureButtonPanel::ShowAt(int x, int y) {
    // A hide timer still pending from an earlier loss of activation would otherwise close the
    // panel just after it appears.
    killHideTimer();
    SetFocus();
    const CSize size = GetWindowSize();
    MoveWindow(x, y, size.cx, size.cy, TRUE);
    ShowWindow(SW_SHOW);
    // Has to follow MoveWindow, because Layout centres the buttons in the client area as it is
    // then. With an unsupported layout mode the panel is shown but the result is E_FAIL.
    return Layout();
}

CPoint CPictureButtonPanel::PlaceFor(const CRect& button, const CRect& window, const CRect& workArea,
                                     CSize panel) {
    // Prefers the place below the button, then above, if it fits both the window and the work
    // area; failing that, above is taken only when below leaves the work area. With a button from
    // 470 to 500, a panel 100 high and a window from 0 to 550, below would end at 600, so the
    // panel goes to 370. The rectangles must share one coordinate system.
    const int below = button.bottom, above = button.top - panel.cy;
    auto within = [&](const CRect& area, int top) {
        return top >= area.top && top + panel.cy <= area.bottom;
    };
    int y = below;
    if (within(window, below) && within(workArea, below))
        y = below;
    else if (within(window, above) && within(workArea, above))
        y = above;
    else if (!within(workArea, below) && within(workArea, above))
        y = above;
    // Taller than the work area, or off it either way: its top edge stays on the screen.
    y = std::max<int>(workArea.top, std::min<int>(y, workArea.bottom - panel.cy));
    // Lines up with the button's left edge but shifts to stay in the work area: with a right limit
    // of 1000, a width of 200 and a button at 900, x becomes 800.
    const int x = std::max<int>(workArea.left, std::min<int>(button.left, workArea.right - panel.cx));
    return CPoint(x, y);
}

// Places the buttons one after another without gaps along the main direction and centres them
// across it; pos is the running offset.
HRESULT CPictureButtonPanel::Layout() {
    if (layoutMode != 0 && layoutMode != 1) return E_FAIL;
    CRect client;
    GetClientRect(&client);
    int pos = 0;
    for (int i = 0; i < shownCount(); ++i) {
        CPictureButton* b = buttons[static_cast<size_t>(i)];
        const CRect rc = sizeOf(b);
        if (layoutMode == 0) {
            // Floor, not truncation, for buttons wider than the panel.
            const int x = static_cast<int>(std::floor((client.Width() - rc.Width()) / 2.0));
            b->MoveWindow(x, pos, rc.Width(), rc.Height(), TRUE);
            pos += rc.Height();
        } else {
            // Rounds down like the column case: a button 20 high in a client height of 17 gets
            // -1.5, hence -2, where integer division would give -1.
            const int y = static_cast<int>(std::floor((client.Height() - rc.Height()) / 2.0));
            b->MoveWindow(pos, y, rc.Width(), rc.Height(), TRUE);
            pos += rc.Width();
        }
    }
    return S_OK;
}

int CPictureButtonPanel::OnButtonClicked(int) {
    return 0;
}

BOOL CPictureButtonPanel::PreTranslateMessage(MSG* msg) {
    // This runs before the message is dispatched, so OnButtonClicked is called before the button's
    // own release handler. The message then continues normally.
    if (msg->message == WM_LBUTTONUP || msg->message == WM_LBUTTONDBLCLK) {
        for (int i = 0; i < shownCount(); ++i)
            if (buttons[static_cast<size_t>(i)]->m_hWnd == msg->hwnd) {
                OnButtonClicked(i);
                // Leaving the loop at once means the list is not indexed again after the click
                // handler has run.
                break;
            }
    }
    return CDialog::PreTranslateMessage(msg);
}

void CPictureButtonPanel::OnActivate(UINT state, CWnd*, BOOL) {
    Default();
    // The hide is delayed, and ShowAt can still cancel it. Removing a running timer first makes
    // the full delay count from the latest deactivation.
    if (state == WA_INACTIVE) {
        killHideTimer();
        SetTimer(kHideTimer, kHideDelayMs, nullptr);
    }
}

void CPictureButtonPanel::OnTimer(UINT_PTR id) {
    if (id == kHideTimer) {
        // Windows timers repeat, so it is stopped at its first tick. The panel is only hidden and
        // keeps its buttons for the next ShowAt.
        KillTimer(kHideTimer);
        ShowWindow(SW_HIDE);
    }
    Default();
}
