// Opening addresses and files with the desktop's opener (see ui/ShellApi.h).
#include "ui/ShellApi.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cwctype>
#include <map>
#include <mutex>
#include <thread>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"

extern char** environ;

namespace {

constexpr int kSuccess = 42;  // any value above 32
constexpr DWORD kErrorNoAssociation = 1155;
constexpr const char* kOpener = "xdg-open";

struct ProcessTable {
    std::mutex lock;
    std::map<std::uintptr_t, pid_t> handles;  // pid 0: ended
    std::vector<pid_t> orphans;               // started without a handle, or handle closed early
    std::uintptr_t next = 0x5E00;
    bool recording = false;
    std::vector<dova::ui::ShellCall> calls;
};
ProcessTable& table() {
    static ProcessTable* t = new ProcessTable;  // outlives static destruction
    return *t;
}

void reapOrphans(ProcessTable& t) {
    auto& o = t.orphans;
    o.erase(
        std::remove_if(o.begin(), o.end(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
        o.end());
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

// The common path of both calls: the result code and, when wanted, the handle.
int execute(LPCWSTR verb, LPCWSTR file, LPCWSTR directory, bool wantHandle, HANDLE* handle) {
    if (handle) *handle = nullptr;
    if (!verbSupported(verb)) return SE_ERR_NOASSOC;
    std::string target;
    if (int err = targetFor(file ? file : L"", directory, target)) return err;
    std::vector<std::string> args = {kOpener, target};
    ProcessTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    reapOrphans(t);
    pid_t pid = 0;
    if (t.recording) {
        t.calls.push_back({verb ? verb : L"", file ? file : L"", args});
    } else {
        int error = 0;
        pid = spawnOpener(args, error);
        if (pid < 0) return error;
    }
    if (wantHandle) {
        std::uintptr_t id = t.next++;
        t.handles[id] = pid;
        *handle = reinterpret_cast<HANDLE>(id);
    } else if (pid > 0) {
        t.orphans.push_back(pid);
    }
    return kSuccess;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR directory, int) {
    int code = execute(operation, file, directory, false, nullptr);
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
    int code = execute(info->lpVerb, info->lpFile, info->lpDirectory, wantHandle, &process);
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
            pid_t r = ::waitpid(it->second, nullptr, WNOHANG);
            if (r != 0) {  // ended (or not our child any more)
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
