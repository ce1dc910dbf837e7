// Fonts through fontconfig + FreeType, measured the way GDI measures them:
// a positive height is the cell height (ascent + descent from the font's
// Windows metrics), a negative one the character (em) height.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>

#include "FontFace.h"
#include "gdi/GdiText.h"

namespace dova::gdi::detail {

namespace {
// Turns a LOGFONT into an open FreeType face with GDI-style metrics, then renders and caches
// glyphs from it. Creating a font stores only the LOGFONT; the first call that needs the face
// reaches realise through faceOf or fontFileFor, which maps the name, lets fontconfig choose a
// file and opens it through a cache. The resulting FontFace stays on its FontObj, so DCs that
// select the same font share metrics and glyphs. Open FreeType faces are shared more widely,
// between FontFaces of different sizes, so no code may rely on the size last set on one.
FT_Library ftLibrary() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// Each non-ASCII character becomes one '?', so such a name cannot match the ASCII keys in
// mapFaceName's table.
std::string toLowerAscii(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 128 ? std::tolower(static_cast<int>(c)) : '?');
    return s;
}
}  // namespace

// Looks the name up without regard to ASCII case, so "Courier New" gives "Liberation Mono". A name
// outside the table keeps its own case and goes on to fontconfig, which picks the nearest family.
std::string mapFaceName(const std::wstring& face, BYTE pitchAndFamily) {
    std::string f = toLowerAscii(face);
    static const std::map<std::string, std::string> table = {{"arial", "Liberation Sans"},
                                                             {"ms sans serif", "Liberation Sans"},
                                                             {"ms shell dlg", "Liberation Sans"},
                                                             {"ms shell dlg 2", "Liberation Sans"},
                                                             {"microsoft sans serif", "Liberation Sans"},
                                                             {"tahoma", "Liberation Sans"},
                                                             {"segoe ui", "Liberation Sans"},
                                                             {"system", "Liberation Sans"},
                                                             {"helvetica", "Liberation Sans"},
                                                             {"verdana", "DejaVu Sans"},
                                                             {"courier", "Liberation Mono"},
                                                             {"courier new", "Liberation Mono"},
                                                             {"fixedsys", "Liberation Mono"},
                                                             {"terminal", "Liberation Mono"},
                                                             {"lucida console", "Liberation Mono"},
                                                             {"times new roman", "Liberation Serif"},
                                                             {"times", "Liberation Serif"},
                                                             {"georgia", "Liberation Serif"}};
    auto it = table.find(f);
    if (it != table.end()) return it->second;
    // The pitch, held in the low two bits, counts only when no name was given; a named font
    // ignores it.
    if (f.empty()) return (pitchAndFamily & 3) == FIXED_PITCH ? "Liberation Mono" : "Liberation Sans";
    std::string narrow;
    for (wchar_t c : face) narrow += static_cast<char>(c < 128 ? c : '?');
    return narrow;
}

namespace {
// The map is allocated once and never freed, so it stays usable while other statics are destroyed
// at exit.
std::map<std::string, std::weak_ptr<FtFile>>& fileCache() {
    static auto* m = new std::map<std::string, std::weak_ptr<FtFile>>;
    return *m;
}

// The key includes the index because one font file can hold several faces. The cache keeps weak
// pointers, so a face is closed when its last user lets go, and a later request finds the entry
// expired and opens the file again. A failed open returns null and is retried on the next request.
std::shared_ptr<FtFile> openFile(const std::string& path, int index) {
    std::string key = path + "#" + std::to_string(index);
    auto& cache = fileCache();
    if (auto f = cache[key].lock()) return f;
    auto f = std::make_shared<FtFile>();
    if (FT_New_Face(ftLibrary(), path.c_str(), index, &f->face) != 0) return nullptr;
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    cache[key] = f;
    return f;
}

// fontconfig's best file for a family, weight and slant (and optionally a character).
std::shared_ptr<FtFile> matchFile(const std::string& family, int weight, bool italic, std::uint32_t ch) {
    // fontconfig's tables are released at exit so leak checks stay quiet.
    static bool inited = [] {
        bool ok = FcInit();
        std::atexit([] { FcFini(); });
        return ok;
    }();
    (void)inited;
    // Weights collapse to two classes: 600 and above ask for bold, everything below for regular.
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* cs = nullptr;
    // A ch of 0 means no particular character is wanted, and the match then rests on family,
    // weight and slant alone.
    if (ch) {
        cs = FcCharSetCreate();
        FcCharSetAddChar(cs, ch);
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
    }
    // fontconfig requires both substitutions before FcFontMatch; they apply the configured aliases
    // and fill in the properties left unset.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    // The match is the closest font, not an exact one, so it may belong to another family or lack
    // ch. Callers that need the character have to check the face for it.
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    std::shared_ptr<FtFile> out;
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The path string belongs to the match pattern, so the file has to be opened before that
        // pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            out = openFile(reinterpret_cast<const char*>(file), index);
        FcPatternDestroy(match);
    }
    if (cs) FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return out;
}

// Gives ascent and descent in font units, both as positive distances from the baseline. The
// Windows values of the OS/2 table come first; without them the general FreeType ones serve, whose
// descender is negative below the baseline and so is negated.
void winMetrics(FT_Face f, int& asc, int& desc) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    } else {
        asc = f->ascender;
        desc = -f->descender;
    }
    // realise divides by the sum of the two, so an unusable sum is replaced by a split of the em:
    // 1000 units give 800 and 200.
    if (asc + desc <= 0) {
        asc = f->units_per_EM * 8 / 10;
        desc = f->units_per_EM - asc;
    }
}
}  // namespace

// The result is never null. If neither the mapped family nor Liberation Sans can be opened, it
// comes back with no file and zero metrics, and users of the face must check file first.
std::shared_ptr<FontFace> realise(const LOGFONTW& lf) {
    auto ff = std::make_shared<FontFace>();
    std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    ff->family = mapFaceName(face, lf.lfPitchAndFamily);
    ff->weight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    ff->italic = lf.lfItalic != 0;
    ff->underline = lf.lfUnderline != 0;
    ff->strike = lf.lfStrikeOut != 0;
    ff->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    ff->file = matchFile(ff->family, ff->weight, ff->italic, 0);
    if (!ff->file) ff->file = matchFile("Liberation Sans", ff->weight, ff->italic, 0);
    if (!ff->file) return ff;
    FT_Face f = ff->file->face;
    int upem = f->units_per_EM ? f->units_per_EM : 2048;
    int winA, winD;
    winMetrics(f, winA, winD);
    long h = lf.lfHeight;
    if (h == 0) h = 16;
    // A cell height is scaled up to the em that fills it. With h 16, upem 2048, winA 1854 and winD
    // 434, size64 is 16 * 64 * 2048 / 2288, or 917, about 14.3 pixels. Ascent rounds to 13, and
    // descent takes the remaining 3, so that the two add up to exactly 16; rounding each alone
    // could miss by one.
    if (h > 0) {
        ff->size64 = static_cast<FT_F26Dot6>(std::llround(h * 64.0 * upem / (winA + winD)));
        ff->ascent = static_cast<int>(std::lround(static_cast<double>(h) * winA / (winA + winD)));
        ff->descent = static_cast<int>(h) - ff->ascent;
    } else {
        // Here the em is given directly, and ascent and descent round separately. With h -16 and
        // the same font, size64 is 1024, ascent 14 and descent 3, a cell of 17 pixels.
        ff->size64 = -h * 64;
        ff->ascent = static_cast<int>(std::lround(static_cast<double>(-h) * winA / upem));
        ff->descent = static_cast<int>(std::lround(static_cast<double>(-h) * winD / upem));
    }
    // The em is kept to at least one pixel, 64 in 26.6 units.
    if (ff->size64 < 64) ff->size64 = 64;
    int emPx = static_cast<int>((ff->size64 + 32) / 64);
    // Internal leading is the part of the cell beyond the em: 17 - 16 = 1 in the negative case
    // above. It is held at 0 when the em is the taller.
    ff->internalLeading = std::max(0, ff->ascent + ff->descent - emPx);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // Converts font units to pixels, using the size after the clamp.
    double scale = ff->size64 / 64.0 / upem;
    ff->aveWidth =
        os2 && os2->xAvgCharWidth > 0 ? static_cast<int>(std::lround(os2->xAvgCharWidth * scale)) : emPx / 2;
    ff->maxWidth = static_cast<int>(std::lround((f->bbox.xMax - f->bbox.xMin) * scale));
    return ff;
}

// Looks in the face's own cache first and renders on a miss. Cached glyphs are tied to this
// FontFace's size, weight and mono setting, so those must not change once glyphs exist. The
// returned reference survives later insertions, since unordered_map does not move its elements.
const Glyph& glyph(FontFace& ff, std::uint32_t ch) {
    auto it = ff.glyphs.find(ch);
    if (it != ff.glyphs.end()) return it->second;
    Glyph g;
    if (ff.file) {
        FT_Face f = ff.file->face;
        FT_UInt index = FT_Get_Char_Index(f, ch);
        if (index == 0 && ch > 0x7F) {
            // Characters the face lacks (CJK and others) come from a fallback font.
            auto fb = matchFile(ff.family, ff.weight, ff.italic, ch);
            if (fb && FT_Get_Char_Index(fb->face, ch)) {
                f = fb->face;
                index = FT_Get_Char_Index(f, ch);
            }
        }
        // The FT_Face may be shared with a FontFace of another size, so the size is set before
        // every load. At 72 dpi a point equals a pixel, which lets size64 pass unchanged; the 0
        // width means the same as the height.
        FT_Set_Char_Size(f, 0, ff.size64, 72, 72);
        FT_Int32 flags = FT_LOAD_RENDER | (ff.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(f, index, flags) == 0) {
            FT_GlyphSlot s = f->glyph;
            // Rounds 26.6 to whole pixels: 485 becomes 517 >> 6, or 8.
            g.advance = static_cast<int>((s->advance.x + 32) >> 6);
            g.left = s->bitmap_left;
            g.top = s->bitmap_top;
            g.width = static_cast<int>(s->bitmap.width);
            g.rows = static_cast<int>(s->bitmap.rows);
            g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // Rows are stepped by pitch because they may be padded beyond the width. Mono
                    // bitmaps pack eight pixels to a byte, highest bit first, so x = 10 is bit 5
                    // of byte 1; it widens to 0 or 255 so that both modes give the same coverage
                    // format.
                    const unsigned char* row = s->bitmap.buffer + y * s->bitmap.pitch;
                    std::uint8_t v = s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                         ? ((row[x / 8] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                         : row[x];
                    g.coverage[static_cast<size_t>(y) * g.width + x] = v;
                }
            if (ff.weight >= 600 && !(f->style_flags & FT_STYLE_FLAG_BOLD)) {
                // Synthetic bold: one pixel wider, as GDI emboldens.
                std::vector<std::uint8_t> wide(static_cast<size_t>(g.width + 1) * g.rows, 0);
                // Each pixel takes the larger of itself and its left neighbour, so a row of 0,
                // 255, 80 becomes 0, 255, 255, 80. The glyph grows to the right, and left needs no
                // change.
                for (int y = 0; y < g.rows; ++y)
                    for (int x = 0; x <= g.width; ++x) {
                        int a = x < g.width ? g.coverage[y * g.width + x] : 0;
                        int b = x > 0 ? g.coverage[y * g.width + x - 1] : 0;
                        wide[y * (g.width + 1) + x] = static_cast<std::uint8_t>(std::max(a, b));
                    }
                g.coverage.swap(wide);
                g.width += 1;
                g.advance += 1;
            }
        }
    }
    // A glyph that could not be loaded is stored too, blank and with advance 0, so it is not tried
    // again.
    return ff.glyphs.emplace(ch, std::move(g)).first->second;
}

// A DC without a font has the system font put into its state. The face is realised once and owned
// by the FontObj, so the reference is good only while that font object lives.
FontFace& faceOf(DCObj& dc) {
    if (!dc.st.font) dc.st.font = std::static_pointer_cast<FontObj>(findObject(GetStockObject(SYSTEM_FONT)));
    auto& f = *dc.st.font;
    if (!f.face) f.face = realise(f.lf);
    return *f.face;
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // Ends the name even if the caller filled the whole array. No font file is opened at this
    // point.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return toHandle<HFONT>(addObject(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The structure starts zeroed and one element is left out of the copy, so the name stays
    // terminated. A null face leaves it empty, and the pitch then picks the family.
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !tm) return FALSE;
    FontFace& ff = faceOf(*dc);
    *tm = TEXTMETRICW{};
    tm->tmAscent = ff.ascent;
    tm->tmDescent = ff.descent;
    tm->tmHeight = ff.ascent + ff.descent;
    tm->tmInternalLeading = ff.internalLeading;
    tm->tmAveCharWidth = ff.aveWidth;
    tm->tmMaxCharWidth = ff.maxWidth;
    tm->tmWeight = ff.weight;
    tm->tmItalic = ff.italic;
    tm->tmUnderlined = ff.underline;
    tm->tmStruckOut = ff.strike;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    // GDI's quirk: the pitch bit is set for variable-pitch fonts.
    tm->tmPitchAndFamily = static_cast<BYTE>((ff.file && FT_IS_FIXED_WIDTH(ff.file->face)) ? 0 : 1);
    return TRUE;
}

// Reports the mapped family, not the requested name: a font made as "Arial" answers "Liberation
// Sans". The return value leaves out the terminator, so a count of 8 writes "Liberat" and returns
// 7.
BOOL GetTextFaceW(HDC hdc, int count, LPWSTR out) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !out || count <= 0) return FALSE;
    FontFace& ff = faceOf(*dc);
    std::wstring w(ff.family.begin(), ff.family.end());
    std::wcsncpy(out, w.c_str(), count - 1);
    out[count - 1] = 0;
    return static_cast<BOOL>(std::min<size_t>(w.size(), count - 1));
}

namespace dova::gdi {
// Returns the mapped family name rather than a path, and realises the font if needed. The string
// is empty when the handle is not a font or no font file could be opened.
std::string fontFileFor(HFONT font) {
    DOVA_GDI_LOCK;
    auto f = find<FontObj>(font, Kind::Font);
    if (!f) return {};
    if (!f->face) f->face = realise(f->lf);
    return f->face->file && f->face->file->face ? f->face->family : std::string();
}
}  // namespace dova::gdi
