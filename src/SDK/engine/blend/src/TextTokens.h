#pragma once
// Token operations for the brace-structured blend-shape text (a private copy for
// this library; words are matched against the keyword table anywhere inside them).
#include <cmath>
#include <cstring>
#include <string>

#include "CharStream.h"

namespace dova::blend::tokens {

enum : int {
    kError = -1,
    kOpen = 10,
    kClose = 11,
    kFrameTransformMatrix = 63,
    kFrame = 62,
    kMesh = 64,
    kMeshNormals = 71,
    kWhite = 254,
    kWord = 255,
};

inline void textSkipPast(CharStream& s, char c) {
    for (int i = 0; i < 255; ++i) {
        int got = s.get();
        if (got == EOF || got == static_cast<unsigned char>(c)) return;
    }
}

inline void textSkipLine(CharStream& s) { textSkipPast(s, '\n'); }

inline int textMatchKeyword(CharStream& s, const std::string& word) {
    static const struct {
        const char* word;
        int code;
    } kTable[] = {{"mtllib", 76},
                  {"v", 57},
                  {"vn", 58},
                  {"vt", 59},
                  {"template", 60},
                  {"FrameTransformMatrix", 63},
                  {"Frame", 62},
                  {"XSkinMeshHeader", 68},
                  {"MeshTextureCoords", 65},
                  {"MeshMaterialList", 66},
                  {"MeshNormals", 71},
                  {"Mesh", 64},
                  {"Material", 67},
                  {"SkinWeights", 69},
                  {"TextureFilename", 70},
                  {"VertexDuplicationIndices", 75},
                  {"AnimationSet", 72},
                  {"AnimationKey", 74},
                  {"Animation", 73},
                  {"Header", 61}};
    // The last word of the input is still classified (an input ending in a keyword
    // without a line end keeps it).
    if (word.empty()) return s.atEnd() ? kWhite : kError;
    for (const auto& k : kTable) {
        if (word.find(k.word) != std::string::npos) {
            s.get();
            return k.code;
        }
    }
    return kWord;
}

inline int textNextToken(CharStream& s) {
    int c = s.peek();
    switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            s.get();
            return kWhite;
        case '#':
            textSkipLine(s);
            return kWhite;
        case '/':
            s.get();
            if (s.peek() == '/') {
                textSkipLine(s);
                return kWhite;
            }
            return kError;
        case '{':
            return kOpen;
        case '}':
            s.get();
            return kClose;
        default:
            break;
    }
    std::string word;
    while (!s.atEnd() && !std::strchr(" \t\n\r", s.peek())) word += static_cast<char>(s.get());
    return textMatchKeyword(s, word);
}

// Past the next "{" (at most 255 characters), then to its matching "}".
inline void textSkipBlock(CharStream& s) {
    int i = 0;
    for (; i < 255; ++i) {
        int c = s.get();
        if (c == EOF) return;
        if (c == '{') break;
    }
    if (i == 255) return;
    int depth = 1;
    while (depth > 0) {
        int c = s.get();
        if (c == EOF) return;
        if (c == '{') ++depth;
        else if (c == '}') --depth;
    }
}

// Decimal number in the first "-", "." or digit of the text; an exponent is read too.
inline double textParseNumber(const char* text) {
    const char* p = text;
    while (*p && *p != '-' && *p != '.' && !(*p >= '0' && *p <= '9')) ++p;
    if (!*p) return 0.0;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9') value = value * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        double w = 0.1f;
        while (*p >= '0' && *p <= '9') {
            value += (*p++ - '0') * w;
            w *= 0.1f;
        }
    }
    if ((*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool expNeg = false;
        if (*q == '-' || *q == '+') expNeg = (*q++ == '-');
        if (*q >= '0' && *q <= '9') {
            int e = 0;
            while (*q >= '0' && *q <= '9') {
                if (e < 400) e = e * 10 + (*q - '0');
                ++q;
            }
            value *= std::pow(10.0, expNeg ? -e : e);
        }
    }
    return negative ? -value : value;
}

}  // namespace dova::blend::tokens
