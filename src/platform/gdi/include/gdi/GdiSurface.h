// What the window layer needs beyond GDI's own calls: the surfaces that
// top-level windows draw into, DCs that target part of one, and pixel access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/Gdi.h"

namespace dova::gdi {

// A 32-bit top-down surface (delete with DeleteObject).
HBITMAP createSurface(int width, int height);

// A window DC on a surface: logical (0,0) sits at origin; drawing stays inside
// clip (surface coordinates). Release with DeleteDC.
HDC createSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& clip);

// Top-down pixels 0xAARRGGBB of any bitmap.
bool readSurface(HBITMAP bmp, std::vector<std::uint32_t>& pixels, int& width, int& height);
bool writeSurface(HBITMAP bmp, int x, int y, const std::uint32_t* pixels, int width, int height);

// The system cursor id (32512 arrow, 32649 hand ...) of a cursor, 0 for others.
int cursorId(HCURSOR cursor);

// The screen GetSystemMetrics reports: the display the window layer runs on
// (1280 x 800 until one is known, and headless).
void setScreenSize(int width, int height);

// PNG of top-down 0xAARRGGBB pixels; opaque=true writes alpha 255.
bool writePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height,
              bool opaque = true);
bool readPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height);

}  // namespace dova::gdi
