/*
 * Keeps a node's animation data and turns its keys into frame matrices. A load through
 * loadAnimationSource fills the animation sets and then firstKeyTime, the offset evaluate adds to
 * the time it is given. Before evaluate can have an effect, each track needs a frame, either found
 * in a model's hierarchy by bindToHierarchy or made by buildTrackFrames. Tracks hold plain
 * pointers: frames made here are owned by m_ownFrames, while those of a model are only borrowed.
 * The key compaction and the matrix-to-angles helper touch no node state.
 */
#include <algorithm>
#include <cstring>

#include "engine/AnimationNode.h"

namespace {

// True when either side is NaN as well as when the two are equal, so a NaN component does not end
// a run of equal keys. Positive and negative zero also count as the same.
bool sameFloat(float a, float b) {
    return a == b || std::isunordered(a, b);
}

bool sameValue(const RotationKey& a, const RotationKey& b) {
    return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z) && sameFloat(a.w, b.w);
}
bool sameValue(const VectorKey& a, const VectorKey& b) {
    return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z);
}
bool sameValue(const MatrixKey& a, const MatrixKey& b) {
    // Compares bytes, unlike the float tests above: 0.0 and -0.0 differ here, and a NaN equals
    // only a NaN with the same bits.
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

template <class Key>
std::vector<Key> compact(const std::vector<Key>& k) {
    std::vector<Key> out;
    size_t r = 0;
    while (r < k.size()) {
        // Compares with the first key of the run, because that is the key whose value is kept for
        // the whole of it.
        size_t last = r;
        while (last + 1 < k.size() && sameValue(k[last + 1], k[r])) ++last;
        Key key = k[r];
        // Keys read from a compacted file keep their holds, so compacting again changes nothing.
        const uint32_t runEnd = k[last].holdUntil != 0 ? k[last].holdUntil : k[last].time;
        // A run of one keeps the hold it came with, which is 0 for a plain key; writing its own
        // time there would mark it as a held key.
        key.holdUntil = last == r ? k[r].holdUntil : runEnd;
        out.push_back(key);
        r = last + 1;
    }
    return out;
}

D3DXMATRIX identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The stored quaternions are conjugated before use.
D3DXQUATERNION conjugated(const RotationKey& k) {
    return D3DXQUATERNION(-k.x, -k.y, -k.z, k.w);
}

}  // namespace

std::vector<RotationKey> compactKeys(const std::vector<RotationKey>& keys) {
    return compact(keys);
}
std::vector<VectorKey> compactKeys(const std::vector<VectorKey>& keys) {
    return compact(keys);
}
std::vector<MatrixKey> compactKeys(const std::vector<MatrixKey>& keys) {
    return compact(keys);
}

void matrixToYawPitchRoll(const float* m, float* yaw, float* pitch, float* roll) {
    // m[9] = _32, m[8] = _31, m[10] = _33, m[1] = _12, m[5] = _22, m[2] = _13, m[0] = _11.
    const float s = -m[9];
    if (s <= -1.0f)
        *pitch = -1.570796f;
    else if (s >= 1.0f)
        *pitch = 1.570796f;
    else
        *pitch = std::asin(s);
    // Close to a pitch of +90 degrees, yaw and roll turn about the same axis and cannot be told
    // apart, so yaw takes the whole turn and roll is set to 0.
    if (s <= 0.9999f) {
        *yaw = std::atan2(m[8], m[10]);
        *roll = std::atan2(m[1], m[5]);
    } else {
        *yaw = std::atan2(-m[2], m[0]);
        *roll = 0.0f;
    }
}

// Matches the allocations in buildTrackFrames: the name comes from new[] and the frame from new.
void CAnimationNode::FrameDeleter::operator()(MeshFrame* f) const {
    if (!f) return;
    delete[] f->Name;
    delete f;
}

CAnimationNode::CAnimationNode() : currentMatrix(identity()) {}

CAnimationNode::~CAnimationNode() {
    clear();
    m_views.clear();
}

// Views are borrowed, not owned: the node stores the pointer and never deletes it. Null and
// repeated views are ignored, so one removeView is enough to undo any number of adds.
void CAnimationNode::addView(CViewWnd* view) {
    if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
    m_views.push_back(view);
}

void CAnimationNode::removeView(CViewWnd* view) {
    if (!view) return;
    std::erase(m_views, view);
}

// The tracks go before m_ownFrames because they point into those frames. The views and
// firstKeyTime are left as they are.
void CAnimationNode::clear() {
    animationSets.clear();
    frames.clear();
    m_ownFrames.clear();
}

// With duplicate names the first record wins. The pointer leads into `frames` and holds only until
// that container changes.
const FrameRecord* CAnimationNode::findFrameRecord(const std::string& name) const {
    for (const FrameRecord& f : frames)
        if (f.name == name) return &f;
    return nullptr;
}

// Looks each track up by name. A null root or an unknown name leaves the track without a frame,
// and evaluate then passes over it.
void CAnimationNode::bindToHierarchy(D3DXFRAME* root) {
    for (AnimSet& set : animationSets)
        for (AnimTrack& track : set.tracks)
            // Every frame of a model's hierarchy is a MeshFrame (the model's allocator makes them).
            track.frame = static_cast<MeshFrame*>(root ? D3DXFrameFind(root, track.name.c_str()) : nullptr);
}

// Looks only at the first track of a set and takes the first key of the first kind present, in the
// order rotation, scale, position, matrix. A set without tracks or keys leaves the value
// unchanged.
void CAnimationNode::computeFirstKeyTime() {
    for (const AnimSet& set : animationSets) {
        if (set.tracks.empty()) continue;
        const AnimTrack& t = set.tracks.front();
        if (!t.rotationKeys.empty())
            firstKeyTime = t.rotationKeys.front().time;
        else if (!t.scaleKeys.empty())
            firstKeyTime = t.scaleKeys.front().time;
        else if (!t.positionKeys.empty())
            firstKeyTime = t.positionKeys.front().time;
        else if (!t.matrixKeys.empty())
            firstKeyTime = t.matrixKeys.front().time;
    }
}

bool CAnimationNode::buildTrackFrames() {
    const bool useRecords = !frames.empty();
    // All names are checked before anything is built, so a missing record returns false with every
    // track still as it was. It also lets the loop below use the lookup result without a null
    // test.
    if (useRecords) {
        for (const AnimSet& set : animationSets)
            for (const AnimTrack& track : set.tracks)
                if (!findFrameRecord(track.name)) return false;
    }
    for (AnimSet& set : animationSets) {
        for (AnimTrack& track : set.tracks) {
            D3DXMATRIX base;
            if (useRecords) {
                base = findFrameRecord(track.name)->matrix;
            } else if (!track.matrixKeys.empty()) {
                base = D3DXMATRIX(track.matrixKeys.front().m);
            } else {
                // With row vectors the leftmost matrix acts first, so the pose is scale, then
                // rotation, then translation. Another order would scale or turn the translation
                // too.
                base = identity();
                D3DXMATRIX step;
                if (!track.scaleKeys.empty()) {
                    const VectorKey& k = track.scaleKeys.front();
                    D3DXMatrixMultiply(&base, &base, D3DXMatrixScaling(&step, k.x, k.y, k.z));
                }
                if (!track.rotationKeys.empty()) {
                    const D3DXQUATERNION q = conjugated(track.rotationKeys.front());
                    D3DXMatrixMultiply(&base, &base, D3DXMatrixRotationQuaternion(&step, &q));
                }
                if (!track.positionKeys.empty()) {
                    const VectorKey& k = track.positionKeys.front();
                    D3DXMatrixMultiply(&base, &base, D3DXMatrixTranslation(&step, k.x, k.y, k.z));
                }
            }
            std::unique_ptr<MeshFrame, FrameDeleter> frame(new MeshFrame{});
            frame->Name = new char[track.name.size() + 1];
            std::memcpy(frame->Name, track.name.c_str(), track.name.size() + 1);
            frame->TransformationMatrix = base;
            frame->combinedMatrix = base;
            frame->savedPoseMatrix = base;
            frame->asLoadedMatrix = base;
            // A frame this node made earlier for the track is replaced and released.
            MeshFrame* old = track.frame;
            track.frame = frame.get();
            m_ownFrames.push_back(std::move(frame));
            // Only the address is compared. A frame that belongs to a model's hierarchy is not in
            // m_ownFrames, so nothing matches and it is not freed.
            if (old) std::erase_if(m_ownFrames, [old](const auto& f) { return f.get() == old; });
        }
    }
    return true;
}

// Poses the frames of the first set at `time`, counted from firstKeyTime. While paused, the last
// saved pose is put back instead, whatever the time. After the loop currentMatrix holds the matrix
// of the last track that has a frame.
void CAnimationNode::evaluate(unsigned time, float weight) {
    if (stopped || animationSets.empty()) return;
    const AnimSet& set = animationSets.front();
    if (set.tracks.empty()) return;
    const uint32_t t = time + firstKeyTime;
    for (const AnimTrack& track : set.tracks) {
        MeshFrame* frame = track.frame;
        if (!frame) continue;
        if (paused) {
            frame->TransformationMatrix = frame->savedPoseMatrix;
            currentMatrix = frame->savedPoseMatrix;
            continue;
        }
        D3DXMATRIX m = identity(), step;
        if (!track.scaleKeys.empty()) {
            const auto s = findBracketingKeys(track.scaleKeys.data(), track.scaleKeys.size(), t);
            const VectorKey &p = track.scaleKeys[s.prev], &n = track.scaleKeys[s.next];
            D3DXMatrixScaling(&step, p.x + (n.x - p.x) * s.f, p.y + (n.y - p.y) * s.f,
                              p.z + (n.z - p.z) * s.f);
            D3DXMatrixMultiply(&m, &m, &step);
        }
        if (!track.rotationKeys.empty()) {
            const auto s = findBracketingKeys(track.rotationKeys.data(), track.rotationKeys.size(), t);
            const D3DXQUATERNION q1 = conjugated(track.rotationKeys[s.prev]);
            const D3DXQUATERNION q2 = conjugated(track.rotationKeys[s.next]);
            D3DXQUATERNION q;
            D3DXQuaternionSlerp(&q, &q1, &q2, s.f);
            D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationQuaternion(&step, &q));
        }
        if (!track.positionKeys.empty()) {
            const auto s = findBracketingKeys(track.positionKeys.data(), track.positionKeys.size(), t);
            const VectorKey &p = track.positionKeys[s.prev], &n = track.positionKeys[s.next];
            D3DXMatrixTranslation(&step, p.x + (n.x - p.x) * s.f, p.y + (n.y - p.y) * s.f,
                                  p.z + (n.z - p.z) * s.f);
            D3DXMatrixMultiply(&m, &m, &step);
        }
        if (!track.matrixKeys.empty()) {
            const auto& keys = track.matrixKeys;
            size_t p = 0;
            // Finds the last key at or before t; p stays 0 when t lies before them all. With keys
            // at 0 and 100 and t = 25, p is 0, n is 1 and f is 0.25.
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i].time <= t) p = i;
            const size_t n = p + 1 < keys.size() ? p + 1 : p;
            float f = 0.0f;
            // Before the first key the first key's matrix holds (no extrapolation).
            if (t >= keys[p].time) {
                int32_t span = static_cast<int32_t>(keys[n].time - keys[p].time);
                // The span is 0 when p is the last key and n equals p. The 1 avoids dividing by
                // zero, and f is then set to 0 so the last matrix holds.
                if (span == 0) span = 1;
                f = static_cast<float>(t - keys[p].time) / static_cast<float>(span);
            }
            if (n == p) f = 0.0f;
            float v[16];
            for (int e = 0; e < 16; ++e) v[e] = keys[p].m[e] + (keys[n].m[e] - keys[p].m[e]) * f;
            const D3DXMATRIX km(v);
            D3DXMatrixMultiply(&m, &m, &km);
        }
        // Scales all 16 elements, the bottom row included, so the saved pose that a pause restores
        // already contains the weight.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m.m[r][c] *= weight;
        frame->TransformationMatrix = m;
        currentMatrix = m;
        frame->savedPoseMatrix = m;
    }
}

// In binary mode `source` goes to readBinaryFile and `size` must be 0, or the load fails.
// firstKeyTime is refreshed only after a successful load.
bool loadAnimationSource(CAnimationNode& node, const char* source, int size, int isBinaryFile) {
    bool ok;
    if (isBinaryFile != 0)
        ok = size == 0 && node.readBinaryFile(source);
    else
        ok = node.loadText(source, size);
    if (ok) node.computeFirstKeyTime();
    return ok;
}
