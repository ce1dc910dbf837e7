// Message boxes answered by a script, the backend or its default, each logged.
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MessageBoxDialog.h"
#include "UiInternal.h"
#include "base/Unicode.h"
#include "ui/ProgramEnd.h"
#include "ui/UiSystem.h"

namespace dova::ui::detail {

// Decides what each message box answers and records it. MessageBoxW tries the scripted answers
// first, then the safe answer if modal loops are ending, and only then the backend, whose default
// here picks a button from the box type alone. Answers, log and watcher share one BoxScript, read
// and changed under its mutex. A scripted answer must be in place before its box opens, or at the
// latest be added by the watcher.
int Backend::messageBox(HWND, const std::wstring&, const std::wstring&, UINT type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return IDOK;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            // MB_YESNO with MB_DEFBUTTON2 gives IDNO, without it IDYES; the other button sets
            // ignore the default-button flags.
            return (type & MB_DEFBUTTON2) ? IDNO : IDYES;
        case MB_RETRYCANCEL:
            return IDRETRY;
    }
    return IDOK;
}

}  // namespace dova::ui::detail

using namespace dova::ui::detail;

namespace {
struct BoxScript {
    std::mutex m;
    std::vector<std::pair<std::wstring, int>> answers;
    std::vector<std::wstring> log;
    std::function<void(const std::wstring&)> watcher;
};
BoxScript& boxes() {
    // Allocated once and not deleted, so a box raised while static objects are being destroyed
    // still finds a live mutex and log.
    static auto* b = new BoxScript;
    return *b;
}
const char* answerName(int a) {
    switch (a) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "CANCEL";
        case IDABORT:
            return "ABORT";
        case IDRETRY:
            return "RETRY";
        case IDIGNORE:
            return "IGNORE";
        case IDYES:
            return "YES";
        case IDNO:
            return "NO";
    }
    return "?";
}
}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::wstring t = text ? text : L"", c = caption ? caption : L"Error";
    int answer = 0;
    std::function<void(const std::wstring&)> watcher;
    {
        // The watcher is copied out and called with the mutex free: it may call
        // addMessageBoxAnswer, which takes the same non-recursive mutex, and the search below
        // already sees what it added.
        std::lock_guard<std::mutex> g(boxes().m);
        watcher = boxes().watcher;
    }
    if (watcher) watcher(t);
    {
        std::lock_guard<std::mutex> g(boxes().m);
        // The first entry found anywhere in the text wins, so earlier entries shadow later ones;
        // the caption is not searched. An entry whose answer is 0 counts as no answer.
        for (auto& [match, a] : boxes().answers)
            if (t.find(match) != std::wstring::npos) {
                answer = a;
                break;
            }
    }
    // Once the program is ending nobody is asked: the box takes its safe answer unshown.
    if (!answer && dova::ui::modalLoopsEnding()) answer = safeAnswerOf(type);
    if (!answer) answer = backend().messageBox(owner, t, c, type);
    std::wstring line = L"[MessageBox] " + c + L": " + t + L" -> ";
    std::string a = answerName(answer);
    line += std::wstring(a.begin(), a.end());
    {
        std::lock_guard<std::mutex> g(boxes().m);
        boxes().log.push_back(line);
    }
    std::printf("%s\n", dova::wideToUtf8(line).c_str());
    std::fflush(stdout);
    return answer;
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

namespace dova::ui {

int safeMessageBoxAnswer(UINT type) {
    return safeAnswerOf(type);
}

void addMessageBoxAnswer(const std::wstring& match, int answer) {
    std::lock_guard<std::mutex> g(boxes().m);
    boxes().answers.emplace_back(match, answer);
}
// Empties the log as well, but leaves the watcher set.
void clearMessageBoxAnswers() {
    std::lock_guard<std::mutex> g(boxes().m);
    boxes().answers.clear();
    boxes().log.clear();
}
// False only means the file could not be opened. Lines without '=' or with an unknown answer name
// are skipped; names must match exactly, in capitals and without spaces. Entries go after those
// already added.
bool loadMessageBoxScript(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    static const std::pair<const char*, int> names[] = {
        {"OK", IDOK},       {"CANCEL", IDCANCEL}, {"YES", IDYES},      {"NO", IDNO},
        {"ABORT", IDABORT}, {"RETRY", IDRETRY},   {"IGNORE", IDIGNORE}};
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the last '=', so the text may hold one itself: "a=b=YES" matches "a=b" and
        // answers IDYES.
        auto eq = line.rfind('=');
        if (eq == std::string::npos) continue;
        std::string match = line.substr(0, eq), ans = line.substr(eq + 1);
        for (auto& [n, v] : names)
            if (ans == n) {
                // The script is UTF-8; compare as wide text.
                std::wstring wm;
                for (size_t i = 0; i < match.size();) {
                    unsigned char c = static_cast<unsigned char>(match[i]);
                    std::uint32_t u = c;
                    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
                    // Keeps the lead byte's payload bits; each following byte adds six. For C3 A9,
                    // extra is 1, u starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
                    if (extra) u = c & (0x3F >> extra);
                    ++i;
                    for (int k = 0; k < extra && i < match.size(); ++k, ++i) u = (u << 6) | (match[i] & 0x3F);
                    wm += static_cast<wchar_t>(u);
                }
                addMessageBoxAnswer(wm, v);
            }
    }
    return true;
}
void setMessageBoxWatcher(std::function<void(const std::wstring&)> watcher) {
    std::lock_guard<std::mutex> g(boxes().m);
    boxes().watcher = std::move(watcher);
}
std::vector<std::wstring> messageBoxLog() {
    std::lock_guard<std::mutex> g(boxes().m);
    return boxes().log;
}

}  // namespace dova::ui
