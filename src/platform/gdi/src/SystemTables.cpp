// The fixed system colours, colour brushes and metrics every machine draws with.
#include <atomic>
#include <iterator>
#include <memory>

#include "GdiInternal.h"
#include "gdi/GdiSurface.h"

using namespace dova::gdi::detail;

// Supplies the fixed system colours, a shared brush for each colour, and the system metrics.
// GetSysColorBrush reads its colours from GetSysColor and keeps the brushes in a static array
// under the GDI lock, while the screen size sits in atomics that are read without it. The position
// in the colour table is the Win32 colour index, so its entries must keep their order; an index
// outside it yields 0, which is also black.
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
    if (index < 0 || index >= static_cast<int>(std::size(colors))) return 0;
    return colors[index];
}

HBRUSH GetSysColorBrush(int index) {
    DOVA_GDI_LOCK;
    static std::shared_ptr<BrushObj> brushes[31];
    // The limit equals the number of entries in the colour table, and FillRect relies on the same
    // 31.
    if (index < 0 || index >= 31) return nullptr;
    // Built on first use and then kept, so an index gives the same handle on each call. The stored
    // colour cannot go stale because the table is constant.
    if (!brushes[index]) {
        brushes[index] = std::make_shared<BrushObj>();
        brushes[index]->color = GetSysColor(index);
        brushes[index]->stock = true;
        addObject(brushes[index]);
    }
    return toHandle<HBRUSH>(brushes[index]->id);
}

namespace {
std::atomic<int> g_screenW{1280}, g_screenH{800};
}

void dova::gdi::setScreenSize(int width, int height) {
    // One bad value rejects the whole call: a size of 0 x 600 leaves both the old width and the
    // old height in place.
    if (width <= 0 || height <= 0) return;
    g_screenW = width;
    g_screenH = height;
}

// Apart from the screen size the values are constants, whatever setScreenSize was given. An index
// without a case returns 0, so a caller cannot tell it from a metric that is zero.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return g_screenW;
        case SM_CYSCREEN:
            return g_screenH;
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
