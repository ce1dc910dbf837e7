// A font rasterised once into an alpha texture; strings are drawn as rows of textured
// rectangles in screen pixels. Glyphs come from FreeType, the face from fontconfig.
#pragma once

#include <string>

#include "d3d9/d3dx9.h"

class CTextureFont {
public:
    CTextureFont(const char* faceName, DWORD pointSize, DWORD flags);
    ~CTextureFont();
    CTextureFont(const CTextureFont&) = delete;
    CTextureFont& operator=(const CTextureFont&) = delete;

    HRESULT create(IDirect3DDevice9* device);
    HRESULT onResetDevice();
    HRESULT onLostDevice();
    void release();
    HRESULT drawString(float x, float y, DWORD color, const char* text);

    enum { BOLD = 1, ITALIC = 2, ZENABLE = 4 };

    const char* faceName() const { return m_faceName; }
    DWORD textureWidth() const { return m_textureWidth; }
    DWORD textureHeight() const { return m_textureHeight; }
    float textScale() const { return m_textScale; }
    DWORD spacing() const { return m_spacing; }
    const float* glyph(char c) const { return m_glyphCoords[static_cast<unsigned char>(c) - 32]; }
    IDirect3DTexture9* texture() const { return m_texture; }
    // Draw calls made by the last drawString (tests count them).
    int lastDrawCalls() const { return m_lastDrawCalls; }

    // Test hook: the largest texture width to assume instead of the device's.
    static void setMaxTextureWidthOverride(DWORD width);

private:
    struct Raster;
    HRESULT layout(Raster* raster, bool paint);

    char m_faceName[80];
    DWORD m_pointSize;
    DWORD m_fontFlags;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
    DWORD m_textureWidth = 0, m_textureHeight = 0;
    float m_textScale = 1.f;
    float m_glyphCoords[96][4] = {};
    DWORD m_spacing = 0;
    IDirect3DStateBlock9* m_savedState = nullptr;
    IDirect3DStateBlock9* m_drawState = nullptr;
    int m_lastDrawCalls = 0;
};
