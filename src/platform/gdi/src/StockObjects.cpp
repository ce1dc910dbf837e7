// The stock pens, brushes and fonts: made once on first use, never deleted.
#include <cwchar>

#include "GdiInternal.h"

namespace dova::gdi::detail {

namespace {
// Creates the stock GDI objects on demand and hands out the same object for each later request.
// GetStockObject asks stockObject, which checks the index, looks in a static cache and calls
// makeStock on the first use of a slot. The cache keeps a reference for the life of the process,
// so the handles stay stable. Creation and lookup in the cache run under the GDI lock.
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
        // Copies at most LF_FACESIZE - 1 characters and pads shorter names with zeros, so the face
        // names used here end up terminated.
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
            // In Win32 a negative height asks for character height, while the positive heights
            // above ask for cell height.
            o = font(-11, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS);
            break;
        case DC_BRUSH: {
            auto b = brush(BS_SOLID, 0xFFFFFF);
            // Set before the pointer is stored as a plain Object, whose type no longer gives
            // access to this member.
            b->dcBrush = true;
            o = b;
            break;
        }
        case DC_PEN: {
            auto p = pen(PS_SOLID, 0);
            // Makes penPixel take the colour from the DC instead of from this shared object, so
            // each DC can have its own.
            p->dcPen = true;
            o = p;
            break;
        }
        default:
            return nullptr;
    }
    // Marked as stock before it is registered, so it never appears in the object table without the
    // mark.
    o->stock = true;
    addObject(o);
    return o;
}
}  // namespace

std::shared_ptr<Object> stockObject(int which) {
    DOVA_GDI_LOCK;
    static std::shared_ptr<Object> cache[20];
    // The bound must match the cache size; DC_PEN, 19, is the last slot. Indices without a case in
    // makeStock store nothing and return null each time.
    if (which < 0 || which >= 20) return nullptr;
    if (!cache[which]) cache[which] = makeStock(which);
    return cache[which];
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HGDIOBJ GetStockObject(int which) {
    auto o = stockObject(which);
    return o ? toHandle<HGDIOBJ>(o->id) : nullptr;
}
