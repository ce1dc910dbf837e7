/*
 * Asks for the name of a new smiley and closes with IDOK only when the name is not empty and not
 * yet taken. The accepted name is left in m_sName. The page given to the constructor supplies both
 * the language texts and the check for existing names.
 */
#include "browser/TessiSmileyNameDlg.h"

#include "base/Unicode.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "shell/TessiLanguage.h"

namespace {

using D = CTessiSmileyNameDlg;
constexpr UINT kScrollCaret = 0x00B7;  // EM_SCROLLCARET

const DialogTemplate& nameTemplate() {
    // Built on the first call and kept as a static, so the address handed to CDialog stays valid
    // for as long as any dialog uses it.
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Create my smiley";
        d.cx = 260;
        d.cy = 96;
        d.items = {
            {L"Static", L"Smiley Name", D::IDC_STATIC_NAME, 10, 14, 80, 16, 0},
            {L"Edit", L"", D::IDC_EDIT_NAME, 94, 10, 156, 20, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER},
            {L"Button", L"OK", IDOK, 94, 60, 74, 24, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {L"Button", L"Cancel", IDCANCEL, 176, 60, 74, 24, BS_PUSHBUTTON | WS_TABSTOP},
        };
        return d;
    }();
    return t;
}

}  // namespace

CTessiSmileyNameDlg::CTessiSmileyNameDlg(CTessiGraphicItemMyStuffTabPage* page, CWnd* parent)
    : CDialog(&nameTemplate(), parent), m_pPage(page), m_language(page ? page->language() : nullptr) {}

CString CTessiSmileyNameDlg::text(const wchar_t* key, const wchar_t* def) const {
    return m_language ? CString(m_language->getText(key, def, 0, 0).c_str()) : CString(def);
}

BOOL CTessiSmileyNameDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Clears the name left from an earlier run, so the edit field starts empty.
    m_sName = L"";
    CWnd* edit = GetDlgItem(IDC_EDIT_NAME);
    if (edit) edit->SetWindowText(m_sName);
    SetWindowText(text(L"IDD_GRAPHIC_MYFACES_3DACC_DLG", L"Create my smiley"));
    if (CWnd* label = GetDlgItem(IDC_STATIC_NAME)) label->SetWindowText(text(L"MSG_SMILEY_NAME", L""));
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetWindowText(text(L"IDOK", L""));
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->SetWindowText(text(L"IDCANCEL", L""));
    if (edit) {
        edit->SetFocus();
        return FALSE;  // the focus is set
    }
    return TRUE;
}

// The page is asked with the name in UTF-8. Without a page no name counts as taken.
bool CTessiSmileyNameDlg::nameExists(const CString& name) {
    if (!m_pPage) return false;
    return m_pPage->hasSmileyName(CStringA(dova::wideToUtf8(name.GetString()).c_str()));
}

// Either rejection returns before EndDialog, so the dialog stays open with the focus back in the
// edit field.
void CTessiSmileyNameDlg::OnOK() {
    CWnd* edit = GetDlgItem(IDC_EDIT_NAME);
    if (edit) edit->GetWindowText(m_sName);
    if (m_sName.IsEmpty()) {
        AfxMessageBox(text(L"MSG_GEN3DACC_SMILEY_NAME", L""), MB_OK);
        if (edit) edit->SetFocus();
        return;
    }
    if (nameExists(m_sName)) {
        AfxMessageBox(text(L"MSG_GEN3DACC_NAME_EXIST", L""), MB_OK);
        if (edit) {
            edit->SetFocus();
            // Selects the whole rejected name so that typing replaces it, then scrolls the caret
            // into view.
            edit->SendMessage(EM_SETSEL, 0, kSelectAllEnd);
            edit->SendMessage(kScrollCaret, 0, 0);
        }
        return;
    }
    EndDialog(IDOK);
}
