// Our drawing layer: the GDI calls the program's windows and controls make,
// over 32-bit BGRA surfaces (alpha kept raw, never premultiplied). Handles
// are checked ids; every call is safe from any thread (one layer lock).
#pragma once

#include <cstdint>

#include "base/Win32Types.h"

// ---- structures ---------------------------------------------------------
struct RGBQUAD {
    // Blue comes first in memory, so on a little-endian machine a pixel read as one 32-bit value
    // is 0x00RRGGBB when the fourth byte is 0. A COLORREF is laid out as 0x00BBGGRR, so red and
    // blue must be swapped between the two: pure red is 0x00FF0000 here but 0x000000FF as a
    // COLORREF.
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
// Field order and widths follow the standard DIB header, which is 40 bytes: three 4-byte fields,
// two 2-byte fields, then six 4-byte fields. Reordering or widening a field would break bitmap
// data that is copied straight into it.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // The sign carries the row order in the DIB format: positive means the first row in memory is
    // the bottom one, negative means it is the top one. Take the absolute value before using it as
    // a row count.
    LONG biHeight;
    WORD biPlanes;
    // Together with biWidth this sets the row stride, which the DIB format rounds up to 4 bytes. A
    // 3-pixel row at 24 bits is 72 bits, or 9 bytes, and takes 12.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero does not mean an empty table in the DIB format: for 8 bits or fewer it stands for the
    // full 2^biBitCount entries.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table, so sizeof(BITMAPINFO) is
    // too small for paletted images. An 8-bit image with a full table needs 40 + 256 * 4 = 1064
    // bytes.
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO*;
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    // The pointer makes the layout depend on the build: with 8-byte pointers it is aligned to
    // offset 24 and the struct takes 32 bytes, against 24 bytes with 4-byte pointers. Use sizeof,
    // not a fixed number.
    LPVOID bmBits;
};
// BITMAP sits first, so the leading sizeof(BITMAP) bytes of this struct are themselves a valid
// BITMAP.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};
struct LOGPEN {
    UINT lopnStyle;
    // A POINT although a pen has a single width: by GDI convention x holds the width and y is
    // ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN.
    // It is pointer-sized so that a handle fits.
    ULONG_PTR lbHatch;
};
constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
    // By GDI convention a negative value asks for a character height and a positive one for a cell
    // height that includes internal leading. A 9-point font at 96 dpi is -MulDiv(9, 96, 72) = -12.
    LONG lfHeight;
    LONG lfWidth;
    // Angles are in tenths of a degree in GDI, so 900 is a quarter turn.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The count includes the terminating null, which leaves 31 characters for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
// Four bytes passed by value and often filled by position, so the order matters: { AC_SRC_OVER, 0,
// 128, 0 } asks for a constant alpha of about one half and no per-pixel alpha.
struct BLENDFUNCTION {
    BYTE BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat;
};

// ---- constants ----------------------------------------------------------
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Raster operations (ternary codes).
constexpr DWORD SRCCOPY = 0x00CC0020;
// The third byte of each code is a truth table, found by applying the operation to pattern = 0xF0,
// source = 0xCC and destination = 0xAA. Here source OR destination gives 0xCC | 0xAA = 0xEE;
// SRCAND gives 0x88 and SRCINVERT 0x66 in the same way.
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
// Uses all three inputs: pattern OR NOT source OR destination is 0xF0 | 0x33 | 0xAA = 0xFB.
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Binary raster operations for pens.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
// Second names for the four values above, in the same order, so either set can be passed or
// compared.
constexpr int STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3, STRETCH_HALFTONE = 4;

// Pens.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6;
// Keeps the low four bits, enough for the styles 0 to 6 above. A style carrying higher flags, such
// as 0x10002, masks down to 2, PS_DOT.
constexpr int PS_STYLE_MASK = 0x0000000F;

// Brushes.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13,
              DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17,
              DC_BRUSH = 18, DC_PEN = 19;

// Object types (GetObjectType).
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7,
                OBJ_REGION = 8, OBJ_MEMDC = 10;

// Regions.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// Result codes for region and clip calls. An empty region is NULLREGION, which is non-zero, so a
// plain truth test detects failure but not emptiness.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// Fonts.
constexpr LONG FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
               FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0, DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
               NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4;
// Pitch uses the low bits and the FF_ family the high four, so both share one byte: FIXED_PITCH |
// FF_MODERN is 0x31.
constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30;

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
               TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;

// DrawText.
constexpr UINT DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002, DT_VCENTER = 0x0004,
               DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010, DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040,
               DT_NOCLIP = 0x0100, DT_CALCRECT = 0x0400, DT_NOPREFIX = 0x0800, DT_PATH_ELLIPSIS = 0x4000,
               DT_END_ELLIPSIS = 0x8000;

// DrawState.
constexpr UINT DST_TEXT = 0x0001, DST_BITMAP = 0x0004, DST_ICON = 0x0003, DSS_NORMAL = 0x0000,
               DSS_DISABLED = 0x0020;

// DrawFrameControl / DrawEdge.
constexpr UINT DFC_BUTTON = 4, DFCS_BUTTONCHECK = 0x0000, DFCS_BUTTONRADIO = 0x0004, DFCS_BUTTONPUSH = 0x0010,
               DFCS_INACTIVE = 0x0100, DFCS_PUSHED = 0x0200, DFCS_CHECKED = 0x0400, DFCS_FLAT = 0x4000,
               DFCS_MONO = 0x8000;
// Each EDGE_ value joins one outer and one inner border: EDGE_RAISED is 0x1 | 0x4 = 0x5,
// EDGE_ETCHED is 0x2 | 0x4 = 0x6. BF_RECT is all four sides, 1 | 2 | 4 | 8 = 0xF.
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
               EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9, BF_LEFT = 0x1,
               BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF;

// System colours.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
              COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
              COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
              COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
              COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26;
constexpr int COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW,
              COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;

// System metrics.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVSCROLL = 20,
              SM_CXHSCROLL = 21, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
              SM_CYMENU = 15, SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50,
              SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXFRAME = 32, SM_CYFRAME = 33;

// Device caps.
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90,
              RASTERCAPS = 38, NUMCOLORS = 24;

// Icons and cursors (resource ids used as names).
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// An integer dressed as a string pointer: its value stays below 0x10000, and code must check for
// that before reading it as text. These names are macros because a reinterpret_cast is not allowed
// in a constant expression, so constexpr would not compile.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
// Same number as IDC_ARROW, so the value alone does not tell an icon from a cursor; the choice of
// LoadIconW or LoadCursorW does.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_ERROR MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_WARNING MAKEINTRESOURCEW(32515)
#define IDI_INFORMATION MAKEINTRESOURCEW(32516)
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3;
constexpr BYTE AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
// The non-zero top byte keeps this apart from every 0x00BBGGRR colour, including white,
// 0x00FFFFFF.
constexpr UINT CLR_INVALID = 0xFFFFFFFF;

// ---- functions ----------------------------------------------------------
// Device contexts.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// By GDI convention the return value is the object being replaced. Keep it and select it back
// before deleting your own object or the DC.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetStockObject(int which);
int GetObjectW(HGDIOBJ obj, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ obj);
int SaveDC(HDC hdc);
// In GDI a positive value is one returned by SaveDC, while a negative one counts back from the
// latest save, so -1 undoes the most recent.
BOOL RestoreDC(HDC hdc, int saved);
int GetDeviceCaps(HDC hdc, int index);
COLORREF SetTextColor(HDC hdc, COLORREF c);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF c);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
// An R2_ code minus one is a truth table over pen = 1100 and destination = 1010 in binary.
// R2_COPYPEN is 13 - 1 = 1100, the pen itself; R2_XORPEN is 7 - 1 = 0110, pen XOR destination.
int SetROP2(HDC hdc, int rop2);
// Test alignment as a masked field, not bit by bit: TA_CENTER (6) contains the TA_RIGHT bit (2),
// and TA_BASELINE (24) contains TA_BOTTOM (8).
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF c);
COLORREF SetDCPenColor(HDC hdc, COLORREF c);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* out);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old);
int MulDiv(int a, int b, int c);

// Bitmaps.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
int GetDIBits(HDC hdc, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC hdc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Flag for the init argument of CreateDIBitmap; in GDI the pixels are read from bits and info only
// when it is set.
constexpr DWORD CBM_INIT = 4;
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL GdiFlush();

// Blits.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// There is no source here, so only codes that ignore the source are meaningful. In the truth-table
// byte the two bits of each pair 7-5, 6-4, 3-1 and 2-0 must match: PATINVERT, 0x5A, qualifies,
// while SRCCOPY, 0xCC, does not.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage);
BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION bf);
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, UINT key);

// Pens, brushes, shapes.
HPEN CreatePen(int style, int width, COLORREF c);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF c);
HBRUSH CreateHatchBrush(int style, COLORREF c);
HBRUSH CreatePatternBrush(HBITMAP bmp);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int n);
BOOL Polygon(HDC hdc, const POINT* pts, int n);
BOOL Rectangle(HDC hdc, int l, int t, int r, int b);
BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h);
BOOL Ellipse(HDC hdc, int l, int t, int r, int b);
int FillRect(HDC hdc, const RECT* rc, HBRUSH br);
int FrameRect(HDC hdc, const RECT* rc, HBRUSH br);
BOOL InvertRect(HDC hdc, const RECT* rc);
BOOL DrawFocusRect(HDC hdc, const RECT* rc);
BOOL DrawEdge(HDC hdc, RECT* rc, UINT edge, UINT flags);
// A kind and its states are ORed into one value: a pressed push button is DFCS_BUTTONPUSH |
// DFCS_PUSHED = 0x0210. DFCS_BUTTONCHECK is 0, so it cannot be found with a bit test.
BOOL DrawFrameControl(HDC hdc, RECT* rc, UINT type, UINT state);

// Regions and clipping.
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
// In GDI dst must already be a valid region, as its contents are replaced and no new handle is
// made. RGN_COPY uses only a.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* rc);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rc);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH br);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH br, int w, int h);
int SelectClipRgn(HDC hdc, HRGN rgn);
int IntersectClipRect(HDC hdc, int l, int t, int r, int b);
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b);
int GetClipBox(HDC hdc, RECT* rc);
// Unlike its neighbours, the GDI version does not return a region code: 1 means a clip region was
// copied, 0 that there is none and -1 an error.
int GetClipRgn(HDC hdc, HRGN rgn);

// Text.
HFONT CreateFontIndirectW(const LOGFONTW* lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, int* widths);
BOOL SetTextJustification(HDC hdc, int breakExtra, int breakCount);
int SetTextCharacterExtra(HDC hdc, int extra);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count,
                 const int* dx);
// The rectangle is not const because DT_CALCRECT writes the measured size back into it. DT_LEFT
// and DT_TOP are 0, so they hold by default when no other alignment flag is set.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format);
// The low bits of flags say how to read data, and DSS_ bits add the state: a disabled bitmap is
// 0x0004 | 0x0020 = 0x0024. Compare the type as a whole, since DST_ICON (3) contains the DST_TEXT
// bit (1).
BOOL DrawStateW(HDC hdc, HBRUSH br, void* cb, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy,
                UINT flags);
BOOL GetTextFaceW(HDC hdc, int count, LPWSTR out);

// System tables.
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
int GetSystemMetrics(int index);

// Icons and cursors.
HICON CreateIconIndirect(ICONINFO* info);
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int w, int h, UINT step, HBRUSH flicker, UINT flags);
HICON LoadIconW(HINSTANCE inst, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
BOOL DestroyCursor(HCURSOR c);

// Palettes: our surfaces are true colour, so these are accepted and do nothing.
UINT RealizePalette(HDC hdc);

// Rectangles.
BOOL SetRect(RECT* rc, int l, int t, int r, int b);
BOOL SetRectEmpty(RECT* rc);
BOOL CopyRect(RECT* dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rc);
BOOL EqualRect(const RECT* a, const RECT* b);
// By Win32 convention left and top are inside, right and bottom outside, so adjoining rectangles
// never both claim a point.
BOOL PtInRect(const RECT* rc, POINT pt);
BOOL OffsetRect(RECT* rc, int dx, int dy);
// Each side moves, so the size changes by twice the argument: 10..20 inflated by 2 becomes 8..22,
// four wider.
BOOL InflateRect(RECT* rc, int dx, int dy);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
// The result must be one rectangle, so by Win32 convention b cuts a only where it spans it fully
// in one direction. From (0,0,10,10), taking (5,0,10,10) leaves (0,0,5,10), but taking the corner
// (5,5,10,10) leaves a whole.
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b);
