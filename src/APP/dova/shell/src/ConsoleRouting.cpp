#include "shell/ConsoleRouting.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/Log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace dova::shell {

// The routing's insides the stream and library handlers below reach.
struct RoutingAccess {
    static void takeRest(ConsoleRouting& r, size_t maxBytes) { r.takeRest(maxBytes); }
    static std::timed_mutex& pipeLock(ConsoleRouting& r) { return r.m_pipeLock; }
    static std::FILE* originalStdout(ConsoleRouting& r) { return r.m_stdout; }
    static void sayCounts(ConsoleRouting& r, bool all) { r.sayCounts(all); }
};

namespace {

using Clock = RepeatCounter::Clock;

std::atomic<ConsoleRouting*> g_active{nullptr};

enum Source { kOutput, kError, kFfmpeg, kAlsa, kSources };
std::mutex g_countLock;
// Made anew for each routing.
RepeatCounter g_counters[kSources] = {{3, true}, {3, true}, {3, true}, {1, false, RepeatCounter::kQuiet}};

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

void logAll(const std::vector<RoutedLine>& lines) {
    for (const RoutedLine& l : lines) logAt(l.level, l.text);
}

// One line of a source into the log, unless it is a repeat to count.
void logRouted(Source source, const std::string& key, RoutedLine line) {
    std::vector<RoutedLine> out;
    {
        std::lock_guard<std::mutex> g(g_countLock);
        out = g_counters[source].take(key, std::move(line), Clock::now());
    }
    logAll(out);
}

void logPrinted(Source source, std::string_view printed, LineLevel untagged) {
    if (auto line = routeLine(printed, untagged)) {
        const std::string key = repeatKeyOf(line->text);
        logRouted(source, key, std::move(*line));
    }
}

// The complete lines of pending logged and taken out; the rest stays.
void takeLines(std::string& pending, Source source, LineLevel untagged) {
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
        logPrinted(source, std::string_view(pending).substr(start, end - start), untagged);
        start = end + 1;
    }
    pending.erase(0, start);
}

// The routing's stdio streams. stdio calls the write function with the stream locked: the
// pending text is the stream's own. A line the logging itself prints on it (nothing does), or one
// written after the routing ended by a thread that kept the stream, goes to the descriptor.
struct StreamCookie {
    Source source;
    LineLevel untagged;
    int fd;
    std::string pending;
};
StreamCookie g_outCookie{kOutput, LineLevel::Debug, STDOUT_FILENO, {}};
StreamCookie g_errCookie{kError, LineLevel::Error, STDERR_FILENO, {}};

void writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

ssize_t streamWrite(void* cookie, const char* bytes, size_t size) {
    auto* c = static_cast<StreamCookie*>(cookie);
    thread_local bool inside = false;
    if (inside || !g_active.load()) {
        writeAll(c->fd, bytes, size);
        return static_cast<ssize_t>(size);
    }
    inside = true;
    try {
        c->pending.append(bytes, size);
        takeLines(c->pending, c->source, c->untagged);
    } catch (...) {
        c->pending.clear();
    }
    inside = false;
    return static_cast<ssize_t>(size);
}

// Made once and never closed: a thread may still hold one when a routing ends.
std::FILE* routingStream(StreamCookie& cookie) {
    cookie_io_functions_t functions{};
    functions.write = streamWrite;
    std::FILE* stream = ::fopencookie(&cookie, "w", functions);
    // Each complete line at once.
    if (stream) std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    return stream;
}

// Flushes a stream and logs its unfinished line; a stream another thread holds for longer than
// the bound is left as it is.
void finishStream(std::FILE* stream, StreamCookie& cookie, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    while (::ftrylockfile(stream) != 0) {
        if (Clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fflush_unlocked(stream);
    std::string last;
    last.swap(cookie.pending);
    ::funlockfile(stream);
    logPrinted(cookie.source, last, cookie.untagged);
}

// FFmpeg hands over parts of lines ("[mpeg @ 0x...] " and the message may come apart): each
// thread gathers its own until the line end. Alike lines: the same component's same message.
void ffmpegMessage(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    thread_local std::string pending;
    thread_local std::string key;
    thread_local int printPrefix = 1;
    if (pending.empty()) {
        const AVClass* const* cls = static_cast<const AVClass* const*>(object);
        const char* component = cls && *cls && (*cls)->item_name ? (*cls)->item_name(object) : "";
        key = std::string(component ? component : "") + '|' + (format ? format : "");
    }
    char part[1024];
    av_log_format_line2(object, level, format, args, part, sizeof part, &printPrefix);
    pending += part;
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            logRouted(kFfmpeg, key, RoutedLine{levelOfFfmpeg(level), std::move(line)});
    }
}

// The sound system's library (ALSA, which SDL loads for sound) writes what it finds wrong straight
// to standard error: with no sound device a dozen lines at every look for one. The program says
// what matters itself ("no sound output", "no microphone found"); ALSA's details go into the log
// as debug lines, each said once while it repeats.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void alsaMessage(const char* file, int line, const char* function, int err, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    char message[1536];
    std::snprintf(message, sizeof message, "ALSA lib %s:%d:(%s) %s%s%s", file ? file : "", line,
                  function ? function : "", text, err ? ": " : "",
                  err ? std::strerror(err < 0 ? -err : err) : "");
    const std::string key = repeatKeyOf(message);
    logRouted(kAlsa, key, RoutedLine{LineLevel::Debug, message});
}

AlsaSetErrorHandler alsaErrorHandlerSetter() {
    // Loaded once and kept: SDL opens the same library and shares its handler.
    static void* const library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<AlsaSetErrorHandler>(::dlsym(library, "snd_lib_error_set_handler"))
                   : nullptr;
}

}  // namespace

std::optional<RoutedLine> routeLine(std::string_view line, LineLevel untagged) {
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
    return RoutedLine{untagged, std::string(line)};
}

LineLevel levelOfFfmpeg(int level) {
    if (level <= AV_LOG_ERROR) return LineLevel::Error;
    if (level <= AV_LOG_INFO) return LineLevel::Debug;
    return LineLevel::Trace;
}

std::string repeatKeyOf(std::string_view line) {
    std::string key;
    key.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        const auto digit = [&](size_t at) {
            return at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]));
        };
        if (!digit(i)) {
            key += line[i++];
            continue;
        }
        if (line[i] == '0' && i + 2 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
            i += 2;
            while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
        }
        while (digit(i)) ++i;
        key += '#';
    }
    return key;
}

RoutedLine RepeatCounter::countLine(const Run& run) {
    const std::string times = run.unsaid == 1 ? "once" : std::to_string(run.unsaid) + " times";
    return RoutedLine{run.last.level, "... repeated " + times + ": " + run.last.text};
}

std::vector<RoutedLine> RepeatCounter::take(const std::string& key, RoutedLine line, Clock::time_point now) {
    std::vector<RoutedLine> out;
    auto it = m_runs.find(key);
    if (it != m_runs.end() && now - it->second.seen >= m_window) {
        // The earlier run ended: its count, and this line starts anew.
        if (it->second.unsaid > 0) out.push_back(countLine(it->second));
        m_runs.erase(it);
        it = m_runs.end();
    }
    if (it == m_runs.end()) {
        if (m_runs.size() >= kMaxKeys) {
            auto oldest = m_runs.begin();
            for (auto r = m_runs.begin(); r != m_runs.end(); ++r)
                if (r->second.seen < oldest->second.seen) oldest = r;
            if (oldest->second.unsaid > 0) out.push_back(countLine(oldest->second));
            m_runs.erase(oldest);
        }
        it = m_runs.emplace(key, Run{}).first;
    }
    Run& run = it->second;
    ++run.count;
    run.seen = now;
    // This line floods when the shown alike lines before it all came within the window.
    const bool flood = run.recent.size() == m_shown && now - run.recent.front() < m_window;
    run.recent.push_back(now);
    if (run.recent.size() > m_shown) run.recent.erase(run.recent.begin());
    if (!flood) {
        if (run.unsaid > 0) {
            out.push_back(countLine(run));
            run.unsaid = 0;
        }
        while (run.nextCount <= run.count) run.nextCount *= 10;
        out.push_back(std::move(line));
        return out;
    }
    run.last = std::move(line);
    ++run.unsaid;
    if (m_tenfold && run.count >= run.nextCount) {
        out.push_back(countLine(run));
        run.unsaid = 0;
        run.nextCount *= 10;
    }
    return out;
}

std::vector<RoutedLine> RepeatCounter::sayQuiet(Clock::time_point now, bool all) {
    std::vector<RoutedLine> out;
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (!all && now - it->second.seen < m_window) {
            ++it;
            continue;
        }
        if (it->second.unsaid > 0) out.push_back(countLine(it->second));
        it = m_runs.erase(it);
    }
    return out;
}

ConsoleRouting::ConsoleRouting() {
    if (g_active.load()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    static std::FILE* const outStream = routingStream(g_outCookie);
    static std::FILE* const errStream = routingStream(g_errCookie);
    m_console = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int echoFd = m_console >= 0 ? ::fcntl(m_console, F_DUPFD_CLOEXEC, 3) : -1;
    std::FILE* echo = echoFd >= 0 ? ::fdopen(echoFd, "w") : nullptr;
    if (!echo || !outStream || !errStream || ::dup2(ends[1], STDOUT_FILENO) < 0) {
        if (echo) std::fclose(echo);
        for (int fd : {ends[0], ends[1], m_stop[0], m_stop[1], m_console})
            if (fd >= 0) ::close(fd);
        m_console = m_stop[0] = m_stop[1] = -1;
        return;
    }
    ::close(ends[1]);
    m_pipe = ends[0];
    ::fcntl(m_pipe, F_SETFL, ::fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> g(g_countLock);
        for (RepeatCounter& c : g_counters) c.sayQuiet(Clock::now(), true);
    }
    // The console shows each echoed line as it comes. The stream is never closed: a thread may be
    // echoing into it while the routing ends.
    std::setvbuf(echo, nullptr, _IOLBF, 0);
    setConsoleStream(echo);
    // Whoever kept the stream stdout was writes into the pipe a line at a time.
    m_stdout = stdout;
    m_stderr = stderr;
    std::setvbuf(m_stdout, nullptr, _IOLBF, 0);
    m_outStream = outStream;
    m_errStream = errStream;
    g_active.store(this);
    stdout = m_outStream;
    stderr = m_errStream;
    m_reader = std::thread([this] { read(); });
    av_log_set_callback(ffmpegMessage);
    if (AlsaSetErrorHandler set = alsaErrorHandlerSetter()) set(alsaMessage);
}

ConsoleRouting::~ConsoleRouting() {
    if (!m_reader.joinable()) return;
    av_log_set_callback(av_log_default_callback);
    if (AlsaSetErrorHandler set = alsaErrorHandlerSetter()) set(nullptr);
    constexpr std::chrono::milliseconds kStreamBound{1000};
    finishStream(m_outStream, g_outCookie, kStreamBound);
    finishStream(m_errStream, g_errCookie, kStreamBound);
    stdout = m_stdout;
    stderr = m_stderr;
    std::fflush(stdout);
    // Standard output is the console again; what the pipe still holds is read to its end.
    ::dup2(m_console, STDOUT_FILENO);
    const char stop = 1;
    const ssize_t written = ::write(m_stop[1], &stop, 1);
    (void)written;
    m_reader.join();
    sayCounts(true);
    g_active.store(nullptr);
    setConsoleStream(nullptr);
    for (int fd : {m_pipe, m_stop[0], m_stop[1], m_console}) ::close(fd);
}

void ConsoleRouting::takePipe(size_t maxBytes) {
    char buffer[4096];
    size_t taken = 0;
    while (taken < maxBytes) {
        const ssize_t n = ::read(m_pipe, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        taken += static_cast<size_t>(n);
        m_pipePending.append(buffer, static_cast<size_t>(n));
        takeLines(m_pipePending, kOutput, LineLevel::Debug);
    }
}

void ConsoleRouting::takeRest(size_t maxBytes) {
    takePipe(maxBytes);
    std::string last;
    last.swap(m_pipePending);
    logPrinted(kOutput, last, LineLevel::Debug);
}

void ConsoleRouting::sayCounts(bool all) {
    std::vector<RoutedLine> out;
    {
        std::lock_guard<std::mutex> g(g_countLock);
        for (RepeatCounter& c : g_counters) {
            auto said = c.sayQuiet(Clock::now(), all);
            out.insert(out.end(), said.begin(), said.end());
        }
    }
    logAll(out);
}

void ConsoleRouting::read() {
    constexpr size_t kAll = static_cast<size_t>(-1);
    for (;;) {
        // Children the program started keep the pipe's write end: the end comes by the stop
        // pipe, after which only what is already there is read. Each second the counts of
        // repeats that stopped are said.
        struct pollfd fds[2] = {{m_pipe, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0 && errno != EINTR) break;
        const bool stopping = ready > 0 && (fds[1].revents & POLLIN);
        if (stopping || (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP)))) {
            std::lock_guard<std::timed_mutex> g(m_pipeLock);
            takePipe(kAll);
            if (!stopping && (fds[0].revents & POLLHUP) && !(fds[0].revents & POLLIN)) break;
        }
        if (stopping) break;
        if (ready == 0) sayCounts(false);
    }
    std::lock_guard<std::timed_mutex> g(m_pipeLock);
    takeRest(kAll);
}

void endProgramNow(int status) {
    if (ConsoleRouting* routing = g_active.load()) {
        constexpr std::chrono::milliseconds kBound{300};
        finishStream(stdout, g_outCookie, kBound);
        finishStream(stderr, g_errCookie, kBound);
        std::fflush(RoutingAccess::originalStdout(*routing));
        std::unique_lock<std::timed_mutex> g(RoutingAccess::pipeLock(*routing), std::defer_lock);
        if (g.try_lock_for(kBound)) {
            // A child that goes on writing does not hold the end.
            RoutingAccess::takeRest(*routing, 1 << 20);
        }
        RoutingAccess::sayCounts(*routing, true);
    } else {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::_Exit(status);
}

}  // namespace dova::shell
