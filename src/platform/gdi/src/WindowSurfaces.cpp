// The surfaces top-level windows draw into, DCs on part of one, and their pixels.
#include <cstdint>
#include <vector>

#include "GdiInternal.h"
#include "gdi/GdiSurface.h"

using namespace dova::gdi::detail;

namespace dova::gdi {

// The result is a 32-bit bitmap registered in the handle table, or null when allocate refuses the
// size; nothing is registered in that case.
HBITMAP createSurface(int width, int height) {
    DOVA_GDI_LOCK;
    auto b = std::make_shared<BitmapObj>();
    if (!b->allocate(width, height, 32, false, 4)) return nullptr;
    b->dib = true;
    return toHandle<HBITMAP>(addObject(b));
}

// An unknown surface gives null. The clip list goes in as the DC's system clip, apart from any
// clip region the caller selects later, and origin is kept beside it.
HDC createSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& clip) {
    DOVA_GDI_LOCK;
    auto b = findBitmap(surface);
    if (!b) return nullptr;
    auto dc = std::make_shared<DCObj>();
    dc->memory = false;
    dc->st.bitmap = b;
    dc->origin = origin;
    Region r;
    r.rects = clip;
    dc->sysClip = r;
    // Stock objects fill the pen, brush and font slots, so drawing can start before anything is
    // selected.
    dc->st.pen = std::static_pointer_cast<PenObj>(findObject(GetStockObject(BLACK_PEN)));
    dc->st.brush = std::static_pointer_cast<BrushObj>(findObject(GetStockObject(WHITE_BRUSH)));
    dc->st.font = std::static_pointer_cast<FontObj>(findObject(GetStockObject(SYSTEM_FONT)));
    return toHandle<HDC>(addObject(dc));
}

// Pixel (x, y) lands at y * width + x, so in a surface 10 wide (3, 2) is index 23. With an unknown
// handle the outputs stay untouched.
bool readSurface(HBITMAP bmp, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    DOVA_GDI_LOCK;
    auto b = findBitmap(bmp);
    if (!b) return false;
    width = b->width;
    height = b->height;
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = b->get(x, y);
    return true;
}

// Pixels outside the bitmap are skipped: with x0 = -1 and w = 3, source columns 1 and 2 land at 0
// and 1. The result is true even if none land.
bool writeSurface(HBITMAP bmp, int x0, int y0, const std::uint32_t* pixels, int w, int h) {
    DOVA_GDI_LOCK;
    auto b = findBitmap(bmp);
    if (!b || !pixels) return false;
    for (int y = 0; y < h; ++y) {
        int Y = y0 + y;
        if (Y < 0 || Y >= b->height) continue;
        for (int x = 0; x < w; ++x) {
            int X = x0 + x;
            if (X < 0 || X >= b->width) continue;
            b->set(X, Y, pixels[static_cast<size_t>(y) * w + x]);
        }
    }
    return true;
}

}  // namespace dova::gdi
