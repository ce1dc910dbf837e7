/*
 * Gives the Direct3D tests a device to draw on and a way to judge the result. A TestDevice owns
 * the interface and the device; its pixels() copies the back buffer to system memory and turns it
 * into packed 0xAARRGGBB values, whatever the buffer's layout among those handled. matchesGolden()
 * takes such a vector and compares it with a stored PNG, using the two PNG helpers, which convert
 * between the packed values and RGBA bytes.
 */
#include "TestUtil.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d3d9t {

// Makes a distinct non-null handle value for each small n, 0x1001 for n = 1, with no window behind
// it.
HWND fakeWindow(int n) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 + n));
}

D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

TestDevice::TestDevice(UINT w, UINT h, D3DFORMAT bb, D3DFORMAT depth, DWORD flags) {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = bb;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = fakeWindow(1);
    pp.Windowed = TRUE;
    // D3DFMT_UNKNOWN asks for a device without a depth buffer.
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth;
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, fakeWindow(1), flags, &pp, &dev);
}

TestDevice::~TestDevice() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
}

std::vector<uint32_t> TestDevice::pixels() {
    std::vector<uint32_t> out;
    IDirect3DSurface9* bb = nullptr;
    if (FAILED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return out;
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    IDirect3DSurface9* sys = nullptr;
    // GetRenderTargetData needs a system memory surface of the same size and format as its source,
    // so both come from the back buffer's description.
    dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    dev->GetRenderTargetData(bb, sys);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    out.resize(size_t(d.Width) * d.Height);
    for (UINT y = 0; y < d.Height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch;
        for (UINT x = 0; x < d.Width; ++x) {
            uint32_t v = 0;
            if (d.Format == D3DFMT_R5G6B5) {
                uint32_t p = row[2 * x] | (row[2 * x + 1] << 8);
                // Channels are shifted up with their low bits left zero, so 565 white (0xFFFF)
                // reads as 0xFFF8FCF8 and not 0xFFFFFFFF.
                v = 0xFF000000u | (((p >> 11) << 3) << 16) | ((((p >> 5) & 63) << 2) << 8) | ((p & 31) << 3);
            } else {
                std::memcpy(&v, row + 4 * x, 4);
                // The X byte has no defined content; forcing it to 0xFF lets whole pixels be
                // compared.
                if (d.Format == D3DFMT_X8R8G8B8) v |= 0xFF000000u;
            }
            out[size_t(y) * d.Width + x] = v;
        }
    }
    sys->UnlockRect();
    sys->Release();
    bb->Release();
    return out;
}

// Every call copies the whole back buffer, so a test that looks at many pixels should call
// pixels() once. x and y must lie inside the buffer.
uint32_t TestDevice::pixel(UINT x, UINT y) {
    auto p = pixels();
    return p[size_t(y) * pp.BackBufferWidth + x];
}

namespace {
bool writePng(const std::string& path, const std::vector<uint32_t>& argb, UINT w, UINT h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's default error handler jumps back here, so a failing png call below ends in this
    // branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            uint32_t v = argb[size_t(y) * w + x];
            // PNG wants the bytes as R, G, B, A: 0xFF203040 becomes 20 30 40 FF.
            row[4 * x] = uint8_t(v >> 16);
            row[4 * x + 1] = uint8_t(v >> 8);
            row[4 * x + 2] = uint8_t(v);
            row[4 * x + 3] = uint8_t(v >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

bool readPng(const std::string& path, std::vector<uint32_t>& argb, UINT& w, UINT& h) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    // These four bring palette, grey, 16-bit and alpha-less images to 8-bit RGBA, which the loop's
    // four bytes per pixel rely on. They must come before png_read_update_info, so that
    // png_get_rowbytes gives the converted row size.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    argb.assign(size_t(w) * h, 0);
    for (UINT y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (UINT x = 0; x < w; ++x)
            argb[size_t(y) * w + x] = (uint32_t(row[4 * x + 3]) << 24) | (uint32_t(row[4 * x]) << 16) |
                                      (uint32_t(row[4 * x + 1]) << 8) | row[4 * x + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}
}  // namespace

::testing::AssertionResult matchesGolden(const std::string& name, const std::vector<uint32_t>& argb, UINT w,
                                         UINT h) {
    std::string path = std::string(D3D9_TEST_DATA) + "/" + name + ".png";
    const char* update = std::getenv("D3D9_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the golden, and then nothing is compared.
    if (update && std::strcmp(update, "1") == 0) {
        writePng(path, argb, w, h);
        return ::testing::AssertionSuccess() << "golden rewritten";
    }
    std::vector<uint32_t> golden;
    UINT gw = 0, gh = 0;
    if (!readPng(path, golden, gw, gh)) {
        writePng(name + ".actual.png", argb, w, h);
        return ::testing::AssertionFailure()
               << "no golden " << path << " (actual written to " << name << ".actual.png)";
    }
    if (gw != w || gh != h) return ::testing::AssertionFailure() << "golden size differs";
    // The match is exact, alpha included, and stops at the first difference. argb must hold w * h
    // pixels.
    for (size_t i = 0; i < golden.size(); ++i) {
        if (golden[i] != argb[i]) {
            writePng(name + ".actual.png", argb, w, h);
            char buf[128];
            // i % w is the column and i / w the row: with w = 128, i = 300 is pixel (44,2).
            std::snprintf(buf, sizeof(buf), "pixel (%zu,%zu) is %08X, golden %08X", i % w, i / w, argb[i],
                          golden[i]);
            return ::testing::AssertionFailure() << name << ": " << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace d3d9t
