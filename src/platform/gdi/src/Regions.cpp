// Regions as sets of rectangles: set operations and the region handles.
#include <algorithm>
#include <cmath>

#include "GdiInternal.h"

namespace dova::gdi::detail {

// Represents a region as a list of half-open rectangles and builds the HRGN calls on top of that.
// The set operations work pairwise on the lists and, given lists without overlaps, return lists
// without overlaps, though neighbouring pieces are not merged. Intersection and subtraction are
// the two primitives; union, xor, equality and the rectangle test are composed from them. The
// handle functions that look up a region take the GDI lock, find the RegionObj and return ERROR or
// FALSE when the handle does not resolve.
Region Region::fromRect(int l, int t, int r, int b) {
    Region g;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < r && t < b) g.rects.push_back(RECT{l, t, r, b});
    return g;
}

RECT Region::box() const {
    if (rects.empty()) return RECT{0, 0, 0, 0};
    // Seeded from the first rectangle, not from zeros, which would pull the origin into the box of
    // a region lying away from it.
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

// Each pair of rectangles gives at most one piece, so the cost is the product of the two list
// lengths. Pairs that only touch are dropped, which keeps empty rectangles out of the list.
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
    if (b.right <= a.left || b.left >= a.right || b.bottom <= a.top || b.top >= a.bottom) {
        out.push_back(a);
        return;
    }
    // The bands above and below b take a's full width; the side pieces below cover only the shared
    // rows, so no two pieces overlap. Cutting {3,3,6,6} from {0,0,10,10} gives {0,0,10,3},
    // {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
    if (b.top > a.top) out.push_back(RECT{a.left, a.top, a.right, b.top});
    if (b.bottom < a.bottom) out.push_back(RECT{a.left, b.bottom, a.right, a.bottom});
    LONG t = std::max(a.top, b.top), bt = std::min(a.bottom, b.bottom);
    if (b.left > a.left) out.push_back(RECT{a.left, t, b.left, bt});
    if (b.right < a.right) out.push_back(RECT{b.right, t, a.right, bt});
}
}  // namespace

Region subtractRegions(const Region& a, const Region& b) {
    std::vector<RECT> cur = a.rects;
    // Each rectangle of b is cut from what the previous ones left, so the remainder may split
    // further on every pass.
    for (const auto& y : b.rects) {
        std::vector<RECT> next;
        for (const auto& x : cur) subtractRect(x, y, next);
        cur.swap(next);
    }
    Region out;
    out.rects = std::move(cur);
    return out;
}

Region uniteRegions(const Region& a, const Region& b) {
    Region out = a;
    // Only the part of b outside a is appended, so the two halves of the list share no pixel.
    Region rest = subtractRegions(b, a);
    out.rects.insert(out.rects.end(), rest.rects.begin(), rest.rects.end());
    return out;
}

Region xorRegions(const Region& a, const Region& b) {
    Region out = subtractRegions(a, b);
    Region rest = subtractRegions(b, a);
    out.rects.insert(out.rects.end(), rest.rects.begin(), rest.rects.end());
    return out;
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HRGN CreateRectRgn(int l, int t, int r, int b) {
    auto o = std::make_shared<RegionObj>();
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
    // Zero width or height adds no rows, and the caller still gets a handle, to an empty region.
    for (int y = t; y < b && rx > 0 && ry > 0; ++y) {
        // Sampled at the row's centre. In a 4 x 4 box at the origin, row 0 has dy -0.75 and half
        // about 1.32, giving columns 1 to 3; row 1 gives 0 to 4.
        double dy = (y + 0.5 - cy) / ry;
        double k = 1 - dy * dy;
        if (k <= 0) continue;
        double half = rx * std::sqrt(k);
        int x0 = static_cast<int>(std::lround(cx - half)), x1 = static_cast<int>(std::lround(cx + half));
        if (x0 < x1) o->rgn.rects.push_back(RECT{x0, y, x1, y + 1});
    }
    return toHandle<HRGN>(addObject(o));
}
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    DOVA_GDI_LOCK;
    auto d = find<RegionObj>(dst, Kind::Region);
    auto x = find<RegionObj>(a, Kind::Region);
    if (!d || !x) return ERROR;
    // RGN_COPY is handled before b is looked up, so b may be any value in this mode.
    if (mode == RGN_COPY) {
        d->rgn = x->rgn;
        return d->rgn.complexity();
    }
    auto y = find<RegionObj>(b, Kind::Region);
    if (!y) return ERROR;
    // The result is built apart from its inputs, so dst may be the same region as a or b, and an
    // unknown mode returns with dst unchanged.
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
    // fromRect puts swapped corners in order first, so a reversed rectangle is tested like its
    // normal form.
    return !intersectRegions(g->rgn, Region::fromRect(rc->left, rc->top, rc->right, rc->bottom)).empty();
}
BOOL EqualRgn(HRGN a, HRGN b) {
    DOVA_GDI_LOCK;
    auto x = find<RegionObj>(a, Kind::Region);
    auto y = find<RegionObj>(b, Kind::Region);
    if (!x || !y) return FALSE;
    // Compares the covered area, not the lists: {0,0,10,10} equals a region that holds the same
    // square as two halves. Both directions are needed, since one empty difference only shows
    // containment.
    return subtractRegions(x->rgn, y->rgn).empty() && subtractRegions(y->rgn, x->rgn).empty();
}
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return FALSE;
    g->rgn = Region::fromRect(l, t, r, b);
    return TRUE;
}
