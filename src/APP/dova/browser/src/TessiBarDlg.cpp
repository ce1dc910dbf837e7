/*
 * Common behaviour of the bars: the close button hides the bar and keeps its window, and each
 * resize passes through the layout, which moves the controls.
 */
#include "browser/TessiBarDlg.h"

CTessiBarDlg::CTessiBarDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent)
    : CTessiSubDlg(tmpl, mainDlg, parent), m_template(tmpl) {}

CTessiBarDlg::~CTessiBarDlg() {
    if (m_hWnd) DestroyWindow();
}

BOOL CTessiBarDlg::create(CWnd* parent) {
    return CDialog::Create(m_template, parent);
}

BOOL CTessiBarDlg::OnInitDialog() {
    CTessiSubDlg::OnInitDialog();
    // init looks up the close button and records control positions, so the window and its controls
    // must exist by now.
    m_layout.init(this, 0);
    return TRUE;
}

BOOL CTessiBarDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_CLOSE) {
        Hide();
        return TRUE;
    }
    return CTessiSubDlg::OnCommand(wParam, lParam);
}

void CTessiBarDlg::OnSize(UINT type, int cx, int cy) {
    CTessiSubDlg::OnSize(type, cx, cy);
    m_layout.onSize();
    Invalidate(FALSE);
}
