#include "shell/Log.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "DovaFileLog/DovaLog.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace {

constexpr size_t kMaxFormatBytes = 1023;

// Never destroyed: static objects (the application object among them) log
// from their destructors at exit.
CDovaLog& logger() {
    static CDovaLog* const handle = new CDovaLog;
    return *handle;
}

std::once_flag g_setupOnce;
std::atomic<int> g_setupCount{0};

// exit() destroys the logging library's static objects, in the reverse order of their making,
// among the handlers registered with atexit; static objects made before them (the application
// object) and other atexit handlers log after they have gone. A handler registered once the first
// line has gone through the library runs before that: from then on lines go to standard error.
// Forwarding holds the lock shared, so no line is inside the library once the handler returns.
std::once_flag g_exitWatchOnce;
std::atomic<bool> g_libraryEnded{false};
std::shared_mutex& forwardLock() {
    static auto* const lock = new std::shared_mutex;
    return *lock;
}

void onExit() {
    std::unique_lock<std::shared_mutex> g(forwardLock());
    g_libraryEnded.store(true);
}

// Lines below this level are not echoed (log4j's order; TRACE echoes every line).
enum EchoLevel { kTrace, kDebug, kInfo, kWarn, kError, kFatal, kOff };
std::atomic<int> g_echoThreshold{kTrace};
std::atomic<std::FILE*> g_console{nullptr};

void setUpLogger() {
    std::call_once(g_setupOnce, [] {
        g_setupCount.fetch_add(1);
        std::string properties;
        if (dova::readFile(dova::resolvePath(std::string_view("dova.properties")), properties))
            g_echoThreshold = dova::shell::consoleThresholdOf(properties);
        // The result is not looked at: a logger that failed to set up drops
        // every message while the echo goes on.
        // The log names the user: the files and folders the logging library creates are the
        // user's only. The first log call comes before any other thread of the program, so
        // the narrowed file-creation mask affects nothing else.
        const mode_t previous = ::umask(077);
        logger().Init(L"dova", dova::utf8ToWide(dova::resolvePath(std::string_view("dova.properties"))));
        ::umask(previous);
    });
}

// The first 1023 bytes of a longer format, cut before a split UTF-8 sequence
// and before a conversion that the cut left without its conversion letter.
std::string cutFormat(const char* format) {
    size_t n = kMaxFormatBytes;
    while (n > 0 && (static_cast<unsigned char>(format[n]) & 0xC0) == 0x80) --n;
    std::string f(format, n);
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        size_t j = i + 1;
        if (j < f.size() && f[j] == '%') {
            i = j;
            continue;
        }
        while (j < f.size() && std::strchr("-+ #0123456789.*'hlLqjzt$", f[j])) ++j;
        if (j >= f.size()) {
            f.resize(i);
            break;
        }
        i = j;
    }
    return f;
}

std::string formatMessage(const char* format, va_list args) {
    std::string cut;
    if (std::strlen(format) > kMaxFormatBytes) {
        cut = cutFormat(format);
        format = cut.c_str();
    }
    char small[1024];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    std::string message;
    if (n < 0) {
        message.clear();
    } else if (static_cast<size_t>(n) < sizeof small) {
        message.assign(small, static_cast<size_t>(n));
    } else {
        message.resize(static_cast<size_t>(n));
        std::vsnprintf(message.data(), message.size() + 1, format, again);
    }
    va_end(again);
    return message;
}

enum class Level { Trace, Debug, Error };

void logLine(Level level, const char* format, va_list args) {
    try {
        if (!format) return;
        std::string message = formatMessage(format, args);
        setUpLogger();
        static const char* const echo[] = {"[Trace] %s\n", "[Debug] %s\n", "[Error] %s\n"};
        static const int echoLevel[] = {kTrace, kDebug, kError};
        const bool echoed =
            echoLevel[static_cast<int>(level)] >= g_echoThreshold.load(std::memory_order_relaxed);
        if (echoed) {
            std::FILE* console = g_console.load();
            std::fprintf(console ? console : stdout, echo[static_cast<int>(level)], message.c_str());
        }
        std::wstring wide = dova::utf8ToWide(message);
        {
            std::shared_lock<std::shared_mutex> g(forwardLock());
            if (!g_libraryEnded.load()) {
                switch (level) {
                    case Level::Trace:
                        logger().Trace(wide);
                        break;
                    case Level::Debug:
                        logger().Debug(wide);
                        break;
                    case Level::Error:
                        logger().Error(wide);
                        break;
                }
            } else if (!echoed) {
                // The file cannot take it any more: the line is not lost for the console.
                std::fprintf(stderr, echo[static_cast<int>(level)], message.c_str());
            }
        }
        std::call_once(g_exitWatchOnce, [] { std::atexit(onExit); });
    } catch (...) {
        // A log call never fails towards its caller.
    }
}

}  // namespace

void logTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLine(Level::Trace, format, args);
    va_end(args);
}

void logDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLine(Level::Debug, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logLine(Level::Error, format, args);
    va_end(args);
}

namespace dova::shell {
int loggerSetupCount() {
    return g_setupCount.load();
}

void setConsoleStream(std::FILE* console) {
    g_console.store(console);
}

int consoleThresholdOf(const std::string& properties) {
    static const char kKey[] = "dova.console.threshold";
    static const char* const kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"};
    auto trim = [](std::string t) {
        const char* blanks = " \t\r\n";
        t.erase(0, t.find_first_not_of(blanks));
        t.erase(t.find_last_not_of(blanks) + 1);
        return t;
    };
    auto upper = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    int threshold = kTrace;
    size_t start = 0;
    while (start < properties.size()) {
        size_t end = properties.find('\n', start);
        if (end == std::string::npos) end = properties.size();
        std::string line = trim(properties.substr(start, end - start));
        start = end + 1;
        size_t eq = line.find_first_of("=:");
        if (line.empty() || line[0] == '#' || line[0] == '!' || eq == std::string::npos) continue;
        if (upper(trim(line.substr(0, eq))) != upper(kKey)) continue;
        const std::string value = upper(trim(line.substr(eq + 1)));
        for (int i = 0; i <= kOff; ++i)
            if (value == kLevels[i]) threshold = i;
    }
    return threshold;
}
}  // namespace dova::shell
