// Icons and cursors: system ones drawn on first use, icons from bitmaps, and drawing them.
#include <cmath>
#include <cstring>
#include <map>

#include "GdiInternal.h"
#include "gdi/GdiSurface.h"

namespace dova::gdi::detail {
namespace {
// Keeps icons and cursors as one kind of object, a mask with an optional colour bitmap, and draws
// them by AND followed by XOR. Icons made from bitmaps or from other icons get pixels of their own
// through copyBitmap, so they don't depend on their source. System ones are drawn once per id,
// cached and marked stock, which makes DestroyIcon leave them in the handle table. Without a
// colour bitmap the mask is twice the icon's height, the AND half above the XOR half.
std::shared_ptr<BitmapObj> copyBitmap(const BitmapObj& src) {
    auto b = std::make_shared<BitmapObj>();
    if (!b->allocate(src.width, src.height, src.bpp, false, src.mono() ? 2 : 4)) return nullptr;
    b->palette = src.palette;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) b->set(x, y, src.get(x, y));
    return b;
}

// A plain round system icon in a fixed colour per kind.
std::shared_ptr<IconObj> systemIcon(int id, bool cursor) {
    auto ic = std::make_shared<IconObj>();
    ic->isIcon = !cursor;
    ic->systemId = id;
    ic->color = std::make_shared<BitmapObj>();
    ic->mask = std::make_shared<BitmapObj>();
    ic->color->allocate(32, 32, 32, false, 4);
    ic->mask->allocate(32, 32, 1, false, 2);
    std::uint32_t col = 0x000078D7;
    switch (id) {
        case 32513:
            col = cursor ? 0x00000000 : 0x00E81123;
            break;
        case 32514:
            col = 0x000078D7;
            break;
        case 32515:
            col = cursor ? 0 : 0x00FFB900;
            break;
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The centre lies between pixels 15 and 16, so the disc is symmetric. On the middle
            // rows it covers x = 1 to 30, leaving a clear one-pixel edge.
            double dx = x - 15.5, dy = y - 15.5;
            bool in = dx * dx + dy * dy <= 15.0 * 15.0;
            // Mask 0 clears the destination so that the XOR puts in the plain colour; outside the
            // disc, white mask and colour 0 leave the destination as it was.
            ic->mask->set(x, y, in ? 0 : 0xFFFFFF);
            ic->color->set(x, y, in ? col : 0);
        }
    if (cursor) {
        ic->hotX = id == 32649 ? 6 : 0;
        ic->hotY = 0;
    } else {
        ic->hotX = ic->hotY = 16;
    }
    // The caches hand out this object's handle again and again, so a caller's DestroyIcon must not
    // remove it.
    ic->stock = true;
    addObject(ic);
    return ic;
}
}  // namespace
}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HICON CreateIconIndirect(ICONINFO* info) {
    DOVA_GDI_LOCK;
    if (!info || !info->hbmMask) return nullptr;
    auto mask = findBitmap(info->hbmMask);
    auto color = info->hbmColor ? findBitmap(info->hbmColor) : nullptr;
    // A colour handle that is given but isn't a bitmap fails the call rather than being taken as a
    // monochrome icon.
    if (!mask || (info->hbmColor && !color)) return nullptr;
    auto ic = std::make_shared<IconObj>();
    ic->isIcon = info->fIcon != 0;
    ic->mask = copyBitmap(*mask);
    if (color) ic->color = copyBitmap(*color);
    if (!ic->mask || (color && !ic->color)) return nullptr;
    // Without colour the mask holds two stacked halves, so a 32x64 mask makes a 32x32 icon with
    // its hotspot at 16, 16. Only cursors use the caller's hotspot.
    int w = mask->width, h = color ? mask->height : mask->height / 2;
    ic->hotX = ic->isIcon ? static_cast<DWORD>(w / 2) : info->xHotspot;
    ic->hotY = ic->isIcon ? static_cast<DWORD>(h / 2) : info->yHotspot;
    return toHandle<HICON>(addObject(ic));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    DOVA_GDI_LOCK;
    auto ic = find<IconObj>(icon, Kind::Icon);
    if (!ic || !info) return FALSE;
    // The caller owns fresh copies of both bitmaps, as with GDI.
    info->fIcon = ic->isIcon;
    info->xHotspot = ic->hotX;
    info->yHotspot = ic->hotY;
    info->hbmMask = toHandle<HBITMAP>(addObject(copyBitmap(*ic->mask)));
    info->hbmColor = ic->color ? toHandle<HBITMAP>(addObject(copyBitmap(*ic->color))) : nullptr;
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    DOVA_GDI_LOCK;
    auto ic = find<IconObj>(icon, Kind::Icon);
    if (!ic) return FALSE;
    // Destroying a stock icon reports success but changes nothing.
    if (!ic->stock) removeObject(ic->id);
    return TRUE;
}
BOOL DestroyCursor(HCURSOR c) {
    return DestroyIcon(reinterpret_cast<HICON>(c));
}

HICON CopyIcon(HICON icon) {
    DOVA_GDI_LOCK;
    auto ic = find<IconObj>(icon, Kind::Icon);
    if (!ic) return nullptr;
    // The member copy shares the source's bitmaps until the next lines replace them. It also
    // carries systemId over, so cursorId gives the same answer for a copy; stock is cleared so
    // that the copy can be destroyed.
    auto c = std::make_shared<IconObj>(*ic);
    c->stock = false;
    c->color = ic->color ? copyBitmap(*ic->color) : nullptr;
    c->mask = copyBitmap(*ic->mask);
    return toHandle<HICON>(addObject(c));
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int w, int h, UINT, HBRUSH, UINT flags) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    auto ic = find<IconObj>(icon, Kind::Icon);
    if (!dc || !ic || !dc->st.bitmap) return FALSE;
    int iw = ic->mask->width, ih = ic->color ? ic->mask->height : ic->mask->height / 2;
    // A size of zero or less means the icon's own size, which is how DrawIcon asks for it.
    if (w <= 0) w = iw;
    if (h <= 0) h = ih;
    if (flags == 0) flags = DI_NORMAL;
    Region clip = dc->clipRegion();
    auto& t = *dc->st.bitmap;
    // Mask AND then image XOR, sampled nearest.
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            int X = dc->sx(x + xx), Y = dc->sy(y + yy);
            if (!clip.contains(X, Y)) continue;
            // Samples at the centre of each destination pixel. Shrinking 32 to 16, xx = 0 reads
            // column 1 and xx = 15 reads column 31, so the index stays below iw. The 64-bit
            // products avoid overflow at large sizes.
            int sx = static_cast<int>((2LL * xx + 1) * iw / (2LL * w)),
                sy = static_cast<int>((2LL * yy + 1) * ih / (2LL * h));
            std::uint32_t d = t.get(X, Y);
            if (flags & DI_MASK) d &= (ic->mask->get(sx, sy) & 0xFFFFFF) ? 0xFFFFFFFFu : 0u;
            if (flags & DI_IMAGE) {
                // A monochrome icon takes its XOR value from the lower half of the mask. White
                // there, over a white AND pixel, inverts the destination's colour.
                std::uint32_t s = ic->color ? ic->color->get(sx, sy)
                                            : ((ic->mask->get(sx, sy + ih) & 0xFFFFFF) ? 0xFFFFFFu : 0u);
                d ^= s;
            }
            t.set(X, Y, d);
        }
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    auto id = reinterpret_cast<std::uintptr_t>(name);
    // Values up to 0xFFFF are numeric ids stored in the pointer; anything larger is a real string,
    // and named icons are not found.
    if (id > 0xFFFF) return nullptr;
    DOVA_GDI_LOCK;
    static std::shared_ptr<IconObj> cache[8];
    if (id < 32512 || id > 32519) return nullptr;
    auto& c = cache[id - 32512];
    if (!c) c = systemIcon(static_cast<int>(id), false);
    return toHandle<HICON>(c->id);
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id > 0xFFFF) return nullptr;
    DOVA_GDI_LOCK;
    // Kept apart from LoadIconW's cache because the id ranges overlap while the pictures differ:
    // 32513 is black as a cursor and 0x00E81123 as an icon.
    static std::map<std::uintptr_t, std::shared_ptr<IconObj>>* cache =
        new std::map<std::uintptr_t, std::shared_ptr<IconObj>>;
    if (!(id >= 32512 && id <= 32516) && id != 32642 && id != 32643 && id != 32644 && id != 32645 &&
        id != 32646 && id != 32648 && id != 32649 && id != 32650 && id != 32651)
        return nullptr;
    auto& c = (*cache)[id];
    if (!c) c = systemIcon(static_cast<int>(id), true);
    return toHandle<HCURSOR>(c->id);
}

namespace dova::gdi {

// Cursors are stored under Kind::Icon, so that is the kind to look up. The result is 0 for an
// unknown handle and for one built by CreateIconIndirect.
int cursorId(HCURSOR cursor) {
    DOVA_GDI_LOCK;
    auto ic = find<IconObj>(cursor, Kind::Icon);
    return ic ? ic->systemId : 0;
}

}  // namespace dova::gdi
