/*
 * Draws gradients, textures, styled bitmaps, icons, tiles and pen lines through plain GDI. Bitmap
 * and icon drawing first builds restyled 32-bit copies with styled, darkens the target through
 * dropShadow if asked, then puts the image on with either alphaBlend or maskAndPaint. That choice
 * rests on m_alpha, which the public draw calls clear and styled sets, so the clearing has to come
 * first. Textures are composed as palette indexes in m_dib. Because m_alpha and m_dib belong to
 * the object, one instance must not draw from two threads at once.
 */
#include "controls/GdiEffects.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A 32-bit top-down DIB section and a memory DC holding it.
struct Dib32 {
    HBITMAP bmp = nullptr;
    std::uint32_t* px = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    int w = 0, h = 0;
    // A zero or negative size leaves the handles null, as does a failed CreateDIBSection. Callers
    // test ok() before touching px or dc.
    Dib32(int width, int height) : w(width), h(height) {
        if (w <= 0 || h <= 0) return;
        BITMAPINFO bi{};
        // The negative height makes the rows run top-down, so pixel (x, y) is px[y * w + x]. At 32
        // bits a row needs no padding.
        bi.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<std::uint32_t*>(bits);
        if (bmp) {
            dc = CreateCompatibleDC(nullptr);
            old = SelectObject(dc, bmp);
        }
    }
    ~Dib32() {
        if (dc) {
            // The section has to leave the DC before it is deleted, because GDI does not delete a
            // bitmap that is still selected.
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bmp) DeleteObject(bmp);
    }
    // Gives the section away (the caller deletes it).
    HBITMAP release() {
        if (dc) {
            SelectObject(dc, old);
            DeleteDC(dc);
            // Clearing dc here and bmp below keeps the destructor from freeing what was handed
            // over. ok() is false from then on.
            dc = nullptr;
        }
        HBITMAP b = bmp;
        bmp = nullptr;
        return b;
    }
    bool ok() const { return bmp && px && dc; }
};

// Copies a bitmap at target size into a 32-bit DIB (BitBlt when equal, else StretchBlt).
bool copyScaled(HBITMAP src, Dib32& dst) {
    BITMAP bm{};
    if (!src || !GetObjectW(src, sizeof bm, &bm) || !dst.ok()) return false;
    HDC s = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(s, src);
    // GDI lets a bitmap be selected into one DC at a time, so SelectObject returns null while
    // another DC holds it.
    if (!old) {
        // The bitmap is selected elsewhere: read its bits instead.
        DeleteDC(s);
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint32_t> tmp(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
        if (!GetDIBits(nullptr, src, 0, static_cast<UINT>(bm.bmHeight), tmp.data(), &bi, DIB_RGB_COLORS))
            return false;
        StretchDIBits(dst.dc, 0, 0, dst.w, dst.h, 0, 0, bm.bmWidth, bm.bmHeight, tmp.data(), &bi,
                      DIB_RGB_COLORS, SRCCOPY);
        return true;
    }
    // COLORONCOLOR drops surplus rows and columns instead of merging them. No mixed colours arise,
    // so the mask colour can still be matched exactly after shrinking.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    if (bm.bmWidth == dst.w && bm.bmHeight == dst.h)
        BitBlt(dst.dc, 0, 0, dst.w, dst.h, s, 0, 0, SRCCOPY);
    else
        StretchBlt(dst.dc, 0, 0, dst.w, dst.h, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(s, old);
    DeleteDC(s);
    return true;
}

// COLORREF keeps red in the low byte, while a DIB pixel keeps blue there. RGB(255, 0, 0) is
// 0x0000FF as a COLORREF and becomes 0xFF0000.
inline std::uint32_t dibColour(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
// The mask keeps the top byte zero, as an RGB COLORREF requires. White turns into black and back.
inline COLORREF invertColour(COLORREF c) {
    return (~c) & 0xFFFFFF;
}

// Scaled cube: flat around zero and steep at the ends. t3(64) is 16, while t3(-127) is -2048383 /
// 16384 = -125.
int t3(int v) {
    return v * v * v / 16384;
}  // cut toward zero, as C division does
int safeDiv(int a, int b) {
    return b == 0 ? 0 : a / b;
}
}  // namespace

CGdiEffects::CGdiEffects() : m_gen(std::random_device{}()) {
    // Draws lie in 0 to 32767, the range the 32767-based divisors in texture are built for.
    m_random = [this] { return static_cast<int>(m_gen() % 32768u); };
}

CGdiEffects::~CGdiEffects() = default;

// ---- background effects ----------------------------------------------------------------
void CGdiEffects::gradient(HDC dc, const RECT& rc, COLORREF a, COLORREF b, bool horizontal) {
    int extent = horizontal ? rc.right - rc.left : rc.bottom - rc.top;
    if (extent <= 0) return;
    for (int k = 0; k < 64; ++k) {
        int from = k * extent / 64, to = (k + 1) * extent / 64;
        if (to <= from) continue;  // empty band
        COLORREF c = RGB((GetRValue(a) * (64 - k) + GetRValue(b) * k) / 64,
                         (GetGValue(a) * (64 - k) + GetGValue(b) * k) / 64,
                         (GetBValue(a) * (64 - k) + GetBValue(b) * k) / 64);
        RECT band = horizontal ? RECT{rc.left + from, rc.top, rc.left + to, rc.bottom}
                               : RECT{rc.left, rc.top + from, rc.right, rc.top + to};
        HBRUSH br = CreateSolidBrush(c);
        FillRect(dc, &band, br);
        DeleteObject(br);
    }
}

// Effects 1 and 2 run from start to end, 3 and 4 go to end and back, and 5 and 6 pass through
// middle; within each pair the odd number runs left to right and the even one top to bottom. 7 to
// 15 are textures, and any other value gives a solid fill with start. When a side has an odd
// length, the second half gets the extra pixel.
void CGdiEffects::FillEffect(HDC dc, int effect, const RECT& rc, COLORREF start, COLORREF middle,
                             COLORREF end, int granularity, int tint) {
    if (!dc || rc.right <= rc.left || rc.bottom <= rc.top) return;
    int xm = rc.left + (rc.right - rc.left) / 2, ym = rc.top + (rc.bottom - rc.top) / 2;
    switch (effect) {
        case 1:
            gradient(dc, rc, start, end, true);
            return;
        case 2:
            gradient(dc, rc, start, end, false);
            return;
        case 3:
            gradient(dc, RECT{rc.left, rc.top, xm, rc.bottom}, start, end, true);
            gradient(dc, RECT{xm, rc.top, rc.right, rc.bottom}, end, start, true);
            return;
        case 4:
            gradient(dc, RECT{rc.left, rc.top, rc.right, ym}, start, end, false);
            gradient(dc, RECT{rc.left, ym, rc.right, rc.bottom}, end, start, false);
            return;
        case 5:
            gradient(dc, RECT{rc.left, rc.top, xm, rc.bottom}, start, middle, true);
            gradient(dc, RECT{xm, rc.top, rc.right, rc.bottom}, middle, end, true);
            return;
        case 6:
            gradient(dc, RECT{rc.left, rc.top, rc.right, ym}, start, middle, false);
            gradient(dc, RECT{rc.left, ym, rc.right, rc.bottom}, middle, end, false);
            return;
        default:
            if (effect >= 7 && effect <= 15) {
                texture(dc, effect, rc, start, middle, end, granularity, tint);
                return;
            }
            HBRUSH br = CreateSolidBrush(start);
            FillRect(dc, &rc, br);
            DeleteObject(br);
    }
}

// Pixels are written as indexes into a 256-entry palette that runs from end at 0 through middle
// near 128 to start at 255. The effects below therefore compute only a brightness position, and
// the palette supplies the colour.
void CGdiEffects::texture(HDC dc, int effect, const RECT& rc, COLORREF start, COLORREF middle, COLORREF end,
                          int granularity, int tint) {
    int W = rc.right - rc.left, H = rc.bottom - rc.top;
    if (!m_dib.Create(W, H, 8)) return;
    auto ch = [](COLORREF c, int k) { return k == 0 ? GetRValue(c) : k == 1 ? GetGValue(c) : GetBValue(c); };
    for (int i = 0; i <= 128; ++i) {
        int v[3];
        for (int k = 0; k < 3; ++k) v[k] = (ch(end, k) * (128 - i) + ch(middle, k) * i) / 128;
        m_dib.SetPaletteEntry(i, static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]), static_cast<BYTE>(v[2]));
    }
    // j = 1 writes index 128 again, replacing the pure middle colour with one 1/128 of the way to
    // start. j = 128 puts start itself at 255.
    for (int j = 1; j <= 128; ++j) {
        int v[3];
        for (int k = 0; k < 3; ++k) v[k] = (ch(middle, k) * (128 - j) + ch(start, k) * j) / 128;
        m_dib.SetPaletteEntry(127 + j, static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]),
                              static_cast<BYTE>(v[2]));
    }
    m_dib.TintPalette(start, tint);
    const int F = granularity & 0xFF;
    // Scales a draw to about 0 to 2 * F. With F = 20 the divisor is 32767 / 40 = 819 and the
    // largest draw gives 40. With F = 0 the noise is 0 except for a draw of 32767, which gives 1.
    const int noiseDiv = F ? std::max(1, 32767 / (2 * F)) : 32767;
    auto noise = [&] { return rnd() / noiseDiv; };
    BYTE* px = m_dib.Pixels();
    const int row = m_dib.RowSize();
    auto at = [&](int x, int y) -> BYTE& { return px[static_cast<size_t>(y) * row + x]; };  // y: stored row
    auto put = [&](int x, int y, int v) { at(x, y) = static_cast<BYTE>(v); };
    switch (effect) {
        // Subtracting F centres the noise on 128: F = 20 gives 108 to 148.
        case 7:  // noise
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) put(x, y, 128 - F + noise());
            break;
        case 8: {  // diagshade
            // D is half of what the noise leaves free, so the two ramps and the noise fit a byte
            // together. For F = 20, D is 107 and the sum stays within 2 * 107 + 40 = 254.
            int D = (255 - 2 * F) / 2;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) put(x, y, D * (W - x) / W + D * y / H + noise());
            break;
        }
        // The ramp spans 255 - 2 * F, which reserves the top of the range for the noise. This one
        // grows with the stored row, whereas vshade falls from left to right.
        case 9:  // hshade
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) put(x, y, y * (255 - 2 * F) / H + noise());
            break;
        case 10:  // vshade
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) put(x, y, (W - x) * (255 - 2 * F) / W + noise());
            break;
        // The cube leaves the middle rows near 128 and bends sharply at both edges; 128 - F
        // shrinks the swing to make room for noise. For F = 20 and y = 0, -125 * 108 / 128 is
        // -105, so the base is 23 and the noise spreads it over 3 to 43.
        case 11:  // hbump
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    put(x, y, 128 + t3(255 * y / H - 127) * (128 - F) / 128 + noise() - F);
            break;
        case 12:  // vbump
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    put(x, y, 128 + t3(255 * (W - x) / W - 127) * (128 - F) / 128 + noise() - F);
            break;
        case 13:  // softbump
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    int v = 128 + (t3(255 * y / H - 127) + t3(255 * (W - x) / W - 127)) * (128 - F) / 128;
                    // Two curves added together can swing by about 250 either way. Clamping to
                    // F..255 - F first means that noise() - F cannot push the index out of a byte.
                    // std::clamp needs its lower bound not above the upper one, which holds for F
                    // up to 127.
                    v = std::clamp(v, F, 255 - F);
                    put(x, y, v + noise() - F);
                }
            break;
        case 14: {  // hardbump
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    put(x, y, 128 + t3(255 * y / H - 127) * (64 - F) * 2 / 128 + noise() - F);
            // Bevel width: a sixth of the texture, at most 16, so W = 60 gives 10 and W = 200
            // gives 16. Below 6 pixels K is 0, and the test that follows keeps it from being used
            // as a divisor.
            int K = std::min(W / 6, 16);
            if (K > 0) {
                for (int y = 0; y < H; ++y) {
                    // Rows of a very low texture have no bevel curve (H*H/4 would be 0).
                    int P = safeDiv((y - H / 2) * (y - H / 2) * K, H * H / 4);
                    // The right bevel sinks from about 128 towards 0 at the edge. The left one
                    // below starts at 255 - F and falls towards 128 going inwards.
                    for (int x = 0; x < W; ++x)
                        if (x > W - K + P) put(x, y, F + 128 * (W - x) / K + noise() - F);
                    for (int x = 0; x < W; ++x)
                        if (x < K - P) put(x, y, 255 - F - 128 * x / K + noise() - F);
                }
            }
            break;
        }
        case 15: {  // metal
            // The shading pass at the end adds to the stored pixels, so they must start at 0
            // wherever no streak is drawn.
            m_dib.Fill(0);
            int divW = std::max(1, 32767 / W), divH = std::max(1, 32767 / H),
                divM = std::max(1, 32767 / std::min(W, H));
            for (int s = 0; s < 200; ++s) {
                int x0 = rnd() / divW, y0 = rnd() / divH;
                // Streaks reach at most about half the shorter side. For a 100 by 50 texture divM
                // is 655, the largest draw gives 50, and the length is 25.
                int length = (rnd() / divM) / 2;
                // Dividing by 819 gives streak values of 0 to 40, the same 40 that J sets aside
                // below.
                int value = rnd() / 819;
                for (int k = 0; k < length; ++k) {
                    if (x0 - k > 0 && y0 + k < H) m_dib.SetPixel(x0 - k, y0 + k, static_cast<BYTE>(value));
                    if (x0 + k < W && y0 - k > 0)
                        m_dib.SetPixel(W - x0 + k, y0 - k, static_cast<BYTE>(value));
                }
            }
            // Leaves room for streaks and noise above the two ramps. F = 20 gives J = 87, and 2 *
            // 87 + 40 + 40 = 254 still fits a byte.
            int J = (255 - 2 * F - 40) / 2;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) put(x, y, at(x, y) + y * J / H + (W - x) * J / W + noise());
            break;
        }
    }
    m_dib.Draw(dc, rc.left, rc.top);
}

// ---- styled bitmaps --------------------------------------------------------------------
HBITMAP CGdiEffects::styled(HBITMAP src, int w, int h, bool mask, COLORREF maskColour, int style,
                            COLORREF colour) {
    Dib32 d(w, h);
    if (!d.ok() || !copyScaled(src, d)) return nullptr;
    const std::uint32_t key = dibColour(maskColour);
    const std::uint32_t col = dibColour(colour);
    // A picture opaque everywhere (a GIF, JPEG or BMP as the image files
    // decode it) has nothing to blend: its alpha bytes are dropped, so its
    // mask colour is still transparent.
    const bool opaque = std::all_of(d.px, d.px + static_cast<size_t>(w) * static_cast<size_t>(h),
                                    [](std::uint32_t p) { return (p >> 24) == 0xFF; });
    for (int i = 0; i < w * h; ++i) {
        // The key has a zero top byte, so an opaque pixel would never equal it unless its alpha
        // were dropped first.
        std::uint32_t p = opaque ? d.px[i] & 0x00FFFFFFu : d.px[i];
        std::uint32_t a = p & 0xFF000000u;
        // Set for the whole draw, not per bitmap: one pixel with remaining alpha sends the final
        // paint through alphaBlend.
        if (a) m_alpha = true;
        int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        if (mask && p == key) {
            r = g = b = 0;
        } else {
            // Weighted luma, cut to an integer: (200, 100, 50) gives 124 in all three channels.
            if (style & GDIFX_GREY) r = g = b = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
            if (style & GDIFX_DARKER) {
                r = static_cast<int>(r * 0.75);
                g = static_cast<int>(g * 0.75);
                b = static_cast<int>(b * 0.75);
            }
            if (style & GDIFX_LIGHTER) {
                // Brightening can overflow a channel, 220 * 1.25 being 275, and the excess would
                // spill into its neighbour when packed, hence the cap at 255.
                r = std::min(255, static_cast<int>(r * 1.25));
                g = std::min(255, static_cast<int>(g * 1.25));
                b = std::min(255, static_cast<int>(b * 1.25));
            }
            if (style & GDIFX_COLOUR) {
                r = (col >> 16) & 255;
                g = (col >> 8) & 255;
                b = col & 255;
            }
        }
        // Applies to masked pixels too. With a white GDIFX_COLOUR, masked pixels go from 0 to
        // white and the rest from white to black, which is exactly the AND mask maskAndPaint
        // wants.
        if (style & GDIFX_INVERT) {
            r = 255 - r;
            g = 255 - g;
            b = 255 - b;
        }
        d.px[i] = a | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
                  static_cast<std::uint32_t>(b);
    }
    return d.release();
}

// Multiplies the target's pixels by a factor taken from the blue channel of shadow: 255 leaves a
// pixel as it is, and lower values darken it. A soft shadow averages that channel over a blurX by
// blurY box first.
void CGdiEffects::dropShadow(HDC dc, int x, int y, int w, int h, HBITMAP shadow, bool soft, int blurX,
                             int blurY) {
    Dib32 A(w, h), B(w, h);
    if (!A.ok() || !B.ok()) return;
    HDC s = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(s, shadow);
    if (soft) {
        // An odd box has a centre pixel: 4 becomes 5, with a radius of 2. The later max turns
        // negative sizes into 1, which means no blur.
        if (blurX % 2 == 0) ++blurX;
        if (blurY % 2 == 0) ++blurY;
        blurX = std::max(1, blurX);
        blurY = std::max(1, blurY);
        // White stands for no shadow. The shape is shrunk by the blur size and centred on it, so
        // the softened edge has room inside w by h: width 50 with blur 5 gives a 45-pixel shape
        // starting at 2.
        std::fill(A.px, A.px + static_cast<size_t>(w) * h, 0x00FFFFFFu);
        int sw = w - blurX, sh = h - blurY;
        if (sw > 0 && sh > 0) {
            SetStretchBltMode(A.dc, COLORONCOLOR);
            StretchBlt(A.dc, blurX / 2, blurY / 2, sw, sh, s, 0, 0, w, h, SRCCOPY);
        }
    } else {
        BitBlt(A.dc, 0, 0, w, h, s, 0, 0, SRCCOPY);
    }
    SelectObject(s, old);
    DeleteDC(s);
    // The darkening works on a copy of the target, which goes back in a single blit at the end.
    BitBlt(B.dc, 0, 0, w, h, dc, x, y, SRCCOPY);
    std::vector<double> factor(static_cast<size_t>(w) * h);
    if (soft) {
        // Box mean of the blue channel with running sums, rows then columns; outside counts as 255.
        std::vector<long> rows(static_cast<size_t>(w) * h);
        int rx = blurX / 2, ry = blurY / 2;
        for (int yy = 0; yy < h; ++yy) {
            long sum = 0;
            auto blue = [&](int xx) -> long {
                return (xx < 0 || xx >= w) ? 255 : (A.px[static_cast<size_t>(yy) * w + xx] & 255);
            };
            for (int xx = -rx; xx <= rx; ++xx) sum += blue(xx);
            for (int xx = 0; xx < w; ++xx) {
                rows[static_cast<size_t>(yy) * w + xx] = sum;
                // Slides the window by one pixel, adding the one that enters on the right and
                // dropping the one that leaves on the left. The cost per pixel therefore does not
                // grow with the blur.
                sum += blue(xx + rx + 1) - blue(xx - rx);
            }
        }
        for (int xx = 0; xx < w; ++xx) {
            long sum = 0;
            auto val = [&](int yy) -> long {
                // rows holds sums, not means, so a line outside the bitmap counts as blurX white
                // pixels.
                return (yy < 0 || yy >= h) ? 255L * blurX : rows[static_cast<size_t>(yy) * w + xx];
            };
            for (int yy = -ry; yy <= ry; ++yy) sum += val(yy);
            for (int yy = 0; yy < h; ++yy) {
                // Turns the sum into 0 to 1. A 5 by 5 box of white sums to 6375, and 6375 / 25 /
                // 255 is 1; with 10 of its pixels black, 3825 gives 0.6.
                factor[static_cast<size_t>(yy) * w + xx] = static_cast<double>(sum) / (blurX * blurY) / 255.0;
                sum += val(yy + ry + 1) - val(yy - ry);
            }
        }
    } else {
        for (size_t i = 0; i < factor.size(); ++i) factor[i] = (A.px[i] & 255) / 255.0;
    }
    for (size_t i = 0; i < factor.size(); ++i) {
        double f = factor[i];
        // A factor of 1 would change nothing, so those pixels are skipped.
        if (f < 0 || f >= 1) continue;
        std::uint32_t p = B.px[i];
        std::uint32_t r = static_cast<std::uint32_t>(((p >> 16) & 255) * f),
                      g = static_cast<std::uint32_t>(((p >> 8) & 255) * f),
                      b = static_cast<std::uint32_t>((p & 255) * f);
        B.px[i] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
    BitBlt(dc, x, y, w, h, B.dc, 0, 0, SRCCOPY);
}

// Mixes image over the target by each pixel's own alpha, treating its colours as not
// premultiplied. A channel of 200 over 100 at alpha 128 gives 150. The target's top byte is kept.
// image must not be selected into another DC at the time.
void CGdiEffects::alphaBlend(HDC dc, int x, int y, int w, int h, HBITMAP image) {
    Dib32 T(w, h), I(w, h);
    if (!T.ok() || !I.ok()) return;
    BitBlt(T.dc, 0, 0, w, h, dc, x, y, SRCCOPY);
    HDC s = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(s, image);
    BitBlt(I.dc, 0, 0, w, h, s, 0, 0, SRCCOPY);
    SelectObject(s, old);
    DeleteDC(s);
    for (int i = 0; i < w * h; ++i) {
        std::uint32_t ip = I.px[i], tp = T.px[i];
        double a = ((ip >> 24) & 255) / 255.0;
        std::uint32_t out = tp & 0xFF000000u;
        for (int k = 0; k < 24; k += 8) {
            double v = ((ip >> k) & 255) * a + ((tp >> k) & 255) * (1 - a);
            out |= static_cast<std::uint32_t>(v) << k;
        }
        T.px[i] = out;
    }
    BitBlt(dc, x, y, w, h, T.dc, 0, 0, SRCCOPY);
}

// AND, then OR: the mask is white where the target should stay and black where the image goes, and
// the image must be black wherever the mask is white. Swapping the two blits would cut the image
// out again.
void CGdiEffects::maskAndPaint(HDC dc, int x, int y, int w, int h, HBITMAP mask, HBITMAP image,
                               bool monoMask) {
    HDC s = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(s, mask);
    COLORREF text = 0, bk = 0;
    if (monoMask) {
        // When a one-bit bitmap is blitted to a colour DC, 0 bits take the target's text colour
        // and 1 bits its background colour. Black and white make the mask act literally; the
        // previous colours are restored right after the blit.
        text = SetTextColor(dc, RGB(0, 0, 0));
        bk = SetBkColor(dc, RGB(255, 255, 255));
    }
    BitBlt(dc, x, y, w, h, s, 0, 0, SRCAND);
    if (monoMask) {
        SetTextColor(dc, text);
        SetBkColor(dc, bk);
    }
    // Selecting the image also frees the mask from this DC, and restoring old then frees the
    // image, so the caller can delete both.
    SelectObject(s, image);
    BitBlt(dc, x, y, w, h, s, 0, 0, SRCPAINT);
    SelectObject(s, old);
    DeleteDC(s);
}

void CGdiEffects::DrawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, BOOL mask,
                             COLORREF maskColour, int style, BOOL shadow, int shadowX, int shadowY, int blurX,
                             int blurY, COLORREF colour) {
    m_alpha = false;
    if (!dc || !bitmap || width <= 0 || height <= 0) return;
    // Without mask this comes out black all over, so the image covers the full rectangle.
    HBITMAP maskBmp =
        styled(bitmap, width, height, mask, maskColour, GDIFX_INVERT | GDIFX_COLOUR, RGB(255, 255, 255));
    HBITMAP image = styled(bitmap, width, height, mask, maskColour, style, colour);
    if (!maskBmp || !image) {
        if (maskBmp) DeleteObject(maskBmp);
        if (image) DeleteObject(image);
        return;
    }
    int ix = x, iy = y;
    if (shadow) {
        // With a hard or soft style the image stays at x, y and a separate shadow is drawn at the
        // offset. With neither, no shadow is drawn and the image itself moves by the offset.
        if (style & (GDIFX_HARDSHADOW | GDIFX_SOFTSHADOW)) {
            // Inverting the already inverted colour gives colour inside the shape and white
            // outside, the form dropShadow reads.
            HBITMAP sh = styled(bitmap, width, height, mask, maskColour, GDIFX_INVERT | GDIFX_COLOUR,
                                invertColour(colour));
            if (sh) {
                dropShadow(dc, x + shadowX, y + shadowY, width, height, sh, (style & GDIFX_SOFTSHADOW) != 0,
                           blurX, blurY);
                DeleteObject(sh);
            }
        } else {
            ix = x + shadowX;
            iy = y + shadowY;
        }
    }
    // The alpha path takes its transparency from the image and does not use maskBmp.
    if (m_alpha)
        alphaBlend(dc, ix, iy, width, height, image);
    else
        maskAndPaint(dc, ix, iy, width, height, maskBmp, image, false);
    DeleteObject(maskBmp);
    DeleteObject(image);
}

void CGdiEffects::DrawIcon(HDC dc, int x, int y, int width, int height, HICON icon, int style, BOOL shadow,
                           int shadowX, int shadowY, int blurX, int blurY, COLORREF colour) {
    m_alpha = false;
    if (!dc || !icon || width <= 0 || height <= 0) return;
    // Stretching makes a new icon even when the size already fits, so destroying sized never
    // touches the caller's icon.
    HICON sized = StretchIcon(icon, width, height);
    if (!sized) return;
    ICONINFO ii{};
    if (!GetIconInfo(sized, &ii)) {
        DestroyIcon(sized);
        return;
    }
    bool silhouette = (style & GDIFX_COLOUR) != 0;
    // A silhouette is cut from the icon's mask, where white means transparent, and the rest is
    // filled with colour. Otherwise the colour bitmap is used with black as the key, since the
    // later OR needs black outside the shape.
    HBITMAP image = silhouette || !ii.hbmColor
                        ? styled(ii.hbmMask, width, height, true, RGB(255, 255, 255), style, colour)
                        : styled(ii.hbmColor, width, height, true, RGB(0, 0, 0), style, colour);
    int ix = x, iy = y;
    if (image && shadow) {
        if (style & (GDIFX_HARDSHADOW | GDIFX_SOFTSHADOW)) {
            HBITMAP sh = styled(ii.hbmMask, width, height, true, RGB(255, 255, 255),
                                GDIFX_INVERT | GDIFX_COLOUR, invertColour(colour));
            if (sh) {
                dropShadow(dc, x + shadowX, y + shadowY, width, height, sh, (style & GDIFX_SOFTSHADOW) != 0,
                           blurX, blurY);
                DeleteObject(sh);
            }
        } else {
            ix = x + shadowX;
            iy = y + shadowY;
        }
    }
    if (image) {
        if (m_alpha)
            alphaBlend(dc, ix, iy, width, height, image);
        else
            maskAndPaint(dc, ix, iy, width, height, ii.hbmMask, image, true);
        DeleteObject(image);
    }
    // GetIconInfo hands out new bitmaps that its caller must delete; destroying the icon does not
    // free them.
    DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    DestroyIcon(sized);
}

void CGdiEffects::DrawImageListFrame(HDC dc, int x, int y, int width, int height, HBITMAP strip, int frame,
                                     int frameWidth, int frameHeight, BOOL mask, COLORREF maskColour,
                                     int style, BOOL shadow, int shadowX, int shadowY, int blurX, int blurY,
                                     COLORREF colour) {
    if (!strip || frameWidth <= 0 || frameHeight <= 0 || frame < 0) return;
    SIZE s = GetBitmapSize(strip);
    int across = s.cx / frameWidth, down = s.cy / frameHeight;
    // Frames count row by row, and a partial frame at the right or bottom edge is ignored. In a 96
    // by 32 strip of 16 by 16 frames there are 12; frame 8 is column 2, row 1, copied from (32,
    // 16). Numbers past the last frame draw nothing.
    if (across == 0 || down == 0 || frame >= across * down) return;
    Dib32 part(frameWidth, frameHeight);
    if (!part.ok()) return;
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, strip);
    BitBlt(part.dc, 0, 0, frameWidth, frameHeight, src, (frame % across) * frameWidth,
           (frame / across) * frameHeight, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    // Releasing takes the bitmap out of its DC, so DrawBitmap can select it, and leaves this
    // method to delete it.
    HBITMAP bmp = part.release();
    DrawBitmap(dc, x, y, width, height, bmp, mask, maskColour, style, shadow, shadowX, shadowY, blurX, blurY,
               colour);
    DeleteObject(bmp);
}

// Tiles at the right and bottom are cut to fit: width 100 with 30-pixel tiles gives columns at 0,
// 30, 60 and 90, the last 10 wide.
void CGdiEffects::TileBitmap(HDC dc, int left, int top, int width, int height, HDC src, int srcX, int srcY,
                             int tileWidth, int tileHeight) {
    if (!dc || !src || tileWidth <= 0 || tileHeight <= 0) return;
    for (int y = 0; y < height; y += tileHeight)
        for (int x = 0; x < width; x += tileWidth)
            BitBlt(dc, left + x, top + y, std::min(tileWidth, width - x), std::min(tileHeight, height - y),
                   src, srcX, srcY, SRCCOPY);
}

namespace {
// Styles without a case, including 6, map to a solid pen. DrawRectangle and DrawLine make 6 a
// double line by drawing twice.
int penStyleOf(int style) {
    switch (style) {
        case 2:
            return PS_DASH;
        case 3:
            return PS_DOT;
        case 4:
            return PS_DASHDOT;
        case 5:
            return PS_DASHDOTDOT;
    }
    return PS_SOLID;
}
// Needs at least one point, as the first is read unconditionally. CreatePen keeps the dashed
// styles only for thin pens; above a width of 1 they come out solid.
void polyline(HDC dc, COLORREF c, int style, int width, std::initializer_list<POINT> pts) {
    HPEN pen = CreatePen(penStyleOf(style), width, c);
    HGDIOBJ old = SelectObject(dc, pen);
    auto it = pts.begin();
    MoveToEx(dc, it->x, it->y, nullptr);
    for (++it; it != pts.end(); ++it) LineTo(dc, it->x, it->y);
    SelectObject(dc, old);
    DeleteObject(pen);
}
}  // namespace

void CGdiEffects::DrawRectangle(HDC dc, int left, int top, int right, int bottom, COLORREF first,
                                COLORREF second, int penStyle, int penWidth) {
    if (!dc || penStyle == 0 || penWidth <= 0) return;
    int passes = penStyle == 6 ? 2 : 1;
    for (int p = 0; p < passes; ++p) {
        // The second pass of style 6 sits two pen widths further in, leaving a gap of one: width 2
        // insets it by 4.
        int in = p * 2 * penWidth;
        int l = left + in, t = top + in, r = right - in, b = bottom - in;
        // GDI centres a wide pen on its path, so moving the path in by half the width keeps the
        // stroke inside the rectangle.
        int h = penWidth / 2;
        polyline(dc, first, penStyle, penWidth,
                 {POINT{l + h, b - h}, POINT{l + h, t + h}, POINT{r - h, t + h}});
        polyline(dc, second, penStyle, penWidth,
                 {POINT{r - h, t + h}, POINT{r - h, b - h}, POINT{l + h, b - h}});
    }
}

void CGdiEffects::DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int penStyle,
                           int penWidth) {
    if (!dc || penStyle == 0 || penWidth <= 0) return;
    polyline(dc, colour, penStyle, penWidth, {POINT{x1, y1}, POINT{x2, y2}});
    if (penStyle == 6) {
        bool vertical = x1 == x2, horizontal = y1 == y2;
        // Shifts the second line sideways from the first: a horizontal line moves down and a
        // vertical one right, by 4 for a width of 2.
        int dx = horizontal ? 0 : 2 * penWidth, dy = vertical ? 0 : 2 * penWidth;
        polyline(dc, colour, penStyle, penWidth, {POINT{x1 + dx, y1 + dy}, POINT{x2 + dx, y2 + dy}});
    }
}

// An icon's hotspot is its centre, so doubling it gives the size: 16 gives 32. An odd size comes
// out one short. This does not hold for cursors, whose hotspot can be anywhere.
SIZE CGdiEffects::GetIconSize(HICON icon) {
    ICONINFO ii{};
    if (!GetIconInfo(icon, &ii)) return SIZE{0, 0};
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    return SIZE{static_cast<LONG>(ii.xHotspot * 2), static_cast<LONG>(ii.yHotspot * 2)};
}

SIZE CGdiEffects::GetBitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Returns a new icon that the caller must destroy, or null for an empty size or when the icon
// cannot be read or rebuilt.
HICON CGdiEffects::StretchIcon(HICON icon, int width, int height) {
    ICONINFO ii{};
    if (width <= 0 || height <= 0 || !GetIconInfo(icon, &ii)) return nullptr;
    ICONINFO out = ii;
    HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
    auto stretch = [&](HBITMAP src) -> HBITMAP {
        BITMAP bm{};
        if (!src || !GetObjectW(src, sizeof bm, &bm)) return nullptr;
        // Keeps the source's planes and depth, so the mask stays one-bit as an icon requires.
        HBITMAP dst = CreateBitmap(width, height, bm.bmPlanes, bm.bmBitsPixel, nullptr);
        HGDIOBJ os = SelectObject(s, src), od = SelectObject(d, dst);
        SetStretchBltMode(d, COLORONCOLOR);
        StretchBlt(d, 0, 0, width, height, s, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(s, os);
        SelectObject(d, od);
        return dst;
    };
    out.hbmMask = stretch(ii.hbmMask);
    // An icon without a colour bitmap gives null here, and that null is carried into the new icon.
    out.hbmColor = stretch(ii.hbmColor);
    DeleteDC(s);
    DeleteDC(d);
    out.xHotspot = static_cast<DWORD>(width / 2);
    out.yHotspot = static_cast<DWORD>(height / 2);
    HICON result = out.hbmMask ? CreateIconIndirect(&out) : nullptr;
    // CreateIconIndirect copies the bitmaps it is given, so the two from GetIconInfo and the two
    // stretched ones are all deleted here, whether or not it succeeded.
    for (HBITMAP b : {ii.hbmMask, ii.hbmColor, out.hbmMask, out.hbmColor})
        if (b) DeleteObject(b);
    return result;
}
