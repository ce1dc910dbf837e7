// The image library the face builder calls: open, convert to 24-bit colour,
// resize, copy pixels out, encode and save. Stands in for the outside library
// of the same maker, over platform/image.
// Every operation reports its result (true on success); a failed operation
// leaves the image as it was and keeps a text of what went wrong in
// `LastError`. Not thread-safe per image; separate images are independent.
#pragma once

#include <cstddef>

class KVA_Image {
public:
    virtual ~KVA_Image() = default;

    // Replaces the picture with the file's (any format platform/image reads).
    // Relative paths resolve against the application root.
    virtual bool Load(const char* path) = 0;
    // Replaces the picture with the encoded bytes (JPEG from face and object files).
    virtual bool LoadFromMemory(const unsigned char* bytes, std::size_t count) = 0;
    // Writes the picture as JPEG (the only format the callers save), through a
    // temporary file renamed over the target.
    virtual bool Save(const char* path) = 0;
    // Encodes as `format` ("JPG") into `dest`, which holds `capacity` bytes; the
    // byte count goes to `outSize`. Fails, writing nothing, when the encoded
    // picture does not fit.
    virtual bool Encode(const char* format, unsigned char* dest, std::size_t capacity, int* outSize) = 0;
    // Width x height pixels, 3 bytes each, first row first, no padding:
    // R,G,B order and B,G,R order. `dest` holds `PixelDataSize()` bytes.
    virtual bool CopyRgb(unsigned char* dest) const = 0;
    virtual bool CopyBgr(unsigned char* dest) const = 0;
    virtual unsigned Width() const = 0;
    virtual unsigned Height() const = 0;
    // Makes the pixels opaque 24-bit colour (alpha dropped).
    virtual bool ConvertTo24() = 0;
    // Bytes that CopyRgb/CopyBgr write: width x height x 3 (0 when empty).
    virtual std::size_t PixelDataSize() const = 0;
    // Scales the picture to width x height with bilinear filtering.
    virtual bool Resize(unsigned width, unsigned height) = 0;
    virtual bool IsValid() const = 0;
    virtual const char* LastError() const = 0;
};

// An empty image, to be filled by Load or LoadFromMemory.
KVA_Image* CreateKVAImage();
// An image opened from a file; IsValid() tells whether it opened.
KVA_Image* CreateKVAImage(const char* path);
// An image over width x height pixels of 3 bytes; `format` "RGB" or "BGR".
// Null pixels or an unknown format give an empty image.
KVA_Image* CreateKVAImage(unsigned width, unsigned height, const unsigned char* pixels, const char* format);
void DeleteKVAImage(KVA_Image* image);
