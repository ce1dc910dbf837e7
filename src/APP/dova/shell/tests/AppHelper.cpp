// A program for the shell's process tests: crashes on purpose, runs the
// application object, or holds the single-instance marks, as its arguments say.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/Path.h"
#include "shell/CrashHandler.h"
#include "shell/DovaApp.h"
#include "shell/InstanceChecker.h"
#include "shell/Utilities.h"
#include "ui/UiSystem.h"

namespace {

// Stands in for the main window: returns at once, or once a file exists.
class StubMainWindow : public CDialog {
public:
    explicit StubMainWindow(std::string waitFor) : m_waitFor(std::move(waitFor)) {}
    INT_PTR DoModal() override {
        std::printf("main window runs\n");
        std::fflush(stdout);
        for (int i = 0; !m_waitFor.empty() && !dova::fileExists(m_waitFor) && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return IDOK;
    }

private:
    std::string m_waitFor;
};

// A real fault, also in sanitizer builds (which would stop at the null store first).
__attribute__((no_sanitize("address", "undefined"))) void crash(const std::string& kind) {
    if (kind == "throw") throw std::runtime_error("nobody catches this");
    if (kind == "abort") std::abort();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    dova::ui::initBackend("headless");
    if (mode == "crash") {
        // crash <segv|throw|abort> [template] [version-file]
        installCrashHandler(L"Dova", L"2.2.6", L"build 0036");
        if (argc > 3 && std::strlen(argv[3]) > 0) setCrashMessageTemplate(toWideString(argv[3]).c_str());
        if (argc > 4) {
            CDovaApp app;
            app.setModulePathForVersion(toWideString(argv[4]));
            CDovaApp::setMainWindowFactory([] {
                return DovaMainWindow{std::make_unique<StubMainWindow>(""), nullptr};
            });
            app.InitInstance();
            std::printf("version=[%s] build=[%s]\n", toNarrowString(app.getVersion()).c_str(),
                        toNarrowString(app.getBuild()).c_str());
            std::fflush(stdout);
        }
        crash(argc > 2 ? argv[2] : "segv");
        return 0;
    }
    if (mode == "app") {
        // app [file to wait for before the main window ends]
        std::string waitFor = argc > 2 ? argv[2] : "";
        CDovaApp app;
        CDovaApp::setMainWindowFactory([waitFor] {
            return DovaMainWindow{std::make_unique<StubMainWindow>(waitFor), nullptr};
        });
        BOOL result = app.InitInstance();
        std::printf("InitInstance=%d\n", result);
        return 0;
    }
    if (mode == "checker") {
        // checker <name> <file to wait for>: first copy when it can be, until the file exists.
        CInstanceChecker checker(toWideString(argv[2]).c_str());
        bool existing = checker.openExistingMapping();
        bool first = !existing &&
                     checker.registerFirstInstance(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4321)));
        std::printf("existing=%d first=%d window=%u\n", existing, first, checker.firstInstanceWindow());
        std::fflush(stdout);
        for (int i = 0; first && argc > 3 && !dova::fileExists(argv[3]) && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    std::fprintf(stderr, "usage: shell_app_helper crash|app|checker ...\n");
    return 2;
}
