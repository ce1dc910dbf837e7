// Loading and saving images: BMP, GIF, JPEG, PNG, TIFF, ICO, TGA, PCX in; JPEG, PNG, BMP out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/Image.h"

namespace dova::image {

enum class ImageFormat { Unknown, Bmp, Gif, Jpeg, Png, Tiff, Ico, Tga, Pcx };

enum class ImageError {
    None,
    FileNotFound,   // missing or unreadable file
    UnknownFormat,  // neither the extension nor the content names a format we read
    Corrupt,        // truncated or malformed data
    Unsupported,    // a valid file using a variant we do not read
    TooLarge,       // dimensions over kMaxImageSide / kMaxImagePixels
    WriteFailed,    // the output could not be written
    InvalidImage,   // saving or converting an empty image
};

const char* errorText(ImageError e);
const char* formatName(ImageFormat f);

// Format named by the file's extension (case-insensitive): .bmp .dib .gif .jpg .jpeg .jpe .png
// .tif .tiff .ico .tga .pcx; Unknown otherwise.
ImageFormat formatFromExtension(std::string_view path);
// Format recognised from the leading bytes. TGA has no magic and is never returned.
ImageFormat formatFromMagic(const uint8_t* data, std::size_t size);

// Loads the first image of a file. With format Unknown the extension decides, then the content.
// A known format whose data do not decode falls back to the content's own magic (a .jpg holding a PNG
// still loads). On failure `out` is left empty.
ImageError loadImage(const std::string& path, Image& out, ImageFormat format = ImageFormat::Unknown);
ImageError loadImageFromMemory(const uint8_t* data, std::size_t size, Image& out,
                               ImageFormat format = ImageFormat::Unknown);

// Every frame of an animated GIF, composed onto the logical screen (disposal honoured).
// Single-image files of other formats give one frame with delay 0.
struct AnimationFrame {
    Image image;
    int delayMs = 0;
};
ImageError loadAnimation(const std::string& path, std::vector<AnimationFrame>& frames);
ImageError loadAnimationFromMemory(const uint8_t* data, std::size_t size,
                                   std::vector<AnimationFrame>& frames);

// Encoders into memory. JPEG quality is clamped to 1..100; alpha is dropped for JPEG and 24-bit BMP.
ImageError encodeJpeg(const Image& img, int quality, std::vector<uint8_t>& out);
ImageError encodePng(const Image& img, std::vector<uint8_t>& out);
ImageError encodeBmp(const Image& img, int bitsPerPixel, std::vector<uint8_t>& out);  // 24 or 32

// Savers write a temporary file beside the target and rename it over, so a failed save never
// leaves a half-written file in place of a good one.
ImageError saveJpeg(const Image& img, const std::string& path, int quality = 90);
ImageError savePng(const Image& img, const std::string& path);
ImageError saveBmp(const Image& img, const std::string& path, int bitsPerPixel = 24);
// Chooses the encoder from the extension (.jpg/.jpeg/.png/.bmp); others give UnknownFormat.
ImageError saveImage(const Image& img, const std::string& path, int jpegQuality = 90);

}  // namespace dova::image
