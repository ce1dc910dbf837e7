// The About box: the program's picture, its version line and a feedback link.
#pragma once

#include "ui/Afx.h"

class CDovaDlg;
class CTessiLanguage;

class CAboutDlg : public CDialog {
public:
    static constexpr int IDD = 175;
    CAboutDlg(CDovaDlg* main, CTessiLanguage* language);
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    std::wstring titleLine() const { return m_title; }

private:
    CDovaDlg* m_pMain;
    CTessiLanguage* m_pLanguage;
    std::wstring m_title;
};
