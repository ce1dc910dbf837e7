// The handle table behind every GDI object and the calls that work on any kind of object.
#include <cstring>
#include <unordered_map>

#include "GdiInternal.h"

namespace dova::gdi::detail {

// Allocated once and never freed, so the mutex still works for code that runs while static objects
// are being destroyed. It is recursive because locked calls nest: DeleteObject uses DOVA_GDI_LOCK
// and then calls findObject and removeObject, which use it again.
std::recursive_mutex& gdiLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

namespace {
struct Table {
    std::unordered_map<std::uint32_t, std::shared_ptr<Object>> objects;
    // Ids start at 0x20000 and step by 4, so a null handle never matches an entry.
    std::uint32_t next = 0x20000;
};
Table& table() {
    static auto* t = new Table;
    return *t;
}
}  // namespace

// Stores the id in the object as well as in the map, so code that holds only the object can
// rebuild its handle. The table then keeps one shared reference until removeObject.
std::uint32_t addObject(std::shared_ptr<Object> obj) {
    DOVA_GDI_LOCK;
    auto& t = table();
    std::uint32_t id = t.next;
    t.next += 4;
    // Stepping past 0xFFFFFFFC wraps to 0; the counter restarts at 0x20000 instead of entering the
    // low range.
    if (t.next < 0x20000) t.next = 0x20000;
    obj->id = id;
    t.objects[id] = std::move(obj);
    return id;
}

// Returns a shared reference, so the object outlives the lock even if another thread removes its
// handle meanwhile. Unknown handles give null.
std::shared_ptr<Object> findObject(const void* handle) {
    auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    // Without this test a 64-bit value such as 0x100020000 would be cut to 0x20000 and match an
    // unrelated object.
    if (reinterpret_cast<std::uintptr_t>(handle) > 0xFFFFFFFFu) return nullptr;
    DOVA_GDI_LOCK;
    auto& t = table();
    auto it = t.objects.find(id);
    return it == t.objects.end() ? nullptr : it->second;
}

void removeObject(std::uint32_t id) {
    DOVA_GDI_LOCK;
    table().objects.erase(id);
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

BOOL DeleteObject(HGDIOBJ obj) {
    DOVA_GDI_LOCK;
    auto o = findObject(obj);
    // Device contexts are refused here and go through DeleteDC.
    if (!o || o->kind == Kind::DC) return FALSE;
    if (o->stock) return TRUE;  // stock objects are never deleted
    // An object still selected stays alive in its DC until deselected.
    removeObject(o->id);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
    auto o = findObject(obj);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Pen:
            return OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::DC:
            // The cast relies on kind matching the concrete type, as it does throughout these
            // switches.
            return std::static_pointer_cast<DCObj>(o)->memory ? OBJ_MEMDC : OBJ_DC;
        default:
            return 0;
    }
}

// A null out asks for the size needed. Otherwise the result is the number of bytes written, or 0
// for an unknown handle, an unsupported kind or, for bitmaps, pens and brushes, a buffer that is
// too small.
int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
    DOVA_GDI_LOCK;
    auto o = findObject(obj);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Bitmap: {
            auto b = std::static_pointer_cast<BitmapObj>(o);
            BITMAP bm{
                0, b->width, b->height, b->stride, 1, static_cast<WORD>(b->bpp), b->dib ? b->bits : nullptr};
            if (!out) return b->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
            // A DIB fills the larger structure when it fits; with less room it falls through to
            // the plain BITMAP.
            if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                // The height sign carries the row order: positive for bottom-up rows, negative for
                // top-down.
                ds.dsBmih = BITMAPINFOHEADER{40,
                                             b->width,
                                             b->bottomUp ? b->height : -b->height,
                                             1,
                                             static_cast<WORD>(b->bpp),
                                             BI_RGB,
                                             static_cast<DWORD>(b->stride * b->height),
                                             0,
                                             0,
                                             0,
                                             0};
                std::memcpy(out, &ds, sizeof ds);
                return sizeof ds;
            }
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            std::memcpy(out, &bm, sizeof bm);
            return sizeof bm;
        }
        case Kind::Pen: {
            auto p = std::static_pointer_cast<PenObj>(o);
            LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
            if (!out) return sizeof lp;
            if (size < static_cast<int>(sizeof lp)) return 0;
            std::memcpy(out, &lp, sizeof lp);
            return sizeof lp;
        }
        case Kind::Brush: {
            auto b = std::static_pointer_cast<BrushObj>(o);
            LOGBRUSH lb{b->style, b->color, static_cast<ULONG_PTR>(b->hatch)};
            if (!out) return sizeof lb;
            if (size < static_cast<int>(sizeof lb)) return 0;
            std::memcpy(out, &lb, sizeof lb);
            return sizeof lb;
        }
        case Kind::Font: {
            auto f = std::static_pointer_cast<FontObj>(o);
            if (!out) return sizeof(LOGFONTW);
            int n = std::min<int>(size, sizeof(LOGFONTW));
            std::memcpy(out, &f->lf, n);
            return n;
        }
        default:
            return 0;
    }
}
