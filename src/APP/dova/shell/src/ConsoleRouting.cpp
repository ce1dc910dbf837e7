#include "shell/ConsoleRouting.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/Log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace dova::shell {

namespace {

void logAt(LineLevel level, const std::string& text) {
    switch (level) {
        case LineLevel::Trace:
            logTrace("%s", text.c_str());
            break;
        case LineLevel::Debug:
            logDebug("%s", text.c_str());
            break;
        case LineLevel::Error:
            logError("%s", text.c_str());
            break;
    }
}

// FFmpeg hands over parts of lines ("[mpeg @ 0x...] " and the message may come apart): each
// thread gathers its own until the line end.
void ffmpegMessage(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char part[1024];
    av_log_format_line2(object, level, format, args, part, sizeof part, &printPrefix);
    pending += part;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") != std::string::npos) logAt(levelOfFfmpeg(level), line);
    }
}

// The sound system's library (ALSA, which SDL loads for sound) writes what it finds wrong straight
// to standard error: with no sound device a dozen lines at every start. The program says what
// matters itself ("no sound output"); ALSA's details go into the log as debug lines.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void alsaMessage(const char* file, int line, const char* function, int err, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logDebug("ALSA lib %s:%d:(%s) %s%s%s", file ? file : "", line, function ? function : "", text,
             err ? ": " : "", err ? std::strerror(err < 0 ? -err : err) : "");
}

AlsaSetErrorHandler alsaErrorHandlerSetter() {
    // Loaded once and kept: SDL opens the same library and shares its handler.
    static void* const library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<AlsaSetErrorHandler>(::dlsym(library, "snd_lib_error_set_handler"))
                   : nullptr;
}

}  // namespace

std::optional<RoutedLine> routeLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
    static const struct {
        std::string_view tag;
        LineLevel level;
    } kTags[] = {
        {"[Error] ", LineLevel::Error}, {"[Debug] ", LineLevel::Debug}, {"[Trace] ", LineLevel::Trace}};
    for (const auto& t : kTags)
        if (line.substr(0, t.tag.size()) == t.tag)
            return RoutedLine{t.level, std::string(line.substr(t.tag.size()))};
    return RoutedLine{LineLevel::Debug, std::string(line)};
}

LineLevel levelOfFfmpeg(int level) {
    if (level <= AV_LOG_ERROR) return LineLevel::Error;
    if (level <= AV_LOG_INFO) return LineLevel::Debug;
    return LineLevel::Trace;
}

ConsoleRouting::ConsoleRouting() {
    std::fflush(stdout);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    m_console = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int echoFd = m_console >= 0 ? ::fcntl(m_console, F_DUPFD_CLOEXEC, 3) : -1;
    std::FILE* echo = echoFd >= 0 ? ::fdopen(echoFd, "w") : nullptr;
    if (!echo || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        if (echo) std::fclose(echo);
        for (int fd : {ends[0], ends[1], m_stop[0], m_stop[1], m_console})
            if (fd >= 0) ::close(fd);
        m_console = m_stop[0] = m_stop[1] = -1;
        return;
    }
    ::close(ends[1]);
    m_pipe = ends[0];
    // The console shows each echoed line as it comes. The stream is never closed: a thread may be
    // echoing into it while the routing ends.
    std::setvbuf(echo, nullptr, _IOLBF, 0);
    setConsoleStream(echo);
    m_reader = std::thread([this] { read(); });
    av_log_set_callback(ffmpegMessage);
    if (AlsaSetErrorHandler set = alsaErrorHandlerSetter()) set(alsaMessage);
}

ConsoleRouting::~ConsoleRouting() {
    if (!m_reader.joinable()) return;
    av_log_set_callback(av_log_default_callback);
    if (AlsaSetErrorHandler set = alsaErrorHandlerSetter()) set(nullptr);
    std::fflush(stdout);
    // Standard output is the console again; what the pipe still holds is read to its end.
    ::dup2(m_console, STDOUT_FILENO);
    const char stop = 1;
    const ssize_t written = ::write(m_stop[1], &stop, 1);
    (void)written;
    m_reader.join();
    setConsoleStream(nullptr);
    for (int fd : {m_pipe, m_stop[0], m_stop[1], m_console}) ::close(fd);
}

void ConsoleRouting::read() {
    std::string pending;
    auto take = [&](const char* bytes, size_t n) {
        pending.append(bytes, n);
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            if (auto line = routeLine(std::string_view(pending).substr(0, end)))
                logAt(line->level, line->text);
            pending.erase(0, end + 1);
        }
    };
    char buffer[4096];
    bool stopping = false;
    for (;;) {
        // Children the program started keep the pipe's write end: the end comes by the stop
        // pipe, after which only what is already there is read.
        struct pollfd fds[2] = {{m_pipe, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (!stopping && ::poll(fds, 2, -1) < 0) continue;
        if (!stopping && (fds[1].revents & POLLIN)) {
            stopping = true;
            ::fcntl(m_pipe, F_SETFL, ::fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
        }
        if (stopping || (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(m_pipe, buffer, sizeof buffer);
            if (n > 0) {
                take(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR && !stopping) continue;
            break;
        }
    }
    if (auto line = routeLine(pending)) logAt(line->level, line->text);
}

}  // namespace dova::shell
