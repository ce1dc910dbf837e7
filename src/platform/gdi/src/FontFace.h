// A realised font: its FreeType face, GDI-style metrics and glyph cache, shared by the text files.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GdiInternal.h"

namespace dova::gdi::detail {

struct Glyph {
    int advance = 0;
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;  // width x rows, 0..255
};

struct FtFile {
    FT_Face face = nullptr;
    ~FtFile() {
        if (face) FT_Done_Face(face);
    }
};

struct FontFace {
    std::shared_ptr<FtFile> file;
    FT_F26Dot6 size64 = 0;  // em size in 26.6 pixels
    bool mono = false;
    int ascent = 0, descent = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    bool italic = false, underline = false, strike = false;
    std::string family;
    std::unordered_map<std::uint32_t, Glyph> glyphs;
};

// The face a LOGFONT maps to, sized and measured as GDI would.
std::shared_ptr<FontFace> realise(const LOGFONTW& lf);
// The rendered glyph for a character, from a fallback font when the face lacks it; cached.
const Glyph& glyph(FontFace& ff, std::uint32_t ch);
// The realised face of the DC's selected font (the system font when none).
FontFace& faceOf(DCObj& dc);
// Advances of each character, with character extra and justification.
std::vector<int> advances(DCObj& dc, const wchar_t* text, int count, bool consumeJustification);
// Draws one line of text at logical (x, y) under the DC's alignment, clip and background mode.
void drawRun(DCObj& dc, int x, int y, const wchar_t* text, int count, const int* dx, const RECT* clipRc,
             bool opaqueRect, const RECT* opaque);

}  // namespace dova::gdi::detail
