// The dova program: the application object runs the main window modally.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

extern "C" void onEndSignal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

class EndSignalWatcher {
public:
    EndSignalWatcher() {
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

private:
    // The next byte of the pipe within timeoutMs (-1: no limit); -1 when none came.
    static int next(int timeoutMs) {
        struct pollfd p {
            g_signalPipe[0], POLLIN, 0
        };
        if (::poll(&p, 1, timeoutMs) <= 0) return -1;
        unsigned char byte = 0;
        return ::read(g_signalPipe[0], &byte, 1) == 1 ? byte : -1;
    }
    void watch() {
        int sig = -1;
        while (sig < 0) sig = next(-1);
        if (sig == 0) return;
        logError("[dova] signal %d: closing", sig);
        if (!CDovaDlg::endOnSignal(sig)) std::_Exit(128 + sig);
        // Further signals are the same request; the stop byte comes when main ends.
        for (int waited = 0; waited < kForcedEndMs; waited += 100) {
            const int more = next(100);
            if (more == 0) return;
        }
        logError("[dova] signal %d: the program did not end within %d ms; it ends now", sig, kForcedEndMs);
        std::_Exit(128 + sig);
    }
    std::thread m_thread;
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
    dova::ui::initBackend();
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
