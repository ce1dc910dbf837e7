// The About box: the program's picture, its version line and a feedback link.
#pragma once

#include "controls/HtmlLabel.h"
#include "controls/HtmlStatic.h"
#include "ui/Afx.h"

class CDovaDlg;
class CTessiLanguage;

class CAboutDlg : public CDialog {
public:
    static constexpr int IDD = 175;
    CAboutDlg(CDovaDlg* main, CTessiLanguage* language);
    // Modeless, for pictures of the box; the program runs it modally.
    BOOL create();
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    std::wstring titleLine() const { return m_title; }
    std::wstring mailMarkup() const { return m_mail; }

private:
    CHtmlLabel m_picture;
    CHtmlStatic m_titleStatic, m_mailStatic;
    CDovaDlg* m_pMain;
    CTessiLanguage* m_pLanguage;
    std::wstring m_title, m_mail;
};
