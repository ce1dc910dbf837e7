// Dialogs built from templates: creation, the modal loop, keyboard navigation and data exchange.
#include <cwchar>
#include <string>

#include "AfxInternal.h"
#include "ui/ProgramEnd.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

// Builds dialog windows from in-memory templates, runs them modally or modeless, moves the focus
// by keyboard and copies values between controls and variables. DoModal and Create both go through
// createIndirect, which makes the window and its controls and then sends WM_INITDIALOG;
// OnInitDialog answers it and fills the controls. OnOK reads them back before EndDialog stores the
// result and sets m_ended, the flag RunModalLoop watches. m_modal has to be set before
// createIndirect, because marking the window modal and the behaviour of EndDialog depend on it.
// The font made during creation belongs to the dialog and is deleted with it.
CDialog::~CDialog() {
    if (m_font) ::DeleteObject(m_font);
}

// The window is created without WS_VISIBLE, so controls, font, initial values and final position
// are settled before it appears. Returns FALSE without a template or when the window itself fails;
// a control that fails is skipped.
BOOL CDialog::createIndirect(CWnd* parent) {
    if (!m_pTemplate) return FALSE;
    const DialogTemplate& t = *m_pTemplate;
    // Without a parent the owner is the active window, else the main window.
    HWND owner = parent ? ::GetAncestorTop(parent->m_hWnd) : ::GetActiveWindow();
    CWnd* mainWnd = AfxGetMainWnd();
    // When this dialog is itself the main window it must not become its own owner.
    if (!owner && mainWnd && mainWnd != this) owner = mainWnd->m_hWnd;
    bool child = (t.style & WS_CHILD) != 0;
    CRect rc(0, 0, t.cx, t.cy);
    // Centred on the window a person sees it come from (an owner parked off the screen
    // would put it in a corner), else on the screen.
    HWND placedOn = nullptr;
    if (!child) {
        CRect ref;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &ref, 0);
        placedOn = placementOwner(owner, nullptr);
        if (placedOn) ::GetWindowRect(placedOn, &ref);
        // In a work area of 1920 by 1040 at the origin, a 400 by 300 template lands at left (1920
        // - 400) / 2 = 760, top (1040 - 300) / 2 = 370. A child dialog skips this and stays at 0,
        // 0 in its parent.
        rc.OffsetRect(ref.left + (ref.Width() - t.cx) / 2, ref.top + (ref.Height() - t.cy) / 2);
    }
    // Messages sent while the window is being created must already find this object. The hand-over
    // is cleared straight afterwards, or the controls made below would bind to the dialog object
    // too.
    setCreatingCWnd(this);
    HWND h = ::CreateWindowExW(t.exStyle | WS_EX_CONTROLPARENT, L"#32770", t.caption, t.style & ~WS_VISIBLE,
                               rc.left, rc.top, rc.Width(), rc.Height(),
                               child && parent ? parent->m_hWnd : owner, nullptr, nullptr, nullptr);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    if (m_modal) setModalWindow(h, true);
    // A dialog object opened again keeps the font of its first creation.
    if (!m_font)
        m_font =
            ::CreateFontW(t.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t.fontFace);
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    for (const auto& item : t.items) {
        HWND c = ::CreateWindowExW(item.exStyle, item.className, item.text ? item.text : L"",
                                   item.style | WS_CHILD | WS_VISIBLE, item.x, item.y, item.cx, item.cy, h,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
        if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    // Sent only now because OnInitDialog needs the controls to exist. A zero answer means the
    // handler has placed the focus itself.
    BOOL focusFirst = static_cast<BOOL>(::SendMessageW(h, WM_INITDIALOG, 0, 0));
    if (!child && ::IsWindow(h) && ::GetMenu(h)) {
        // A menu given while the dialog initialises belongs to it as a template's menu
        // does: the window grows by the bar so the client area keeps the template's size.
        CRect wr, cr;
        ::GetWindowRect(h, &wr);
        ::GetClientRect(h, &cr);
        // With a template height of 200 and a bar of 20 the client area has shrunk to 180, so the
        // window grows by 20.
        if (cr.Height() < t.cy)
            ::SetWindowPos(h, nullptr, 0, 0, wr.Width(), wr.Height() + (t.cy - cr.Height()),
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The handler may have destroyed the window, hence IsWindow. This follows the menu correction
    // because the final height decides whether the window still fits.
    if (!child && ::IsWindow(h)) keepOnWorkArea(h, placedOn ? placedOn : owner);
    if (focusFirst) {
        HWND first = ::GetNextDlgTabItem(h, nullptr, FALSE);
        if (first && (t.style & WS_VISIBLE)) ::SetFocus(first);
    }
    if (t.style & WS_VISIBLE) ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

// A null template keeps the one already set on the object.
BOOL CDialog::Create(const DialogTemplate* tmpl, CWnd* parent) {
    if (tmpl) m_pTemplate = tmpl;
    m_pParentWnd = parent;
    m_modal = false;
    return createIndirect(parent);
}

// Returns the value given to EndDialog, or -1 when creation fails or the loop stops without
// EndDialog. The state is reset before creation because OnInitDialog may already call EndDialog;
// the dialog is then never shown by this method and the loop is skipped.
INT_PTR CDialog::DoModal() {
    m_modal = true;
    m_ended = false;
    m_nModalResult = -1;
    if (!createIndirect(m_pParentWnd)) {
        m_modal = false;
        return -1;
    }
    HWND owner = ::GetParent(m_hWnd);
    // An owner that was already disabled, for instance by another modal dialog, must stay disabled
    // when this one closes.
    bool reenable = owner && ::IsWindowEnabled(owner);
    if (reenable) ::EnableWindow(owner, FALSE);
    if (!m_ended) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        HWND f = ::GetFocus();
        // Focus that OnInitDialog placed inside the dialog is kept.
        if (!::IsChild(m_hWnd, f)) {
            HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
            ::SetFocus(first ? first : m_hWnd);
        }
        RunModalLoop();
    }
    // The owner is enabled before the dialog is destroyed; a disabled owner could not take the
    // activation back and another window might come forward.
    if (reenable) ::EnableWindow(owner, TRUE);
    if (owner && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
    // The handle is already null if the window was destroyed while the loop ran.
    if (m_hWnd) DestroyWindow();
    m_modal = false;
    return m_nModalResult;
}

// The condition is checked again after each pumped message, so the loop ends by EndDialog or by
// the window's destruction.
INT_PTR CDialog::RunModalLoop() {
    while (!m_ended && m_hWnd && ::IsWindow(m_hWnd)) {
        // The main window's loop ends by its own closing order; every loop above it ends now.
        if (dova::ui::modalLoopsEnding() && this != AfxGetMainWnd()) {
            EndDialog(IDCANCEL);  // a question without Cancel answers its safe answer instead
            break;
        }
        if (!dova::ui::pumpOne()) break;  // WM_QUIT stays queued for the outer loop
    }
    return m_nModalResult;
}

// Only records the result and wakes the loop; DoModal destroys the window after the loop has
// returned. A second call overwrites the first result.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_ended = true;
    if (m_hWnd) {
        // A modeless dialog has no loop waiting to destroy it, so it is hidden and its window
        // lives on.
        if (!m_modal) ::ShowWindow(m_hWnd, SW_HIDE);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wake the modal loop
    }
}

// TRUE lets createIndirect put the focus on the first tab stop.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}
void CDialog::OnOK() {
    // Reads the controls while they still exist, so the caller finds the values in the variables
    // after DoModal.
    UpdateData(TRUE);
    EndDialog(IDOK);
}
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wp, LPARAM) {
    // BN_CLICKED is 0, which is also the high word of a menu command, so menu items with these ids
    // take the same path.
    if (HIWORD(wp) != BN_CLICKED) return FALSE;
    if (LOWORD(wp) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wp) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    // Answered here, ahead of the base class; the value goes back to the SendMessageW in
    // createIndirect.
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wp, lp, result);
}

void CDialog::NextDlgCtrl() const {
    HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE);
    if (n) ::SetFocus(n);
}
void CDialog::PrevDlgCtrl() const {
    HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE);
    if (n) ::SetFocus(n);
}
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    if (ctl) ::SetFocus(ctl->m_hWnd);
}

// Runs from walkPreTranslate before a key is dispatched. TRUE consumes the key; FALSE lets it
// travel on to outer windows and then to its target.
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_hWnd) return FALSE;
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
    LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS) return FALSE;
    // An open drop-down list keeps Return and Escape.
    HWND combo = msg->hwnd;
    wchar_t cls[32] = {};
    // Looks at the target and then its parent, since the focus may be in the edit field inside a
    // combo box. After two misses combo points one level further up, so the class is tested again
    // below.
    for (int k = 0; k < 2 && combo; ++k, combo = ::GetParent(combo)) {
        ::GetClassNameW(combo, cls, 32);
        if (std::wstring(cls) == L"ComboBox") break;
    }
    bool dropped =
        combo && std::wstring(cls) == L"ComboBox" && ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0);
    // A dialog inside another (a tab page) leaves Return and Escape to the dialog that holds
    // it: ended, a page only hides itself and leaves its dialog empty.
    const bool nested = (::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0;
    switch (msg->wParam) {
        case VK_TAB:
            if (code & DLGC_WANTTAB) return FALSE;
            if (::GetKeyState(VK_SHIFT) < 0)
                PrevDlgCtrl();
            else
                NextDlgCtrl();
            return TRUE;
        case VK_RETURN: {
            if (dropped) return FALSE;
            HWND f = ::GetFocus();
            LRESULT fc = f ? ::SendMessageW(f, WM_GETDLGCODE, 0, 0) : 0;
            // Return presses the focused button, whichever it is. This comes before the nested
            // test, so buttons on a tab page work as well.
            if (f && (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                ::SendMessageW(m_hWnd, WM_COMMAND,
                               MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(f)), BN_CLICKED),
                               reinterpret_cast<LPARAM>(f));
                return TRUE;
            }
            if (nested) return FALSE;
            HWND ok = ::GetDlgItem(m_hWnd, IDOK);
            // A disabled OK button swallows Return, while a dialog without one still gets the IDOK
            // command.
            if (!ok || ::IsWindowEnabled(ok))
                ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                               reinterpret_cast<LPARAM>(ok));
            return TRUE;
        }
        case VK_ESCAPE:
            if (dropped || nested) return FALSE;
            ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDCANCEL)));
            return TRUE;
    }
    return FALSE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& ctl) {
    // UpdateData runs this repeatedly and in both directions, but a control is bound only the
    // first time.
    if (ctl.m_hWnd) return;
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (h) ctl.SubclassWindow(h);
}
void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_bSaveAndValidate)
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    else
        ::SetDlgItemTextW(dx->m_pDlgWnd->m_hWnd, id, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) {
    if (dx->m_bSaveAndValidate) {
        CString s;
        dx->m_pDlgWnd->GetDlgItemText(id, s);
        // Parsing stops at the first character that is no digit: "12ab" gives 12, and "abc" or an
        // empty field gives 0.
        value = static_cast<int>(std::wcstol(s, nullptr, 10));
    } else {
        ::SetDlgItemTextW(dx->m_pDlgWnd->m_hWnd, id, std::to_wstring(value).c_str());
    }
}
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}
// An index of -1 stands for no selection in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
// When loading, a matching list entry is selected; if none matches, the text is written to the
// combo box itself.
void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate) {
        value = CWnd::FromHandle(h) ? CWnd::FromHandle(h)->GetWindowTextString() : CString();
    } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
        ::SetWindowTextW(h, value);
    }
}
