/*
 * Reads two text formats through CharStream. parseFile() collects v and vt lines into one
 * XMeshRecord, while parseVertexDuplicationIndices() walks the nested blocks of a .X model and
 * keeps nothing but its vertex duplication tables. Both loop over nextToken(), which returns a
 * code and leaves the stream just after a known word, so the handler must consume the rest of the
 * line or block. In the .X walk a false result climbs out through the enclosing blocks, ends the
 * parse and frees the tables chained so far. The record stays with the parser until reset(),
 * whereas a finished chain passes to the caller.
 */
#include "engine/XTextParser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Path.h"

#include "CharStream.h"
#include "engine/OptimizeData.h"

using dova::blend::CharStream;

// The file is opened and closed for each line, so earlier lines are kept even if the process dies
// in the next step. Binary mode writes the "\r\n" as given. When the file cannot be opened, the
// line is dropped without an error.
void appendTrace(const char* line) {
    FILE* f = dova::openFile("Trace.txt", "ab");
    if (!f) return;
    std::fprintf(f, "%s\r\n", line ? line : "");
    std::fflush(f);
    std::fclose(f);
}

namespace {

// These values must agree with the table in classify(), which is written in plain numbers. Table
// codes without a constant here, such as 60 for template or 72 for AnimationSet, reach the default
// branch of the parse loops, which skips the block.
enum : int {
    kStop = -1,
    kOpen = 10,
    kClose = 11,
    kV = 57,
    kVn = 58,
    kVt = 59,
    kFrameTransformMatrix = 63,
    kFrame = 62,
    kMeshTextureCoords = 65,
    kMeshMaterialList = 66,
    kMeshNormals = 71,
    kMesh = 64,
    kMaterial = 67,
    kTextureFilename = 70,
    kVertexDuplicationIndices = 75,
    kMtllib = 76,
    kWhite = 254,
    kWord = 255,
};

void trace(const std::string& s) {
    appendTrace(s.c_str());
}

bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Gives up after `limit` characters, so a missing delimiter cannot swallow the rest of the file.
// The caller is not told which of the two happened.
void skipPast(CharStream& s, char c, int limit = 255) {
    for (int i = 0; i < limit; ++i) {
        int got = s.get();
        if (got == EOF || got == static_cast<unsigned char>(c)) return;
    }
}

// Through the next `c`, however far: data blocks and comment lines can be longer than any
// fixed look-ahead, and stopping inside one would read its numbers as tokens.
void skipThrough(CharStream& s, char c) {
    for (int got = s.get(); got != EOF && got != static_cast<unsigned char>(c); got = s.get()) {
    }
}

// Whitespace or the end of input ends a word, a brace does not: "Mesh {" gives Mesh, while "Mesh{"
// stays one word and misses the table in classify().
std::string readWord(CharStream& s) {
    while (isWhite(s.peek())) s.get();
    std::string w;
    while (!s.atEnd() && !isWhite(s.peek())) w += static_cast<char>(s.get());
    return w;
}

int classify(CharStream& s, const std::string& word) {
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
    // A word that runs up to the end of the input is still classified.
    if (word.empty()) {
        // Trailing whitespace at the end of input leaves an empty word, which is a normal finish
        // and not an error.
        if (s.atEnd()) return kWhite;
        trace("Error, no block read !");
        return kStop;
    }
    for (const auto& k : kTable) {
        if (word == k.word) {
            // Takes the one separator after the word, so that readField() starts on the first
            // digit of "v 1.0" and blockName() sees the brace of "Mesh {" with a single peek.
            s.get();
            return k.code;
        }
    }
    trace("Unknown Block: " + word);
    return kWord;
}

int nextToken(CharStream& s) {
    switch (s.peek()) {
        case ' ':
        case '\t':
        case '\n':
            s.get();
            return kWhite;
        case '#':
            skipThrough(s, '\n');
            return kWhite;
        case '/':
            s.get();
            if (s.peek() == '/') {
                skipThrough(s, '\n');
                return kWhite;
            }
            return kStop;
        case '{':
            // The brace stays in the stream because skipBlock() looks for it. A loop that ignored
            // kOpen without consuming anything would get the same token forever.
            return kOpen;
        case '}':
            s.get();
            return kClose;
        default:
            return classify(s, readWord(s));
    }
}

// The opening brace must turn up within 255 characters, which leaves room for a block name. If it
// does not, those characters are consumed and no block is skipped.
void skipBlock(CharStream& s) {
    int i = 0;
    for (; i < 255; ++i) {
        int c = s.get();
        if (c == EOF) return;
        if (c == '{') break;
    }
    if (i == 255) return;
    s.skipRestOfBlock();
}

// Text up to `delim` (consumed), at most 254 characters. False when the input ends
// first (unless `endOk`) or the field is too long: a truncated file ends the parse.
bool readField(CharStream& s, char delim, std::string* out, bool endOk = false) {
    out->clear();
    for (;;) {
        int c = s.get();
        if (c == EOF) return endOk && !out->empty();
        if (c == static_cast<unsigned char>(delim)) return true;
        if (out->size() >= 254) return false;
        *out += static_cast<char>(c);
    }
}

// A line break before the number does no harm, since parseNumber() searches for the first digit.
// Negative values, NaN and anything from 4294967296 up become 0 and still count as success; false
// means the field itself could not be read.
bool readCount(CharStream& s, char delim, uint32_t* value) {
    std::string f;
    if (!readField(s, delim, &f)) return false;
    double v = XTextParser::parseNumber(f.c_str());
    *value = (v >= 0.0 && v < 4294967296.0) ? static_cast<uint32_t>(v) : 0u;
    return true;
}

// Counts newlines, so the data must have one vertex or face per line. With n of 0 nothing is read.
bool skipLines(CharStream& s, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        while (true) {
            int c = s.get();
            if (c == EOF) return false;
            if (c == '\n') break;
        }
    }
    return true;
}

// An unnamed block has its brace next in the stream and yields an empty name. In both cases the
// brace is consumed, leaving the stream just inside the block.
std::string blockName(CharStream& s, size_t maxLen) {
    std::string name;
    if (s.peek() != '{') name = readWord(s);
    if (name.size() > maxLen) name.resize(maxLen);
    skipPast(s, '{');
    return name;
}

}  // namespace

XTextParser::~XTextParser() {
    reset();
    freeChain(first_);
}

// Built on the first call. This parser and the one from forModels() each hold their own record and
// chain, so work in one does not disturb the other.
XTextParser& XTextParser::forKVA() {
    static XTextParser p;
    return p;
}

XTextParser& XTextParser::forModels() {
    static XTextParser p;
    return p;
}

// The record is taken out of the caller's vector before it is deleted, so no dangling pointer
// remains there. The vector passed to parseFile() must therefore still exist when this runs with a
// record held.
void XTextParser::reset() {
    if (current_) {
        if (output_) output_->erase(std::remove(output_->begin(), output_->end(), current_), output_->end());
        delete current_;
    }
    current_ = nullptr;
    output_ = nullptr;
}

// Forgets the chain without freeing it, so nodes still linked must have another owner by then.
void XTextParser::startChain() {
    first_ = last_ = nullptr;
}

// Accepts null. Nodes and index arrays are released the way duplication() allocates them, with new
// and new[].
void XTextParser::freeChain(CVertexDuplicationIndices* head) {
    while (head) {
        CVertexDuplicationIndices* n = head->next;
        delete[] head->indices;
        delete head;
        head = n;
    }
}

// Skips anything before the first digit, minus sign or point, then converts by hand, so the result
// does not depend on the locale's decimal sign as strtod() does. Text with none of these
// characters gives 0.
double XTextParser::parseNumber(const char* text) {
    const char* p = text;
    while (*p && *p != '-' && *p != '.' && !(*p >= '0' && *p <= '9')) ++p;
    if (!*p) return 0.0;
    bool negative = *p == '-';
    if (negative) ++p;
    double value = 0.0;
    while (*p >= '0' && *p <= '9') value = value * 10.0 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        // The digit weight is the float 0.1 widened to double, so ".5" gives about 0.5000000075,
        // which rounds back to 0.5 when cast to float. Whole numbers are exact.
        double w = 0.1f;
        while (*p >= '0' && *p <= '9') {
            value += (*p++ - '0') * w;
            w *= 0.1f;
        }
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNeg = false;
        if (*q == '-' || *q == '+') expNeg = (*q++ == '-');
        // An e without digits after it is ignored, so "2e" reads as 2.
        if (*q >= '0' && *q <= '9') {
            int e = 0;
            // Digits stop counting once e reaches 400, which keeps the int from overflowing.
            // "1e99999" stops at 999, pow() gives infinity, and the range checks in readCount()
            // and duplication() turn that into 0 and -1.
            for (; *q >= '0' && *q <= '9'; ++q)
                if (e < 400) e = e * 10 + (*q - '0');
            value *= std::pow(10.0, expNeg ? -e : e);
        }
    }
    return negative ? -value : value;
}

// Builds the name from the low 32 bits of a millisecond clock, lowest byte first, so it depends on
// nothing but the time of the call.
std::string XTextParser::makeAnonymousName() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    uint32_t tick = static_cast<uint32_t>(ms);
    std::string name;
    for (int i = 0; i < 4; ++i) {
        unsigned char b = static_cast<unsigned char>(tick >> (8 * i));
        // The signed comparison catches 0 to 31 and also 128 to 255. Adding 32 lifts control codes
        // into the printable range, so 4 becomes 36, a dollar sign, while 224 wraps to 0 and ends
        // the name on the next line.
        if (static_cast<signed char>(b) < 32) b = static_cast<unsigned char>(b + 32);
        if (b == 0) return name;
        name += static_cast<char>(b);
    }
    return name + "M";
}

bool XTextParser::parseFile(const char* path, std::vector<XMeshRecord*>* out) {
    std::string p = path ? path : "";
    trace("Processing file: " + p);
    CharStream s;
    if (!out || !s.openFile(path)) {
        trace("Error, no block read !");
        trace("Stopped processing the file ...");
        return false;
    }
    output_ = out;
    std::string x, y, z;
    while (!s.atEnd()) {
        int t = nextToken(s);
        switch (t) {
            case kV:
                // The record is made at the first v line, so a file without vertices adds nothing
                // to `out`. It stays in current_ after the return, and further v lines extend it
                // until reset().
                if (!current_) {
                    current_ = new XMeshRecord;
                    out->push_back(current_);
                }
                trace("Mesh: " + current_->name);
                // This break leaves the switch, not the loop: a vertex with an unreadable field is
                // dropped and reading goes on. The last field may stop at the end of input, for a
                // file without a final newline.
                if (!readField(s, ' ', &x) || !readField(s, ' ', &y) || !readField(s, '\n', &z, true)) break;
                current_->positions.push_back({static_cast<float>(parseNumber(x.c_str())),
                                               static_cast<float>(parseNumber(y.c_str())),
                                               static_cast<float>(parseNumber(z.c_str()))});
                break;
            case kVt:
                if (!current_) {  // no record yet to hold it
                    skipThrough(s, '\n');
                    break;
                }
                if (!readField(s, ' ', &x) || !readField(s, '\n', &y, true)) break;
                current_->texCoords.push_back(
                    {static_cast<float>(parseNumber(x.c_str())), static_cast<float>(parseNumber(y.c_str()))});
                break;
            case kVn:
            case kMtllib:
                skipThrough(s, '\n');
                break;
            case kClose:
            case kWhite:
                break;
            case kStop:
                trace("Stopped processing the file ...");
                return false;
            default:
                skipBlock(s);
        }
    }
    trace("Processed file: " + p + " OK");
    return true;
}

namespace {

// Recursive reader for .X blocks. Its methods start after the block's keyword and return true once
// past the block, false when the input ends or a field fails. `first` and `last` point at the
// parser's own chain ends, so meshes at any depth append to one list in file order.
struct XReader {
    CharStream& s;
    XTextParser& parser;
    CVertexDuplicationIndices** first;
    CVertexDuplicationIndices** last;

    // The values are walked over and discarded. A group ends in two semicolons: in "1;1;1;1;;"
    // four fields take the first four and the extra get() takes the fifth. The lone value after
    // the first group has one semicolon, hence no get() there.
    bool material() {
        skipPast(s, '{');
        std::string f;
        for (int i = 0; i < 4; ++i)
            if (!readField(s, ';', &f)) return false;
        s.get();
        if (!readField(s, ';', &f)) return false;
        for (int i = 0; i < 3; ++i)
            if (!readField(s, ';', &f)) return false;
        s.get();
        for (int i = 0; i < 3; ++i)
            if (!readField(s, ';', &f)) return false;
        s.get();
        for (;;) {
            if (s.atEnd()) return false;
            int t = nextToken(s);
            if (t == kClose) return true;
            if (t == kTextureFilename) {
                // Passing both quotes before looking for the brace lets a file name contain a '}'.
                skipPast(s, '{');
                skipPast(s, '"');
                skipPast(s, '"', 254);
                skipPast(s, '}');
            } else if (t != kWhite) {
                skipBlock(s);
            }
        }
    }

    bool materialList(uint32_t faces) {
        skipPast(s, '{');
        std::string f;
        if (!readField(s, ';', &f) || !readField(s, ';', &f)) return false;
        // The number of entries comes from the mesh's face count, not from the list's own header.
        // For 3 faces, "0,0,0;" is two fields ending in a comma and one in a semicolon. Testing i
        // + 1 < n avoids the wraparound n - 1 would have at 0.
        uint32_t n = faces & 0xFFFF;
        for (uint32_t i = 0; i + 1 < n; ++i)
            if (!readField(s, ',', &f)) return false;
        if (!readField(s, ';', &f)) return false;
        s.get();
        for (;;) {
            if (s.atEnd()) return false;
            int t = nextToken(s);
            if (t == kClose) return true;
            if (t == kMaterial) {
                if (!material()) return false;
            } else if (t != kWhite) {
                skipBlock(s);
            }
        }
    }

    // Reads the index count, the original vertex count, then the indices, separated by commas and
    // closed by a semicolon. The node is linked only after all fields were read, so a failed one
    // can be freed alone.
    bool duplication(const std::string& meshName) {
        skipPast(s, '{');
        auto* r = new CVertexDuplicationIndices;
        dova::blend::setName(r->name, meshName.data(), meshName.size());
        uint32_t count = 0, original = 0;
        bool ok = readCount(s, ';', &count);
        s.get();
        ok = ok && readCount(s, ';', &original);
        s.get();
        // Keeping 16 bits caps the array below at 65535 entries; a count of 70000 would become
        // 4464.
        r->indexCount = count & 0xFFFF;
        r->originalVertexCount = original & 0xFFFF;
        if (ok && r->indexCount) {
            r->indices = new int32_t[r->indexCount];
            std::string f;
            for (uint32_t i = 0; i < r->indexCount && ok; ++i) {
                ok = readField(s, i + 1 < r->indexCount ? ',' : ';', &f);
                double v = XTextParser::parseNumber(f.c_str());
                // An index outside the int32 range, or NaN, becomes -1 because casting it would be
                // undefined.
                r->indices[i] = (v > -2147483648.0 && v < 2147483648.0) ? static_cast<int32_t>(v) : -1;
            }
        }
        if (!ok) {
            XTextParser::freeChain(r);
            return false;
        }
        (*last ? (*last)->next : *first) = r;
        *last = r;
        skipPast(s, '}');
        return true;
    }

    // Geometry is skipped by line count. What is kept is the name, which labels the tables found
    // inside, and the face count, which materialList() needs.
    bool mesh() {
        std::string name = blockName(s, 255);
        if (name.empty()) name = parser.makeAnonymousName();
        uint32_t vertices = 0, faces = 0;
        if (!readCount(s, ';', &vertices)) return false;
        // Takes the character after the semicolon, expected to be the line end. Left in place, it
        // would count as the first data line and skipLines() would stop one line short.
        s.get();
        if (!skipLines(s, vertices & 0xFFFF)) return false;
        if (!readCount(s, ';', &faces)) return false;
        s.get();
        if (!skipLines(s, faces & 0xFFFF)) return false;
        for (;;) {
            if (s.atEnd()) return false;
            int t = nextToken(s);
            switch (t) {
                case kClose:
                    return true;
                case kMeshTextureCoords:
                case kMeshNormals:
                    skipThrough(s, '}');
                    break;
                case kMeshMaterialList:
                    if (!materialList(faces)) return false;
                    break;
                case kVertexDuplicationIndices:
                    if (!duplication(name)) return false;
                    break;
                case kWhite:
                    break;
                default:
                    skipBlock(s);
            }
        }
    }

    // Number of frame() calls in progress, lowered again on failure too. Levels 1 to 256 are
    // parsed and the 257th is skipped.
    int depth = 0;

    bool frame() {
        // Frames nested deeper than any model has are skipped whole (no stack exhaustion).
        if (depth >= 256) {
            skipBlock(s);
            return true;
        }
        ++depth;
        bool ok = frameBody();
        --depth;
        return ok;
    }

    bool frameBody() {
        blockName(s, 511);
        for (;;) {
            if (s.atEnd()) return false;
            int t = nextToken(s);
            switch (t) {
                case kClose:
                    return true;
                case kOpen:
                    // nextToken() left the '{' unread. A brace without a keyword is a reference
                    // such as "{ Body }", so reading through the '}' is enough.
                    skipPast(s, '}', 254);
                    break;
                case kFrame:
                    if (!frame()) return false;
                    break;
                case kFrameTransformMatrix:
                    skipThrough(s, '}');
                    break;
                case kMesh:
                    if (!mesh()) return false;
                    break;
                case kWhite:
                    break;
                default:
                    // kStop lands here too, so a lone '/' inside a frame leads to a skipped block,
                    // whereas at top level it ends the parse.
                    skipBlock(s);
            }
        }
    }
};

}  // namespace

bool XTextParser::parseVertexDuplicationIndices(const char* path, CVertexDuplicationIndices** out) {
    CharStream s;
    if (!s.openFile(path)) {
        char line[640];
        std::snprintf(line, sizeof line, "Can't load a .X model file [%.600s]. Aborted...", path ? path : "");
        trace(line);
        return false;
    }
    // "xof 0303txt 0032" passes: characters 4 to 7 give versions 3 and 3, and 8 to 11 name the
    // text format. The last four are not checked. The array has no terminator, hence memcmp().
    char header[16];
    size_t got = 0;
    while (got < 16 && !s.atEnd()) header[got++] = static_cast<char>(s.get());
    if (got < 16 || std::memcmp(header, "xof ", 4) != 0) {
        char line[640];
        std::snprintf(line, sizeof line, "Not a .X model file [%.600s]. Aborted...", path);
        trace(line);
        return false;
    }
    auto twoDigits = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    if (twoDigits(header + 4) > 3) {
        trace("Major version greater than 03. Aborted...");
        return false;
    }
    if (twoDigits(header + 6) > 3) {
        trace("Minor version greater than 03. Aborted...");
        return false;
    }
    if (std::memcmp(header + 8, "txt ", 4) != 0) {
        trace("Not a text format. Aborted...");
        return false;
    }
    XReader r{s, *this, &first_, &last_, 0};
    bool ok = true;
    while (ok && !s.atEnd()) {
        int t = nextToken(s);
        switch (t) {
            case kFrame:
                ok = r.frame();
                break;
            case kMesh:
                ok = r.mesh();
                break;
            case kStop:
                trace("Stopped processing the file ...");
                ok = false;
                break;
            case kClose:
            case kWhite:
                break;
            default:
                skipBlock(s);
        }
    }
    if (!ok) {
        // A truncated or broken file hands nothing out.
        freeChain(first_);
        first_ = last_ = nullptr;
        return false;
    }
    if (out) *out = first_;
    first_ = last_ = nullptr;  // the chain now belongs to the caller
    return true;
}
