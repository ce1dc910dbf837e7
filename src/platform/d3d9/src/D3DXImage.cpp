// D3DX image functions over the image layer: information, textures and
// surfaces from files or memory (with colour key and filtering), and saving.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Objects.h"
#include "base/Path.h"
#include "d3d9/RefCounted.h"
#include "d3d9/d3dx9.h"
#include "image/ImageIO.h"

using namespace dova::d3d9impl;
namespace img = dova::image;

namespace {

// Maps the image layer's format to the D3DX one reported in D3DXIMAGE_INFO. A format without a
// case here, including Unknown, is reported as BMP, so callers get a valid enum value in every
// case.
D3DXIMAGE_FILEFORMAT fileFormatOf(img::ImageFormat f) {
    switch (f) {
        case img::ImageFormat::Jpeg:
            return D3DXIFF_JPG;
        case img::ImageFormat::Png:
            return D3DXIFF_PNG;
        case img::ImageFormat::Tga:
            return D3DXIFF_TGA;
        default:
            return D3DXIFF_BMP;
    }
}

// Carries the decoded pixels together with the info block that finishDecode derives from them. The
// info stays zeroed until decoding has succeeded.
struct Decoded {
    img::Image image;
    D3DXIMAGE_INFO info{};
};

// Turns the image layer's result into an HRESULT and fills d.info on success. A missing file gets
// its own code, while other load errors and an invalid image share D3DXERR_INVALIDDATA. The public
// functions copy info out after success, so a failed call leaves the caller's block alone.
HRESULT finishDecode(img::ImageError err, img::ImageFormat fmt, Decoded& d) {
    if (err == img::ImageError::FileNotFound) return D3DERR_NOTAVAILABLE;
    if (err != img::ImageError::None || !d.image.isValid()) return D3DXERR_INVALIDDATA;
    d.info.Width = UINT(d.image.width());
    d.info.Height = UINT(d.image.height());
    d.info.Depth = 1;
    d.info.MipLevels = 1;
    // The format reflects whether the decoded image has alpha, not the bit depth stored in the
    // file. textureFromDecoded relies on this when it picks a texture format by itself.
    d.info.Format = d.image.hasAlpha() ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    d.info.ResourceType = D3DRTYPE_TEXTURE;
    d.info.ImageFileFormat = fileFormatOf(fmt);
    return D3D_OK;
}

// Loads the image, then settles its file format in two steps: the extension gives a first guess,
// and the leading bytes replace it if they are recognised. A PNG file named a.jpg is therefore
// reported as PNG.
HRESULT decodeFile(LPCSTR file, Decoded& d) {
    if (!file || !*file) return D3DERR_INVALIDCALL;
    img::ImageError err = img::loadImage(file, d.image);
    img::ImageFormat fmt = img::formatFromExtension(file);
    if (err == img::ImageError::None) {
        // The content decides the reported file format when it names one.
        FILE* f = dova::openFile(file, "rb");
        // Failing to reopen the file is not an error, because the pixels are already loaded; the
        // guess from the extension then stands.
        if (f) {
            uint8_t head[16] = {};
            // A file shorter than 16 bytes gives a smaller n, and passing n on tells the check how
            // many bytes are real.
            size_t n = std::fread(head, 1, sizeof(head), f);
            std::fclose(f);
            img::ImageFormat m = img::formatFromMagic(head, n);
            // Unknown must not overwrite the guess, or a format without a recognised signature
            // would end up reported as BMP.
            if (m != img::ImageFormat::Unknown) fmt = m;
        }
    }
    return finishDecode(err, fmt, d);
}

HRESULT decodeMemory(LPCVOID data, UINT size, Decoded& d) {
    if (!data || size == 0) return D3DERR_INVALIDCALL;
    auto* bytes = static_cast<const uint8_t*>(data);
    img::ImageError err = img::loadImageFromMemory(bytes, size, d.image);
    // Memory has no file name to fall back on, so unrecognised leading bytes leave Unknown, which
    // fileFormatOf reports as BMP.
    return finishDecode(err, img::formatFromMagic(bytes, size), d);
}

// 0xAARRGGBB source pixels of a rectangle.
struct ArgbImage {
    // px holds w * h values, row after row without padding, so pixel (x, y) is at y * w + x.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

// Copies a rectangle of the decoded image, or all of it when srcRect is null. Rectangles reaching
// outside are trimmed here, whereas the functions that read surfaces reject them.
ArgbImage fromImage(const img::Image& im, const RECT* srcRect) {
    RECT r = srcRect ? *srcRect : RECT{0, 0, im.width(), im.height()};
    // Each far edge is clamped against the already clamped near edge, so width and height cannot
    // become negative. For an image 100 wide, left 120 and right 150 both become 100; the empty
    // result is then refused by writeToSurface.
    r.left = std::clamp<LONG>(r.left, 0, im.width());
    r.right = std::clamp<LONG>(r.right, r.left, im.width());
    r.top = std::clamp<LONG>(r.top, 0, im.height());
    r.bottom = std::clamp<LONG>(r.bottom, r.top, im.height());
    ArgbImage a;
    a.w = r.right - r.left;
    a.h = r.bottom - r.top;
    a.px.resize(size_t(a.w) * size_t(a.h));
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) a.px[size_t(y) * a.w + x] = im.argb(r.left + x, r.top + y);
    return a;
}

// Scales src into a w x h block with the D3DX filter and writes it into the
// destination surface rectangle, applying the colour key to source pixels.
HRESULT writeToSurface(SurfaceImpl* dst, const RECT* destRect, ArgbImage src, DWORD filter,
                       D3DCOLOR colorKey) {
    // The colour format test comes first because the pixels are stored through writeARGB, which
    // needs a format it can encode.
    if (!dst || isDepthFormat(dst->m_format) || !isColorFormat(dst->m_format)) return D3DERR_INVALIDCALL;
    if (src.w <= 0 || src.h <= 0) return D3DERR_INVALIDCALL;
    RECT d = destRect ? *destRect : RECT{0, 0, LONG(dst->m_width), LONG(dst->m_height)};
    // A destination rectangle must lie fully inside the surface and cover at least one pixel; it
    // is not trimmed. The row arithmetic below depends on this.
    if (d.left < 0 || d.top < 0 || d.right > LONG(dst->m_width) || d.bottom > LONG(dst->m_height) ||
        d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    // A key of 0 means no keying. The comparison includes alpha, so 0xFFFF00FF matches opaque
    // magenta but not a half transparent one. Keying runs before scaling, so filtered edges blend
    // towards transparent black instead of the key colour. src is this function's own copy, so
    // changing it is harmless to the caller.
    if (colorKey != 0)
        for (auto& p : src.px)
            if (p == colorKey) p = 0;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // The low byte selects the filter kind and higher flag bits are dropped. D3DX_DEFAULT has to
    // be tested first, since masking it would give 0xFF. Kinds other than NONE and POINT share the
    // four-pixel blend below.
    DWORD kind = (filter == D3DX_DEFAULT) ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
    const bool nearest = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    // The device mutex is held for the whole write, so other code that takes it cannot see a
    // half-written surface.
    std::lock_guard<std::recursive_mutex> lock(dst->m_device->m_mutex);
    for (int y = 0; y < dh; ++y) {
        uint8_t* row = dst->row(UINT(d.top + y)) + size_t(d.left) * dst->m_bpp;
        for (int x = 0; x < dw; ++x) {
            uint32_t c;
            // Equal sizes copy pixel for pixel whatever the filter, which keeps an unscaled load
            // exact.
            if (dw == src.w && dh == src.h) {
                c = src.px[size_t(y) * src.w + x];
            } else if (kind == D3DX_FILTER_NONE) {
                // No filter: the top-left part is copied, the rest stays black.
                c = (x < src.w && y < src.h) ? src.px[size_t(y) * src.w + x] : 0;
            } else if (nearest) {
                // Samples at the centre of the destination pixel. Shrinking 4 pixels to 2 gives x
                // = 0 -> 0.5 * 4 / 2 = 1 and x = 1 -> 3. The min guards against float rounding
                // reaching src.w.
                int sx = std::min(src.w - 1, int((float(x) + 0.5f) * float(src.w) / float(dw)));
                int sy = std::min(src.h - 1, int((float(y) + 0.5f) * float(src.h) / float(dh)));
                c = src.px[size_t(sy) * src.w + sx];
            } else {
                // Maps the destination pixel centre to source coordinates, where whole numbers are
                // pixel centres; hence the -0.5. Enlarging 2 pixels to 4 gives -0.25, 0.25, 0.75
                // and 1.25, which clamp to 0, 0.25, 0.75 and 1, so the borders repeat the edge
                // pixel.
                float fx =
                    std::clamp((float(x) + 0.5f) * float(src.w) / float(dw) - 0.5f, 0.0f, float(src.w - 1));
                float fy =
                    std::clamp((float(y) + 0.5f) * float(src.h) / float(dh) - 0.5f, 0.0f, float(src.h - 1));
                int x0 = int(fx), y0 = int(fy);
                // On the last column or row the neighbour is the pixel itself, so no read passes
                // the end of px.
                int x1 = std::min(x0 + 1, src.w - 1), y1 = std::min(y0 + 1, src.h - 1);
                float ax = fx - float(x0), ay = fy - float(y0);
                uint32_t c00 = src.px[size_t(y0) * src.w + x0], c10 = src.px[size_t(y0) * src.w + x1];
                uint32_t c01 = src.px[size_t(y1) * src.w + x0], c11 = src.px[size_t(y1) * src.w + x1];
                c = 0;
                // Blends alpha, red, green and blue separately, one byte per pass. The four
                // weights add up to 1.
                for (int s = 0; s < 32; s += 8) {
                    float v = (1 - ax) * (1 - ay) * float((c00 >> s) & 255) +
                              ax * (1 - ay) * float((c10 >> s) & 255) +
                              (1 - ax) * ay * float((c01 >> s) & 255) + ax * ay * float((c11 >> s) & 255);
                    // Adding 0.5 before the truncating cast rounds to nearest, so 127.6 becomes
                    // 128.
                    c |= uint32_t(std::clamp(int(v + 0.5f), 0, 255)) << s;
                }
            }
            writeARGB(dst->m_format, row + size_t(x) * dst->m_bpp, c);
        }
    }
    dst->markDirty();
    return D3D_OK;
}

// Returns the smallest power of two not below v: 300 gives 512, 256 stays 256, and 0 gives 1.
UINT nextPow2(UINT v) {
    UINT p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Fills the levels below 0 by 2x2 box averaging.
void buildMips(TextureImpl* tex) {
    // Each level is computed from the one just above it, so the order must be ascending and level
    // 0 must already hold its final pixels. The function takes no lock itself; its caller holds
    // the device mutex.
    for (size_t i = 1; i < tex->m_levels.size(); ++i) {
        SurfaceImpl* a = tex->m_levels[i - 1];
        SurfaceImpl* b = tex->m_levels[i];
        for (UINT y = 0; y < b->m_height; ++y)
            for (UINT x = 0; x < b->m_width; ++x) {
                // Clamping matters once one side has shrunk to 1. Going from 4x1 to 2x1, y0 and y1
                // are both 0, so the single row counts twice and the divisor of 4 stays right.
                UINT x0 = std::min(a->m_width - 1, 2 * x), x1 = std::min(a->m_width - 1, 2 * x + 1);
                UINT y0 = std::min(a->m_height - 1, 2 * y), y1 = std::min(a->m_height - 1, 2 * y + 1);
                uint32_t p[4] = {a->argbAt(x0, y0), a->argbAt(x1, y0), a->argbAt(x0, y1), a->argbAt(x1, y1)};
                uint32_t c = 0;
                for (int s = 0; s < 32; s += 8) {
                    uint32_t sum =
                        ((p[0] >> s) & 255) + ((p[1] >> s) & 255) + ((p[2] >> s) & 255) + ((p[3] >> s) & 255);
                    // Adding 2 rounds to nearest: a sum of 10 gives 3, where plain division would
                    // give 2. The result is at most 255, so it cannot spill into the next channel.
                    c |= ((sum + 2) / 4) << s;
                }
                writeARGB(b->m_format, b->row(y) + size_t(x) * b->m_bpp, c);
            }
        b->markDirty();
    }
}

// Shared last stage of the file and memory loaders: resolves the default arguments, creates the
// texture, fills level 0 and derives the remaining levels. The outputs are written after all steps
// have succeeded.
HRESULT textureFromDecoded(IDirect3DDevice9* device, Decoded& d, UINT width, UINT height, UINT mipLevels,
                           DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, D3DCOLOR colorKey,
                           D3DXIMAGE_INFO* srcInfo, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    // 0 and D3DX_DEFAULT round up to a power of two, while the two special values below keep the
    // image size. A 300x200 image becomes 512x256 by default, and the picture is stretched to fill
    // it.
    if (width == 0 || width == D3DX_DEFAULT) width = nextPow2(d.info.Width);
    if (height == 0 || height == D3DX_DEFAULT) height = nextPow2(d.info.Height);
    if (width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE) width = d.info.Width;
    if (height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE) height = d.info.Height;
    if (mipLevels == D3DX_FROM_FILE) mipLevels = 1;
    // In Direct3D a level count of 0 asks for the full chain down to 1x1.
    if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
    // A colour key needs an alpha channel even if the image has none, because keyed pixels are
    // stored as transparent black.
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = (colorKey != 0 || d.info.Format == D3DFMT_A8R8G8B8) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, &tex, nullptr);
    if (FAILED(hr)) return hr;
    // The cast relies on the device being this implementation's own, so that the texture it
    // creates is a TextureImpl.
    auto* impl = static_cast<TextureImpl*>(tex);
    hr = writeToSurface(impl->m_levels[0], nullptr, fromImage(d.image, nullptr), filter, colorKey);
    if (FAILED(hr)) {
        // The texture has not been handed out yet, so it must be released here or it would leak.
        // This happens, for example, when the requested format is not a colour format.
        tex->Release();
        return hr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(impl->m_device->m_mutex);
        buildMips(impl);
    }
    if (srcInfo) *srcInfo = d.info;
    *texture = tex;
    return D3D_OK;
}

// Byte buffer whose storage belongs to the reference-counted object. The vector is never resized,
// so the pointer handed out stays valid for as long as the buffer lives.
class BufferImpl final : public dova::d3d9::RefCounted<ID3DXBuffer> {
public:
    // The vector constructor sets all bytes to zero.
    explicit BufferImpl(DWORD size) : m_data(size) {}
    void* GetBufferPointer() override { return m_data.data(); }
    DWORD GetBufferSize() override { return DWORD(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new BufferImpl(size);
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileA(LPCSTR file, D3DXIMAGE_INFO* info) {
    Decoded d;
    HRESULT hr = decodeFile(file, d);
    // info may be null; the call then simply tells whether the image can be decoded.
    if (SUCCEEDED(hr) && info) *info = d.info;
    return hr;
}

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info) {
    Decoded d;
    HRESULT hr = decodeMemory(data, size, d);
    if (SUCCEEDED(hr) && info) *info = d.info;
    return hr;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    // There is no image to take a size from, so 256 stands in for each side left open.
    if (width == 0 || width == D3DX_DEFAULT) width = 256;
    if (height == 0 || height == D3DX_DEFAULT) height = 256;
    if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY*, IDirect3DTexture9** texture) {
    // Tested before decoding, so a call that cannot succeed does not read the file. The unnamed
    // mip filter and palette arguments have no effect; the lower levels are box averaged by
    // buildMips.
    if (!device || !texture) return D3DERR_INVALIDCALL;
    Decoded d;
    HRESULT hr = decodeFile(file, d);
    if (FAILED(hr)) return hr;
    return textureFromDecoded(device, d, width, height, mipLevels, usage, format, pool, filter, colorKey,
                              srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture) {
    // The defaults give power-of-two sides, a full mip chain, a format chosen by the image's
    // alpha, and no colour key.
    return D3DXCreateTextureFromFileExA(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    Decoded d;
    HRESULT hr = decodeMemory(data, size, d);
    if (FAILED(hr)) return hr;
    return textureFromDecoded(device, d, width, height, mipLevels, usage, format, pool, filter, colorKey,
                              srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                          IDirect3DTexture9** texture) {
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, nullptr, nullptr, texture);
}

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                 LPCSTR file, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                 D3DXIMAGE_INFO* srcInfo) {
    if (!dest) return D3DERR_INVALIDCALL;
    Decoded d;
    HRESULT hr = decodeFile(file, d);
    if (FAILED(hr)) return hr;
    // srcRect selects part of the image and is trimmed to it, while destRect must fit the surface
    // exactly as given. A null rectangle means the whole area, and differing sizes are scaled.
    hr = writeToSurface(asSurface(dest), destRect, fromImage(d.image, srcRect), filter, colorKey);
    if (SUCCEEDED(hr) && srcInfo) *srcInfo = d.info;
    return hr;
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                        LPCVOID data, UINT size, const RECT* srcRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    if (!dest) return D3DERR_INVALIDCALL;
    Decoded d;
    HRESULT hr = decodeMemory(data, size, d);
    if (FAILED(hr)) return hr;
    hr = writeToSurface(asSurface(dest), destRect, fromImage(d.image, srcRect), filter, colorKey);
    if (SUCCEEDED(hr) && srcInfo) *srcInfo = d.info;
    return hr;
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                  LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY*,
                                  const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    // srcRect is mandatory, because raw memory carries no dimensions that could replace it.
    if (!dest || !srcMemory || !srcRect || !isColorFormat(srcFormat)) return D3DERR_INVALIDCALL;
    ArgbImage a;
    a.w = srcRect->right - srcRect->left;
    a.h = srcRect->bottom - srcRect->top;
    // Must come before the resize, where a negative size would turn into a huge unsigned one.
    if (a.w <= 0 || a.h <= 0 || srcRect->left < 0 || srcRect->top < 0) return D3DERR_INVALIDCALL;
    UINT bpp = bytesPerPixel(srcFormat);
    a.px.resize(size_t(a.w) * size_t(a.h));
    for (int y = 0; y < a.h; ++y) {
        // The rectangle is relative to srcMemory, and srcPitch is the byte distance between rows.
        // With left 2, top 1, pitch 64 and 4 bytes per pixel, reading starts at 64 + 8 = 72. The
        // caller must provide memory reaching to the rectangle's last row.
        auto* row = static_cast<const uint8_t*>(srcMemory) + size_t(srcRect->top + y) * srcPitch +
                    size_t(srcRect->left) * bpp;
        for (int x = 0; x < a.w; ++x) a.px[size_t(y) * a.w + x] = readARGB(srcFormat, row + size_t(x) * bpp);
    }
    return writeToSurface(asSurface(dest), destRect, std::move(a), filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* src, const PALETTEENTRY*, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colorKey) {
    SurfaceImpl* s = asSurface(src);
    if (!dest || !s || !isColorFormat(s->m_format)) return D3DERR_INVALIDCALL;
    RECT r = srcRect ? *srcRect : RECT{0, 0, LONG(s->m_width), LONG(s->m_height)};
    if (r.left < 0 || r.top < 0 || r.right > LONG(s->m_width) || r.bottom > LONG(s->m_height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    ArgbImage a;
    {
        // The pixels are copied out under the source device's lock, which is released before
        // writeToSurface takes the destination's. Because of the copy, source and destination may
        // be the same surface, even with overlapping rectangles.
        std::lock_guard<std::recursive_mutex> lock(s->m_device->m_mutex);
        a.w = r.right - r.left;
        a.h = r.bottom - r.top;
        a.px.resize(size_t(a.w) * size_t(a.h));
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x)
                a.px[size_t(y) * a.w + x] = s->argbAt(UINT(r.left + x), UINT(r.top + y));
    }
    return writeToSurface(asSurface(dest), destRect, std::move(a), filter, colorKey);
}

HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* srcRect) {
    SurfaceImpl* s = asSurface(surface);
    if (!file || !*file || !s || !isColorFormat(s->m_format)) return D3DERR_INVALIDCALL;
    RECT r = srcRect ? *srcRect : RECT{0, 0, LONG(s->m_width), LONG(s->m_height)};
    if (r.left < 0 || r.top < 0 || r.right > LONG(s->m_width) || r.bottom > LONG(s->m_height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    img::Image im(r.right - r.left, r.bottom - r.top);
    {
        // The lock covers just the copy into im, so encoding and writing the file do not hold up
        // the device.
        std::lock_guard<std::recursive_mutex> lock(s->m_device->m_mutex);
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                im.setArgb(x, y, s->argbAt(UINT(r.left + x), UINT(r.top + y)));
    }
    img::ImageError err;
    switch (format) {
        case D3DXIFF_JPG:
            err = img::saveJpeg(im, file, 90);
            break;
        case D3DXIFF_PNG:
            err = img::savePng(im, file);
            break;
        case D3DXIFF_BMP:
        case D3DXIFF_DIB:
            // An alpha channel is worth 32 bits per pixel only for A8R8G8B8 surfaces; other
            // formats are saved with 24.
            err = img::saveBmp(im, file, s->m_format == D3DFMT_A8R8G8B8 ? 32 : 24);
            break;
        default:
            // Formats without a case, such as TGA, are refused before any file is written.
            return D3DERR_INVALIDCALL;
    }
    return err == img::ImageError::None ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveTextureToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY* palette) {
    TextureImpl* t = asTexture(texture);
    if (!t || t->m_levels.empty()) return D3DERR_INVALIDCALL;
    // Saves the top level alone. The file name and pixel format are checked by the surface
    // function.
    return D3DXSaveSurfaceToFileA(file, format, t->m_levels[0], palette, nullptr);
}
