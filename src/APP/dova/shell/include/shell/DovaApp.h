// The main program's application object. InitInstance makes sure only one
// copy runs ("dova_mutex"), creates "Logs", starts the window skin (the skin
// library's start fails: "load skin failed. Res\dova.urf" is shown), reads the program's own
// version record, builds the main window through the factory, checks the
// DirectX version, sets the registry root "Quandel", holds the lock "dova"
// while the main window runs modally and always returns FALSE. Every message
// box of the program gets its caption from the language text
// "MSG_TITLE_MSGBOX". The main window itself (a dialog with its language
// object) is made by the factory the program installs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/SingleInstance.h"
#include "shell/TessiLanguage.h"
#include "shell/VersionInfoReader.h"
#include "ui/Afx.h"
#include "ui/WinApp.h"

// What the factory hands over: the main window and its language object.
struct DovaMainWindow {
    std::unique_ptr<CDialog> dialog;
    CTessiLanguage* language = nullptr;
};
using DovaMainWindowFactory = std::function<DovaMainWindow()>;

// The DirectX warning (dialog 159): a text line (1093) and OK.
class CCheckDirectXDlg : public CDialog {
public:
    static constexpr int IDD = 159;
    static constexpr int IDC_TEXT = 1093;
    CCheckDirectXDlg();
    void setText(const std::wstring& text) { m_text = text; }
    const std::wstring& text() const { return m_text; }
    BOOL OnInitDialog() override;

private:
    std::wstring m_text;
};

class CDovaApp : public CWinApp {
public:
    CDovaApp();
    ~CDovaApp() override;

    BOOL InitInstance() override;
    int DoMessageBox(const wchar_t* prompt, UINT type, UINT helpId) override;

    // "2.2.6" and "build   36" from the version record; empty when it could not be read.
    std::wstring getVersion() const { return m_version; }
    std::wstring getBuild() const { return m_build; }

    static void setMainWindowFactory(DovaMainWindowFactory factory);
    // Test seam: the file whose version record is read (default: the program itself).
    void setModulePathForVersion(const std::wstring& path) { m_versionSource = path; }
    // Test seam: how the DirectX warning is shown (default: modally).
    void setDirectXWarningShow(std::function<void(CCheckDirectXDlg&)> show) {
        m_showWarning = std::move(show);
    }

private:
    // Starts the window skin "Res\\dova.urf"; "load skin failed. ..." when it cannot.
    void startSkin();
    bool readOwnVersion();
    // False when the program must end after the warning.
    bool checkDirectX();

    std::wstring m_modulePath;
    int m_major = 0, m_minor = 0, m_patch = 0, m_buildNumber = 0;
    std::wstring m_version, m_build;
    CVersionInfoReader m_versionReader;
    std::wstring m_versionSource;
    std::function<void(CCheckDirectXDlg&)> m_showWarning;
};

namespace dova::shell {
// Reads "InstalledVersion", "SDKVersion" and "Version" in this order into one
// buffer of 260 characters: each query after the first passes the size the
// previous one left, so the last value that exists and fits wins.
// `query` behaves like RegQueryValueExW on the opened key.
using RegistryQuery = std::function<LONG(const wchar_t* name, DWORD* type, BYTE* data, DWORD* size)>;
std::wstring readDirectXVersion(const RegistryQuery& query);
// The rule of the check: empty, or not lower than "4.09.00.0902" character by character.
bool directXVersionPasses(const std::wstring& version);
}  // namespace dova::shell
