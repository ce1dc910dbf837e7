// The window-skin library "AppFaceu": the program loads it by name at start-up
// (libAppFaceu.so beside the program, else through the library search path) and
// looks its ten procedures up by name; a program without it runs unskinned.
//
// The skin file (the program's "Res\dova.urf") is an INI text of our own:
//   [Skin]      BackColor=RRGGBB          background of BkDraw
//   [Button<n>] Normal, Disabled, Hover, Press, Focus = image paths (relative
//               paths resolve against the application root), TextColor=RRGGBB
// A push button skinned with entry n draws the image of its state stretched
// over its client area and its text centred on it.
//
// Options of SkinWindowSetEx(W): 208 skins the given push button with the
// button entry `value` of `skinFile` (that file is loaded when it is not the
// started one); 661 with a null window and value 1 keeps the skin to the
// windows it is asked for (the only mode this library has). SkinWindowSet with
// skin id 0 leaves a window out of the skin (undoes an earlier skinning), with
// n > 0 skins it with button entry n of the started skin.
#pragma once

#include "base/Win32Types.h"

extern "C" {
// 1 when the skin file was read; 0 (and no skin) otherwise.
int SkinStart(const char* skinFile, int windowTypes, const char* reserved);
int SkinStartW(const wchar_t* skinFile, int windowTypes, const wchar_t* reserved);
// Every skinned window goes back to its own look; the started skin is dropped.
void SkinRemove();
int SkinWindowSet(HWND window, int skinId);
// Nothing is kept per thread: skinned windows paint on whichever thread owns them. Returns 1.
int SkinThread();
// A background painter for a window: the skin's BackColor (button face colour without a skin).
HANDLE BkCreate(HWND window);
int BkDraw(HANDLE background, HDC dc, const RECT* area);
void BkDelete(HANDLE background);
int SkinWindowSetEx(HWND window, int option, int value, int flag, const char* skinFile, int reserved1,
                    int reserved2);
int SkinWindowSetExW(HWND window, int option, int value, int flag, const wchar_t* skinFile, int reserved1,
                     int reserved2);
}

namespace dova::skin {
constexpr int kOptionSkinButton = 208;
constexpr int kOptionAskedWindowsOnly = 661;

using SkinStartProc = int (*)(const char*, int, const char*);
using SkinStartWProc = int (*)(const wchar_t*, int, const wchar_t*);
using SkinRemoveProc = void (*)();
using SkinWindowSetProc = int (*)(HWND, int);
using SkinThreadProc = int (*)();
using BkCreateProc = HANDLE (*)(HWND);
using BkDrawProc = int (*)(HANDLE, HDC, const RECT*);
using BkDeleteProc = void (*)(HANDLE);
using SkinWindowSetExProc = int (*)(HWND, int, int, int, const char*, int, int);
using SkinWindowSetExWProc = int (*)(HWND, int, int, int, const wchar_t*, int, int);
}  // namespace dova::skin
