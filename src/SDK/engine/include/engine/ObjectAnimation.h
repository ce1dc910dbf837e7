// A keyframe animation of a model's frames, read from an animation file and bound to
// one model by frame name. Instances evaluate it onto the model's shared frames right
// before they draw.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "engine/AnimationNode.h"

// A frame number as the engine uses it: truncated toward zero, clamped to int, NaN as 0.
inline int truncateFrame(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(f);
}

class CObjectAnimation : public CAnimationNode {
public:
    CObjectAnimation() = default;
    ~CObjectAnimation() override = default;

    // Poses every bound frame of the head set at frame (+ firstKeyTime), honouring key
    // holds, blended toward the as-loaded pose by weight.
    void evaluateOnFrames(int frame, float weight);
    // The frame set without an instance: samples into matrices of the animation's own.
    void sampleDetached(int frame, float weight);
    const std::vector<D3DXMATRIX>& detachedSamples() const { return m_detached; }

    // The matrix the head set's track gives at time t (already offset), keys held.
    static D3DXMATRIX sampleTrack(const AnimTrack& track, uint32_t t);

private:
    std::vector<D3DXMATRIX> m_detached;
};
