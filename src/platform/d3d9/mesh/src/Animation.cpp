// Sampling the first animation set into the frames' matrices.
#include "Animation.h"

#include <cmath>

#include "MeshMath.h"

namespace dova::d3dx {

namespace {

// Bracketing keys for tick t and the fraction between them.
template <class K>
const K* bracket(const std::vector<K>& keys, double t, const K** next, float* f) {
    // Keys must be non-empty and in rising time; the callers check the first and the loader the
    // second. With keys at 0, 10 and 20 and t at 15, i stops at 2, giving keys 1 and 2 with
    // fraction 0.5.
    size_t i = 0;
    while (i < keys.size() && double(keys[i].time) <= t) ++i;
    if (i == 0) {
        *next = &keys[0];
        *f = 0;
        return &keys[0];
    }
    if (i == keys.size()) {
        *next = &keys.back();
        *f = 0;
        return &keys.back();
    }
    const K* p = &keys[i - 1];
    *next = &keys[i];
    double span = double(keys[i].time) - double(p->time);
    *f = span > 0 ? float((t - p->time) / span) : 0.0f;
    return p;
}

void slerp(const float* a, const float* b, float t, float* out) {
    float bb[4] = {b[0], b[1], b[2], b[3]};
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so b is flipped to take the shorter arc: a dot of -0.5
    // becomes 0.5, an angle of 60 degrees instead of 120.
    if (dot < 0) {
        dot = -dot;
        for (float& x : bb) x = -x;
    }
    // Linear weights stand for nearly equal inputs, where the division by a sine close to zero
    // would lose precision.
    float wa = 1 - t, wb = t;
    if (dot < 0.9995f) {
        float th = std::acos(dot), s = std::sin(th);
        wa = std::sin((1 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    for (int k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * bb[k];
}

}  // namespace

HRESULT CAnimationController::AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler*) {
    m_time += timeDelta;
    if (m_sets.empty()) return D3D_OK;
    const AnimSet& set = m_sets.front();
    double ticks = m_time * m_ticksPerSecond;
    if (set.period > 0) {
        // At 4800 ticks per second, 1.5 s is tick 7200, which a period of 4800 wraps to 2400.
        ticks = std::fmod(ticks, double(set.period));
        // fmod keeps the sign of a negative time, so -100 becomes 4700 for a period of 4800.
        if (ticks < 0) ticks += set.period;
    } else {
        // Without a key later than tick 0 there is nothing to wrap, and fmod by zero would give
        // NaN.
        ticks = 0;
    }
    for (const AnimTrack& tr : set.tracks) {
        if (!tr.target) continue;
        const AnimTrack::Key* n;
        float f;
        if (!tr.matrix.empty()) {
            const AnimTrack::Key* p = bracket(tr.matrix, ticks, &n, &f);
            D3DXMATRIX m;
            for (int k = 0; k < 16; ++k) (&m._11)[k] = p->v[k] + (n->v[k] - p->v[k]) * f;
            *tr.target = m;
            continue;
        }
        D3DXMATRIX m = tr.original;
        // Either kind of key rebuilds the upper three rows as scale times rotation, a kind without
        // keys counting as identity; row 3, the translation, stays as loaded.
        if (!tr.scale.empty() || !tr.rotation.empty()) {
            D3DXMATRIX s = math::identity(), r = math::identity();
            if (!tr.scale.empty()) {
                const AnimTrack::Key* p = bracket(tr.scale, ticks, &n, &f);
                for (int k = 0; k < 3; ++k) s.m[k][k] = p->v[k] + (n->v[k] - p->v[k]) * f;
            }
            if (!tr.rotation.empty()) {
                const AnimTrack::Key* p = bracket(tr.rotation, ticks, &n, &f);
                // Stored quaternions are applied conjugated, as the engine's own animation keys are.
                float a[4] = {-p->v[0], -p->v[1], -p->v[2], p->v[3]};
                float b[4] = {-n->v[0], -n->v[1], -n->v[2], n->v[3]};
                float q[4];
                slerp(a, b, f, q);
                // The linear weights of slerp give a slightly short quaternion, so the length is
                // restored before the matrix is built.
                float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                if (len > 0)
                    for (float& x : q) x /= len;
                r = math::rotation(q[0], q[1], q[2], q[3]);
            }
            D3DXMATRIX sr = math::mul(s, r);
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 4; ++c) m.m[row][c] = sr.m[row][c];
        }
        if (!tr.position.empty()) {
            const AnimTrack::Key* p = bracket(tr.position, ticks, &n, &f);
            for (int k = 0; k < 3; ++k) m.m[3][k] = p->v[k] + (n->v[k] - p->v[k]) * f;
        }
        *tr.target = m;
    }
    return D3D_OK;
}

}  // namespace dova::d3dx
