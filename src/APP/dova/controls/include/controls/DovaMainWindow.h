// What the controls ask of the main window, so that they need not know it.
#pragma once

#include "base/Win32Types.h"
#include "ui/WinUser.h"

class CTessiLanguage;

class CDovaMainWindow {
public:
    virtual ~CDovaMainWindow() = default;
    // 0, or E_FAIL for a mode outside 0 to 3.
    virtual HRESULT SwitchDisplayMode(int mode, BOOL userAction) = 0;
    // The main window's hot-key handling (the bars under the video hand their keys on).
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
    // The language texts the main window owns.
    virtual CTessiLanguage* getLanguage() = 0;
};
