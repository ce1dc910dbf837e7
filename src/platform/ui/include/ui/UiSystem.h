// Set-up, test hooks and input injection of the window layer. Both backends
// (SDL2 windows and the in-memory headless one) feed input through here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "ui/WinUser.h"

// Win32's work-area query, SPI_GETWORKAREA only: the screen less the desktop's panels.
constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);

namespace dova::ui {

// Timers and hover times follow this clock (nullptr: the system clock).
void setClock(dova::Clock* clock);

// Chooses the backend: "headless" or "sdl"; empty = DOVA_UI, else headless
// when DISPLAY is unset. Returns the backend in use ("headless" or "sdl").
std::string initBackend(const std::string& which = "");
std::string backendName();

// Input as the user would give it; coordinates are screen pixels.
void injectMouseMove(int x, int y);
void injectMouseButton(int button /*0 left, 1 right, 2 middle*/, bool down, int x, int y);
void injectKey(int vk, bool down);
void injectChar(wchar_t ch);
// A left click at a point of a window's client area.
void injectClick(HWND hwnd, int x, int y);
// Key press and release (with WM_CHAR through TranslateMessage).
void injectKeyPress(int vk);
void injectText(const std::wstring& text);

// Runs this thread's messages (with the PreTranslateMessage walk) until none
// is waiting; returns how many ran. Paints and due timers count.
int pumpPending(int maxMessages = 100000);
// One message: GetMessage, the class-library walk, Translate, Dispatch. False on WM_QUIT.
bool pumpOne();
// The thread's main loop: pumpOne until WM_QUIT; returns the quit code.
int runMessageLoop();
// The class-library PreTranslateMessage walk, installed by the class layer.
void setPreTranslateHook(bool (*hook)(MSG*));

// Draws every pending paint of a top-level window and returns its pixels.
bool captureWindow(HWND top, std::vector<std::uint32_t>& pixels, int& width, int& height);
bool saveWindowPng(HWND top, const std::string& path);
// The whole top-level window as shown: its menu bar and client area.
bool captureWindowFrame(HWND top, std::vector<std::uint32_t>& pixels, int& width, int& height);

// What the desktop's window manager draws around a top-level window (title bar and
// borders), outside the rectangle GetWindowRect gives; zero where nothing is drawn.
RECT desktopFrameInsets(HWND top);

// Scripted message-box answers: a box whose text contains `match` gets `answer`
// (IDOK, IDYES ...). Unmatched boxes take their first button. Every box is
// logged as "[MessageBox] <caption>: <text> -> <answer>".
void addMessageBoxAnswer(const std::wstring& match, int answer);
void clearMessageBoxAnswers();
bool loadMessageBoxScript(const std::string& path);  // lines "match=ANSWER"
std::vector<std::wstring> messageBoxLog();
// For tests: called with each box's text on the thread that asks, before it is answered (while
// the box would be up); null ends it.
void setMessageBoxWatcher(std::function<void(const std::wstring& text)> watcher);

}  // namespace dova::ui
