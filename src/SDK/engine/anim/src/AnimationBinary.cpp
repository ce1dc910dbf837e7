// Binary animation file: one set, its tracks, their keys as raw records (little-endian).
#include <bit>
#include <cstring>

#include "AnimationFileSupport.h"
#include "base/Path.h"
#include "engine/AnimationNode.h"

using namespace anim_detail;

namespace {

// Reader and writer share this limit, so a name the writer lets through is one the reader takes;
// 512 itself is allowed.
constexpr uint32_t kMaxSetNameLength = 512;

// A bounds-checked cursor over the file's bytes. It keeps a reference, so the string must outlive
// it, and a failed read leaves the position where it was.
class ByteReader {
public:
    explicit ByteReader(const std::string& bytes) : m_data(bytes) {}
    bool u16(uint32_t& v) {
        unsigned char b[2];
        if (!raw(b, 2)) return false;
        // Low byte first: the bytes 34 12 (hex) give 0x1234.
        v = b[0] | (b[1] << 8);
        return true;
    }
    bool u32(uint32_t& v) {
        unsigned char b[4];
        if (!raw(b, 4)) return false;
        // The top byte is widened to unsigned before the shift, because a value such as 0x80 moved
        // up 24 bits does not fit a signed int.
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool text(std::string& s, uint32_t n) {
        if (n > remaining()) return false;
        s.assign(m_data, m_pos, n);
        m_pos += n;
        return true;
    }
    // Key records lie in the file as in memory (fixed layout, little-endian host).
    template <class Key>
    bool keys(std::vector<Key>& out, uint32_t count) {
        // The product is taken in 64 bits so a huge count cannot wrap to a small size, and it is
        // checked before resize so such a count allocates nothing.
        if (static_cast<uint64_t>(count) * sizeof(Key) > remaining()) return false;
        out.resize(count);
        return raw(out.data(), count * sizeof(Key));
    }

private:
    // Cannot underflow: the position advances only after a check against this value.
    size_t remaining() const { return m_data.size() - m_pos; }
    bool raw(void* out, size_t n) {
        if (n > remaining()) return false;
        // An empty vector may hand over a null pointer, which memcpy must not receive even for
        // zero bytes.
        if (n) std::memcpy(out, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    const std::string& m_data;
    size_t m_pos = 0;
};

// Keeps the low 16 bits only, so callers check lengths first.
void putU16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
template <class Key>
void putKeys(std::string& out, const std::vector<Key>& keys) {
    if (!keys.empty()) out.append(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(Key));
}

// All four counts precede the four key arrays, and both go rotation, scale, position, matrix. The
// chained conditions read in that order, which must match writeBinaryFile.
bool readTrack(ByteReader& r, AnimTrack& t) {
    uint32_t nameLength, rotations, scales, positions, matrices;
    if (!r.u16(nameLength) || !r.text(t.name, nameLength)) return false;
    if (!r.u32(rotations) || !r.u32(scales) || !r.u32(positions) || !r.u32(matrices)) return false;
    return r.keys(t.rotationKeys, rotations) && r.keys(t.scaleKeys, scales) &&
           r.keys(t.positionKeys, positions) && r.keys(t.matrixKeys, matrices);
}

}  // namespace

static_assert(std::endian::native == std::endian::little, "key records are stored as they lie in memory");

bool CAnimationNode::readBinaryFile(const char* path) {
    std::string bytes;
    if (!path || !dova::pathExists(path) || !dova::readFile(path, bytes)) return false;
    // A missing or unreadable file returns before this point and leaves the node alone; a
    // malformed one fails later and leaves it cleared, since the set is built in a local and added
    // only when complete.
    clear();
    AnimSet set;
    ByteReader r(bytes);
    uint32_t nameLength;
    if (!r.u16(nameLength) || nameLength > kMaxSetNameLength || !r.text(set.name, nameLength)) return false;
    if (!r.u32(set.lastKeyTime) || !r.u32(set.trackCount) || !r.u32(set.keyStep)) return false;
    // Every record needs bytes of its own, so a count beyond the data ends at the first
    // missing record.
    for (uint32_t i = 0; i < set.trackCount; ++i)
        if (!readTrack(r, set.tracks.emplace_front())) return false;
    animationSets.push_front(std::move(set));
    return true;
}

bool CAnimationNode::writeBinaryFile(const char* path) const {
    if (!path || animationSets.empty() || animationSets.front().tracks.empty()) return false;
    const AnimSet& set = animationSets.front();
    if (set.name.size() > kMaxSetNameLength) return false;  // no reader would take it
    // A track name's length is stored in 16 bits, so a longer name would be cut and shift
    // everything after it.
    for (const AnimTrack& t : set.tracks)
        if (t.name.size() > 0xFFFF) return false;

    std::string out;
    putU16(out, static_cast<uint32_t>(set.name.size()));
    out += set.name;
    putU32(out, set.lastKeyTime);
    // Counts the list itself, so the header agrees with the records written below even if
    // trackCount differs.
    putU32(out, static_cast<uint32_t>(set.tracks.size()));
    // Taken from the uncompacted keys. With ticks 0, 10, 20 and the first two keys equal, the step
    // is 10, while the compacted keys 0 and 20 would give 20.
    putU32(out, headKeyStep(set));
    // Records go last track first; the reader puts each at the head, restoring the order.
    for (auto it = set.tracks.rbegin(); it != set.tracks.rend(); ++it) {
        // Compaction returns new vectors, so the node keeps its keys, and it runs before the
        // counts are written because they must describe the compacted arrays.
        const auto rotations = compactKeys(it->rotationKeys);
        const auto scales = compactKeys(it->scaleKeys);
        const auto positions = compactKeys(it->positionKeys);
        const auto matrices = compactKeys(it->matrixKeys);
        putU16(out, static_cast<uint32_t>(it->name.size()));
        out += it->name;
        putU32(out, static_cast<uint32_t>(rotations.size()));
        putU32(out, static_cast<uint32_t>(scales.size()));
        putU32(out, static_cast<uint32_t>(positions.size()));
        putU32(out, static_cast<uint32_t>(matrices.size()));
        putKeys(out, rotations);
        putKeys(out, scales);
        putKeys(out, positions);
        putKeys(out, matrices);
    }
    return dova::writeFileAtomic(path, out);
}
