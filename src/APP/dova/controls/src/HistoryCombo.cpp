/*
 * Combo box that keeps its newest entries at the top and stores them in the application's profile
 * under numbered keys, or in an archive. LoadHistory has to run before SaveHistory, because it
 * sets the section and the keys that SaveHistory writes to; without a section nothing is saved.
 * Both saving paths first pass the current text through AddString, which moves it to the front. A
 * second combo box class passes its messages on to a tooltip.
 */
#include "controls/HistoryCombo.h"

#include <string>

#include "ui/WinApp.h"

namespace {
constexpr DWORD kSortStyle = 0x0100;    // CBS_SORT
constexpr DWORD kDropDownBit = 0x0002;  // CBS_DROPDOWN, also part of CBS_DROPDOWNLIST
constexpr int kMaxStaleKeys = 1000;     // stale keys looked at when a shorter list is saved

// Without an application object reads give an empty string, and writeProfile does nothing.
CString profileString(const CString& section, const CString& key) {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(section.GetString(), key.GetString(), L"") : CString();
}

void writeProfile(const CString& section, const CString& key, const wchar_t* value) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileString(section.GetString(), key.GetString(), value);
}

// Prefix "Item" and number 3 give "Item3".
CString entryKey(const CString& prefix, int n) {
    return CString((std::wstring(prefix.GetString()) + std::to_wstring(n)).c_str());
}
}  // namespace

// The class library's combo box has no run-time class record here: the record's base is CObject.
IMPLEMENT_DYNCREATE(CHistoryCombo, CObject)

CHistoryCombo::CHistoryCombo(BOOL allowSort) : m_allowSort(allowSort) {}

BOOL CHistoryCombo::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!m_allowSort) cs.style &= ~kSortStyle;
    return CComboBox::PreCreateWindow(cs);
}

// The key for the last text: the explicit key, else the bare prefix, which has no number and so
// differs from the entry keys, else "Last".
CString CHistoryCombo::currentKey() const {
    if (!m_lastKey.IsEmpty()) return m_lastKey;
    if (!m_keyPrefix.IsEmpty()) return m_keyPrefix;
    return CString(L"Last");
}

// Trims blanks, inserts the text as row 0 and removes an older copy, so a repeated entry moves up
// instead of appearing twice. Rows beyond m_maxHistory go from the old end: with a limit of 3 and
// four rows, row 3 is deleted.
int CHistoryCombo::AddString(const wchar_t* text) {
    std::wstring s = text ? text : L"";
    const size_t first = s.find_first_not_of(L' ');
    s = first == std::wstring::npos ? std::wstring() : s.substr(first, s.find_last_not_of(L' ') - first + 1);
    const int index = CComboBox::InsertString(0, s.c_str());
    // The search begins after row 0 and wraps round, so it reaches an older copy first and gives 0
    // when the new row is the single match. It ignores case, so "ABC" replaces "abc".
    const int same = FindStringExact(0, s.c_str());
    if (same != CB_ERR && same != 0) DeleteString(static_cast<UINT>(same));
    while (GetCount() > m_maxHistory && GetCount() > 0) DeleteString(static_cast<UINT>(m_maxHistory));
    SetCurSel(0);
    return index;
}

CString CHistoryCombo::LoadHistory(const wchar_t* section, const wchar_t* keyPrefix, BOOL saveRestoreLast,
                                   const wchar_t* lastKey) {
    if (!section || !keyPrefix || !*section) return CString();
    ResetContent();
    m_section = section;
    m_keyPrefix = keyPrefix;
    m_lastKey = lastKey ? lastKey : L"";
    m_saveRestoreLast = saveRestoreLast;
    CString value;
    for (int n = 0;; ++n) {
        value = profileString(m_section, entryKey(m_keyPrefix, n));
        // The first empty key ends the list, so the stored numbers must have no gap.
        if (value.IsEmpty()) break;
        CComboBox::InsertString(-1, value.GetString());
        if (n + 1 >= m_maxHistory) break;
    }
    if (m_saveRestoreLast) {
        value = profileString(m_section, currentKey());
        if (!value.IsEmpty()) {
            const int found = FindStringExact(-1, value.GetString());
            // The last text may have dropped out of the list; with the drop-down bit it is then
            // set as window text.
            if (found != CB_ERR)
                SetCurSel(found);
            else if (GetStyle() & kDropDownBit)
                SetWindowText(value.GetString());
        }
    }
    return value;
}

void CHistoryCombo::SaveHistory(BOOL addCurrentToHistory) {
    if (m_section.IsEmpty()) return;
    if (addCurrentToHistory) {
        CString current = GetWindowTextString();
        // Comes before the rows are counted, so that the current text is saved as entry 0.
        if (!current.IsEmpty()) AddString(current.GetString());
    }
    const int count = std::min(GetCount(), m_maxHistory + 1);
    int n = 0;
    for (; n < count; ++n) {
        CString text;
        GetLBText(n, text);
        writeProfile(m_section, entryKey(m_keyPrefix, n), text.GetString());
    }
    // Clears what a longer, earlier list left behind, or the next load would read on into it. With
    // 3 rows saved and 5 stored, keys 3 and 4 are written with null and key 5, being empty, ends
    // the loop.
    for (; n < kMaxStaleKeys; ++n) {
        const CString key = entryKey(m_keyPrefix, n);
        if (profileString(m_section, key).IsEmpty()) break;
        writeProfile(m_section, key, nullptr);
    }
    if (m_saveRestoreLast) writeProfile(m_section, currentKey(), GetWindowTextString().GetString());
}

// The archive holds a WORD count, that many strings and then the current text; both branches must
// keep this order.
void CHistoryCombo::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CString current = GetWindowTextString();
        if (!current.IsEmpty()) AddString(current.GetString());
        // The count is stored as a WORD, so at most 65535 rows are written.
        const int count = std::min(GetCount(), 0xFFFF);
        ar << static_cast<WORD>(count);
        for (int i = 0; i < count; ++i) {
            CString text;
            GetLBText(i, text);
            ar << text;
        }
        ar << GetWindowTextString();
        return;
    }
    ResetContent();
    WORD count = 0;
    ar >> count;
    // Stops at the first failed read, so a short archive keeps the rows read so far.
    for (int i = 0; i < count && !ar.IsBroken(); ++i) {
        CString text;
        ar >> text;
        if (!ar.IsBroken()) CComboBox::InsertString(-1, text.GetString());
    }
    CString current;
    ar >> current;
    if (ar.IsBroken()) return;
    const int found = FindStringExact(-1, current.GetString());
    if (found != CB_ERR)
        SetCurSel(found);
    else if (GetStyle() & kDropDownBit)
        SetWindowText(current.GetString());
    else
        SetCurSel(-1);
}

// The tooltip object exists from here on but may have no window yet, hence the handle checks
// before it is used.
CToolTipComboBox::CToolTipComboBox() : m_toolTip(std::make_unique<CToolTipCtrl>()) {}

CToolTipComboBox::~CToolTipComboBox() {
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->DestroyWindow();
}

BOOL CToolTipComboBox::PreTranslateMessage(MSG* msg) {
    // Relayed before normal handling, because the tooltip has to see this window's mouse messages
    // to know when to show.
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->RelayEvent(msg);
    return CComboBox::PreTranslateMessage(msg);
}
