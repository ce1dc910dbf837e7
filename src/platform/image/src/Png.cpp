// PNG reading and writing through libpng's simplified interface, which keeps its own error jump
// internally and reports failure as a result.
#include <png.h>

#include "Codecs.h"

namespace dova::image::detail {
namespace {
constexpr uint64_t kMaxInflateRatio = 1032;
}

ImageError decodePng(const uint8_t* d, std::size_t n, Image& out) {
    if (n < 8 || png_sig_cmp(d, 0, 8) != 0) return ImageError::Corrupt;
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, d, n)) {
        png_image_free(&im);
        return ImageError::Corrupt;
    }
    if (!sizeOk(im.width, im.height)) {
        png_image_free(&im);
        return ImageError::TooLarge;
    }
    // Deflate gives at most about 1032 bytes per stored byte, and every row holds at least one filter
    // byte and one bit per pixel: a header claiming more than the file could inflate to is damage.
    const uint64_t minRaw = (static_cast<uint64_t>(im.width) + 7) / 8 * im.height + im.height;
    if (minRaw > static_cast<uint64_t>(n) * kMaxInflateRatio) {
        png_image_free(&im);
        return ImageError::Corrupt;
    }
    im.format = PNG_FORMAT_BGRA;  // 8-bit sRGB: straight (not premultiplied) alpha
    out = Image(static_cast<int>(im.width), static_cast<int>(im.height));
    if (!out.isValid() || !png_image_finish_read(&im, nullptr, out.data(), out.stride(), nullptr)) {
        png_image_free(&im);
        out.reset();
        return ImageError::Corrupt;
    }
    png_image_free(&im);
    return ImageError::None;
}

ImageError writePng(const Image& img, std::vector<uint8_t>& out) {
    if (!img.isValid()) return ImageError::InvalidImage;
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = static_cast<png_uint_32>(img.width());
    im.height = static_cast<png_uint_32>(img.height());
    im.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&im, nullptr, &size, 0, img.data(), img.stride(), nullptr) || size == 0) {
        png_image_free(&im);
        return ImageError::WriteFailed;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&im, out.data(), &size, 0, img.data(), img.stride(), nullptr)) {
        png_image_free(&im);
        out.clear();
        return ImageError::WriteFailed;
    }
    out.resize(size);
    png_image_free(&im);
    return ImageError::None;
}

}  // namespace dova::image::detail
