#include "controls/MouseHelpDlg.h"

const DialogTemplate& CMouseHelpDlg::Template() {
    // "Arial" 8 pt, 277 x 187 dialog units: a group box for the picture and the default button.
    static const DialogTemplate t{L"",
                                  416,
                                  304,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  0,
                                  {{L"Button", L"", kPictureId, 7, 7, 400, 250, BS_GROUPBOX},
                                   {L"Button", L"OK", IDOK, 320, 268, 75, 23, BS_DEFPUSHBUTTON | WS_TABSTOP}},
                                  L"Arial",
                                  -11};
    return t;
}

CMouseHelpDlg::CMouseHelpDlg(CDovaMainWindow* mainDlg, CWnd* parent)
    : CDialog(&Template(), parent),
      m_language(mainDlg ? mainDlg->getLanguage() : nullptr),
      m_mainDlg(mainDlg) {}

BOOL CMouseHelpDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_picture.SubclassDlgItem(kPictureId, this);
    m_okButton.SubclassDlgItem(IDOK, this);
    m_okButton.SetWindowText(L"OK");

    // The client area becomes 501 x 319 whatever the frame around it.
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    SetWindowPos(nullptr, 0, 0, kClientWidth + window.Width() - client.Width(),
                 kClientHeight + window.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(&client);

    // A missing picture leaves the label empty; the dialog still works.
    m_picture.SetImageFile(kPicture, RGB(255, 0, 255));
    m_picture.MoveWindow(0, 0, client.Width(), client.Height());

    CRect button;
    m_okButton.GetWindowRect(&button);
    m_okButton.SetWindowPos(nullptr, client.Width() - button.Width() - 20,
                            client.Height() - button.Height() - 10, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The button stays above the picture that now covers the whole client area.
    ::SetWindowPos(m_okButton.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Invalidate(TRUE);
    return TRUE;
}

void CMouseHelpDlg::OnRButtonDown(UINT flags, CPoint p) {
    CDialog::OnRButtonDown(flags, p);
    OnOK();
}

BOOL CMouseHelpDlg::PreTranslateMessage(MSG* msg) {
    // A right click anywhere on the dialog, the picture included, closes it like OK.
    if (msg && msg->message == WM_RBUTTONDOWN && msg->hwnd != m_hWnd && ::IsChild(m_hWnd, msg->hwnd)) {
        OnOK();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}
