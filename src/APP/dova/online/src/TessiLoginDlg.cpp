/*
 * Runs the login dialog in a second layout on top of CTessiLoginDlgNewEng, with a template of its
 * own, visible Register and Exit buttons, and separate handling of login results and timers. A
 * login goes through the base class's readLoginFields and submitLogin; an accepted one starts the
 * engine through a tick-counting timer or closes the window through a short one. submitLogin
 * serves window messages while it waits, so the dialog can end inside that call and m_ended is
 * tested before a control is touched again. Commands and timers not handled here go on to the base
 * class.
 */
#include "online/TessiLoginDlg.h"

#include "base/Unicode.h"
#include "online/OnlineHost.h"
#include "online/TessiClientProtocolManager.h"
#include "shell/Log.h"
#include "shell/TessiConfig.h"
#include "shell/Utilities.h"
#include "ui/ShellApi.h"

namespace {

using D = CTessiLoginDlgNewEng;

// Built once and kept in a static, because the dialog holds on to the pointer it is given. The
// zero-size items are needed too: the base class's OnInitDialog and skinButtons attach their
// member controls to those ids.
const DialogTemplate& classicTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Dova";
        d.cx = 540;
        d.cy = 462;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.fontFace = L"Arial";
        d.fontHeight = -11;
        d.items = {
            {L"Static", L"HMTL", D::IDC_HTML, 0, 0, 538, 300, 0},
            {L"Edit", L"", D::IDC_EDIT_ERROR, 10, 310, 250, 100, ES_MULTILINE | ES_READONLY, 0},
            {L"Button", L"", D::IDC_GROUP, 270, 306, 260, 120, BS_GROUPBOX},
            {L"Button", L"USERNAME", D::IDC_BTN_USERNAME, 280, 318, 80, 18, BS_OWNERDRAW},
            {L"ComboBox", L"", D::IDC_COMBO_USERNAME, 280, 336, 160, 120,
             CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP},
            {L"Button", L"&Login", D::IDC_BUTTON_LOGIN, 448, 336, 70, 20, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {L"Button", L"PASSWORD", D::IDC_BTN_PASSWORD, 280, 358, 80, 18, BS_OWNERDRAW},
            {L"Edit", L"", D::IDC_EDIT_PASSWORD, 280, 376, 160, 20, ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP,
             WS_EX_CLIENTEDGE},
            {L"Button", L"", D::IDC_CHECK_REMEMBERME, 280, 400, 14, 14, BS_AUTOCHECKBOX | WS_TABSTOP},
            {L"Button", L"remember me", D::IDC_BTN_REMEMBERME, 296, 400, 90, 14, BS_OWNERDRAW},
            {L"Button", L"forget password", D::IDC_BTN_FORGOT, 400, 400, 110, 14, BS_OWNERDRAW},
            {L"Button", L"Register", D::IDC_BUTTON_REGISTER, 280, 430, 90, 22, WS_TABSTOP},
            {L"Button", L"Exit", D::IDC_BUTTON_EXIT, 440, 430, 90, 22, WS_TABSTOP},
            {L"Static", L"Loading ...", D::IDC_STATIC_STATUS, 10, 414, 250, 14, 0},
            {L"Static", L"", D::IDC_STATIC_COPYRIGHT, 10, 440, 250, 14, 0},
            {L"Static", L"<b>User Name</b>", D::IDC_STATIC_USERNAME, 0, 0, 0, 0, 0},
            {L"Static", L"<b>Password</b>", D::IDC_STATIC_PASSWORD, 0, 0, 0, 0, 0},
            {L"Static", L"", D::IDC_STATIC_FORGOT, 0, 0, 0, 0, 0},
            {L"Button", L"", D::IDC_BTN_GETUSERNAME, 0, 0, 0, 0, BS_OWNERDRAW},
        };
        return d;
    }();
    return t;
}

std::string narrow(const std::wstring& text) {
    return toNarrowString(text);
}

// The server's text for an outdated program is opened only as one web address.
bool isSingleWebAddress(const std::wstring& text) {
    // Searching back from position 0 can match at the start alone, so an address further on in a
    // message does not count.
    if (text.rfind(L"http://", 0) != 0 && text.rfind(L"https://", 0) != 0) return false;
    for (wchar_t c : text)
        if (c <= L' ' || c == 0x7f || c == L'"' || c == L'<' || c == L'>') return false;
    return text.size() > 8;
}

}  // namespace

// The static outlives the dialog object, so attempts and engine ticks carry on into the next
// dialog of this class. The base class keeps a separate set.
dova::online::LoginCounters& CTessiLoginDlg::counters() {
    static dova::online::LoginCounters c;
    return c;
}

CTessiLoginDlg::CTessiLoginDlg(CDovaOnlineHost* owner) : CTessiLoginDlgNewEng(owner, &classicTemplate()) {}

BOOL CTessiLoginDlg::OnInitDialog() {
    CTessiLoginDlgNewEng::OnInitDialog();
    // The base call above hides both buttons, so showing them has to come after it.
    for (int id : {IDC_BUTTON_REGISTER, IDC_BUTTON_EXIT})
        if (CWnd* c = GetDlgItem(id)) {
            c->ShowWindow(SW_SHOW);
            c->EnableWindow(TRUE);
        }
    // Asked for after the base call, in which loadLanguage builds the user-name address; an
    // address set earlier is kept.
    if (m_sRegisterUrl.empty()) m_sRegisterUrl = getUserNameUrl();
    return TRUE;
}

// Unlike the base version, this one lets a blank in the user name through, treats status 1006 as a
// failure, and does not go on offline when the server stays silent.
void CTessiLoginDlg::OnButtonLogin() {
    logDebug("[Event] CTessiLoginDlg::OnButtonLogin");
    std::wstring user, password;
    if (!readLoginFields(false, user, password)) return;
    CTessiConfig* config = m_pOwner->getConfig();
    int attempts = 0;
    std::wstring session;
    const int status = submitLogin(user, password, "CTessiLoginDlg", attempts, session);
    if (m_ended) return;  // the window was closed while the login waited
    const bool accepted = status == 1000;
    if (!accepted) {
        // submitLogin counts the try before sending it, and the limit is looked at after a failure
        // alone: an accepted login passes whatever the count, while a failure counted as
        // kMaxAttempts + 1 ends the dialog.
        if (attempts > kMaxAttempts) {
            AfxMessageBox(text(L"MSG_LOGIN_ANYMORE", L"").c_str());
            EndDialog(IDCANCEL);
            logError("[CTessiLoginDlg] Login failed many times");
            return;
        }
        showError(loginErrorText(status));
        // With status 1006, session is read as the server's text about the outdated program, not
        // as a session ID.
        if (status == 1006 && session.find(L"http://") != std::wstring::npos) {
            if (isSingleWebAddress(session)) {
                logDebug("[CTessiLoginDlg] _INCORRECT_VERSION, open url:%s", narrow(session).c_str());
                ShellExecuteW(GetSafeHwnd(), L"Open", session.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            } else {
                logError("[CTessiLoginDlg] _INCORRECT_VERSION, not an address: %s", narrow(session).c_str());
            }
        }
    } else {
        m_comboUserName.AddString(user.c_str());
        m_comboUserName.SaveHistory(TRUE);
        m_pOwner->setLoggedInOnce();
        logDebug("[CTessiLoginDlg] Login successfully");
    }
    logDebug("[CTessiLoginDlg] login bresult:%d", accepted ? 1 : 0);
    if (!accepted) return;
    // submitLogin saved the profile before it sent the request; this second save stores what has
    // changed in the configuration since.
    if (config) config->save();
    setStatus(text(L"MSG_LOGIN_UPDATING", L""));
    // At start-up the window stays open until the engine is ready. The flag is cleared so that a
    // later login in the same dialog just closes it.
    if (m_bStartUp) {
        m_bStartUp = false;
        logDebug("[CTessiLoginDlg::OnButtonLogin] notifyInitEngine");
        notifyInitEngine(true);
    } else {
        SetTimer(kTimerClose, 2, nullptr);
    }
}

void CTessiLoginDlg::notifyInitEngine(bool runAtOnce) {
    enableFields(false);
    logDebug("[CTessiLoginDlg::notifyInitEngine] Notifying InitEngine bRunAtOnce:%d...", runAtOnce ? 1 : 0);
    // OnTimer acts on the 90th tick, so 25 ms per tick gives about 2.25 seconds, and 1 ms runs as
    // fast as timers are delivered.
    SetTimer(kTimerEngine, runAtOnce ? 1 : 25, nullptr);
}

void CTessiLoginDlg::OnTimer(UINT_PTR id) {
    if (id == kTimerEngine) {
        if (++loginCounters().engineTicks > 89) {
            // Stopped before the message box, which serves timers while it is open and would let
            // this branch run again.
            KillTimer(kTimerEngine);
            if (!engineThreadHeld()) {
                if (m_bOffline)
                    AfxMessageBox(text(L"MSG_OFFLINE_MODE_CHINESE_REMINDER",
                                       L"Can't connect to Dova Server, enter OFFLine mode!")
                                      .c_str());
                startEngineThread();
            }
        }
        return;
    }
    if (id == kTimerClose) {
        logDebug("CTessiLoginDlg::OnTimer ID_TIMER_CLOSE");
        KillTimer(kTimerClose);
        logDebug("CTessiLoginDlg::OnTimer ID_TIMER_CLOSE enddlalog");
        EndDialog(IDOK);
        return;
    }
    if (id == 1010) {
        KillTimer(1010);
        return;
    }
    CTessiLoginDlgNewEng::OnTimer(id);
}

// Closing goes through the timer, so EndDialog runs from OnTimer after the caller has finished its
// own work.
void CTessiLoginDlg::engineReadyClose() {
    logDebug("[CTessiLoginDlg::onInitTessiThread] notifyClose");
    SetTimer(kTimerClose, 2, nullptr);
}

// Register opens a web address here, while the base class starts a program for the same id;
// returning TRUE keeps the base handler from running as well.
BOOL CTessiLoginDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == IDC_BUTTON_REGISTER) {
            logDebug("[CTessiLoginDlgNewEng::OnButtonGetadovausername] open register url: %s",
                     narrow(m_sRegisterUrl).c_str());
            ShellExecuteW(GetSafeHwnd(), L"Open", m_sRegisterUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            clearError(true);
            return TRUE;
        }
        if (id == IDC_BTN_FORGOT) {
            ShellExecuteW(GetSafeHwnd(), L"Open", forgotPasswordUrl().c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            return TRUE;
        }
    }
    return CTessiLoginDlgNewEng::OnCommand(wParam, lParam);
}
