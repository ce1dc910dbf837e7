/*
 * Builds the About box from a template held in memory and fills it in once its window exists. The
 * template supplies the caption, the nominal size and the four controls. OnInitDialog then
 * subclasses the three statics, fits the window and the picture, and composes the two text lines
 * from the application object and the main window's configuration. The version line is composed
 * first because the mail link repeats it in its subject.
 */
#include "app/AboutDlg.h"

#include "app/DovaDlg.h"
#include "shell/DovaApp.h"

namespace {
// The product-line word of the title line.
constexpr const wchar_t* kProductLine = L"Live";

const DialogTemplate& aboutTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"About Dova";
        d.cx = 410;
        d.cy = 306;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.fontFace = L"Arial";
        d.fontHeight = -11;
        d.items = {
            {L"Static", L"", 1149, 0, 0, 410, 306, SS_BITMAP},
            // The version and mail lines lie in the plain band below the picture (from 248 on).
            {L"Static", L"", 1012, 16, 256, 300, 16, 0},
            {L"Static", L"", 1010, 16, 278, 300, 16, 0},
            {L"Button", L"OK", IDOK, 330, 270, 72, 24, BS_DEFPUSHBUTTON | WS_TABSTOP},
        };
        return d;
    }();
    return t;
}
}  // namespace

CAboutDlg::CAboutDlg(CDovaDlg* main, CTessiLanguage* language)
    : CDialog(&aboutTemplate(), main), m_pMain(main), m_pLanguage(language) {}

BOOL CAboutDlg::create() {
    return Create(&aboutTemplate(), nullptr);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_picture.SubclassDlgItem(1149, this);
    m_titleStatic.SubclassDlgItem(1012, this);
    m_mailStatic.SubclassDlgItem(1010, this);
    SetDlgItemText(IDOK, L"OK");
    CRect outer, client;
    GetWindowRect(&outer);
    GetClientRect(&client);
    // Adding the frame, outer minus client, makes the client area 410 by 306: an outer width of
    // 410 over a client width of 404 gives 410 + 6 = 416.
    SetWindowPos(nullptr, 0, 0, 410 + outer.Width() - client.Width(), 306 + outer.Height() - client.Height(),
                 SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(&client);
    if (CWnd* picture = GetDlgItem(1149)) picture->MoveWindow(&client);
    if (CWnd* ok = GetDlgItem(IDOK)) {
        CRect rc;
        ok->GetWindowRect(&rc);
        // Only the button's size is read from the screen rectangle. A 72 by 24 button in a 410 by
        // 306 client lands at 330, 254.
        ok->MoveWindow(client.right - 8 - rc.Width(), client.bottom - 28 - rc.Height(), rc.Width(),
                       rc.Height());
    }
    m_titleStatic.SetTextColor(0x202020);
    m_mailStatic.SetTextColor(0x202020);
    m_picture.SetImageFile(L"Images//App//about_dova.jpg", 0xFF00FF);
    m_picture.SetBkColor(0xEEEADA);
    m_picture.SetBkEffect(30, 5);
    // Null when the application object is of another class; both strings are then empty and the
    // line reads "Dova - Live ( )".
    auto* app = dynamic_cast<CDovaApp*>(AfxGetApp());
    std::wstring version = app ? app->getVersion() : L"";
    std::wstring build = app ? app->getBuild() : L"";
    m_title = std::wstring(L"Dova - ") + kProductLine + L" (" + version + L" " + build + L")";
    m_titleStatic.SetHtmlText(m_title.c_str());
    std::wstring contact = m_pMain ? m_pMain->getConfig()->getInfoSection()->getContact() : L"";
    std::wstring word = m_pMain && m_pMain->getConfig()->m_language.getType() == 3 ? L"e-posta" : L"Email";
    m_mail = L"<font color=\"#0000FF\"><a href=\"mailto:" + contact + L"?subject=Feedback about dova [" +
             m_title + L"]\">" + word + L": " + contact + L"</a>";
    m_mailStatic.SetHtmlText(m_mail.c_str());
    return TRUE;
}

void CAboutDlg::OnTimer(UINT_PTR id) {
    if (id == 1) KillTimer(1);
    CDialog::OnTimer(id);
}
