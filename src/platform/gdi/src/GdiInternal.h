// Objects behind the GDI handles and the helpers the drawing files share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gdi/Gdi.h"

namespace dova::gdi::detail {

std::recursive_mutex& gdiLock();
#define DOVA_GDI_LOCK std::lock_guard<std::recursive_mutex> gdiGuard_(::dova::gdi::detail::gdiLock())

enum class Kind : std::uint8_t { DC = 1, Bitmap, Pen, Brush, Font, Region, Icon, Cursor };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    std::uint32_t id = 0;
    bool stock = false;
};

// Pixels as values are 0xAARRGGBB (BGRA bytes in memory); colours from
// COLORREF get alpha 0, as GDI writes it.
inline std::uint32_t toPixel(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF toColorRef(std::uint32_t p) {
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// A set of non-overlapping rectangles.
struct Region {
    std::vector<RECT> rects;
    static Region fromRect(int l, int t, int r, int b);
    bool empty() const { return rects.empty(); }
    RECT box() const;
    bool contains(int x, int y) const;
    void offset(int dx, int dy);
    int complexity() const {
        return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
    }
};
Region intersectRegions(const Region& a, const Region& b);
Region subtractRegions(const Region& a, const Region& b);
Region uniteRegions(const Region& a, const Region& b);
Region xorRegions(const Region& a, const Region& b);

struct RegionObj : Object {
    RegionObj() : Object(Kind::Region) {}
    Region rgn;
};

struct BitmapObj : Object {
    BitmapObj() : Object(Kind::Bitmap) {}
    int width = 0, height = 0, bpp = 32, stride = 0;
    bool bottomUp = false;  // row 0 in memory is the bottom row
    bool dib = false;       // made by CreateDIBSection
    std::unique_ptr<std::uint8_t[]> storage;
    std::uint8_t* bits = nullptr;  // storage, or a caller's memory for temporary views
    std::vector<RGBQUAD> palette;
    int selectedIn = 0;  // DCs holding it (a bitmap is in at most one)

    bool allocate(int w, int h, int bitCount, bool bottomUpRows, int rowAlign);
    std::uint8_t* row(int y) const {
        return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride;
    }
    std::uint32_t get(int x, int y) const;
    void set(int x, int y, std::uint32_t px);
    int nearestIndex(std::uint32_t px) const;
    bool mono() const { return bpp == 1; }
};

struct PenObj : Object {
    PenObj() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct BrushObj : Object {
    BrushObj() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<BitmapObj> pattern;
    bool dcBrush = false;
};

struct FontFace;  // realised FreeType face, FontFace.h
struct FontObj : Object {
    FontObj() : Object(Kind::Font) {}
    LOGFONTW lf{};
    std::shared_ptr<FontFace> face;  // made on first use
};

struct IconObj : Object {
    IconObj() : Object(Kind::Icon) {}
    std::shared_ptr<BitmapObj> color, mask;
    bool isIcon = true;
    DWORD hotX = 0, hotY = 0;
    int systemId = 0;  // for system icons and cursors
};

struct DCState {
    std::shared_ptr<PenObj> pen;
    std::shared_ptr<BrushObj> brush;
    std::shared_ptr<FontObj> font;
    COLORREF text = 0, bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    UINT align = 0;
    POINT pos{0, 0};
    POINT vpOrg{0, 0};
    POINT brushOrg{0, 0};
    std::optional<Region> clip;  // device coordinates
    int breakExtra = 0, breakCount = 0, breakErr = 0;
    int charExtra = 0;
    COLORREF dcBrush = 0xFFFFFF, dcPen = 0;
    std::shared_ptr<BitmapObj> bitmap;
};

struct DCObj : Object {
    DCObj() : Object(Kind::DC) {}
    bool memory = true;
    std::shared_ptr<BitmapObj> defaultBitmap;  // 1x1 mono of a memory DC
    POINT origin{0, 0};                        // device (0,0) on the surface
    std::optional<Region> sysClip;             // surface coordinates
    DCState st;
    std::vector<DCState> saved;

    // Logical to surface coordinates.
    int sx(int x) const { return x + st.vpOrg.x + origin.x; }
    int sy(int y) const { return y + st.vpOrg.y + origin.y; }
    // The rectangles drawing may touch, in surface coordinates.
    Region clipRegion() const;
};

// Handle table.
std::uint32_t addObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> findObject(const void* handle);
template <class T>
std::shared_ptr<T> find(const void* handle, Kind k) {
    auto o = findObject(handle);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(o);
}
inline std::shared_ptr<DCObj> findDC(HDC h) {
    return find<DCObj>(h, Kind::DC);
}
inline std::shared_ptr<BitmapObj> findBitmap(const void* h) {
    return find<BitmapObj>(h, Kind::Bitmap);
}
void removeObject(std::uint32_t id);
// The stock object `which` (a GetStockObject index), made on first use; null if unknown.
std::shared_ptr<Object> stockObject(int which);

template <class H>
H toHandle(std::uint32_t id) {
    return reinterpret_cast<H>(static_cast<std::uintptr_t>(id));
}

// Drawing helpers (Raster.cpp / Shapes.cpp / DeviceContexts.cpp).
std::uint32_t rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d);
std::uint32_t rop2(int code, std::uint32_t p, std::uint32_t d);
// Brush colour at surface pixel (x, y); false where a hatch leaves it blank.
bool brushPixel(const DCObj& dc, const BrushObj* br, int x, int y, std::uint32_t& out);
// Fills a surface rectangle with the DC's brush under the ternary raster op.
void patFill(DCObj& dc, const BrushObj* br, RECT r, DWORD rop);
void plotPen(DCObj& dc, const Region& clip, int x, int y, std::uint32_t px);
std::shared_ptr<BitmapObj> targetOf(DCObj& dc);

}  // namespace dova::gdi::detail
