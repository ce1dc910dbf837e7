/*
 * Produces bitmaps at a requested size in two ways: scaling an existing GDI bitmap by area
 * averaging, and drawing a placeholder picture with text. Scaling computes the source shares of
 * the target columns and of the target rows separately, then multiplies the two for each pixel
 * pair, so one table per axis serves the whole picture. Both entry points refuse sides outside 1
 * to kMaxSide before allocating anything, and report failure by a null handle or an empty image.
 * The handle that scaling returns is a new one for the caller to delete; the source bitmap stays
 * the caller's.
 */
#include "shell/Bitmaps.h"

#include <vector>

#include "gdi/Gdi.h"
#include "gdi/GdiSurface.h"

namespace {

constexpr double kIgnoredShare = 0.0001;
constexpr int kMaxSide = 16384;

struct Share {
    int source;
    double weight;
};

// For each target pixel of a side scaled from `from` to `to` pixels: the
// source pixels it takes and their shares. In units where a source pixel is
// `to` long and a target pixel `from` long, a share is the overlap / `from`
// (a source pixel inside a shrunk target gives to/from; an enlarged target
// inside one source pixel takes 1).
std::vector<std::vector<Share>> sharesFor(int from, int to) {
    // Example for 3 to 2 pixels: target 0 covers units 0 to 3, so it takes 2/3 of source 0 and 1/3
    // of source 1; target 1 takes 1/3 of source 1 and 2/3 of source 2. The weights of one target
    // add up to 1, apart from rounding and the slivers dropped below kIgnoredShare.
    std::vector<std::vector<Share>> shares(static_cast<size_t>(to));
    const long long L = from, N = to;
    for (long long t = 0; t < N; ++t) {
        const long long t0 = t * L, t1 = t0 + L;
        for (long long s = t0 / N; s < L && s * N < t1; ++s) {
            long long overlap = std::min(t1, (s + 1) * N) - std::max(t0, s * N);
            double w = static_cast<double>(overlap) / static_cast<double>(L);
            if (overlap > 0 && w > kIgnoredShare)
                shares[static_cast<size_t>(t)].push_back({static_cast<int>(s), w});
        }
    }
    return shares;
}

// Needs a positive width and height. The source's top byte is not read and the result's is 0, so
// alpha does not survive scaling.
HBITMAP resample(HBITMAP source, int width, int height) {
    std::vector<std::uint32_t> src;
    int sw = 0, sh = 0;
    if (!dova::gdi::readSurface(source, src, sw, sh) || sw <= 0 || sh <= 0) return nullptr;
    const auto cols = sharesFor(sw, width), rows = sharesFor(sh, height);
    std::vector<std::uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (const Share& ry : rows[static_cast<size_t>(y)])
                for (const Share& cx : cols[static_cast<size_t>(x)]) {
                    std::uint32_t p = src[static_cast<size_t>(ry.source) * static_cast<size_t>(sw) +
                                          static_cast<size_t>(cx.source)];
                    double w = ry.weight * cx.weight;
                    r += w * ((p >> 16) & 0xFF);
                    g += w * ((p >> 8) & 0xFF);
                    b += w * (p & 0xFF);
                }
            // Rounding in the weights can push a sum slightly above 255; without the limit it
            // would spill into the neighbouring channel when shifted. Fractions are cut off, not
            // rounded.
            auto cut = [](double v) { return static_cast<std::uint32_t>(v > 255.0 ? 255.0 : v); };
            out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                (cut(r) << 16) | (cut(g) << 8) | cut(b);
        }
    HBITMAP result = dova::gdi::createSurface(width, height);
    if (result && !dova::gdi::writeSurface(result, 0, 0, out.data(), width, height)) {
        DeleteObject(result);
        return nullptr;
    }
    return result;
}

}  // namespace

HBITMAP scaleBitmap(HBITMAP source, int width, int height) {
    BITMAP bm{};
    if (!source || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        !GetObjectW(source, sizeof bm, &bm))
        return nullptr;
    // A negative bmHeight counts by its size, so the comparisons below see real dimensions.
    const int ow = bm.bmWidth, oh = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    HBITMAP first = nullptr;
    // When one side shrinks and the other grows, the shrinking is done first: 100x50 to 50x100
    // goes through 50x50. In the other cases, or if this pass fails, a single direct pass does the
    // work.
    if (width < ow && height > oh)
        first = resample(source, width, oh);
    else if (width > ow && height < oh)
        first = resample(source, ow, height);
    if (!first) return resample(source, width, height);
    HBITMAP result = resample(first, width, height);
    DeleteObject(first);
    return result;
}

dova::image::Image makeNoThumbnailBitmap(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
    HBITMAP surface = dova::gdi::createSurface(width, height);
    if (!surface) return {};
    HDC dc = dova::gdi::createSurfaceDC(surface, POINT{0, 0}, {RECT{0, 0, width, height}});
    RECT all{0, 0, width, height};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &all, black);
    DeleteObject(black);
    // The text height follows the picture: 120 pixels high gives a 20-pixel font.
    HFONT font = CreateFontW(height / 6, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT text{2, width / 2, width, height};
    DrawTextW(dc, L"NO\nTHUMBNAIL", -1, &text, DT_LEFT | DT_NOCLIP | DT_NOPREFIX);
    // The font must leave the DC before it is deleted, since GDI does not delete an object that is
    // still selected.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    dova::image::Image image;
    // If reading back fails, the image stays empty and the surface is still released below.
    if (dova::gdi::readSurface(surface, pixels, w, h)) {
        image = dova::image::Image(w, h);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = image.row(y);
            for (int x = 0; x < w; ++x) {
                std::uint32_t p =
                    pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                // Bytes go out in the order blue, green, red, alpha, with alpha forced opaque
                // whatever the surface's top byte holds.
                row[4 * x + 0] = static_cast<std::uint8_t>(p & 0xFF);
                row[4 * x + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
                row[4 * x + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
                row[4 * x + 3] = 0xFF;
            }
        }
    }
    DeleteObject(surface);
    return image;
}
