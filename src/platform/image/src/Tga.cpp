// TGA reading: colour-mapped, true-colour and grey, raw or RLE; 8/15/16/24/32 bit.
#include "Codecs.h"

namespace dova::image::detail {

// Turns the bytes of a TGA file into an Image. The header is checked first, then the colour map if
// there is one, and the Image is allocated once the declared size has passed both the size limit
// and a test against the bytes present. From there pos walks the input and i counts pixels in file
// order: toArgb turns the bytes at pos into a colour, through the palette, as grey or through
// decodeColor, and store places it and advances i. Running out of input just ends the loop, and
// the final count decides between success and Corrupt.
ImageError decodeTga(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 18) return ImageError::Corrupt;
    const uint8_t idLen = d[0], cmapType = d[1], type = d[2];
    const int cmapFirst = le16(d + 3), cmapLen = le16(d + 5), cmapBits = d[7];
    const int w = le16(d + 12), h = le16(d + 14), bpp = d[16], desc = d[17];
    const bool rle = type >= 9 && type <= 11;
    // RLE types lie 8 above their raw forms, so 9, 10 and 11 become 1 (colour-mapped), 2 (true
    // colour) and 3 (grey).
    const int base = rle ? type - 8 : type;
    if (base < 1 || base > 3 || cmapType > 1) return ImageError::Corrupt;
    if (w == 0 || h == 0) return ImageError::Corrupt;
    if (base == 1 && (cmapType != 1 || (bpp != 8 && bpp != 16))) return ImageError::Corrupt;
    if (base == 2 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return ImageError::Corrupt;
    if (base == 3 && bpp != 8 && bpp != 16) return ImageError::Corrupt;
    std::size_t pos = 18 + idLen;
    std::vector<uint32_t> pal;
    const int attrBits = desc & 0x0F;
    auto decodeColor = [&](const uint8_t* p, int bits) -> uint32_t {
        switch (bits) {
            case 15:
            case 16: {
                const int v = le16(p);
                // Scales 5 bits to 8 with rounding down: 31 gives 255, 16 gives 131.
                const uint32_t r = ((v >> 10) & 31) * 255 / 31, g = ((v >> 5) & 31) * 255 / 31,
                               b = (v & 31) * 255 / 31;
                const uint32_t a = (bits == 16 && attrBits >= 1) ? ((v & 0x8000) ? 255 : 0) : 255;
                return (a << 24) | (r << 16) | (g << 8) | b;
            }
            case 24:
                return 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[1]) << 8) | p[0];
            case 32:
                return (static_cast<uint32_t>(attrBits ? p[3] : 255) << 24) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
        return 0xFF000000u;
    };
    if (cmapType == 1) {
        if (cmapBits != 15 && cmapBits != 16 && cmapBits != 24 && cmapBits != 32) return ImageError::Corrupt;
        const int eb = (cmapBits + 7) / 8;
        if (pos + static_cast<std::size_t>(cmapLen) * eb > n) return ImageError::Corrupt;
        // Entries below cmapFirst stay opaque black, so pixel values index pal directly without
        // subtracting cmapFirst.
        pal.assign(static_cast<std::size_t>(cmapFirst) + cmapLen, 0xFF000000u);
        for (int i = 0; i < cmapLen; ++i) pal[cmapFirst + i] = decodeColor(d + pos + i * eb, cmapBits);
        pos += static_cast<std::size_t>(cmapLen) * eb;
    }
    if (!sizeOk(w, h)) return ImageError::TooLarge;
    // The pixel count must be reachable from the bytes present: raw pixels take pb bytes each, an
    // RLE packet of 1 + pb bytes gives at most 128 pixels.
    const int pb = (bpp + 7) / 8;
    const std::size_t total = static_cast<std::size_t>(w) * h;
    const std::size_t dataBytes = n > pos ? n - pos : 0;
    // With 10 data bytes and 3-byte pixels, RLE allows 10 / 4 * 128 = 256 pixels and raw data
    // allows 3.
    if (rle ? total > dataBytes / (1 + pb) * 128 : total > dataBytes / pb) return ImageError::Corrupt;
    out = Image(w, h);
    if (!out.isValid()) return ImageError::TooLarge;
    auto toArgb = [&](const uint8_t* p) -> uint32_t {
        if (base == 1) {
            const unsigned idx = pb == 1 ? p[0] : le16(p);
            return idx < pal.size() ? pal[idx] : 0xFF000000u;
        }
        if (base == 3) {
            const uint32_t g = p[0];
            const uint32_t a = (pb == 2 && attrBits) ? p[1] : 255;
            return (a << 24) | (g << 16) | (g << 8) | g;
        }
        return decodeColor(p, bpp);
    };
    const bool topDown = (desc & 0x20) != 0;
    const bool rightToLeft = (desc & 0x10) != 0;
    std::size_t i = 0;
    auto store = [&](uint32_t c) {
        const int fx = static_cast<int>(i % w), fy = static_cast<int>(i / w);
        // Without the top-down bit the first file row is the bottom one: in a 4x3 image i = 5 is
        // fx 1, fy 1, and i = 0 lands at (0, 2).
        out.setArgb(rightToLeft ? w - 1 - fx : fx, topDown ? fy : h - 1 - fy, c);
        ++i;
    };
    while (i < total) {
        if (!rle) {
            if (pos + pb > n) break;
            store(toArgb(d + pos));
            pos += pb;
            continue;
        }
        if (pos >= n) break;
        const uint8_t hdr = d[pos++];
        const int cnt = (hdr & 0x7F) + 1;
        if (hdr & 0x80) {
            if (pos + pb > n) break;
            const uint32_t c = toArgb(d + pos);
            pos += pb;
            for (int k = 0; k < cnt && i < total; ++k) store(c);
        } else {
            for (int k = 0; k < cnt && i < total; ++k) {
                // Leaves just the packet loop. Fewer than pb bytes remain, so the outer loop uses
                // them up without storing another pixel.
                if (pos + pb > n) break;
                store(toArgb(d + pos));
                pos += pb;
            }
        }
    }
    if (i < total) {
        out.reset();
        return ImageError::Corrupt;
    }
    return ImageError::None;
}

}  // namespace dova::image::detail
