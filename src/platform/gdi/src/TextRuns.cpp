// Text runs: measuring, blending glyphs onto the surface, and TextOut / ExtTextOut.
#include <algorithm>
#include <vector>

#include "FontFace.h"

namespace dova::gdi::detail {

// Measures runs of characters and paints them onto a device context's bitmap. Both sides start
// from advances, which turns the characters into pixel steps with character extra and
// justification included. The extent calls add those steps up, while TextOutW and ExtTextOutW hand
// the run to drawRun, which aligns it, paints backgrounds, blends the glyphs and adds underline or
// strikeout. SetTextJustification leaves its values in the context, where they affect later
// measuring and drawing alike.
std::vector<int> advances(DCObj& dc, const wchar_t* text, int count, bool consumeJustification) {
    FontFace& ff = faceOf(dc);
    std::vector<int> adv(count);
    int spaces = 0;
    for (int i = 0; i < count; ++i) {
        adv[i] = glyph(ff, static_cast<std::uint32_t>(text[i])).advance + dc.st.charExtra;
        if (text[i] == L' ') ++spaces;
    }
    if (dc.st.breakCount > 0 && spaces > 0) {
        // Extra pixels go to break characters; the remainder to the first ones.
        int extra = dc.st.breakExtra, n = dc.st.breakCount;
        // With 11 extra pixels over 4 breaks, per is 2 and rem is 3, so the first three spaces
        // grow by 3 and the fourth by 2.
        int per = extra / n, rem = extra % n;
        int k = 0;
        for (int i = 0; i < count; ++i)
            if (text[i] == L' ') {
                adv[i] += per + (k < rem ? 1 : 0);
                ++k;
            }
        (void)consumeJustification;
    }
    return adv;
}

namespace {
void blendGlyph(DCObj& dc, const Region& clip, const Glyph& g, int penX, int baseY, std::uint32_t color) {
    auto& b = *dc.st.bitmap;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x) {
            unsigned a = g.coverage[static_cast<size_t>(y) * g.width + x];
            if (!a) continue;
            // The glyph's top row lies g.top pixels above the baseline, and rows count downwards
            // from there.
            int X = penX + g.left + x, Y = baseY - g.top + y;
            if (!clip.contains(X, Y)) continue;
            if (a == 255 || b.mono()) {
                b.set(X, Y, color);
                continue;
            }
            std::uint32_t d = b.get(X, Y), out = 0;
            for (int k = 0; k < 24; k += 8) {
                unsigned dc_ = (d >> k) & 255, sc = (color >> k) & 255;
                // The 127 rounds to nearest. Black text over white at coverage 64 gives (255 * 191
                // + 127) / 255 = 191.
                out |= ((sc * a + dc_ * (255 - a) + 127) / 255) << k;
            }
            b.set(X, Y, out);  // alpha byte 0, as GDI text leaves it
        }
}
}  // namespace

// Lays out and paints one run. The order matters: opaque rectangle, then text background, then
// glyphs, then lines, each over the one before. Without a bitmap it returns before moving the
// current position.
void drawRun(DCObj& dc, int x, int y, const wchar_t* text, int count, const int* dx, const RECT* clipRc,
             bool opaqueRect, const RECT* opaque) {
    if (!dc.st.bitmap) return;
    FontFace& ff = faceOf(dc);
    std::vector<int> adv = dx ? std::vector<int>(dx, dx + count) : advances(dc, text, count, true);
    int width = 0;
    for (int a : adv) width += a;
    int height = ff.ascent + ff.descent;
    POINT start{x, y};
    if (dc.st.align & TA_UPDATECP) start = dc.st.pos;
    // The alignment values share bits, so the masked result is compared as a whole: TA_RIGHT (2)
    // is also part of TA_CENTER (6).
    UINT h = dc.st.align & TA_CENTER;
    if (h == TA_CENTER)
        start.x -= width / 2;
    else if (h == TA_RIGHT)
        start.x -= width;
    int top = start.y;
    UINT v = dc.st.align & TA_BASELINE;
    if (v == TA_BASELINE)
        top = start.y - ff.ascent;
    else if (v == TA_BOTTOM)
        top = start.y - height;
    // Left-aligned text advances the position and right-aligned text moves it back, even if
    // clipping hides the run.
    if (dc.st.align & TA_UPDATECP) {
        if (h == TA_LEFT)
            dc.st.pos.x += width;
        else if (h == TA_RIGHT)
            dc.st.pos.x -= width;
    }
    Region clip = dc.clipRegion();
    if (clipRc) {
        Region r = Region::fromRect(dc.sx(clipRc->left), dc.sy(clipRc->top), dc.sx(clipRc->right),
                                    dc.sy(clipRc->bottom));
        clip = intersectRegions(clip, r);
    }
    std::uint32_t bk = toPixel(dc.st.bk);
    auto fill = [&](int l, int t, int r, int b) {
        Region fr = intersectRegions(clip, Region::fromRect(l, t, r, b));
        for (const auto& c : fr.rects)
            for (int yy = c.top; yy < c.bottom; ++yy)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, yy, bk);
    };
    if (opaqueRect && opaque) {
        Region full = dc.clipRegion();
        Region fr = intersectRegions(full, Region::fromRect(dc.sx(opaque->left), dc.sy(opaque->top),
                                                            dc.sx(opaque->right), dc.sy(opaque->bottom)));
        for (const auto& c : fr.rects)
            for (int yy = c.top; yy < c.bottom; ++yy)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, yy, bk);
    }
    int sx0 = dc.sx(start.x), sTop = dc.sy(top);
    if (dc.st.bkMode == OPAQUE) fill(sx0, sTop, sx0 + width, sTop + height);
    std::uint32_t color = toPixel(dc.st.text);
    int pen = sx0, base = sTop + ff.ascent;
    for (int i = 0; i < count; ++i) {
        blendGlyph(dc, clip, glyph(ff, static_cast<std::uint32_t>(text[i])), pen, base, color);
        // Steps by the supplied or computed advance, which may differ from the glyph's own width.
        pen += adv[i];
    }
    auto line = [&](int yy) {
        Region lr =
            intersectRegions(clip, Region::fromRect(sx0, yy, sx0 + width, yy + std::max(1, height / 16)));
        for (const auto& c : lr.rects)
            for (int y2 = c.top; y2 < c.bottom; ++y2)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, y2, color);
    };
    // The underline sits half the descent below the baseline, at least one pixel: a descent of 6
    // gives 3, a descent of 1 gives 1.
    if (ff.underline) line(base + std::max(1, ff.descent / 2));
    if (ff.strike) line(base - ff.ascent / 3);
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !size || count < 0 || (!text && count)) return FALSE;
    FontFace& ff = faceOf(*dc);
    int w = 0;
    for (int a : advances(*dc, text, count, false)) w += a;
    size->cx = w;
    size->cy = ff.ascent + ff.descent;
    return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || count < 0 || (!text && count)) return FALSE;
    FontFace& ff = faceOf(*dc);
    auto adv = advances(*dc, text, count, false);
    int w = 0, n = 0;
    for (int i = 0; i < count; ++i) {
        w += adv[i];
        if (dx) dx[i] = w;
        // Keeps the longest prefix that fits; the loop goes on, because dx and size cover the
        // whole string. Steps of 4, 4 and 9 with a limit of 10 give a fit of 2.
        if (w <= maxExtent) n = i + 1;
    }
    if (fit) *fit = n;
    if (size) *size = SIZE{w, ff.ascent + ff.descent};
    return TRUE;
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, int* widths) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    // Limits one call to 65537 characters, each of which may have to be rendered to learn its
    // advance.
    if (!dc || !widths || last < first || last - first > 0x10000) return FALSE;
    FontFace& ff = faceOf(*dc);
    for (UINT c = first; c <= last; ++c) widths[c - first] = glyph(ff, c).advance;
    return TRUE;
}

BOOL SetTextJustification(HDC hdc, int breakExtra, int breakCount) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    dc->st.breakExtra = breakCount > 0 ? breakExtra : 0;
    // Stores 0 rather than a negative count; advances divides by this value only when it is
    // positive.
    dc->st.breakCount = breakCount > 0 ? breakCount : 0;
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || count < 0 || (!text && count)) return FALSE;
    drawRun(*dc, x, y, text, count, nullptr, nullptr, false, nullptr);
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count,
                 const int* dx) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || (!text && count)) return FALSE;
    int saved = dc->st.bkMode;
    // Stops drawRun from painting a second background behind the characters; the caller's mode is
    // put back after the call.
    if (options & ETO_OPAQUE) dc->st.bkMode = TRANSPARENT;  // the rectangle is the background
    drawRun(*dc, x, y, text, static_cast<int>(count), dx, (options & ETO_CLIPPED) ? rc : nullptr,
            (options & ETO_OPAQUE) != 0, rc);
    dc->st.bkMode = saved;
    return TRUE;
}
