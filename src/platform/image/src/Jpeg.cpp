// JPEG reading and writing with libjpeg; library errors come back through longjmp into a failure result.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "Codecs.h"

namespace dova::image::detail {
namespace {

struct ErrorMgr {
    // Must stay the first member: libjpeg holds a pointer to this part, and onError casts it back
    // to the whole ErrorMgr.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp of decodeJpeg or
// writeJpeg, which then returns a nonzero value and takes the cleanup branch.
[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr) {}  // warnings stay quiet

// Work that must survive a longjmp lives here, not in locals of the function that calls setjmp.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    std::vector<uint8_t> rowBuf;
    // Starts as a failure, so each early return in decodeBody counts as Corrupt unless it sets
    // another result.
    ImageError result = ImageError::Corrupt;
};

// Runs the libjpeg calls in their required order and leaves the outcome in st.result; cleanup
// belongs to decodeJpeg. By the block test below, a Huffman-coded file of 1000 bytes may claim at
// most 1000 * 8 * 64 = 512000 pixels, so a 1000 x 1000 header is refused before the picture is
// allocated.
void decodeBody(DecodeState& st, const uint8_t* d, std::size_t n, Image& out) {
    jpeg_decompress_struct& ci = st.cinfo;
    jpeg_mem_src(&ci, d, static_cast<unsigned long>(n));
    if (jpeg_read_header(&ci, TRUE) != JPEG_HEADER_OK) return;
    if (!sizeOk(ci.image_width, ci.image_height)) {
        st.result = ImageError::TooLarge;
        return;
    }
    // Huffman-coded data spend at least one bit on every 8 x 8 block of the first component, so a
    // header claiming more blocks than the file has bits is damage (arithmetic coding has no such floor).
    if (!ci.arith_code &&
        static_cast<uint64_t>(ci.image_width) * ci.image_height > static_cast<uint64_t>(n) * 8 * 64)
        return;
    const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
    // Has to be set between reading the header and starting decompression. libjpeg does not
    // convert CMYK to RGB, so that case is fetched raw and converted below.
    ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&ci);
    out = Image(static_cast<int>(ci.output_width), static_cast<int>(ci.output_height));
    if (!out.isValid()) return;
    st.rowBuf.resize(static_cast<std::size_t>(ci.output_width) * 4);
    while (ci.output_scanline < ci.output_height) {
        const int y = static_cast<int>(ci.output_scanline);
        // In the ordinary case the library writes straight into the picture's row, whose byte
        // order already matches.
        JSAMPROW rowp = cmyk ? st.rowBuf.data() : out.row(y);
        if (jpeg_read_scanlines(&ci, &rowp, 1) != 1) return;
        if (cmyk) {
            // Adobe writes inverted CMYK.
            uint8_t* o = out.row(y);
            for (unsigned x = 0; x < ci.output_width; ++x) {
                const uint8_t* s = &st.rowBuf[x * 4];
                const unsigned k = s[3];
                // With inverted values 255 means no ink, so colour and black simply multiply: 200
                // with k = 128 gives 200 * 128 / 255 = 100.
                setPx(o + x * 4, static_cast<uint8_t>(s[0] * k / 255), static_cast<uint8_t>(s[1] * k / 255),
                      static_cast<uint8_t>(s[2] * k / 255), 255);
            }
        }
    }
    jpeg_finish_decompress(&ci);
    st.result = ImageError::None;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    std::vector<uint8_t> rowBuf;
    // libjpeg allocates this buffer itself; writeJpeg copies it and releases it with free.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    bool ok = false;
};

void encodeBody(EncodeState& st, const Image& img, int quality) {
    jpeg_compress_struct& ci = st.cinfo;
    jpeg_mem_dest(&ci, &st.mem, &st.memSize);
    ci.image_width = static_cast<JDIMENSION>(img.width());
    ci.image_height = static_cast<JDIMENSION>(img.height());
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    // Needs the input colour space set beforehand, and must precede jpeg_set_quality, whose tables
    // it would otherwise overwrite.
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, quality, TRUE);
    jpeg_start_compress(&ci, TRUE);
    st.rowBuf.resize(static_cast<std::size_t>(img.width()) * 3);
    while (ci.next_scanline < ci.image_height) {
        const uint8_t* s = img.row(static_cast<int>(ci.next_scanline));
        for (int x = 0; x < img.width(); ++x) {
            // Reorders blue, green, red to red, green, blue; alpha is dropped, not blended.
            st.rowBuf[x * 3] = s[x * 4 + 2];
            st.rowBuf[x * 3 + 1] = s[x * 4 + 1];
            st.rowBuf[x * 3 + 2] = s[x * 4];
        }
        JSAMPROW rowp = st.rowBuf.data();
        jpeg_write_scanlines(&ci, &rowp, 1);
    }
    jpeg_finish_compress(&ci);
    st.ok = true;
}

}  // namespace

ImageError decodeJpeg(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return ImageError::Corrupt;
    // make_unique zero-fills the state, so destroying the decompressor does no harm even if its
    // creation fails.
    auto st = std::make_unique<DecodeState>();
    // The error handlers are installed before the decompressor is created, because creation can
    // already report an error through them.
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = onError;
    st->err.pub.output_message = onMessage;
    if (setjmp(st->err.jump)) {
        jpeg_destroy_decompress(&st->cinfo);
        out.reset();
        return ImageError::Corrupt;
    }
    jpeg_create_decompress(&st->cinfo);
    try {
        decodeBody(*st, d, n, out);
    } catch (...) {
        // A C++ exception, for example from resizing the row buffer, bypasses the setjmp branch,
        // so the library's memory is released here before decodeAs receives the exception.
        jpeg_destroy_decompress(&st->cinfo);
        out.reset();
        throw;
    }
    jpeg_destroy_decompress(&st->cinfo);
    if (st->result != ImageError::None) out.reset();
    return st->result;
}

ImageError writeJpeg(const Image& img, int quality, std::vector<uint8_t>& out) {
    if (!img.isValid()) return ImageError::InvalidImage;
    // Out-of-range quality is clamped, not refused: 0 becomes 1 and 150 becomes 100.
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    auto st = std::make_unique<EncodeState>();
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = onError;
    st->err.pub.output_message = onMessage;
    if (setjmp(st->err.jump)) {
        jpeg_destroy_compress(&st->cinfo);
        free(st->mem);
        return ImageError::WriteFailed;
    }
    jpeg_create_compress(&st->cinfo);
    encodeBody(*st, img, quality);
    jpeg_destroy_compress(&st->cinfo);
    if (st->ok) out.assign(st->mem, st->mem + st->memSize);
    free(st->mem);
    return st->ok ? ImageError::None : ImageError::WriteFailed;
}

}  // namespace dova::image::detail
