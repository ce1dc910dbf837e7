/*
 * Loads picture files into GDI bitmaps, draws and shrinks such bitmaps, and implements a control
 * that shows a picture stretched over its client area. The file extension selects a type code,
 * whose low word picks the decoder. A decoded image then becomes either a bitmap owned by the
 * caller or pixel rows kept by the control. The control paints from a stored pointer, so the
 * memory behind it must stay valid as long as it is shown.
 */
#include "controls/PictureCtrl.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "base/Unicode.h"
#include "image/ImageIO.h"
#include "shell/Utilities.h"

namespace {
struct TypeEntry {
    const wchar_t* ext;
    DWORD type;
};
// Extensions are compared after lowering their case, so entries must be lower case and include the
// dot. One that is not listed, such as .jpeg, gets 0x10000.
const TypeEntry kTypes[] = {{L".jpg", 0x40003}, {L".gif", 0x40002}, {L".bmp", 0x40001}, {L".dib", 0x40001},
                            {L".ico", 0x30000}, {L".png", 0x40004}, {L".tif", 0x40006}, {L".tga", 0x40007},
                            {L".pcx", 0x40008}, {L".wmf", 0x4000A}, {L".txt", 0x20000}, {L".htm", 0x20000}};

// The path as the image layer opens it: UTF-8 with forward slashes.
std::string narrowPath(const wchar_t* path) {
    std::wstring p(path);
    std::replace(p.begin(), p.end(), L'\\', L'/');
    return dova::wideToUtf8(p);
}

bool loadByType(const wchar_t* path, DWORD type, dova::image::Image& out) {
    // The low word is the format number for the decoder; the high word is the kind of file, which
    // SetImageFile tests.
    DWORD number = type & 0xFFFF;
    if (number == 0xA) return false;  // metafiles are not read
    return dova::image::loadImage(narrowPath(path), out, imageFormatOfNumber(static_cast<int>(number))) ==
               dova::image::ImageError::None &&
           out.isValid();
}

HBITMAP bitmapFrom(const dova::image::Image& img) {
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, img.width(), img.height());
    if (!bmp) return nullptr;
    BITMAPINFO bi{};
    // The negative height tells GDI that the rows run from top to bottom.
    bi.bmiHeader = BITMAPINFOHEADER{40, img.width(), -img.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBits(nullptr, bmp, 0, static_cast<UINT>(img.height()), img.data(), &bi, DIB_RGB_COLORS);
    return bmp;
}
}  // namespace

DWORD getImageTypeFromExtension(const wchar_t* path) {
    if (!path) return 0x10000;
    std::wstring p(path);
    // The last dot counts, so "photo.old.PNG" is looked up as ".png".
    auto dot = p.rfind(L'.');
    if (dot == std::wstring::npos) return 0x10000;
    std::wstring ext = p.substr(dot);
    for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    for (const auto& t : kTypes)
        if (ext == t.ext) return t.type;
    return 0x10000;
}

// The caller owns the bitmap and must free it with DeleteObject. Null means an unlisted extension
// or a failed load.
HBITMAP loadBitmapFromFile(const wchar_t* path) {
    DWORD type = getImageTypeFromExtension(path);
    if (type == 0x10000) return nullptr;
    dova::image::Image img;
    if (!loadByType(path, type, img)) return nullptr;
    return bitmapFrom(img);
}

BOOL drawBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, DWORD rop) {
    BITMAP bm{};
    if (!dc || !bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return FALSE;
    // Zero for width, height or rop means the bitmap's own size and a plain copy.
    if (width == 0) width = bm.bmWidth;
    if (height == 0) height = bm.bmHeight;
    if (rop == 0) rop = SRCCOPY;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BOOL ok;
    if (width == bm.bmWidth && height == bm.bmHeight) {
        ok = BitBlt(dc, x, y, width, height, mem, 0, 0, rop);
    } else {
        // COLORONCOLOR drops surplus rows and columns instead of merging their colours. The mode
        // stays set on the caller's DC.
        SetStretchBltMode(dc, COLORONCOLOR);
        ok = StretchBlt(dc, x, y, width, height, mem, 0, 0, bm.bmWidth, bm.bmHeight, rop);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    return ok;
}

// Shrinks in proportion and does not enlarge. For 800 x 600 in 200 x 200 the ratios are 4000 and
// 3000, p is the larger as a rounded percentage, 400, and the result is 200 x 150. The box sides
// must be positive, or the divisions fail.
SIZE fitSize(int w, int h, int boxW, int boxH) {
    if (w <= boxW && h <= boxH) return SIZE{w, h};
    int rw = w * 1000 / boxW, rh = h * 1000 / boxH;
    int p = std::max((rw + 5) / 10, (rh + 5) / 10);
    return SIZE{w * 100 / p, h * 100 / p};
}

HBITMAP scaleBitmapToFit(HDC dc, HBITMAP bitmap, int boxWidth, int boxHeight) {
    BITMAP bm{};
    // A box without area cannot be fitted into (its division would fail).
    if (!bitmap || boxWidth <= 0 || boxHeight <= 0 || !GetObjectW(bitmap, sizeof bm, &bm)) return nullptr;
    SIZE s = fitSize(bm.bmWidth, bm.bmHeight, boxWidth, boxHeight);
    // A very long, thin picture can shrink to nothing: 1000 x 1 in 100 x 100 gives p = 1000 and a
    // height of 0.
    if (s.cx <= 0 || s.cy <= 0) return nullptr;
    // Even a bitmap that already fits is copied, so the caller gets a separate bitmap to delete
    // and the source stays untouched.
    HBITMAP out = CreateCompatibleBitmap(dc, s.cx, s.cy);
    if (!out) return nullptr;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, out);
    drawBitmap(mem, 0, 0, s.cx, s.cy, bitmap, SRCCOPY);
    // Taken out of the DC before it is returned, because a bitmap can be selected into only one DC
    // at a time.
    SelectObject(mem, old);
    DeleteDC(mem);
    return out;
}

BOOL CPictureCtrl::SetImageFile(const wchar_t* path) {
    DWORD type = getImageTypeFromExtension(path);
    if ((type >> 16) != 4) return FALSE;  // the extension names no picture format
    dova::image::Image img;
    if (!loadByType(path, type, img)) return FALSE;  // the old picture stays
    image = std::move(img);
    // The member holds the rows because SetPixels stores just their address. They must run
    // bottom-up to match the positive height in OnPaint.
    rows = image.toBgra32(true);
    width = image.width();
    height = image.height();
    bitCount = 32;
    SetPixels(rows.data());
    return TRUE;
}

// Keeps the pointer without copying, so the buffer must outlive its use and match width, height
// and bitCount. Null is ignored and the old picture stays.
void CPictureCtrl::SetPixels(const void* p) {
    if (!p) return;
    pixels = p;
    if (m_hWnd) Invalidate(FALSE);
}

BOOL CPictureCtrl::OnEraseBkgnd(CDC* dc) {
    return CWnd::OnEraseBkgnd(dc);
}

void CPictureCtrl::OnPaint() {
    // Created before the test for pixels because CPaintDC validates the window; returning without
    // it would bring WM_PAINT back again and again.
    CPaintDC dc(this);
    if (!pixels) return;
    dc.RealizePalette();
    dc.SetStretchBltMode(COLORONCOLOR);
    CRect rc;
    GetClientRect(&rc);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, width, height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    // Fills the whole client area without keeping the proportions, which is why SetPixels can
    // invalidate without erasing.
    StretchDIBits(dc, 0, 0, rc.Width(), rc.Height(), 0, 0, width, height, pixels, &bi, DIB_RGB_COLORS,
                  SRCCOPY);
}
