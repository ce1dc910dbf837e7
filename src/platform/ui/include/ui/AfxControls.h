// The class library's control classes: thin wrappers sending each control's messages, and image lists.
#pragma once

#include "mfc/CObject.h"
#include "mfc/CString.h"
#include "ui/AfxGdi.h"
#include "ui/AfxWnd.h"

// Gives each control window a C++ class derived from CWnd, with typed methods in place of raw
// messages. Create hands a fixed window class name to CWnd, and the typical method then packs its
// arguments into one SendMessage call and casts the result back, so the text, items and selection
// live in the control and not in the object. The window must therefore exist before the other
// methods are of use. CImageList stands apart: it is no window, but owns an image list handle and
// destroys it.
class CButton : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"Button", text, style, rc, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int c) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(c)); }
    // Unlike GetCheck, this mixes the check state with bits for pushed and focused, so test it
    // with masks and do not compare it whole.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL s) { SendMessage(BM_SETSTATE, s); }
    // The low word of a window style holds the bits private to the control class, the high word
    // the general WS_ bits. WS_CHILD | BS_AUTOCHECKBOX is 0x40000003, and the mask leaves 3.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT s, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, s, redraw); }
    // Returns the handle the button showed before, null if there was none. Nothing is deleted
    // here, so a caller that made the old bitmap still has to free it.
    HBITMAP SetBitmap(HBITMAP b) {
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
    }
    // Draws nothing in the base class; a subclass overrides it to paint an owner-drawn button.
    virtual void DrawItem(DRAWITEMSTRUCT*) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
public:
    // Labels made with the default id all share 0xFFFF, so a lookup by id cannot tell them apart.
    // Pass an id of its own for a static that must be found later.
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rc, CWnd* parent, UINT id = 0xFFFF) {
        return CWnd::Create(L"Static", text, style, rc, parent, id);
    }
    HBITMAP SetBitmap(HBITMAP b) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
    // STM_SETICON takes the handle in wParam, while STM_SETIMAGE wants the image kind there and
    // the handle in lParam.
    HICON SetIcon(HICON i) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(i)));
    }
    virtual void DrawItem(DRAWITEMSTRUCT*) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        // The sunken border is an extended style, which the plain Create used by the other
        // controls has no argument for.
        return CWnd::CreateEx(WS_EX_CLIENTEDGE, L"Edit", L"", style, rc, parent, id);
    }
    // The end position is exclusive: SetSel(2, 5) selects three characters. SetSel(0, -1) selects
    // the whole text, and a start of -1 removes the selection.
    void SetSel(int start, int end, BOOL = FALSE) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    void GetSel(int& start, int& end) const;
    // With nothing selected, the text is inserted at the caret.
    void ReplaceSel(const wchar_t* s, BOOL = FALSE) {
        SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s));
    }
    void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
    // Zero does not block typing; the control takes it as its own largest limit. The limit holds
    // for what the user enters and does not shorten text already present.
    void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(n)); }
    // A zero character turns masking off and shows the text again.
    void SetPasswordChar(wchar_t c) { SendMessage(EM_SETPASSWORDCHAR, c); }
    BOOL SetReadOnly(BOOL ro = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, ro)); }
};

// Items are addressed by zero-based index, and inserting or deleting shifts those behind, so do
// not keep indexes across changes. Failure shows as LB_ERR, which is -1.
class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"ListBox", L"", style, rc, parent, id);
    }
    // Returns the index where the string landed. With LBS_SORT that is its sorted place and not
    // the end, so use this result for a following SetItemData.
    int AddString(const wchar_t* s) {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    // An index of -1 appends. The string goes exactly where asked, even in a sorted list.
    int InsertString(int i, const wchar_t* s) {
        return static_cast<int>(
            SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    // Returns how many items remain, so 0 means the list is now empty, not that the call failed.
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // An index of -1 clears the selection; the result is then LB_ERR although nothing went wrong.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
    void GetText(int i, CString& out) const;
    // A bad index yields LB_ERR cast to DWORD_PTR, all bits set, which cannot be told from a
    // stored value of -1.
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    // The search begins behind the given index and wraps round to the top, so -1 searches from the
    // first item. Case is ignored.
    int FindStringExact(int after, const wchar_t* s) const {
        return static_cast<int>(
            SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
};

// Follows the list box conventions with the CB_ messages: zero-based indexes, and CB_ERR, also -1,
// for failure.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"ComboBox", L"", style, rc, parent, id);
    }
    int AddString(const wchar_t* s) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    int InsertString(int i, const wchar_t* s) {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(CB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    void GetLBText(int i, CString& out) const;
    // Counts characters without the terminating null, so a buffer needs one more. Rule out CB_ERR
    // before sizing anything by it.
    int GetLBTextLen(int i) const {
        return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
    }
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i)));
    }
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    // Matches by prefix, so "Re" finds "Red", whereas FindStringExact wants the entire text. Both
    // start behind the given index, wrap round and ignore case.
    int FindString(int after, const wchar_t* s) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    int FindStringExact(int after, const wchar_t* s) const {
        return static_cast<int>(
            SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    // Searches by prefix as FindString does and makes the match current. Without a match the
    // selection stays as it was and CB_ERR comes back.
    int SelectString(int after, const wchar_t* s) {
        return static_cast<int>(
            SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    BOOL LimitText(int n) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(n))); }
    // Start goes into the low word and end into the high word. SetEditSel(0, -1) sends 0xFFFF0000,
    // which selects all the text.
    BOOL SetEditSel(int a, int b) {
        return static_cast<BOOL>(
            SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(a), static_cast<WORD>(b))));
    }
};

// The calls that move the bar return the position it had before, not the new one.
class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"msctls_progress32", L"", style, rc, parent, id);
    }
    // Both limits share one lParam, 16 bits each: 0 and 100 become 0x00640000. Limits beyond 32767
    // need SetRange32, which has a whole parameter for each.
    void SetRange(short lo, short hi) {
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lo), static_cast<WORD>(hi)));
    }
    void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
    int SetPos(int p) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(p))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int OffsetPos(int d) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(d))); }
    // Sets the amount StepIt adds and returns the previous step, not a position.
    int SetStep(int s) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(s))); }
    // A step past the upper limit starts the bar again from the low end.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// A tool is named by its window and id together, so DelTool and UpdateTipText need the same pair
// that AddTool was given.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // The default text is a marker, not a string: it makes the tooltip ask for the text by
    // notification when it is about to show.
    BOOL AddTool(CWnd* wnd, const wchar_t* text = LPSTR_TEXTCALLBACKW, LPCRECT rc = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    void UpdateTipText(const wchar_t* text, CWnd* wnd, UINT_PTR id = 0);
    // A tooltip learns of mouse movement over a tool from messages relayed here, unless the tool
    // was added with subclassing.
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL a) { SendMessage(TTM_ACTIVATE, a); }
    void SetTipBkColor(COLORREF c) { SendMessage(TTM_SETTIPBKCOLOR, c); }
    void SetTipTextColor(COLORREF c) { SendMessage(TTM_SETTIPTEXTCOLOR, c); }
    // Setting a width also allows the tip to break into several lines; -1 removes the limit.
    // Returns the previous width.
    int SetMaxTipWidth(int w) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, w)); }
    // The 0 in wParam is TTDT_AUTOMATIC, so the initial, reshow and display times are all derived
    // from this one value.
    void SetDelayTime(UINT ms) { SendMessage(TTM_SETDELAYTIME, 0, static_cast<LPARAM>(ms)); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    // Hides the tip now showing but leaves the control active, so later tips still appear.
    void Pop() { SendMessage(TTM_POP); }
};

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"SysTabControl32", L"", style, rc, parent, id);
    }
    LONG InsertItem(int i, const wchar_t* text);
    // The item's mask must name the fields that are filled in. Returns the new tab's index, or -1
    // on failure.
    LONG InsertItem(int i, TCITEMW* item) {
        return static_cast<LONG>(
            SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
    // Set the mask first to say what is wanted. For text, pszText and cchTextMax must also
    // describe a buffer of the caller's.
    BOOL GetItem(int i, TCITEMW* item) const {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int i, TCITEMW* item) {
        return static_cast<BOOL>(
            SendMessage(TCM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the tab selected before, or -1. The control sends no selection-change notification
    // for this call, so the caller must switch the visible page itself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
    BOOL GetItemRect(int i, LPRECT rc) const {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rc)));
    }
    // Converts rc in place. FALSE turns the control's window rectangle into the area left for a
    // page, TRUE turns a page area into the window size needed around it.
    void AdjustRect(BOOL larger, LPRECT rc) {
        SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rc));
    }
    // Width travels in the low word and height in the high word, so 80 by 24 is sent as
    // 0x00180050. The old size returns packed the same way.
    CSize SetItemSize(CSize s) {
        LRESULT r =
            SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy)));
        return CSize(LOWORD(static_cast<DWORD_PTR>(r)), HIWORD(static_cast<DWORD_PTR>(r)));
    }
};

// Owns a single image list handle, which the destructor destroys, so the object must outlive its
// use by any control that draws from it.
class CImageList : public CObject {
public:
    ~CImageList() override { DeleteImageList(); }
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    // The initial count only reserves room; the list starts with no images. It is enlarged by the
    // grow count when full.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    // Clearing the handle makes a second call, or the destructor after an explicit call, return
    // FALSE instead of destroying the list twice.
    BOOL DeleteImageList() {
        if (!m_hImageList) return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    // A wide bitmap is cut into images of the list's width: at 16 pixels, a 64-pixel strip adds
    // four. Returns the index of the first, or -1. The mask may be null, the image may not.
    int Add(CBitmap* image, CBitmap* mask) {
        return ImageList_Add(m_hImageList, *image, mask ? static_cast<HBITMAP>(*mask) : nullptr);
    }
    int Add(CBitmap* image, COLORREF mask) { return ImageList_AddMasked(m_hImageList, *image, mask); }
    // Index -1 makes ImageList_ReplaceIcon append. The picture is copied, so the icon stays the
    // caller's to destroy.
    int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    // Later images move down by one, so indexes held elsewhere go stale. An index of -1 removes
    // them all.
    BOOL Remove(int i) { return ImageList_Remove(m_hImageList, i); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL Draw(CDC* dc, int i, POINT p, UINT style) {
        return ImageList_Draw(m_hImageList, i, *dc, p.x, p.y, style);
    }
};

class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
        return CWnd::Create(L"SysListView32", L"", style, rc, parent, id);
    }
    CImageList* SetImageList(CImageList* il, int which);
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    int InsertItem(int i, const wchar_t* text, int image = -1);
    // Creates a row, so iSubItem must be 0; other columns are filled afterwards with SetItem. In a
    // sorted list the returned index may differ from the one requested.
    int InsertItem(const LVITEMW* item) {
        return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const LVITEMW* item) {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The caller sets mask, iItem and iSubItem, plus a buffer and its size for text or stateMask
    // for state.
    BOOL GetItem(LVITEMW* item) const {
        return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int i, int sub, const wchar_t* text);
    CString GetItemText(int i, int sub) const;
    BOOL SetItemData(int i, DWORD_PTR d);
    DWORD_PTR GetItemData(int i) const;
    BOOL SetItemState(int i, UINT state, UINT mask);
    UINT GetItemState(int i, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask));
    }
    // The start row itself is not tested, so -1 begins at row 0. To visit the selected rows, pass
    // LVNI_SELECTED and feed each result back in until -1 comes out.
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
    }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // The caller fills in pt in client coordinates; the control writes flags and iItem back.
    // Returns the row, or -1 when none is hit.
    int HitTest(LVHITTESTINFO* ht) const {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(ht)));
    }
    int HitTest(CPoint p, UINT* flags = nullptr) const;
    BOOL GetItemRect(int i, LPRECT rc, UINT) const {
        return static_cast<BOOL>(
            SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rc)));
    }
    int InsertColumn(int i, const wchar_t* heading, int fmt = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int i) {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(i)));
    }
    // The width is cut to 16 bits: 120 is sent as 0x78, and LVSCW_AUTOSIZE, -1, as 0xFFFF.
    BOOL SetColumnWidth(int i, int w) {
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(static_cast<WORD>(w), 0)));
    }
    // With wParam 0 the value replaces the whole set of extended styles, so include those that
    // should stay. Returns the old set.
    DWORD SetExtendedStyle(DWORD s) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, s));
    }
    BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, c)); }
    BOOL SetTextColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, c)); }
    // Colours only the area behind the text; the rest of the list follows SetBkColor, so an even
    // background needs both.
    BOOL SetTextBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, c)); }
    // Spacing runs from the edge of one icon to the same edge of the next, so it includes the
    // icon: 32-pixel icons with gaps of 8 need 40.
    CSize SetIconSpacing(int cx, int cy) {
        LRESULT r =
            SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
        return CSize(LOWORD(static_cast<DWORD_PTR>(r)), HIWORD(static_cast<DWORD_PTR>(r)));
    }
    BOOL EnsureVisible(int i, BOOL) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(i)));
    }
    // Searches from before row 0, so with several rows selected this is the lowest index, and -1
    // with none.
    int GetSelectionMark() const { return GetNextItem(-1, LVNI_SELECTED); }
};
