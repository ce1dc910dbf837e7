/*
 * Runs the program from start to finish inside InitInstance, which returns FALSE on each path
 * because the main dialog's modal loop has done the work by then. Start-up goes through the
 * single-instance check, the private log folder, the skin, the version fields, the window factory
 * and the DirectX check, in that order. The factory is shared state behind a mutex and must be set
 * before InitInstance runs, or the program logs an error and ends. The process language is set
 * between making the window and checking DirectX, so that the warning can be translated.
 */
#include "shell/DovaApp.h"

#include <sys/stat.h>

#include <cwchar>
#include <filesystem>
#include <mutex>

#include "base/Path.h"
#include "base/Registry.h"
#include "shell/CrashHandler.h"
#include "shell/Log.h"
#include "shell/SkinLibrary.h"
#include "shell/Utilities.h"

namespace {

constexpr DWORD kDirectXBufferChars = 260;
constexpr size_t kCaptionChars = 260;
const wchar_t kMinimumDirectX[] = L"4.09.00.0902";
const wchar_t kSkinFile[] = L"Res\\dova.urf";

std::mutex g_factoryLock;
DovaMainWindowFactory& factory() {
    static DovaMainWindowFactory f;
    return f;
}

// The first lock lives as long as the process.
std::unique_ptr<dova::SingleInstance>& firstLock() {
    static auto* lock = new std::unique_ptr<dova::SingleInstance>;
    return *lock;
}

const DialogTemplate& directXTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Check DirectX";
        d.cx = 330;
        d.cy = 120;
        d.items = {{L"Static",
                    L"We can't check DirectX9 version on your PC. Please make sure that you installed it or "
                    L"go to Microsoft website.",
                    CCheckDirectXDlg::IDC_TEXT, 12, 12, 306, 56, 0},
                   {L"Button", L"OK", IDOK, 125, 80, 80, 26, BS_DEFPUSHBUTTON | WS_TABSTOP}};
        return d;
    }();
    return t;
}

}  // namespace

namespace dova::shell {

// The names are tried in order and a later success overwrites an earlier one, so "Version" wins
// when it exists. A name that can't be read leaves the earlier result in place, and with no
// readable name the result is empty.
std::wstring readDirectXVersion(const RegistryQuery& query) {
    wchar_t buffer[kDirectXBufferChars] = {};
    DWORD size = sizeof buffer;
    for (const wchar_t* name : {L"InstalledVersion", L"SDKVersion", L"Version"}) {
        wchar_t value[kDirectXBufferChars] = {};
        DWORD type = 0, asked = size;
        LONG rc = query(name, &type, reinterpret_cast<BYTE*>(value), &asked);
        if (rc == ERROR_SUCCESS) {
            std::wmemcpy(buffer, value, kDirectXBufferChars);
            // Registry strings need not be stored with a closing zero, so the last character is
            // forced to one before the buffer is read as a string.
            buffer[kDirectXBufferChars - 1] = L'\0';
            size = asked;
        } else if (rc == ERROR_MORE_DATA) {
            size = asked;  // the value's size, as the system reports it
        }
    }
    return buffer;
}

bool directXVersionPasses(const std::wstring& version) {
    // Plain text order works because the fields have fixed widths with leading zeros:
    // "4.09.00.0904" passes on its last digit, while "4.08.01.0881" fails at 8 against 9. An empty
    // version, meaning none could be read, passes.
    return version.empty() || std::wcscmp(version.c_str(), kMinimumDirectX) >= 0;
}

}  // namespace dova::shell

CCheckDirectXDlg::CCheckDirectXDlg() : CDialog(&directXTemplate(), nullptr) {}

BOOL CCheckDirectXDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Without a text from setText the template's own message about the failed check stays. The
    // replacement comes after the base call, when the dialog's controls can be addressed.
    if (!m_text.empty()) SetDlgItemText(IDC_TEXT, m_text.c_str());
    return TRUE;
}

void CDovaApp::setMainWindowFactory(DovaMainWindowFactory f) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    factory() = std::move(f);
}

CDovaApp::CDovaApp() : CWinApp(L"dova") {}

CDovaApp::~CDovaApp() {
    logDebug("End dova version [%s - %s ]", "2.2.6", "build 0036");
}

// The base class takes the box title from m_pszAppName, so the translated caption is swapped in
// for the length of the call.
int CDovaApp::DoMessageBox(const wchar_t* prompt, UINT type, UINT helpId) {
    std::wstring caption;
    if (CTessiLanguage* language = getProcessLanguage())
        caption = language->getText(L"MSG_TITLE_MSGBOX", L"dova - Message");
    else
        caption = L"dova - Message";
    if (caption.size() > kCaptionChars - 1) caption.resize(kCaptionChars - 1);
    // A translation may be empty; the box then keeps the application name as its title.
    if (caption.empty()) return CWinApp::DoMessageBox(prompt, type, helpId);
    const wchar_t* title = m_pszAppName;
    m_pszAppName = caption.c_str();
    int answer = CWinApp::DoMessageBox(prompt, type, helpId);
    // The caption is a local string, so the member would point to freed memory after the return if
    // it were not put back.
    m_pszAppName = title;
    return answer;
}

// On failure it returns false and leaves the version fields as they were; InitInstance goes on
// regardless.
bool CDovaApp::readOwnVersion() {
    std::wstring path = m_versionSource.empty() ? toWideString(dova::executablePath()) : m_versionSource;
    if (!m_versionReader.open(path.c_str())) return false;
    m_modulePath = path;
    const VS_FIXEDFILEINFO& v = m_versionReader.fixedInfo();
    // Each 32-bit half packs two 16-bit numbers. For example, 0x00020002 and 0x00060024 give 2, 2,
    // 6 and 36, which become "2.2.6" and "build   36", since the build number is padded with
    // spaces to four places.
    m_major = HIWORD(v.dwFileVersionMS);
    m_minor = LOWORD(v.dwFileVersionMS);
    m_patch = HIWORD(v.dwFileVersionLS);
    m_buildNumber = LOWORD(v.dwFileVersionLS);
    wchar_t text[64];
    std::swprintf(text, 64, L"%d.%d.%d", m_major, m_minor, m_patch);
    m_version = text;
    std::swprintf(text, 64, L"build %4d", m_buildNumber);
    m_build = text;
    setCrashVersion(m_version.c_str());
    setCrashBuild(m_build.c_str());
    return true;
}

// The result says whether the main dialog may run. A missing registry key warns but still returns
// true; only a version that was read and is too old returns false.
bool CDovaApp::checkDirectX() {
    CCheckDirectXDlg warning;
    // A callback in m_showWarning takes the place of the modal dialog, so the check can run
    // without waiting for a user.
    auto show = [&] {
        if (m_showWarning)
            m_showWarning(warning);
        else
            warning.DoModal();
    };
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\DirectX", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        show();
        return true;
    }
    std::wstring version =
        dova::shell::readDirectXVersion([key](const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) {
            return RegQueryValueExW(key, name, nullptr, type, data, size);
        });
    RegCloseKey(key);
    if (dova::shell::directXVersionPasses(version)) return true;
    logError("[CDovaApp::InitInstance] DirectX version %s is older than %s", toNarrowString(version).c_str(),
             toNarrowString(L"4.09.00.0902").c_str());
    // This English text serves both when no language is set and as the fallback handed to getText.
    std::wstring text =
        L"An earlier version of DirectX detected.\r\nDirectX 9 needs to be installed before running this "
        L"app.";
    if (CTessiLanguage* language = getProcessLanguage())
        text = language->getText(L"MSG_CHECK_DIRECTX", text.c_str());
    warning.setText(text);
    show();
    return false;
}

BOOL CDovaApp::InitInstance() {
    auto& lock = firstLock();
    // The lock object is made once per process, so a repeated call doesn't compete with its own
    // lock.
    if (!lock) lock = std::make_unique<dova::SingleInstance>("dova_mutex");
    if (lock->alreadyExists()) {
        ::MessageBoxW(nullptr, L"Previous version detected, \r\nPlease restore it.", L"Dova Message", MB_OK);
        return FALSE;
    }

    // The log and the usage events name the user: the folder and its files are the user's only
    // (files of an older install are tightened too).
    const std::string logs = dova::resolvePath(std::string_view("Logs"));
    dova::createDirectories(logs);
    ::chmod(logs.c_str(), 0700);
    // With the error code, a folder that can't be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec))
        if (entry.is_regular_file(ec)) ::chmod(entry.path().c_str(), 0600);

    startSkin();

    readOwnVersion();

    DovaMainWindowFactory make;
    {
        // The factory is copied out so that it runs without the mutex; a factory that itself calls
        // setMainWindowFactory would otherwise deadlock.
        std::lock_guard<std::mutex> g(g_factoryLock);
        make = factory();
    }
    if (!make) {
        logError("[CDovaApp::InitInstance] no main window to run");
        return FALSE;
    }
    DovaMainWindow main = make();
    if (!main.dialog) {
        logError("[CDovaApp::InitInstance] no main window to run");
        return FALSE;
    }
    setProcessLanguage(main.language);

    if (checkDirectX()) {
        SetRegistryKey(L"Quandel");
        // This second named lock is held only while the main dialog runs, unlike the first one.
        auto second = std::make_unique<dova::SingleInstance>("dova");
        m_pMainWnd = main.dialog.get();
        AfxSetMainWnd(main.dialog.get());
        main.dialog->DoModal();
        // Both main-window pointers are cleared while the dialog still exists, so neither is left
        // pointing at a destroyed window.
        AfxSetMainWnd(nullptr);
        m_pMainWnd = nullptr;
        second.reset();
    }
    // The skin goes before the dialog is destroyed, and the language pointer is cleared last. A
    // skin library without this entry point is simply passed over.
    if (skinLibrary().SkinRemove) skinLibrary().SkinRemove();
    main.dialog.reset();
    setProcessLanguage(nullptr);
    return FALSE;
}

void CDovaApp::startSkin() {
    const SkinLibrary& skin = skinLibrary();
    if (skin.SkinWindowSetExW)
        skin.SkinWindowSetExW(nullptr, dova::skin::kOptionAskedWindowsOnly, 1, 0, nullptr, 0, 0);
    // A missing start function counts as a failed start. Either way the user sees a message and
    // start-up continues without a skin.
    if (skin.SkinStartW && skin.SkinStartW(kSkinFile, 0, nullptr)) return;
    std::wstring skinMessage = std::wstring(L"load skin failed. ") + kSkinFile;
    ::MessageBoxW(nullptr, skinMessage.c_str(), L"error", MB_OK);
}
