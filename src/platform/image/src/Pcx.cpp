// PCX reading: 1-bit (mono or 4 planes), 8-bit with 256-colour palette, 24-bit as 3 planes.
#include "Codecs.h"

namespace dova::image::detail {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kPaletteBytes = 769;  // 0x0C marker + 256 RGB entries at the end of the file
// One run byte and one value byte give at most 63 bytes, so no line data can outgrow this ratio.
constexpr std::size_t kMaxRunExpansion = 32;
// Writers pad each plane's line to an even length; a few pad to four bytes.
constexpr int kMaxLinePadding = 4;

// Expands the RLE stream one line at a time; runs may continue into the next line.
class RunReader {
public:
    RunReader(const uint8_t* d, std::size_t n, std::size_t pos) : m_d(d), m_n(n), m_pos(pos) {}

    bool readLine(uint8_t* line, std::size_t bytes) {
        std::size_t i = 0;
        while (i < bytes) {
            if (m_runLeft == 0) {
                if (m_pos >= m_n) return false;
                uint8_t b = m_d[m_pos++];
                m_runLeft = 1;
                if ((b & 0xC0) == 0xC0) {
                    m_runLeft = b & 0x3F;
                    if (m_pos >= m_n) return false;
                    b = m_d[m_pos++];
                }
                m_value = b;
                continue;
            }
            line[i++] = m_value;
            --m_runLeft;
        }
        return true;
    }

private:
    const uint8_t* m_d;
    std::size_t m_n;
    std::size_t m_pos;
    int m_runLeft = 0;
    uint8_t m_value = 0;
};

}  // namespace

ImageError decodePcx(const uint8_t* d, std::size_t n, Image& out) {
    if (n < kHeaderBytes || d[0] != 0x0A || d[2] != 1) return ImageError::Corrupt;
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
    const int minBpl = (w * bits + 7) / 8;
    if (bpl < minBpl || bpl > minBpl + kMaxLinePadding) return ImageError::Corrupt;
    const bool paletted8 = kind8 && planes == 1;
    if (paletted8 && (n < kHeaderBytes + kPaletteBytes || d[n - kPaletteBytes] != 0x0C))
        return ImageError::Corrupt;

    // The header's line size and height must be reachable from the bytes present.
    const std::size_t lineBytes = static_cast<std::size_t>(bpl) * planes;
    const std::size_t dataBytes = n - kHeaderBytes - (paletted8 ? kPaletteBytes : 0);
    if (lineBytes * static_cast<std::size_t>(h) > dataBytes * kMaxRunExpansion) return ImageError::Corrupt;

    std::vector<uint32_t> pal(256, 0xFF000000u);
    if (paletted8) {
        const uint8_t* p = d + n - kPaletteBytes + 1;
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
    if (!out.isValid()) return ImageError::TooLarge;
    std::vector<uint8_t> line(lineBytes);
    const uint8_t* l = line.data();
    RunReader runs(d, n, kHeaderBytes);
    for (int y = 0; y < h; ++y) {
        if (!runs.readLine(line.data(), lineBytes)) {
            out.reset();
            return ImageError::Corrupt;
        }
        uint8_t* r = out.row(y);
        for (int x = 0; x < w; ++x) {
            if (paletted8) {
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
