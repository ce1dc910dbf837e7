// The class library's application object, as much of it as a dialog-based
// program needs: InitInstance, the program's message boxes (AfxMessageBox is
// routed to DoMessageBox of the one application object), the registry root
// and profile values. Profile values live in the registry layer under
// HKEY_CURRENT_USER "Software\<registry key>\<application name>\<section>"
// once SetRegistryKey was called, else in "<application name>.ini" in the
// application root. One application object per process; it registers itself
// on construction (AfxGetApp) and leaves on destruction.
#pragma once

#include "mfc/CString.h"
#include "ui/WinUser.h"

class CWnd;

class CWinApp {
public:
    // Null name: the executable's name without extension.
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The program's start; FALSE ends the program without a message loop.
    virtual BOOL InitInstance();
    // Runs the message loop of the thread until WM_QUIT (after an InitInstance that returned TRUE).
    virtual int Run();
    virtual int ExitInstance();
    // Shows one of the program's message boxes: modeless windows of the
    // program are disabled meanwhile, an exclamation icon is added to OK,
    // OK/Cancel, Yes/No and Yes/No/Cancel boxes without an icon, and the
    // caption is the application's title.
    virtual int DoMessageBox(const wchar_t* prompt, UINT type, UINT helpId);

    // Profile values move to the registry under "Software\<key>".
    void SetRegistryKey(const wchar_t* key);
    CString GetProfileString(const wchar_t* section, const wchar_t* entry,
                             const wchar_t* defaultValue = nullptr);
    BOOL WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue);
    BOOL WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);

    // The text an owner-less box shows as caption, and the name profile keys use.
    const wchar_t* m_pszAppName = nullptr;
    const wchar_t* m_pszRegistryKey = nullptr;
    const wchar_t* m_pszProfileName = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    CString m_appName, m_registryKey, m_profileName;
};

CWinApp* AfxGetApp();
// Runs the application object: InitInstance, then Run and ExitInstance when it
// returned TRUE. The result is the program's exit code.
int AfxWinMain();
