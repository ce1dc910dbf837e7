/*
 * Scans brace-structured text from a stream: it classifies the next token, skips or collects
 * characters, and parses numbers. textNextToken decides from one peeked character and passes words
 * on to textMatchKeyword. The functions share nothing but the stream position, so callers depend
 * on what each leaves unread: an open brace stays in the stream, a closing one is consumed.
 */
#include "engine/TextTokens.h"

#include <cmath>

namespace {

bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Searched in this order; the first keyword found anywhere inside the word wins.
struct Keyword {
    const char* text;
    int code;
};
// Because a match may lie anywhere in the word, longer keywords must stand before those they
// contain: "AnimationSet" and "AnimationKey" before "Animation", "FrameTransformMatrix" before
// "Frame".
constexpr Keyword kKeywords[] = {
    {"mtllib", TOKEN_MTLLIB},
    {"v", TOKEN_V},
    {"vn", TOKEN_VN},
    {"vt", TOKEN_VT},
    {"template", TOKEN_TEMPLATE},
    {"FrameTransformMatrix", TOKEN_FRAME_TRANSFORM_MATRIX},
    {"Frame", TOKEN_FRAME},
    {"XSkinMeshHeader", TOKEN_XSKIN_MESH_HEADER},
    {"MeshTextureCoords", TOKEN_MESH_TEXTURE_COORDS},
    {"MeshMaterialList", TOKEN_MESH_MATERIAL_LIST},
    {"MeshNormals", TOKEN_MESH_NORMALS},
    {"Mesh", TOKEN_MESH},
    {"Material", TOKEN_MATERIAL},
    {"SkinWeights", TOKEN_SKIN_WEIGHTS},
    {"TextureFilename", TOKEN_TEXTURE_FILENAME},
    {"VertexDuplicationIndices", TOKEN_VERTEX_DUPLICATION_INDICES},
    {"AnimationSet", TOKEN_ANIMATION_SET},
    {"AnimationKey", TOKEN_ANIMATION_KEY},
    {"Animation", TOKEN_ANIMATION},
    {"Header", TOKEN_HEADER},
};

}  // namespace

int textMatchKeyword(std::istream& in, std::string& word) {
    word.clear();
    int c = in.peek();
    while (c != EOF && isBlank(c)) {
        in.get();
        c = in.peek();
    }
    // A clean end before any word counts as space, which leaves it to the caller's next peek to
    // notice the end.
    if (c == EOF) return in.bad() ? TOKEN_ERROR : TOKEN_SPACE;
    while (c != EOF && !isBlank(c)) {
        in.get();
        // Only the first kTextMaxWord characters are kept and searched, but the whole word is
        // consumed.
        if (word.size() < kTextMaxWord) word.push_back(static_cast<char>(c));
        c = in.peek();
    }
    if (in.bad()) return TOKEN_ERROR;
    if (word.empty()) return TOKEN_ERROR;
    if (c != EOF) in.get();  // the character that ended the word
    for (const Keyword& k : kKeywords) {
        if (word.find(k.text) != std::string::npos) return k.code;
    }
    return TOKEN_WORD;
}

int textNextToken(std::istream& in) {
    const int c = in.peek();
    switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            in.get();
            return TOKEN_SPACE;
        case '#':
            // The result is not needed: if the comment runs to the end of the input, the next call
            // sees that end.
            textSkipPast(in, '\n');
            return TOKEN_SPACE;
        case '/':
            in.get();
            if (in.peek() == '/') {
                textSkipPast(in, '\n');
                return TOKEN_SPACE;
            }
            return TOKEN_ERROR;
        case '{':
            // Left unread because textSkipBlock and textSkipPast look for the brace themselves.
            return TOKEN_OPEN_BRACE;
        case '}':
            in.get();
            return TOKEN_CLOSE_BRACE;
        default: {
            std::string word;
            return textMatchKeyword(in, word);
        }
    }
}

// Consumes `ch` too. False means the input ended or kTextSkipLimit characters went by without it;
// those characters are gone in both cases.
bool textSkipPast(std::istream& in, char ch) {
    for (int n = 0; n < kTextSkipLimit; ++n) {
        const int c = in.get();
        if (c == EOF) return false;
        if (c == static_cast<unsigned char>(ch)) return true;
    }
    return false;
}

// Skips to the next open brace and past its matching close, so "{ a { b } c }" is passed over
// whole. Only the search for the first brace is bounded by kTextSkipLimit.
bool textSkipBlock(std::istream& in) {
    if (!textSkipPast(in, '{')) return false;
    // Depth is bounded by the input, which ends the loop.
    long depth = 1;
    while (depth > 0) {
        const int c = in.get();
        if (c == EOF) return false;
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
    }
    return true;
}

// Skips anything before the first digit, "-" or ".", and ignores what follows the number.
// "x-1.5e2;" gives 1, then 1.5, then 150, and returns -150. Text without a number gives 0.
double textParseNumber(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < n && text[i] != '-' && text[i] != '.' && !isDigit(text[i])) ++i;
    if (i == n) return 0.0;
    bool negative = false;
    if (text[i] == '-') {
        negative = true;
        ++i;
    }
    double value = 0.0;
    while (i < n && isDigit(text[i])) value = value * 10.0 + (text[i++] - '0');
    if (i < n && text[i] == '.') {
        ++i;
        // The digit weight is a float, so fractions carry float rounding even though the sum is a
        // double; a double here can change loaded values.
        float weight = 0.1f;
        while (i < n && isDigit(text[i])) {
            value += (text[i++] - '0') * static_cast<double>(weight);
            weight *= 0.1f;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '-' || text[j] == '+')) expNegative = text[j++] == '-';
        if (j < n && isDigit(text[j])) {
            int exponent = 0;
            while (j < n && isDigit(text[j])) {
                // Stops growing once it reaches 10000, so it never exceeds 99999 and cannot
                // overflow an int. The remaining digits are still consumed.
                if (exponent < 10000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            value *= std::pow(10.0, expNegative ? -exponent : exponent);
        }
    }
    return negative ? -value : value;
}

void textRemoveChar(char ch, std::string& text) {
    std::erase(text, ch);
}

// The delimiter is consumed but not stored. On false, `out` holds the part read so far.
bool textReadUntil(std::istream& in, char ch, std::string& out, size_t maxLength) {
    out.clear();
    for (;;) {
        const int c = in.get();
        if (c == EOF) return false;
        if (c == static_cast<unsigned char>(ch)) return true;
        if (out.size() >= maxLength) return false;
        out.push_back(static_cast<char>(c));
    }
}

CTextStreamSlot& animationTextStreamSlot() {
    // Created on the first call and shared by all callers.
    static CTextStreamSlot slot;
    return slot;
}
