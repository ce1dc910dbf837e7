// PCX reading: 1-bit (mono or 4 planes), 8-bit with 256-colour palette, 24-bit as 3 planes.
#include "Codecs.h"

namespace dova::image::detail {

ImageError decodePcx(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 128 || d[0] != 0x0A || d[2] != 1) return ImageError::Corrupt;
    const int bits = d[3];
    const int xmin = le16(d + 4), ymin = le16(d + 6), xmax = le16(d + 8), ymax = le16(d + 10);
    const int planes = d[65];
    const int bpl = le16(d + 66);
    const int w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (w <= 0 || h <= 0) return ImageError::Corrupt;
    if (!sizeOk(w, h)) return ImageError::TooLarge;
    const bool kind1 = bits == 1 && (planes == 1 || planes == 3 || planes == 4);
    const bool kind8 = bits == 8 && (planes == 1 || planes == 3 || planes == 4);
    if (!kind1 && !kind8) return ImageError::Unsupported;
    if (bpl * 8 < w * bits) return ImageError::Corrupt;

    const std::size_t lineBytes = static_cast<std::size_t>(bpl) * planes;
    std::vector<uint8_t> line(lineBytes);
    std::size_t pos = 128;
    std::vector<uint8_t> decoded(lineBytes * h);
    std::size_t outPos = 0;
    while (outPos < decoded.size()) {
        if (pos >= n) return ImageError::Corrupt;
        uint8_t b = d[pos++];
        int run = 1;
        if ((b & 0xC0) == 0xC0) {
            run = b & 0x3F;
            if (pos >= n) return ImageError::Corrupt;
            b = d[pos++];
        }
        for (int k = 0; k < run && outPos < decoded.size(); ++k) decoded[outPos++] = b;
    }
    // 256-colour palette sits in the last 769 bytes after a 0x0C marker.
    std::vector<uint32_t> pal(256, 0xFF000000u);
    if (kind8 && planes == 1) {
        if (n < 769 || d[n - 769] != 0x0C) return ImageError::Corrupt;
        const uint8_t* p = d + n - 768;
        for (int i = 0; i < 256; ++i)
            pal[i] = 0xFF000000u | (static_cast<uint32_t>(p[i * 3]) << 16) |
                     (static_cast<uint32_t>(p[i * 3 + 1]) << 8) | p[i * 3 + 2];
    } else if (kind1) {
        for (int i = 0; i < 16; ++i)
            pal[i] = 0xFF000000u | (static_cast<uint32_t>(d[16 + i * 3]) << 16) |
                     (static_cast<uint32_t>(d[17 + i * 3]) << 8) | d[18 + i * 3];
        if (planes == 1) {
            pal[0] = 0xFF000000u;
            pal[1] = 0xFFFFFFFFu;
        }
    }
    out = Image(w, h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* l = decoded.data() + lineBytes * y;
        uint8_t* r = out.row(y);
        for (int x = 0; x < w; ++x) {
            if (kind8 && planes == 1) {
                const uint32_t c = pal[l[x]];
                setPx(r + x * 4, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
            } else if (kind8) {
                setPx(r + x * 4, l[x], l[bpl + x], l[2 * bpl + x], planes == 4 ? l[3 * bpl + x] : 255);
            } else {
                int idx = 0;
                for (int p = 0; p < planes; ++p) idx |= ((l[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p;
                const uint32_t c = pal[idx];
                setPx(r + x * 4, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
            }
        }
    }
    return ImageError::None;
}

}  // namespace dova::image::detail
