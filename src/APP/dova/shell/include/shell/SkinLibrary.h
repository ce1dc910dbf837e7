// The window-skin library's record: the library "AppFaceu" (libAppFaceu.so,
// src/outside/skinlib) is loaded by name at static initialisation and its ten
// procedures are looked up in a fixed order, stopping at the first missing
// one. Without the library every entry is null and the program runs with the
// windows' own look. Pages that exclude windows from the skin, skin single
// buttons or start skinned threads look at single entries.
#pragma once

#include <string>

#include "base/Win32Types.h"
#include "skinlib/SkinApi.h"

struct SkinLibrary {
    void* module = nullptr;
    dova::skin::SkinStartProc SkinStart = nullptr;
    dova::skin::SkinStartWProc SkinStartW = nullptr;
    dova::skin::SkinRemoveProc SkinRemove = nullptr;
    dova::skin::SkinWindowSetProc SkinWindowSet = nullptr;
    dova::skin::SkinThreadProc SkinThread = nullptr;
    dova::skin::BkCreateProc BkCreate = nullptr;
    dova::skin::BkDrawProc BkDraw = nullptr;
    dova::skin::BkDeleteProc BkDelete = nullptr;
    dova::skin::SkinWindowSetExProc SkinWindowSetEx = nullptr;
    dova::skin::SkinWindowSetExWProc SkinWindowSetExW = nullptr;
    bool allFound = false;
};

// The process-wide record, loaded on first use (the program asks for it at
// static initialisation); the library stays loaded until the process ends.
const SkinLibrary& skinLibrary();

namespace dova::shell {
// Fills a record from the library file `path` (a bare name goes through the
// library search path); an empty record when it does not load. Test seam.
SkinLibrary loadSkinLibrary(const std::string& path);
}  // namespace dova::shell
