// The two blend-shape text readers.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CharStream.h"
#include "engine/OptimizeData.h"
#include "TextTokens.h"

using dova::blend::CharStream;
using dova::blend::freeEntries;
using dova::blend::setName;

namespace {

// ---------------------------------------------------------------- reader A

bool isBlankA(int c) {
    return c == '\n' || c == ' ' || c == '\t' || c == '\r';
}

// Entry lines of a Mesh or MeshNormals block; the block ends at the first "}".
ShapeEntry* readEntriesA(CharStream& s, std::string* name) {
    std::string word;
    // Everything up to "{" forms the name with the blanks removed, so "face Shape" becomes
    // "faceShape".
    for (int c = s.get(); c != EOF && c != '{'; c = s.get())
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') word += static_cast<char>(c);
    if (name) *name = word;
    ShapeEntry* head = nullptr;
    ShapeEntry* tail = nullptr;
    ShapeEntry* cur = nullptr;
    ShapeOffset* off = nullptr;
    ShapeOffset* offTail = nullptr;
    int component = 0;
    bool lineStart = true;
    std::string field;
    for (int c = s.get(); c != EOF && c != '}'; c = s.get()) {
        if (c == '\n') {
            lineStart = true;
            cur = nullptr;
            continue;
        }
        if (c == '\r') continue;  // a carriage return before a line end is tolerated
        if (lineStart) {
            // Indentation must not start an entry. Otherwise the tabs before the closing "}" would
            // add an empty one at the end of every block.
            if (c == '{' || c == '\t') continue;
            lineStart = false;
            cur = new ShapeEntry;
            (tail ? tail->next : head) = cur;
            tail = cur;
            off = offTail = nullptr;
            field.clear();
        }
        if (!cur) continue;
        // Each delimiter says what the text gathered before it was. In "5_1:0.1,0,-0.2;" the "_"
        // sets vertex 5, the ":" opens an offset for shape 1, and the next three delimiters store
        // dx, dy and dz.
        switch (c) {
            case '_':
                cur->vertex = static_cast<uint32_t>(std::atoi(field.c_str()));
                field.clear();
                break;
            case ':':
                off = new ShapeOffset;
                off->shape = std::atoi(field.c_str());
                (offTail ? offTail->next : cur->offsets) = off;
                offTail = off;
                ++cur->offsetCount;
                component = 0;
                field.clear();
                break;
            case ',':
            case ';':
                // Numbers that come before a ":" or after the third component are dropped instead
                // of overwriting the offset.
                if (off && component < 3) {
                    float v = static_cast<float>(std::atof(field.c_str()));
                    (component == 0 ? off->dx : component == 1 ? off->dy : off->dz) = v;
                }
                ++component;
                field.clear();
                break;
            case ' ':
            case '\t':
                break;
            default:
                field += static_cast<char>(c);
        }
    }
    return head;
}

void readMatricesA(CharStream& s, FrameMatrixRecord** list) {
    // Starts from the end of the existing list, so a second matrix block in the same frame adds
    // its records behind the first.
    FrameMatrixRecord* tail = *list;
    while (tail && tail->next) tail = tail->next;
    FrameMatrixRecord* cur = nullptr;
    int index = 0;
    std::string field;
    for (int c = s.get(); c != EOF && c != '}'; c = s.get()) {
        if (c == '{') {
            field.clear();
        } else if (c == ':') {
            cur = new FrameMatrixRecord;
            cur->key = std::atoi(field.c_str());
            (tail ? tail->next : *list) = cur;
            tail = cur;
            index = 0;
            field.clear();
        } else if (c == ',' || c == ';') {
            // Values beyond the sixteenth are ignored, and those a record leaves out keep the
            // identity defaults.
            if (cur && index < 16) cur->m[index] = static_cast<float>(std::atof(field.c_str()));
            ++index;
            field.clear();
        } else if (!isBlankA(c)) {
            field += static_cast<char>(c);
        }
    }
}

// Frames nested deeper than this are skipped whole: hostile input cannot exhaust the stack.
constexpr int kMaxFrameDepthA = 256;

// Collects characters without blanks until they spell a keyword, then hands the stream to the
// reader of that block, which returns after its own "}". A "}" seen here therefore always closes
// this frame. Between "Frame" and "{" the same buffer collects the child's name.
void readBodyA(CharStream& s, COptimizeData* frame, int depth) {
    std::string word;
    bool pendingFrame = false;
    bool meshSeen = false;
    bool normalsSeen = false;
    COptimizeData* lastChild = nullptr;
    for (int c = s.get(); c != EOF; c = s.get()) {
        if (c == '}') return;
        if (c == '{' && pendingFrame && depth >= kMaxFrameDepthA) {
            // The "{" is already consumed, so skipping to its partner leaves the stream inside the
            // parent, ready for the next sibling.
            s.skipRestOfBlock();
            pendingFrame = false;
            word.clear();
            continue;
        }
        if (c == '{' && pendingFrame) {
            auto* child = new COptimizeData;
            setName(child->name, word.data(), word.size());
            (lastChild ? lastChild->sibling : frame->child) = child;
            lastChild = child;
            readBodyA(s, child, depth + 1);
            pendingFrame = false;
            word.clear();
            continue;
        }
        if (isBlankA(c)) continue;
        word += static_cast<char>(c);
        // The look-ahead for a space is needed because "FrameTransformMatrix" begins with the same
        // five letters. Without it that keyword could never be completed.
        if (word == "Frame" && s.peek() == ' ') {
            pendingFrame = true;
            word.clear();
        } else if (word == "FrameTransformMatrix") {
            word.clear();
            readMatricesA(s, &frame->matrices);
        } else if (word == "Mesh" && !meshSeen) {
            // From now on "Mesh" no longer matches, which lets the buffer grow on to
            // "MeshNormals". It also means that the first Mesh block of a frame is the one that
            // counts.
            meshSeen = true;
            word.clear();
            if (!frame->mesh) frame->mesh = new OptimizeMesh;
            std::string name;
            ShapeEntry* entries = readEntriesA(s, &name);
            setName(frame->mesh->name, name.data(), name.size());
            freeEntries(frame->mesh->vertexEntries);
            frame->mesh->vertexEntries = entries;
        } else if (word == "MeshNormals" && !normalsSeen) {
            normalsSeen = true;
            word.clear();
            ShapeEntry* entries = readEntriesA(s, nullptr);
            if (frame->mesh) {
                freeEntries(frame->mesh->normalEntries);
                frame->mesh->normalEntries = entries;
            } else {
                freeEntries(entries);  // no mesh record to hold them
            }
        }
    }
}

// Reads the first top-level frame only; text after its closing brace is ignored. For "Frame Head
// {" the keyword is cleared and "Head" becomes the name. Input without any "{" gives null.
COptimizeData* readA(CharStream& s) {
    std::string word;
    for (int c = s.get(); c != EOF; c = s.get()) {
        if (c == '{') {
            auto* frame = new COptimizeData;
            setName(frame->name, word.data(), word.size());
            readBodyA(s, frame, 0);
            return frame;
        }
        if (c == '\n' || c == ' ') continue;
        word += static_cast<char>(c);
        if (word == "Frame" && s.peek() == ' ') word.clear();
    }
    return nullptr;
}

// ---------------------------------------------------------------- reader B

using namespace dova::blend::tokens;

std::string readWord(CharStream& s) {
    while (s.peek() == ' ' || s.peek() == '\t' || s.peek() == '\n' || s.peek() == '\r') s.get();
    // strchr also matches its own terminator, so a zero byte in the input ends the word just as a
    // blank does.
    std::string w;
    while (!s.atEnd() && !std::strchr(" \t\n\r", s.peek())) w += static_cast<char>(s.get());
    return w;
}

std::string readLine(CharStream& s) {
    std::string line;
    for (int c = s.get(); c != EOF && c != '\n'; c = s.get()) line += static_cast<char>(c);
    return line;
}

// The text of `rest` up to `delim` (all of it when there is none); consumes the delimiter.
std::string field(std::string& rest, char delim) {
    size_t p = rest.find(delim);
    // With "5_1:0.1" and "_" this returns "5" and leaves "1:0.1". Non-empty text always gets
    // shorter, since at least the delimiter goes; the loop in readEntriesB relies on that to end.
    std::string f = rest.substr(0, p);
    rest.erase(0, p == std::string::npos ? rest.size() : p + 1);
    return f;
}

uint32_t toIndex(double v) {
    // Written as a negation so that NaN is caught too. Converting a double outside the target
    // range is undefined in C++, hence the test before the cast. A value such as 7.9 is cut to 7.
    if (!(v >= 0.0) || v > 4294967295.0) return 0xFFFFFFFFu;  // out of every mesh's range
    return static_cast<uint32_t>(v);
}

int32_t toShape(double v) {
    // An unusable number becomes -1, which weightOf treats as weight 0, so the offset has no
    // effect. Matrix keys go through this function as well.
    if (!(v >= -2147483648.0) || v > 2147483647.0) return -1;
    return static_cast<int32_t>(v);
}

void readEntriesB(CharStream& s, const COptimizeData* frame, OptimizeMesh* mesh, bool normals) {
    if (s.peek() != '{') {
        std::string name = readWord(s);
        if (!name.empty())
            setName(mesh->name, name.data(), name.size());
        else {
            std::string n = std::string(frame->name) + "Shape";
            setName(mesh->name, n.data(), n.size());
        }
    } else {
        // A mesh without a name is called after its frame: "face" gives "faceShape", the same
        // pattern that buildShapes uses.
        std::string n = std::string(frame->name) + "Shape";
        setName(mesh->name, n.data(), n.size());
    }
    textSkipPast(s, '{');
    // Drops what is left of the header line, so that the loop below starts on the first entry
    // line.
    readLine(s);
    ShapeEntry* head = nullptr;
    ShapeEntry* tail = nullptr;
    uint32_t count = 0;
    bool first = true;
    while (!s.atEnd()) {
        std::string line = readLine(s);
        // A brace anywhere ends the block and the whole line is discarded with it, so an entry
        // must not share its line with the closing "}".
        if (line.find('}') != std::string::npos) break;
        if (line.empty() && first) {
            textSkipPast(s, '}');
            break;
        }
        first = false;
        auto* e = new ShapeEntry;
        (tail ? tail->next : head) = e;
        tail = e;
        ++count;
        std::string rest = line;
        e->vertex = toIndex(textParseNumber(field(rest, '_').c_str()));
        ShapeOffset* last = nullptr;
        // Each round takes one complete offset. "5_1:0.1,0,0;3:0,0.4,0;" yields vertex 5 with
        // offsets for shapes 1 and 3, in the order written.
        while (!rest.empty()) {
            auto* o = new ShapeOffset;
            o->shape = toShape(textParseNumber(field(rest, ':').c_str()));
            o->dx = static_cast<float>(textParseNumber(field(rest, ',').c_str()));
            o->dy = static_cast<float>(textParseNumber(field(rest, ',').c_str()));
            o->dz = static_cast<float>(textParseNumber(field(rest, ';').c_str()));
            (last ? last->next : e->offsets) = o;
            last = o;
            ++e->offsetCount;
        }
    }
    // A repeated block replaces the earlier list, unlike in reader A, where the first one stays.
    // The old entries are released before the pointer is overwritten. This reader also fills in
    // the entry counters.
    if (normals) {
        freeEntries(mesh->normalEntries);
        mesh->normalEntries = head;
        mesh->normalEntryCount = count;
    } else {
        freeEntries(mesh->vertexEntries);
        mesh->vertexEntries = head;
        mesh->vertexEntryCount = count;
    }
}

void readMatricesB(CharStream& s, FrameMatrixRecord** list) {
    FrameMatrixRecord* tail = *list;
    while (tail && tail->next) tail = tail->next;
    textSkipPast(s, '{');
    readLine(s);
    bool first = true;
    while (!s.atEnd()) {
        std::string line = readLine(s);
        if (line.find('}') != std::string::npos) break;
        if (line.empty() && first) {
            textSkipPast(s, '}');
            break;
        }
        first = false;
        auto* r = new FrameMatrixRecord;
        (tail ? tail->next : *list) = r;
        tail = r;
        std::string rest = line;
        r->key = toShape(textParseNumber(field(rest, ':').c_str()));
        // One line holds one matrix: a key, then sixteen values, of which the first fifteen end at
        // a comma and the last at the semicolon. The rest of the line is ignored.
        for (int i = 0; i < 16; ++i)
            r->m[i] = static_cast<float>(textParseNumber(field(rest, i < 15 ? ',' : ';').c_str()));
    }
}

// Frames nested deeper than this are skipped whole: hostile input cannot exhaust the stack.
constexpr int kMaxFrameDepth = 256;

// Expects the "Frame" keyword to be consumed already. It returns a new frame that the caller owns,
// and it does so even when the input ends early, with whatever was read by then.
COptimizeData* readFrameB(CharStream& s, int depth) {
    auto* frame = new COptimizeData;
    if (s.peek() != '{') {
        std::string name = readWord(s);
        setName(frame->name, name.data(), name.size());
    }
    textSkipPast(s, '{');
    COptimizeData* lastChild = nullptr;
    // The end of the input ends a frame as well: the tokenizer gives white space there.
    while (!s.atEnd()) {
        int t = textNextToken(s);
        if (t == kClose) break;
        switch (t) {
            case kOpen: {
                // A braced reference inside the frame renames it: after one skipped character, the
                // text up to "}" replaces the name read from the header.
                s.get();
                std::string ref;
                for (int c = s.get(); c != EOF && c != '}'; c = s.get()) ref += static_cast<char>(c);
                setName(frame->name, ref.data(), ref.size());
                break;
            }
            case kFrame: {
                // The top frame has depth 0, so frames down to depth 256 are built. Skipping the
                // next level as a block keeps this loop in step with the braces.
                if (depth >= kMaxFrameDepth) {
                    textSkipBlock(s);
                    break;
                }
                COptimizeData* child = readFrameB(s, depth + 1);
                (lastChild ? lastChild->sibling : frame->child) = child;
                lastChild = child;
                break;
            }
            case kFrameTransformMatrix:
                readMatricesB(s, &frame->matrices);
                break;
            case kMesh:
            case kMeshNormals:
                // Vertex and normal entries share one mesh record, so either block may come first
                // and the second finds the record already there.
                if (!frame->mesh) frame->mesh = new OptimizeMesh;
                readEntriesB(s, frame, frame->mesh, t == kMeshNormals);
                break;
            case kWhite:
                break;
            default:
                textSkipBlock(s);
        }
    }
    return frame;
}

// Returns true without touching *out when the input holds no frame. Callers should set it to null
// beforehand to tell that case apart. An error token discards the frames read so far and returns
// false.
bool readB(CharStream& s, COptimizeData** out) {
    COptimizeData* result = nullptr;
    while (!s.atEnd()) {
        int t = textNextToken(s);
        if (t == kFrame) {
            COptimizeData* f = readFrameB(s, 0);
            COptimizeData::freeTree(result);  // the last top-level frame wins
            result = f;
        } else if (t == kError) {
            COptimizeData::freeTree(result);
            return false;
        } else if (t != kWhite && t != kClose) {
            textSkipBlock(s);
        }
    }
    if (result) *out = result;
    return true;
}

}  // namespace

CTextStreamSlot& dova::blend::blendTextStreamSlot() {
    // A local static is built on first use, so the slot exists whenever a reader needs it. All
    // four public readers below go through this one object.
    static CTextStreamSlot slot;
    return slot;
}

// A file that cannot be opened sets *out to null. readXText instead returns false and leaves *out
// as it was.
void COptimizeData::readText(const char* path, COptimizeData** out) {
    if (!out) return;
    CharStream s;
    if (!s.openFile(path)) {
        *out = nullptr;
        return;
    }
    // Declared after the stream and therefore destroyed before it, so the hold never outlives the
    // stream it was given. The other readers depend on the same order.
    CTextStreamSlot::Hold hold(dova::blend::blendTextStreamSlot(), s.stream());
    *out = readA(s);
}

void COptimizeData::readTextFromMemory(const char* text, COptimizeData** out) {
    if (!out) return;
    CharStream s;
    s.openMemory(text);
    CTextStreamSlot::Hold hold(dova::blend::blendTextStreamSlot(), s.stream());
    *out = readA(s);
}

bool COptimizeData::readXText(const char* path, COptimizeData** out) {
    if (!out) return false;
    CharStream s;
    if (!s.openFile(path)) return false;
    CTextStreamSlot::Hold hold(dova::blend::blendTextStreamSlot(), s.stream());
    return readB(s, out);
}

bool COptimizeData::readXTextFromMemory(const char* text, COptimizeData** out) {
    // A null text is refused here, while readTextFromMemory treats it as empty input and stores
    // null in *out.
    if (!out || !text) return false;
    CharStream s;
    s.openMemory(text);
    CTextStreamSlot::Hold hold(dova::blend::blendTextStreamSlot(), s.stream());
    return readB(s, out);
}
