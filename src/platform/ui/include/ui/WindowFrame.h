// The one entry through which pixels reach a window: a swap chain's Present,
// a video preview or the face preview hand a frame here; the window copies
// it under its lock and shows it. Headless windows serve tests of the
// engine and capture without the rest of the UI.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Win32Types.h"

namespace dova::ui {

// Byte order as in memory on little-endian (BGRA32 = A8R8G8B8).
enum class PixelFormat { BGRA32, BGRX32, BGR24, RGB565, XRGB1555, ARGB4444 };

struct FrameDesc {
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next in memory
    PixelFormat format = PixelFormat::BGRA32;
    bool bottomUp = false;  // first row in memory is the bottom row
};

// Bytes per pixel of a format.
int bytesPerPixel(PixelFormat format);

// Copies the frame into the window's client area (stretched when the sizes
// differ) and marks it for display. False for an unknown window, a null
// pointer, a bad size or a pitch shorter than a row.
bool presentFrame(HWND window, const FrameDesc& desc, const void* pixels);

// A top-level window of w x h client pixels that exists only in memory.
// Null when the size is not positive or too large.
HWND createHeadlessWindow(int width, int height);

// Destroys any window this layer made; false if the handle is not one.
bool destroyWindow(HWND window);

// The window's client area as top-down BGRA pixels (one uint32_t per pixel,
// 0xAARRGGBB as a value). False for an unknown window.
bool readWindowPixels(HWND window, std::vector<std::uint32_t>& pixels, int& width, int& height);

// How many frames presentFrame accepted for this window (tests wait on it).
std::uint64_t presentedFrameCount(HWND window);

}  // namespace dova::ui
