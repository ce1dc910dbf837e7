// The dova program: the application object runs the main window modally.
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/DovaDlg.h"
#include "app/RunScript.h"
#include "base/Path.h"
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

std::unique_ptr<dova::app::RunScript> g_runScript;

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
    g_runScript = std::make_unique<dova::app::RunScript>(main, std::move(steps));
    g_runScript->start();
}
}  // namespace

int main() {
    dova::ui::initBackend();
    CDovaApp::setMainWindowFactory([] {
        auto dlg = std::make_unique<CDovaDlg>();
        CDovaDlg* main = dlg.get();
        startRunScript(main);
        return DovaMainWindow{std::move(dlg), main->getLanguage()};
    });
    int result = AfxWinMain();
    if (g_runScript) g_runScript->stop();
    g_runScript.reset();
    theApp.reset();
    return result;
}
