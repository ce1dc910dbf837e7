#include "app/RunScript.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/DovaDlg.h"
#include "gdi/GdiSurface.h"
#include "graphics/GFXView.h"
#include "shell/Log.h"
#include "shell/Utilities.h"
#include "ui/UiSystem.h"

namespace dova::app {

int keyCode(const std::string& name) {
    static const std::pair<const char*, int> names[] = {
        {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN}, {"TAB", VK_TAB}, {"ESCAPE", VK_ESCAPE},
        {"SPACE", VK_SPACE},   {"F1", VK_F1},        {"F4", VK_F4},   {"F5", VK_F5},
        {"F6", VK_F6},         {"F7", VK_F7},        {"F8", VK_F8},   {"F11", VK_F11},
    };
    for (auto& [n, vk] : names)
        if (name == n) return vk;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return std::stoi(name);
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::toupper(static_cast<unsigned char>(name[0]));
    return -1;
}

std::vector<RunStep> parseRunScript(const std::string& text, std::vector<std::string>* errors) {
    static const char* actions[] = {"text",     "key", "click",  "focus", "command", "post", "png",
                                    "snapshot", "log", "answer", "item",  "wait",    "shown"};
    std::vector<RunStep> steps;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line.substr(first));
        RunStep step;
        long long at = -1;
        words >> at >> step.action;
        std::getline(words, step.argument);
        step.argument.erase(0, step.argument.find_first_not_of(" \t"));
        bool known = false;
        for (const char* a : actions) known = known || step.action == a;
        if (at < 0 || at > 24LL * 3600 * 1000 || !known) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": " + line);
            continue;
        }
        step.atMs = static_cast<unsigned>(at);
        steps.push_back(std::move(step));
    }
    return steps;
}

RunScript::RunScript(CDovaDlg* main, std::vector<RunStep> steps) : m_pMain(main), m_steps(std::move(steps)) {}

RunScript::~RunScript() {
    stop();
}

void RunScript::start() {
    m_writer = std::thread([this] { writeShots(); });
    m_thread = std::thread([this] { run(); });
}

void RunScript::stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // The pictures already taken are still written.
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bWritten = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable()) m_writer.join();
}

// Encoding a window's picture takes a busy machine a second or two: on a thread of its own, it
// holds neither the window's thread (which also feeds the virtual camera) nor the steps after it.
void RunScript::writeShots() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [this] { return m_bWritten || !m_shots.empty(); });
        if (m_shots.empty()) return;
        std::vector<Shot> shots = std::move(m_shots);
        m_shots.clear();
        g.unlock();
        for (const Shot& shot : shots)
            if (!dova::gdi::writePng(shot.path, shot.pixels, shot.width, shot.height))
                logError("[RunScript] png %s failed", shot.path.c_str());
        g.lock();
    }
}

void RunScript::run() {
    auto started = std::chrono::steady_clock::now();
    for (const RunStep& step : m_steps) {
        std::unique_lock<std::mutex> g(m_lock);
        if (m_wake.wait_until(g, started + std::chrono::milliseconds(step.atMs), [this] { return m_bStop; }))
            return;
        g.unlock();
        if (step.action == "wait" || step.action == "shown") {
            // The steps after it keep their spacing: the time waited moves them all.
            started += waitFor(step);
            continue;
        }
        if (step.action == "key") {
            // A key is meant for the main window; a dialog that came up over it (the package
            // download's progress, a question) would take it instead. Like a wait, the time
            // the key waited moves the later steps.
            started += pressKey(step);
            continue;
        }
        // Windows are touched only on their own thread. The next step goes there only once this
        // one has run: a step that ran before the input of the one before it was handled (the
        // window's thread busy with a picture, say) would miss the window that input opens.
        {
            std::lock_guard<std::mutex> g2(m_lock);
            m_bPerformed = false;
        }
        m_pMain->postToUiThread([this, step] {
            perform(step);
            {
                std::lock_guard<std::mutex> g2(m_lock);
                m_bPerformed = true;
            }
            m_wake.notify_all();
        });
        g.lock();
        const bool performed = m_wake.wait_for(g, std::chrono::milliseconds(kPerformLimitMs),
                                               [this] { return m_bStop || m_bPerformed; });
        const bool stopped = m_bStop;
        g.unlock();
        if (stopped) return;
        if (!performed)
            logError("[RunScript] %u %s: not run by the window after %d ms", step.atMs, step.action.c_str(),
                     kPerformLimitMs);
    }
}

namespace {

// Keys go to the main window: it shows, no modal dialog disables it, and the focus (else the
// active window) is in it, since a key's pre-translation stops at its own top-level window.
// Asked on the window's thread.
bool takesKeys(CDovaDlg* dlg) {
    HWND main = dlg->GetSafeHwnd();
    HWND keys = ::GetFocus();
    if (!keys) keys = ::GetActiveWindow();
    return ::IsWindowVisible(main) && ::IsWindowEnabled(main) && keys &&
           (keys == main || ::IsChild(main, keys));
}

}  // namespace

std::chrono::steady_clock::duration RunScript::pressKey(const RunStep& step) {
    std::istringstream words(step.argument);
    std::string name;
    long long limitMs = kKeyWaitMs;
    words >> name >> limitMs;
    const int vk = keyCode(name);
    const auto began = std::chrono::steady_clock::now();
    if (vk <= 0) {
        logError("[RunScript] %u key %s: no such key", step.atMs, name.c_str());
        return {};
    }
    // Asked and pressed in one task on the window's thread, so that nothing comes between the
    // two; a task queued behind one that already pressed does nothing.
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    auto tryPress = [this, vk, pressed] {
        CDovaDlg* dlg = m_pMain;
        m_pMain->postToUiThread([dlg, vk, pressed] {
            if (pressed->load() || !takesKeys(dlg)) return;
            dova::ui::injectKeyPress(vk);
            pressed->store(true);
        });
    };
    const auto limit = began + std::chrono::milliseconds(std::max(0LL, limitMs));
    std::unique_lock<std::mutex> g(m_lock);
    do {
        g.unlock();
        tryPress();
        g.lock();
        m_wake.wait_for(g, std::chrono::milliseconds(pressed->load() ? 0 : 100), [this] { return m_bStop; });
    } while (!pressed->load() && !m_bStop && std::chrono::steady_clock::now() < limit);
    g.unlock();
    const auto waited = std::chrono::steady_clock::now() - began;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    if (pressed->load())
        logDebug("[RunScript] %u key %s: pressed in the main window after %lld ms", step.atMs, name.c_str(),
                 ms);
    else
        logError("[RunScript] %u key %s: not pressed, the main window took no keys in %lld ms", step.atMs,
                 name.c_str(), ms);
    return waited;
}

std::chrono::steady_clock::duration RunScript::waitFor(const RunStep& step) {
    const bool forWindow = step.action == "shown";
    std::istringstream words(step.argument);
    std::string path;
    long long limitMs = 0;
    if (!forWindow) words >> path;
    words >> limitMs;
    const std::string what = forWindow ? "the main window" : path;
    // Windows are asked on their own thread only; the answer comes back through a flag
    // that outlives this script.
    auto shown = std::make_shared<std::atomic<bool>>(false);
    auto there = [&] {
        if (!forWindow) {
            std::error_code ec;
            return std::filesystem::exists(path, ec);
        }
        if (!shown->load()) {
            // The window shows already under the login dialog, and later dialogs (the package
            // download, its questions) take the keys for a while. Ready means: keys go to the
            // window, and the engine and its view are started, so that what a key starts has a
            // view to work on.
            CDovaDlg* dlg = m_pMain;
            m_pMain->postToUiThread([dlg, shown] {
                if (takesKeys(dlg) && dlg->isEngineReady() && dlg->getTessimondManager()->getView())
                    shown->store(true);
            });
        }
        return shown->load();
    };
    const auto began = std::chrono::steady_clock::now();
    const auto limit = began + std::chrono::milliseconds(std::max(0LL, limitMs));
    bool found = there();
    std::unique_lock<std::mutex> g(m_lock);
    while (!found && !m_bStop && std::chrono::steady_clock::now() < limit) {
        m_wake.wait_for(g, std::chrono::milliseconds(100), [this] { return m_bStop; });
        found = there();
    }
    g.unlock();
    const auto waited = std::chrono::steady_clock::now() - began;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    if (found)
        logDebug("[RunScript] %u %s %s: there after %lld ms", step.atMs, step.action.c_str(), what.c_str(),
                 ms);
    else
        logError("[RunScript] %u %s %s: not there after %lld ms", step.atMs, step.action.c_str(),
                 what.c_str(), ms);
    return waited;
}

void RunScript::perform(const RunStep& step) {
    // Typed text may be a password: the log tells only its length.
    const std::string shown =
        step.action == "text" ? "(" + std::to_string(step.argument.size()) + " characters)" : step.argument;
    logDebug("[RunScript] %u %s %s", step.atMs, step.action.c_str(), shown.c_str());
    HWND main = m_pMain->GetSafeHwnd();
    // A direct child of the active window, else of the main window, else the first shown control
    // with the id inside them or another shown window of the program (the content browser's pages
    // nest their controls).
    auto control = [main](const std::string& id) -> HWND {
        int number = std::atoi(id.c_str());
        HWND active = ::GetActiveWindow();
        if (HWND found = active ? ::GetDlgItem(active, number) : nullptr) return found;
        if (HWND found = ::GetDlgItem(main, number)) return found;
        std::vector<HWND> tops{active, main};
        for (HWND top = ::GetWindow(main, GW_HWNDFIRST); top; top = ::GetWindow(top, GW_HWNDNEXT))
            if (top != active && top != main && ::IsWindowVisible(top)) tops.push_back(top);
        for (HWND top : tops) {
            if (!top) continue;
            std::pair<int, HWND> search{number, nullptr};
            ::EnumChildWindows(
                top,
                [](HWND h, LPARAM lp) -> BOOL {
                    auto* s = reinterpret_cast<std::pair<int, HWND>*>(lp);
                    if (::GetDlgCtrlID(h) != s->first || !::IsWindowVisible(h)) return TRUE;
                    s->second = h;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.second) return search.second;
        }
        return nullptr;
    };
    if (step.action == "text") {
        dova::ui::injectText(toWideString(step.argument));
    } else if (step.action == "click") {
        if (HWND hwnd = control(step.argument)) {
            RECT rc{};
            ::GetClientRect(hwnd, &rc);
            dova::ui::injectClick(hwnd, (rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2);
        } else {
            logError("[RunScript] click %s: no such control shown", step.argument.c_str());
        }
    } else if (step.action == "focus") {
        if (HWND hwnd = control(step.argument))
            ::SetFocus(hwnd);
        else
            logError("[RunScript] focus %s: no such control shown", step.argument.c_str());
    } else if (step.action == "command") {
        ::PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(std::atoi(step.argument.c_str())), 0);
    } else if (step.action == "post") {
        std::istringstream words(step.argument);
        long long message = 0, wParam = 0, lParam = 0;
        words >> message >> wParam >> lParam;
        ::PostMessageW(main, static_cast<UINT>(message), static_cast<WPARAM>(wParam),
                       static_cast<LPARAM>(lParam));
    } else if (step.action == "png") {
        // "png <file> <control id>": that control's picture alone.
        std::string file = step.argument;
        HWND target = main;
        const size_t space = file.rfind(' ');
        if (space != std::string::npos && space + 1 < file.size() &&
            file.find_first_not_of("0123456789", space + 1) == std::string::npos) {
            target = control(file.substr(space + 1));
            file.erase(space);
        }
        Shot shot{file, {}, 0, 0};
        if (target && dova::ui::captureWindow(target, shot.pixels, shot.width, shot.height)) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_shots.push_back(std::move(shot));
            }
            m_wake.notify_all();
        } else {
            logError("[RunScript] png %s failed", step.argument.c_str());
        }
    } else if (step.action == "snapshot") {
        GFXView* view = m_pMain->getTessimondManager()->getView();
        if (!view || !view->captureImage(CStringA(step.argument.c_str()), 320, 240))
            logError("[RunScript] snapshot %s failed", step.argument.c_str());
    } else if (step.action == "answer") {
        dova::ui::setFileDialogAnswer(toWideString(step.argument));
    } else if (step.action == "item") {
        // A click (or a double click) on one item of a list view or one tab of a tab control.
        std::istringstream words(step.argument);
        std::string id, clicks;
        int index = -1;
        words >> id >> index >> clicks;
        HWND hwnd = control(id);
        wchar_t kind[64] = {};
        if (hwnd) ::GetClassNameW(hwnd, kind, 64);
        const std::wstring name = kind;
        RECT rc{};
        bool placed = false;
        if (name == L"SysListView32") {
            rc.left = 0;  // LVIR_BOUNDS
            placed = ::SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE) &&
                     ::SendMessageW(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(&rc));
        } else if (name == L"SysTabControl32") {
            placed = ::SendMessageW(hwnd, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(&rc));
        }
        if (placed) {
            const int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
            dova::ui::injectClick(hwnd, x, y);
            if (clicks == "double") dova::ui::injectClick(hwnd, x, y);
        } else
            logError("[RunScript] item %s: no item %d", step.argument.c_str(), index);
    } else if (step.action == "log") {
        logDebug("[RunScript] %s", step.argument.c_str());
    }
}

}  // namespace dova::app
