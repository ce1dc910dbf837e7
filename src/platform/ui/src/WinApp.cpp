// The application object (see ui/WinApp.h).
#include "ui/WinApp.h"

#include <atomic>

#include "base/Path.h"
#include "base/Profile.h"
#include "base/Registry.h"
#include "base/Unicode.h"
#include "ui/Afx.h"
#include "ui/UiSystem.h"

namespace {

// Implements the application object: start-up, the message loop, message boxes and stored
// settings. The first object constructed is the one AfxGetApp returns, and AfxWinMain takes it
// through InitInstance, Run and ExitInstance. Settings go to an .ini file named after the
// application until SetRegistryKey gets a non-empty key; from then on the same profile methods
// work under HKEY_CURRENT_USER. Values are not carried from one store to the other, so the key
// belongs before the first read or write.
std::atomic<CWinApp*> g_app{nullptr};

// Cuts only the last extension: "tool.v2.exe" gives "tool.v2". A leading dot does not start one,
// so ".app" stays whole, and an empty name becomes "app".
std::wstring executableStem() {
    std::string name = dova::fileNameOf(dova::executablePath());
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return dova::utf8ToWide(name.empty() ? std::string("app") : name);
}

}  // namespace

CWinApp* AfxGetApp() {
    return g_app.load();
}

CWinApp::CWinApp(const wchar_t* appName)
    : m_appName(appName && *appName ? appName : executableStem().c_str()) {
    // Both raw pointers refer to the buffers of m_appName and m_profileName, so a later change to
    // either string must set its pointer again.
    m_pszAppName = m_appName.GetString();
    m_profileName = m_appName + L".ini";
    m_pszProfileName = m_profileName.GetString();
    CWinApp* none = nullptr;
    g_app.compare_exchange_strong(none, this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    // Clears the slot only if this object holds it; destroying a second object must not unregister
    // the first.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    return dova::ui::runMessageLoop();
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::DoMessageBox(const wchar_t* prompt, UINT type, UINT) {
    CWnd* main = m_pMainWnd ? m_pMainWnd : AfxGetMainWnd();
    HWND top = main ? main->m_hWnd : nullptr;
    if (top && !::IsWindow(top)) top = nullptr;
    // The safe owner: the main window's active dialog (the login window, say), else the
    // main window; both are disabled while the box is open.
    HWND owner = top;
    const HWND active = ::GetActiveWindow();
    // Climbs the owner chain from the active window, which becomes the owner only if the chain
    // reaches top; an unrelated active window is left alone.
    if (top && active && active != top && ::IsWindowVisible(active))
        for (HWND o = ::GetWindow(active, GW_OWNER); o; o = ::GetWindow(o, GW_OWNER))
            if (o == top) {
                owner = active;
                break;
            }
    const UINT buttons = type & 0xF;
    // An icon is added only if the caller chose none and the buttons are one of these four sets:
    // MB_YESNO (0x4) becomes 0x34, while MB_RETRYCANCEL stays as it is.
    if ((type & 0xF0) == 0 &&
        (buttons == MB_OK || buttons == MB_OKCANCEL || buttons == MB_YESNO || buttons == MB_YESNOCANCEL))
        type |= MB_ICONEXCLAMATION;
    // A window stays enabled after the box only when it was disabled already (a nested box).
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    const bool disableTop = top && top != owner && ::IsWindowEnabled(top);
    if (disableOwner) ::EnableWindow(owner, FALSE);
    if (disableTop) ::EnableWindow(top, FALSE);
    int answer = ::MessageBoxW(owner, prompt, m_pszAppName, type);
    if (disableTop) ::EnableWindow(top, TRUE);
    if (disableOwner) ::EnableWindow(owner, TRUE);
    return answer;
}

void CWinApp::SetRegistryKey(const wchar_t* key) {
    m_registryKey = key ? key : L"";
    m_pszRegistryKey = m_registryKey.IsEmpty() ? nullptr : m_registryKey.GetString();
}

namespace {

// Callers check m_pszRegistryKey first, as a null pointer cannot be appended here. Key "Vendor",
// application "Tool" and section "Main" give Software\Vendor\Tool\Main.
std::wstring sectionKey(const CWinApp& app, const wchar_t* section) {
    return std::wstring(L"Software\\") + app.m_pszRegistryKey + L"\\" + app.m_pszAppName + L"\\" +
           (section ? section : L"");
}

}  // namespace

CString CWinApp::GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue) {
    const wchar_t* def = defaultValue ? defaultValue : L"";
    if (!section || !entry) return CString(def);
    if (!m_pszRegistryKey) {
        std::wstring buffer(4096, L'\0');
        DWORD n = GetPrivateProfileStringW(section, entry, def, buffer.data(),
                                           static_cast<DWORD>(buffer.size()), m_pszProfileName);
        buffer.resize(n);
        return CString(buffer);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sectionKey(*this, section).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return CString(def);
    DWORD type = 0, size = 0;
    CString result(def);
    if (RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        // size is in bytes, and the extra element leaves room for a terminator the stored data may
        // lack. With a 4-byte wchar_t, "abc" and its terminator take 16 bytes and get 5 elements.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
            ERROR_SUCCESS) {
            value.resize(wcsnlen(value.c_str(), value.size()));
            result = CString(value);
        }
    }
    RegCloseKey(key);
    return result;
}

BOOL CWinApp::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    if (!section) return FALSE;
    if (!m_pszRegistryKey) return WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
    if (!entry) return FALSE;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, sectionKey(*this, section).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG rc;
    if (!value) {
        rc = RegDeleteValueW(key, entry);
    } else {
        rc = RegSetValueExW(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    if (!m_pszRegistryKey) return GetPrivateProfileIntW(section, entry, defaultValue, m_pszProfileName);
    HKEY key = nullptr;
    if (!section || !entry ||
        RegOpenKeyExW(HKEY_CURRENT_USER, sectionKey(*this, section).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
        return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    UINT result = static_cast<UINT>(defaultValue);
    // Anything but a REG_DWORD leaves the default, so in registry mode a number saved as text by
    // WriteProfileString is not picked up here.
    if (RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        result = value;
    RegCloseKey(key);
    return result;
}

BOOL CWinApp::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
    if (!m_pszRegistryKey) return WriteProfileString(section, entry, std::to_wstring(value).c_str());
    HKEY key = nullptr;
    if (!section || !entry ||
        RegCreateKeyExW(HKEY_CURRENT_USER, sectionKey(*this, section).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // Negative numbers keep their bits: -1 is stored as 0xFFFFFFFF, and casting the result of
    // GetProfileInt to int gives -1 again.
    DWORD v = static_cast<DWORD>(value);
    LONG rc = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A refused InitInstance skips the loop but still runs ExitInstance, whose result is the exit code
// either way; -1 means that no application object exists.
int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (!app->InitInstance()) return app->ExitInstance();
    app->Run();
    return app->ExitInstance();
}
