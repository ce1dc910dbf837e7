// The one place where a finished frame leaves the device for a window.
#include "Objects.h"
#include "ui/WindowFrame.h"

namespace dova::d3d9impl {

bool presentToWindow(HWND window, UINT width, UINT height, UINT pitch, D3DFORMAT format,
                     const uint8_t* pixels) {
    // Zero-initialised, so fields not set below reach presentFrame as zero.
    dova::ui::FrameDesc desc{};
    desc.width = int(width);
    desc.height = int(height);
    desc.pitch = int(pitch);
    // Row 0 of pixels is the top row of the picture.
    desc.bottomUp = false;
    switch (format) {
        case D3DFMT_A8R8G8B8:
            desc.format = dova::ui::PixelFormat::BGRA32;
            break;
        case D3DFMT_X8R8G8B8:
            desc.format = dova::ui::PixelFormat::BGRX32;
            break;
        case D3DFMT_R5G6B5:
            desc.format = dova::ui::PixelFormat::RGB565;
            break;
        // Both layouts share the same colour bits; the alpha bit of A1R5G5B5 is not passed on as
        // alpha.
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            desc.format = dova::ui::PixelFormat::XRGB1555;
            break;
        case D3DFMT_A4R4G4B4:
            desc.format = dova::ui::PixelFormat::ARGB4444;
            break;
        // A format without a counterpart is refused before anything is handed to the window.
        default:
            return false;
    }
    return dova::ui::presentFrame(window, desc, pixels);
}

}  // namespace dova::d3d9impl
