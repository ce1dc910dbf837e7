// Per-format decoders and encoders behind ImageIO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/Image.h"
#include "image/ImageIO.h"

namespace dova::image::detail {

ImageError decodeBmp(const uint8_t* d, std::size_t n, Image& out);
// A DIB without file header (as inside ICO); `icoMask` treats the height as doubled with an AND mask.
ImageError decodeDib(const uint8_t* d, std::size_t n, Image& out, bool icoMask);
ImageError decodeGif(const uint8_t* d, std::size_t n, std::vector<AnimationFrame>& frames, bool firstOnly);
ImageError decodeJpeg(const uint8_t* d, std::size_t n, Image& out);
ImageError decodePng(const uint8_t* d, std::size_t n, Image& out);
ImageError decodeTiff(const uint8_t* d, std::size_t n, Image& out);
ImageError decodeIco(const uint8_t* d, std::size_t n, Image& out);
ImageError decodeTga(const uint8_t* d, std::size_t n, Image& out);
ImageError decodePcx(const uint8_t* d, std::size_t n, Image& out);

ImageError writeJpeg(const Image& img, int quality, std::vector<uint8_t>& out);
ImageError writePng(const Image& img, std::vector<uint8_t>& out);
ImageError writeBmp(const Image& img, int bpp, std::vector<uint8_t>& out);

inline bool sizeOk(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}
// What a picture costs is its pixels: every one is written and its memory touched, and fresh memory
// is the slow part (a 12-Mpixel picture's 48 MB took a second and more to fault in on a loaded
// machine). A format whose codes may leave pixels unpainted (RLE deltas, a GIF screen larger than
// its frames) could declare a large picture in a few bytes, so beyond a small picture any size it
// declares must be paid for by its data: at most pixelsPerByte pixels for each byte present.
constexpr long long kFreePixels = 1024LL * 1024;
inline bool paidByData(long long pixels, std::size_t dataBytes, long long pixelsPerByte) {
    return pixels <= kFreePixels || pixels / pixelsPerByte <= static_cast<long long>(dataBytes);
}
inline uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
inline void setPx(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

}  // namespace dova::image::detail
