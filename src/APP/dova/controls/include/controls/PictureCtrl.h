// A child window that shows one image file stretched over its client area,
// and the picture helpers the face pages use.
#pragma once

#include <vector>

#include "image/Image.h"
#include "ui/Afx.h"

// Kind in the high 16 bits (4 picture, 3 icon, 2 text/HTML, 1 other), the
// image format number in the low 16 bits.
DWORD getImageTypeFromExtension(const wchar_t* path);
// A new screen-compatible bitmap (caller deletes it), or null.
HBITMAP loadBitmapFromFile(const wchar_t* path);
// width/height 0 = the bitmap's own; rop 0 = SRCCOPY.
BOOL drawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, DWORD rop);
// A new bitmap compatible with dc holding bitmap shrunk to fit the box (caller deletes it).
HBITMAP scaleBitmapToFit(HDC dc, HBITMAP bitmap, int boxWidth, int boxHeight);
// The fitted size alone.
SIZE fitSize(int width, int height, int boxWidth, int boxHeight);

class CPictureCtrl : public CWnd {
public:
    CPictureCtrl() = default;
    BOOL SetImageFile(const wchar_t* path);
    void SetPixels(const void* pixels);

    int width = 0, height = 0;
    WORD bitCount = 0;
    const void* pixels = nullptr;

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;

private:
    dova::image::Image image;
    std::vector<std::uint8_t> rows;  // the image's rows bottom-up, as the paint reads them
};
