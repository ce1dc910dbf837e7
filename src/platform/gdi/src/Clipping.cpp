// A device context's clip region: what drawing may touch, and the calls that narrow it.
#include "GdiInternal.h"

namespace dova::gdi::detail {

// Works out where a DC may draw: the bitmap's bounds, cut by the system clip and then by the
// caller's own clip. The caller's clip is stored relative to the DC origin with the viewport
// offset already added, so clipRegion shifts it by the origin before intersecting. The calls below
// edit only that stored clip, and most report the complexity of the combined result.
Region DCObj::clipRegion() const {
    Region r;
    if (!st.bitmap) return r;
    r = Region::fromRect(0, 0, st.bitmap->width, st.bitmap->height);
    if (sysClip) r = intersectRegions(r, *sysClip);
    if (st.clip) {
        Region u = *st.clip;
        u.offset(origin.x, origin.y);
        r = intersectRegions(r, u);
    }
    return r;
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

int SelectClipRgn(HDC hdc, HRGN rgn) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return ERROR;
    if (!rgn) {
        // No stored clip means no limit of the caller's; the bitmap and system clip still apply.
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
    // Adding the viewport origin here fixes the clip in place, so later viewport moves don't shift
    // it. With origin (10,20), the rectangle 0,0,50,40 is stored as 10,20,60,60.
    Region rr =
        Region::fromRect(l + dc->st.vpOrg.x, t + dc->st.vpOrg.y, r + dc->st.vpOrg.x, b + dc->st.vpOrg.y);
    dc->st.clip = dc->st.clip ? intersectRegions(*dc->st.clip, rr) : rr;
    return dc->clipRegion().complexity();
}
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return ERROR;
    // Without a clip there is nothing to subtract from, so the whole bitmap stands in, moved into
    // clip coordinates: an 800 x 600 bitmap with origin (100,50) gives -100,-50,700,550.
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
    // Back from surface to logical coordinates, undoing both offsets.
    OffsetRect(rc, -dc->origin.x - dc->st.vpOrg.x, -dc->origin.y - dc->st.vpOrg.y);
    return r.complexity();
}
int GetClipRgn(HDC hdc, HRGN rgn) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!dc || !g) return -1;
    // 0 tells the caller that no clip is set, and its region is left untouched.
    if (!dc->st.clip) return 0;
    g->rgn = *dc->st.clip;
    return 1;
}
