// Background effects, styled and shadowed bitmaps and icons, tiles and
// framed rectangles for the HTML text drawer and label.
#pragma once

#include <functional>
#include <random>

#include "controls/PaletteDib.h"
#include "gdi/Gdi.h"

// Image style bits.
constexpr int GDIFX_GREY = 0x0001;
constexpr int GDIFX_DARKER = 0x0002;
constexpr int GDIFX_LIGHTER = 0x0004;
constexpr int GDIFX_COLOUR = 0x0008;
constexpr int GDIFX_HARDSHADOW = 0x0100;
constexpr int GDIFX_SOFTSHADOW = 0x0200;
constexpr int GDIFX_INVERT = 0x8000;

class CGdiEffects {
public:
    CGdiEffects();
    virtual ~CGdiEffects();

    void FillEffect(HDC dc, int effect, const RECT& rc, COLORREF start, COLORREF middle, COLORREF end,
                    int granularity, int tint);
    void DrawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, BOOL mask,
                    COLORREF maskColour, int style, BOOL shadow, int shadowX, int shadowY, int blurX,
                    int blurY, COLORREF colour);
    void DrawIcon(HDC dc, int x, int y, int width, int height, HICON icon, int style, BOOL shadow,
                  int shadowX, int shadowY, int blurX, int blurY, COLORREF colour);
    void DrawImageListFrame(HDC dc, int x, int y, int width, int height, HBITMAP strip, int frame,
                            int frameWidth, int frameHeight, BOOL mask, COLORREF maskColour, int style,
                            BOOL shadow, int shadowX, int shadowY, int blurX, int blurY, COLORREF colour);
    void TileBitmap(HDC dc, int left, int top, int width, int height, HDC src, int srcX, int srcY,
                    int tileWidth, int tileHeight);
    void DrawRectangle(HDC dc, int left, int top, int right, int bottom, COLORREF first, COLORREF second,
                       int penStyle, int penWidth);
    void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int penStyle, int penWidth);

    static SIZE GetIconSize(HICON icon);
    static SIZE GetBitmapSize(HBITMAP bitmap);
    // A new icon of the given size (caller destroys it).
    static HICON StretchIcon(HICON icon, int width, int height);

    // The textures' random source (0..32767 like rand()); seeded from the system by default.
    void SetRandomSource(std::function<int()> source) { m_random = std::move(source); }
    bool AlphaFlag() const { return m_alpha; }

private:
    int rnd() { return m_random(); }
    void gradient(HDC dc, const RECT& rc, COLORREF a, COLORREF b, bool horizontal);
    void texture(HDC dc, int effect, const RECT& rc, COLORREF start, COLORREF middle, COLORREF end,
                 int granularity, int tint);
    // A 32-bit DIB section of w x h holding the styled copy of src.
    HBITMAP styled(HBITMAP src, int w, int h, bool mask, COLORREF maskColour, int style, COLORREF colour);
    void dropShadow(HDC dc, int x, int y, int w, int h, HBITMAP shadow, bool soft, int blurX, int blurY);
    void alphaBlend(HDC dc, int x, int y, int w, int h, HBITMAP image);
    void maskAndPaint(HDC dc, int x, int y, int w, int h, HBITMAP mask, HBITMAP image, bool monoMask);

    CPaletteDib m_dib;
    bool m_alpha = false;
    std::minstd_rand m_gen;
    std::function<int()> m_random;
};
