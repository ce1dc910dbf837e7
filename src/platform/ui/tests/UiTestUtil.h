/*
 * Gives window tests a window class that logs each message before handling it, and helpers that
 * create top-level and child windows. makeTop registers the class on first use, while makeChild
 * relies on that having happened, so a test makes a top window before a child of this class. The
 * log is one list for the whole process, shared by the windows of the class and guarded by one
 * mutex, so a test that wants only the messages of one step calls clear just before it.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/UiSystem.h"
#include "ui/WinUser.h"

// A window class that records the messages its windows receive.
struct Recorder {
    struct Entry {
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<Entry>& log() {
        static std::vector<Entry> v;
        return v;
    }
    static void clear() {
        std::lock_guard<std::mutex> g(lock());
        log().clear();
    }
    // Returns the messages in the order they arrived; an empty filter lets every message through.
    static std::vector<UINT> messagesOf(HWND h, std::initializer_list<UINT> only = {}) {
        std::lock_guard<std::mutex> g(lock());
        std::vector<UINT> out;
        for (auto& e : log())
            if (e.hwnd == h && (only.size() == 0 || std::find(only.begin(), only.end(), e.msg) != only.end()))
                out.push_back(e.msg);
        return out;
    }
    static std::vector<HWND> windowsOf(UINT msg) {
        std::lock_guard<std::mutex> g(lock());
        std::vector<HWND> out;
        for (auto& e : log())
            if (e.msg == msg) out.push_back(e.hwnd);
        return out;
    }
    static void note(HWND h, UINT m, WPARAM w, LPARAM l) {
        std::lock_guard<std::mutex> g(lock());
        log().push_back(Entry{h, m, w, l});
    }
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // note releases the lock before the message is handled, so a message sent to a window from
        // inside DefWindowProcW can be logged in turn without deadlocking on the non-recursive
        // mutex.
        note(h, m, w, l);
        if (m == WM_USER + 1) return static_cast<LRESULT>(w) * 2;  // a sent question with an answer
        return DefWindowProcW(h, m, w, l);
    }
    static void registerClass() {
        static bool done = false;
        if (done) return;
        done = true;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Recorder::proc;
        wc.lpszClassName = L"Recorder";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.style = CS_DBLCLKS;
        RegisterClassW(&wc);
    }
};

inline HWND makeTop(int w = 200, int h = 150, DWORD style = WS_POPUP | WS_VISIBLE) {
    Recorder::registerClass();
    return CreateWindowExW(0, L"Recorder", L"top", style, 100, 100, w, h, nullptr, nullptr, nullptr, nullptr);
}
inline HWND makeChild(HWND parent, int id, int x, int y, int w, int h, const wchar_t* cls = L"Recorder",
                      DWORD style = WS_CHILD | WS_VISIBLE, const wchar_t* text = L"") {
    // For a child window the menu parameter carries the control id, hence the cast.
    return CreateWindowExW(0, cls, text, style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}
