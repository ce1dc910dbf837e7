/*
 * Implements a software GDI: reference-counted objects in a handle table, rectangle-list regions,
 * bitmaps held in memory, device contexts and the fixed system tables. A public call takes a
 * handle, looks the object up in the table and works on it through a shared pointer, so an object
 * lives on while a DC still holds it. Drawing state sits in the DC's st, which SaveDC copies and
 * RestoreDC puts back. The selectedIn counts on bitmaps must stay in step with those copies. The
 * table, the stock objects and the system brushes are shared by the whole process, under one
 * recursive lock.
 */
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>
#include <cstring>
#include <unordered_map>

#include "GdiInternal.h"

namespace dova::gdi::detail {

std::recursive_mutex& gdiLock() {
    // Deliberately left allocated for the life of the process, so late static destructors can
    // still lock it. Nested calls such as SelectObject into SelectClipRgn are why it has to be
    // recursive.
    static auto* m = new std::recursive_mutex;
    return *m;
}

namespace {
struct Table {
    // Holds one reference per live handle. DCs and brushes hold their own references, so erasing
    // an entry need not destroy the object.
    std::unordered_map<std::uint32_t, std::shared_ptr<Object>> objects;
    std::uint32_t next = 0x20000;
};
Table& table() {
    static auto* t = new Table;
    return *t;
}
}  // namespace

// Publishes an object under a fresh id and writes that id back into it. An id of 0 therefore means
// the object has no handle yet, which SelectObject and GetCurrentObject test for default bitmaps.
std::uint32_t addObject(std::shared_ptr<Object> obj) {
    DOVA_GDI_LOCK;
    auto& t = table();
    std::uint32_t id = t.next;
    t.next += 4;
    // The counter is 32 bits wide: 0xFFFFFFFC + 4 becomes 0, and this puts it back at 0x20000 so
    // that 0 is not handed out.
    if (t.next < 0x20000) t.next = 0x20000;
    obj->id = id;
    t.objects[id] = std::move(obj);
    return id;
}

std::shared_ptr<Object> findObject(const void* handle) {
    auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    // The full pointer value is checked because id holds only its low 32 bits; a larger value
    // could otherwise alias a live handle.
    if (reinterpret_cast<std::uintptr_t>(handle) > 0xFFFFFFFFu) return nullptr;
    DOVA_GDI_LOCK;
    auto& t = table();
    auto it = t.objects.find(id);
    return it == t.objects.end() ? nullptr : it->second;
}

// Drops the table's reference only; an id that is not in the table is ignored.
void removeObject(std::uint32_t id) {
    DOVA_GDI_LOCK;
    table().objects.erase(id);
}

// ---- regions ------------------------------------------------------------
Region Region::fromRect(int l, int t, int r, int b) {
    // Corners may come in either order: (10, 0, 2, 5) is stored as (2, 0, 10, 5). A rectangle of
    // zero width or height gives a region with no rectangles, so the stored ones have positive
    // area.
    Region g;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < r && t < b) g.rects.push_back(RECT{l, t, r, b});
    return g;
}

RECT Region::box() const {
    // An empty region has no first rectangle to start from, so it reports an all-zero box.
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT b = rects[0];
    for (const auto& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::contains(int x, int y) const {
    // Edges are half open: left and top belong to the rectangle, right and bottom do not.
    // Neighbouring rectangles that share an edge thus never both claim a point.
    for (const auto& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void Region::offset(int dx, int dy) {
    for (auto& r : rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

// Intersects each rectangle of a with each of b and keeps the overlaps that have area. If neither
// input overlaps itself, the result does not either. The list can grow to the product of both
// sizes.
Region intersectRegions(const Region& a, const Region& b) {
    Region out;
    for (const auto& x : a.rects)
        for (const auto& y : b.rects) {
            RECT r{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
                   std::min(x.bottom, y.bottom)};
            if (r.left < r.right && r.top < r.bottom) out.rects.push_back(r);
        }
    return out;
}

namespace {
// a minus b as up to four rectangles.
void subtractRect(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    // No overlap, which includes merely touching edges: a survives whole.
    if (b.right <= a.left || b.left >= a.right || b.bottom <= a.top || b.top >= a.bottom) {
        out.push_back(a);
        return;
    }
    // The strips above and below b take the full width of a; the left and right pieces are then
    // limited to the rows in between, so the pieces never overlap. Taking (3,3,6,6) out of
    // (0,0,10,10) gives (0,0,10,3), (0,6,10,10), (0,3,3,6) and (6,3,10,6). If b covers a, nothing
    // is added.
    if (b.top > a.top) out.push_back(RECT{a.left, a.top, a.right, b.top});
    if (b.bottom < a.bottom) out.push_back(RECT{a.left, b.bottom, a.right, a.bottom});
    LONG t = std::max(a.top, b.top), bt = std::min(a.bottom, b.bottom);
    if (b.left > a.left) out.push_back(RECT{a.left, t, b.left, bt});
    if (b.right < a.right) out.push_back(RECT{b.right, t, a.right, bt});
}
}  // namespace

// Cuts the remaining pieces by one rectangle of b at a time. Each pass works on what the previous
// pass left, so the end result lies outside every rectangle of b.
Region subtractRegions(const Region& a, const Region& b) {
    std::vector<RECT> cur = a.rects;
    for (const auto& y : b.rects) {
        std::vector<RECT> next;
        for (const auto& x : cur) subtractRect(x, y, next);
        cur.swap(next);
    }
    Region out;
    out.rects = std::move(cur);
    return out;
}

// Appends only the part of b that a does not cover, so the two inputs add no overlap to each
// other. Neighbouring rectangles are not merged, so repeated unions can lengthen the list.
Region uniteRegions(const Region& a, const Region& b) {
    Region out = a;
    Region rest = subtractRegions(b, a);
    out.rects.insert(out.rects.end(), rest.rects.begin(), rest.rects.end());
    return out;
}

// Joins a minus b with b minus a; the two halves cannot overlap.
Region xorRegions(const Region& a, const Region& b) {
    Region out = subtractRegions(a, b);
    Region rest = subtractRegions(b, a);
    out.rects.insert(out.rects.end(), rest.rects.begin(), rest.rects.end());
    return out;
}

// ---- bitmaps ------------------------------------------------------------
bool BitmapObj::allocate(int w, int h, int bitCount, bool bottomUpRows, int rowAlign) {
    // Sizes from 1 to 32768 are accepted in each direction. Both checks come before any field is
    // written, so a rejected call leaves the object as it was.
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    width = w;
    height = h;
    bpp = bitCount;
    bottomUp = bottomUpRows;
    // Rounds each row up to a multiple of rowAlign bytes. With w 10, 24 bits and rowAlign 4: 240
    // bits, (240 + 31) / 32 = 8 units, so the stride is 32 bytes. With w 17, 1 bit and rowAlign 2
    // the stride is 4.
    long long bitsPerRow = static_cast<long long>(w) * bitCount;
    long long alignBits = rowAlign * 8LL;
    stride = static_cast<int>((bitsPerRow + alignBits - 1) / alignBits * rowAlign);
    size_t total = static_cast<size_t>(stride) * h;
    storage.reset(new (std::nothrow) std::uint8_t[total]);
    // By now the new dimensions are already stored but there are no pixels behind them, so the
    // object must not be used after this failure.
    if (!storage) return false;
    std::memset(storage.get(), 0, total);
    bits = storage.get();
    if (bitCount <= 8) {
        // Indexed formats get a full palette, all black. At 1 bit, entry 1 becomes white, so index
        // 0 is black and index 1 white until a caller replaces the entries.
        palette.assign(1u << bitCount, RGBQUAD{0, 0, 0, 0});
        if (bitCount == 1) palette[1] = RGBQUAD{255, 255, 255, 0};
    }
    return true;
}

// Converts a stored pixel to 0xRRGGBB, whatever the depth; at 32 bits the top byte comes back as
// stored. Coordinates are not checked, so callers must first make sure the point is inside the
// bitmap.
std::uint32_t BitmapObj::get(int x, int y) const {
    const std::uint8_t* r = row(y);
    auto pal = [&](unsigned i) -> std::uint32_t {
        // The palette vector can be replaced from outside, so an index past its end reads as
        // black.
        if (i >= palette.size()) return 0;
        const RGBQUAD& q = palette[i];
        return (std::uint32_t(q.rgbRed) << 16) | (std::uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    };
    switch (bpp) {
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, r + x * 4, 4);
            return v;
        }
        case 24:
            return std::uint32_t(r[x * 3]) | (std::uint32_t(r[x * 3 + 1]) << 8) |
                   (std::uint32_t(r[x * 3 + 2]) << 16);
        case 16: {
            // Five bits per channel with blue lowest. Copying the top bits into the low ones
            // stretches 0..31 over the full 0..255: 31 becomes 248 | 7 = 255 and 16 becomes 128 |
            // 4 = 132.
            std::uint32_t v = std::uint32_t(r[x * 2]) | (std::uint32_t(r[x * 2 + 1]) << 8);
            auto e = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
            return e(v & 31) | (e((v >> 5) & 31) << 8) | (e((v >> 10) & 31) << 16);
        }
        case 8:
            return pal(r[x]);
        case 4:
            // The even pixel of each pair is in the high half of the byte.
            return pal((x & 1) ? (r[x / 2] & 15) : (r[x / 2] >> 4));
        case 1:
            // The leftmost pixel is the top bit: x = 0 shifts by 7, x = 7 by 0.
            return pal((r[x / 8] >> (7 - (x & 7))) & 1);
    }
    return 0;
}

// Linear search by squared RGB distance. Only a strictly smaller distance replaces the best, so
// among equal entries the lowest index wins. An empty palette yields 0.
int BitmapObj::nearestIndex(std::uint32_t px) const {
    int best = 0;
    // A negative value means no candidate yet; real distances are zero or more.
    long bestD = -1;
    int R = (px >> 16) & 255, G = (px >> 8) & 255, B = px & 255;
    for (size_t i = 0; i < palette.size(); ++i) {
        long d = (long(palette[i].rgbRed) - R) * (long(palette[i].rgbRed) - R) +
                 (long(palette[i].rgbGreen) - G) * (long(palette[i].rgbGreen) - G) +
                 (long(palette[i].rgbBlue) - B) * (long(palette[i].rgbBlue) - B);
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The inverse of get, with the same duty on the caller to check coordinates. Indexed depths search
// the palette for every pixel written, and shallower formats lose precision, so reading back may
// give another colour.
void BitmapObj::set(int x, int y, std::uint32_t px) {
    std::uint8_t* r = row(y);
    switch (bpp) {
        case 32:
            std::memcpy(r + x * 4, &px, 4);
            return;
        case 24:
            r[x * 3] = px & 255;
            r[x * 3 + 1] = (px >> 8) & 255;
            r[x * 3 + 2] = (px >> 16) & 255;
            return;
        case 16: {
            // Keeps the top five bits of each channel. 0xFF8040 gives red 31, green 16 and blue 8,
            // packed as 0x7E08 and stored low byte first.
            std::uint32_t v = ((px >> 3) & 31) | (((px >> 11) & 31) << 5) | (((px >> 19) & 31) << 10);
            r[x * 2] = v & 255;
            r[x * 2 + 1] = (v >> 8) & 255;
            return;
        }
        case 8:
            r[x] = static_cast<std::uint8_t>(nearestIndex(px));
            return;
        case 4: {
            int i = nearestIndex(px);
            // Two pixels share the byte, so the neighbour's half is masked out and kept.
            if (x & 1)
                r[x / 2] = static_cast<std::uint8_t>((r[x / 2] & 0xF0) | i);
            else
                r[x / 2] = static_cast<std::uint8_t>((r[x / 2] & 0x0F) | (i << 4));
            return;
        }
        case 1: {
            int i = nearestIndex(px);
            std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            // Any nonzero index sets the bit; the other seven pixels in the byte stay untouched.
            if (i)
                r[x / 8] |= bit;
            else
                r[x / 8] &= static_cast<std::uint8_t>(~bit);
            return;
        }
    }
}

std::shared_ptr<BitmapObj> targetOf(DCObj& dc) {
    return dc.st.bitmap;
}

// Computes the drawable area in bitmap coordinates: the bitmap's bounds, cut by sysClip and then
// by the clip selected by the application. Since the bounds are always included, a point inside
// this region is also valid for BitmapObj::get and set. Without a bitmap the region is empty.
Region DCObj::clipRegion() const {
    Region r;
    if (!st.bitmap) return r;
    r = Region::fromRect(0, 0, st.bitmap->width, st.bitmap->height);
    if (sysClip) r = intersectRegions(r, *sysClip);
    if (st.clip) {
        // st.clip is stored relative to origin, so a copy is shifted into bitmap coordinates; the
        // stored clip must stay unshifted for the next call.
        Region u = *st.clip;
        u.offset(origin.x, origin.y);
        r = intersectRegions(r, u);
    }
    return r;
}

namespace {
// Gives a new DC a 1x1 monochrome surface, so st.bitmap is set from the start. It has no id until
// someone asks for its handle, and CreateCompatibleBitmap recognises it by pointer.
std::shared_ptr<BitmapObj> makeDefaultBitmap() {
    auto b = std::make_shared<BitmapObj>();
    b->allocate(1, 1, 1, false, 2);
    return b;
}

std::shared_ptr<Object> stockObject(int which);

// The casts hold because makeStock builds these three indices as pen, brush and font. The objects
// are shared by all DCs set up here, so they must not be changed through one of them.
void initDC(DCObj& dc) {
    dc.st.pen = std::static_pointer_cast<PenObj>(stockObject(BLACK_PEN));
    dc.st.brush = std::static_pointer_cast<BrushObj>(stockObject(WHITE_BRUSH));
    dc.st.font = std::static_pointer_cast<FontObj>(stockObject(SYSTEM_FONT));
}

// Builds one stock object and registers it. Callers go through stockObject, which caches the
// result; calling this directly would create a second object with a different handle.
std::shared_ptr<Object> makeStock(int which) {
    auto brush = [](UINT style, COLORREF c) {
        auto b = std::make_shared<BrushObj>();
        b->style = style;
        b->color = c;
        return b;
    };
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_shared<PenObj>();
        p->style = style;
        p->color = c;
        return p;
    };
    auto font = [](LONG height, LONG weight, const wchar_t* face, BYTE pitch) {
        auto f = std::make_shared<FontObj>();
        f->lf.lfHeight = height;
        f->lf.lfWeight = weight;
        f->lf.lfPitchAndFamily = pitch;
        std::wcsncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
        return f;
    };
    std::shared_ptr<Object> o;
    switch (which) {
        case WHITE_BRUSH:
            o = brush(BS_SOLID, 0xFFFFFF);
            break;
        case LTGRAY_BRUSH:
            o = brush(BS_SOLID, 0xC0C0C0);
            break;
        case GRAY_BRUSH:
            o = brush(BS_SOLID, 0x808080);
            break;
        case DKGRAY_BRUSH:
            o = brush(BS_SOLID, 0x404040);
            break;
        case BLACK_BRUSH:
            o = brush(BS_SOLID, 0);
            break;
        case NULL_BRUSH:
            o = brush(BS_NULL, 0);
            break;
        case WHITE_PEN:
            o = pen(PS_SOLID, 0xFFFFFF);
            break;
        case BLACK_PEN:
            o = pen(PS_SOLID, 0);
            break;
        case NULL_PEN:
            o = pen(PS_NULL, 0);
            break;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            o = font(12, FW_NORMAL, L"Courier", FIXED_PITCH | FF_MODERN);
            break;
        case ANSI_VAR_FONT:
            o = font(13, FW_NORMAL, L"MS Sans Serif", VARIABLE_PITCH | FF_SWISS);
            break;
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
            o = font(16, FW_BOLD, L"System", VARIABLE_PITCH | FF_SWISS);
            break;
        case DEFAULT_GUI_FONT:
            // A negative height asks for character height, a positive one for cell height.
            o = font(-11, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS);
            break;
        case DC_BRUSH: {
            // Kept as a BrushObj pointer until the flag is set, since o is only an Object. The
            // flag tells this brush apart from an ordinary white one; its colour per DC is
            // st.dcBrush, set by SetDCBrushColor.
            auto b = brush(BS_SOLID, 0xFFFFFF);
            b->dcBrush = true;
            o = b;
            break;
        }
        case DC_PEN: {
            auto p = pen(PS_SOLID, 0);
            p->dcPen = true;
            o = p;
            break;
        }
        default:
            return nullptr;
    }
    // Marked before the handle is published, so DeleteObject cannot remove it in between.
    o->stock = true;
    addObject(o);
    return o;
}

// Creates stock objects on first use and returns the same one afterwards, so handles stay equal
// across calls. An index in range with no stock object, like one out of range, gives null.
std::shared_ptr<Object> stockObject(int which) {
    DOVA_GDI_LOCK;
    static std::shared_ptr<Object> cache[20];
    if (which < 0 || which >= 20) return nullptr;
    if (!cache[which]) cache[which] = makeStock(which);
    return cache[which];
}

template <class T>
std::shared_ptr<T> selectOrKeep(const std::shared_ptr<Object>& o) {
    return std::static_pointer_cast<T>(o);
}
}  // namespace

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

// ---- device contexts ------------------------------------------------------
HDC CreateCompatibleDC(HDC) {
    // The source DC is ignored: the new one starts with the default bitmap and the stock pen,
    // brush and font, whatever the argument.
    DOVA_GDI_LOCK;
    auto dc = std::make_shared<DCObj>();
    dc->memory = true;
    dc->defaultBitmap = makeDefaultBitmap();
    dc->st.bitmap = dc->defaultBitmap;
    initDC(*dc);
    return toHandle<HDC>(addObject(dc));
}

BOOL DeleteDC(HDC hdc) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    // The live state and each saved state hold their own count on a bitmap. All must be given
    // back, or the bitmap could not be selected into another DC later.
    if (dc->st.bitmap && dc->st.bitmap != dc->defaultBitmap) dc->st.bitmap->selectedIn--;
    for (auto& s : dc->saved)
        if (s.bitmap && s.bitmap != dc->defaultBitmap) s.bitmap->selectedIn--;
    removeObject(dc->id);
    return TRUE;
}

// Swaps the object into the slot for its kind and returns the previous one's handle, which the
// caller normally selects back afterwards. A bad handle on either side returns null and changes
// nothing.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    auto o = findObject(obj);
    if (!dc || !o) return nullptr;
    auto h = [](const std::shared_ptr<Object>& x) -> HGDIOBJ {
        return x ? toHandle<HGDIOBJ>(x->id) : nullptr;
    };
    switch (o->kind) {
        case Kind::Pen: {
            auto old = dc->st.pen;
            dc->st.pen = std::static_pointer_cast<PenObj>(o);
            return h(old);
        }
        case Kind::Brush: {
            auto old = dc->st.brush;
            dc->st.brush = std::static_pointer_cast<BrushObj>(o);
            return h(old);
        }
        case Kind::Font: {
            auto old = dc->st.font;
            dc->st.font = std::static_pointer_cast<FontObj>(o);
            return h(old);
        }
        case Kind::Bitmap: {
            auto b = std::static_pointer_cast<BitmapObj>(o);
            if (!dc->memory) return nullptr;
            // Must come before the selectedIn test: a bitmap already in this DC has a count above
            // zero and would be refused.
            if (b == dc->st.bitmap) return obj;
            if (b->selectedIn > 0) return nullptr;  // a bitmap is in one DC at a time
            auto old = dc->st.bitmap;
            if (old && old != dc->defaultBitmap) old->selectedIn--;
            b->selectedIn++;
            dc->st.bitmap = b;
            // The old clip was chosen for another surface, so the new bitmap starts unclipped.
            dc->st.clip.reset();
            if (old == dc->defaultBitmap) {
                // The default bitmap has no handle of its own; hand one out so it can be selected back.
                if (!old->id) addObject(old);
            }
            return h(old);
        }
        case Kind::Region: {
            SelectClipRgn(hdc, reinterpret_cast<HRGN>(obj));
            // Regions return a complexity code cast to a handle, not an object; callers must not
            // select or delete it.
            return reinterpret_cast<HGDIOBJ>(
                static_cast<std::uintptr_t>(dc->st.clip ? dc->st.clip->complexity() : SIMPLEREGION));
        }
        default:
            return nullptr;
    }
}

// Reports what is selected without changing the selection. Types other than pen, brush, font and
// bitmap return null.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return nullptr;
    std::shared_ptr<Object> o;
    switch (type) {
        case OBJ_PEN:
            o = dc->st.pen;
            break;
        case OBJ_BRUSH:
            o = dc->st.brush;
            break;
        case OBJ_FONT:
            o = dc->st.font;
            break;
        case OBJ_BITMAP:
            o = dc->st.bitmap;
            // A default bitmap gets its handle on first request; the id test keeps a second
            // request from registering it again.
            if (o && !o->id) addObject(o);
            break;
        default:
            return nullptr;
    }
    return o ? toHandle<HGDIOBJ>(o->id) : nullptr;
}

BOOL DeleteObject(HGDIOBJ obj) {
    DOVA_GDI_LOCK;
    auto o = findObject(obj);
    // A DC has to go through DeleteDC, which also gives back the selectedIn counts of its bitmaps.
    if (!o || o->kind == Kind::DC) return FALSE;
    // Reports success, so callers that delete whatever they were given need not know about stock
    // objects.
    if (o->stock) return TRUE;  // stock objects are never deleted
    // An object still selected stays alive in its DC until deselected.
    removeObject(o->id);
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    auto o = stockObject(which);
    return o ? toHandle<HGDIOBJ>(o->id) : nullptr;
}

// Looks the handle up and maps the internal kind to the public OBJ_ code. The shared pointer from
// findObject keeps the object alive while it is read.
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
            return std::static_pointer_cast<DCObj>(o)->memory ? OBJ_MEMDC : OBJ_DC;
        default:
            return 0;
    }
}

// With a null out it returns the size to allocate, so callers can ask first and fetch second.
// Bitmaps, pens and brushes need room for the whole structure, while fonts copy as much as fits.
int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
    DOVA_GDI_LOCK;
    auto o = findObject(obj);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Bitmap: {
            auto b = std::static_pointer_cast<BitmapObj>(o);
            // Only a DIB exposes its pixel pointer; other bitmaps report null here.
            BITMAP bm{
                0, b->width, b->height, b->stride, 1, static_cast<WORD>(b->bpp), b->dib ? b->bits : nullptr};
            // A DIB asks for the larger DIBSECTION, yet a caller passing only the size of BITMAP
            // is still served further down.
            if (!out) return b->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
            if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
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
            // The width travels in the x half of the POINT, which is also where CreatePenIndirect
            // reads it.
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

// Pushes a copy of the state and returns the new depth, so the first save returns 1. RestoreDC
// takes that number back.
int SaveDC(HDC hdc) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    // The copy counts as a second holder, so a saved bitmap stays unavailable to other DCs even
    // after another one is selected here.
    if (dc->st.bitmap && dc->st.bitmap != dc->defaultBitmap) dc->st.bitmap->selectedIn++;
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: with three saves, -1 becomes 3 (the latest) and -3
    // becomes 1.
    if (saved < 0) saved = n + 1 + saved;
    if (saved <= 0 || saved > n) return FALSE;
    auto release = [&](DCState& s) {
        if (s.bitmap && s.bitmap != dc->defaultBitmap) s.bitmap->selectedIn--;
    };
    // The live state's hold is released first. The restored entry's own count then passes to the
    // live state, so that entry is not released; only the newer ones are. With n 3 and saved 2,
    // saved[1] becomes live, saved[2] is released and one entry remains.
    release(dc->st);
    dc->st = dc->saved[saved - 1];
    for (int i = saved; i < n; ++i) release(dc->saved[i]);
    dc->saved.resize(saved - 1);
    return TRUE;
}

// Only BITSPIXEL looks at the DC; the other indices give the same answer for any handle. Unknown
// indices return 0.
int GetDeviceCaps(HDC hdc, int index) {
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case BITSPIXEL: {
            auto dc = findDC(hdc);
            return dc && dc->st.bitmap ? dc->st.bitmap->bpp : 32;
        }
        case PLANES:
            return 1;
        case HORZRES:
            return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES:
            return GetSystemMetrics(SM_CYSCREEN);
        case NUMCOLORS:
            return -1;
        case RASTERCAPS:
            return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
    }
    return 0;
}

// Generates a setter that stores the value as given and returns the old one. The return of 0 for a
// bad handle can also be a real old value, so callers cannot tell them apart.
#define DC_SETTER(NAME, TYPE, FIELD)                \
    TYPE NAME(HDC hdc, TYPE v) {                    \
        DOVA_GDI_LOCK;                              \
        auto dc = findDC(hdc);                      \
        if (!dc) return 0;                          \
        TYPE old = static_cast<TYPE>(dc->st.FIELD); \
        dc->st.FIELD = v;                           \
        return old;                                 \
    }
// Generates the matching reader; a bad handle reads as 0.
#define DC_GETTER(NAME, TYPE, FIELD)                     \
    TYPE NAME(HDC hdc) {                                 \
        DOVA_GDI_LOCK;                                   \
        auto dc = findDC(hdc);                           \
        return dc ? static_cast<TYPE>(dc->st.FIELD) : 0; \
    }

COLORREF SetTextColor(HDC hdc, COLORREF c) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    // CLR_INVALID cannot be mistaken for an old colour set here, because stored colours are masked
    // to 24 bits.
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.text;
    dc->st.text = c & 0xFFFFFF;
    return old;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.bk;
    dc->st.bk = c & 0xFFFFFF;
    return old;
}
DC_GETTER(GetTextColor, COLORREF, text)
DC_GETTER(GetBkColor, COLORREF, bk)
int SetBkMode(HDC hdc, int mode) {
    // Both accepted modes are nonzero, so a return of 0 clearly means failure and the old mode
    // stays in force.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}
DC_GETTER(GetBkMode, int, bkMode)
int SetStretchBltMode(HDC hdc, int mode) {
    // Valid modes form one continuous range starting above zero, which leaves 0 free as the error
    // result.
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return 0;
    int old = dc->st.stretchMode;
    dc->st.stretchMode = mode;
    return old;
}
DC_GETTER(GetStretchBltMode, int, stretchMode)
int SetROP2(HDC hdc, int r) {
    // The range check keeps rop2 within the sixteen defined codes, R2_BLACK to R2_WHITE.
    if (r < R2_BLACK || r > R2_WHITE) return 0;
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return 0;
    int old = dc->st.rop2;
    dc->st.rop2 = r;
    return old;
}
DC_SETTER(SetTextAlign, UINT, align)
DC_GETTER(GetTextAlign, UINT, align)
DC_SETTER(SetDCBrushColor, COLORREF, dcBrush)
DC_SETTER(SetDCPenColor, COLORREF, dcPen)
int SetTextCharacterExtra(HDC hdc, int extra) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    // Zero and small negative spacings are legitimate old values, so failure is reported as the
    // lowest int.
    if (!dc) return static_cast<int>(0x80000000u);
    int old = dc->st.charExtra;
    dc->st.charExtra = extra;
    return old;
}

// Moves the logical origin for later calls. The selected clip does not follow, because
// IntersectClipRect and ExcludeClipRect add vpOrg when they store it.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->st.vpOrg;
    dc->st.vpOrg = POINT{x, y};
    return TRUE;
}
BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->st.vpOrg;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    // The old origin is copied out before it is changed; old may be null.
    if (old) *old = dc->st.vpOrg;
    dc->st.vpOrg.x += dx;
    dc->st.vpOrg.y += dy;
    return TRUE;
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->st.brushOrg;
    dc->st.brushOrg = POINT{x, y};
    return TRUE;
}

int MulDiv(int a, int b, int c) {
    // -1 reports both a zero divisor and a result that does not fit in an int, though it can also
    // be a genuine result.
    if (c == 0) return -1;
    // The product is formed in 64 bits, so large factors are fine as long as the quotient fits:
    // 100000 * 100000 / 100000 gives 100000.
    long long p = static_cast<long long>(a) * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long q =
        ((p >= 0) == (c > 0)) ? (p + (p >= 0 ? half : -half)) / c : (p - (p >= 0 ? half : -half)) / c;
    if (q > 0x7FFFFFFF || q < -0x7FFFFFFFLL - 1) return -1;
    return static_cast<int>(q);
}

// ---- bitmaps ----------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DOVA_GDI_LOCK;
    // A null DC is allowed and gives a 32-bit bitmap; a handle that is not null but unknown is an
    // error.
    auto dc = hdc ? findDC(hdc) : nullptr;
    if (hdc && !dc) return nullptr;
    // As GDI: a memory DC still holding its default bitmap makes monochrome bitmaps.
    bool mono = dc && dc->memory && dc->st.bitmap == dc->defaultBitmap;
    auto b = std::make_shared<BitmapObj>();
    // Monochrome rows are padded to 2 bytes, 32-bit rows to 4. Rows run top-down.
    if (!b->allocate(width, height, mono ? 1 : 32, false, mono ? 2 : 4)) return nullptr;
    return toHandle<HBITMAP>(addObject(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (planes != 1) return nullptr;
    if (bitCount != 1) bitCount = 32;  // device bitmaps are 1 or 32 bits
    DOVA_GDI_LOCK;
    auto b = std::make_shared<BitmapObj>();
    if (!b->allocate(width, height, static_cast<int>(bitCount), false, 2)) return nullptr;
    if (bits) std::memcpy(b->bits, bits, static_cast<size_t>(b->stride) * height);
    return toHandle<HBITMAP>(addObject(b));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared before any check, so every failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biSize < 40 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    const auto& h = info->bmiHeader;
    if (h.biPlanes != 1) return nullptr;
    DOVA_GDI_LOCK;
    auto b = std::make_shared<BitmapObj>();
    // The sign of biHeight gives the row order: 50 means 50 rows stored bottom-up, -50 means 50
    // rows stored top-down.
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (!b->allocate(h.biWidth, height, h.biBitCount, h.biHeight > 0, 4)) return nullptr;
    b->dib = true;
    if (h.biBitCount <= 8 && usage == DIB_RGB_COLORS) {
        // biClrUsed of 0 means the full table. The count is capped at the palette size; with fewer
        // entries, say 16 at 8 bits, the rest keep the values from allocate.
        size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, b->palette.size()) : b->palette.size();
        for (size_t i = 0; i < n; ++i) b->palette[i] = info->bmiColors[i];
    }
    // The caller gets a pointer into memory owned by the bitmap object. It is valid only while
    // that object lives, through its handle or a selection into a DC.
    if (bits) *bits = b->bits;
    return toHandle<HBITMAP>(addObject(b));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return CLR_INVALID;
    int X = dc->sx(x), Y = dc->sy(y);
    // clipRegion lies within the bitmap, so this test also supplies the bounds check that set and
    // get leave to their callers.
    if (!dc->clipRegion().contains(X, Y)) return CLR_INVALID;
    dc->st.bitmap->set(X, Y, toPixel(c));
    // Reads the pixel back, so the caller learns the colour really stored: on a monochrome bitmap
    // it is one of the two palette colours.
    return toColorRef(dc->st.bitmap->get(X, Y)) & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return CLR_INVALID;
    int X = dc->sx(x), Y = dc->sy(y);
    auto& b = *dc->st.bitmap;
    // get does no checking of its own, so points outside the bitmap must be stopped here.
    if (X < 0 || Y < 0 || X >= b.width || Y >= b.height) return CLR_INVALID;
    if (dc->sysClip && !dc->sysClip->contains(X, Y)) return CLR_INVALID;
    return toColorRef(b.get(X, Y)) & 0xFFFFFF;
}

BOOL GdiFlush() {
    return TRUE;
}
UINT RealizePalette(HDC) {
    return 0;
}

// ---- pens and brushes ---------------------------------------------------------
HPEN CreatePen(int style, int width, COLORREF c) {
    auto p = std::make_shared<PenObj>();
    p->style = style & PS_STYLE_MASK;
    // Styles above PS_INSIDEFRAME, such as PS_USERSTYLE, are drawn as solid.
    if (p->style > PS_INSIDEFRAME) p->style = PS_SOLID;
    // A negative width is taken by its size: -3 gives a pen 3 wide. Zero is stored as it is.
    p->width = width < 0 ? -width : width;
    p->color = c & 0xFFFFFF;
    return toHandle<HPEN>(addObject(p));
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
    // Only the x part of the LOGPEN width is used.
    return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}
HBRUSH CreateSolidBrush(COLORREF c) {
    auto b = std::make_shared<BrushObj>();
    b->color = c & 0xFFFFFF;
    return toHandle<HBRUSH>(addObject(b));
}
HBRUSH CreateHatchBrush(int style, COLORREF c) {
    // Hatch codes are one continuous range; anything outside it gives no brush.
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = style;
    b->color = c & 0xFFFFFF;
    return toHandle<HBRUSH>(addObject(b));
}
HBRUSH CreatePatternBrush(HBITMAP bmp) {
    DOVA_GDI_LOCK;
    auto src = findBitmap(bmp);
    if (!src) return nullptr;
    // The brush keeps its own copy, as GDI does.
    auto copy = std::make_shared<BitmapObj>();
    if (!copy->allocate(src->width, src->height, src->bpp, src->bottomUp, 4)) return nullptr;
    // The palette must be in place before the pixels are copied, because set picks an index by
    // searching it.
    copy->palette = src->palette;
    // Goes pixel by pixel because the copy pads rows to 4 bytes while the source may use 2, so
    // their strides can differ.
    for (int y = 0; y < src->height; ++y)
        for (int x = 0; x < src->width; ++x) copy->set(x, y, src->get(x, y));
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    b->pattern = copy;
    return toHandle<HBRUSH>(addObject(b));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    if (lb->lbStyle == BS_SOLID) return CreateSolidBrush(lb->lbColor);
    if (lb->lbStyle == BS_HATCHED) return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    // Returns the shared stock brush, not a new object; a later DeleteObject on it succeeds and
    // leaves it in place.
    if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    return nullptr;
}

// ---- regions --------------------------------------------------------------------
HRGN CreateRectRgn(int l, int t, int r, int b) {
    auto o = std::make_shared<RegionObj>();
    // An empty rectangle still gives a valid handle, to an empty region.
    o->rgn = Region::fromRect(l, t, r, b);
    return toHandle<HRGN>(addObject(o));
}
HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    auto o = std::make_shared<RegionObj>();
    // One rectangle per scan line of the ellipse inscribed in the box.
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    // A box without width or height skips the loop, which avoids dividing by a zero radius; the
    // result is an empty region.
    for (int y = t; y < b && rx > 0 && ry > 0; ++y) {
        // Each row is measured at its centre, half a pixel down. For the box (0,0,4,4), row 0
        // gives dy -0.75, k 0.4375 and half about 1.32, so it covers x 1 to 3; row 1 covers 0 to
        // 4.
        double dy = (y + 0.5 - cy) / ry;
        double k = 1 - dy * dy;
        if (k <= 0) continue;
        double half = rx * std::sqrt(k);
        int x0 = static_cast<int>(std::lround(cx - half)), x1 = static_cast<int>(std::lround(cx + half));
        if (x0 < x1) o->rgn.rects.push_back(RECT{x0, y, x1, y + 1});
    }
    return toHandle<HRGN>(addObject(o));
}
// Stores the combination of a and b in dst, which must already exist. The result is built apart
// and moved in at the end, so dst may be the same region as a or b, and an unknown mode leaves it
// unchanged.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    DOVA_GDI_LOCK;
    auto d = find<RegionObj>(dst, Kind::Region);
    auto x = find<RegionObj>(a, Kind::Region);
    if (!d || !x) return ERROR;
    // Copying needs only the first source, so b is not looked up and may be null.
    if (mode == RGN_COPY) {
        d->rgn = x->rgn;
        return d->rgn.complexity();
    }
    auto y = find<RegionObj>(b, Kind::Region);
    if (!y) return ERROR;
    Region r;
    switch (mode) {
        case RGN_AND:
            r = intersectRegions(x->rgn, y->rgn);
            break;
        case RGN_OR:
            r = uniteRegions(x->rgn, y->rgn);
            break;
        case RGN_XOR:
            r = xorRegions(x->rgn, y->rgn);
            break;
        case RGN_DIFF:
            r = subtractRegions(x->rgn, y->rgn);
            break;
        default:
            return ERROR;
    }
    d->rgn = std::move(r);
    return d->rgn.complexity();
}
int OffsetRgn(HRGN rgn, int dx, int dy) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return ERROR;
    g->rgn.offset(dx, dy);
    return g->rgn.complexity();
}
int GetRgnBox(HRGN rgn, RECT* rc) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g || !rc) return ERROR;
    *rc = g->rgn.box();
    return g->rgn.complexity();
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    return g && g->rgn.contains(x, y);
}
BOOL RectInRegion(HRGN rgn, const RECT* rc) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g || !rc) return FALSE;
    // Reversed corners are accepted, as fromRect sorts them. An empty rectangle touches nothing.
    return !intersectRegions(g->rgn, Region::fromRect(rc->left, rc->top, rc->right, rc->bottom)).empty();
}
BOOL EqualRgn(HRGN a, HRGN b) {
    DOVA_GDI_LOCK;
    auto x = find<RegionObj>(a, Kind::Region);
    auto y = find<RegionObj>(b, Kind::Region);
    if (!x || !y) return FALSE;
    // Compares the area covered, not the rectangle lists, since the same shape can be split
    // differently: (0,0,10,10) equals its left and right halves together. Both differences are
    // needed, as one alone would accept a subset.
    return subtractRegions(x->rgn, y->rgn).empty() && subtractRegions(y->rgn, x->rgn).empty();
}
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return FALSE;
    g->rgn = Region::fromRect(l, t, r, b);
    return TRUE;
}
// Replaces the application's clip; a null region removes it, leaving the bitmap bounds and
// sysClip. Other calls return the complexity of the resulting clip, not of the region passed in.
int SelectClipRgn(HDC hdc, HRGN rgn) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return ERROR;
    if (!rgn) {
        dc->st.clip.reset();
        return SIMPLEREGION;
    }
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return ERROR;
    dc->st.clip = g->rgn;  // a copy: the caller may delete the region
    return dc->clipRegion().complexity();
}
int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return ERROR;
    // Logical coordinates become clip coordinates by adding the viewport origin; clipRegion adds
    // the DC origin later.
    Region rr =
        Region::fromRect(l + dc->st.vpOrg.x, t + dc->st.vpOrg.y, r + dc->st.vpOrg.x, b + dc->st.vpOrg.y);
    // Without a clip so far, the rectangle itself becomes the clip.
    dc->st.clip = dc->st.clip ? intersectRegions(*dc->st.clip, rr) : rr;
    return dc->clipRegion().complexity();
}
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return ERROR;
    // Subtraction needs something to cut from, so a missing clip is replaced by the whole bitmap
    // expressed relative to origin. With origin (10, 20) and a 100 by 50 bitmap that is (-10, -20,
    // 90, 30).
    Region base = dc->st.clip
                      ? *dc->st.clip
                      : Region::fromRect(-dc->origin.x, -dc->origin.y, dc->st.bitmap->width - dc->origin.x,
                                         dc->st.bitmap->height - dc->origin.y);
    Region rr =
        Region::fromRect(l + dc->st.vpOrg.x, t + dc->st.vpOrg.y, r + dc->st.vpOrg.x, b + dc->st.vpOrg.y);
    dc->st.clip = subtractRegions(base, rr);
    return dc->clipRegion().complexity();
}
int GetClipBox(HDC hdc, RECT* rc) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !rc) return ERROR;
    Region r = dc->clipRegion();
    *rc = r.box();
    // Turns bitmap coordinates back into logical ones by removing both offsets: with origin x 10
    // and viewport x 5, a left edge of 15 is reported as 0.
    OffsetRect(rc, -dc->origin.x - dc->st.vpOrg.x, -dc->origin.y - dc->st.vpOrg.y);
    return r.complexity();
}
// Returns 1 after copying the clip, 0 when none is set, leaving rgn unchanged, and -1 for a bad
// handle. The copy holds only the application's clip, without sysClip or the bitmap bounds.
int GetClipRgn(HDC hdc, HRGN rgn) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!dc || !g) return -1;
    if (!dc->st.clip) return 0;
    g->rgn = *dc->st.clip;
    return 1;
}

// ---- rectangles -------------------------------------------------------------------
BOOL SetRect(RECT* rc, int l, int t, int r, int b) {
    if (!rc) return FALSE;
    *rc = RECT{l, t, r, b};
    return TRUE;
}
BOOL SetRectEmpty(RECT* rc) {
    return SetRect(rc, 0, 0, 0, 0);
}
BOOL CopyRect(RECT* dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}
BOOL IsRectEmpty(const RECT* rc) {
    // A null pointer and a rectangle with reversed edges both count as empty.
    return !rc || rc->right <= rc->left || rc->bottom <= rc->top;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* rc, POINT pt) {
    // Right and bottom edges are outside, matching Region::contains.
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left += dx;
    rc->right += dx;
    rc->top += dy;
    rc->bottom += dy;
    return TRUE;
}
// Grows the rectangle on both sides, so the width changes by twice dx. Negative amounts shrink it
// and can turn the edges around, which IsRectEmpty then reports as empty.
BOOL InflateRect(RECT* rc, int dx, int dy) {
    if (!rc) return FALSE;
    rc->left -= dx;
    rc->right += dx;
    rc->top -= dy;
    rc->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Worked out in a local first, so out may point to a or b. Rectangles that only touch count as
    // not intersecting, and out is then zeroed.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Empty inputs are left out, so their coordinates cannot stretch the result. Two empty inputs
    // give a zero rectangle and FALSE.
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(out);
}
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    *out = *a;
    RECT i;
    if (!IntersectRect(&i, a, b)) return !IsRectEmpty(out);
    // The result must be a single rectangle, so a cut is made only where the overlap spans a full
    // side. (0,0,10,10) minus (6,0,20,10) leaves (0,0,6,10); a hole in the middle or at a corner
    // leaves a unchanged. Full cover moves left to the right edge, which is empty.
    if (i.top == a->top && i.bottom == a->bottom) {
        if (i.left == a->left)
            out->left = i.right;
        else if (i.right == a->right)
            out->right = i.left;
    } else if (i.left == a->left && i.right == a->right) {
        if (i.top == a->top)
            out->top = i.bottom;
        else if (i.bottom == a->bottom)
            out->bottom = i.top;
    }
    return !IsRectEmpty(out);
}

// ---- system tables ----------------------------------------------------------------
DWORD GetSysColor(int index) {
    // The classic light scheme, fixed so every machine draws alike.
    static const COLORREF colors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
        RGB(240, 240, 240)};
    // The position in the table is the COLOR_ index, so entries must not be reordered. An index
    // outside it returns 0, which is also plain black.
    if (index < 0 || index >= static_cast<int>(std::size(colors))) return 0;
    return colors[index];
}

// Creates each brush once and returns the same handle from then on. The stock mark makes
// DeleteObject leave it alone, so callers may treat it like any other brush.
HBRUSH GetSysColorBrush(int index) {
    DOVA_GDI_LOCK;
    // The size has to match the number of entries in GetSysColor's table.
    static std::shared_ptr<BrushObj> brushes[31];
    if (index < 0 || index >= 31) return nullptr;
    if (!brushes[index]) {
        brushes[index] = std::make_shared<BrushObj>();
        brushes[index]->color = GetSysColor(index);
        brushes[index]->stock = true;
        addObject(brushes[index]);
    }
    return toHandle<HBRUSH>(brushes[index]->id);
}

// Fixed metrics, so layout does not depend on the host's screen or settings. GetDeviceCaps takes
// its resolution from here, which keeps the two in agreement. Unlisted indices return 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return 1280;
        case SM_CYSCREEN:
            return 800;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CYMENU:
            return 20;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
    }
    return 0;
}
