// Animation text: the token reader and the writer.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "AnimationFileSupport.h"
#include "base/Path.h"
#include "engine/AnimationNode.h"
#include "engine/TextTokens.h"

using namespace anim_detail;

namespace {

bool isBlankChar(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One white-space-delimited word; empty at the end of the input.
std::string readWord(std::istream& in) {
    std::string w;
    int c = in.peek();
    while (c != EOF && isBlankChar(c)) {
        in.get();
        c = in.peek();
    }
    // Characters beyond kTextMaxWord are dropped but still consumed, so the rest of a long word is
    // not taken for the next one. The blank that ends the word stays in the stream.
    while (c != EOF && !isBlankChar(c)) {
        in.get();
        if (w.size() < kTextMaxWord) w.push_back(static_cast<char>(c));
        c = in.peek();
    }
    return w;
}

// Reads past the next `ch` with no length limit; false at the end of the input.
bool skipPastUnbounded(std::istream& in, char ch) {
    for (int c = in.get(); c != EOF; c = in.get())
        if (c == static_cast<unsigned char>(ch)) return true;
    return false;
}

// Descends from the file to sets, tracks, key blocks and entries, one method for each level. The
// first failure returns false through all of them, and the half-filled list is left for the caller
// to discard. The stream is held by reference and must outlive the reader.
class TextReader {
public:
    explicit TextReader(std::istream& in) : m_in(in) {}

    bool read(std::list<AnimSet>& sets) {
        for (;;) {
            // The end of the input is a success only here, between blocks; bad() tells a real end
            // from a stream that failed while reading.
            if (m_in.peek() == EOF) return !m_in.bad();
            switch (textNextToken(m_in)) {
                case TOKEN_ANIMATION_SET:
                    // Adding at the front reverses the file's order, so the last set in the file
                    // becomes front(), the one that evaluate and writeTextFile use. readSet adds
                    // tracks the same way.
                    if (!readSet(sets.emplace_front())) return false;
                    break;
                case TOKEN_ERROR:
                    return false;
                case TOKEN_CLOSE_BRACE:
                case TOKEN_SPACE:
                    break;
                default:
                    // Frame blocks and anything unknown are passed over whole.
                    textSkipBlock(m_in);
                    break;
            }
        }
    }

private:
    // Inside a block the input must go on until its "}"; a file cut short fails.
    bool atEnd() { return m_in.peek() == EOF; }

    bool readSet(AnimSet& set) {
        // The keyword match has already consumed the blank after "AnimationSet". In "AnimationSet
        // {" the brace is therefore next and the set has no name, while in "AnimationSet Walk {"
        // the name is "Walk".
        if (m_in.peek() != '{') set.name = readWord(m_in);
        if (!textSkipPast(m_in, '{')) return false;
        std::string field;
        for (;;) {
            if (atEnd()) return false;
            switch (textNextToken(m_in)) {
                case TOKEN_CLOSE_BRACE:
                    return true;
                case TOKEN_OPEN_BRACE: {
                    // textNextToken only peeks at an open brace, so it has to be skipped before
                    // the field is read. A braced number directly inside a set is its key step: "{
                    // 160 }" gives 160.
                    if (!textSkipPast(m_in, '{') || !textReadUntil(m_in, '}', field)) return false;
                    textRemoveChar(' ', field);
                    if (!toTick(textParseNumber(field), set.keyStep)) return false;
                    break;
                }
                case TOKEN_ANIMATION:
                    ++set.trackCount;
                    if (!readTrack(set, set.tracks.emplace_front())) return false;
                    break;
                case TOKEN_SPACE:
                    break;
                default:
                    // The result can be ignored: if the input ended inside the block, atEnd()
                    // fails the set on the next pass.
                    textSkipBlock(m_in);
                    break;
            }
        }
    }

    bool readTrack(AnimSet& set, AnimTrack& track) {
        if (!textSkipPast(m_in, '{')) return false;
        std::string field;
        for (;;) {
            if (atEnd()) return false;
            switch (textNextToken(m_in)) {
                case TOKEN_CLOSE_BRACE:
                    return true;
                case TOKEN_OPEN_BRACE:
                    // Inside a track the braced text is the name that bindToHierarchy later
                    // searches for. Spaces are removed from it, so " Arm " becomes "Arm".
                    if (!textSkipPast(m_in, '{') || !textReadUntil(m_in, '}', field)) return false;
                    textRemoveChar(' ', field);
                    track.name = field;
                    break;
                case TOKEN_ANIMATION_KEY:
                    if (!readKeyBlock(set, track)) return false;
                    break;
                case TOKEN_SPACE:
                    break;
                default:
                    textSkipBlock(m_in);
                    break;
            }
        }
    }

    // A block starts with its type and entry count, each ended by ";". Types 0, 1, 2 and 4 are
    // rotation, scale, position and matrix keys. The closing brace is consumed here, so readTrack
    // does not take it for its own.
    bool readKeyBlock(AnimSet& set, AnimTrack& track) {
        std::string field;
        if (!textSkipPast(m_in, '{') || !textReadUntil(m_in, ';', field)) return false;
        const int64_t type = parseInteger(field);
        if (!textReadUntil(m_in, ';', field)) return false;
        const int64_t count = parseInteger(field);
        bool ok = true;
        switch (type) {
            case 0:
                ok = readEntries(set, track.rotationKeys, count);
                break;
            case 1:
                ok = readEntries(set, track.scaleKeys, count);
                break;
            case 2:
                ok = readEntries(set, track.positionKeys, count);
                break;
            case 4:
                ok = readEntries(set, track.matrixKeys, count);
                break;
            default:
                // Kinds the engine keeps no keys of: their entries are passed over.
                return skipPastUnbounded(m_in, '}');
        }
        return ok && textSkipPast(m_in, '}');
    }

    // Reads `n` values: all but the last end at ",", the last at ";".
    bool readValues(float* out, int n) {
        std::string field;
        for (int i = 0; i < n; ++i) {
            if (!textReadUntil(m_in, i + 1 < n ? ',' : ';', field)) return false;
            out[i] = toFloat(textParseNumber(field));
        }
        return true;
    }

    bool readValues(RotationKey& k) {
        float v[4];
        if (!readValues(v, 4)) return false;
        // The file lists w first.
        k.w = v[0], k.x = v[1], k.y = v[2], k.z = v[3];
        return true;
    }
    bool readValues(VectorKey& k) {
        float v[3];
        if (!readValues(v, 3)) return false;
        k.x = v[0], k.y = v[1], k.z = v[2];
        return true;
    }
    bool readValues(MatrixKey& k) { return readValues(k.m, 16); }

    template <class Key>
    bool readEntries(AnimSet& set, std::vector<Key>& keys, int64_t count) {
        if (count < 0) return false;
        // A second block of the same kind in one track replaces the first instead of adding to it.
        keys.clear();
        // The count comes from the file, so the memory reserved ahead is capped at 4096 keys; the
        // vector still grows beyond that as entries really arrive.
        keys.reserve(static_cast<size_t>(std::min<int64_t>(count, 4096)));
        std::string field;
        for (int64_t i = 0; i < count; ++i) {
            Key k{};
            if (!textReadUntil(m_in, ';', field)) return false;
            const size_t bar = field.find('_');
            if (bar == std::string::npos) {
                if (!toTick(textParseNumber(field), k.time)) return false;
                k.holdUntil = 0;
                set.lastKeyTime = std::max(set.lastKeyTime, k.time);
            } else {
                if (!toTick(textParseNumber(std::string_view(field).substr(0, bar)), k.time) ||
                    !toTick(textParseNumber(std::string_view(field).substr(bar + 1)), k.holdUntil))
                    return false;
                // A held key lasts until the end of its hold, so "0_20" raises lastKeyTime to 20,
                // not 0.
                set.lastKeyTime = std::max(set.lastKeyTime, k.holdUntil);
            }
            if (!textSkipPast(m_in, ';') || !readValues(k) || !textSkipPast(m_in, ';')) return false;
            m_in.get();  // the entry separator
            keys.push_back(k);
        }
        return true;
    }

    std::istream& m_in;
};

// "%.6f", with a ".000000" tail dropped.
void appendValue(std::string& out, float v) {
    // The largest finite float has 39 digits, and with sign, point and six decimals needs 47
    // characters, so to_chars has room and its error code is not tested.
    char buf[400];
    // to_chars ignores the locale, so the decimal mark is a point on every machine, as
    // textParseNumber expects. 1.0 is written as "1" and 0.5 as "0.500000".
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
    std::string_view s(buf, r.ptr - buf);
    const size_t dot = s.find('.');
    if (dot != std::string_view::npos && s.substr(dot + 1) == "000000") s = s.substr(0, dot);
    out += s;
}

void appendInt(std::string& out, int32_t v) {
    out += std::to_string(v);
}

template <class Key>
void appendEntry(std::string& out, const Key& k) {
    out += "   ";
    appendInt(out, static_cast<int32_t>(k.time));
    // A hold of 0 means no hold and is left out; readEntries sets it back to 0 when it finds no
    // underscore.
    if (k.holdUntil != 0) {
        out += '_';
        appendInt(out, static_cast<int32_t>(k.holdUntil));
    }
}

// Writes the value count and then w first, the order in which TextReader reads a rotation. The
// member order x, y, z, w would load as a different rotation.
void appendValues(std::string& out, const RotationKey& k) {
    out += ";4;";
    appendValue(out, k.w);
    out += ',';
    appendValue(out, k.x);
    out += ',';
    appendValue(out, k.y);
    out += ',';
    appendValue(out, k.z);
}
void appendValues(std::string& out, const VectorKey& k) {
    out += ";3;";
    appendValue(out, k.x);
    out += ',';
    appendValue(out, k.y);
    out += ',';
    appendValue(out, k.z);
}

template <class Key>
void appendKeyBlock(std::string& out, int type, const std::vector<Key>& keys) {
    // Compacted before the header is written, because the count must be that of the entries that
    // follow: the reader takes exactly that many.
    const std::vector<Key> compacted = compactKeys(keys);
    out += "  AnimationKey {\r\n   ";
    appendInt(out, type);
    out += ";\r\n   ";
    appendInt(out, static_cast<int32_t>(compacted.size()));
    out += ";\r\n";
    for (size_t i = 0; i < compacted.size(); ++i) {
        appendEntry(out, compacted[i]);
        appendValues(out, compacted[i]);
        // Two semicolons close the entry, and the third character is the separator that the reader
        // drops unseen, a comma between entries and a semicolon after the last.
        out += i + 1 < compacted.size() ? ";;,\r\n" : ";;;\r\n";
    }
    out += "  }\r\n";
}

}  // namespace

// Parses into a local list and moves it into the node only on success. The node is cleared first,
// so a failed load leaves it without sets, not with its earlier ones. `size` matters only in
// whether it is 1.
bool CAnimationNode::loadText(const char* source, int size) {
    clear();
    std::string bytes;
    if (!readSource(source, size == 1, bytes)) return false;
    std::istringstream in(std::move(bytes));
    std::list<AnimSet> sets;
    {
        // The inner braces limit the hold to the parse, so it ends while `in` still exists.
        CTextStreamSlot::Hold hold(animationTextStreamSlot(), in);
        if (!TextReader(in).read(sets)) return false;
    }
    animationSets = std::move(sets);
    return true;
}

// Writes the first set only, with the rotation, scale and position keys of its tracks. The text is
// built whole in memory and handed over in one call. Empty key lists still get a block, with a
// count of 0.
bool CAnimationNode::writeTextFile(const char* path) const {
    if (!path) return false;
    std::string out;
    if (!animationSets.empty() && !animationSets.front().tracks.empty()) {
        const AnimSet& set = animationSets.front();
        out += "AnimationSet {\r\n\r\n";
        out += " { ";
        appendInt(out, static_cast<int32_t>(headKeyStep(set)));
        out += " }\r\n\r\n";
        bool first = true;
        for (const AnimTrack& track : set.tracks) {
            if (!first) out += "\r\n\r\n";
            first = false;
            out += " Animation {\r\n\r\n  { ";
            out += track.name;
            out += " }\r\n\r\n";
            appendKeyBlock(out, 0, track.rotationKeys);
            out += "\r\n";
            appendKeyBlock(out, 1, track.scaleKeys);
            out += "\r\n";
            appendKeyBlock(out, 2, track.positionKeys);
            out += " }";
        }
        out += "\r\n}";
    }
    // An empty node still leaves an empty file, as opening the file for writing would.
    return dova::writeFileAtomic(path, out);
}
