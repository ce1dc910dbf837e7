// The login window the main window runs modally at start-up: the login page at the
// top, user name (with history), password, remember-me and Login. A login is sent
// through the protocol manager; an accepted one (or, without a server connection,
// the engine start on its own) ends the window with IDOK once the engine is ready.
// IDCANCEL: the user quit, or more than 100 attempts failed.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/ThreadOwner.h"
#include "controls/HistoryCombo.h"
#include "controls/PictureButton.h"
#include "ui/Afx.h"

class CDovaOnlineHost;
class CTessiClientProtocolManager;
class CTessiHtmlCtrl;
class CTessiLanguage;

namespace dova::online {
// Process-wide counters of one login window class (never reset): login attempts and
// engine-start timer ticks.
struct LoginCounters {
    std::atomic<int> attempts{0};
    std::atomic<int> engineTicks{0};
};
}  // namespace dova::online

class CTessiLoginDlgNewEng : public CDialog {
public:
    static constexpr int IDD = 185;
    static constexpr int IDC_HTML = 1066;
    static constexpr int IDC_COMBO_USERNAME = 1022;
    static constexpr int IDC_EDIT_PASSWORD = 1060;
    static constexpr int IDC_CHECK_REMEMBERME = 1037;
    static constexpr int IDC_BUTTON_LOGIN = 1000;
    static constexpr int IDC_BTN_USERNAME = 1131;
    static constexpr int IDC_BTN_PASSWORD = 1134;
    static constexpr int IDC_BTN_REMEMBERME = 1133;
    static constexpr int IDC_BTN_FORGOT = 1135;
    static constexpr int IDC_BTN_GETUSERNAME = 1148;
    static constexpr int IDC_STATIC_STATUS = 1056;
    static constexpr int IDC_EDIT_ERROR = 1108;
    static constexpr int IDC_STATIC_COPYRIGHT = 1033;
    static constexpr int IDC_STATIC_USERNAME = 1005;
    static constexpr int IDC_STATIC_PASSWORD = 1007;
    static constexpr int IDC_STATIC_FORGOT = 1091;
    static constexpr int IDC_BUTTON_REGISTER = 1124;
    static constexpr int IDC_BUTTON_EXIT = 1123;
    static constexpr int IDC_GROUP = 1088;
    static constexpr UINT_PTR kTimerEngine = 1001;
    static constexpr UINT_PTR kTimerClose = 1003;
    static constexpr UINT_PTR kTimerPark = 1009;
    static constexpr UINT_PTR kTimerConnecting = 1011;  // polls a connection being made
    static constexpr int kMaxUserNameChars = 32;
    static constexpr int kMaxAttempts = 100;

    explicit CTessiLoginDlgNewEng(CDovaOnlineHost* owner, const DialogTemplate* tmpl = nullptr);
    ~CTessiLoginDlgNewEng() override;

    // The owner sets it for the login at start-up, before DoModal.
    void setStartUp(bool startUp) { m_bStartUp = m_bOpenedAtStartUp = startUp; }
    bool isStartUp() const { return m_bStartUp; }
    // Modeless creation (tests); the owner runs DoModal.
    BOOL create();
    // IDOK / IDCANCEL once ended (also for a modeless window), else -1.
    int endResult() const { return m_ended ? m_nModalResult : -1; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlType) override;

    void loadLanguage();
    void loadHtmlControl();
    virtual void OnButtonLogin();
    // Disables the fields and starts the engine-start timer (1 ms at once, else 50 ms).
    virtual void notifyInitEngine(bool runAtOnce);

    // The error box's text ("" while cleared) and the status line.
    std::wstring errorText() const;
    std::wstring statusText() const;
    const std::wstring& forgotPasswordUrl() const { return m_sForgotPasswordUrl; }
    const std::wstring& getUserNameUrl() const { return m_sGetUserNameUrl; }
    bool isOffline() const { return m_bOffline; }
    // True while the window waits for the connection the owner started.
    bool isWaitingForConnection() const { return m_bWaitingForConnection; }
    CTessiHtmlCtrl* htmlCtrl() const { return m_htmlCtrl.get(); }

    static dova::online::LoginCounters& counters();
    // The counters of this window class.
    virtual dova::online::LoginCounters& loginCounters() const { return counters(); }

protected:
    // Stores the typed account in the settings, counts the attempt, connects when
    // needed and sends the login; the server status, or -3 for a password too long.
    int submitLogin(const std::wstring& user, const std::wstring& password, const char* who, int& attempts,
                    std::wstring& session);
    void showError(const std::wstring& text);
    void clearError(bool hide);
    void setStatus(const std::wstring& text);
    void enableFields(bool enable);
    void startEngineThread();
    bool engineThreadHeld() const { return m_engineThread != nullptr; }
    void engineThread();
    virtual void engineReadyClose();
    void acceptedLogin(bool accepted, const std::wstring& user);
    // After a start-up login the server took and never answered (`status` 0, the wait given
    // up): the engine starts on its own, as offline.
    void startWithoutLoginAfterSilence(int status);
    // Clears the message and reads both fields; false (focus on the empty field) when
    // there is nothing to send or the login button is not usable.
    bool readLoginFields(bool hideError, std::wstring& user, std::wstring& password);
    std::wstring userNameField() const;
    // The typed password, or the remembered one while the field was not touched.
    std::wstring passwordField() const;
    std::wstring text(const wchar_t* key, const wchar_t* fallback) const;
    std::wstring programVersion4() const;
    CTessiLanguage* language() const;
    CTessiClientProtocolManager* manager() const;
    bool connected() const;

    CHistoryCombo m_comboUserName;
    CStatic m_htmlUserName, m_htmlPassword, m_htmlForgot;
    CButton m_checkRememberMe;
    CEdit m_editPassword;
    std::wstring m_sPasswordText;  // the remembered password while the field shows blanks
    std::unique_ptr<CTessiHtmlCtrl> m_htmlCtrl;
    CDovaOnlineHost* m_pOwner;
    bool m_bStartUp = false;
    // The start-up login stands before the program: closing it asks whether to exit. One
    // opened later (the browser's Update) only closes, leaving the program as it was.
    bool m_bOpenedAtStartUp = false;
    std::atomic<bool> m_bInitializing{false};
    std::wstring m_sTypedPassword;
    bool m_bPasswordTouched = false;
    bool m_bSettingBlanks = false;
    std::unique_ptr<dova::ThreadOwner> m_engineThread;
    std::atomic<bool> m_bStopThread{false};
    std::wstring m_sForgotPasswordUrl;
    std::wstring m_sGetUserNameUrl;
    bool m_bOffline = false;
    std::wstring m_sError;
    CBrush m_errorBrush;
    // Captions and links drawn from the skin file's sections (a plain placeholder without images).
    CPictureButton m_btnUserName, m_btnPassword, m_btnRememberMe, m_btnForgot, m_btnGetUserName;
    void skinButtons();
    void alignControls();
    // Online: the remembered account in the fields and the server's page; offline: the user
    // is told, the cached page shows and the engine starts on its own.
    void connectionKnown();
    // The text of a refused login's status (a server that took the request and never
    // answered has its own).
    std::wstring loginErrorText(int status) const;
    bool m_bWaitingForConnection = false;
};
