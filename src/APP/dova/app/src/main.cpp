// The dova program: the application object runs the main window modally.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/DovaDlg.h"
#include "app/RunScript.h"
#include "base/Path.h"
#include "graphics/GFXShared.h"
#include "shell/ConsoleRouting.h"
#include "shell/CrashHandler.h"
#include "shell/DovaApp.h"
#include "shell/InstanceChecker.h"
#include "shell/Log.h"
#include "shell/SkinLibrary.h"
#include "ui/ProgramEnd.h"
#include "ui/UiSystem.h"

namespace {
// Static start-up, in this order: the window-skin library, then the crash handler.
const bool g_skinLibrary = (skinLibrary(), true);
const bool g_crashHandler = [] {
    installCrashHandler(L"Dova", L"2.2.6", L"build 0036");
    return true;
}();
// The application object is made at start-up like a global, but ended by main:
// its destructor logs the end line, which must run before the logging library's
// own statics go away at exit.
std::optional<CDovaApp> theApp{std::in_place};
CInstanceChecker& g_instanceChecker = theInstanceChecker();

void startRunScript(CDovaDlg* main) {
    const char* file = std::getenv("DOVA_RUN_SCRIPT");
    if (!file || !*file) return;
    std::string text;
    if (!dova::readFile(file, text)) {
        logError("[dova] run script [%s] can't be read", file);
        return;
    }
    std::vector<std::string> errors;
    auto steps = dova::app::parseRunScript(text, &errors);
    for (const auto& e : errors) logError("[dova] run script: bad %s", e.c_str());
    main->startRunScript(std::move(steps));
}
// SIGTERM, SIGINT and SIGHUP (a desktop logout sends them) close the program the way
// File > Exit does, without the question. The handler only writes the signal's number
// into a pipe; a watcher thread asks the main window to close. A program that has not
// ended 10 s later ends at once.
int g_signalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kForcedEndMs = 10000;
// The X display gone (its server ended with the desktop session): nothing can be shown or asked
// any more, so the program saves its settings and ends at once with this status (the X library's
// own for a lost display), without a crash dump.
constexpr int kDisplayLostStatus = 1;
// How long the watcher, which sees the display's connection end, leaves the UI thread to meet the
// loss itself before it ends the program in its stead (a UI thread busy elsewhere never may).
constexpr int kDisplayLostGraceMs = 1000;

extern "C" void onEndSignal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// The first thread to meet the display's loss ends the program; any other waits for that end.
[[noreturn]] void endForLostDisplay() {
    static std::atomic_flag once = ATOMIC_FLAG_INIT;
    if (once.test_and_set())
        for (;;) ::pause();
    logError("[dova] the X display was lost: saving the settings and ending");
    CDovaDlg::saveSettingsAtEnd();
    logError("[dova] ended with status %d (the display was lost)", kDisplayLostStatus);
    dova::shell::endProgramNow(kDisplayLostStatus);
}

class EndSignalWatcher {
public:
    EndSignalWatcher() {
        // A write to a connection its other end has closed (the X server's, when the display
        // goes away) fails with EPIPE and is met by its own handler: the signal would end the
        // program at once, without its settings saved or the display's status.
        ::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
        struct sigaction sa {};
        sa.sa_handler = onEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
        m_thread = std::thread([this] { watch(); });
    }
    ~EndSignalWatcher() {
        if (!m_thread.joinable()) return;
        const unsigned char stop = 0;
        const ssize_t written = ::write(g_signalPipe[1], &stop, 1);
        (void)written;
        m_thread.join();
    }
    // Also watches the display's connection (from now on) for the server's hang-up.
    void watchDisplay(int fd) { m_display.store(fd); }

private:
    static constexpr int kDisplayGone = -2;
    // The next byte of the pipe within timeoutMs (-1: no limit); -1 when none came, kDisplayGone
    // when the display's connection ended first.
    int next(int timeoutMs) {
        for (;;) {
            const int display = m_display.load();
            struct pollfd p[2] = {{g_signalPipe[0], POLLIN, 0}, {display, POLLRDHUP, 0}};
            // Slices, so that a display watched from later on is polled too.
            const int slice = display < 0 && (timeoutMs < 0 || timeoutMs > 200) ? 200 : timeoutMs;
            const int r = ::poll(p, display < 0 ? 1 : 2, slice);
            if (r > 0 && (p[0].revents & POLLIN)) {
                unsigned char byte = 0;
                return ::read(g_signalPipe[0], &byte, 1) == 1 ? byte : -1;
            }
            if (r > 0 && display >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)))
                return kDisplayGone;
            if (r < 0 && errno != EINTR) return -1;
            if (timeoutMs >= 0 && (timeoutMs -= slice) <= 0) return -1;
        }
    }
    void displayGone() {
        logError("[dova] the connection to the X display ended");
        // The UI thread meets the loss at its next look at the display and ends the program there.
        if (next(kDisplayLostGraceMs) == 0) return;
        endForLostDisplay();
    }
    void watch() {
        int sig = -1;
        while (sig < 0) {
            sig = next(-1);
            if (sig == kDisplayGone) return displayGone();
        }
        if (sig == 0) return;
        logError("[dova] signal %d: closing", sig);
        if (!CDovaDlg::endOnSignal(sig)) dova::shell::endProgramNow(128 + sig);
        // Further signals are the same request; the stop byte comes when main ends.
        const auto asked = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(kForcedEndMs)) {
            const int more = next(100);
            if (more == 0) return;
            if (more == kDisplayGone) return displayGone();
        }
        logError("[dova] signal %d: the program did not end within %d ms; it ends now", sig, kForcedEndMs);
        dova::shell::endProgramNow(128 + sig);
    }
    std::thread m_thread;
    std::atomic<int> m_display{-1};
};
}  // namespace

namespace {
// The graphics library's lines join the program's log: the file keeps them, and the console
// shows them only as far as its threshold lets the program's own lines through.
void graphicsLogLine(bool error, const char* text) {
    if (error)
        logError("%s", text);
    else
        logDebug("%s", text);
}
}  // namespace

int main() {
    // The libraries' lines and FFmpeg's messages go into the log by level; the console shows
    // what its threshold lets through. Made first and ended last, so every line of the run is in.
    dova::shell::ConsoleRouting consoleRouting;
    EndSignalWatcher endSignals;
    gfx::setLogSink(graphicsLogLine);
    dova::ui::setDisplayLostHandler(endForLostDisplay);
    dova::ui::initBackend();
    endSignals.watchDisplay(dova::ui::displayConnection());
    CDovaApp::setMainWindowFactory([] {
        auto dlg = std::make_unique<CDovaDlg>();
        CDovaDlg* main = dlg.get();
        startRunScript(main);
        return DovaMainWindow{std::move(dlg), main->getLanguage()};
    });
    int result = AfxWinMain();
    theApp.reset();
    return result;
}
