/*
 * Keeps the page's first child window stretched across it, one pixel short in height.
 */
#include "browser/TessiSingleChildTabPage.h"

void CTessiSingleChildTabPage::OnSize(UINT type, int cx, int cy) {
    CTabPageDlg::OnSize(type, cx, cy);
    if (type != SIZE_RESTORED || !m_hWnd) return;
    if (HWND child = ::GetWindow(m_hWnd, GW_CHILD)) ::MoveWindow(child, 0, 0, cx, cy - 1, TRUE);
}
