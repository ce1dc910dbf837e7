// The animation controller made from a file's animation sets.
#pragma once
#include <string>
#include <vector>

#include "Mesh.h"
#include "d3d9/d3dx9anim.h"

namespace dova::d3dx {

struct AnimTrack {
    D3DXMATRIX* target = nullptr;  // the frame's TransformationMatrix
    D3DXMATRIX original;           // as loaded: components without keys come from it
    struct Key {
        DWORD time;
        float v[16];
    };
    std::vector<Key> rotation;  // x, y, z, w as stored (w first in the file)
    std::vector<Key> scale;
    std::vector<Key> position;
    std::vector<Key> matrix;
};

struct AnimSet {
    std::string name;
    std::vector<AnimTrack> tracks;
    DWORD period = 0;  // last key time
};

class CAnimationController final : public RefCounted<ID3DXAnimationController> {
public:
    CAnimationController(std::vector<AnimSet> sets, DWORD ticksPerSecond)
        : m_sets(std::move(sets)), m_ticksPerSecond(ticksPerSecond ? ticksPerSecond : 4800) {}
    HRESULT AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler* callbackHandler) override;
    HRESULT ResetTime() override {
        m_time = 0;
        return D3D_OK;
    }
    double GetTime() override { return m_time; }
    UINT GetNumAnimationSets() override { return UINT(m_sets.size()); }

private:
    ~CAnimationController() override = default;
    std::vector<AnimSet> m_sets;
    DWORD m_ticksPerSecond;
    double m_time = 0;
};

}  // namespace dova::d3dx
