// The class library's control classes: the parts that are more than one message.
#include <algorithm>
#include <string>

#include "AfxInternal.h"

using namespace dova::ui::detail;

// Implements control methods mostly by filling a local structure and sending it to the control's
// own window as a message, so the window has to exist first. Owner drawing runs the other way: a
// WM_DRAWITEM notification passed to the control is forwarded to DrawItem and reported as handled,
// while other messages return FALSE with the result untouched. The list box and combo box getters
// ask for the length before fetching text, whereas the list view getter uses a fixed buffer.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lp, LRESULT* result) {
    if (message != WM_DRAWITEM) return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}
BOOL CStatic::OnChildNotify(UINT message, WPARAM, LPARAM lp, LRESULT* result) {
    // Returning FALSE here leaves *result unwritten, so a caller may read it only after TRUE.
    if (message != WM_DRAWITEM) return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}

void CEdit::GetSel(int& start, int& end) const {
    DWORD a = 0, b = 0;
    // The positions come back through the two pointers because the message's return value packs
    // them into 16 bits each, too narrow for long text.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    start = static_cast<int>(a);
    end = static_cast<int>(b);
}

void CListBox::GetText(int i, CString& out) const {
    int n = static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i)));
    // A bad index makes the message return LB_ERR, which is negative; out is then emptied rather
    // than left with old text.
    if (n < 0) {
        out = CString();
        return;
    }
    // The extra element is for the terminator the control writes. A 5-character item needs 6
    // elements, and the resize back to 5 keeps the null out of the result.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    out = CString(s);
}

void CComboBox::GetLBText(int i, CString& out) const {
    int n = GetLBTextLen(i);
    if (n < 0) {
        out = CString();
        return;
    }
    // Room for the terminator again, trimmed off after the fetch.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    out = CString(s);
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    HWND owner = parent ? parent->m_hWnd : nullptr;
    // Names this object as the one being created for the duration of CreateWindowExW. It is reset
    // before the handle is checked, so a failed creation doesn't leave it set for the next window.
    setCreatingCWnd(this);
    HWND h = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"tooltips_class32", L"",
                               WS_POPUP | style, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
    setCreatingCWnd(nullptr);
    if (!h) return FALSE;
    m_hWnd = h;
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const wchar_t* text, LPCRECT rc, UINT_PTR id) {
    if (!wnd) return FALSE;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    // With neither a rectangle nor an id, the whole window is the tool and its handle serves as
    // the id, which TTF_IDISHWND tells the control. Otherwise the tool is an area of the window
    // known by id.
    if (!rc && id == 0) {
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    } else {
        ti.uId = id;
        if (rc) ti.rect = *rc;
    }
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
    // The control finds a tool by window and id together. For id 0 the first message uses the
    // handle, matching a whole-window tool from AddTool, and the second uses 0, matching a
    // rectangle added with id 0.
    ti.uId = id ? id : reinterpret_cast<UINT_PTR>(ti.hwnd);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ti.uId = id;
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
    ti.uId = id;
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

LONG CTabCtrl::InsertItem(int i, const wchar_t* text) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(i, &it);
}

CImageList* CListCtrl::SetImageList(CImageList* il, int which) {
    // A null il sends a null handle, which detaches the current list.
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                reinterpret_cast<LPARAM>(il ? il->m_hImageList : nullptr));
    return nullptr;
}
int CListCtrl::InsertItem(int i, const wchar_t* text, int image) {
    LVITEMW it{};
    // A negative image leaves LVIF_IMAGE out, so the control ignores iImage.
    it.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    return InsertItem(&it);
}
BOOL CListCtrl::SetItemText(int i, int sub, const wchar_t* text) {
    LVITEMW it{};
    // The row travels in the message's first parameter, so iItem and mask can stay zero.
    it.iSubItem = sub;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
CString CListCtrl::GetItemText(int i, int sub) const {
    // Holds up to 1023 characters plus the terminator; longer text is cut off.
    std::wstring buf(1024, L'\0');
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    LRESULT n = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    // The message returns the number of characters copied. Clamping at 0 matters because a
    // negative value cast to size_t would ask for an enormous string.
    buf.resize(static_cast<size_t>(std::max<LRESULT>(0, n)));
    return CString(buf);
}
BOOL CListCtrl::SetItemData(int i, DWORD_PTR d) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    it.lParam = static_cast<LPARAM>(d);
    return SetItem(&it);
}
DWORD_PTR CListCtrl::GetItemData(int i) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    // A failed lookup gives 0, which a caller can't tell from a stored 0.
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}
BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    // Only the bits in mask change: state 0 with mask LVIS_SELECTED deselects the row and leaves
    // its focus alone.
    it.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}
int CListCtrl::HitTest(CPoint p, UINT* flags) const {
    // The item index starts at -1, meaning no item, and the flags are read back from this
    // structure after the test.
    LVHITTESTINFO ht{p, 0, -1, 0};
    int r = HitTest(&ht);
    if (flags) *flags = ht.flags;
    return r;
}
int CListCtrl::InsertColumn(int i, const wchar_t* heading, int fmt, int width) {
    LVCOLUMNW c{};
    // A negative width omits LVCF_WIDTH, so cx is ignored; a width of 0 is still applied.
    c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0);
    c.fmt = fmt;
    c.cx = width;
    c.pszText = const_cast<LPWSTR>(heading);
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)));
}
