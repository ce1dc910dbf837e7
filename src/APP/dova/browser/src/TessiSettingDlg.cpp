/*
 * Runs the settings dialog, whose tab control holds a video page built here and, when one is set,
 * a general page for language and login. Changes made on the pages mostly just raise flags and
 * enable Save. OnSave then collects them: the login has to succeed first, then language, webcam
 * and quality go into the config, which is saved before the dialog closes. Both pages reach the
 * application through the CSettingHost pointer and call back to the dialog to enable Save. F5
 * re-reads the webcam list from either the dialog or the video page.
 */
#include "browser/TessiSettingDlg.h"

#include <cwctype>

#include "base/Unicode.h"
#include "shell/Log.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"

namespace {

const DialogTemplate kSettingTemplate = [] {
    DialogTemplate t;
    t.caption = L"Setting";
    t.cx = 360;
    t.cy = 300;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.items = {
        {L"Button", L"&Save", CTessiSettingDlg::IDC_BUTTON_SAVE, 190, 268, 76, 24, BS_PUSHBUTTON},
        {L"Button", L"Cancel", IDCANCEL, 274, 268, 76, 24, BS_PUSHBUTTON},
    };
    return t;
}();

const DialogTemplate kVideoPageTemplate = [] {
    using P = CTessiSettingVideoPage;
    DialogTemplate t;
    t.caption = L"";
    t.cx = 330;
    t.cy = 220;
    t.style = WS_CHILD;
    t.items = {
        {L"Static", L"", 1076, 8, 4, 300, 14, 0},
        {L"Static", L"", 1078, 8, 22, 300, 14, 0},
        {L"Static", L"", P::IDC_LABEL_WEBCAM, 8, 40, 32, 32, 0},
        {L"Static", L"", 1080, 48, 40, 80, 14, 0},
        {L"ComboBox", L"", P::IDC_COMBO_WEBCAM, 130, 38, 180, 120, CBS_DROPDOWNLIST},
        {L"Button", L"Test Webcam", P::IDC_BUTTON_TESTWEBCAM, 130, 62, 100, 22, BS_PUSHBUTTON | WS_DISABLED},
        {L"Static", L"", 1083, 8, 92, 300, 14, 0},
        {L"Static", L"", P::IDC_LABEL_VIDEO, 8, 110, 32, 32, 0},
        {L"Static", L"", 1085, 48, 110, 80, 14, 0},
        {L"ComboBox", L"", P::IDC_COMBO_QUALITY, 130, 108, 180, 80, CBS_DROPDOWNLIST},
        {L"Button", L"Set as default", P::IDC_CHECK_DEFAULT, 130, 132, 180, 18, BS_AUTOCHECKBOX},
        {L"Button", L"", P::IDC_GROUP_CALIBRATION, 4, 156, 320, 56, BS_GROUPBOX},
        {L"Static", L"", P::IDC_STATIC_CALIBRATION, 12, 172, 300, 14, 0},
        {L"Button", L"Show calibration message", P::IDC_CHECK_CALIBRATION, 12, 190, 300, 18, BS_AUTOCHECKBOX},
    };
    return t;
}();

const wchar_t kHighResolutionWarning[] =
    L"You have selected a high-resolution video recording, which makes heavy use of CPU.\nThis may impact "
    L"other "
    L"applications and make your computer less responsive. \nPlease close any unnecessary applications "
    L"before "
    L"proceeding.\n\n";

// Without a language object the default text comes back as it is, and leading and trailing have no
// effect.
std::wstring textOf(CTessiLanguage* language, const wchar_t* key, const wchar_t* defaultText, int leading = 0,
                    int trailing = 0) {
    return language ? language->getText(key, defaultText, leading, trailing) : std::wstring(defaultText);
}

// An empty prefix matches any text, because the loop then has nothing to compare.
bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    return true;
}

}  // namespace

// ---- the Video page ----

CTessiSettingVideoPage::CTessiSettingVideoPage(CTessiSettingDlg* owner, CSettingHost* host, CWnd* parent)
    : CTabPageDlg(&kVideoPageTemplate, parent),
      m_owner(owner),
      m_language(host ? host->getLanguage() : nullptr),
      m_config(host ? host->getConfig() : nullptr),
      m_host(host) {}

// The combos must be subclassed before anything fills them. refreshVideoInputs goes through the
// owner and comes back into loadVideoInputListOnControl on this page, which already uses
// m_webcamCombo.
BOOL CTessiSettingVideoPage::OnInitDialog() {
    CTabPageDlg::OnInitDialog();
    m_qualityCombo.SubclassDlgItem(IDC_COMBO_QUALITY, this);
    m_webcamCombo.SubclassDlgItem(IDC_COMBO_WEBCAM, this);
    m_webcamLabel.SubclassDlgItem(IDC_LABEL_WEBCAM, this);
    m_videoLabel.SubclassDlgItem(IDC_LABEL_VIDEO, this);
    m_webcamLabel.SetImageFile(L"Images\\App\\webcam.gif", 0xFFFFFF);
    m_videoLabel.SetImageFile(L"Images\\App\\video.gif", 0xE2E2E2);
    m_webcamLabel.SetBkColor(0xEEEADA);
    m_videoLabel.SetBkColor(0xEEEADA);

    if (m_owner) m_owner->refreshVideoInputs();
    m_webcamCombo.EnableWindow(TRUE);
    fillQualityCombo();
    m_qualityCombo.EnableWindow(TRUE);
    if (CWnd* check = GetDlgItem(IDC_CHECK_DEFAULT)) check->EnableWindow(TRUE);

    // The calibration message cannot be changed on this page.
    if (m_config) CheckDlgButton(IDC_CHECK_CALIBRATION, m_config->m_userProfile.getCaliMessage() ? 1 : 0);
    for (int id : {IDC_GROUP_CALIBRATION, IDC_STATIC_CALIBRATION, IDC_CHECK_CALIBRATION})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
    CheckDlgButton(IDC_CHECK_CALIBRATION, 0);
    loadLanguage();
    return TRUE;
}

// The numeric ids are the label ids of kVideoPageTemplate, so a renumbered label there has to be
// changed here as well. A key with no translation falls back to whatever getText makes of an empty
// default.
void CTessiSettingVideoPage::loadLanguage() {
    const struct {
        int id;
        const wchar_t* key;
    } texts[] = {{1076, L"MSG_STATIC_VideoSetting"},
                 {1078, L"MSG_STATIC_WebcamSetting"},
                 {1080, L"MSG_STATIC_Webcam1"},
                 {1011, L"IDC_BUTTON_TESTWEBCAM"},
                 {1083, L"MSG_STATIC_RecordSetting"},
                 {1085, L"MSG_STATIC_VideoQuality"},
                 {1106, L"IDC_CHECK1"}};
    for (const auto& t : texts) SetDlgItemText(t.id, textOf(m_language, t.key, L"").c_str());
    SetDlgItemText(IDC_GROUP_CALIBRATION,
                   textOf(m_language, L"MSG_STATIC_Calibration", L"Calibration").c_str());
}

// Rebuilds the combo and m_webcamNames side by side, so that a combo index is also an index into
// the vector. updateInfoToConfig depends on this, and giving the combo a sorting style would break
// it.
void CTessiSettingVideoPage::loadVideoInputListOnControl() {
    m_webcamCombo.ResetContent();
    const std::vector<std::wstring> inputs =
        m_host ? m_host->getVideoInputLocations() : std::vector<std::wstring>{};
    m_webcamNames.clear();
    for (const std::wstring& location : inputs) {
        m_webcamNames.push_back(location);
        m_webcamCombo.AddString(location.c_str());
    }
    if (!m_config) return;
    const std::wstring configured = m_config->m_video.getInputWebcam();
    logDebug("[loadVideoInputListOnControl] load webcam:%s", dova::wideToUtf8(configured).c_str());
    for (std::size_t i = 0; i < m_webcamNames.size(); ++i) {
        // The configured name need only be the start of a listed one, in any letter case, and the
        // first match wins. With "USB Cam" configured, an entry "usb cam 2" is selected. An empty
        // configured name selects the first entry, and if nothing matches the combo has no
        // selection.
        if (startsWithNoCase(m_webcamNames[i], configured)) {
            m_webcamCombo.SetCurSel(static_cast<int>(i));
            break;
        }
    }
}

void CTessiSettingVideoPage::fillQualityCombo() {
    m_qualityCombo.ResetContent();
    m_qualityCombo.AddString(L"Web 320 x 240");
    m_qualityCombo.AddString(L"Desktop 640 x 480");
    // Record modes 2 and 3 map to entries 0 and 1, so mode 3 selects "Desktop 640 x 480". Any
    // other mode, or a null host, selects entry 0. updateInfoToConfig adds the 2 back, so the
    // order of the two strings must stay in step with the modes.
    const int mode = m_host ? m_host->getRecordMode() : 0;
    m_qualityCombo.SetCurSel(mode == 2 || mode == 3 ? mode - 2 : 0);
}

// Only raises a flag and enables Save; the choice itself is read from the combo in
// updateInfoToConfig.
void CTessiSettingVideoPage::OnSelchangeComboWebcam() {
    logTrace("[Event] CTessiSettingVideoPage::OnSelchangeComboWebcam");
    if (m_webcamCombo.GetCount() <= 0) return;
    m_webcamChanged = true;
    if (m_owner) m_owner->enableSave();
}

void CTessiSettingVideoPage::OnSelchangeCombRecordQuality() {
    logTrace("[Event] CTessiSettingVideoPage::OnSelchangeCombRecordQuality");
    if (m_qualityCombo.GetCount() <= 1) return;
    m_qualityChanged = true;
    if (m_owner) m_owner->enableSave();
}

// Raises the quality flag although the quality itself may be unchanged, because updateInfoToConfig
// looks at this box only inside its quality branch. Without the flag, ticking the box alone would
// have no effect on save.
void CTessiSettingVideoPage::OnCheckDefault() {
    m_qualityChanged = true;
    if (m_owner) m_owner->enableSave();
}

void CTessiSettingVideoPage::OnCheckCalibration() {
    if (m_owner) m_owner->enableSave();
    m_calibrationChanged = true;
}

// Moves the flagged choices into the config and the host, leaving untouched groups alone. It does
// not write the config out; OnSave does that afterwards. The quality step comes last because it
// can return early, and the webcam and calibration steps must have run by then.
void CTessiSettingVideoPage::updateInfoToConfig() {
    if (!m_config || !m_host) return;
    if (m_webcamChanged && !m_webcamNames.empty()) {
        const int sel = m_webcamCombo.GetCurSel();
        // GetCurSel gives -1 when nothing is selected, and that or an index past the end falls
        // back to the first webcam. The test above has made sure the vector is not empty.
        const std::wstring& name =
            m_webcamNames[sel >= 0 && sel < static_cast<int>(m_webcamNames.size()) ? sel : 0];
        logDebug("[updateInfoToConfig] webcam:%s", dova::wideToUtf8(name).c_str());
        // The config is marked changed only for a different name, but loadWebcam runs even when
        // the same webcam was picked again.
        if (name != m_config->m_video.getInputWebcam()) {
            m_config->m_video.setInputWebcam(name);
            m_config->m_video.setChanged(true);
        }
        m_host->loadWebcam();
    }
    if (m_calibrationChanged) {
        const int show = IsDlgButtonChecked(IDC_CHECK_CALIBRATION) ? 1 : 0;
        if (show != m_config->m_userProfile.getCaliMessage()) {
            m_config->m_userProfile.setCaliMessage(show);
            m_config->m_userProfile.setChanged(1);
        }
        m_host->setCalibrationMessage(show);
    }
    if (m_qualityChanged) {
        // No selection (-1) counts as entry 0, the low resolution, which needs no confirmation.
        const int entry = std::max(0, m_qualityCombo.GetCurSel());
        // Entry 1 and above need the user's OK to the CPU warning. If the user declines, or there
        // is no owner to ask through, the combo goes back to entry 0 and the record mode stays as
        // it was.
        if (entry >= 1 && (!m_owner || m_owner->askHighResolution() != IDOK)) {
            m_qualityCombo.SetCurSel(0);
            return;
        }
        const bool asDefault = IsDlgButtonChecked(IDC_CHECK_DEFAULT) != 0;
        // The host gets the new mode in either case, while the config takes it only when the
        // default box is ticked. Entry 1 becomes mode 3.
        m_host->setRecordMode(entry + 2);
        if (asDefault) m_config->m_record.setMode(entry + 2);  // marks [Record] changed
    }
}

BOOL CTessiSettingVideoPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDC_COMBO_WEBCAM && code == CBN_SELCHANGE) {
        OnSelchangeComboWebcam();
        return TRUE;
    }
    if (id == IDC_COMBO_QUALITY && code == CBN_SELCHANGE) {
        OnSelchangeCombRecordQuality();
        return TRUE;
    }
    if (id == IDC_CHECK_DEFAULT && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        OnCheckDefault();
        return TRUE;
    }
    if (id == IDC_CHECK_CALIBRATION && code == BN_CLICKED) {
        OnCheckCalibration();
        return TRUE;
    }
    return CTabPageDlg::OnCommand(wParam, lParam);
}

// Refills the combo whenever the page is shown or hidden, so that its selection follows the host's
// current record mode.
void CTessiSettingVideoPage::OnShowWindow(BOOL show, UINT status) {
    CTabPageDlg::OnShowWindow(show, status);
    fillQualityCombo();
}

// Handles F5 before normal dispatch and returns TRUE, so the key does not travel on to the focused
// control.
BOOL CTessiSettingVideoPage::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F5 && m_owner) {
        m_owner->refreshVideoInputs();
        return TRUE;
    }
    return CTabPageDlg::PreTranslateMessage(msg);
}

// ---- the General page ----

namespace {
const DialogTemplate kGeneralPageTemplate = [] {
    using P = CTessiSettingGeneralPage;
    DialogTemplate t;
    t.caption = L"";
    t.cx = 330;
    t.cy = 220;
    t.style = WS_CHILD;
    t.items = {
        {L"ComboBox", L"", P::IDC_COMBO_LANGUAGE, 130, 10, 180, 80, CBS_DROPDOWNLIST},
        {L"ComboBox", L"", P::IDC_COMBO_USER, 130, 40, 180, 80, CBS_DROPDOWN},
        {L"Edit", L"", P::IDC_EDIT_PASSWORD, 130, 66, 180, 20, ES_PASSWORD},
        {L"Button", L"Remember me", P::IDC_CHECK_REMEMBER, 130, 92, 180, 18, BS_AUTOCHECKBOX},
        {L"Button", L"&Apply", P::IDC_BUTTON_APPLY, 234, 118, 76, 24, BS_PUSHBUTTON},
    };
    return t;
}();
}  // namespace

CTessiSettingGeneralPage::CTessiSettingGeneralPage(CTessiSettingDlg* owner, CSettingHost* host, CWnd* parent)
    : CTabPageDlg(&kGeneralPageTemplate, parent),
      m_owner(owner),
      m_host(host),
      m_config(host ? host->getConfig() : nullptr) {}

// Fills the controls from the config. The order of the language strings matters: index 0 is
// English and index 1 is Chinese, which the config holds as type 2.
BOOL CTessiSettingGeneralPage::OnInitDialog() {
    CTabPageDlg::OnInitDialog();
    m_userCombo.SubclassDlgItem(IDC_COMBO_USER, this);
    m_languageCombo.SubclassDlgItem(IDC_COMBO_LANGUAGE, this);
    m_languageCombo.AddString(L"English");
    m_languageCombo.AddString(L"Chinese");
    if (m_config) {
        m_languageCombo.SetCurSel(m_config->m_language.getType() == 2 ? 1 : 0);
        m_userCombo.SetWindowText(m_config->m_userProfile.getUserName().c_str());
        SetDlgItemText(IDC_EDIT_PASSWORD, m_config->m_userProfile.getPassword().c_str());
    }
    // This has to come after the fields are filled. Setting the password text makes the edit
    // control send EN_CHANGE, which OnCommand answers by enabling Apply, and an enabled Apply
    // means there are edits to log in with.
    if (CWnd* applyButton = GetDlgItem(IDC_BUTTON_APPLY)) applyButton->EnableWindow(FALSE);
    return TRUE;
}

BOOL CTessiSettingGeneralPage::Create(CWnd* parent) {
    return CDialog::Create(&kGeneralPageTemplate, parent);
}

// The enabled state of the button doubles as the page's "login edited" flag. If the button does
// not exist, the answer is false.
bool CTessiSettingGeneralPage::isApplyEnabled() const {
    const CWnd* applyButton = GetDlgItem(IDC_BUTTON_APPLY);
    return applyButton && ::IsWindowEnabled(applyButton->m_hWnd);
}

void CTessiSettingGeneralPage::enableApplyAndSave() {
    if (CWnd* applyButton = GetDlgItem(IDC_BUTTON_APPLY)) applyButton->EnableWindow(TRUE);
    if (m_owner) m_owner->enableSave();
}

// Logs in with the edited name and password and returns false only if that fails or the host or
// config is null. With Apply disabled there is nothing to do, so it reports success and lets
// OnSave go on.
bool CTessiSettingGeneralPage::apply() {
    if (!isApplyEnabled()) return true;
    if (!m_config || !m_host) return false;
    CTessiConfigUserProfile& profile = m_config->m_userProfile;
    CString nameText, passwordText;
    m_userCombo.GetWindowText(nameText);
    GetDlgItemText(IDC_EDIT_PASSWORD, passwordText);
    const std::wstring name(nameText.GetString()), password(passwordText.GetString());
    // The old values are kept so that a failed login can put them back.
    const std::wstring oldName = profile.getUserName(), oldPassword = profile.getPassword();
    if (name != oldName) {
        profile.setUserName(name);
        profile.setChanged(1);
    }
    if (password != oldPassword) {
        profile.setPassword(password);
        profile.setChanged(1);
    }
    // relogin is given no name or password, so the new ones must already be in the profile at this
    // point.
    if (m_host->relogin(true)) {
        m_host->checkLocalCatalog();
        m_host->refreshMyStuffList();
        m_config->save();
        // Disabling Apply clears the edited state, so a later Save does not log in again. After a
        // failed login it stays enabled and the user can correct the fields and retry.
        if (CWnd* applyButton = GetDlgItem(IDC_BUTTON_APPLY)) applyButton->EnableWindow(FALSE);
        m_userCombo.AddString(name.c_str());
        m_userCombo.SaveHistory();
        return true;
    }
    // Restores the previous login in memory; save is not called on this path. An empty error text
    // means that no message box appears.
    profile.setUserName(oldName);
    profile.setPassword(oldPassword);
    const std::wstring why = m_host->getLoginErrorTextForStatus();
    if (!why.empty()) showLoginError(why);
    return false;
}

// Turns the combo index into the config's type: index 1 gives 2, and index 0 or no selection gives
// 1. An empty combo, as before OnInitDialog, leaves the setting alone.
void CTessiSettingGeneralPage::applyLanguage() {
    if (!m_config || m_languageCombo.GetCount() <= 0) return;
    const int type = m_languageCombo.GetCurSel() > 0 ? 2 : 1;
    if (type != m_config->m_language.getType()) m_config->m_language.setType(type, true);
}

BOOL CTessiSettingGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDC_BUTTON_APPLY && code == BN_CLICKED) {
        apply();
        return TRUE;
    }
    // CBN_EDITCHANGE covers a typed user name and CBN_SELCHANGE one picked from the list; both
    // count as login edits.
    if ((id == IDC_COMBO_USER && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) ||
        (id == IDC_CHECK_REMEMBER && code == BN_CLICKED) || (id == IDC_EDIT_PASSWORD && code == EN_CHANGE)) {
        enableApplyAndSave();
        return TRUE;
    }
    // A language change enables Save but not Apply, since apply handles only the login and OnSave
    // calls applyLanguage.
    if (id == IDC_COMBO_LANGUAGE && code == CBN_SELCHANGE) {
        if (m_owner) m_owner->enableSave();
        return TRUE;
    }
    return CTabPageDlg::OnCommand(wParam, lParam);
}

void CTessiSettingGeneralPage::showLoginError(const std::wstring& text) {
    ::MessageBoxW(m_hWnd, text.c_str(), L"", MB_OK | MB_ICONERROR);
}

// ---- the dialog ----

CTessiSettingDlg::CTessiSettingDlg(CSettingHost* host, CWnd* parent)
    : CDialog(&kSettingTemplate, parent), m_host(host), m_language(host ? host->getLanguage() : nullptr) {}

// The video page's window goes first, while its parent still exists, and the dialog's own window
// after it. m_generalPage is not destroyed here.
CTessiSettingDlg::~CTessiSettingDlg() {
    if (m_videoPage && m_videoPage->m_hWnd) m_videoPage->DestroyWindow();
    if (m_hWnd) DestroyWindow();
}

BOOL CTessiSettingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    // The 44 units left at the bottom are for the Save and Cancel buttons. In a client area 300
    // high the tab ends at 256, and the buttons start at 268.
    m_tab.Create(WS_CHILD | WS_VISIBLE, CRect(8, 8, client.right - 8, client.bottom - 44), this, IDC_TAB);
    // m_videoPage must be set before Create, because the page's OnInitDialog calls
    // refreshVideoInputs here, and that fills the webcam list through m_videoPage.
    m_videoPage = std::make_unique<CTessiSettingVideoPage>(this, m_host, &m_tab);
    m_videoPage->Create(&kVideoPageTemplate, &m_tab);
    if (m_generalPage)
        m_tab.AddPage(textOf(m_language, L"MSG_GRAPHICBROWSER_TAB_GEN", L"General").c_str(), 0,
                      m_generalPage);
    m_tab.AddPage(textOf(m_language, L"MSG_GRAPHICBROWSER_TAB_VIDEO", L"Video", 0, 3).c_str(), 1,
                  m_videoPage.get());
    m_tab.SelectPage(1);
    loadLanguage();
    // Done last, so that nothing the pages do while being set up leaves Save enabled.
    if (CWnd* save = GetDlgItem(IDC_BUTTON_SAVE)) save->EnableWindow(FALSE);
    return TRUE;
}

void CTessiSettingDlg::loadLanguage() {
    SetWindowText(textOf(m_language, L"IDD_SETTING_DIALOG", L"Setting").c_str());
    // The defaults here are empty, so without a language object the calls are skipped and the
    // buttons keep their template captions.
    if (m_language) {
        SetDlgItemText(IDC_BUTTON_SAVE, textOf(m_language, L"IDC_BUTTON_SAVE", L"").c_str());
        SetDlgItemText(IDCANCEL, textOf(m_language, L"IDCANCEL", L"").c_str());
    }
}

void CTessiSettingDlg::enableSave() {
    if (CWnd* save = GetDlgItem(IDC_BUTTON_SAVE)) save->EnableWindow(TRUE);
}

bool CTessiSettingDlg::isSaveEnabled() const {
    const CWnd* save = GetDlgItem(IDC_BUTTON_SAVE);
    return save && ::IsWindowEnabled(save->m_hWnd);
}

// The host must refresh its list first, since the page then copies that list into its combo. The
// page pointer may still be null.
void CTessiSettingDlg::refreshVideoInputs() {
    if (m_host) m_host->refreshVideoInputList();
    if (m_videoPage) m_videoPage->loadVideoInputListOnControl();
    logDebug("Update VideoInputList");
}

// Modal; returns IDOK only if the user agrees, and updateInfoToConfig treats any other value as a
// refusal.
int CTessiSettingDlg::askHighResolution() {
    return ::MessageBoxW(m_hWnd, kHighResolutionWarning, L"Dova message", MB_OKCANCEL | MB_ICONWARNING);
}

// The order matters. A failed login stops everything before the other settings are touched, the
// pages then write to the config, and only after that is it saved. The host re-reads the language
// at the end, once applyLanguage has stored it.
void CTessiSettingDlg::OnSave() {
    if (m_generalPage) {
        if (!m_generalPage->apply()) return;  // the dialog stays open
        m_generalPage->applyLanguage();
    }
    if (m_videoPage) m_videoPage->updateInfoToConfig();
    if (m_host && m_host->getConfig()) m_host->getConfig()->save();
    if (m_generalPage && m_host) m_host->updateLanguageFromConfig(true);
    EndDialog(IDOK);
}

BOOL CTessiSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_BUTTON_SAVE && HIWORD(wParam) == BN_CLICKED) {
        OnSave();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CTessiSettingDlg::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F5) {
        refreshVideoInputs();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}
