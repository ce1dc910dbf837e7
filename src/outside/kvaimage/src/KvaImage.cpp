// KVA_Image over platform/image: the picture is kept as BGRA, top row first.
#include "kvaimage/KvaImage.h"

#include <cstring>
#include <string>
#include <vector>

#include "image/Image.h"
#include "image/ImageIO.h"

namespace {

// Save and Encode share this setting, so a file and a memory buffer made from the same picture are
// compressed alike.
constexpr int kJpegQuality = 92;

using dova::image::Image;
using dova::image::ImageError;

// Methods that replace the picture build it in a local Image and move it into m_image only once
// every check has passed, which is what keeps the old pixels after a failure. The non-const
// operations end in ok() or fail(), so the stored text always matches the result just returned.
class KvaImageImpl final : public KVA_Image {
public:
    bool Load(const char* path) override {
        if (path == nullptr) return fail("no path");
        Image loaded;
        const ImageError e = dova::image::loadImage(path, loaded);
        if (e != ImageError::None) return fail(std::string(path) + ": " + dova::image::errorText(e));
        m_image = std::move(loaded);
        return ok();
    }

    bool LoadFromMemory(const unsigned char* bytes, std::size_t count) override {
        if (bytes == nullptr || count == 0) return fail("no image bytes");
        Image loaded;
        const ImageError e = dova::image::loadImageFromMemory(bytes, count, loaded);
        if (e != ImageError::None) return fail(std::string("image bytes: ") + dova::image::errorText(e));
        m_image = std::move(loaded);
        return ok();
    }

    bool Save(const char* path) override {
        if (path == nullptr) return fail("no path");
        if (!m_image.isValid()) return fail("empty image");
        const ImageError e = dova::image::saveJpeg(m_image, path, kJpegQuality);
        if (e != ImageError::None) return fail(std::string(path) + ": " + dova::image::errorText(e));
        return ok();
    }

    // The format is compared case-sensitively, so "jpg" is refused. The JPEG is built in a vector
    // first because its size is unknown until it is encoded; `dest` and `outSize` are touched only
    // after the capacity check.
    bool Encode(const char* format, unsigned char* dest, std::size_t capacity, int* outSize) override {
        if (format == nullptr || (std::strcmp(format, "JPG") != 0 && std::strcmp(format, "JPEG") != 0))
            return fail("unsupported encoding");
        if (dest == nullptr || outSize == nullptr) return fail("no destination");
        if (!m_image.isValid()) return fail("empty image");
        std::vector<uint8_t> bytes;
        const ImageError e = dova::image::encodeJpeg(m_image, kJpegQuality, bytes);
        if (e != ImageError::None) return fail(std::string("encode: ") + dova::image::errorText(e));
        if (bytes.size() > capacity) return fail("encoded image larger than the destination");
        std::memcpy(dest, bytes.data(), bytes.size());
        *outSize = static_cast<int>(bytes.size());
        return ok();
    }

    bool CopyRgb(unsigned char* dest) const override { return copyOut(dest, true); }
    bool CopyBgr(unsigned char* dest) const override { return copyOut(dest, false); }

    unsigned Width() const override { return static_cast<unsigned>(m_image.width()); }
    unsigned Height() const override { return static_cast<unsigned>(m_image.height()); }

    bool ConvertTo24() override {
        if (!m_image.isValid()) return fail("empty image");
        uint8_t* p = m_image.data();
        // Widening before the multiplication keeps the pixel count out of int arithmetic, here and
        // in the other loops.
        const std::size_t n = static_cast<std::size_t>(m_image.width()) * m_image.height();
        // Byte 3 of each 4-byte pixel is alpha. Storage stays at 4 bytes; the 24-bit layout
        // appears only when copyOut leaves that byte out.
        for (std::size_t i = 0; i < n; ++i) p[i * 4 + 3] = 255;
        return ok();
    }

    std::size_t PixelDataSize() const override {
        return static_cast<std::size_t>(m_image.width()) * m_image.height() * 3;
    }

    bool Resize(unsigned width, unsigned height) override {
        if (!m_image.isValid()) return fail("empty image");
        // The comparison is done unsigned, before the casts to int below, so a huge value cannot
        // turn into a negative side.
        if (width == 0 || height == 0 || width > static_cast<unsigned>(dova::image::kMaxImageSide) ||
            height > static_cast<unsigned>(dova::image::kMaxImageSide))
            return fail("bad size");
        Image scaled = dova::image::resample(m_image, static_cast<int>(width), static_cast<int>(height),
                                             dova::image::ResampleMode::Bilinear);
        if (!scaled.isValid()) return fail("resize failed");
        m_image = std::move(scaled);
        return ok();
    }

    bool IsValid() const override { return m_image.isValid(); }
    const char* LastError() const override { return m_error.c_str(); }

    // Fills the picture from packed 3-byte pixels, swapping the outer channels for RGB input
    // because storage is blue first. An RGB pixel 10,20,30 is stored as 30,20,10,255; the same
    // bytes given as BGR are stored as 10,20,30,255.
    bool setPixels(unsigned width, unsigned height, const unsigned char* pixels, bool rgb) {
        if (pixels == nullptr || width == 0 || height == 0 ||
            width > static_cast<unsigned>(dova::image::kMaxImageSide) ||
            height > static_cast<unsigned>(dova::image::kMaxImageSide))
            return fail("bad pixels");
        Image img(static_cast<int>(width), static_cast<int>(height));
        const std::size_t n = static_cast<std::size_t>(width) * height;
        uint8_t* d = img.data();
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* s = pixels + i * 3;
            d[i * 4 + 0] = rgb ? s[2] : s[0];
            d[i * 4 + 1] = s[1];
            d[i * 4 + 2] = rgb ? s[0] : s[2];
            d[i * 4 + 3] = 255;
        }
        m_image = std::move(img);
        return ok();
    }

private:
    // Serves both channel orders: stored 30,20,10,255 comes out as 10,20,30 for RGB and 30,20,10
    // for BGR. Being const, it cannot go through fail(), so a refusal returns false and leaves
    // LastError unchanged.
    bool copyOut(unsigned char* dest, bool rgb) const {
        if (dest == nullptr || !m_image.isValid()) return false;
        const std::size_t n = static_cast<std::size_t>(m_image.width()) * m_image.height();
        const uint8_t* s = m_image.data();
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char* d = dest + i * 3;
            d[0] = rgb ? s[i * 4 + 2] : s[i * 4 + 0];
            d[1] = s[i * 4 + 1];
            d[2] = rgb ? s[i * 4 + 0] : s[i * 4 + 2];
        }
        return true;
    }
    // Clears the text of an earlier failure, so LastError is empty after a success.
    bool ok() {
        m_error.clear();
        return true;
    }
    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(std::string text) {
        m_error = std::move(text);
        return false;
    }

    Image m_image;
    std::string m_error;
};

}  // namespace

// The caller owns the result of each of the three factories and releases it with DeleteKVAImage.
KVA_Image* CreateKVAImage() {
    return new KvaImageImpl();
}

// The result of Load is not passed on: the caller gets an object even when the file did not open,
// and finds the reason in LastError.
KVA_Image* CreateKVAImage(const char* path) {
    auto* img = new KvaImageImpl();
    img->Load(path);
    return img;
}

// An unknown format never reaches setPixels, so that image is empty with no error text, whereas
// null pixels or a bad size leave "bad pixels" in LastError.
KVA_Image* CreateKVAImage(unsigned width, unsigned height, const unsigned char* pixels, const char* format) {
    auto* img = new KvaImageImpl();
    if (format != nullptr && (std::strcmp(format, "RGB") == 0 || std::strcmp(format, "BGR") == 0))
        img->setPixels(width, height, pixels, std::strcmp(format, "RGB") == 0);
    return img;
}

void DeleteKVAImage(KVA_Image* image) {
    delete image;
}
