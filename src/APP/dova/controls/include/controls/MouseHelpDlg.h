// The small modal dialog that shows one picture explaining the main window's
// mouse controls, with an OK button in its lower right corner.
#pragma once

#include "controls/DovaMainWindow.h"
#include "controls/HtmlLabel.h"
#include "ui/Afx.h"

class CTessiLanguage;

class CMouseHelpDlg : public CDialog {
public:
    static constexpr int kPictureId = 1149;
    static constexpr int kClientWidth = 501, kClientHeight = 319;
    static constexpr const wchar_t* kPicture = L"Images//App//mouse_help.jpg";

    explicit CMouseHelpDlg(CDovaMainWindow* mainDlg, CWnd* parent = nullptr);
    ~CMouseHelpDlg() override = default;
    static const DialogTemplate& Template();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    CHtmlLabel& GetPicture() { return m_picture; }

protected:
    void OnRButtonDown(UINT flags, CPoint p) override;

private:
    CHtmlLabel m_picture;
    CButton m_okButton;
    CTessiLanguage* m_language = nullptr;
    CDovaMainWindow* m_mainDlg = nullptr;
};
