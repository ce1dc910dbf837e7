// Camera and light animation text: a line reader for base frames ("Frame" with a
// "FrameTransformMatrix") followed by animation sets.
#include <algorithm>
#include <sstream>

#include "AnimationFileSupport.h"
#include "engine/AnimationNode.h"
#include "engine/TextTokens.h"

using namespace anim_detail;

namespace {

// Applies to the line as it stands in the file, before trimming and without its line ending.
constexpr size_t kMaxLine = 511;

// End means no character was left to read; a last line without a newline still counts as Ok.
enum class Line { Ok, End, Bad };

// Reads in two phases, base frames and then animation sets, and never goes back. New records go to
// the front of their lists, so front() is the one a following matrix, name or key line belongs to.
// A false result can leave half-filled lists behind, which the caller must drop.
class LineReader {
public:
    explicit LineReader(std::istream& in) : m_in(in) {}

    bool read(std::list<FrameRecord>& frames, std::list<AnimSet>& sets) {
        std::string line;
        // Base frames come first; the first "AnimationSet" line hands over to the set reader.
        for (;;) {
            const Line got = next(line);
            // A text with base frames and no set, or with nothing at all, is a success.
            if (got == Line::End) return true;
            if (got == Line::Bad) return false;
            const Words w = scan(line);
            if (w.keyword == "AnimationSet") {
                sets.emplace_front().name = w.name;
                // From here on a "Frame" line is an unknown keyword and is passed over.
                return readSets(sets);
            }
            if (w.keyword == "Frame") {
                if (w.name.empty()) return false;
                FrameRecord& f = frames.emplace_front();
                f.name = w.name;
                // Stands in for a frame that has no "FrameTransformMatrix" line.
                D3DXMatrixIdentity(&f.matrix);
            } else if (w.keyword == "FrameTransformMatrix") {
                // The emptiness test comes first because front() needs an element; the whole
                // matrix must sit on the single next line.
                if (frames.empty() || next(line) != Line::Ok || !parseMatrix(line, frames.front().matrix))
                    return false;
            }
        }
    }

private:
    struct Words {
        std::string keyword;
        std::string name;
    };

    // Reads and trims one line; Bad for a line over kMaxLine characters or a failed stream.
    Line next(std::string& line) {
        line.clear();
        int c = m_in.get();
        if (c == EOF) return m_in.bad() ? Line::Bad : Line::End;
        for (; c != EOF && c != '\n'; c = m_in.get()) {
            // Lets up to 512 characters in. 511 plus a CR pass, while 512 without a CR get through
            // the loop and fail the second length check below.
            if (line.size() > kMaxLine) return Line::Bad;  // room for a CR before the LF
            line.push_back(static_cast<char>(c));
        }
        if (m_in.bad()) return Line::Bad;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLine) return Line::Bad;
        const size_t b = line.find_first_not_of(" \t\r");
        // A blank line comes back as an empty Ok line, which matches no keyword and is skipped by
        // the callers.
        if (b == std::string::npos) {
            line.clear();
        } else {
            line.erase(0, b);
            line.erase(line.find_last_not_of(" \t\r") + 1);
        }
        return Line::Ok;
    }

    // The first word of a line, and its second (a set's name may end at "{").
    static Words scan(const std::string& line) {
        // "Frame Root {" gives keyword "Frame" and name "Root". Each space closes a word, so two
        // spaces in a row produce an empty one, and a tab inside the line is part of a word.
        Words w;
        std::string word;
        int index = 0;
        for (char c : line) {
            if (c == ' ') {
                if (index == 0)
                    w.keyword = word;
                else if (index == 1)
                    w.name = word;
                word.clear();
                ++index;
            } else if (c == '{') {
                if (w.keyword == "AnimationSet" && index == 1) w.name = word;
            } else if (c != '}') {
                word.push_back(c);
            }
        }
        // Closes a word that ran to the end of the line. For "Animation {" the word is empty at
        // index 1, so the name is left as it was.
        if (index == 0)
            w.keyword = word;
        else if (index == 1 && !word.empty())
            w.name = word;
        return w;
    }

    // 16 values: the first 15 end at ",", the last at the ";" that follows.
    static bool parseMatrix(const std::string& line, D3DXMATRIX& m) {
        float v[16];
        int k = 0;
        size_t start = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Before the last value a ";" does not end anything: fifteen commas fill v[0] to
            // v[14], and the next separator fills v[15].
            if (c == ',' || (c == ';' && k == 15)) {
                if (k > 15) return false;
                v[k++] = toFloat(parseDecimal(std::string_view(line).substr(start, i - start)));
                start = i + 1;
                if (k == 16) {
                    // The target is written only once all 16 values are in, so a short line leaves
                    // it untouched.
                    m = D3DXMATRIX(v);
                    return true;
                }
            }
        }
        return false;
    }

    // One key entry: time ";" count ";" values separated by "," ";".
    static bool parseEntry(const std::string& line, uint32_t& time, float* values, int n) {
        // "10;4;1,0,0,0;;," gives time 10 and the list "1,0,0,0". The count between the first two
        // semicolons is not read; n, from the key type, decides how many values are needed.
        const size_t s1 = line.find(';');
        if (s1 == std::string::npos) return false;
        const size_t s2 = line.find(';', s1 + 1);
        if (s2 == std::string::npos) return false;
        const size_t s3 = line.find(';', s2 + 1);
        if (s3 == std::string::npos) return false;
        if (!toTick(static_cast<double>(parseInteger(std::string_view(line).substr(0, s1))), time))
            return false;
        std::string_view list = std::string_view(line).substr(s2 + 1, s3 - s2 - 1);
        for (int k = 0; k < n; ++k) {
            const size_t comma = list.find(',');
            // A comma must follow every value except the last. With n = 3, "1,2" fails at the
            // second value and "1,2,3,4" at the third.
            if ((comma == std::string_view::npos) != (k == n - 1))
                return false;  // too few or too many values
            values[k] = toFloat(parseDecimal(list.substr(0, comma)));
            if (comma != std::string_view::npos) list.remove_prefix(comma + 1);
        }
        return true;
    }

    // The text puts w first while the record keeps it last, so "1,0,0,0" is the identity rotation.
    static void assign(RotationKey& k, const float* v) { k.w = v[0], k.x = v[1], k.y = v[2], k.z = v[3]; }
    static void assign(VectorKey& k, const float* v) { k.x = v[0], k.y = v[1], k.z = v[2]; }
    static void assign(MatrixKey& k, const float* v) { std::copy(v, v + 16, k.m); }
    static int valueCount(const RotationKey&) { return 4; }
    static int valueCount(const VectorKey&) { return 3; }
    static int valueCount(const MatrixKey&) { return 16; }

    template <class Key>
    bool readEntries(AnimSet& set, std::vector<Key>& keys, int64_t count) {
        if (count < 0) return false;
        // A later key block of the same type replaces the track's earlier one.
        keys.clear();
        // The count comes from the text, so it reserves at most 4096 entries; beyond that the
        // vector grows with the lines actually read.
        keys.reserve(static_cast<size_t>(std::min<int64_t>(count, 4096)));
        std::string line;
        float v[16];
        for (int64_t i = 0; i < count; ++i) {
            // Zeroing sets holdUntil to 0, which marks a key without a hold.
            Key k{};
            if (next(line) != Line::Ok || !parseEntry(line, k.time, v, valueCount(k))) return false;
            assign(k, v);
            // The maximum runs over all tracks and key types of the set.
            set.lastKeyTime = std::max(set.lastKeyTime, k.time);
            keys.push_back(k);
        }
        return true;
    }

    bool readSets(std::list<AnimSet>& sets) {
        std::string line;
        for (;;) {
            const Line got = next(line);
            if (got == Line::End) return true;
            if (got == Line::Bad) return false;
            // Fetched again for each line, because an "AnimationSet" line puts a new set in front.
            // The caller has already added the first one, so front() is valid.
            AnimSet& set = sets.front();
            // "{ Root }" names the newest track, with all spaces removed, so it needs an open
            // track. A lone "{" or "}" is too short and falls through to scan, where it matches
            // nothing.
            if (line.size() >= 2 && line.front() == '{' && line.back() == '}') {
                if (set.tracks.empty()) return false;
                std::string name = line.substr(1, line.size() - 2);
                textRemoveChar(' ', name);
                set.tracks.front().name = name;
                continue;
            }
            const Words w = scan(line);
            if (w.keyword == "AnimationSet") {
                sets.emplace_front().name = w.name;
            } else if (w.keyword == "Animation") {
                set.tracks.emplace_front();
                // Kept in step with the track list.
                ++set.trackCount;
            } else if (w.keyword == "AnimationKey") {
                if (set.tracks.empty()) return false;
                AnimTrack& track = set.tracks.front();
                if (next(line) != Line::Ok) return false;
                // Type and count each take a line of their own; parseInteger stops at the ";"
                // after the digits.
                const int64_t type = parseInteger(line);
                if (next(line) != Line::Ok) return false;
                const int64_t count = parseInteger(line);
                bool ok = true;
                // Any other type leaves ok true and reads no entries here; its lines then go by in
                // the main loop as lines without a known keyword.
                if (type == 0)
                    ok = readEntries(set, track.rotationKeys, count);
                else if (type == 1)
                    ok = readEntries(set, track.scaleKeys, count);
                else if (type == 2)
                    ok = readEntries(set, track.positionKeys, count);
                else if (type == 4)
                    ok = readEntries(set, track.matrixKeys, count);
                if (!ok) return false;
            }
        }
    }

    std::istream& m_in;
};

}  // namespace

bool CAnimationNode::readTextFile(const char* source, int mode) {
    // Parsing fills local lists, and the node is touched only after all of it succeeded.
    std::string bytes;
    if (!readSource(source, mode == 1, bytes)) return false;
    std::istringstream in(std::move(bytes));
    std::list<FrameRecord> newFrames;
    std::list<AnimSet> newSets;
    {
        // Holds the shared slot for the parse alone, so other animation text readers wait only
        // that long; the lock does not cover the splices below.
        CTextStreamSlot::Hold hold(animationTextStreamSlot(), in);
        if (!LineReader(in).read(newFrames, newSets)) return false;
    }
    // What was read goes in front: the newest record and set lead their lists.
    frames.splice(frames.begin(), newFrames);
    // Splicing moves list nodes without copying, so pointers to existing sets stay valid. A node
    // holding S that reads A and then B ends up as B, A, S.
    animationSets.splice(animationSets.begin(), newSets);
    return true;
}
