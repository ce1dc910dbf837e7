// What the controls ask of the main window, so that they need not know it.
#pragma once

#include "base/Win32Types.h"

class CDovaMainWindow {
public:
    virtual ~CDovaMainWindow() = default;
    // 0, or E_FAIL for a mode outside 0 to 3.
    virtual HRESULT SwitchDisplayMode(int mode, BOOL userAction) = 0;
};
