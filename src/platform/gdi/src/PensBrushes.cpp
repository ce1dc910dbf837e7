// Pens and brushes: the calls that make them.
#include "GdiInternal.h"

using namespace dova::gdi::detail;

// The style is masked first, then a value still above PS_INSIDEFRAME becomes PS_SOLID, so bad
// styles give a usable pen instead of a failure. A negative width is stored as its magnitude, and
// only the low 24 colour bits are kept: 0x02123456 is stored as 0x123456.
HPEN CreatePen(int style, int width, COLORREF c) {
    auto p = std::make_shared<PenObj>();
    p->style = style & PS_STYLE_MASK;
    if (p->style > PS_INSIDEFRAME) p->style = PS_SOLID;
    p->width = width < 0 ? -width : width;
    p->color = c & 0xFFFFFF;
    return toHandle<HPEN>(addObject(p));
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
    // LOGPEN holds the width as a point, of which only x is used.
    return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}
HBRUSH CreateSolidBrush(COLORREF c) {
    auto b = std::make_shared<BrushObj>();
    b->color = c & 0xFFFFFF;
    return toHandle<HBRUSH>(addObject(b));
}
HBRUSH CreateHatchBrush(int style, COLORREF c) {
    // This range check means the hatch switch in brushPixel has a case for whatever style gets
    // stored here.
    if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = style;
    b->color = c & 0xFFFFFF;
    return toHandle<HBRUSH>(addObject(b));
}
HBRUSH CreatePatternBrush(HBITMAP bmp) {
    DOVA_GDI_LOCK;
    // The lock is taken before the lookup and held through the pixel copy.
    auto src = findBitmap(bmp);
    if (!src) return nullptr;
    // The brush keeps its own copy, as GDI does.
    auto copy = std::make_shared<BitmapObj>();
    if (!copy->allocate(src->width, src->height, src->bpp, src->bottomUp, 4)) return nullptr;
    copy->palette = src->palette;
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
    // This hands out the shared stock brush, not a newly made object like the branches above.
    if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    return nullptr;
}
