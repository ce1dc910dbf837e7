// Raster operations, brush fills and block transfers: blits, stretches, DIB bits, alpha and transparency.
#include <algorithm>
#include <cstring>

#include "GdiInternal.h"

namespace dova::gdi::detail {

// The code is a truth table with one bit for each combination of pattern, source and destination
// bits. The cases are shortcuts for common codes and give the same results as the loop.
std::uint32_t rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    switch (code) {
        case 0xCC:
            return s;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
        case 0x66:
            return s ^ d;
        case 0xF0:
            return p;
        case 0x00:
            return 0;
        case 0xFF:
            return 0xFFFFFFFFu;
        case 0x55:
            return ~d;
        case 0x33:
            return ~s;
        case 0x5A:
            return p ^ d;
        default:
            break;
    }
    std::uint32_t r = 0;
    // Bit i of the code covers the combination p = bit 2 of i, s = bit 1, d = bit 0. For 0xC0,
    // bits 6 and 7 are set, giving (p & s & ~d) | (p & s & d), which is p & s.
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// ROP2 codes start at 1, so subtracting 1 yields a four-entry truth table indexed by p * 2 + d.
// R2_XORPEN is 7: t = 6 sets bits 1 and 2, giving (~p & d) | (p & ~d), which is p ^ d.
std::uint32_t rop2(int code, std::uint32_t p, std::uint32_t d) {
    int t = code - 1;
    std::uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        if ((t >> i) & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    return r;
}

// Returns false, with out untouched, where the brush paints nothing: no brush, a gap in a
// transparent hatch, or a style not handled here. Callers differ in response: patFill skips the
// pixel, blit goes on with a pattern of 0.
bool brushPixel(const DCObj& dc, const BrushObj* br, int x, int y, std::uint32_t& out) {
    if (!br) return false;
    switch (br->style) {
        case BS_SOLID:
            // A brush flagged dcBrush takes its colour from the DC at paint time, so later changes
            // to the DC's brush colour take effect without a new brush.
            out = toPixel(br->dcBrush ? dc.st.dcBrush : br->color);
            return true;
        case BS_HATCHED: {
            // C++ % keeps the sign of the dividend, so the second step brings the cell index into
            // 0..7 left of or above the origin: an offset of -3 gives -3, then 5.
            int px = ((x - dc.st.brushOrg.x) % 8 + 8) % 8, py = ((y - dc.st.brushOrg.y) % 8 + 8) % 8;
            bool on = false;
            switch (br->hatch) {
                case HS_HORIZONTAL:
                    on = py == 4;
                    break;
                case HS_VERTICAL:
                    on = px == 4;
                    break;
                case HS_FDIAGONAL:
                    // With y growing downward, px == py runs down to the right; the 7 - py form
                    // below runs up to the right.
                    on = px == py;
                    break;
                case HS_BDIAGONAL:
                    on = px == 7 - py;
                    break;
                case HS_CROSS:
                    on = px == 4 || py == 4;
                    break;
                case HS_DIAGCROSS:
                    on = px == py || px == 7 - py;
                    break;
            }
            if (on) {
                out = toPixel(br->color);
                return true;
            }
            // Gaps between hatch lines are filled with the background colour only in OPAQUE mode;
            // otherwise the destination shows through.
            if (dc.st.bkMode == OPAQUE) {
                out = toPixel(dc.st.bk);
                return true;
            }
            return false;
        }
        case BS_PATTERN: {
            const auto& b = *br->pattern;
            int px = ((x - dc.st.brushOrg.x) % b.width + b.width) % b.width;
            int py = ((y - dc.st.brushOrg.y) % b.height + b.height) % b.height;
            std::uint32_t v = b.get(px, py);
            // Monochrome patterns carry no colours of their own: nonzero pixels take the DC's
            // background colour and zero pixels its text colour.
            if (b.mono()) v = (v & 0xFFFFFF) ? toPixel(dc.st.bk) : toPixel(dc.st.text);
            out = v;
            return true;
        }
        default:
            return false;
    }
}

namespace {
// Shrinks r in place to its overlap with c and returns false if nothing is left. Right and bottom
// are exclusive. Because r is overwritten, callers start from a fresh rectangle for each clip
// rectangle.
bool clipRect(RECT& r, const RECT& c) {
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    return r.left < r.right && r.top < r.bottom;
}

// Writes a rop result into a bitmap, thresholding for monochrome targets.
inline void store(BitmapObj& b, int x, int y, std::uint32_t v) {
    if (b.mono()) {
        // The weights sum to 100, so lum stays within 0..255. Pure green gives 255 * 59 / 100 =
        // 150 and becomes white; pure red gives 76 and becomes black.
        int lum = (((v >> 16) & 255) * 30 + ((v >> 8) & 255) * 59 + (v & 255) * 11) / 100;
        b.set(x, y, lum >= 128 ? 0xFFFFFFu : 0u);
    } else {
        b.set(x, y, v);
    }
}
inline std::uint32_t load(const BitmapObj& b, int x, int y) {
    std::uint32_t v = b.get(x, y);
    return v;
}
}  // namespace

// Fills the part of r inside the clip region, combining brush and destination with the rop. The
// clip rectangles must not overlap, since an inverting rop applied twice to a pixel would undo
// itself.
void patFill(DCObj& dc, const BrushObj* br, RECT r, DWORD rop) {
    auto target = dc.st.bitmap;
    if (!target) return;
    // The truth table sits in bits 16 to 23 of the rop: PATCOPY, 0x00F00021, gives 0xF0.
    std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    // The high nibble holds the results for p = 1 and the low nibble those for p = 0, so the
    // pattern matters only if they differ. 0xF0 needs a brush; 0x55 (invert destination) has equal
    // nibbles and works without one.
    bool usesP = ((code >> 4) & 0x0F) != (code & 0x0F);
    Region clip = dc.clipRegion();
    for (const auto& c : clip.rects) {
        RECT a = r;
        if (!clipRect(a, c)) continue;
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x) {
                std::uint32_t p = 0;
                if (usesP && !brushPixel(dc, br, x, y, p)) continue;
                std::uint32_t d = load(*target, x, y);
                store(*target, x, y, rop3(code, p, 0, d));
            }
    }
}

// The common core of every blit: the source rectangle (sx, sy, sw, sh) of
// src is mapped onto the surface rectangle (x, y, w, h) of dc. Negative sizes
// mirror. srcDC may be null (DIB sources); it decides mono conversions.
void blit(DCObj& dc, int x, int y, int w, int h, const BitmapObj* src, const DCObj* srcDC, int sx, int sy,
          int sw, int sh, DWORD rop) {
    auto target = dc.st.bitmap;
    if (!target || w == 0 || h == 0) return;
    bool mirrorX = false, mirrorY = false;
    // A negative extent runs leftward (upward) from and including its start.
    if (w < 0) {
        // With x = 10 and w = -5 the covered pixels are 6 to 10, so x becomes 10 - 5 + 1 = 6 and w
        // becomes 5.
        x += w + 1;
        w = -w;
        mirrorX = !mirrorX;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
        mirrorY = !mirrorY;
    }
    if (sw < 0) {
        sx += sw + 1;
        sw = -sw;
        // The flag is toggled, not set, so negative widths on both source and destination cancel
        // out and the image is not mirrored.
        mirrorX = !mirrorX;
    }
    if (sh < 0) {
        sy += sh + 1;
        sh = -sh;
        mirrorY = !mirrorY;
    }
    std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    // Entries with s = 1 are bits 2, 3, 6 and 7; shifted down by 2 they line up with the s = 0
    // entries under mask 0x33. For 0xCC this compares 0x33 with 0, so a source is needed; for 0xF0
    // both sides are 0x30.
    bool usesS = ((code >> 2) & 0x33) != (code & 0x33);
    bool usesP = ((code >> 4) & 0x0F) != (code & 0x0F);
    if (usesS && (!src || sw == 0 || sh == 0)) return;
    const BrushObj* br = dc.st.brush.get();
    // DIB sources are left out because they bring their own colour table; only a device-dependent
    // monochrome source is coloured by the destination DC.
    bool srcMonoDDB = src && src->mono() && !src->dib;
    std::uint32_t monoFg = toPixel(dc.st.text), monoBg = toPixel(dc.st.bk);
    std::uint32_t srcBk = srcDC ? toPixel(srcDC->st.bk) : 0xFFFFFFu;
    bool toMono = target->mono();
    // Whole rows can be copied only when no pixel needs converting, scaling, mirroring or
    // combining: a plain source copy between 32-bit bitmaps at equal size.
    bool fast = usesS && !usesP && code == 0xCC && src->bpp == 32 && target->bpp == 32 && sw == w &&
                sh == h && !mirrorX && !mirrorY;
    Region clip = dc.clipRegion();
    for (const auto& c : clip.rects) {
        RECT a{x, y, x + w, y + h};
        if (!clipRect(a, c)) continue;
        for (int ty = a.top; ty < a.bottom; ++ty) {
            int dy = ty - y;
            int srcY = 0;
            if (usesS) {
                int k = mirrorY ? h - 1 - dy : dy;
                // Sampling at pixel centres: shrinking 4 rows to 2 gives k = 0 -> 4 / 4 = 1 and k
                // = 1 -> 12 / 4 = 3. At equal sizes it reduces to k. The 64-bit product keeps
                // large extents from overflowing int.
                srcY = sy + static_cast<int>((2LL * k + 1) * sh / (2LL * h));
                // Destination rows that map outside the source are left unchanged, not cleared.
                if (srcY < 0 || srcY >= src->height) continue;
            }
            if (fast) {
                int x0 = a.left, x1 = a.right;
                int s0 = sx + (x0 - x);
                // A start left of the source moves the destination start right by the same amount:
                // s0 = -3 skips three destination pixels and then reads from column 0.
                if (s0 < 0) {
                    x0 -= s0;
                    s0 = 0;
                }
                // Cuts the run at the source's right edge. If s0 is already past that edge, x1
                // falls below x0 and the check below skips the copy.
                if (s0 + (x1 - x0) > src->width) x1 = x0 + (src->width - s0);
                if (x1 > x0) std::memmove(target->row(ty) + x0 * 4, src->row(srcY) + s0 * 4, (x1 - x0) * 4);
                continue;
            }
            for (int tx = a.left; tx < a.right; ++tx) {
                int dx = tx - x;
                std::uint32_t s = 0, p = 0;
                if (usesS) {
                    int k = mirrorX ? w - 1 - dx : dx;
                    // The same centre sampling as for rows. Mirroring flips the destination offset
                    // before scaling: with w = 5, dx = 0 uses k = 4.
                    int srcX = sx + static_cast<int>((2LL * k + 1) * sw / (2LL * w));
                    if (srcX < 0 || srcX >= src->width) continue;
                    s = src->get(srcX, srcY);
                    // Going from monochrome to colour, set pixels take the destination's
                    // background colour and clear ones its text colour. Going from colour to
                    // monochrome, pixels matching the source DC's background (white if there is no
                    // source DC) become white and all others black.
                    if (srcMonoDDB && !toMono)
                        s = (s & 0xFFFFFF) ? monoBg : monoFg;
                    else if (toMono && !src->mono())
                        s = ((s & 0xFFFFFF) == (srcBk & 0xFFFFFF)) ? 0xFFFFFFu : 0u;
                }
                // Unlike patFill, an unpainted brush pixel is not skipped, because the source
                // still contributes to the result.
                if (usesP && !brushPixel(dc, br, tx, ty, p)) p = 0;
                std::uint32_t d = load(*target, tx, ty);
                store(*target, tx, ty, rop3(code, p, s, d));
            }
        }
    }
}

// A bitmap view over a caller's DIB bits (no copy).
bool dibView(const BITMAPINFO* info, const void* bits, UINT usage, BitmapObj& view) {
    // The view points straight into the caller's memory, so bits must outlive it. The const is
    // cast away below, which means writing through the view is allowed only when the caller passed
    // a writable buffer, as GetDIBits does.
    if (!info || !bits || info->bmiHeader.biSize < 40 || info->bmiHeader.biCompression != BI_RGB)
        return false;
    const auto& h = info->bmiHeader;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    // The lower bound on biHeight also keeps the negation below from overflowing.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32768 || h.biHeight > 32768 || h.biHeight < -32768)
        return false;
    view.width = h.biWidth;
    view.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    view.bpp = bpp;
    view.bottomUp = h.biHeight > 0;
    view.dib = true;
    // DIB rows are padded to 32 bits: 3 pixels at 24 bpp are 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes.
    view.stride = static_cast<int>((static_cast<long long>(view.width) * bpp + 31) / 32 * 4);
    view.bits = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(bits));
    if (bpp <= 8) {
        size_t n = 1u << bpp;
        // A biClrUsed of 0 means a full table. A shorter table limits how many entries are read,
        // while the palette keeps its full 1 << bpp size, so pixel indices beyond the supplied
        // colours find a zero entry.
        if (h.biClrUsed && h.biClrUsed < n) n = h.biClrUsed;
        view.palette.assign(1u << bpp, RGBQUAD{0, 0, 0, 0});
        if (usage == DIB_RGB_COLORS)
            for (size_t i = 0; i < n; ++i) view.palette[i] = info->bmiColors[i];
    }
    return true;
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    // Passing the same extent for source and destination makes the sampling in blit one to one.
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    DOVA_GDI_LOCK;
    auto d = findDC(dst);
    if (!d) return FALSE;
    std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    bool usesS = ((code >> 2) & 0x33) != (code & 0x33);
    std::shared_ptr<DCObj> s;
    // The source DC is looked up only if the rop reads it, so PATCOPY or BLACKNESS works with a
    // null src. When it is needed, a missing DC or bitmap makes the call fail.
    if (usesS) {
        s = findDC(src);
        if (!s || !s->st.bitmap) return FALSE;
        sx = s->sx(sx);
        sy = s->sy(sy);
    }
    blit(*d, d->sx(x), d->sy(y), w, h, s ? s->st.bitmap.get() : nullptr, s.get(), sx, sy, sw, sh, rop);
    return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    DOVA_GDI_LOCK;
    auto d = findDC(hdc);
    if (!d) return FALSE;
    int X = d->sx(x), Y = d->sy(y);
    // Negative extents are turned into an ordered rectangle here, because clipRect treats left >=
    // right as empty. X = 10 with w = -5 gives 5 to 10, right edge excluded.
    RECT r{std::min(X, X + w), std::min(Y, Y + h), std::max(X, X + w), std::max(Y, Y + h)};
    patFill(*d, d->st.brush.get(), r, rop);
    return TRUE;
}

// Wraps the caller's bits in a temporary view and runs them through blit without a source DC.
// Returns the DIB's full height, whatever part was drawn, or 0 if the DC or header is rejected.
int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
    DOVA_GDI_LOCK;
    auto d = findDC(hdc);
    BitmapObj view;
    if (!d || !dibView(info, bits, usage, view)) return 0;
    // Source y of a bottom-up DIB counts from its bottom row.
    int top = view.bottomUp ? view.height - sy - sh : sy;
    // blit counts rows from the top: for a bottom-up DIB 10 rows high, sy = 0 and sh = 4 give top
    // = 6, the lowest four rows.
    blit(*d, d->sx(x), d->sy(y), w, h, &view, nullptr, sx, top, sw, sh, rop);
    return view.height;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT, UINT, const void* bits,
                      const BITMAPINFO* info, UINT usage) {
    // Equal source and destination extents make this an unscaled copy, and the result is that of
    // StretchDIBits.
    return StretchDIBits(hdc, x, y, static_cast<int>(w), static_cast<int>(h), sx, sy, static_cast<int>(w),
                         static_cast<int>(h), bits, info, usage, SRCCOPY);
}

// Has two modes: with null bits it only describes the bitmap in the header and returns 1;
// otherwise it copies rows in the layout the caller's header asks for and returns how many were
// copied.
int GetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
    DOVA_GDI_LOCK;
    auto b = findBitmap(bmp);
    if (!b || !info) return 0;
    auto& h = info->bmiHeader;
    if (!bits) {
        // Fill in the header only.
        h.biSize = 40;
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((b->width * b->bpp + 31) / 32 * 4) * b->height);
        return 1;
    }
    BitmapObj view;
    // Widths must match because full rows are copied. Heights and depths may differ: the row loop
    // stops at the shorter image, and pixels pass through get and set one at a time.
    if (h.biWidth != b->width || !dibView(info, bits, DIB_RGB_COLORS, view)) return 0;
    if (view.bpp <= 8) {
        // The caller gets the bitmap's own colour table when sizes agree, else a grey ramp.
        if (b->bpp == view.bpp) view.palette = b->palette;
        // The loop covers the whole palette, not just biClrUsed entries. dibView sizes it to 1 <<
        // bpp, so an 8 bpp request needs room for 256 colours after the header.
        for (size_t i = 0; i < view.palette.size(); ++i) info->bmiColors[i] = view.palette[i];
    }
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int dibRow = static_cast<int>(start + i);  // counted from the bottom for bottom-up DIBs
        if (dibRow >= view.height || dibRow >= b->height) break;
        // Pixel access counts rows from the top, so bottom-up rows are flipped against each
        // image's own height. With a 4-row DIB and a 10-row bitmap, dibRow 0 pairs row 3 with row
        // 9, both bottom rows.
        int y = view.bottomUp ? view.height - 1 - dibRow : dibRow;
        int srcY = view.bottomUp ? b->height - 1 - dibRow : dibRow;
        for (int x = 0; x < b->width; ++x) view.set(x, y, b->get(x, srcY));
        ++copied;
    }
    return copied;
}

// The reverse of GetDIBits, with the same width rule, row pairing and stop at the shorter image.
// Returns the number of rows copied, which is 0 when an argument is rejected.
int SetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    DOVA_GDI_LOCK;
    auto b = findBitmap(bmp);
    BitmapObj view;
    if (!b || !dibView(info, bits, usage, view) || view.width != b->width) return 0;
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int dibRow = static_cast<int>(start + i);
        if (dibRow >= view.height || dibRow >= b->height) break;
        int y = view.bottomUp ? view.height - 1 - dibRow : dibRow;
        int dstY = view.bottomUp ? b->height - 1 - dibRow : dibRow;
        for (int x = 0; x < b->width; ++x) b->set(x, dstY, view.get(x, y));
        ++copied;
    }
    return copied;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header) return nullptr;
    // A negative height marks a top-down DIB; the bitmap needs only its magnitude.
    int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP b = CreateCompatibleBitmap(nullptr, header->biWidth, h);
    (void)hdc;
    // The size comes from header but the pixels are read as info describes them. The result of
    // SetDIBits is not checked, so a bitmap is returned even when no rows were copied.
    if (b && (init & CBM_INIT) && bits && info)
        SetDIBits(nullptr, b, 0, static_cast<UINT>(h), bits, info, usage);
    return b;
}

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION bf) {
    DOVA_GDI_LOCK;
    auto d = findDC(dst);
    auto s = findDC(src);
    // Mirroring is not supported here: zero or negative extents fail, unlike in StretchBlt.
    if (!d || !s || !d->st.bitmap || !s->st.bitmap || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    auto& T = *d->st.bitmap;
    auto& S = *s->st.bitmap;
    int X = d->sx(x), Y = d->sy(y), SX = s->sx(sx), SY = s->sy(sy);
    Region clip = d->clipRegion();
    unsigned ca = bf.SourceConstantAlpha;
    for (const auto& c : clip.rects) {
        RECT a{X, Y, X + w, Y + h};
        if (!clipRect(a, c)) continue;
        for (int ty = a.top; ty < a.bottom; ++ty) {
            int syy = SY + static_cast<int>((2LL * (ty - Y) + 1) * sh / (2LL * h));
            if (syy < 0 || syy >= S.height) continue;
            for (int tx = a.left; tx < a.right; ++tx) {
                int sxx = SX + static_cast<int>((2LL * (tx - X) + 1) * sw / (2LL * w));
                if (sxx < 0 || sxx >= S.width) continue;
                std::uint32_t sp = S.get(sxx, syy), dp = T.get(tx, ty);
                // Without AC_SRC_ALPHA the source's top byte is ignored and only the constant
                // alpha applies.
                unsigned sa = (bf.AlphaFormat & AC_SRC_ALPHA) ? (sp >> 24) : 255;
                std::uint32_t out = 0;
                for (int k = 0; k < 32; k += 8) {
                    unsigned sc = ((sp >> k) & 255) * ca / 255;
                    unsigned dc = (dp >> k) & 255;
                    // Per-pixel alpha expects premultiplied colours: source 100, alpha 128, ca 255
                    // over 200 gives 100 + 200 * 127 / 255 = 199. The constant form, with source
                    // 200 and ca 128 over 50, gives sc = 100 and (25500 + 50 * 127) / 255 = 124.
                    unsigned r = (bf.AlphaFormat & AC_SRC_ALPHA) ? sc + dc * (255 - sa * ca / 255) / 255
                                                                 : (sc * 255 + dc * (255 - ca)) / 255;
                    // A source channel larger than its alpha can push the sum past 255; the clamp
                    // stops it from spilling into the next channel.
                    out |= std::min(255u, r) << k;
                }
                T.set(tx, ty, out);
            }
        }
    }
    return TRUE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, UINT key) {
    DOVA_GDI_LOCK;
    auto d = findDC(dst);
    auto s = findDC(src);
    if (!d || !s || !d->st.bitmap || !s->st.bitmap || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
    auto& T = *d->st.bitmap;
    auto& S = *s->st.bitmap;
    int X = d->sx(x), Y = d->sy(y), SX = s->sx(sx), SY = s->sy(sy);
    // The key arrives as a COLORREF and is converted to the pixel layout. The top byte is dropped
    // here and in the comparison, so alpha does not affect the match.
    std::uint32_t k = toPixel(key) & 0xFFFFFF;
    Region clip = d->clipRegion();
    for (const auto& c : clip.rects) {
        RECT a{X, Y, X + w, Y + h};
        if (!clipRect(a, c)) continue;
        for (int ty = a.top; ty < a.bottom; ++ty) {
            // Centre sampling decides which source pixels are tested when shrinking: 3 rows into 1
            // reads only row 3 / 2 = 1, the middle one.
            int syy = SY + static_cast<int>((2LL * (ty - Y) + 1) * sh / (2LL * h));
            if (syy < 0 || syy >= S.height) continue;
            for (int tx = a.left; tx < a.right; ++tx) {
                int sxx = SX + static_cast<int>((2LL * (tx - X) + 1) * sw / (2LL * w));
                if (sxx < 0 || sxx >= S.width) continue;
                std::uint32_t sp = S.get(sxx, syy);
                // Matching pixels leave the destination as it was; others are copied whole, top
                // byte included.
                if ((sp & 0xFFFFFF) != k) T.set(tx, ty, sp);
            }
        }
    }
    return TRUE;
}
