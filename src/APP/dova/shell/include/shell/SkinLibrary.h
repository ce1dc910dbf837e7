// The window-skin library's record. No skin library exists on this platform:
// the record stays empty (every entry null, allFound false) and the program
// behaves as when the library is missing. Pages that exclude windows from the
// skin or start skinned threads look at single entries and do nothing.
#pragma once

#include "base/Win32Types.h"

struct SkinLibrary {
    using Proc = void (*)();
    HMODULE module = nullptr;
    Proc SkinStart = nullptr;
    Proc SkinStartW = nullptr;
    Proc SkinRemove = nullptr;
    Proc SkinWindowSet = nullptr;
    Proc SkinThread = nullptr;
    Proc BkCreate = nullptr;
    Proc BkDraw = nullptr;
    Proc BkDelete = nullptr;
    Proc SkinWindowSetEx = nullptr;
    Proc SkinWindowSetExW = nullptr;
    bool allFound = false;
};

// The process-wide record (empty here).
const SkinLibrary& skinLibrary();
