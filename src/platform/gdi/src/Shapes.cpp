// Lines, pens and dashes, rectangles, polygons, ellipses, frames, edges and frame controls.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GdiInternal.h"

namespace dova::gdi::detail {

namespace {
// Draws lines, closed shapes, frames and button controls into the bitmap selected in a DC. Public
// calls lock, resolve the DC and map logical points through sx and sy; the helpers in the detail
// namespace then work in surface coordinates. Pen pixels go through plotPen, which applies the
// clip region and the raster operation, while interiors go through fillSpan and the brush.
// Rectangle and Ellipse share shape, which turns both outlines into row spans. The edge, frame and
// control functions are layered on FillRect instead and pass logical coordinates through.
std::uint32_t penPixel(const DCObj& dc) {
    const PenObj* p = dc.st.pen.get();
    return toPixel(p && p->dcPen ? dc.st.dcPen : (p ? p->color : 0));
}

// On/off run lengths of the cosmetic pen styles.
const std::vector<int>& dashPattern(int style) {
    // Entries at even positions are drawn and those at odd positions are gaps. The solid pattern
    // is empty, which drawLine reads as having no gaps.
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
        solid{};
    switch (style) {
        case PS_DASH:
            return dash;
        case PS_DOT:
            return dot;
        case PS_DASHDOT:
            return dashDot;
        case PS_DASHDOTDOT:
            return dashDotDot;
        default:
            return solid;
    }
}

// Horizontal spans of the ellipse inscribed in [l,r) x [t,b), one per row.
void ellipseSpans(int l, int t, int r, int b, std::vector<std::pair<int, int>>& spans) {
    spans.clear();
    if (r <= l || b <= t) return;
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    for (int y = t; y < b; ++y) {
        double dy = (y + 0.5 - cy) / ry;
        double k = 1 - dy * dy;
        if (k <= 0) {
            // A placeholder keeps spans[i] tied to row t + i; drawSpans finds rows by index, so
            // skipping one would shift the rest.
            spans.emplace_back(0, 0);
            continue;
        }
        double half = rx * std::sqrt(k);
        int x0 = static_cast<int>(std::lround(cx - half)), x1 = static_cast<int>(std::lround(cx + half));
        spans.emplace_back(x0, std::max(x0, x1));
    }
}
}  // namespace

// Needs a DC with a bitmap selected; drawLine and shape return early without one. Clipping is
// tested before the pixel is read or written.
void plotPen(DCObj& dc, const Region& clip, int x, int y, std::uint32_t px) {
    auto& b = *dc.st.bitmap;
    if (!clip.contains(x, y)) return;
    std::uint32_t d = b.get(x, y);
    std::uint32_t v = rop2(dc.st.rop2, px, d);
    // A monochrome surface stores only all ones or zero, so a result with any of its low 24 bits
    // set becomes all ones.
    if (b.mono()) {
        b.set(x, y, (v & 0xFFFFFF) ? 0xFFFFFFu : 0u);
    } else {
        b.set(x, y, v);
    }
}

namespace {
// Draws the line from (x0,y0) up to but excluding (x1,y1) in surface coordinates.
void drawLine(DCObj& dc, int x0, int y0, int x1, int y1) {
    const PenObj* pen = dc.st.pen.get();
    if (!pen || pen->style == PS_NULL || !dc.st.bitmap) return;
    Region clip = dc.clipRegion();
    std::uint32_t fg = penPixel(dc), bg = toPixel(dc.st.bk);
    int w = std::max(1, pen->width);
    // Dashes apply to one-pixel pens only; wider ones are drawn solid whatever their style.
    const auto& pattern = w == 1 ? dashPattern(pen->style) : dashPattern(PS_SOLID);
    int patLen = 0;
    for (int v : pattern) patLen += v;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    // Bresenham's error term, with dy kept negative so that one formula serves all directions.
    // From (0,0) to (3,1) the loop plots (0,0), (1,0) and (2,1), then stops on the end point
    // without drawing it. Equal end points draw nothing.
    int err = dx + dy;
    int n = 0;
    int x = x0, y = y0;
    while (!(x == x1 && y == y1)) {
        bool on = true;
        if (patLen) {
            // Finds the run holding this step. With 9, 6, 3, 6 the cycle is 24 long: step 14 falls
            // in the first gap and step 15 starts the short dash.
            int pos = n % patLen, acc = 0;
            for (size_t i = 0; i < pattern.size(); ++i) {
                acc += pattern[i];
                if (pos < acc) {
                    on = (i % 2) == 0;
                    break;
                }
            }
        }
        // Gaps are painted in the background colour when the mode is OPAQUE and otherwise left
        // untouched.
        if (on || dc.st.bkMode == OPAQUE) {
            std::uint32_t px = on ? fg : bg;
            if (w == 1) {
                plotPen(dc, clip, x, y, px);
            } else {
                // The pen is a w x w square around the point: width 3 covers -1 to +1, width 2
                // covers -1 and 0.
                int h = w / 2;
                for (int yy = y - h; yy < y - h + w; ++yy)
                    for (int xx = x - h; xx < x - h + w; ++xx) plotPen(dc, clip, xx, yy, px);
            }
        }
        // Counted for gaps as well as drawn pixels, or the pattern would never leave its first
        // gap.
        ++n;
        // Both tests must use this saved value, since the first one changes err and a diagonal
        // step needs both to pass.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

void fillSpan(DCObj& dc, const Region& clip, const BrushObj* br, int y, int x0, int x1) {
    auto& b = *dc.st.bitmap;
    for (const auto& c : clip.rects) {
        // Cutting the span against each clip rectangle up front avoids a clip test for each pixel.
        // Where brushPixel returns false the surface keeps its pixel.
        if (y < c.top || y >= c.bottom) continue;
        int a = std::max<int>(x0, c.left), e = std::min<int>(x1, c.right);
        for (int x = a; x < e; ++x) {
            std::uint32_t p;
            if (brushPixel(dc, br, x, y, p)) b.set(x, y, p);
        }
    }
}

void penSpan(DCObj& dc, const Region& clip, int y, int x0, int x1) {
    std::uint32_t px = penPixel(dc);
    for (int x = x0; x < x1; ++x) plotPen(dc, clip, x, y, px);
}

// Outline and interior of a closed shape given by row spans of its outer and inner edges.
void drawSpans(DCObj& dc, int top, const std::vector<std::pair<int, int>>& outer, int innerTop,
               const std::vector<std::pair<int, int>>& inner, bool drawPen) {
    Region clip = dc.clipRegion();
    const BrushObj* br = dc.st.brush.get();
    for (size_t i = 0; i < outer.size(); ++i) {
        int y = top + static_cast<int>(i);
        auto [ox0, ox1] = outer[i];
        if (ox1 <= ox0) continue;
        // The inner list starts at its own row, so the index is rebased. Rows above or below it
        // keep the empty pair and are drawn entirely with the pen.
        int k = y - innerTop;
        std::pair<int, int> in{0, 0};
        if (k >= 0 && k < static_cast<int>(inner.size())) in = inner[k];
        if (!drawPen) {
            fillSpan(dc, clip, br, y, ox0, ox1);
            continue;
        }
        if (in.second <= in.first) {
            penSpan(dc, clip, y, ox0, ox1);
        } else {
            // For a 10 x 10 rectangle with a one-pixel pen, row 5 is pen at 0, brush from 1 to 8
            // and pen at 9. The spans do not overlap, so a raster operation such as xor hits each
            // pixel once.
            penSpan(dc, clip, y, ox0, std::max(ox0, in.first));
            fillSpan(dc, clip, br, y, in.first, in.second);
            penSpan(dc, clip, y, std::min(ox1, in.second), ox1);
        }
    }
}

void shape(DCObj& dc, int l, int t, int r, int b, bool ellipse) {
    if (!dc.st.bitmap) return;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const PenObj* pen = dc.st.pen.get();
    bool hasPen = pen && pen->style != PS_NULL;
    if (!hasPen) {
        // Without a pen GDI fills one pixel less to the right and bottom.
        --r;
        --b;
    }
    int w = hasPen ? std::max(1, pen->width) : 0;
    // Wide pens straddle the edge unless they draw inside the frame.
    if (hasPen && w > 1 && pen->style != PS_INSIDEFRAME) {
        // Matches the square drawLine stamps. With width 3, edges 10 and 20 become 9 and 21, so
        // the left border covers columns 9 to 11 and the right one 18 to 20.
        int h = w / 2;
        l -= h;
        t -= h;
        r += w - 1 - h;
        b += w - 1 - h;
    }
    std::vector<std::pair<int, int>> outer, inner;
    if (ellipse) {
        ellipseSpans(l, t, r, b, outer);
        // When the pen fills the whole shape these bounds cross and the inner list stays empty, so
        // drawSpans uses the pen throughout.
        ellipseSpans(l + w, t + w, r - w, b - w, inner);
    } else {
        for (int y = t; y < b; ++y) outer.emplace_back(l, r);
        for (int y = t + w; y < b - w; ++y) inner.emplace_back(l + w, r - w);
    }
    if (hasPen && w == 1 && !ellipse && pen->style != PS_SOLID && pen->style != PS_INSIDEFRAME) {
        // Styled frames: interior by brush, edges by the dashed line.
        drawSpans(dc, t + 1, inner, 0, {}, false);
        // Each edge leaves out its end point, which the next edge then draws, so in a frame at
        // least two pixels wide and high no corner is plotted twice. The dash pattern restarts on
        // each edge.
        drawLine(dc, l, t, r - 1, t);
        drawLine(dc, r - 1, t, r - 1, b - 1);
        drawLine(dc, r - 1, b - 1, l, b - 1);
        drawLine(dc, l, b - 1, l, t);
        return;
    }
    drawSpans(dc, t, outer, t + w, inner, hasPen);
}
}  // namespace

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    // Copied out before the position changes. It is kept in logical coordinates and mapped only
    // when a line is drawn.
    if (old) *old = dc->st.pos;
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    drawLine(*dc, dc->sx(dc->st.pos.x), dc->sy(dc->st.pos.y), dc->sx(x), dc->sy(y));
    // The end point was not drawn but becomes the next start, so chained calls plot each joint
    // once.
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int n) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !pts || n < 2) return FALSE;
    // The current position is neither used nor moved, and the last point stays undrawn as in
    // LineTo.
    for (int i = 1; i < n; ++i)
        drawLine(*dc, dc->sx(pts[i - 1].x), dc->sy(pts[i - 1].y), dc->sx(pts[i].x), dc->sy(pts[i].y));
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int n) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !pts || n < 2 || !dc->st.bitmap) return FALSE;
    // Interior by even-odd scan conversion at pixel centres, then the outline.
    int minY = pts[0].y, maxY = pts[0].y;
    for (int i = 0; i < n; ++i) {
        minY = std::min<int>(minY, pts[i].y);
        maxY = std::max<int>(maxY, pts[i].y);
    }
    Region clip = dc->clipRegion();
    for (int y = minY; y < maxY; ++y) {
        // Vertices have integer coordinates, so a centre at y + 0.5 never meets one, and
        // horizontal edges never count as crossings. The division by b.y - a.y is therefore never
        // by zero.
        double cy = y + 0.5;
        std::vector<double> xs;
        for (int i = 0; i < n; ++i) {
            const POINT& a = pts[i];
            const POINT& b = pts[(i + 1) % n];
            if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy))
                xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // A pixel is inside when its centre lies in the half-open span. Crossings at 2.5 and
            // 6.2 give x0 = 2 and x1 = 6, filling pixels 2 to 5.
            int x0 = static_cast<int>(std::ceil(xs[k] - 0.5)),
                x1 = static_cast<int>(std::ceil(xs[k + 1] - 0.5));
            fillSpan(*dc, clip, dc->st.brush.get(), dc->sy(y), dc->sx(x0), dc->sx(x1));
        }
    }
    for (int i = 0; i < n; ++i) {
        const POINT& a = pts[i];
        // The modulo joins the last point back to the first, so callers need not repeat it.
        const POINT& b = pts[(i + 1) % n];
        drawLine(*dc, dc->sx(a.x), dc->sy(a.y), dc->sx(b.x), dc->sy(b.y));
    }
    return TRUE;
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    shape(*dc, dc->sx(l), dc->sy(t), dc->sx(r), dc->sy(b), false);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int, int) {
    return Rectangle(hdc, l, t, r, b);
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    shape(*dc, dc->sx(l), dc->sy(t), dc->sx(r), dc->sy(b), true);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !rc) return 0;
    std::shared_ptr<BrushObj> br;
    // Win32 also accepts a system colour index + 1 in place of a brush.
    auto raw = reinterpret_cast<std::uintptr_t>(hbr);
    // Values 1 to 31 map to colour indices 0 to 30, the full range of GetSysColorBrush.
    // COLOR_WINDOW + 1 is 6 and yields index 5. That call takes the GDI lock again, so the lock
    // has to allow re-entry on one thread.
    if (raw >= 1 && raw <= 31)
        br = find<BrushObj>(GetSysColorBrush(static_cast<int>(raw) - 1), Kind::Brush);
    else
        br = find<BrushObj>(hbr, Kind::Brush);
    if (!br) return 0;
    RECT r{dc->sx(rc->left), dc->sy(rc->top), dc->sx(rc->right), dc->sy(rc->bottom)};
    patFill(*dc, br.get(), r, PATCOPY);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    if (!rc || IsRectEmpty(rc)) return 0;
    // Four strips one unit thick, all inside the rectangle. They overlap at the corners, which
    // does not show because FillRect copies the brush.
    RECT edges[4] = {{rc->left, rc->top, rc->right, rc->top + 1},
                     {rc->left, rc->bottom - 1, rc->right, rc->bottom},
                     {rc->left, rc->top, rc->left + 1, rc->bottom},
                     {rc->right - 1, rc->top, rc->right, rc->bottom}};
    for (auto& e : edges)
        if (!FillRect(hdc, &e, hbr)) return 0;
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    return PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !rc || !dc->st.bitmap) return FALSE;
    Region clip = dc->clipRegion();
    // Every other pixel of the frame is inverted (xor), so drawing twice restores it.
    int l = dc->sx(rc->left), t = dc->sy(rc->top), r = dc->sx(rc->right) - 1, b = dc->sy(rc->bottom) - 1;
    auto inv = [&](int x, int y) {
        if (!clip.contains(x, y)) return;
        auto& bm = *dc->st.bitmap;
        bm.set(x, y, bm.get(x, y) ^ 0x00FFFFFFu);
    };
    for (int x = l; x <= r; x += 2) {
        inv(x, t);
        // Without this test a frame one pixel high would invert the same pixels twice and vanish;
        // the test on r and l below does the same for width.
        if (b != t) inv(x, b);
    }
    // Starts two rows down and stops before b because the corner rows are done. A {0,0,5,5}
    // rectangle inverts columns 0, 2 and 4 on rows 0 and 4, then both sides of row 2.
    for (int y = t + 2; y < b; y += 2) {
        inv(l, y);
        if (r != l) inv(r, y);
    }
    return TRUE;
}

namespace {
// The brush lives for this one call and must be deleted here, or each line would leave an object
// behind.
void hline(HDC hdc, int x0, int x1, int y, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{x0, y, x1, y + 1};
    FillRect(hdc, &r, b);
    DeleteObject(b);
}
void vline(HDC hdc, int x, int y0, int y1, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{x, y0, x + 1, y1};
    FillRect(hdc, &r, b);
    DeleteObject(b);
}
}  // namespace

BOOL DrawEdge(HDC hdc, RECT* rc, UINT edge, UINT flags) {
    if (!rc) return FALSE;
    // Outer ring then inner ring; raised = light top-left, dark bottom-right.
    struct Ring {
        UINT raised, sunken;
        COLORREF lightR, darkR, lightS, darkS;
    };
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW),
         GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW),
         GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)}};
    // Works on a copy, so the caller's rectangle is not changed.
    RECT r = *rc;
    for (const auto& ring : rings) {
        COLORREF tl, br;
        if (edge & ring.raised) {
            tl = ring.lightR;
            br = ring.darkR;
        } else if (edge & ring.sunken) {
            tl = ring.lightS;
            br = ring.darkS;
        } else {
            // A ring that is not requested takes no space: an inner ring on its own is drawn at
            // the outer border.
            continue;
        }
        if (flags & BF_TOP) hline(hdc, r.left, r.right, r.top, tl);
        if (flags & BF_LEFT) vline(hdc, r.left, r.top, r.bottom, tl);
        // Bottom and right come last, so they own the corners they share with the top and left
        // lines.
        if (flags & BF_BOTTOM) hline(hdc, r.left, r.right, r.bottom - 1, br);
        if (flags & BF_RIGHT) vline(hdc, r.right - 1, r.top, r.bottom, br);
        InflateRect(&r, -1, -1);
    }
    return TRUE;
}

BOOL DrawFrameControl(HDC hdc, RECT* rc, UINT type, UINT state) {
    if (!rc || type != DFC_BUTTON) return FALSE;
    RECT r = *rc;
    // The low five bits select the kind of button; the remaining flags are tested one by one.
    if ((state & 0x001F) == DFCS_BUTTONPUSH) {
        FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
        if (state & DFCS_MONO) {
            FrameRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        } else {
            DrawEdge(hdc, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        }
        return TRUE;
    }
    // Check box / radio: a white box with a sunken frame and a mark when checked.
    int s = std::min(r.right - r.left, r.bottom - r.top);
    RECT box{r.left, r.top + (r.bottom - r.top - s) / 2, r.left + s, r.top + (r.bottom - r.top - s) / 2 + s};
    FillRect(hdc, &box, GetSysColorBrush((state & DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW));
    DrawEdge(hdc, &box, EDGE_SUNKEN, BF_RECT);
    if (!(state & DFCS_CHECKED)) return TRUE;
    const int mark = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
    if ((state & 0x001F) == DFCS_BUTTONRADIO) {
        RECT m = box;
        // With s = 13 the inset is 3 on each side, leaving a 7 x 7 mark.
        InflateRect(&m, -s / 4, -s / 4);
        FillRect(hdc, &m, GetSysColorBrush(mark));
        return TRUE;
    }
    // A check box shows a tick, 7 x 7 in the box's middle: a filled square reads as "mixed".
    static const char* const kTick[7] = {"......X", ".....XX", "X...XXX", "XX.XXX.",
                                         "XXXXX..", ".XXX...", "..X...."};
    const COLORREF colour = GetSysColor(mark);
    const int left = box.left + (s - 7) / 2, top = box.top + (s - 7) / 2;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (kTick[y][x] == 'X') SetPixel(hdc, left + x, top + y, colour);
    return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH hbr) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return FALSE;
    // The rectangles are passed as logical coordinates and mapped by FillRect. An empty region
    // succeeds without the brush or DC being looked at.
    for (const auto& r : g->rgn.rects)
        if (!FillRect(hdc, &r, hbr)) return FALSE;
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH hbr, int w, int h) {
    DOVA_GDI_LOCK;
    auto g = find<RegionObj>(rgn, Kind::Region);
    if (!g) return FALSE;
    // The frame is the region minus the region shrunk by (w, h) from every side.
    Region shrunk = g->rgn;
    for (int dx : {-w, w}) {
        // Copied afresh from the original on each pass, so the shifts do not add up. For
        // {0,0,10,10} with w = h = 1 the four intersections leave {1,1,9,9}, and the frame is the
        // 36 pixels around it. Both signs are used, so a negative w or h acts like a positive one.
        Region moved = g->rgn;
        moved.offset(dx, 0);
        shrunk = intersectRegions(shrunk, moved);
    }
    for (int dy : {-h, h}) {
        Region moved = g->rgn;
        moved.offset(0, dy);
        shrunk = intersectRegions(shrunk, moved);
    }
    Region frame = subtractRegions(g->rgn, shrunk);
    for (const auto& r : frame.rects)
        if (!FillRect(hdc, &r, hbr)) return FALSE;
    return TRUE;
}
