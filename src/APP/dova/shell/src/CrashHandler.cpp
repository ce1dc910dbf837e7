/*
 * Writes a text dump of the process when a fatal signal arrives or std::terminate runs, tells the
 * user where it is, and lets the process die. installCrashHandler fills one static record with the
 * names, the folder, the message and the box program, and then hooks the signals and the terminate
 * handler. Both hooks end in MiniDumper, which reads that record and builds its text in fixed
 * buffers on the stack, because the heap may be unusable by then. The setters change the record
 * later; they must follow the install, which overwrites what they store.
 */
#include "shell/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <exception>
#include <filesystem>
#include <mutex>

#include "base/Path.h"
#include "shell/Utilities.h"

extern char** environ;

namespace {

// Counted in wide characters with the terminator: setCrashMessageTemplate refuses this length, so
// 763 is the longest template it takes.
constexpr size_t kTemplateChars = 764;
// The highest number that fits the four digits dumpName pads to. When it is reached, or no new
// file can be made, this number's file is overwritten.
constexpr int kMaxDumpNumber = 9999;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A Line takes a little over 4 KB of stack and MiniDumper holds several at once, so more or larger
// Lines on the crash path need more room here.
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

// Every text the crash path uses, prepared outside it.
struct Record {
    char appName[256];
    char version[256];
    char build[256];
    char folder[1024];
    // UTF-8 needs at most four bytes a character, so 764 * 4 + 1 = 3057 bytes hold any accepted
    // template and its terminator.
    char message[kTemplateChars * 4 + 1];  // UTF-8
    char boxProgram[1024];                 // empty: no box (headless), the message goes to stderr only
};
Record g_record;
std::mutex g_recordLock;  // setters only; the crash path never locks
// The kernel thread id of the first thread to enter MiniDumper, 0 before that. It is not reset,
// which is what limits a process to one dump.
std::atomic<long> g_crashingThread{0};
std::atomic<bool> g_terminateRan{false};
char g_altStack[kAltStackBytes];
// How long a second crashing thread waits for the first one to end the process.
constexpr int kSecondCrashWaitMs = 5000;

const char kDefaultTemplate[] =
    "Dova experienced an unknown error and had to exit. \nHowever, some error information has been saved in "
    "%s. "
    "\nPlease, email this file to <support@dova.example> if you would like to help us debug the problem.";

// A null text selects the fallback, which is cut to size - 1 bytes and terminated by hand, since
// strncpy adds no terminator when it fills its range.
void copyText(char* out, size_t size, const wchar_t* text, const char* fallback) {
    if (text) {
        narrowIntoBuffer(out, size, text, std::wcslen(text));
    } else {
        std::strncpy(out, fallback, size - 1);
        out[size - 1] = '\0';
    }
}

// The box shower, or empty when the program runs headless (DOVA_UI=headless, or no
// DISPLAY when DOVA_UI is unset). DOVA_CRASH_BOX names another shower (tests).
std::string boxProgram() {
    const char* ui = std::getenv("DOVA_UI");
    const char* display = std::getenv("DISPLAY");
    // A non-empty DOVA_UI decides alone: "headless" turns the box off even with a DISPLAY, and
    // another value keeps it on even without one. An empty DOVA_UI counts as unset.
    const bool headless = ui && *ui ? std::strcmp(ui, "headless") == 0 : !(display && *display);
    if (headless) return "";
    const char* own = std::getenv("DOVA_CRASH_BOX");
    if (own && *own) return own;
    return dova::joinPath(dova::executableFolder(), "dova-crashbox");
}

// ---- async-signal-safe helpers ---------------------------------------------------------------

size_t textLength(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// A short write goes on from where it stopped. An error drops the rest, as the crash path has
// nobody to report it to.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* s) {
    writeAll(fd, s, textLength(s));
}

// Appends to a fixed buffer, always terminated.
struct Line {
    char text[4096];
    size_t used = 0;
    Line() { text[0] = '\0'; }
    // Text that does not fit is cut without notice at 4095 characters; the last byte is kept for
    // the terminator.
    Line& add(const char* s) {
        while (*s && used + 1 < sizeof text) text[used++] = *s++;
        text[used] = '\0';
        return *this;
    }
    // Digits come out lowest first, so the padding zeros are added at the end and the whole is
    // written backwards: 7 with width 4 gathers 7, 0, 0, 0 and gives "0007". The 24 places hold
    // the 20 digits of the largest 64-bit value.
    Line& dec(unsigned long long v, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width) digits[n++] = '0';
        while (n > 0 && used + 1 < sizeof text) text[used++] = digits[--n];
        text[used] = '\0';
        return *this;
    }
    // Gives a fixed 16 digits, leading zeros included, from the top four bits down: 0x1f becomes
    // 0x000000000000001f.
    Line& hex(unsigned long long v) {
        add("0x");
        for (int shift = 60; shift >= 0; shift -= 4) {
            char c = "0123456789abcdef"[(v >> shift) & 0xF];
            if (used + 1 < sizeof text) text[used++] = c;
        }
        text[used] = '\0';
        return *this;
    }
};

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case 0:
            return "terminate";
    }
    return "signal";
}

// "[MiniDumper] <what>:[<text>]" to stderr and, when open, the dump.
void miniDumperLine(int dumpFd, const char* what, const char* text) {
    Line l;
    l.add("[MiniDumper] ").add(what).add(":[").add(text).add("]\n");
    writeText(STDERR_FILENO, l.text);
    if (dumpFd >= 0) writeText(dumpFd, l.text);
}

void dumpName(Line& name, int number) {
    name = Line();
    name.add(g_record.folder)
        .add(g_record.appName)
        .add("_")
        .add(g_record.version)
        .add("_")
        .add(g_record.build);
    name.add("_").dec(static_cast<unsigned>(number), 4).add(".dmp");
}

void writeRegisters(int fd, void* context) {
    writeText(fd, "[registers]\n");
#if defined(__x86_64__)
    // The context is null when the dump comes from onTerminate: no signal interrupted the thread,
    // so there are no saved registers to show.
    if (context) {
        static const struct {
            const char* name;
            int index;
        } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX},   {"rcx", REG_RCX}, {"rdx", REG_RDX},
                    {"rsi", REG_RSI}, {"rdi", REG_RDI},   {"rbp", REG_RBP}, {"rsp", REG_RSP},
                    {"r8", REG_R8},   {"r9", REG_R9},     {"r10", REG_R10}, {"r11", REG_R11},
                    {"r12", REG_R12}, {"r13", REG_R13},   {"r14", REG_R14}, {"r15", REG_R15},
                    {"rip", REG_RIP}, {"eflags", REG_EFL}};
        const auto* uc = static_cast<const ucontext_t*>(context);
        for (const auto& r : regs) {
            Line l;
            l.add(r.name)
                .add("=")
                .hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]))
                .add("\n");
            writeText(fd, l.text);
        }
        return;
    }
#endif
    writeText(fd, "unavailable\n");
}

// The backtrace holds raw addresses; the load addresses listed here let them be matched to the
// program and its libraries.
void copyMaps(int fd) {
    writeText(fd, "[maps]\n");
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(maps, buffer, sizeof buffer)) > 0) writeAll(fd, buffer, static_cast<size_t>(n));
    ::close(maps);
}

// The template with its first "%s" replaced by the path (not a printf format).
void formatMessage(Line& out, const char* path) {
    // A template without "%s" is shown unchanged and the path is left out. Later "%s" marks stay
    // as plain text.
    const char* t = g_record.message;
    const char* at = std::strstr(t, "%s");
    if (!at) {
        out.add(t);
        return;
    }
    for (const char* c = t; c < at; ++c) {
        char one[2] = {*c, '\0'};
        out.add(one);
    }
    out.add(path).add(at + 2);
}

// The message to stderr and, with a display, in a box of its own process: the box
// outlives the crashed program, which ends at once (nothing here waits for the user).
void showMessage(const char* path) {
    Line message;
    formatMessage(message, path);
    writeText(STDERR_FILENO, message.text);
    writeText(STDERR_FILENO, "\n");
    // An empty name means headless: the message on standard error is all the user gets.
    if (!g_record.boxProgram[0]) return;
#ifdef SYS_fork
    pid_t pid = static_cast<pid_t>(::syscall(SYS_fork));  // no fork handlers on the crash path
#else
    pid_t pid = ::fork();
#endif
    if (pid == 0) {
        // The caption and the message are the two arguments dova-crashbox expects. The child has
        // its own copy of this stack, so the text stays valid for it even if the parent ends
        // first.
        char* argv[] = {g_record.boxProgram, g_record.appName, message.text, nullptr};
        ::execve(g_record.boxProgram, argv, environ);
        ::_exit(127);
    }
}

// The signal is blocked while its handler runs, so the one raised at the end waits until this
// function returns and then kills the process by the default action. The exit status thus still
// names the real signal.
void onSignal(int sig, siginfo_t* info, void* context) {
    // The abort that ends a terminate was handled there, dump or not.
    if (!(sig == SIGABRT && g_terminateRan.load())) MiniDumper(sig, info, context);
    // Die of the same signal with its default action.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void onTerminate() {
    // Set before the dump, so that the SIGABRT from the abort below finds it and onSignal does not
    // enter MiniDumper again.
    g_terminateRan = true;
    MiniDumper(0, nullptr, nullptr);
    std::abort();
}

}  // namespace

namespace dova::shell {

// Returns a folder with a trailing slash, as dumpName needs. With XDG_STATE_HOME unset and
// HOME=/home/u it is /home/u/.local/state/dova/crashes/. Relative values of either variable are
// passed over.
std::string crashDumpFolder() {
    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        state = xdg;
    else if (home && home[0] == '/')
        state = std::string(home) + "/.local/state";
    if (!state.empty()) {
        std::string folder = state + "/dova/crashes";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // This check decides, not the error code of the creation: the folder may exist and still
        // refuse new files, and then the temporary folder is taken.
        if (std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0)
            return folder + "/";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::wstring defaultCrashMessageTemplate() {
    return toWideString(kDefaultTemplate);
}

}  // namespace dova::shell

// Returns 1 when a dump was written and 0 otherwise. Signal 0 stands for a terminate, and info and
// context may be null.
int MiniDumper(int sig, siginfo_t* info, void* context) {
    // One dump per process. A fault of the dump writer itself goes on to the default
    // action; a second crashing thread waits (bounded) for the first to end the process.
    const long self = static_cast<long>(::syscall(SYS_gettid));
    long none = 0;
    // On failure the exchange puts the holder's id into none. If that is this thread, the dump
    // writer itself crashed and must not wait for itself; another thread sleeps up to 500 slices
    // of 10 ms.
    if (!g_crashingThread.compare_exchange_strong(none, self)) {
        if (none == self) return 0;
        for (int waited = 0; waited < kSecondCrashWaitMs; waited += 10) {
            struct timespec slice = {0, 10 * 1000 * 1000};
            ::nanosleep(&slice, nullptr);
        }
        return 0;
    }
    miniDumperLine(-1, "Mini Dump file", g_record.folder);

    Line name;
    int fd = -1;
    for (int number = 1; number <= kMaxDumpNumber && fd < 0; ++number) {
        dumpName(name, number);
        // O_EXCL makes an existing file fail with EEXIST, so earlier dumps are kept and the next
        // number is tried. Mode 0600 lets only the owner read the dump.
        fd = ::open(name.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;  // the folder itself fails: no use going on
    }
    if (fd < 0) {
        dumpName(name, kMaxDumpNumber);
        fd = ::open(name.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        Line result;
        result.add("Failed to create dump file '")
            .add(name.text)
            .add("' (error ")
            .dec(static_cast<unsigned>(errno))
            .add(")");
        miniDumperLine(-1, "Mini Dump result", result.text);
        return 0;
    }

    Line header;
    header.add("DOVA-CRASH-DUMP 1\n[header]\napplication=").add(g_record.appName);
    header.add("\nversion=").add(g_record.version).add("\nbuild=").add(g_record.build);
    header.add("\nsignal=").dec(static_cast<unsigned>(sig)).add(" ").add(signalName(sig));
    header.add("\ncode=").dec(info ? static_cast<unsigned>(info->si_code) : 0);
    header.add("\naddress=").hex(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    header.add("\npid=").dec(static_cast<unsigned>(::getpid()));
    header.add("\nthread=").dec(static_cast<unsigned long long>(::syscall(SYS_gettid))).add("\n");
    writeText(fd, header.text);
    writeRegisters(fd, context);
    writeText(fd, "[backtrace]\n");
    void* frames[kMaxFrames];
    int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    copyMaps(fd);
    writeText(fd, "[log]\n");
    // The lines sent to standard error are repeated in the dump, so the file is complete without
    // the console output.
    Line folderLine;
    folderLine.add("[MiniDumper] Mini Dump file:[").add(g_record.folder).add("]\n");
    writeText(fd, folderLine.text);
    Line result;
    result.add("Saved dump file to '").add(name.text).add("'");
    Line resultLine;
    resultLine.add("[MiniDumper] Mini Dump result:[").add(result.text).add("]\n");
    writeText(fd, resultLine.text);
    writeText(fd, "[end]\n");
    ::close(fd);

    // The dump is closed by now, so the path shown to the user leads to a finished file.
    showMessage(name.text);
    writeText(STDERR_FILENO, resultLine.text);
    return 1;
}

// The order matters: the record, the unwinder and the signal stack are ready before the first
// handler is set, so a crash right after that finds them all.
void installCrashHandler(const wchar_t* appName, const wchar_t* version, const wchar_t* build) {
    {
        std::lock_guard<std::mutex> g(g_recordLock);
        copyText(g_record.appName, sizeof g_record.appName, appName, "Application");
        copyText(g_record.version, sizeof g_record.version, version, "1.0.0.0");
        copyText(g_record.build, sizeof g_record.build, build, "0000");
        std::string folder = dova::shell::crashDumpFolder();
        // The copy stops one byte short and static storage starts zeroed, so the last byte stays 0
        // and a longer path is cut but terminated. The box program below relies on the same.
        std::strncpy(g_record.folder, folder.c_str(), sizeof g_record.folder - 1);
        std::strncpy(g_record.message, kDefaultTemplate, sizeof g_record.message - 1);
        std::string box = boxProgram();
        std::strncpy(g_record.boxProgram, box.c_str(), sizeof g_record.boxProgram - 1);
    }
    // The first backtrace loads the unwinder; at crash time nothing may load.
    void* warm[2];
    ::backtrace(warm, 2);

    // A stack overflow leaves no room for a handler on the normal stack. The alternate stack
    // belongs to the thread that makes this call, and SA_ONSTACK below makes the handler use it.
    stack_t alt;
    std::memset(&alt, 0, sizeof alt);
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    ::sigaltstack(&alt, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);
}

// Null keeps the version already set, so the empty fallback passed below is not reached.
void setCrashVersion(const wchar_t* version) {
    if (!version) return;
    std::lock_guard<std::mutex> g(g_recordLock);
    copyText(g_record.version, sizeof g_record.version, version, "");
}

void setCrashBuild(const wchar_t* build) {
    if (!build) return;
    std::lock_guard<std::mutex> g(g_recordLock);
    copyText(g_record.build, sizeof g_record.build, build, "");
}

// Returns false and keeps the former template when the text is null or too long, rather than
// cutting it, which could lose the "%s".
bool setCrashMessageTemplate(const wchar_t* text) {
    if (!text || std::wcslen(text) >= kTemplateChars) return false;
    std::lock_guard<std::mutex> g(g_recordLock);
    copyText(g_record.message, sizeof g_record.message, text, "");
    return true;
}
