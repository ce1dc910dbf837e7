/*
 * Shows one child window per tab and swaps them as the selection moves; the second half is a base
 * for dialogs that pass hot keys on to the main window. Pages, their data and their remembered
 * focus sit in three parallel vectors indexed like the tabs, so insertions and removals must touch
 * them together. User clicks arrive as reflected notifications in OnChildNotify, while code
 * changes pages through SelectPage. Both paths store the focus before hiding a page and restore it
 * after showing the next.
 */
#include "controls/DialogTabCtrl.h"

#include <algorithm>

CWnd* CDialogTabCtrl::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CDialogTabCtrl::AddPage(const wchar_t* title, DWORD pageData, CWnd* page) {
    const int index = GetItemCount();
    if (InsertItem(index, title ? title : L"") < 0) return -1;
    // A page without a window is refused, and the tab just inserted is taken out again so tabs and
    // vectors keep matching.
    if (!page || !page->GetSafeHwnd()) {
        DeleteItem(index);
        return -1;
    }
    m_pages.push_back(page);
    m_pageData.push_back(pageData);
    m_pageFocus.push_back(nullptr);
    ::SetParent(page->m_hWnd, m_hWnd);
    CRect client;
    GetClientRect(&client);
    // With an empty client area placement is put off; showPage positions the page again when it is
    // selected.
    if (!client.IsRectEmpty()) positionPage(index);
    m_pageFocus.back() =
        FocusFirstChildOnAdd(index, pageData) ? ::GetWindow(page->m_hWnd, GW_CHILD) : ::GetFocus();
    if (index == 0) page->ShowWindow(SW_SHOW);
    return index;
}

// Leaves a margin of 4 around the page beside the tab strip. A client area of 400 x 300 with tabs
// 20 high on top gives position (4, 24) and size 392 x 272.
void CDialogTabCtrl::positionPage(int index) {
    CWnd* page = GetPage(index);
    if (!page) return;
    CRect client, tab;
    GetClientRect(&client);
    GetItemRect(index, &tab);
    const int rows = 1;  // our tab control lays its tabs out in one row
    const DWORD style = GetStyle();
    int x, y, w, h;
    if (!(style & TCS_VERTICAL)) {
        const int t = rows * tab.Height();
        x = 4;
        y = (style & TCS_BOTTOM) ? 4 : t + 4;
        w = client.Width() - 8;
        h = client.Height() - t - 8;
    } else {
        const int t = rows * tab.Width();
        y = 4;
        x = (style & TCS_RIGHT) ? 4 : t + 4;
        w = client.Width() - t - 8;
        h = client.Height() - 8;
    }
    page->SetWindowPos(nullptr, x, y, std::max(w, 0), std::max(h, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDialogTabCtrl::rememberFocus(int index) {
    CWnd* page = GetPage(index);
    HWND focus = ::GetFocus();
    // Only a control of the page can take the focus back when the page returns.
    if (page && focus && ::IsChild(page->m_hWnd, focus)) m_pageFocus[static_cast<size_t>(index)] = focus;
}

void CDialogTabCtrl::showPage(int index) {
    CWnd* page = GetPage(index);
    if (!page) return;
    HWND focus = m_pageFocus[static_cast<size_t>(index)];
    positionPage(index);
    page->ShowWindow(SW_SHOW);
    // The remembered control may have been destroyed since, hence the IsWindow check.
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}

// SetCurSel sends no selection notifications, so hiding and showing is done here, and OnPageHiding
// and OnPageShown are not called on this path.
BOOL CDialogTabCtrl::SelectPage(int index) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    const int current = GetCurSel();
    if (current == index) return TRUE;
    if (CWnd* old = GetPage(current)) {
        // The focus is read before hiding, since hiding the page can move it elsewhere.
        rememberFocus(current);
        old->ShowWindow(SW_HIDE);
    }
    SetCurSel(index);
    showPage(index);
    return TRUE;
}

// Removes the tab and hides the page but does not destroy its window, unlike OnDestroy.
BOOL CDialogTabCtrl::DeletePage(int index) {
    const int count = GetItemCount();
    if (index < 0 || index >= count || index >= GetPageCount()) return FALSE;
    OnPageRemoved(index, m_pageData[static_cast<size_t>(index)]);
    // A neighbour is selected while the old indexes still hold. Of 3 tabs, deleting tab 1 selects
    // tab 2, which then becomes tab 1; deleting tab 2, the last, selects 3 - 2 = 1.
    if (count > 1 && index == GetCurSel()) SelectPage(index + 1 < count ? index + 1 : count - 2);
    DeleteItem(index);
    if (CWnd* page = GetPage(index); page && page->GetSafeHwnd()) page->ShowWindow(SW_HIDE);
    m_pages.erase(m_pages.begin() + index);
    m_pageData.erase(m_pageData.begin() + index);
    m_pageFocus.erase(m_pageFocus.begin() + index);
    Invalidate();
    return TRUE;
}

BOOL CDialogTabCtrl::SetPageTitle(int index, const wchar_t* title) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    CString text(title ? title : L"");
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The field is not const because the same structure also serves for reading text; setting an
    // item does not write to it.
    item.pszText = const_cast<wchar_t*>(text.GetString());
    BOOL ok = SetItem(index, &item);
    if (ok) Invalidate();
    return ok;
}

BOOL CDialogTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY || !lParam) return CTabCtrl::OnChildNotify(message, wParam, lParam, result);
    const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr->hwndFrom != m_hWnd) return CTabCtrl::OnChildNotify(message, wParam, lParam, result);
    // During TCN_SELCHANGING this is still the page being left; by TCN_SELCHANGE it is the new
    // one. That is why the two branches hide and show the same index.
    const int current = GetCurSel();
    if (hdr->code == TCN_SELCHANGING) {
        if (current >= 0 && current < GetPageCount()) {
            OnPageHiding(current, m_pageData[static_cast<size_t>(current)]);
            rememberFocus(current);
            m_pages[static_cast<size_t>(current)]->ShowWindow(SW_HIDE);
        }
        // A result of 0 permits the change; a nonzero one would block it.
        if (result) *result = 0;
        return TRUE;
    }
    if (hdr->code == TCN_SELCHANGE) {
        if (current >= 0 && current < GetPageCount()) {
            showPage(current);
            OnPageShown(current, m_pageData[static_cast<size_t>(current)]);
        }
        if (result) *result = 0;
        return TRUE;
    }
    return CTabCtrl::OnChildNotify(message, wParam, lParam, result);
}

// The pages are children of the tab control, so their commands arrive here and are passed on to
// the parent, as if the pages sat in it directly.
BOOL CDialogTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HWND parent = ::GetParent(m_hWnd)) {
        ::SendMessageW(parent, WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CTabCtrl::OnCommand(wParam, lParam);
}

BOOL CDialogTabCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (HWND parent = ::GetParent(m_hWnd)) {
        LRESULT r = ::SendMessageW(parent, WM_NOTIFY, wParam, lParam);
        if (result) *result = r;
        return TRUE;
    }
    return CTabCtrl::OnNotify(wParam, lParam, result);
}

// The tab control does not keep the focus if the current page has a remembered control that still
// exists.
void CDialogTabCtrl::OnSetFocus(CWnd* old) {
    CTabCtrl::OnSetFocus(old);
    const int current = GetCurSel();
    if (current >= 0 && current < GetPageCount()) {
        HWND focus = m_pageFocus[static_cast<size_t>(current)];
        if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    }
}

void CDialogTabCtrl::OnKillFocus(CWnd* next) {
    CTabCtrl::OnKillFocus(next);
    const int current = GetCurSel();
    if (current >= 0 && current < GetPageCount()) rememberFocus(current);
}

void CDialogTabCtrl::OnDestroy() {
    // Going backwards keeps each index valid for OnPageRemoved. The page windows are destroyed
    // here, but the page objects are not deleted.
    for (int i = GetPageCount() - 1; i >= 0; --i) {
        OnPageRemoved(i, m_pageData[static_cast<size_t>(i)]);
        if (CWnd* page = m_pages[static_cast<size_t>(i)]; page && page->GetSafeHwnd()) page->DestroyWindow();
    }
    m_pages.clear();
    m_pageData.clear();
    m_pageFocus.clear();
    CTabCtrl::OnDestroy();
}

// ---- the bars' base -------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTessiSubDlg, CObject)

CTessiSubDlg::CTessiSubDlg(const DialogTemplate* tmpl, CDovaMainWindow* mainDlg, CWnd* parent)
    : CDialog(tmpl, parent), m_mainDlg(mainDlg), m_language(mainDlg ? mainDlg->getLanguage() : nullptr) {}

void CTessiSubDlg::Hide() {
    if (m_hWnd) ShowWindow(SW_HIDE);
}

// Letters are compared as virtual key codes, so the Shift state makes no difference.
bool CTessiSubDlg::IsMainWindowHotKey(WPARAM key) {
    switch (key) {
        case VK_SPACE:
        case 'B':
        case 'C':
        case 'R':
        case 'S':
        case 'W':
        case 'X':
        case VK_F2:
        case VK_F3:
        case VK_F4:
        case VK_F5:
        case VK_F7:
        case VK_F8:
            return true;
        default:
            return false;
    }
}

BOOL CTessiSubDlg::PreTranslateMessage(MSG* msg) {
    if (msg && m_mainDlg && msg->message == WM_KEYDOWN && IsMainWindowHotKey(msg->wParam)) {
        m_mainDlg->PreTranslateMessage(msg);
        // The main window has had the key; clearing it keeps the dialog from acting on it again,
        // as a focused button would on the space bar. Without a main window the keys stay with the
        // dialog.
        msg->wParam = 0;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CTessiSubDlg::OnDestroy() {
    Hide();
    CDialog::OnDestroy();
}
