// Opening addresses and files with the desktop's opener (see ui/ShellApi.h).
#include "ui/ShellApi.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <map>
#include <mutex>
#include <thread>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "ui/AfxDialog.h"
#include "ui/WinUser.h"

extern char** environ;

namespace {

constexpr int kSuccess = 42;  // any value above 32
constexpr DWORD kErrorNoAssociation = 1155;
constexpr const char* kOpener = "xdg-open";

// An opener started for a person: xdg-open ends with a failure status when no program
// could open the target (none installed for it), which the person must be told.
struct OpenerWatch {
    HWND owner = nullptr;  // whose timer watches it
    std::wstring target;
    bool ended = false;
    int status = 0;  // waitpid's, once ended
};

struct ProcessTable {
    std::mutex lock;
    std::map<std::uintptr_t, pid_t> handles;  // pid 0: ended
    std::vector<pid_t> orphans;               // started without a handle, or handle closed early
    std::map<pid_t, OpenerWatch> watched;
    std::uintptr_t next = 0x5E00;
    bool recording = false;
    std::vector<dova::ui::ShellCall> calls;
};
ProcessTable& table() {
    static ProcessTable* t = new ProcessTable;  // outlives static destruction
    return *t;
}

// Whether a child has ended (reaped now, or before: not our child any more); a watched
// opener keeps its status for its watch.
bool reap(ProcessTable& t, pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    auto w = t.watched.find(pid);
    if (w != t.watched.end()) {
        w->second.ended = true;
        w->second.status = r == pid ? status : 0;  // reaped elsewhere: nothing known to tell
    }
    return true;
}

void reapOrphans(ProcessTable& t) {
    auto& o = t.orphans;
    o.erase(std::remove_if(o.begin(), o.end(), [&t](pid_t pid) { return reap(t, pid); }), o.end());
}

// Whose timer polls the openers it started, and how often.
constexpr UINT_PTR kOpenerTimer = 0x5E0F;
constexpr UINT kOpenerPollMs = 100;

std::wstring noProgramText(const std::wstring& target) {
    return L"No program on this computer could open \"" + target +
           L"\".\nInstall a program for it (a web browser, a video player), then try again.";
}

// A window's timer: the openers it watches that ended are dropped, and a failed one is told.
void CALLBACK_checkOpeners(HWND owner, UINT, UINT_PTR id, DWORD) {
    std::vector<std::wstring> failed;
    bool watching = false;
    {
        ProcessTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        for (auto it = t.watched.begin(); it != t.watched.end();) {
            OpenerWatch& w = it->second;
            const bool ours = w.owner == owner;
            if (!w.ended && ours) reap(t, it->first);
            if (!w.ended || !ours) {
                watching = watching || ours;
                ++it;
                continue;
            }
            if (!WIFEXITED(w.status) || WEXITSTATUS(w.status) != 0) {
                std::printf("[ShellExecute] the opener of %s ended with status %d: no program opened it\n",
                            dova::wideToUtf8(w.target).c_str(),
                            WIFEXITED(w.status) ? WEXITSTATUS(w.status) : -1);
                std::fflush(stdout);
                failed.push_back(w.target);
            }
            // Reaped here: it leaves the other lists too.
            auto& o = t.orphans;
            o.erase(std::remove(o.begin(), o.end(), it->first), o.end());
            for (auto& [handle, pid] : t.handles)
                if (pid == it->first) pid = 0;
            it = t.watched.erase(it);
        }
    }
    if (!watching) ::KillTimer(owner, id);
    for (const std::wstring& target : failed)
        AfxMessageBox(noProgramText(target).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The window whose timer watches an opener: the one it was asked for, else the active one;
// none (its failure stays on the console) without a window.
HWND watcherFor(HWND hwnd) {
    return hwnd && ::IsWindow(hwnd) ? hwnd : ::GetActiveWindow();
}

std::wstring lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
    return s;
}

bool startsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A scheme of two or more characters ("C:" is a drive).
bool hasScheme(const std::wstring& s) {
    size_t colon = s.find(L':');
    if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(s[0])) return false;
    for (size_t i = 1; i < colon; ++i)
        if (!std::iswalnum(s[i]) && s[i] != L'+' && s[i] != L'-' && s[i] != L'.') return false;
    return true;
}

// The opener's argument for a file or address, or an SE_ERR_ code.
int targetFor(const std::wstring& file, const wchar_t* directory, std::string& target) {
    if (file.empty()) return SE_ERR_FNF;
    for (wchar_t c : file)
        if (c < 0x20 || c == 0x7F) return SE_ERR_FNF;
    const std::wstring l = lower(file);
    if (hasScheme(file)) {
        if (!startsWith(l, L"http://") && !startsWith(l, L"https://") && !startsWith(l, L"mailto:"))
            return SE_ERR_NOASSOC;
        target = dova::wideToUtf8(file);
        return 0;
    }
    static const wchar_t* const refused[] = {L".exe", L".bat", L".cmd", L".com",
                                             L".chm", L".msi", L".scr", L".pif"};
    for (const wchar_t* ext : refused)
        if (l.size() >= wcslen(ext) && l.compare(l.size() - wcslen(ext), std::wstring::npos, ext) == 0)
            return SE_ERR_FNF;
    std::string path = dova::wideToUtf8(file);
    std::string slashed = dova::toSlashes(path);
    if (directory && *directory && (slashed.empty() || slashed[0] != '/'))
        path = dova::joinPath(dova::wideToUtf8(directory), path);
    std::string resolved = dova::resolvePath(std::string_view(path));
    if (!dova::pathExists(resolved)) return SE_ERR_FNF;
    target = resolved;  // absolute: never taken for an option
    return 0;
}

bool verbSupported(const wchar_t* verb) {
    if (!verb || !*verb) return true;
    std::wstring v = lower(verb);
    return v == L"open" || v == L"explore";
}

// Starts the opener; its pid, or -1 with the SE_ERR_ code in `error`.
pid_t spawnOpener(const std::vector<std::string>& args, int& error) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, kOpener, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = rc == ENOENT ? SE_ERR_NOASSOC : SE_ERR_OOM;
        return -1;
    }
    return pid;
}

DWORD lastErrorFor(int code) {
    switch (code) {
        case SE_ERR_FNF:
            return ERROR_FILE_NOT_FOUND;
        case SE_ERR_PNF:
            return ERROR_PATH_NOT_FOUND;
        case SE_ERR_ACCESSDENIED:
            return ERROR_ACCESS_DENIED;
        case SE_ERR_OOM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return kErrorNoAssociation;
    }
}

// The common path of both calls: the result code and, when wanted, the handle. With `tell`,
// a person is told in a box when no program could open the target.
int execute(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR directory, bool tell, bool wantHandle,
            HANDLE* handle) {
    if (handle) *handle = nullptr;
    if (!verbSupported(verb)) return SE_ERR_NOASSOC;
    std::string target;
    if (int err = targetFor(file ? file : L"", directory, target)) return err;
    std::vector<std::string> args = {kOpener, target};
    const HWND watcher = tell ? watcherFor(hwnd) : nullptr;
    ProcessTable& t = table();
    std::unique_lock<std::mutex> g(t.lock);
    reapOrphans(t);
    pid_t pid = 0;
    if (t.recording) {
        t.calls.push_back({verb ? verb : L"", file ? file : L"", args});
    } else {
        int error = 0;
        pid = spawnOpener(args, error);
        if (pid < 0) {
            g.unlock();
            // No opener at all: nothing could open it either.
            if (tell && error == SE_ERR_NOASSOC)
                AfxMessageBox(noProgramText(dova::utf8ToWide(target)).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return error;
        }
        if (watcher) t.watched[pid] = OpenerWatch{watcher, dova::utf8ToWide(target)};
    }
    if (wantHandle) {
        std::uintptr_t id = t.next++;
        t.handles[id] = pid;
        *handle = reinterpret_cast<HANDLE>(id);
    } else if (pid > 0) {
        t.orphans.push_back(pid);
    }
    g.unlock();
    if (watcher && pid > 0) ::SetTimer(watcher, kOpenerTimer, kOpenerPollMs, &CALLBACK_checkOpeners);
    return kSuccess;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR directory, int) {
    int code = execute(hwnd, operation, file, directory, true, false, nullptr);
    if (code <= 32) SetLastError(lastErrorFor(code));
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool wantHandle = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
    HANDLE process = nullptr;
    int code = execute(info->hwnd, info->lpVerb, info->lpFile, info->lpDirectory,
                       (info->fMask & SEE_MASK_FLAG_NO_UI) == 0, wantHandle, &process);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
    info->hProcess = process;
    if (code <= 32) {
        SetLastError(lastErrorFor(code));
        return FALSE;
    }
    return TRUE;
}

namespace dova::ui {

DWORD waitForProcess(HANDLE process, DWORD timeoutMs) {
    const auto id = reinterpret_cast<std::uintptr_t>(process);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            ProcessTable& t = table();
            std::lock_guard<std::mutex> g(t.lock);
            auto it = t.handles.find(id);
            if (it == t.handles.end()) return WAIT_FAILED;
            if (it->second == 0) return WAIT_OBJECT_0;
            if (reap(t, it->second)) {  // ended (or not our child any more)
                it->second = 0;
                return WAIT_OBJECT_0;
            }
        }
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void closeProcessHandle(HANDLE process) {
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.handles.find(reinterpret_cast<std::uintptr_t>(process));
    if (it == t.handles.end()) return;
    if (it->second > 0) t.orphans.push_back(it->second);
    t.handles.erase(it);
    reapOrphans(t);
}

void recordShellCalls(bool record) {
    std::lock_guard<std::mutex> g(table().lock);
    table().recording = record;
}

std::vector<ShellCall> shellCalls() {
    std::lock_guard<std::mutex> g(table().lock);
    return table().calls;
}

void clearShellCalls() {
    std::lock_guard<std::mutex> g(table().lock);
    table().calls.clear();
}

}  // namespace dova::ui
