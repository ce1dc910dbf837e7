/*
 * Sends printf-style messages to an installed sink or to stdout, and offers small file and text
 * helpers. logDebug and logError both go through printLine, which formats into a fixed buffer and
 * hands the text to gfx::logLine. The sink is process-wide state held in an atomic.
 */
#include "graphics/GFXShared.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Path.h"

namespace {

constexpr std::size_t kLogTextMax = 1023;

std::atomic<gfx::LogSink> g_logSink{nullptr};

void printLine(const char* tag, const char* format, va_list args) {
    if (!format) return;
    char text[kLogTextMax + 1];
    // Text past 1023 characters is cut off, still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    gfx::logLine(tag[0] == 'E', text);
}

}  // namespace

void logDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine("Debug", format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine("Error", format, args);
    va_end(args);
}

bool fileExists(CStringA path, bool requireData) {
    const char* p = path.GetString();
    if (!p || !*p || !dova::fileExists(p)) return false;
    // Opening the file shows that it can be read, not just that it exists.
    std::FILE* f = dova::openFile(p, "rb");
    if (!f) return false;
    std::fclose(f);
    return !requireData || dova::fileSize(p) > 0;
}

DWORD getFileSize(const char* path) {
    if (!path || !*path || !dova::fileExists(path)) return 0;
    std::int64_t size = dova::fileSize(path);
    return size > 0 ? static_cast<DWORD>(size) : 0;
}

namespace gfx {

void setLogSink(LogSink sink) {
    g_logSink.store(sink);
}

void logLine(bool error, const char* text) {
    // One load serves both test and call, so a concurrent setLogSink(nullptr) cannot null the
    // pointer in between.
    if (LogSink sink = g_logSink.load()) {
        sink(error, text);
        return;
    }
    std::printf("[%s] %s\n", error ? "Error" : "Debug", text);
    std::fflush(stdout);
}

std::mutex& modelFolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string fieldText(const char* field, std::size_t size) {
    if (!field) return {};
    // A field filled to its end needs no terminator: 4 bytes holding "abcd" give 4 characters.
    return std::string(field, strnlen(field, size));
}

}  // namespace gfx
