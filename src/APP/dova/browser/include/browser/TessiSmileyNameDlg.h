// Asks for the name of a new combined 3D accessory of the My Stuff page: an empty
// name and a name a smiley already has are refused, and the dialog stays open.
#pragma once

#include "ui/Afx.h"

class CTessiGraphicItemMyStuffTabPage;
class CTessiLanguage;

class CTessiSmileyNameDlg : public CDialog {
public:
    static constexpr int IDD = 149;
    enum : int { IDC_EDIT_NAME = 1041, IDC_STATIC_NAME = 1086 };
    static constexpr int kSelectAllEnd = 999;

    // Takes the language texts of the page's main window; `page` may be null.
    explicit CTessiSmileyNameDlg(CTessiGraphicItemMyStuffTabPage* page, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The accepted name (not trimmed).
    CString getName() const { return m_sName; }
    // False without an owning page; else whether a smiley has that name.
    bool nameExists(const CString& name);

private:
    CString text(const wchar_t* key, const wchar_t* def) const;

    CTessiGraphicItemMyStuffTabPage* m_pPage;
    CTessiLanguage* m_language;
    CString m_sName;
};
