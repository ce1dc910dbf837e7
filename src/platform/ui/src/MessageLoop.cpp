// Translating keys to characters, dispatching messages, and the loops that pump them.
#include <atomic>
#include <vector>

#include "InputState.h"
#include "UiInternal.h"
#include "ui/ProgramEnd.h"
#include "ui/UiSystem.h"

using namespace dova::ui::detail;

namespace {
// Turns key presses into characters and runs the loops that take a message, offer it to the
// pre-translate hook, translate it and dispatch it. A translated key puts its WM_CHAR at the front
// of the window's queue, so the next turn of the loop normally delivers it. The loops share the
// hook, and a separate atomic flag tells modal loops on all threads that they should end.
wchar_t charForKey(int vk) {
    // keysTaken changes as key messages leave the queue, so Shift is read as it was when this key
    // was pressed, even if it has been released since.
    bool shift = input().keysTaken[VK_SHIFT];
    bool caps = input().toggles[VK_CAPITAL];
    // Shift and Caps Lock cancel out: 'A' is 65 and gives 65 with just one of them on, but 97,
    // 'a', with both or neither.
    if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>((shift != caps) ? vk : vk + 32);
    if (vk >= '0' && vk <= '9' && !shift) return static_cast<wchar_t>(vk);
    switch (vk) {
        case VK_SPACE:
            return L' ';
        case VK_RETURN:
            return L'\r';
        case VK_BACK:
            return L'\b';
        case VK_TAB:
            return L'\t';
        case VK_ESCAPE:
            return 0x1B;
    }
    return 0;
}
}  // namespace

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    if (input().keysTaken[VK_CONTROL]) return FALSE;
    wchar_t ch = charForKey(static_cast<int>(msg->wParam));
    if (!ch) return FALSE;
    // With backend text input, printable characters are not made here; Enter, Tab, Backspace and
    // Escape lie below 0x20 and still are.
    if (ch >= 0x20 && backend().textFromInput()) return FALSE;
    auto w = findWnd(msg->hwnd);
    if (!w) return FALSE;
    std::lock_guard<std::mutex> g(w->queue->m);
    // The character comes right after the key, before other posted input.
    w->queue->posted.push_front(
        MSG{msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, uiClock().tickCount());
        return 0;
    }
    auto w = findWnd(msg->hwnd);
    if (!w || w->destroyed) return 0;
    LRESULT r = callProc(w.get(), msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A window procedure that did not paint still validates its window.
        DOVA_UI_LOCK;
        // An update region left standing would make the queue report WM_PAINT again and again. The
        // window is looked up anew because its procedure may have destroyed it.
        if (Wnd* ww = wndPtr(msg->hwnd)) ww->update.clear();
    }
    return r;
}

namespace dova::ui {

namespace {
bool (*g_preTranslate)(MSG*) = nullptr;
std::atomic<bool> g_modalLoopsEnding{false};
}  // namespace

void endModalLoops(bool ending) {
    // Stored before the wake-up posts, so a loop they wake already reads the new value.
    g_modalLoopsEnding.store(ending);
    if (!ending) return;
    // Loops of other threads wake to see it; this thread's see it when the current message is done.
    std::vector<HWND> tops;
    {
        DOVA_UI_LOCK;
        for (Wnd* t : topLevelList()) tops.push_back(t->hwnd);
    }
    for (HWND h : tops) PostMessageW(h, WM_NULL, 0, 0);
}
bool modalLoopsEnding() {
    return g_modalLoopsEnding.load();
}

void setPreTranslateHook(bool (*hook)(MSG*)) {
    g_preTranslate = hook;
}

// Taking WM_QUIT clears the thread's quit flag, hence the repost. A message the hook consumed
// still returns true.
bool pumpOne() {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the outer loop
        return false;
    }
    if (g_preTranslate && g_preTranslate(&msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

int runMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (g_preTranslate && g_preTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// Does not wait for messages, and the limit bounds the work even when handlers keep posting more.
// Messages the hook consumed count too; WM_QUIT does not.
int pumpPending(int maxMessages) {
    int n = 0;
    MSG msg;
    while (n < maxMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ++n;
        if (g_preTranslate && g_preTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return n;
}

}  // namespace dova::ui
