// PNG files of top-down 0xAARRGGBB pixels through libpng.
#include <png.h>

#include <cstdio>
#include <memory>

#include "gdi/GdiSurface.h"

namespace dova::gdi {

// The image goes to a ".tmp" sibling that is renamed over the target only once it is complete, so
// a failed write leaves an existing file at path as it was.
bool writePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height,
              bool opaque) {
    // The cast makes the product size_t, so large dimensions do not overflow int. Surplus pixels
    // are accepted and ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) return false;
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero. The one
    // cleanup branch therefore serves both failed creation and errors raised by the png calls
    // below.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // Bytes are written in R, G, B, A order whatever the host byte order: 0x80FF4020
            // becomes FF 40 20 80, or FF 40 20 FF when opaque is set.
            row[x * 4] = (p >> 16) & 255;
            row[x * 4 + 1] = (p >> 8) & 255;
            row[x * 4 + 2] = p & 255;
            row[x * 4 + 3] = opaque ? 255 : (p >> 24) & 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only here. It has to succeed
    // before the rename.
    bool ok = std::fclose(f) == 0;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Width and height are assigned only on success, while pixels may already have been resized when
// decoding fails.
bool readPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // B, G, R, A bytes read as 0xAARRGGBB in a little-endian 32-bit word, so libpng can decode
    // straight into the vector.
    img.format = PNG_FORMAT_BGRA;
    if (img.width == 0 || img.height == 0 || img.width > 32768 || img.height > 32768) {
        png_image_free(&img);
        return false;
    }
    pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
    // A row stride of 0 asks libpng for tightly packed rows, which matches the width * height
    // vector.
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    return true;
}

}  // namespace dova::gdi
