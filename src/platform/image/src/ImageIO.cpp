/*
 * Loads and saves pictures by choosing a codec, running it and turning every outcome into an
 * ImageError. A load reads the whole file into memory, takes the caller's format or the extension
 * as a hint, and falls back on the leading bytes when the hint is absent or its decoder fails.
 * Decoders run inside wrappers that catch standard exceptions and empty the output on failure, so
 * callers do not see half-decoded pictures. Saving runs the other way: the picture is encoded
 * completely in memory, and only a successful result is handed to the atomic file write.
 */
#include "image/ImageIO.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "Codecs.h"
#include "base/Path.h"

namespace dova::image {
namespace {

std::string lowerExt(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a directory: "a.b/file" has no extension, while
    // "dir/PIC.JPG" gives "jpg".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string e(path.substr(dot + 1));
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Files go through the path layer (Windows separators, case-insensitive matching).
bool readFile(const std::string& path, std::vector<uint8_t>& data) {
    // Exceptions from the path layer or from memory running out become a plain false, which the
    // loaders report as FileNotFound.
    try {
        if (!dova::fileExists(path)) return false;
        std::string bytes;
        if (!dova::readFile(path, bytes)) return false;
        data.assign(bytes.begin(), bytes.end());
        return true;
    } catch (const std::exception&) {
        data.clear();
        return false;
    }
}

// Plain dispatch without protection; decodeAs is the caller that adds the exception handling and
// the reset.
ImageError decodeWith(ImageFormat fmt, const uint8_t* d, std::size_t n, Image& out) {
    using namespace detail;
    switch (fmt) {
        case ImageFormat::Bmp:
            return decodeBmp(d, n, out);
        case ImageFormat::Gif: {
            std::vector<AnimationFrame> frames;
            // Asks for the first frame only, so the rest are not composed. On success decodeGif
            // has pushed at least one frame, which makes front() valid.
            const ImageError e = decodeGif(d, n, frames, true);
            if (e == ImageError::None) out = std::move(frames.front().image);
            return e;
        }
        case ImageFormat::Jpeg:
            return decodeJpeg(d, n, out);
        case ImageFormat::Png:
            return decodePng(d, n, out);
        case ImageFormat::Tiff:
            return decodeTiff(d, n, out);
        case ImageFormat::Ico:
            return decodeIco(d, n, out);
        case ImageFormat::Tga:
            return decodeTga(d, n, out);
        case ImageFormat::Pcx:
            return decodePcx(d, n, out);
        case ImageFormat::Unknown:
            break;
    }
    return ImageError::UnknownFormat;
}

// The decoders check every size against the data before allocating; memory running out anyway (a
// process limit) is still a failure result, never an exception out of the layer.
ImageError decodeAs(ImageFormat fmt, const uint8_t* d, std::size_t n, Image& out) {
    try {
        const ImageError e = decodeWith(fmt, d, n, out);
        // A decoder may fail after filling part of the picture, so the output is emptied here for
        // every format.
        if (e != ImageError::None) out.reset();
        return e;
    } catch (const std::bad_alloc&) {
        out.reset();
        return ImageError::TooLarge;
    } catch (const std::exception&) {
        out.reset();
        return ImageError::Corrupt;
    }
}

// The counterpart of decodeAs for whole animations. decodeGif appends frames as it composes them,
// so an exception part way would otherwise leave the earlier ones in the list.
ImageError decodeFrames(const uint8_t* d, std::size_t n, std::vector<AnimationFrame>& frames) {
    try {
        const ImageError e = detail::decodeGif(d, n, frames, false);
        if (e != ImageError::None) frames.clear();
        return e;
    } catch (const std::bad_alloc&) {
        frames.clear();
        return ImageError::TooLarge;
    } catch (const std::exception&) {
        frames.clear();
        return ImageError::Corrupt;
    }
}

// Runs an encoder and turns any standard exception into WriteFailed with an empty buffer. An error
// code returned by the encoder itself passes through unchanged.
template <typename Encode>
ImageError encodeSafely(std::vector<uint8_t>& out, Encode encode) {
    try {
        return encode();
    } catch (const std::exception&) {
        out.clear();
        return ImageError::WriteFailed;
    }
}

ImageError writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The view only borrows the bytes, which the caller keeps alive until the write returns.
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return dova::writeFileAtomic(path, view) ? ImageError::None : ImageError::WriteFailed;
}

}  // namespace

// Returns string literals, so the caller must not free them. The text after the switch serves
// values outside the enumeration.
const char* errorText(ImageError e) {
    switch (e) {
        case ImageError::None:
            return "no error";
        case ImageError::FileNotFound:
            return "file not found or unreadable";
        case ImageError::UnknownFormat:
            return "unknown image format";
        case ImageError::Corrupt:
            return "corrupt or truncated image data";
        case ImageError::Unsupported:
            return "unsupported image variant";
        case ImageError::TooLarge:
            return "image too large";
        case ImageError::WriteFailed:
            return "image could not be written";
        case ImageError::InvalidImage:
            return "empty image";
    }
    return "unknown error";
}

const char* formatName(ImageFormat f) {
    switch (f) {
        case ImageFormat::Bmp:
            return "BMP";
        case ImageFormat::Gif:
            return "GIF";
        case ImageFormat::Jpeg:
            return "JPEG";
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Tiff:
            return "TIFF";
        case ImageFormat::Ico:
            return "ICO";
        case ImageFormat::Tga:
            return "TGA";
        case ImageFormat::Pcx:
            return "PCX";
        case ImageFormat::Unknown:
            break;
    }
    return "unknown";
}

// Judges by the name alone and never opens the file. The text must contain a dot: "bmp" by itself
// gives Unknown, ".bmp" gives Bmp.
ImageFormat formatFromExtension(std::string_view path) {
    const std::string e = lowerExt(path);
    if (e == "bmp" || e == "dib") return ImageFormat::Bmp;
    if (e == "gif") return ImageFormat::Gif;
    if (e == "jpg" || e == "jpeg" || e == "jpe") return ImageFormat::Jpeg;
    if (e == "png") return ImageFormat::Png;
    if (e == "tif" || e == "tiff") return ImageFormat::Tiff;
    if (e == "ico") return ImageFormat::Ico;
    if (e == "tga") return ImageFormat::Tga;
    if (e == "pcx") return ImageFormat::Pcx;
    return ImageFormat::Unknown;
}

// Each test checks the length before it reads, so short input falls through to Unknown. TGA has no
// test here and is therefore reached only through an extension or an explicit format.
ImageFormat formatFromMagic(const uint8_t* d, std::size_t n) {
    if (!d) return ImageFormat::Unknown;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return ImageFormat::Gif;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return ImageFormat::Tiff;
    // Zeros and a small number are a weak signature, so the entry count must also be nonzero: 00
    // 00 01 00 02 00 passes as an icon file with two entries.
    if (n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && (d[4] | d[5]) != 0)
        return ImageFormat::Ico;
    if (n >= 4 && d[0] == 0x0A && d[1] <= 5 && d[2] == 1 && (d[3] == 1 || d[3] == 8)) return ImageFormat::Pcx;
    return ImageFormat::Unknown;
}

ImageError loadImageFromMemory(const uint8_t* data, std::size_t size, Image& out, ImageFormat format) {
    out.reset();
    if (!data || size == 0) return ImageError::Corrupt;
    const ImageFormat magic = formatFromMagic(data, size);
    // A format given by the caller goes first; the detected one only fills the gap. Data with
    // neither, such as TGA without a hint, ends as UnknownFormat.
    if (format == ImageFormat::Unknown) format = magic;
    if (format == ImageFormat::Unknown) return ImageError::UnknownFormat;
    ImageError e = decodeAs(format, data, size, out);
    // A PNG named photo.jpg arrives here with format Jpeg, fails in that decoder, and is decoded
    // again as PNG. When both formats are the same, a second attempt could only repeat the
    // failure.
    if (e != ImageError::None && magic != ImageFormat::Unknown && magic != format) {
        // The content names another format than the caller: trust the content.
        const ImageError e2 = decodeAs(magic, data, size, out);
        if (e2 == ImageError::None) return e2;
    }
    if (e != ImageError::None) out.reset();
    // If the second attempt failed too, the error of the first one is reported.
    return e;
}

ImageError loadImage(const std::string& path, Image& out, ImageFormat format) {
    out.reset();
    std::vector<uint8_t> data;
    if (!readFile(path, data)) return ImageError::FileNotFound;
    // The extension is a hint, used only when the caller named no format; loadImageFromMemory can
    // still overrule it by content.
    if (format == ImageFormat::Unknown) format = formatFromExtension(path);
    return loadImageFromMemory(data.data(), data.size(), out, format);
}

// Only data with a GIF signature can give several frames; any other format becomes a single frame
// with delay 0. A damaged GIF returns its error and is not retried as a still picture.
ImageError loadAnimationFromMemory(const uint8_t* data, std::size_t size,
                                   std::vector<AnimationFrame>& frames) {
    frames.clear();
    if (!data || size == 0) return ImageError::Corrupt;
    if (formatFromMagic(data, size) == ImageFormat::Gif) return decodeFrames(data, size, frames);
    Image img;
    const ImageError e = loadImageFromMemory(data, size, img);
    if (e == ImageError::None) frames.push_back({std::move(img), 0});
    return e;
}

ImageError loadAnimation(const std::string& path, std::vector<AnimationFrame>& frames) {
    frames.clear();
    std::vector<uint8_t> data;
    if (!readFile(path, data)) return ImageError::FileNotFound;
    if (formatFromMagic(data.data(), data.size()) == ImageFormat::Gif)
        return decodeFrames(data.data(), data.size(), frames);
    Image img;
    // Unlike the memory variant, this passes the extension on, so formats without a signature test
    // can still load as one frame.
    const ImageError e = loadImageFromMemory(data.data(), data.size(), img, formatFromExtension(path));
    if (e == ImageError::None) frames.push_back({std::move(img), 0});
    return e;
}

// The lambda captures by reference, which holds because encodeSafely calls it before returning.
ImageError encodeJpeg(const Image& img, int quality, std::vector<uint8_t>& out) {
    return encodeSafely(out, [&] { return detail::writeJpeg(img, quality, out); });
}
ImageError encodePng(const Image& img, std::vector<uint8_t>& out) {
    return encodeSafely(out, [&] { return detail::writePng(img, out); });
}
ImageError encodeBmp(const Image& img, int bpp, std::vector<uint8_t>& out) {
    return encodeSafely(out, [&] { return detail::writeBmp(img, bpp, out); });
}

// The file is written only after encoding has succeeded, so a failed encode leaves an existing
// file at that path untouched. savePng and saveBmp follow the same order.
ImageError saveJpeg(const Image& img, const std::string& path, int quality) {
    std::vector<uint8_t> bytes;
    const ImageError e = encodeJpeg(img, quality, bytes);
    return e == ImageError::None ? writeAtomically(path, bytes) : e;
}

ImageError savePng(const Image& img, const std::string& path) {
    std::vector<uint8_t> bytes;
    const ImageError e = encodePng(img, bytes);
    return e == ImageError::None ? writeAtomically(path, bytes) : e;
}

ImageError saveBmp(const Image& img, const std::string& path, int bpp) {
    std::vector<uint8_t> bytes;
    const ImageError e = encodeBmp(img, bpp, bytes);
    return e == ImageError::None ? writeAtomically(path, bytes) : e;
}

// The extension selects the encoder, and jpegQuality matters only for JPEG. Formats that can be
// read but not written here, such as GIF or TIFF, return UnknownFormat before anything is encoded.
ImageError saveImage(const Image& img, const std::string& path, int jpegQuality) {
    switch (formatFromExtension(path)) {
        case ImageFormat::Jpeg:
            return saveJpeg(img, path, jpegQuality);
        case ImageFormat::Png:
            return savePng(img, path);
        case ImageFormat::Bmp:
            return saveBmp(img, path);
        default:
            return ImageError::UnknownFormat;
    }
}

}  // namespace dova::image
