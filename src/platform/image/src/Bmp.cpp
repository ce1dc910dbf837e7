// BMP / DIB reading (1, 4, 8, 16, 24, 32 bit; RLE4/RLE8; bit fields) and writing (24/32 bit).
#include <algorithm>
#include <cstring>

#include "Codecs.h"

namespace dova::image::detail {
namespace {

// Reads BMP files and bare DIBs into a top-down BGRA Image, and writes an Image back as an
// uncompressed BMP. decodeBmp checks the file header and finds the pixels, then hands decodeDib
// one contiguous run of header, masks, palette and pixels; decodeDib relies on that order because
// it takes no pixel offset. It settles dimensions and data length before allocating, then fills
// the image through decodeRle or its own row loop, which uses Mask for bit fields. Both paths
// share one mapping from file row to image row.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// A colour channel's bit field, split into position and width: 0x03E0 gives shift 5 and bits 5.
struct Mask {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Mask(uint32_t m = 0) : mask(m) {
        // A zero mask has no set bit for the loop below to stop at, and shifting a 32-bit value by
        // 32 is undefined.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    // Scales the field to 0..255 with rounding, in 64 bits because a wide field times 255
    // overflows 32. A 5-bit 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. An empty mask
    // returns absent, which also avoids dividing by zero.
    uint8_t get(uint32_t v, uint8_t absent) const {
        if (!mask) return absent;
        const uint32_t x = (v & mask) >> shift;
        const uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return static_cast<uint8_t>((static_cast<uint64_t>(x) * 255 + maxv / 2) / maxv);
    }
};

// A delta code (4 bytes) moves at most 255 rows down and a run code (2 bytes) covers at most 255
// pixels, so RLE data of n bytes cannot reach more rows or columns than these. Reaching is not
// painting: deltas skip pixels, which are filled all the same, so the picture as a whole is paid for
// too, at what runs paint (a bitmap written as runs and line ends always is).
constexpr long long kRlePixelsPerByte = 128;
// The first row costs nothing, hence the 1 +. For example, 100 bytes allow at most 6401 rows and
// 12800 columns.
bool rleCanReach(std::size_t dataBytes, long long w, long long h) {
    const long long n = static_cast<long long>(dataBytes);
    return h <= 1 + n * 64 && w <= n * 128 && paidByData(w * h, dataBytes, kRlePixelsPerByte);
}

// Expands RLE data into palette colours in file (bottom-up) order; pixels the codes skip keep
// palette entry 0.
template <typename FileRow>
bool decodeRle(const uint8_t* p, std::size_t n, bool four, const std::vector<uint32_t>& pal,
               const FileRow& fileRow, int w, int h) {
    // The caller fills pal to 256 entries, so neither this nor any byte used as an index in put
    // can run past it.
    const uint32_t background = pal[0];
    // One row of background, copied to the others: sparse codes can declare a large bitmap.
    uint8_t* const first = fileRow(0);
    for (int x = 0; x < w; ++x)
        setPx(first + x * 4, (background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF, 255);
    for (int y = 1; y < h; ++y) std::memcpy(fileRow(y), first, static_cast<std::size_t>(w) * 4);
    int x = 0, y = 0;
    std::size_t i = 0;
    // Pixels outside the bitmap are dropped, but x still advances: a run that is too long is cut
    // at the right edge and does not wrap to the next row.
    auto put = [&](uint8_t v) {
        if (x < w && y < h) {
            const uint32_t c = pal[v];
            setPx(fileRow(y) + x * 4, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
        }
        ++x;
    };
    while (i + 1 < n) {
        const uint8_t count = p[i], val = p[i + 1];
        i += 2;
        if (count) {
            // In RLE4 the two nibbles of val alternate, high one first: count 5 with 0x12 paints
            // 1, 2, 1, 2, 1.
            for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? (val & 0x0F) : (val >> 4)) : val);
            continue;
        }
        if (val == 0) {  // end of line
            x = 0;
            ++y;
        } else if (val == 1) {  // end of bitmap
            return true;
        } else if (val == 2) {  // delta
            if (i + 1 >= n) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute run
            // Two RLE4 pixels share a byte, so an odd count rounds up.
            const std::size_t bytes = four ? (val + 1) / 2 : val;
            if (i + bytes > n) return false;
            for (int k = 0; k < val; ++k)
                put(four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
            // Absolute runs are padded to an even length: 5 RLE4 pixels take 3 bytes but advance i
            // by 4. This may step past n, which just ends the loop.
            i += (bytes + 1) & ~static_cast<std::size_t>(1);
        }
        // Only line ends and deltas change y, so runs can skip this test.
        if (y >= h) return true;
    }
    return y > 0;  // a bitmap missing its end marker still shows what was there
}

}  // namespace

// Each part is checked against n before it is read, and pos moves past it, so the pixel loop needs
// no bounds tests. Errors found before the allocation leave out untouched; an RLE failure empties
// it.
ImageError decodeDib(const uint8_t* d, std::size_t n, Image& out, bool icoMask) {
    // `d` points at the info header; palette and bits follow (bits offset given by caller below).
    if (n < 12) return ImageError::Corrupt;
    const uint32_t hsz = le32(d);
    long long w, h;
    int bpp;
    uint32_t comp = kBiRgb, clrUsed = 0;
    uint32_t rm = 0, gm = 0, bm = 0, am = 0;
    int palEntry = 4;
    // The 12-byte header has 16-bit dimensions, 3-byte palette entries and no compression field,
    // so comp and clrUsed stay 0.
    if (hsz == 12) {
        w = le16(d + 4);
        h = static_cast<int16_t>(le16(d + 6));
        bpp = le16(d + 10);
        palEntry = 3;
    } else if (hsz >= 40 && hsz <= 124) {
        if (n < hsz) return ImageError::Corrupt;
        w = static_cast<int32_t>(le32(d + 4));
        h = static_cast<int32_t>(le32(d + 8));
        bpp = le16(d + 14);
        comp = le32(d + 16);
        clrUsed = le32(d + 32);
        if (hsz >= 52) {
            rm = le32(d + 40);
            gm = le32(d + 44);
            bm = le32(d + 48);
        }
        if (hsz >= 56) am = le32(d + 52);
    } else {
        return ImageError::Unsupported;
    }
    std::size_t pos = hsz;
    if (comp == kBiBitfields || comp == kBiAlphaBitfields) {
        // Larger headers hold the masks inside themselves, already read above; only the 40-byte
        // one has them as extra bytes, which pos must skip.
        if (hsz == 40) {  // masks follow the header
            const std::size_t cnt = comp == kBiAlphaBitfields ? 4 : 3;
            if (n < pos + cnt * 4) return ImageError::Corrupt;
            rm = le32(d + pos);
            gm = le32(d + pos + 4);
            bm = le32(d + pos + 8);
            if (cnt == 4) am = le32(d + pos + 12);
            pos += cnt * 4;
        }
        if (bpp != 16 && bpp != 32) return ImageError::Unsupported;
    } else if (comp == kBiRle8) {
        if (bpp != 8) return ImageError::Corrupt;
    } else if (comp == kBiRle4) {
        if (bpp != 4) return ImageError::Corrupt;
    } else if (comp != kBiRgb) {
        return ImageError::Unsupported;
    }
    // Must be taken before h loses its sign.
    const bool topDown = h < 0;
    // h is 64-bit, so even -2147483648 can be negated.
    if (h < 0) h = -h;
    // An icon's height counts the colour rows and the mask rows together: a declared 64 means a
    // picture of 32.
    if (icoMask) h /= 2;
    if (w <= 0 || h <= 0) return ImageError::Corrupt;
    if (!sizeOk(w, h)) return ImageError::TooLarge;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return ImageError::Unsupported;

    // Palette
    std::vector<uint32_t> pal;
    if (bpp <= 8) {
        std::size_t cnt = clrUsed ? clrUsed : (1u << bpp);
        if (cnt > 256) return ImageError::Corrupt;
        if (n < pos + cnt * palEntry) return ImageError::Corrupt;
        // Always 256 entries, opaque black where the file gives none, so an index beyond a short
        // palette still reads valid memory.
        pal.assign(256, 0xFF000000u);
        for (std::size_t i = 0; i < cnt; ++i) {
            const uint8_t* e = d + pos + i * palEntry;
            pal[i] =
                0xFF000000u | (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
        }
        pos += cnt * palEntry;
    }
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const bool rle = comp == kBiRle8 || comp == kBiRle4;
    // Every size is checked against the bytes present before the pixels are allocated.
    const std::size_t rowBytes = ((static_cast<std::size_t>(W) * bpp + 31) / 32) * 4;
    if (rle) {
        // The pos test comes first in both branches because n - pos is unsigned and would wrap.
        // Dividing by rowBytes avoids a product that could overflow.
        if (pos >= n || !rleCanReach(n - pos, w, h)) return ImageError::Corrupt;
    } else if (n < pos || (n - pos) / rowBytes < static_cast<std::size_t>(H)) {
        return ImageError::Corrupt;
    }
    out = Image(W, H);
    if (!out.isValid()) return ImageError::TooLarge;
    auto dstRow = [&](int fileRow) { return out.row(topDown ? fileRow : H - 1 - fileRow); };

    if (rle) {
        if (!decodeRle(d + pos, n - pos, comp == kBiRle4, pal, dstRow, W, H)) {
            out.reset();
            return ImageError::Corrupt;
        }
        return ImageError::None;
    }

    Mask mr, mg, mb, ma;
    if (bpp == 16) {
        // Plain 16-bit pixels are 5-5-5. The top bit is ignored, and the zero alpha mask makes
        // them opaque.
        if (comp == kBiRgb) {
            rm = 0x7C00;
            gm = 0x03E0;
            bm = 0x001F;
            am = 0;
        }
        mr = Mask(rm), mg = Mask(gm), mb = Mask(bm), ma = Mask(am);
    } else if (bpp == 32 && comp != kBiRgb) {
        mr = Mask(rm), mg = Mask(gm), mb = Mask(bm), ma = Mask(am);
    }
    for (int y = 0; y < H; ++y) {
        const uint8_t* s = d + pos + y * rowBytes;
        uint8_t* r = dstRow(y);
        for (int x = 0; x < W; ++x) {
            uint8_t* p = r + x * 4;
            switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    const int perByte = 8 / bpp;
                    // The leftmost pixel sits in the highest bits: at 1 bpp x = 0 shifts by 7, at
                    // 4 bpp x = 1 shifts by 0.
                    const int shift = (perByte - 1 - x % perByte) * bpp;
                    const uint32_t c = pal[(s[x / perByte] >> shift) & ((1 << bpp) - 1)];
                    setPx(p, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
                    break;
                }
                case 16: {
                    const uint32_t v = le16(s + x * 2);
                    setPx(p, mr.get(v, 0), mg.get(v, 0), mb.get(v, 0), ma.get(v, 255));
                    break;
                }
                case 24:
                    setPx(p, s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255);
                    break;
                case 32:
                    if (comp == kBiRgb) {
                        // The fourth byte is kept as alpha exactly as stored, zero included.
                        setPx(p, s[x * 4 + 2], s[x * 4 + 1], s[x * 4], s[x * 4 + 3]);
                    } else {
                        const uint32_t v = le32(s + x * 4);
                        setPx(p, mr.get(v, 0), mg.get(v, 0), mb.get(v, 0), ma.get(v, 255));
                    }
                    break;
            }
        }
    }
    if (icoMask) {
        // The AND mask follows the colour rows (1 bit per pixel); 32-bit icons carry alpha already.
        const std::size_t maskPos = pos + rowBytes * H;
        const std::size_t maskRow = ((static_cast<std::size_t>(W) + 31) / 32) * 4;
        // A mask that is cut short is not an error: the icon simply stays opaque. A set bit clears
        // alpha only and leaves the colour.
        if (bpp < 32 && maskPos + maskRow * H <= n) {
            for (int y = 0; y < H; ++y) {
                const uint8_t* m = d + maskPos + y * maskRow;
                uint8_t* r = dstRow(y);
                for (int x = 0; x < W; ++x)
                    if ((m[x / 8] >> (7 - x % 8)) & 1) r[x * 4 + 3] = 0;
            }
        }
    }
    return ImageError::None;
}

ImageError decodeBmp(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 14 + 12 || d[0] != 'B' || d[1] != 'M') return ImageError::Corrupt;
    const uint32_t offBits = le32(d + 10);
    const uint8_t* dib = d + 14;
    const uint32_t hsz = le32(dib);
    // This and the length test below must precede the reads at dib + 14 and beyond, which a short
    // header would not cover.
    if (hsz != 12 && (hsz < 40 || hsz > 124)) return ImageError::Unsupported;
    if (n < 14 + static_cast<std::size_t>(hsz)) return ImageError::Corrupt;
    // Where the DIB reader expects the pixels: right after header, masks and palette.
    const int bpp = hsz == 12 ? le16(dib + 10) : le16(dib + 14);
    const uint32_t comp = hsz == 12 ? 0 : le32(dib + 16);
    // Must add up the same parts decodeDib skips with pos. With a 40-byte header, 8 bpp and
    // clrUsed 0 it is 40 + 256 * 4 = 1064, so pixels are expected at file offset 1078.
    std::size_t implied = hsz;
    if ((comp == kBiBitfields || comp == kBiAlphaBitfields) && hsz == 40)
        implied += comp == kBiAlphaBitfields ? 16 : 12;
    if (bpp <= 8 && bpp > 0) {
        const uint32_t clrUsed = hsz == 12 ? 0 : le32(dib + 32);
        if (clrUsed > 256) return ImageError::Corrupt;
        implied += static_cast<std::size_t>(clrUsed ? clrUsed : (1u << bpp)) * (hsz == 12 ? 3 : 4);
    }
    // An offset of 0 is taken to mean the pixels follow directly.
    if (offBits == 0 || offBits == 14 + implied) return decodeDib(dib, n - 14, out, false);
    // Refuses pixels that overlap the header or palette, and keeps both copies below inside the
    // file.
    if (offBits < 14 + implied || offBits > n || implied > n - 14) return ImageError::Corrupt;
    // A gap between palette and pixels: join header+palette with the pixels at offBits.
    std::vector<uint8_t> joined(dib, dib + implied);
    joined.insert(joined.end(), d + offBits, d + n);
    return decodeDib(joined.data(), joined.size(), out, false);
}

// On an error out keeps its old contents, since it is cleared only after both checks. At 24 bits
// alpha is dropped.
ImageError writeBmp(const Image& img, int bpp, std::vector<uint8_t>& out) {
    if (!img.isValid()) return ImageError::InvalidImage;
    if (bpp != 24 && bpp != 32) return ImageError::Unsupported;
    // For 3 pixels at 24 bits this gives 12: 9 bytes of colour and 3 of padding.
    const uint32_t rowBytes = ((static_cast<uint32_t>(img.width()) * bpp + 31) / 32) * 4;
    const uint32_t imageSize = rowBytes * img.height();
    out.clear();
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the pixel offset
    // written below.
    put32(out, 54 + imageSize);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, img.width());
    put32(out, img.height());  // bottom-up, the usual DIB order
    put16(out, 1);
    put16(out, bpp);
    put32(out, kBiRgb);
    put32(out, imageSize);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The image is top-down and the positive height declares bottom-up, so the last row goes
    // first.
    for (int y = img.height() - 1; y >= 0; --y) {
        const uint8_t* s = img.row(y);
        // Marks where the row begins, so the padding is counted per row and not from the start of
        // the file.
        const std::size_t start = out.size();
        for (int x = 0; x < img.width(); ++x, s += 4) {
            out.push_back(s[0]);
            out.push_back(s[1]);
            out.push_back(s[2]);
            if (bpp == 32) out.push_back(s[3]);
        }
        while (out.size() - start < rowBytes) out.push_back(0);
    }
    return ImageError::None;
}

}  // namespace dova::image::detail
