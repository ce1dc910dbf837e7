// A main window that records what the controls ask of it.
#pragma once

#include <vector>

#include "controls/DovaMainWindow.h"

// Keeps mode switches and the codes of key-down messages in call order. Messages are reported as
// unhandled, and getLanguage gives null until a test sets the pointer, which is not deleted here.
struct RecordingMainWindow : CDovaMainWindow {
    std::vector<std::pair<int, BOOL>> switches;
    std::vector<WPARAM> keys;
    CTessiLanguage* language = nullptr;
    HRESULT SwitchDisplayMode(int mode, BOOL userAction) override {
        switches.emplace_back(mode, userAction);
        return S_OK;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) keys.push_back(msg->wParam);
        return FALSE;
    }
    CTessiLanguage* getLanguage() override { return language; }
};
