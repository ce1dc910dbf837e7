// Fonts through fontconfig + FreeType, measured the way GDI measures them:
// a positive height is the cell height (ascent + descent from the font's
// Windows metrics), a negative one the character (em) height.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <unordered_map>

#include "GdiInternal.h"
#include "gdi/GdiText.h"

namespace dova::gdi::detail {

// Turns a LOGFONTW into a sized FreeType face, then measures text with it and draws text on a
// device context's bitmap. A font object holds just the description until faceOf builds its
// FontFace on first use; glyph then renders characters into that face's cache as they are asked
// for. Measuring calls sum the result of advances, and drawRun places glyphs by the same numbers,
// so measured and drawn widths agree. DrawTextW breaks, aligns and clips lines on top of drawRun,
// and DrawStateW builds on DrawTextW. The caches have no lock of their own and rely on callers
// holding DOVA_GDI_LOCK.
struct Glyph {
    int advance = 0;
    // Offsets from the pen: left runs rightwards to the first column, top runs upwards from the
    // baseline to the first row, so blendGlyph adds left but subtracts top.
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;  // width x rows, 0..255
};

// Owns one open FT_Face and closes it when the last shared_ptr goes. The handle starts as null, so
// an object whose FT_New_Face failed has nothing to close.
struct FtFile {
    FT_Face face = nullptr;
    ~FtFile() {
        if (face) FT_Done_Face(face);
    }
};

// One font at one size and style. Several of these can share an FtFile, so the size is kept here
// and set on the face again before a glyph is loaded. Without a file the metrics stay 0 and glyphs
// are blank with no advance.
struct FontFace {
    std::shared_ptr<FtFile> file;
    FT_F26Dot6 size64 = 0;  // em size in 26.6 pixels
    bool mono = false;
    int ascent = 0, descent = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    bool italic = false, underline = false, strike = false;
    std::string family;
    // Keyed by character code. Entries are not evicted, so the map grows with the number of
    // distinct characters used.
    std::unordered_map<std::uint32_t, Glyph> glyphs;
};

namespace {
FT_Library ftLibrary() {
    // Initialised once and not released, so an FtFile destroyed late in shutdown can still call
    // FT_Done_Face.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::string toLowerAscii(const std::wstring& w) {
    std::string s;
    // Characters outside ASCII become '?', which appears in no key of mapFaceName's table, so such
    // a name cannot match an alias by accident.
    for (wchar_t c : w) s += static_cast<char>(c < 128 ? std::tolower(static_cast<int>(c)) : '?');
    return s;
}
}  // namespace

// Maps a requested face name to a family for fontconfig. Lookup ignores ASCII case, so "Arial" and
// "ARIAL" both give "Liberation Sans"; a name not in the table is passed on with its case kept.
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
    // With no name to go by, the low two pitch bits decide between the monospaced and the
    // proportional default.
    if (f.empty()) return (pitchAndFamily & 3) == FIXED_PITCH ? "Liberation Mono" : "Liberation Sans";
    std::string narrow;
    for (wchar_t c : face) narrow += static_cast<char>(c < 128 ? c : '?');
    return narrow;
}

namespace {
std::map<std::string, std::weak_ptr<FtFile>>& fileCache() {
    // Holds weak pointers, so the cache lets fonts share an open file without keeping it open. The
    // map itself is not destroyed at exit, which avoids trouble with the order of static
    // destruction.
    static auto* m = new std::map<std::string, std::weak_ptr<FtFile>>;
    return *m;
}

std::shared_ptr<FtFile> openFile(const std::string& path, int index) {
    // The index is part of the key because one collection file can hold several faces.
    std::string key = path + "#" + std::to_string(index);
    auto& cache = fileCache();
    // For a new key, operator[] inserts an empty weak_ptr. Locking that, or one whose file has
    // since been closed, gives null and falls through to opening the file.
    if (auto f = cache[key].lock()) return f;
    auto f = std::make_shared<FtFile>();
    // A failed open leaves the cache entry empty, so a later call tries again.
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
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Any weight from 600 up asks for bold, lower ones for regular. glyph() uses the same
    // threshold for synthetic bold, so the two have to change together.
    FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* cs = nullptr;
    // A ch of 0 means no particular character is required; otherwise the character set steers the
    // match towards a font that covers it.
    if (ch) {
        cs = FcCharSetCreate();
        FcCharSetAddChar(cs, ch);
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
    }
    // Both substitutions have to run before FcFontMatch, which expects a pattern with the
    // configured aliases and default values filled in.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    std::shared_ptr<FtFile> out;
    if (match) {
        // The string still belongs to match, so openFile has to use it before the pattern is
        // destroyed.
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            out = openFile(reinterpret_cast<const char*>(file), index);
        FcPatternDestroy(match);
    }
    // The pattern holds its own reference to the set, so this one is released separately.
    if (cs) FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return out;
}

// Gives ascent and descent in font units, both as positive distances from the baseline.
void winMetrics(FT_Face f, int& asc, int& desc) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    } else {
        asc = f->ascender;
        // FreeType's descender is normally negative, being below the baseline, so the sign is
        // flipped to match usWinDescent.
        desc = -f->descender;
    }
    if (asc + desc <= 0) {
        // Last resort when neither source gives a usable height: split the em 80/20. For 1000
        // units that is 800 above and 200 below.
        asc = f->units_per_EM * 8 / 10;
        desc = f->units_per_EM - asc;
    }
}

// Builds the FontFace for a description: picks the file, then derives pixel size and metrics from
// lfHeight and the font's own units. It does not render glyphs. The result is returned even when
// no file opens, so callers always get an object.
std::shared_ptr<FontFace> realise(const LOGFONTW& lf) {
    auto ff = std::make_shared<FontFace>();
    // The length is bounded because a name may fill the whole array without a terminator.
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
    // Height 0 asks for a default, taken here as a 16 pixel cell.
    if (h == 0) h = 16;
    if (h > 0) {
        // The cell height covers winA + winD units, so the em is scaled by upem over that sum.
        // With h = 20, upem = 1000, winA = 900 and winD = 300 this gives 1067, about 16.7 pixels.
        ff->size64 = static_cast<FT_F26Dot6>(std::llround(h * 64.0 * upem / (winA + winD)));
        ff->ascent = static_cast<int>(std::lround(static_cast<double>(h) * winA / (winA + winD)));
        // Taken as the remainder rather than rounded separately, so ascent + descent equals the
        // requested height exactly. In the example above, 15 and 5.
        ff->descent = static_cast<int>(h) - ff->ascent;
    } else {
        // Here the em itself is the requested size. With h = -20 and the same font the size is
        // 1280, the ascent 18 and the descent 6, so the cell is 24 pixels high.
        ff->size64 = -h * 64;
        ff->ascent = static_cast<int>(std::lround(static_cast<double>(-h) * winA / upem));
        ff->descent = static_cast<int>(std::lround(static_cast<double>(-h) * winD / upem));
    }
    // Keeps the em at one pixel or more, since tiny heights can round to less.
    if (ff->size64 < 64) ff->size64 = 64;
    int emPx = static_cast<int>((ff->size64 + 32) / 64);
    // The part of the cell beyond the em, from the em rounded to whole pixels. For the 20 pixel
    // cell above, 1067 rounds to 17 and leaves 3.
    ff->internalLeading = std::max(0, ff->ascent + ff->descent - emPx);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // Pixels per font unit, for the width metrics that follow.
    double scale = ff->size64 / 64.0 / upem;
    ff->aveWidth =
        os2 && os2->xAvgCharWidth > 0 ? static_cast<int>(std::lround(os2->xAvgCharWidth * scale)) : emPx / 2;
    ff->maxWidth = static_cast<int>(std::lround((f->bbox.xMax - f->bbox.xMin) * scale));
    return ff;
}

// Returns the cached glyph for a character, rendering it on first use. A glyph that fails to load
// is cached too, as a blank with no advance, so it is not tried again. The reference survives
// later insertions, because unordered_map does not move its elements on a rehash.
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
        // The face may be shared with fonts of other sizes, so the size has to be set before the
        // load. At 72 dpi a point equals a pixel, which lets size64 be passed unchanged.
        FT_Set_Char_Size(f, 0, ff.size64, 72, 72);
        FT_Int32 flags = FT_LOAD_RENDER | (ff.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(f, index, flags) == 0) {
            FT_GlyphSlot s = f->glyph;
            // Rounds 26.6 fixed point to the nearest pixel: 550 (8.59 pixels) becomes 582 >> 6 =
            // 9.
            g.advance = static_cast<int>((s->advance.x + 32) >> 6);
            g.left = s->bitmap_left;
            g.top = s->bitmap_top;
            g.width = static_cast<int>(s->bitmap.width);
            g.rows = static_cast<int>(s->bitmap.rows);
            g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // Rows are stepped by pitch, not width, because FreeType may pad them and
                    // packs eight pixels to a byte in mono bitmaps.
                    const unsigned char* row = s->bitmap.buffer + y * s->bitmap.pitch;
                    // Mono bits are stored highest first and widened to 0 or 255 so that coverage
                    // has one format. Column 10 is bit 5 of byte 1.
                    std::uint8_t v = s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                         ? ((row[x / 8] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                         : row[x];
                    g.coverage[static_cast<size_t>(y) * g.width + x] = v;
                }
            // Needed only when bold was asked for and the chosen face is not bold itself;
            // otherwise the strokes would be thickened twice.
            if (ff.weight >= 600 && !(f->style_flags & FT_STYLE_FLAG_BOLD)) {
                // Synthetic bold: one pixel wider, as GDI emboldens.
                std::vector<std::uint8_t> wide(static_cast<size_t>(g.width + 1) * g.rows, 0);
                for (int y = 0; y < g.rows; ++y)
                    for (int x = 0; x <= g.width; ++x) {
                        // Each pixel takes the larger of itself and its left neighbour. A row of
                        // 0, 200, 0 becomes 0, 200, 200, 0.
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
    return ff.glyphs.emplace(ch, std::move(g)).first->second;
}

// Gives the realised font of a device context, falling back to the stock system font when none is
// selected. The FontFace is stored in the font object, so contexts that use the same font share
// its metrics and glyphs.
FontFace& faceOf(DCObj& dc) {
    if (!dc.st.font) dc.st.font = std::static_pointer_cast<FontObj>(findObject(GetStockObject(SYSTEM_FONT)));
    auto& f = *dc.st.font;
    // Runs once per font object; changing lf afterwards would have no effect on the stored face.
    if (!f.face) f.face = realise(f.lf);
    return *f.face;
}

// Advances of each character, with character extra and justification.
std::vector<int> advances(DCObj& dc, const wchar_t* text, int count, bool consumeJustification) {
    FontFace& ff = faceOf(dc);
    std::vector<int> adv(count);
    int spaces = 0;
    for (int i = 0; i < count; ++i) {
        adv[i] = glyph(ff, static_cast<std::uint32_t>(text[i])).advance + dc.st.charExtra;
        if (text[i] == L' ') ++spaces;
    }
    if (dc.st.breakCount > 0 && spaces > 0) {
        // Extra pixels go to break characters; the remainder to the first ones.
        int extra = dc.st.breakExtra, n = dc.st.breakCount;
        // The checks above keep n positive, so the division is defined. With 7 extra pixels over 3
        // breaks, per is 2 and rem is 1: the spaces grow by 3, 2 and 2.
        int per = extra / n, rem = extra % n;
        int k = 0;
        for (int i = 0; i < count; ++i)
            if (text[i] == L' ') {
                adv[i] += per + (k < rem ? 1 : 0);
                ++k;
            }
        (void)consumeJustification;
    }
    return adv;
}

// Draws one glyph with its origin at penX on the baseline baseY, in bitmap coordinates. The clip
// is tested for each pixel, so a glyph may lie partly or wholly outside it.
void blendGlyph(DCObj& dc, const Region& clip, const Glyph& g, int penX, int baseY, std::uint32_t color) {
    auto& b = *dc.st.bitmap;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x) {
            unsigned a = g.coverage[static_cast<size_t>(y) * g.width + x];
            if (!a) continue;
            int X = penX + g.left + x, Y = baseY - g.top + y;
            if (!clip.contains(X, Y)) continue;
            // Full coverage needs no blending, and a mono bitmap has no shades to blend into, so
            // there any nonzero coverage sets the pixel.
            if (a == 255 || b.mono()) {
                b.set(X, Y, color);
                continue;
            }
            std::uint32_t d = b.get(X, Y), out = 0;
            for (int k = 0; k < 24; k += 8) {
                unsigned dc_ = (d >> k) & 255, sc = (color >> k) & 255;
                // Weighted mean of text and background per channel; the 127 makes the division
                // round. White over black at coverage 128 gives (255 * 128 + 127) / 255 = 128.
                out |= ((sc * a + dc_ * (255 - a) + 127) / 255) << k;
            }
            b.set(X, Y, out);  // alpha byte 0, as GDI text leaves it
        }
}

void drawRun(DCObj& dc, int x, int y, const wchar_t* text, int count, const int* dx, const RECT* clipRc,
             bool opaqueRect, const RECT* opaque) {
    if (!dc.st.bitmap) return;
    FontFace& ff = faceOf(dc);
    // A caller's dx replaces the computed advances entirely, so character extra and justification
    // do not apply. Its entries are per-character steps, and count of them must be readable.
    std::vector<int> adv = dx ? std::vector<int>(dx, dx + count) : advances(dc, text, count, true);
    int width = 0;
    for (int a : adv) width += a;
    int height = ff.ascent + ff.descent;
    POINT start{x, y};
    // In this mode the x and y arguments are ignored and the current position is the reference
    // point.
    if (dc.st.align & TA_UPDATECP) start = dc.st.pos;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so masking with it isolates the horizontal
    // choice, and the results must be compared for equality, not tested as bits.
    UINT h = dc.st.align & TA_CENTER;
    if (h == TA_CENTER)
        start.x -= width / 2;
    else if (h == TA_RIGHT)
        start.x -= width;
    int top = start.y;
    // The same scheme vertically: TA_BASELINE (24) includes the TA_BOTTOM bit (8).
    UINT v = dc.st.align & TA_BASELINE;
    if (v == TA_BASELINE)
        top = start.y - ff.ascent;
    else if (v == TA_BOTTOM)
        top = start.y - height;
    // The position moves by the run's width away from the aligned edge; centred text leaves it
    // where it was.
    if (dc.st.align & TA_UPDATECP) {
        if (h == TA_LEFT)
            dc.st.pos.x += width;
        else if (h == TA_RIGHT)
            dc.st.pos.x -= width;
    }
    Region clip = dc.clipRegion();
    if (clipRc) {
        Region r = Region::fromRect(dc.sx(clipRc->left), dc.sy(clipRc->top), dc.sx(clipRc->right),
                                    dc.sy(clipRc->bottom));
        clip = intersectRegions(clip, r);
    }
    std::uint32_t bk = toPixel(dc.st.bk);
    auto fill = [&](int l, int t, int r, int b) {
        Region fr = intersectRegions(clip, Region::fromRect(l, t, r, b));
        for (const auto& c : fr.rects)
            for (int yy = c.top; yy < c.bottom; ++yy)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, yy, bk);
    };
    // Uses the context's own clip, not the one narrowed by clipRc. It has to precede the glyphs,
    // which it would otherwise paint over.
    if (opaqueRect && opaque) {
        Region full = dc.clipRegion();
        Region fr = intersectRegions(full, Region::fromRect(dc.sx(opaque->left), dc.sy(opaque->top),
                                                            dc.sx(opaque->right), dc.sy(opaque->bottom)));
        for (const auto& c : fr.rects)
            for (int yy = c.top; yy < c.bottom; ++yy)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, yy, bk);
    }
    // Just the start point goes through sx and sy; widths, ascent and pen steps are added
    // afterwards as bitmap pixels.
    int sx0 = dc.sx(start.x), sTop = dc.sy(top);
    if (dc.st.bkMode == OPAQUE) fill(sx0, sTop, sx0 + width, sTop + height);
    std::uint32_t color = toPixel(dc.st.text);
    int pen = sx0, base = sTop + ff.ascent;
    for (int i = 0; i < count; ++i) {
        blendGlyph(dc, clip, glyph(ff, static_cast<std::uint32_t>(text[i])), pen, base, color);
        pen += adv[i];
    }
    auto line = [&](int yy) {
        // Thickness is a sixteenth of the cell but at least one pixel: 40 gives 2, while 15 would
        // give 0 and is raised to 1.
        Region lr =
            intersectRegions(clip, Region::fromRect(sx0, yy, sx0 + width, yy + std::max(1, height / 16)));
        for (const auto& c : lr.rects)
            for (int y2 = c.top; y2 < c.bottom; ++y2)
                for (int xx = c.left; xx < c.right; ++xx) dc.st.bitmap->set(xx, y2, color);
    };
    if (ff.underline) line(base + std::max(1, ff.descent / 2));
    if (ff.strike) line(base - ff.ascent / 3);
}
}  // namespace

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // CreateFontW and other callers may pass a name that fills the array; the copy is cut to leave
    // a terminator. No font file is opened until the font is first used.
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
    // Copies at most LF_FACESIZE - 1 characters into the zeroed struct, so the name stays
    // terminated. A null face leaves the name empty, and the pitch then decides.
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

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    // Null text is accepted with a count of 0; the result is then width 0 with the normal line
    // height.
    if (!dc || !size || count < 0 || (!text && count)) return FALSE;
    FontFace& ff = faceOf(*dc);
    int w = 0;
    for (int a : advances(*dc, text, count, false)) w += a;
    size->cx = w;
    size->cy = ff.ascent + ff.descent;
    return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || count < 0 || (!text && count)) return FALSE;
    FontFace& ff = faceOf(*dc);
    auto adv = advances(*dc, text, count, false);
    int w = 0, n = 0;
    for (int i = 0; i < count; ++i) {
        w += adv[i];
        // These are running totals, unlike the per-character steps that ExtTextOutW takes.
        // Advances of 5, 6 and 7 store 5, 11 and 18; with maxExtent 12 fit becomes 2, while size
        // still reports the full 18.
        if (dx) dx[i] = w;
        if (w <= maxExtent) n = i + 1;
    }
    if (fit) *fit = n;
    if (size) *size = SIZE{w, ff.ascent + ff.descent};
    return TRUE;
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, int* widths) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    // The range includes both ends, so widths needs last - first + 1 entries. The values are plain
    // advances, without character extra or justification.
    if (!dc || !widths || last < first || last - first > 0x10000) return FALSE;
    FontFace& ff = faceOf(*dc);
    for (UINT c = first; c <= last; ++c) widths[c - first] = glyph(ff, c).advance;
    return TRUE;
}

BOOL SetTextJustification(HDC hdc, int breakExtra, int breakCount) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    // A count of 0 or less clears both values and so turns justification off. Otherwise they stay
    // in force for later measuring and drawing, since advances does not reset them.
    dc->st.breakExtra = breakCount > 0 ? breakExtra : 0;
    dc->st.breakCount = breakCount > 0 ? breakCount : 0;
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || count < 0 || (!text && count)) return FALSE;
    drawRun(*dc, x, y, text, count, nullptr, nullptr, false, nullptr);
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count,
                 const int* dx) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || (!text && count)) return FALSE;
    int saved = dc->st.bkMode;
    if (options & ETO_OPAQUE) dc->st.bkMode = TRANSPARENT;  // the rectangle is the background
    drawRun(*dc, x, y, text, static_cast<int>(count), dx, (options & ETO_CLIPPED) ? rc : nullptr,
            (options & ETO_OPAQUE) != 0, rc);
    dc->st.bkMode = saved;
    return TRUE;
}

BOOL GetTextFaceW(HDC hdc, int count, LPWSTR out) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !out || count <= 0) return FALSE;
    FontFace& ff = faceOf(*dc);
    std::wstring w(ff.family.begin(), ff.family.end());
    // Reports the mapped family, so a font created as "Arial" answers "Liberation Sans". wcsncpy
    // pads with zeros, so out must really hold count characters.
    std::wcsncpy(out, w.c_str(), count - 1);
    out[count - 1] = 0;
    // The length leaves out the terminator: with count 8, "Liberation Sans" is cut to "Liberat"
    // and 7 is returned.
    return static_cast<BOOL>(std::min<size_t>(w.size(), count - 1));
}

namespace {
// Removes '&' prefixes; returns the index of the underlined character or -1.
int stripPrefix(std::wstring& s) {
    std::wstring out;
    int underline = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone '&' at the very end marks nothing and is kept as text.
        if (s[i] == L'&' && i + 1 < s.size()) {
            if (s[i + 1] == L'&') {
                out += L'&';
                ++i;
                continue;
            }
            // The index refers to the stripped text, and a later prefix replaces an earlier one.
            // "&File && &Edit" becomes "File & Edit" with index 7.
            underline = static_cast<int>(out.size());
            continue;
        }
        out += s[i];
    }
    s.swap(out);
    return underline;
}
}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !rc || !text) return 0;
    std::wstring s = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
    int underline = -1;
    if (!(format & DT_NOPREFIX)) underline = stripPrefix(s);
    FontFace& ff = faceOf(*dc);
    int lineH = ff.ascent + ff.descent;
    auto width = [&](const std::wstring& t) {
        int w = 0;
        for (int a : advances(*dc, t.c_str(), static_cast<int>(t.size()), false)) w += a;
        return w;
    };
    // Lines: one for DT_SINGLELINE, else split at line breaks and (DT_WORDBREAK) at spaces.
    std::vector<std::wstring> lines;
    if (format & DT_SINGLELINE) {
        std::wstring one;
        for (wchar_t c : s)
            if (c != L'\r' && c != L'\n') one += c;
        lines.push_back(one);
    } else {
        std::wstring cur;
        // Runs one step past the end so that the last line is stored as well. Empty text therefore
        // still yields one line, and a final line break yields an empty last line.
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == L'\n') {
                if (!cur.empty() && cur.back() == L'\r') cur.pop_back();
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += s[i];
            }
        }
        if (format & DT_WORDBREAK) {
            int maxW = rc->right - rc->left;
            std::vector<std::wstring> wrapped;
            for (auto& l : lines) {
                std::wstring line;
                size_t i = 0;
                while (i <= l.size()) {
                    size_t j = l.find(L' ', i);
                    if (j == std::wstring::npos) j = l.size();
                    std::wstring word = l.substr(i, j - i);
                    std::wstring trial = line.empty() ? word : line + L" " + word;
                    // Greedy filling: a word goes on the current line if the result fits. At 10
                    // pixels a character and a width of 50, "aa bb cc" gives "aa bb" and "cc". A
                    // word wider than the rectangle is not split.
                    if (!line.empty() && width(trial) > maxW) {
                        wrapped.push_back(line);
                        line = word;
                    } else {
                        line = trial;
                    }
                    i = j + 1;
                }
                wrapped.push_back(line);
            }
            lines.swap(wrapped);
        }
    }
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE)) {
        int maxW = rc->right - rc->left;
        std::wstring& l = lines[0];
        // Shortens the text until it fits together with the dots. At 10 pixels a character and a
        // width of 60, "abcdefgh" becomes "abc..."; in a very narrow rectangle just the dots
        // remain.
        if (width(l) > maxW) {
            while (!l.empty() && width(l + L"...") > maxW) l.pop_back();
            l += L"...";
        }
    }
    int totalH = lineH * static_cast<int>(lines.size());
    int maxW = 0;
    for (auto& l : lines) maxW = std::max(maxW, width(l));
    // Only measures: the rectangle keeps its top left corner and is resized to the text, and
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        rc->right = rc->left + maxW;
        rc->bottom = rc->top + totalH;
        return totalH;
    }
    int y = rc->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rc->top + (rc->bottom - rc->top - lineH) / 2;
        else if (format & DT_BOTTOM)
            y = rc->bottom - lineH;
    }
    UINT savedAlign = dc->st.align;
    // The positions computed below are top left corners, so the context's own alignment is put
    // aside; a TA_UPDATECP left in place would make drawRun ignore them.
    dc->st.align = TA_LEFT | TA_TOP;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        int w = width(l);
        int x = rc->left;
        if (format & DT_CENTER)
            x = rc->left + (rc->right - rc->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rc->right - w;
        drawRun(*dc, x, y, l.c_str(), static_cast<int>(l.size()), nullptr,
                (format & DT_NOCLIP) ? nullptr : rc, false, nullptr);
        // The prefix index counts from the start of the text, so it is used on the first line
        // alone and skipped when it falls beyond that line.
        if (i == 0 && underline >= 0 && underline < static_cast<int>(l.size())) {
            int ux = x + width(l.substr(0, underline));
            int uw = width(l.substr(underline, 1));
            RECT u{ux, y + ff.ascent + 1, ux + uw, y + ff.ascent + 2};
            HBRUSH b = CreateSolidBrush(dc->st.text);
            FillRect(hdc, &u, b);
            DeleteObject(b);
        }
        y += lineH;
    }
    dc->st.align = savedAlign;
    return totalH;
}

// Draws text, a bitmap or an icon, plain or embossed for DSS_DISABLED; other types return FALSE.
// DrawTextW takes DOVA_GDI_LOCK again while it is held here, so the lock must allow re-entry.
BOOL DrawStateW(HDC hdc, HBRUSH, void*, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy, UINT flags) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    UINT type = flags & 0x000F;
    if (type == DST_TEXT) {
        auto* text = reinterpret_cast<const wchar_t*>(data);
        if (!text) return FALSE;
        int n = wdata ? static_cast<int>(wdata) : static_cast<int>(std::wcslen(text));
        std::wstring s(text, n);
        // A missing width or height becomes a large extent, so that DrawTextW's clipping to the
        // rectangle does not cut the text.
        RECT r{x, y, x + (cx ? cx : 10000), y + (cy ? cy : 10000)};
        // Transparent mode matters for the embossed case: an opaque second pass would erase the
        // highlight drawn by the first.
        int savedMode = SetBkMode(hdc, TRANSPARENT);
        COLORREF savedColor = dc->st.text;
        if (flags & DSS_DISABLED) {
            // Embossed: highlight one pixel down-right, then shadow in place.
            RECT r2 = r;
            OffsetRect(&r2, 1, 1);
            dc->st.text = GetSysColor(COLOR_BTNHIGHLIGHT);
            DrawTextW(hdc, s.c_str(), n, &r2, DT_LEFT | DT_TOP | DT_SINGLELINE);
            dc->st.text = GetSysColor(COLOR_BTNSHADOW);
        }
        DrawTextW(hdc, s.c_str(), n, &r, DT_LEFT | DT_TOP | DT_SINGLELINE);
        dc->st.text = savedColor;
        SetBkMode(hdc, savedMode);
        return TRUE;
    }
    if (type == DST_BITMAP || type == DST_ICON) {
        HDC mem = CreateCompatibleDC(hdc);
        HBITMAP bmp = nullptr;
        if (type == DST_BITMAP) {
            bmp = reinterpret_cast<HBITMAP>(data);
        } else {
            ICONINFO ii{};
            if (!GetIconInfo(reinterpret_cast<HICON>(data), &ii)) {
                DeleteDC(mem);
                return FALSE;
            }
            // GetIconInfo hands over bitmaps that the caller must delete. The mask is not needed
            // and goes at once; the colour bitmap is deleted after drawing.
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
            bmp = ii.hbmColor;
        }
        BITMAP bm{};
        if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) {
            DeleteDC(mem);
            return FALSE;
        }
        int w = cx ? cx : bm.bmWidth, h = cy ? cy : bm.bmHeight;
        HGDIOBJ old = SelectObject(mem, bmp);
        if (!(flags & DSS_DISABLED)) {
            StretchBlt(hdc, x, y, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        } else {
            // Disabled images: dark pixels become an embossed grey silhouette.
            auto src = findDC(mem);
            Region clip = dc->clipRegion();
            // Pixels map one to one here, so a size larger or smaller than the bitmap crops the
            // copy instead of stretching it.
            for (int yy = 0; yy < h && yy < bm.bmHeight; ++yy)
                for (int xx = 0; xx < w && xx < bm.bmWidth; ++xx) {
                    std::uint32_t p = src->st.bitmap->get(xx, yy);
                    // Weighted brightness out of 255; the weights add up to 100. Pure red gives 76
                    // and is drawn, while a grey of 200 passes the 192 limit and is left out.
                    int lum = (((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11) / 100;
                    if (lum >= 192) continue;
                    int X = dc->sx(x + xx), Y = dc->sy(y + yy);
                    // The highlight lands on a pixel that the scan reaches later. If that source
                    // pixel is dark too, its shadow overwrites the highlight, so highlights
                    // survive just along the lower right edges.
                    if (clip.contains(X + 1, Y + 1))
                        dc->st.bitmap->set(X + 1, Y + 1, toPixel(GetSysColor(COLOR_BTNHIGHLIGHT)));
                    if (clip.contains(X, Y)) dc->st.bitmap->set(X, Y, toPixel(GetSysColor(COLOR_BTNSHADOW)));
                }
        }
        // The bitmap has to be deselected before the memory context and, for icons, the bitmap
        // itself are deleted. A DST_BITMAP handle stays with the caller.
        SelectObject(mem, old);
        DeleteDC(mem);
        if (type == DST_ICON) DeleteObject(bmp);
        return TRUE;
    }
    return FALSE;
}

namespace dova::gdi {
// Returns the mapped family name, not a path, and realises the font if needed. The string is empty
// when the handle is not a font or no file could be opened.
std::string fontFileFor(HFONT font) {
    DOVA_GDI_LOCK;
    auto f = find<FontObj>(font, Kind::Font);
    if (!f) return {};
    if (!f->face) f->face = realise(f->lf);
    return f->face->file && f->face->file->face ? f->face->family : std::string();
}
}  // namespace dova::gdi
