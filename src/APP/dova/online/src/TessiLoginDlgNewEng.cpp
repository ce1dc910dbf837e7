/*
 * Shows the login dialog, sends the login to the content server and gets the engine started.
 * OnInitDialog attaches the controls, then calls connectionKnown at once or polls by timer until
 * the connection attempt is over; there the stored profile is filled in or the dialog goes
 * offline. A login passes through readLoginFields, submitLogin and acceptedLogin, after which a
 * timer leads to the engine thread or to closing. The engine thread reaches the window by posted
 * messages, and submitLogin joins its worker before it returns. As submitLogin serves messages
 * while waiting, its callers test m_ended afterwards.
 */
#include "online/TessiLoginDlgNewEng.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Unicode.h"
#include "online/OnlineHost.h"
#include "online/TessiClientProtocolManager.h"
#include "online/TessiHtmlCtrl.h"
#include "shell/DovaApp.h"
#include "shell/Log.h"
#include "shell/SkinLibrary.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"
#include "ui/ShellApi.h"
#include "ui/UiSystem.h"
#include "ui/WinApp.h"

namespace {

// Work of the engine-start thread that touches windows runs on the dialog's thread.
constexpr UINT kMsgEngineLoading = WM_APP + 21;
// engineThread leaves this message out once m_bStopThread is set, so a dialog being destroyed is
// not told to close.
constexpr UINT kMsgEngineReady = WM_APP + 22;

using D = CTessiLoginDlgNewEng;

// Used when the constructor is given no template. The dialog keeps the pointer, so the object has
// to be static; a template passed in its place needs the same ids, since OnInitDialog and
// skinButtons attach controls by id.
const DialogTemplate& loginTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Dova";
        d.cx = 540;
        d.cy = 475;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.fontFace = L"Arial";
        d.fontHeight = -11;
        d.items = {
            {L"Static", L"HMTL", D::IDC_HTML, 0, 0, 538, 320, 0},
            // The fields lie inside the group's frame, clear of its lines; the check box has
            // room around its box for the focus mark.
            {L"Button", L"", D::IDC_GROUP, 150, 322, 240, 122, BS_GROUPBOX},
            {L"Button", L"USERNAME", D::IDC_BTN_USERNAME, 160, 336, 80, 18, BS_OWNERDRAW},
            {L"ComboBox", L"", D::IDC_COMBO_USERNAME, 160, 354, 150, 120,
             CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP},
            {L"Button", L"PASSWORD", D::IDC_BTN_PASSWORD, 160, 376, 80, 18, BS_OWNERDRAW},
            {L"Edit", L"", D::IDC_EDIT_PASSWORD, 160, 394, 150, 20, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP,
             WS_EX_CLIENTEDGE},
            {L"Button", L"", D::IDC_CHECK_REMEMBERME, 158, 418, 18, 18, BS_AUTOCHECKBOX | WS_TABSTOP},
            // Tab goes through the fields in the order they are filled in, then to Login.
            {L"Button", L"&Login", D::IDC_BUTTON_LOGIN, 318, 354, 64, 20, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {L"Button", L"remember me", D::IDC_BTN_REMEMBERME, 178, 420, 90, 14, BS_OWNERDRAW},
            {L"Button", L"forget password", D::IDC_BTN_FORGOT, 280, 420, 100, 14, BS_OWNERDRAW},
            {L"Button", L"", D::IDC_BTN_GETUSERNAME, 400, 354, 120, 18, BS_OWNERDRAW},
            {L"Static", L"Loading ...", D::IDC_STATIC_STATUS, 10, 446, 520, 14, 0},
            {L"Edit", L"", D::IDC_EDIT_ERROR, 10, 322, 134, 60, ES_MULTILINE | ES_READONLY, 0},
            {L"Static", L"", D::IDC_STATIC_COPYRIGHT, 10, 460, 520, 14, 0},
            {L"Static", L"<b>User Name</b>", D::IDC_STATIC_USERNAME, 0, 0, 0, 0, 0},
            {L"Static", L"<b>Password</b>", D::IDC_STATIC_PASSWORD, 0, 0, 0, 0, 0},
            {L"Static", L"", D::IDC_STATIC_FORGOT, 0, 0, 0, 0, 0},
            {L"Button", L"Register", D::IDC_BUTTON_REGISTER, 0, 0, 0, 0, WS_DISABLED},
            {L"Button", L"Exit", D::IDC_BUTTON_EXIT, 0, 0, 0, 0, WS_DISABLED},
        };
        return d;
    }();
    return t;
}

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: an empty one matches at each
// position and the loop would not end.
void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
}

}  // namespace

dova::online::LoginCounters& CTessiLoginDlgNewEng::counters() {
    static dova::online::LoginCounters c;
    return c;
}

// A null template selects the built-in one, and a null owner leaves the dialog without a parent.
// The template is kept by pointer and has to outlive the dialog.
CTessiLoginDlgNewEng::CTessiLoginDlgNewEng(CDovaOnlineHost* owner, const DialogTemplate* tmpl)
    : CDialog(tmpl ? tmpl : &loginTemplate(), owner ? owner->getHostWindow() : nullptr),
      m_htmlCtrl(std::make_unique<CTessiHtmlCtrl>(owner)),
      m_pOwner(owner),
      m_errorBrush(RGB(255, 255, 255)) {}

CTessiLoginDlgNewEng::~CTessiLoginDlgNewEng() {
    // Set before the join: engineThread otherwise polls until the engine is ready, and destroying
    // the dialog would wait as long. The thread uses this object, so it has to be finished before
    // the members go.
    m_bStopThread = true;
    m_engineThread.reset();  // joins
}

BOOL CTessiLoginDlgNewEng::create() {
    return Create(m_pTemplate, m_pParentWnd);
}

CTessiLanguage* CTessiLoginDlgNewEng::language() const {
    return m_pOwner ? m_pOwner->getLanguage() : nullptr;
}

// Without an owner or a language object the caller's fallback is shown, which for some keys is an
// empty string.
std::wstring CTessiLoginDlgNewEng::text(const wchar_t* key, const wchar_t* fallback) const {
    CTessiLanguage* l = language();
    return l ? l->getText(key, fallback) : std::wstring(fallback);
}

CTessiClientProtocolManager* CTessiLoginDlgNewEng::manager() const {
    return m_pOwner ? m_pOwner->getProtocolManager() : nullptr;
}

// A missing owner or manager counts as not connected, which connectionKnown turns into offline
// mode.
bool CTessiLoginDlgNewEng::connected() const {
    return manager() && manager()->isConnected();
}

BOOL CTessiLoginDlgNewEng::OnInitDialog() {
    CDialog::OnInitDialog();
    m_comboUserName.SubclassDlgItem(IDC_COMBO_USERNAME, this);
    m_editPassword.SubclassDlgItem(IDC_EDIT_PASSWORD, this);
    m_checkRememberMe.SubclassDlgItem(IDC_CHECK_REMEMBERME, this);
    m_htmlUserName.SubclassDlgItem(IDC_STATIC_USERNAME, this);
    m_htmlPassword.SubclassDlgItem(IDC_STATIC_PASSWORD, this);
    m_htmlForgot.SubclassDlgItem(IDC_STATIC_FORGOT, this);
    // The three labels are attached above but not shown; the picture buttons stand in their place.
    // A derived dialog that wants Register and Exit has to show them after this method returns.
    for (int id :
         {IDC_STATIC_USERNAME, IDC_STATIC_PASSWORD, IDC_STATIC_FORGOT, IDC_BUTTON_REGISTER, IDC_BUTTON_EXIT})
        if (CWnd* c = GetDlgItem(id)) c->ShowWindow(SW_HIDE);
    m_comboUserName.LoadHistory(L"dovaClient", L"UserName", TRUE);
    logDebug("[CTessiLoginDlgNewEng::OnInitDialog()1]");
    if (CWnd* login = GetDlgItem(IDC_BUTTON_LOGIN)) login->EnableWindow(TRUE);
    m_comboUserName.LimitText(kMaxUserNameChars);
    if (const auto skin = skinLibrary().SkinWindowSetExW)
        if (CWnd* login = GetDlgItem(IDC_BUTTON_LOGIN))
            skin(login->GetSafeHwnd(), dova::skin::kOptionSkinButton, 2, 1, L"Res\\dova.urf", 0, 0);
    if (CWnd* get = GetDlgItem(IDC_BTN_GETUSERNAME)) get->ShowWindow(SW_HIDE);
    loadLanguage();
    skinButtons();
    // Comes after skinButtons, which may resize the labels to fit their pictures; the alignment
    // works from the final sizes.
    alignControls();
    clearError(true);
    // A single shot: OnTimer kills this timer at its first tick and then calls parkWindow.
    SetTimer(kTimerPark, 1000, nullptr);
    m_htmlCtrl->CreateOverControl(IDC_HTML, this);
    // The window shows at once: a connection still being made is waited for by a timer.
    m_bWaitingForConnection = manager() && manager()->isConnecting();
    if (m_bWaitingForConnection) {
        setStatus(text(L"MSG_LOGIN_CONNECTING", L"Connecting to the content server..."));
        SetTimer(kTimerConnecting, 50, nullptr);
    } else {
        connectionKnown();
    }
    SetForegroundWindow();
    logDebug("[CTessiLoginDlgNewEng::OnInitDialog() end]");
    return TRUE;
}

// Runs once the outcome of the connection attempt is settled, straight from OnInitDialog or later
// from the polling timer. Online it fills in the stored profile; offline it shows the reason and
// starts the engine without a login.
void CTessiLoginDlgNewEng::connectionKnown() {
    m_bWaitingForConnection = false;
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    m_bOffline = !connected();
    if (!m_bOffline && config) {
        logDebug("[CTessiLoginDlgNewEng::OnInitDialog()2]");
        CTessiConfigUserProfile* profile = config->getUserProfileSection();
        m_comboUserName.SetWindowText(profile->getUserName().c_str());
        m_checkRememberMe.SetCheck(profile->isRememberMe() ? BST_CHECKED : BST_UNCHECKED);
        if (profile->isRememberMe()) {
            // The field shows one blank per character; a login without touching it sends the stored one.
            m_sPasswordText = profile->getPassword();
            // Setting the text raises EN_CHANGE, and OnCommand would take the blanks for a typed
            // password without this flag. A stored password of 6 characters shows as 6 blanks.
            m_bSettingBlanks = true;
            m_editPassword.SetWindowText(std::wstring(m_sPasswordText.size(), L' ').c_str());
            m_bSettingBlanks = false;
            // From here passwordField returns the stored password, until a change by the user sets
            // the flag.
            m_bPasswordTouched = false;
        }
    }
    setStatus(text(L"MSG_LOGIN_READY_PLAY", L"Ready to play!"));
    if (m_bOffline) {
        logError("[CTessiLoginDlgNewEng] The content server cannot be reached: working offline");
        showError(text(L"MSG_LOGIN_SERVER_UNREACHABLE", L"The content server cannot be reached."));
        // No login is needed to go on offline: the fields are greyed and the engine starts after
        // the longer of the two delays.
        notifyInitEngine(false);
    }
    loadHtmlControl();
}

// Gives each owner-drawn button its five pictures from one skin section. A button whose id is not
// in the template is skipped, and one without a first picture keeps its template size.
void CTessiLoginDlgNewEng::skinButtons() {
    const struct {
        CPictureButton* button;
        int id;
        const wchar_t* section;
    } skins[] = {{&m_btnUserName, IDC_BTN_USERNAME, L"login_text_username"},
                 {&m_btnPassword, IDC_BTN_PASSWORD, L"login_text_password"},
                 {&m_btnRememberMe, IDC_BTN_REMEMBERME, L"login_text_rememberme"},
                 {&m_btnForgot, IDC_BTN_FORGOT, L"login_text_forgotpassword"},
                 {&m_btnGetUserName, IDC_BTN_GETUSERNAME, L"login_text_getusername"}};
    for (const auto& s : skins) {
        if (!s.button->SubclassDlgItem(s.id, this)) continue;
        const auto images = readSkinSection(s.section);
        s.button->SetImages(images[0].c_str(), images[1].c_str(), images[2].c_str(), images[3].c_str(),
                            images[4].c_str());
        if (!images[0].empty()) s.button->LoadImageAndResize(images[0].c_str());
    }
}

// Lines the controls up from their real rectangles, since pictures may have changed the sizes
// given in the template. Missing controls are passed over.
void CTessiLoginDlgNewEng::alignControls() {
    const auto rectOf = [this](int id, CRect& rc) {
        CWnd* c = GetDlgItem(id);
        if (!c) return false;
        c->GetWindowRect(&rc);
        ScreenToClient(&rc);
        return true;
    };
    // Each keeps its size: x or y < 0 keeps that coordinate.
    const auto moveTo = [this, &rectOf](int id, int x, int y) {
        CRect rc;
        if (!rectOf(id, rc)) return;
        GetDlgItem(id)->SetWindowPos(nullptr, x < 0 ? rc.left : x, y < 0 ? rc.top : y, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    CRect check, combo, login, forgot, label;
    // With this template's numbers the box has top 418 and height 18, and a label is 14 high: 418
    // + (18 - 14) / 2 = 420.
    if (rectOf(IDC_CHECK_REMEMBERME, check)) {
        // The labels beside the check box share its middle line.
        for (int id : {IDC_BTN_REMEMBERME, IDC_BTN_FORGOT})
            if (rectOf(id, label)) moveTo(id, -1, check.top + (check.Height() - label.Height()) / 2);
    }
    // Login changes its height on the page alone, so its right edge can still serve below; the
    // user-name label, the password label and the password field take the combo box's left edge.
    if (rectOf(IDC_COMBO_USERNAME, combo)) {
        moveTo(IDC_BUTTON_LOGIN, -1, combo.top);
        for (int id : {IDC_BTN_USERNAME, IDC_BTN_PASSWORD, IDC_EDIT_PASSWORD}) moveTo(id, combo.left, -1);
    }
    // Last, because it sets the label's right edge to that of Login. With the template's widths,
    // Login ends at 318 + 64 = 382 and a label 100 wide starts at 282.
    if (rectOf(IDC_BUTTON_LOGIN, login) && rectOf(IDC_BTN_FORGOT, forgot))
        moveTo(IDC_BTN_FORGOT, login.right - forgot.Width(), -1);
}

void CTessiLoginDlgNewEng::loadLanguage() {
    SetDlgItemText(IDC_STATIC_USERNAME, text(L"IDC_STATIC_USERNAME", L"<b>User Name</b>").c_str());
    SetDlgItemText(IDC_STATIC_PASSWORD, text(L"IDC_STATIC_PASSWORD", L"<b>Password</b>").c_str());
    SetDlgItemText(IDC_CHECK_REMEMBERME, text(L"IDC_CHECK_REMEMBERME", L"Remember me").c_str());
    SetDlgItemText(IDC_BUTTON_LOGIN, text(L"IDC_BUTTON_LOGIN", L"Login").c_str());
    const std::wstring copyright = text(L"IDC_STATIC_COPYRIGHT", L"");
    SetDlgItemText(IDC_STATIC_COPYRIGHT, copyright.c_str());
    logDebug("[CTessiLoginDlgNewEng::loadLanguage] load copyright:%s", narrow(copyright).c_str());
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    if (config) {
        // The language is appended straight to the configured address, which therefore has to end
        // so that "lang=" can follow. For the user-name address below, the "?" is added here
        // instead.
        m_sForgotPasswordUrl = config->getInfoSection()->getUrlForgotPassword() + L"lang=" +
                               std::to_wstring(config->m_language.getType());
        std::wstring forgot = text(L"IDC_STATIC_FORGOT_PASSWORD", L"");
        replaceAll(forgot, L"<url_dova_forgot_password>", m_sForgotPasswordUrl);
        SetDlgItemText(IDC_STATIC_FORGOT, forgot.c_str());
        m_sGetUserNameUrl = config->getInfoSection()->getUrlGetUsername() + L"?AppId=" +
                            config->getInfoSection()->getAppID() + L"&AppVersion=" + programVersion4();
    }
    // Only a first value: OnInitDialog replaces it if a connection is still being made.
    setStatus(text(L"MSG_LOGIN_READY_PLAY", L"Ready to play!"));
}

std::wstring CTessiLoginDlgNewEng::programVersion4() const {
    // "%d.%d.%d.%d": the program's three version numbers and its build number.
    std::wstring version = L"0.0.0", build;
    if (auto* app = dynamic_cast<CDovaApp*>(AfxGetApp())) {
        if (!app->getVersion().empty()) version = app->getVersion();
        build = app->getBuild();
    }
    // All digits of the build text are joined, wherever they stand, so "12-3" counts as 123.
    std::wstring number;
    for (wchar_t c : build)
        if (c >= L'0' && c <= L'9') number += c;
    // Converting to a number and back drops leading zeros. The digits have to fit an int, because
    // std::stoi throws when they do not.
    return version + L"." + (number.empty() ? L"0" : std::to_wstring(std::stoi(number)));
}

void CTessiLoginDlgNewEng::loadHtmlControl() {
    CTessiConfig* config = m_pOwner ? m_pOwner->getConfig() : nullptr;
    // Without a connection or a configuration no address can be used, so the first argument is
    // left empty and the page name is all that is passed on.
    if (!connected() || !config) {
        logDebug("[CTessiLoginDlgNewEng::loadHtmlControl] off-line mode");
        m_htmlCtrl->loadURL(CString(), CString(L"US_Login.html"), true);
        return;
    }
    // "%25" is the URL encoding of "%" and "%23" of "#", so the server decodes names such as
    // "%A_ID" and a closing "##". U_ID and S_ID are sent without a value.
    const std::wstring url =
        config->getInfoSection()->getUrlGate() + L"command=4&protocol=%25PROMOTION|%25A_ID=" +
        config->getInfoSection()->getAppID() + L"|%25U_ID=" + L"|%25S_ID=" + L"|%25LOC_ID=" +
        config->m_promotion.getId(CTessiConfigPromotion::Flash) + L"|%25PAGE=" + L"-2" + L"%23%23";
    logDebug("[CTessiLoginDlgNewEng::loadHtmlControl] on-line mode:%s", narrow(url).c_str());
    m_htmlCtrl->loadURL(CString(url.c_str()), CString(L"US_Login.html"), true);
}

std::wstring CTessiLoginDlgNewEng::userNameField() const {
    CString name;
    m_comboUserName.GetWindowText(name);
    return name.GetString();
}

// An untouched field holds blanks, so the stored password is returned in their place. Once the
// user has changed the field, the typed text counts, even if it is empty.
std::wstring CTessiLoginDlgNewEng::passwordField() const {
    if (!m_bPasswordTouched && !m_sPasswordText.empty()) return m_sPasswordText;
    return m_sTypedPassword;
}

// Returns true only with an owner, an enabled Login button and both fields filled, so callers may
// use m_pOwner without a test. An empty field gets the focus.
bool CTessiLoginDlgNewEng::readLoginFields(bool hideError, std::wstring& user, std::wstring& password) {
    clearError(hideError);
    CWnd* loginButton = GetDlgItem(IDC_BUTTON_LOGIN);
    // Login is greyed while submitLogin waits and serves messages; this test keeps a second login
    // from starting inside the first.
    if (!m_pOwner || !loginButton || !loginButton->IsWindowEnabled()) return false;
    user = userNameField();
    password = passwordField();
    if (user.empty()) {
        m_comboUserName.SetFocus();
        return false;
    }
    if (password.empty()) {
        m_editPassword.SetFocus();
        return false;
    }
    return true;
}

void CTessiLoginDlgNewEng::OnButtonLogin() {
    logDebug("[Event] CTessiLoginDlgNewEng::OnButtonLogin");
    std::wstring user, password;
    if (!readLoginFields(true, user, password)) return;
    // Refused before submitLogin, so it does not count as an attempt and nothing is sent or saved.
    if (user.find(L' ') != std::wstring::npos) {
        m_comboUserName.SetFocus();
        showError(m_pOwner->getLoginErrorText(1001));
        return;
    }
    int attempts = 0;
    std::wstring session;
    const int status = submitLogin(user, password, "CTessiLoginDlgNewEng", attempts, session);
    if (m_ended) return;  // the window was closed while the login waited
    bool accepted = status == 1000;
    if (!accepted) {
        // The count includes the try that has just failed, so the dialog ends at the first failure
        // counted above kMaxAttempts; a successful login is not held to the limit.
        if (attempts > kMaxAttempts) {
            AfxMessageBox(text(L"MSG_LOGIN_ANYMORE", L"").c_str());
            EndDialog(IDCANCEL);
            logError("[CTessiLoginDlgNewEng] Login failed many times");
            return;
        }
        // Here an outdated program is still let in, as if the status were 1000; other failures
        // show their message and leave the dialog open.
        if (status == 1006) {
            accepted = true;
        } else {
            const std::wstring message = loginErrorText(status);
            logError("[CTessiLoginDlgNewEng] iStatus: %d - sMsg: %s", status, narrow(message).c_str());
            showError(message);
            startWithoutLoginAfterSilence(status);
        }
    }
    acceptedLogin(accepted, user);
}

// Status 0 also comes back when there is no manager to ask, so the manager's own timeout flag is
// needed to tell silence from other causes.
void CTessiLoginDlgNewEng::startWithoutLoginAfterSilence(int status) {
    // A server that takes the login and never answers it is as good as none: at start-up the
    // program goes on without a login, as it does when the server cannot be reached.
    if (status != 0 || !m_bStartUp || !manager() || !manager()->lastRequestTimedOut()) return;
    logError("[CTessiLoginDlgNewEng] The content server did not answer the login: working offline");
    m_bOffline = true;
    notifyInitEngine(false);
}

// Uses m_pOwner without a test, so it may be called only after readLoginFields has succeeded.
std::wstring CTessiLoginDlgNewEng::loginErrorText(int status) const {
    if (status == 0 && manager() && manager()->lastRequestTimedOut())
        return text(L"MSG_LOGIN_SERVER_NO_ANSWER",
                    L"The content server did not answer. Please try again later.");
    return m_pOwner->getLoginErrorText(status);
}

// For a refused login this only writes the log line. An accepted name goes into the list before
// SaveHistory, so that the saved history includes it.
void CTessiLoginDlgNewEng::acceptedLogin(bool accepted, const std::wstring& user) {
    if (accepted) {
        m_comboUserName.AddString(user.c_str());
        m_comboUserName.SaveHistory(TRUE);
        m_pOwner->setLoggedInOnce();
        logDebug("[CTessiLoginDlgNewEng] Login successfully");
    }
    logDebug("[CTessiLoginDlgNewEng] login bresult:%d", accepted ? 1 : 0);
    if (!accepted) return;
    if (CTessiConfig* config = m_pOwner->getConfig()) config->save();
    setStatus(text(L"MSG_LOGIN_UPDATING", L""));
    // The first accepted login at start-up leads to the engine, whose ready message closes the
    // window later. With the flag cleared, a further login closes it directly.
    if (m_bStartUp) {
        m_bStartUp = false;
        notifyInitEngine(true);
    } else {
        SetTimer(kTimerClose, 2, nullptr);
    }
}

// Greying Login is also the lock against a second login, since readLoginFields and the Enter key
// both look at it. The forgotten-password button and Exit are not touched, so the window can still
// be left during a wait.
void CTessiLoginDlgNewEng::enableFields(bool enable) {
    for (int id :
         {IDC_BUTTON_LOGIN, IDC_BTN_REMEMBERME, IDC_COMBO_USERNAME, IDC_EDIT_PASSWORD, IDC_CHECK_REMEMBERME})
        if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable ? TRUE : FALSE);
}

// Starts a countdown, not the engine itself: OnTimer waits for 90 ticks, which at 50 ms each is
// about 4.5 seconds.
void CTessiLoginDlgNewEng::notifyInitEngine(bool runAtOnce) {
    enableFields(false);
    logDebug("[CTessiLoginDlgNewEng] Notifying InitEngine ...");
    SetTimer(kTimerEngine, runAtOnce ? 1 : 50, nullptr);
}

// The pointer stays set after the thread has finished, so one dialog starts the engine thread once
// at most.
void CTessiLoginDlgNewEng::startEngineThread() {
    if (m_engineThread) return;
    m_engineThread = std::make_unique<dova::ThreadOwner>();
    m_engineThread->start([this] { engineThread(); });
}

// Runs on its own thread and therefore posts messages instead of changing controls. Without an
// owner it skips the request and the wait and reports ready at once.
void CTessiLoginDlgNewEng::engineThread() {
    m_bInitializing = true;
    PostMessage(kMsgEngineLoading);
    if (m_pOwner) m_pOwner->requestEngineStart();
    // Polling every 100 ms also bounds how long the destructor's join waits once this loop is
    // running.
    while (m_pOwner && !m_pOwner->isEngineReady() && !m_bStopThread)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!m_bStopThread) PostMessage(kMsgEngineReady);
}

BOOL CTessiLoginDlgNewEng::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == kMsgEngineLoading) {
        setStatus(text(L"IDC_STATIC_LOADING", L""));
        return TRUE;
    }
    // Back on the dialog's thread, where controls may be changed; engineReadyClose then sets the
    // timer that ends the dialog with IDOK.
    if (message == kMsgEngineReady) {
        enableFields(true);
        m_bInitializing = false;
        setStatus(text(L"MSG_LOGIN_READY_PLAY", L"Ready to play!"));
        engineReadyClose();
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CTessiLoginDlgNewEng::engineReadyClose() {
    SetTimer(kTimerClose, 2, nullptr);
}

void CTessiLoginDlgNewEng::OnTimer(UINT_PTR id) {
    if (id == kTimerEngine) {
        // The count lives in loginCounters() and is not set back here: if it already stands at 90
        // or more, the first tick starts the engine.
        if (++loginCounters().engineTicks >= 90) {
            KillTimer(kTimerEngine);
            startEngineThread();
        }
        return;
    }
    if (id == kTimerClose) {
        // Killed first so that the timer cannot fire again while the dialog is being taken down.
        KillTimer(kTimerClose);
        EndDialog(IDOK);
        return;
    }
    if (id == kTimerConnecting) {
        // Polled every 50 ms. When the attempt is over, whether it succeeded or failed, the timer
        // stops and the waiting flag lets connectionKnown run once.
        if (manager() && manager()->isConnecting()) return;
        KillTimer(kTimerConnecting);
        if (m_bWaitingForConnection) connectionKnown();
        return;
    }
    if (id == kTimerPark) {
        KillTimer(kTimerPark);
        if (m_pOwner) m_pOwner->parkWindow(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return;
    }
    CDialog::OnTimer(id);
}

BOOL CTessiLoginDlgNewEng::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // The second of two quick clicks can arrive as a double click, so both codes count as a login.
    if (id == IDC_BUTTON_LOGIN && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        OnButtonLogin();
        return TRUE;
    }
    if (id == IDC_EDIT_PASSWORD && code == EN_CHANGE) {
        // Changes made by connectionKnown are ignored. A change by the user replaces the stored
        // password for this login, as passwordField then returns the typed text.
        if (!m_bSettingBlanks) {
            CString typed;
            m_editPassword.GetWindowText(typed);
            m_sTypedPassword = typed.GetString();
            m_bPasswordTouched = true;
        }
        return TRUE;
    }
    // After a name is picked from the list its text is selected whole, so typing replaces it.
    if (id == IDC_COMBO_USERNAME && code == CBN_CLOSEUP) {
        m_comboUserName.SetFocus();
        m_comboUserName.SetEditSel(0, -1);
        return TRUE;
    }
    if (code == BN_CLICKED) {
        switch (id) {
            case IDC_BTN_FORGOT:
                ShellExecuteW(GetSafeHwnd(), L"Open", m_sForgotPasswordUrl.c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL);
                clearError(true);
                return TRUE;
            case IDC_BTN_GETUSERNAME:
                logDebug("[CTessiLoginDlgNewEng::OnButtonGetadovausername] open register url: %s",
                         narrow(m_sGetUserNameUrl).c_str());
                ShellExecuteW(GetSafeHwnd(), L"Open", m_sGetUserNameUrl.c_str(), nullptr, nullptr,
                              SW_SHOWNORMAL);
                clearError(true);
                return TRUE;
            case IDC_BUTTON_REGISTER:
                logDebug("[Event] CTessiLoginDlgNewEng::OnRegister");
                ShellExecuteW(GetSafeHwnd(), L"Open", L"DovaRegister.exe", nullptr, nullptr, SW_SHOWNORMAL);
                return TRUE;
            // The caption is a button separate from the check box, so a click on it has to toggle
            // the box by hand.
            case IDC_BTN_REMEMBERME:
                m_checkRememberMe.SetCheck(m_checkRememberMe.GetCheck() == BST_CHECKED ? BST_UNCHECKED
                                                                                       : BST_CHECKED);
                return TRUE;
            case IDC_BUTTON_EXIT:
                OnCancel();
                return TRUE;
            default:
                break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CTessiLoginDlgNewEng::PreTranslateMessage(MSG* msg) {
    // Enter logs in (while Login is enabled) and never reaches OnOK.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        // Enter is swallowed even when Login is greyed; passed on, it could reach OnOK, which
        // closes the dialog with IDOK as if a login had succeeded.
        CWnd* login = GetDlgItem(IDC_BUTTON_LOGIN);
        if (login && login->IsWindowEnabled()) OnButtonLogin();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CTessiLoginDlgNewEng::OnOK() {
    EndDialog(IDOK);
}

// The question depends on m_bOpenedAtStartUp and not on m_bStartUp, which acceptedLogin clears, so
// a dialog opened at start-up still asks after a login.
void CTessiLoginDlgNewEng::OnCancel() {
    logDebug("[Event] CTessiLoginDlgNewEng::OnCancel");
    if (!m_bOpenedAtStartUp) {
        EndDialog(IDCANCEL);
        return;
    }
    if (AfxMessageBox(text(L"MSG_TESSI_CLOSE", L"Do you want to exit dova?").c_str(),
                      MB_YESNO | MB_ICONQUESTION) == IDYES)
        EndDialog(IDCANCEL);
}

// Tested by control id, because a read-only edit asks for its colours as a static control does.
// The brush is a member, so it stays valid while the control paints with it.
HBRUSH CTessiLoginDlgNewEng::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) {
    if (wnd && wnd->GetDlgCtrlID() == IDC_EDIT_ERROR && dc) {
        dc->SetTextColor(RGB(255, 0, 0));
        return static_cast<HBRUSH>(m_errorBrush.GetSafeHandle());
    }
    return CDialog::OnCtlColor(dc, wnd, ctlType);
}

// The text is kept in m_sError as well, so errorText does not depend on the control.
void CTessiLoginDlgNewEng::showError(const std::wstring& message) {
    m_sError = message;
    SetDlgItemText(IDC_EDIT_ERROR, message.c_str());
    if (CWnd* box = GetDlgItem(IDC_EDIT_ERROR)) box->ShowWindow(SW_SHOW);
}

// With hide false the box is emptied but stays on screen.
void CTessiLoginDlgNewEng::clearError(bool hide) {
    m_sError.clear();
    SetDlgItemText(IDC_EDIT_ERROR, L"");
    if (hide)
        if (CWnd* box = GetDlgItem(IDC_EDIT_ERROR)) box->ShowWindow(SW_HIDE);
}

// The two leading blanks become part of the control's text, and statusText returns them too.
void CTessiLoginDlgNewEng::setStatus(const std::wstring& status) {
    SetDlgItemText(IDC_STATIC_STATUS, (L"  " + status).c_str());
}

std::wstring CTessiLoginDlgNewEng::errorText() const {
    return m_sError;
}

std::wstring CTessiLoginDlgNewEng::statusText() const {
    CString s;
    GetDlgItemText(IDC_STATIC_STATUS, s);
    return s.GetString();
}

// Saves the fields to the profile, counts the attempt and sends the login from a worker thread.
// Returns the server's status, -3 for a password that is too long, or 0 without a manager.
// Messages are handled inside this call, so timers, clicks and closing can all take effect before
// it returns; callers must test m_ended before using the window. m_pOwner must not be null.
int CTessiLoginDlgNewEng::submitLogin(const std::wstring& user, const std::wstring& password, const char* who,
                                      int& attempts, std::wstring& session) {
    CTessiConfig* config = m_pOwner->getConfig();
    if (config) {
        CTessiConfigUserProfile* profile = config->getUserProfileSection();
        profile->setUserName(user);
        profile->setPassword(password);
        profile->setRememberMe(m_checkRememberMe.GetCheck() == BST_CHECKED);
    }
    // Counted before anything is sent, so an attempt that is too long or goes unanswered counts
    // too.
    attempts = ++loginCounters().attempts;
    CTessiClientProtocolManager* server = manager();
    if (config) config->save();
    // 1023 characters is the longest password sent. A longer one still lets the worker make the
    // connection, but no login command follows.
    const bool tooBig = password.size() >= 1024;
    const std::wstring appId = config ? config->getInfoSection()->getAppID() : L"";
    // The connection and the request run on a worker while this thread keeps serving the
    // windows: a server that accepts but never answers must not freeze them. Closing the
    // window ends the wait.
    std::atomic<bool> done{false};
    int status = 0;
    // Must come before the message loop below, which would otherwise deliver another click on
    // Login into this same method.
    enableFields(false);
    // The fields are greyed while the answer is awaited: the status line says why.
    const std::wstring statusBefore = statusText();
    setStatus(text(L"MSG_LOGIN_WAITING_SERVER", L"Waiting for the content server to answer..."));
    // The worker uses this method's locals by reference, so no path may return before the join.
    std::thread worker([&] {
        if (server && !server->isConnected()) server->initialize();
        if (server && !tooBig) status = server->sendLoginCmd(appId, user, password, &session);
        // Set last, after status and session have been written; the waiting loop ends on it.
        done = true;
    });
    while (!done) {
        // Again each round: the request may not have begun waiting when the window closed.
        if (m_ended && server) server->cancelWaits(false);
        // Sleeps only when no message was waiting, which keeps the window responsive without a
        // busy loop.
        if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    // After the window has ended its controls are left alone. Otherwise the fields are usable
    // again, and notifyInitEngine greys them once more if the engine is to start.
    if (!m_ended) {
        enableFields(true);
        // Written directly, not through setStatus, which would put two more blanks in front of a
        // text that already has them.
        SetDlgItemText(IDC_STATIC_STATUS, statusBefore.c_str());
    }
    if (tooBig) {
        logError("[%s] Password len is too big!", who);
        return -3;
    }
    if (!server) return 0;
    logDebug("[%s] iStatus: %d - SessionID: %s", who, status, maskSecret(session).c_str());
    return status;
}
