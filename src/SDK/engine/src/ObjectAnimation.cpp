/*
 * Turns keyframe tracks into matrices and applies them to the frames of a model. Sampling builds
 * one matrix per track from whichever kinds of key it has; evaluateOnFrames mixes that with the
 * frame's loaded matrix and remembers the result, which is replayed while paused. sampleDetached
 * collects the samples in m_detached and leaves the frames alone. Both use only the first
 * animation set and count frames from firstKeyTime.
 */
#include "engine/ObjectAnimation.h"

namespace {

// Needs at least one key, since both indices are used unchecked. Values between keys are linear: x
// going from 2 to 6 with s.f at 0.25 gives 3.
template <class Key>
D3DXVECTOR3 heldVector(const std::vector<Key>& keys, uint32_t t) {
    const KeySpan s = findHeldKeys(keys.data(), static_cast<uint32_t>(keys.size()), t);
    const Key& p = keys[s.prev];
    const Key& n = keys[s.next];
    return D3DXVECTOR3(p.x + (n.x - p.x) * s.f, p.y + (n.y - p.y) * s.f, p.z + (n.z - p.z) * s.f);
}

}  // namespace

// Each step multiplies on the right, and D3DX uses row vectors, so points are scaled, rotated,
// moved and then put through the matrix keys. A missing kind of key adds nothing; a track without
// keys gives identity.
D3DXMATRIX CObjectAnimation::sampleTrack(const AnimTrack& track, uint32_t t) {
    D3DXMATRIX m, k, r;
    D3DXMatrixIdentity(&m);
    if (!track.scaleKeys.empty()) {
        const D3DXVECTOR3 v = heldVector(track.scaleKeys, t);
        D3DXMatrixScaling(&k, v.x, v.y, v.z);
        D3DXMatrixMultiply(&r, &m, &k);
        m = r;
    }
    if (!track.rotationKeys.empty()) {
        const auto& keys = track.rotationKeys;
        const KeySpan s = findHeldKeys(keys.data(), static_cast<uint32_t>(keys.size()), t);
        const RotationKey& p = keys[s.prev];
        const RotationKey& n = keys[s.next];
        // Negating x, y and z reverses the turn of a unit quaternion. Both ends must be flipped
        // alike, or the slerp would mix two directions.
        const D3DXQUATERNION q1(-p.x, -p.y, -p.z, p.w), q2(-n.x, -n.y, -n.z, n.w);
        D3DXQUATERNION q;
        D3DXQuaternionSlerp(&q, &q1, &q2, s.f);
        D3DXMatrixRotationQuaternion(&k, &q);
        D3DXMatrixMultiply(&r, &m, &k);
        m = r;
    }
    if (!track.positionKeys.empty()) {
        const D3DXVECTOR3 v = heldVector(track.positionKeys, t);
        D3DXMatrixTranslation(&k, v.x, v.y, v.z);
        D3DXMatrixMultiply(&r, &m, &k);
        m = r;
    }
    if (!track.matrixKeys.empty()) {
        const auto& keys = track.matrixKeys;
        const KeySpan s = findHeldKeys(keys.data(), static_cast<uint32_t>(keys.size()), t);
        const MatrixKey& p = keys[s.prev];
        const MatrixKey& n = keys[s.next];
        for (int i = 0; i < 16; ++i) (&k._11)[i] = p.m[i] + (n.m[i] - p.m[i]) * s.f;
        D3DXMatrixMultiply(&r, &m, &k);
        m = r;
    }
    return m;
}

void CObjectAnimation::evaluateOnFrames(int frame, float weight) {
    if (stopped || animationSets.empty() || animationSets.front().tracks.empty()) return;
    const uint32_t t = static_cast<uint32_t>(frame) + firstKeyTime;
    // Read once, so that all tracks in this call take the same branch.
    const bool isPaused = paused;
    for (const AnimTrack& track : animationSets.front().tracks) {
        MeshFrame* f = track.frame;
        if (!f) continue;
        if (isPaused) {
            f->TransformationMatrix = f->savedPoseMatrix;
            continue;
        }
        const D3DXMATRIX m = sampleTrack(track, t);
        f->TransformationMatrix = f->asLoadedMatrix;
        for (int i = 0; i < 16; ++i) {
            float& local = (&f->TransformationMatrix._11)[i];
            // Weight 0 keeps the loaded matrix and 1 gives the sample. An element loaded as 2 and
            // sampled as 6 becomes 3 at weight 0.25.
            local = local + ((&m._11)[i] - (&f->asLoadedMatrix._11)[i]) * weight;
        }
        // Kept for replay while paused, and as the base on which C3DObjectInstance::poseFrames
        // turns controlled bones.
        f->savedPoseMatrix = f->TransformationMatrix;
    }
}

void CObjectAnimation::sampleDetached(int frame, float weight) {
    m_detached.clear();
    if (animationSets.empty()) return;
    const uint32_t t = static_cast<uint32_t>(frame) + firstKeyTime;
    for (const AnimTrack& track : animationSets.front().tracks) {
        D3DXMATRIX m = sampleTrack(track, t);
        // The sample is scaled as a whole, not mixed with a loaded matrix, so identity at weight
        // 0.5 has 0.5 on its diagonal. Tracks without a frame are included, which keeps indices
        // equal to track indices.
        for (int i = 0; i < 16; ++i) (&m._11)[i] *= weight;
        m_detached.push_back(m);
    }
}
