// Device contexts: creation, object selection, saved states and drawing attributes.
#include "GdiInternal.h"

namespace dova::gdi::detail {

// Keeps each DC's drawing state in one copyable record, st, which the selection calls and
// attribute setters change and SaveDC and RestoreDC push and pop on the saved stack. Selected
// objects are held by shared pointers. A bitmap also carries selectedIn, a count of the current
// and saved states that hold it, which SelectObject uses to refuse a bitmap already in use. The
// DC's own default bitmap is left out of that count, so every place that adds or drops a state
// must make the same exception.
std::shared_ptr<BitmapObj> targetOf(DCObj& dc) {
    return dc.st.bitmap;
}

namespace {
// The one-pixel, 1-bit bitmap a memory DC starts with. CreateCompatibleBitmap recognises it by
// identity and answers with a monochrome bitmap while it is selected.
std::shared_ptr<BitmapObj> makeDefaultBitmap() {
    auto b = std::make_shared<BitmapObj>();
    b->allocate(1, 1, 1, false, 2);
    return b;
}

// The casts are unchecked, so each stock id must name an object of the field's type.
void initDC(DCObj& dc) {
    dc.st.pen = std::static_pointer_cast<PenObj>(stockObject(BLACK_PEN));
    dc.st.brush = std::static_pointer_cast<BrushObj>(stockObject(WHITE_BRUSH));
    dc.st.font = std::static_pointer_cast<FontObj>(stockObject(SYSTEM_FONT));
}
}  // namespace

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HDC CreateCompatibleDC(HDC) {
    DOVA_GDI_LOCK;
    auto dc = std::make_shared<DCObj>();
    // SelectObject accepts bitmaps only for DCs with this flag.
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
    // Gives back the count of the current state and then of each saved one; a count left behind
    // would keep the bitmap from being selected anywhere again.
    if (dc->st.bitmap && dc->st.bitmap != dc->defaultBitmap) dc->st.bitmap->selectedIn--;
    for (auto& s : dc->saved)
        if (s.bitmap && s.bitmap != dc->defaultBitmap) s.bitmap->selectedIn--;
    removeObject(dc->id);
    return TRUE;
}

// The object's kind chooses the slot to replace, and the previous occupant's handle is returned so
// that the caller can put it back. Regions differ: they are copied into the clip and a complexity
// code is returned.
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
            // Must come before the count test, which would refuse a bitmap because of its own
            // selection here.
            if (b == dc->st.bitmap) return obj;
            if (b->selectedIn > 0) return nullptr;  // a bitmap is in one DC at a time
            auto old = dc->st.bitmap;
            if (old && old != dc->defaultBitmap) old->selectedIn--;
            b->selectedIn++;
            dc->st.bitmap = b;
            // A clip set for the old bitmap doesn't carry over to the new one.
            dc->st.clip.reset();
            if (old == dc->defaultBitmap) {
                // The default bitmap has no handle of its own; hand one out so it can be selected back.
                if (!old->id) addObject(old);
            }
            return h(old);
        }
        case Kind::Region: {
            // This call takes the GDI lock again, so the lock has to allow re-entry by the thread
            // that holds it.
            SelectClipRgn(hdc, reinterpret_cast<HRGN>(obj));
            return reinterpret_cast<HGDIOBJ>(
                static_cast<std::uintptr_t>(dc->st.clip ? dc->st.clip->complexity() : SIMPLEREGION));
        }
        default:
            return nullptr;
    }
}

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
            // The default bitmap has no id until someone asks for it, so it is registered on
            // demand, as in SelectObject.
            if (o && !o->id) addObject(o);
            break;
        default:
            return nullptr;
    }
    return o ? toHandle<HGDIOBJ>(o->id) : nullptr;
}

// Returns the new stack depth, the number that RestoreDC takes to come back to this state.
int SaveDC(HDC hdc) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    // The saved copy is a second holder of the bitmap, so the bitmap stays counted even if another
    // is selected afterwards.
    if (dc->st.bitmap && dc->st.bitmap != dc->defaultBitmap) dc->st.bitmap->selectedIn++;
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the newest state: with three saved, -1 becomes 3 and -3
    // becomes 1, while -4 becomes 0 and is refused.
    if (saved < 0) saved = n + 1 + saved;
    if (saved <= 0 || saved > n) return FALSE;
    auto release = [&](DCState& s) {
        if (s.bitmap && s.bitmap != dc->defaultBitmap) s.bitmap->selectedIn--;
    };
    release(dc->st);
    // The saved state's count passes to the current state, so the loop starts one entry later.
    // With n = 3 and saved = 2, the second entry becomes current, the third is released and one
    // stays on the stack.
    dc->st = dc->saved[saved - 1];
    for (int i = saved; i < n; ++i) release(dc->saved[i]);
    dc->saved.resize(saved - 1);
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case BITSPIXEL: {
            // The depth follows the selected bitmap, so it changes with SelectObject; 32 is the
            // answer when there is none.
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

// Defines a setter for attributes that take any value. It returns the previous value, or 0 for an
// unknown DC, which a caller can't tell from a previous value of 0.
#define DC_SETTER(NAME, TYPE, FIELD)                \
    TYPE NAME(HDC hdc, TYPE v) {                    \
        DOVA_GDI_LOCK;                              \
        auto dc = findDC(hdc);                      \
        if (!dc) return 0;                          \
        TYPE old = static_cast<TYPE>(dc->st.FIELD); \
        dc->st.FIELD = v;                           \
        return old;                                 \
    }
// The matching getter; the cast bridges a field whose type differs from the call's.
#define DC_GETTER(NAME, TYPE, FIELD)                     \
    TYPE NAME(HDC hdc) {                                 \
        DOVA_GDI_LOCK;                                   \
        auto dc = findDC(hdc);                           \
        return dc ? static_cast<TYPE>(dc->st.FIELD) : 0; \
    }

COLORREF SetTextColor(HDC hdc, COLORREF c) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->st.text;
    // Only the three colour bytes are kept, so the stored value can't equal CLR_INVALID.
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
    // Checked before the DC is touched, so a bad mode leaves the old one in force.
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
    // Zero and small negative spacings are valid old values, so failure needs a value outside
    // normal use.
    if (!dc) return static_cast<int>(0x80000000u);
    int old = dc->st.charExtra;
    dc->st.charExtra = extra;
    return old;
}

// Moves where logical coordinates land. The stored clip stays put, because the offset was added
// when the clip was made.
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
    if (old) *old = dc->st.vpOrg;
    // Relative to the current origin, so repeated calls add up: (5,0) twice moves it by 10.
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
