#include "shell/Log.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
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

void setUpLogger() {
    std::call_once(g_setupOnce, [] {
        g_setupCount.fetch_add(1);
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
        static const char* const echo[] = {"[Trace] %s\n", "[Debug] %s\n", "[Error] %s\n"};
        std::printf(echo[static_cast<int>(level)], message.c_str());
        setUpLogger();
        std::wstring wide = dova::utf8ToWide(message);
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
}  // namespace dova::shell
