// The Windows shell's "open this" calls, on the desktop's opener: xdg-open is
// started with posix_spawn and an argument vector (never through a shell).
// Only web and mail addresses (http, https, mailto) and existing local files
// or folders are opened; Windows programs and help files (.exe, .bat, .cmd,
// .com, .chm, .msi) answer "not found", as does anything else. The operation
// may be null, "open" or "explore"; other verbs are not supported.
// ShellExecuteExW can hand back a process handle to wait on; it is a
// dova::ui process handle, waited for with waitForProcess and released with
// closeProcessHandle. A test seam records calls instead of starting anything.
#pragma once

#include <string>
#include <vector>

#include "base/Win32Types.h"

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

// Results below 33 are errors, as the shell reports them.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

struct SHELLEXECUTEINFOW {
    DWORD cbSize = sizeof(SHELLEXECUTEINFOW);
    ULONG fMask = 0;
    HWND hwnd = nullptr;
    LPCWSTR lpVerb = nullptr;
    LPCWSTR lpFile = nullptr;
    LPCWSTR lpParameters = nullptr;
    LPCWSTR lpDirectory = nullptr;
    int nShow = 0;
    HINSTANCE hInstApp = nullptr;  // the result code as a pseudo handle
    HANDLE hProcess = nullptr;     // with SEE_MASK_NOCLOSEPROCESS
};

// A value above 32 on success, else one of the SE_ERR_ codes above.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand);
// TRUE on success; hInstApp holds the result code, hProcess the opener's
// process when asked for. On failure the thread's last error is set.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// The notification-area icon. On an X desktop it docks into the system tray
// (freedesktop tray protocol); mouse input on it reaches the window as the
// callback message with the mouse message in lParam. Headless there is no tray.
constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;
struct NOTIFYICONDATAW {
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    wchar_t szTip[64] = {};
};
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace dova::ui {

// WAIT_OBJECT_0 when the process ended within timeoutMs (INFINITE: no limit),
// WAIT_TIMEOUT, or WAIT_FAILED for an unknown handle.
DWORD waitForProcess(HANDLE process, DWORD timeoutMs);
// Forgets the handle; a process still running is reaped when it ends.
void closeProcessHandle(HANDLE process);

// Test seam. While recording, calls are checked as usual and, when accepted,
// recorded with the argument vector they would start; nothing is started and
// the process handle stands for a process that has ended.
struct ShellCall {
    std::wstring operation;
    std::wstring file;
    std::vector<std::string> argv;
};
void recordShellCalls(bool record);
std::vector<ShellCall> shellCalls();
void clearShellCalls();

}  // namespace dova::ui
