// GIF reading with giflib: frames composed onto the logical screen with their delays.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "Codecs.h"

namespace dova::image::detail {
namespace {

struct MemReader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

int readMem(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<MemReader*>(gif->UserData);
    if (len <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->size - r->pos);
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

// Skips a chain of data sub-blocks; false when the data end inside it.
bool skipSubBlocks(const uint8_t* d, std::size_t n, std::size_t& pos) {
    while (pos < n) {
        const uint8_t len = d[pos++];
        if (len == 0) return true;
        pos += len;
    }
    return false;
}

// An LZW code of 12 bits at most gives a string of at most 4096 pixels.
constexpr long long kLzwPixelsPerByte = 4096;

// Walks the block structure before giflib reads it: the library allocates every frame's pixels
// from its descriptor, so the descriptors are held to the pixel caps (TooLarge) and each frame to
// what its data can paint (Corrupt) first.
ImageError framesWithinCaps(const uint8_t* d, std::size_t n) {
    std::size_t pos = 13;
    if (d[10] & 0x80) pos += 3u << ((d[10] & 7) + 1);
    long long total = 0;
    while (pos < n) {
        const uint8_t kind = d[pos++];
        if (kind == 0x21) {
            if (++pos > n || !skipSubBlocks(d, n, pos)) break;
        } else if (kind == 0x2C) {
            if (pos + 9 > n) break;
            const long long w = le16(d + pos + 4), h = le16(d + pos + 6);
            const uint8_t flags = d[pos + 8];
            if (w * h > kMaxImagePixels) return ImageError::TooLarge;
            total += w * h;
            if (total > kMaxAnimationPixels) return ImageError::TooLarge;
            pos += 9;
            if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
            const std::size_t data = std::min(pos + 1, n);
            const bool whole = ++pos <= n && skipSubBlocks(d, n, pos);  // LZW code size, then the data
            if (!paidByData(w * h, std::min(pos, n) - data, kLzwPixelsPerByte)) return ImageError::Corrupt;
            if (!whole) break;
        } else {
            break;  // trailer, or damage giflib will report
        }
    }
    return ImageError::None;
}

}  // namespace

ImageError decodeGif(const uint8_t* d, std::size_t n, std::vector<AnimationFrame>& frames, bool firstOnly) {
    frames.clear();
    if (n < 13 || std::memcmp(d, "GIF", 3) != 0) return ImageError::Corrupt;
    if (!sizeOk(le16(d + 6), le16(d + 8)) && le16(d + 6) && le16(d + 8)) return ImageError::TooLarge;
    if (const ImageError e = framesWithinCaps(d, n); e != ImageError::None) return e;
    MemReader reader{d, n, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, readMem, &err);
    if (!gif) return ImageError::Corrupt;
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};

    if (DGifSlurp(gif) != GIF_OK && gif->ImageCount == 0) return ImageError::Corrupt;
    // A slurp that failed part way keeps the frames it finished; the last one may be partial, so drop it.
    int count = gif->ImageCount;
    if (gif->Error != 0 && count > 0) --count;
    if (count <= 0) return ImageError::Corrupt;

    long long sw = gif->SWidth, sh = gif->SHeight;
    if (sw <= 0 || sh <= 0) {
        sw = gif->SavedImages[0].ImageDesc.Left + gif->SavedImages[0].ImageDesc.Width;
        sh = gif->SavedImages[0].ImageDesc.Top + gif->SavedImages[0].ImageDesc.Height;
    }
    if (!sizeOk(sw, sh)) return ImageError::TooLarge;
    if (!firstOnly && sw * sh * count > kMaxAnimationPixels) return ImageError::TooLarge;
    // Every frame kept is a whole screen: a screen far larger than its frames is paid for too.
    if (!paidByData(sw * sh * (firstOnly ? 1 : count), n, kLzwPixelsPerByte)) return ImageError::Corrupt;
    // A frame that cannot be drawn fails the file; found before the canvas is allocated, so a few
    // bytes declaring a large screen cost nothing.
    for (int i = 0; i < (firstOnly ? 1 : count); ++i) {
        const SavedImage& si = gif->SavedImages[i];
        const GifImageDesc& desc = si.ImageDesc;
        if (!(desc.ColorMap ? desc.ColorMap : gif->SColorMap) || !si.RasterBits || desc.Width <= 0 ||
            desc.Height <= 0)
            return ImageError::Corrupt;
    }
    Image canvas(static_cast<int>(sw), static_cast<int>(sh));  // starts transparent
    if (!canvas.isValid()) return ImageError::TooLarge;
    Image previous;

    for (int i = 0; i < count; ++i) {
        const SavedImage& si = gif->SavedImages[i];
        const GifImageDesc& desc = si.ImageDesc;
        const ColorMapObject* cmap = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;

        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= canvas.height()) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                if (cx < 0 || cx >= canvas.width()) continue;
                const int idx = si.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
                if (idx == gcb.TransparentColor) continue;
                if (idx >= cmap->ColorCount) continue;
                const GifColorType& c = cmap->Colors[idx];
                setPx(canvas.pixel(cx, cy), c.Red, c.Green, c.Blue, 255);
            }
        }
        frames.push_back({canvas, gcb.DelayTime * 10});
        if (firstOnly) break;

        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(canvas.height(), desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(canvas.width(), desc.Left + desc.Width);
                     ++x)
                    canvas.setArgb(x, y, 0);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && previous.isValid()) {
            canvas = previous;
        }
    }
    return ImageError::None;
}

}  // namespace dova::image::detail
