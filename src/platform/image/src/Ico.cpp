// ICO reading: the largest (then deepest) entry, stored as a DIB with AND mask or as PNG.
#include <cstring>

#include "Codecs.h"

namespace dova::image::detail {

// Walks the directory once to choose an entry, then hands that entry's bytes to decodePng or
// decodeDib.
ImageError decodeIco(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 6 || le16(d) != 0 || (le16(d + 2) != 1 && le16(d + 2) != 2)) return ImageError::Corrupt;
    const int count = le16(d + 4);
    if (count == 0 || n < 6 + static_cast<std::size_t>(count) * 16) return ImageError::Corrupt;
    int best = -1;
    long long bestArea = -1;
    int bestBpp = -1;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = d + 6 + i * 16;
        // Width and height are single bytes, so a stored 0 stands for 256.
        const long long w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const int bpp = le16(e + 6);
        const uint32_t size = le32(e + 8), off = le32(e + 12);
        // The offset is tested first so that n - off cannot wrap below zero. Entries that fail are
        // passed over, and the file is Corrupt only if none remains.
        if (off >= n || size > n - off || size < 12) continue;
        // With 32 x 32 at 8 bpp followed by 32 x 32 at 32 bpp, the areas tie at 1024 and the
        // second wins.
        if (w * h > bestArea || (w * h == bestArea && bpp > bestBpp)) {
            best = i;
            bestArea = w * h;
            bestBpp = bpp;
        }
    }
    if (best < 0) return ImageError::Corrupt;
    const uint8_t* e = d + 6 + best * 16;
    const uint8_t* p = d + le32(e + 12);
    const std::size_t size = le32(e + 8);
    if (size >= 8 && std::memcmp(p, "\x89PNG", 4) == 0) return decodePng(p, size, out);
    return decodeDib(p, size, out, true);
}

}  // namespace dova::image::detail
