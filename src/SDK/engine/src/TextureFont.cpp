/*
 * Draws text as textured quads from one texture that holds the printable ASCII glyphs. create()
 * finds a font file through fontconfig, measures the glyphs with FreeType until a texture size
 * fits, paints them into a memory raster and copies that to the texture; layout() serves both the
 * measuring and the painting pass. onResetDevice() then makes the vertex buffer and the two state
 * blocks, and drawString() needs all of these. The texture outlives a device reset, while the
 * buffer and the blocks are dropped by onLostDevice() and made again.
 */
#include "engine/TextureFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Zero means no override, in which case create() asks the device for its limit. It is read during
// create(), so a change does not touch fonts already made.
std::atomic<DWORD> g_maxWidthOverride{0};
std::mutex g_ftMutex;  // FreeType library objects are not shared across threads safely

constexpr int kLogPixelsY = 96;

// The member order is the one Direct3D fixes for FONT_FVF: position with rhw, then diffuse colour,
// then one texture coordinate pair. Moving a member breaks drawing without a compile error.
struct FontVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD FONT_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Room for 50 glyphs, at two triangles or 6 vertices each. It has to stay a multiple of 6 for the
// flush test in drawString to fill the buffer exactly.
constexpr UINT kMaxVertices = 300;

// fontconfig's best file for a face name and style.
bool findFontFile(const char* face, bool bold, bool italic, std::string* file, int* index) {
    // A missing or empty face name asks for sans-serif. fontconfig returns the nearest font it
    // has, so an unknown name normally gives a substitute and not a failure.
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face && *face ? face : "sans-serif"));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Both substitutions have to be done before FcFontMatch: they apply the configured aliases and
    // fill in the properties the pattern leaves open.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return false;
    // The string belongs to the match pattern, so it is copied into *file before that pattern is
    // destroyed.
    FcChar8* path = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok) {
        *file = reinterpret_cast<const char*>(path);
        // A font collection holds several faces in one file; the index stays 0 when the match
        // names none.
        int i = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &i);
        *index = i;
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace

// The raster the glyphs are measured with and painted into (the memory DC and DIB section).
struct CTextureFont::Raster {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascent = 0;
    int lineHeight = 0;
    std::vector<uint32_t> pixels;  // top-down 32-bit, width = textureWidth
    DWORD width = 0, height = 0;

    ~Raster() {
        // The face goes first, because it belongs to the library and may not be touched once that
        // is gone.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // May be called again with another scale, as create() does while shrinking: the old face is
    // closed and the library is kept. After a false return the raster is not fit for layout().
    bool makeFont(const char* faceName, DWORD pointSize, DWORD flags, float scale) {
        if (face) FT_Done_Face(face);
        face = nullptr;
        if (!library && FT_Init_FreeType(&library) != 0) return false;
        std::string file;
        int index = 0;
        if (!findFontFile(faceName, flags & CTextureFont::BOLD, flags & CTextureFont::ITALIC, &file, &index))
            return false;
        if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
            face = nullptr;
            return false;
        }
        // GDI height: -MulDiv(points, dpi * scale, 72); the magnitude is the em height in pixels.
        const int dpi = static_cast<int>(kLogPixelsY * scale);
        // Adding 36, half of 72, rounds to the nearest pixel: 12 points at 96 dpi give (1152 + 36)
        // / 72 = 16.
        const long long px = (static_cast<long long>(pointSize) * dpi + 36) / 72;
        if (px <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) return false;
        // FreeType metrics are in 1/64 pixel, and adding 63 before the shift rounds up, so 14.25
        // pixels (912) become 15. The descender is negative below the baseline, hence the sign
        // change.
        ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        const int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        lineHeight = ascent + descent;
        return lineHeight > 0;
    }
    // The height is the line height for each character, so glyph cells in the texture are equally
    // tall; the width is the advance, rounded to the nearest pixel.
    bool extent(char c, int* cx, int* cy) {
        if (!face || FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_DEFAULT) != 0) return false;
        *cx = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        *cy = lineHeight;
        return true;
    }
    // (x, y) is the top left of the line cell. The baseline lies ascent rows below it, and
    // bitmap_top counts upwards from the baseline: with ascent 15 and bitmap_top 12 the bitmap
    // starts 3 rows down. Pixels that fall outside the raster are skipped, so width, height and
    // pixels must be set before.
    bool paint(char c, int x, int y) {
        if (!face || FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER) != 0) return false;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int left = x + face->glyph->bitmap_left;
        const int top = y + ascent - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int py = top + static_cast<int>(r);
            if (py < 0 || py >= static_cast<int>(height)) continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= static_cast<int>(width)) continue;
                const uint8_t cov = bm.buffer[r * bm.pitch + col];
                uint32_t& dst = pixels[static_cast<std::size_t>(py) * width + px];
                const uint32_t old = dst & 0xFF;
                // Taking the larger value keeps what a neighbouring glyph already left where two
                // bitmaps overlap.
                const uint32_t v = std::max<uint32_t>(old, cov);  // white text over black
                dst = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
        }
        return true;
    }
};

void CTextureFont::setMaxTextureWidthOverride(DWORD width) {
    g_maxWidthOverride = width;
}

CTextureFont::CTextureFont(const char* faceName, DWORD pointSize, DWORD flags)
    : m_pointSize(pointSize), m_fontFlags(flags) {
    std::memset(m_faceName, 0, sizeof(m_faceName));
    if (faceName) std::strncpy(m_faceName, faceName, sizeof(m_faceName) - 1);
}

CTextureFont::~CTextureFont() {
    onLostDevice();
    release();
}

// Places characters 32 to 126 in rows and returns D3DERR_MOREDATA when they do not fit. Positions
// depend only on the font and the texture size, so the painting pass lands exactly where the
// measuring pass found room. Only the painting pass writes m_glyphCoords.
HRESULT CTextureFont::layout(Raster* raster, bool paint) {
    int cx = 0, cy = 0;
    if (!raster->extent('x', &cx, &cy)) return E_FAIL;
    // Padding on both sides of a glyph, for the parts that reach beyond its advance. A line height
    // of 20 gives 6.
    m_spacing = static_cast<DWORD>(std::ceil(0.3 * cy));
    DWORD x = m_spacing, y = 0;
    for (int c = 32; c < 127; ++c) {
        if (!raster->extent(static_cast<char>(c), &cx, &cy)) return E_FAIL;
        if (x + cx + m_spacing > m_textureWidth) {
            x = m_spacing;
            y += cy + 1;
        }
        if (y + cy > m_textureHeight) return D3DERR_MOREDATA;
        if (paint) {
            if (!raster->paint(static_cast<char>(c), static_cast<int>(x), static_cast<int>(y))) return E_FAIL;
            float* g = m_glyphCoords[c - 32];
            // The stored cell includes the padding at the left and right; drawString takes it off
            // again. With spacing 6, the first glyph at x = 6 and a width of 10, the cell covers
            // texels 0 to 22.
            g[0] = static_cast<float>(static_cast<int>(x) - static_cast<int>(m_spacing)) / m_textureWidth;
            g[1] = static_cast<float>(y) / m_textureHeight;
            g[2] = static_cast<float>(x + cx + m_spacing) / m_textureWidth;
            g[3] = static_cast<float>(y + cy) / m_textureHeight;
        }
        // Both paddings are stepped over so that cells do not overlap: from x = 6 with width 10
        // and spacing 6 the next glyph goes to 28, and its cell starts at 22.
        x += cx + 2 * m_spacing;
    }
    return S_OK;
}

HRESULT CTextureFont::create(IDirect3DDevice9* device) {
    // Held for the whole of create(), since the raster uses FreeType from the first measurement to
    // the last painted glyph.
    std::lock_guard<std::mutex> ftLock(g_ftMutex);
    m_device = device;
    m_textScale = 1.0f;
    Raster raster;
    if (!raster.makeFont(m_faceName, m_pointSize, m_fontFlags, m_textScale)) return E_FAIL;
    m_textureWidth = m_textureHeight = 128;
    HRESULT hr;
    // The side doubles from 128 until the characters fit. Any other failure ends the loop and is
    // returned.
    while ((hr = layout(&raster, false)) == D3DERR_MOREDATA) {
        m_textureWidth *= 2;
        m_textureHeight *= 2;
    }
    if (FAILED(hr)) return hr;
    DWORD maxWidth = 0;
    if (g_maxWidthOverride) {
        maxWidth = g_maxWidthOverride;
    } else if (m_device) {
        D3DCAPS9 caps{};
        m_device->GetDeviceCaps(&caps);
        maxWidth = caps.MaxTextureWidth;
    }
    // The texture would be too large for the device, so the font is made smaller instead. If 4096
    // is wanted and 2048 allowed, the scale starts at 0.5 and goes on to 0.45 and 0.405 until
    // layout() fits. drawString divides by m_textScale to undo the shrinking.
    if (maxWidth && m_textureWidth > maxWidth) {
        m_textScale = static_cast<float>(maxWidth) / m_textureWidth;
        m_textureWidth = m_textureHeight = maxWidth;
        bool first = true;
        do {
            if (!first) m_textScale *= 0.9f;
            first = false;
            if (!raster.makeFont(m_faceName, m_pointSize, m_fontFlags, m_textScale)) return E_FAIL;
            hr = layout(&raster, false);
        } while (hr == D3DERR_MOREDATA && m_textScale > 0.01f);
        if (FAILED(hr)) return hr;
    }
    if (!m_device) return E_FAIL;
    if (m_texture) m_texture->Release();
    m_texture = nullptr;
    // A managed texture survives a device reset, which is why it is made here and not in
    // onResetDevice().
    hr = m_device->CreateTexture(m_textureWidth, m_textureHeight, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                 &m_texture, nullptr);
    if (FAILED(hr) || !m_texture) {
        m_texture = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    // paint() clips against these sizes, and measuring does not need them, so they are set once
    // the texture size is final.
    raster.width = m_textureWidth;
    raster.height = m_textureHeight;
    raster.pixels.assign(static_cast<std::size_t>(m_textureWidth) * m_textureHeight, 0xFF000000u);
    hr = layout(&raster, true);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT lr{};
    if (FAILED(m_texture->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) return E_FAIL;
    for (DWORD y = 0; y < m_textureHeight; ++y) {
        // Pitch may be larger than the row's own bytes, so each row is located from it.
        auto* dst = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(lr.pBits) +
                                                static_cast<std::size_t>(lr.Pitch) * y);
        const uint32_t* src = raster.pixels.data() + static_cast<std::size_t>(y) * m_textureWidth;
        for (DWORD x = 0; x < m_textureWidth; ++x) {
            // The top four bits of the coverage become alpha over white: 200 gives 0xCFFF.
            // Coverage below 16 becomes fully transparent. The white is later multiplied by the
            // vertex colour.
            const uint16_t a = static_cast<uint16_t>((src[x] & 0xFF) >> 4);
            dst[x] = a ? static_cast<uint16_t>((a << 12) | 0x0FFF) : 0;
        }
    }
    m_texture->UnlockRect(0);
    return S_OK;
}

// Call it after create(), because the state blocks record m_texture, and again after each device
// reset.
HRESULT CTextureFont::onResetDevice() {
    if (!m_device) return E_FAIL;
    HRESULT hr =
        m_device->CreateVertexBuffer(kMaxVertices * sizeof(FontVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                     0, D3DPOOL_DEFAULT, &m_vertexBuffer, nullptr);
    if (FAILED(hr)) {
        m_vertexBuffer = nullptr;
        return hr;
    }
    // Blending is taken as available unless the device says that it cannot blend into the current
    // render target's format.
    bool blending = true;
    IDirect3D9* d3d = nullptr;
    IDirect3DSurface9* rt = nullptr;
    if (SUCCEEDED(m_device->GetDirect3D(&d3d)) && d3d && SUCCEEDED(m_device->GetRenderTarget(0, &rt)) && rt) {
        D3DCAPS9 caps{};
        D3DDISPLAYMODE mode{};
        D3DSURFACE_DESC desc{};
        m_device->GetDeviceCaps(&caps);
        m_device->GetDisplayMode(0, &mode);
        rt->GetDesc(&desc);
        if (FAILED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format,
                                          D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                          D3DRTYPE_SURFACE, desc.Format)))
            blending = false;
    }
    if (rt) rt->Release();
    if (d3d) d3d->Release();

    // Both blocks record the same list of states. The values in m_savedState do not matter, as
    // Capture() refreshes them before each draw; what matters is that it names each state
    // m_drawState changes, or that state would not be put back.
    for (int which = 0; which < 2; ++which) {
        m_device->BeginStateBlock();
        m_device->SetTexture(0, m_texture);
        m_device->SetRenderState(D3DRS_ZENABLE, (m_fontFlags & ZENABLE) ? TRUE : FALSE);
        if (blending) {
            m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        } else {
            m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // Drops pixels whose alpha, after multiplying by the vertex alpha, is below 8, so empty
        // cell areas write nothing even without blending.
        m_device->SetRenderState(D3DRS_ALPHAREF, 0x08);
        m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        m_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        m_device->SetRenderState(D3DRS_CLIPPING, TRUE);
        m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        m_device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
        m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                             D3DCOLORWRITEENABLE_BLUE |
                                                             D3DCOLORWRITEENABLE_ALPHA);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        m_device->EndStateBlock(which == 0 ? &m_savedState : &m_drawState);
    }
    return S_OK;
}

HRESULT CTextureFont::onLostDevice() {
    // The vertex buffer is in the default pool, and it and the state blocks have to be gone before
    // the device can be reset. Clearing the pointers makes a second call harmless and turns
    // drawString into a no-op meanwhile.
    if (m_vertexBuffer) m_vertexBuffer->Release();
    if (m_savedState) m_savedState->Release();
    if (m_drawState) m_drawState->Release();
    m_vertexBuffer = nullptr;
    m_savedState = m_drawState = nullptr;
    return S_OK;
}

void CTextureFont::release() {
    if (m_texture) m_texture->Release();
    m_texture = nullptr;
    m_device = nullptr;
}

// Draws from the top left corner (x, y) in pixels. Missing text or device objects count as success
// with nothing drawn; m_lastDrawCalls tells how many batches were sent.
HRESULT CTextureFont::drawString(float x, float y, DWORD color, const char* text) {
    m_lastDrawCalls = 0;
    if (!m_device) return E_FAIL;
    if (!text || !m_vertexBuffer || !m_savedState || !m_drawState) return S_OK;
    // Capture has to come before Apply, or the font's own states would be saved as the caller's.
    m_savedState->Capture();
    m_drawState->Apply();
    // The state blocks do not list these three settings, so they remain in force after the return.
    m_device->SetFVF(FONT_FVF);
    m_device->SetPixelShader(nullptr);
    m_device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(FontVertex));

    // Moves back by the left padding of the cell, so that the glyph itself starts at the x asked
    // for.
    x -= static_cast<float>(m_spacing);
    const float lineStart = x;
    FontVertex* v = nullptr;
    if (FAILED(m_vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD)) || !v) {
        m_savedState->Apply();
        return S_OK;
    }
    UINT count = 0;
    const float* blank = m_glyphCoords[0];
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            x = lineStart;
            // Cells are one line high, so the space's cell gives the line step. The newline itself
            // is then skipped by the range test below.
            y += (blank[3] - blank[1]) * m_textureHeight;
        }
        // m_glyphCoords has entries for 32 to 126 only; other bytes are skipped and take no width.
        if (c < 32 || c > 126) continue;
        const float* g = m_glyphCoords[c - 32];
        const float w = (g[2] - g[0]) * m_textureWidth / m_textScale;
        const float h = (g[3] - g[1]) * m_textureHeight / m_textScale;
        if (c != ' ') {
            // Two triangles. The half pixel shift puts texel centres on pixel centres, as Direct3D
            // 9 needs for an exact copy with point sampling.
            const FontVertex quad[6] = {{x - 0.5f, y + h - 0.5f, 0.9f, 1.0f, color, g[0], g[3]},
                                        {x - 0.5f, y - 0.5f, 0.9f, 1.0f, color, g[0], g[1]},
                                        {x + w - 0.5f, y + h - 0.5f, 0.9f, 1.0f, color, g[2], g[3]},
                                        {x + w - 0.5f, y - 0.5f, 0.9f, 1.0f, color, g[2], g[1]},
                                        {x + w - 0.5f, y + h - 0.5f, 0.9f, 1.0f, color, g[2], g[3]},
                                        {x - 0.5f, y - 0.5f, 0.9f, 1.0f, color, g[0], g[1]}};
            std::memcpy(v + count, quad, sizeof(quad));
            count += 6;
            // True once 300 vertices are in, as no further quad would fit. A line of 51 visible
            // characters is thus drawn as 50 and then 1.
            if (count > kMaxVertices - 6) {
                m_vertexBuffer->Unlock();
                m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count / 3);
                ++m_lastDrawCalls;
                count = 0;
                v = nullptr;
                // D3DLOCK_DISCARD gives fresh memory, so the batch just sent is not overwritten
                // while the device still reads it.
                if (FAILED(m_vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD)) || !v) {
                    m_savedState->Apply();
                    return S_OK;
                }
            }
        }
        // The pen moves by the glyph's advance and not by its padded cell: at scale 1, a cell of
        // 22 with spacing 6 advances by 10.
        x += w - 2 * static_cast<float>(m_spacing);
    }
    m_vertexBuffer->Unlock();
    if (count > 0) {
        m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count / 3);
        ++m_lastDrawCalls;
    }
    m_savedState->Apply();
    return S_OK;
}
