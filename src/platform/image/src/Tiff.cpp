// TIFF reading with libtiff from memory (first directory), through its RGBA interface.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Codecs.h"

namespace dova::image::detail {
namespace {

// Decodes the first directory of a TIFF held in memory. libtiff reaches the bytes through the
// callbacks below, which share a MemFile as their handle: a view that doesn't own the data, plus a
// read position. decodeTiff opens the file, rejects sizes that are too large or that the stored
// data could not fill, and then takes one of two paths. Plain 8-bit RGB(A) is copied scanline by
// scanline; the rest goes through libtiff's RGBA raster, where premultiplied colours are divided
// back by alpha.
struct MemFile {
    const uint8_t* data;
    toff_t size;
    toff_t pos;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t len) {
    auto* f = static_cast<MemFile*>(h);
    // A seek may have left pos beyond the end, and toff_t is unsigned, so this test must come
    // before size - pos is computed. With size 100 and pos 96, a request for 10 bytes then returns
    // 4.
    if (len <= 0 || f->pos >= f->size) return 0;
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(len), f->size - f->pos);
    std::memcpy(buf, f->data + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? f->pos : f->size);
    // No clamping here; readProc handles a position past the end. A negative offset arrives as a
    // huge unsigned value and wraps to the right place: 100 plus the unsigned form of -4 is 96.
    f->pos = base + off;
    return f->pos;
}
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t h) {
    return static_cast<MemFile*>(h)->size;
}
// Zero tells libtiff that no mapping is available, so it reads through readProc.
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

void quiet() {
    static std::once_flag once;
    // The handlers are global to libtiff, so this silences its messages for the whole process.
    // Failures still show in the return values.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Largest output per stored byte of the codecs whose ratio is bounded: a PackBits run of 2 bytes
// gives 128, a 12-bit LZW code at most a 4096-byte string, deflate about 1032; 0 means unbounded.
uint64_t maxExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 128;
        case COMPRESSION_LZW:
            return 4096;
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return 1032;
        default:
            return 0;
    }
}

// True when the stored strips or tiles could hold the image the header declares.
bool dataCanFill(TIFF* tif, uint32_t w, uint32_t h, std::size_t fileBytes) {
    uint16_t compression = COMPRESSION_NONE, bits = 1, spp = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    const uint64_t ratio = maxExpansion(compression);
    // Without a known bound there is nothing to compare, so the image passes here and is left to
    // the decoder.
    if (ratio == 0) return true;
    // The array belongs to libtiff and must not be freed here.
    uint64_t* counts = nullptr;
    const uint32_t blocks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (!TIFFGetField(tif, TIFFIsTiled(tif) ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !counts)
        return false;
    uint64_t stored = 0;
    for (uint32_t i = 0; i < blocks && stored < fileBytes; ++i) stored += counts[i];
    // Byte counts come from the file and may claim more than it holds, so the sum is capped at the
    // file size.
    stored = std::min<uint64_t>(stored, fileBytes);
    // Rows are rounded up to whole bytes: 9x7 with 4 samples of 8 bits needs 36 * 7 = 252 bytes,
    // which LZW could reach from a single stored byte.
    const uint64_t needed =
        (static_cast<uint64_t>(w) * std::max<uint16_t>(spp, 1) * std::max<uint16_t>(bits, 1) + 7) / 8 * h;
    return needed <= stored * ratio;
}

}  // namespace

ImageError decodeTiff(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 8) return ImageError::Corrupt;
    quiet();
    MemFile f{d, static_cast<toff_t>(n), 0};
    // libtiff keeps &f as its handle, so f must outlive tif; each return below this check closes
    // tif first. The "m" in the mode turns off memory mapping.
    TIFF* tif = TIFFClientOpen("memory", "rm", &f, readProc, writeProc, seekProc, closeProc, sizeProc,
                               mapProc, unmapProc);
    if (!tif) return ImageError::Corrupt;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (!sizeOk(w, h)) {
        TIFFClose(tif);
        // A dimension tag that is absent leaves its 0, which counts as damage rather than as an
        // oversized image.
        return w && h ? ImageError::TooLarge : ImageError::Corrupt;
    }
    if (!dataCanFill(tif, w, h, n)) {
        TIFFClose(tif);
        return ImageError::Corrupt;
    }
    // The RGBA interface premultiplies unassociated alpha; note it to undo that below.
    bool unassociated = false;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // extra points into libtiff's own storage, so the answer is kept in a bool before the handle
    // is closed.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra)
        unassociated = extra[0] == EXTRASAMPLE_UNASSALPHA;

    // Plain 8-bit RGB(A) strips are read directly, keeping straight alpha exact.
    uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG,
             orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Under these conditions a pixel is spp consecutive bytes in display order. The scanline size
    // test keeps line[x * spp] and the samples after it inside the buffer for x up to w - 1.
    if (bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG &&
        (spp == 3 || spp == 4) && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif) &&
        TIFFScanlineSize(tif) >= static_cast<tmsize_t>(w) * spp) {
        std::vector<uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        out = Image(static_cast<int>(w), static_cast<int>(h));
        if (!out.isValid()) {
            TIFFClose(tif);
            return ImageError::TooLarge;
        }
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are read in ascending order, since libtiff can't jump freely between rows of
            // compressed strips.
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
                TIFFClose(tif);
                out.reset();
                return ImageError::Corrupt;
            }
            uint8_t* r = out.row(static_cast<int>(y));
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* s = &line[x * spp];
                setPx(r + x * 4, s[0], s[1], s[2], spp == 4 ? s[3] : 255);
            }
        }
        TIFFClose(tif);
        return ImageError::None;
    }

    std::vector<uint32_t> raster(static_cast<std::size_t>(w) * h);
    // Asking for top-left puts the top row first, matching the copy below; libtiff's plain RGBA
    // call starts at the bottom. The final 0 lets it continue past blocks it can't decode.
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return ImageError::Corrupt;
    out = Image(static_cast<int>(w), static_cast<int>(h));
    if (!out.isValid()) return ImageError::TooLarge;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* r = out.row(static_cast<int>(y));
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = raster[static_cast<std::size_t>(y) * w + x];
            uint8_t red = TIFFGetR(v), green = TIFFGetG(v), blue = TIFFGetB(v);
            const uint8_t a = TIFFGetA(v);
            // Alpha 0 would divide by zero and has no colour left to recover; at 255
            // premultiplying changed nothing.
            if (unassociated && a != 0 && a != 255) {
                // Adding a / 2 rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199.
                // The cap matters when a colour exceeds its alpha, as 129 at 128 would give 257.
                red = static_cast<uint8_t>(std::min(255, (red * 255 + a / 2) / a));
                green = static_cast<uint8_t>(std::min(255, (green * 255 + a / 2) / a));
                blue = static_cast<uint8_t>(std::min(255, (blue * 255 + a / 2) / a));
            }
            setPx(r + x * 4, red, green, blue, a);
        }
    }
    return ImageError::None;
}

}  // namespace dova::image::detail
