/*
 * Turns a face's tracked points into expression strengths from 0 to 1 by comparing them with a
 * neutral face. Map is the way in: it loads the built-in neutral face if none is loaded, then runs
 * MapEyesAndBrows, which clears m_outputs, and MapMouth, which only adds to them, so that order
 * must stay. Calibrate puts the caller's points in place of the built-in ones. The smile reference
 * is shared by the whole process, while the other values belong to the mapper.
 */
#include "tracker/ExpressionMapper.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace tracker {

// Stored as x, y pairs, so point i sits at 2 * i and 2 * i + 1. y grows downward: the eyes are
// near 19, the mouth corners near 41.
const float ExpressionMapper::kNeutralFace[2 * kTrackedPointCount] = {
    21.564487f, 19.436562f, 42.118671f, 19.453953f, 18.725512f, 11.648048f, 27.474228f, 14.303722f,
    16.950981f, 19.300966f, 26.177996f, 19.572157f, 21.570841f, 17.345589f, 21.61681f,  20.27943f,
    27.328377f, 27.340418f, 26.93136f,  32.670273f, 23.245367f, 40.679077f, 29.180338f, 37.509697f,
    28.713705f, 44.30513f,  44.884621f, 11.654754f, 36.199318f, 14.187317f, 46.818069f, 19.385618f,
    37.419273f, 19.522285f, 42.113861f, 17.333235f, 42.113861f, 20.344824f, 36.303158f, 27.299919f,
    36.666962f, 32.657227f, 40.619629f, 40.674427f, 34.410095f, 37.454365f, 35.265156f, 44.264301f,
    31.782938f, 37.962353f, 32.03336f,  44.796001f,
};

namespace {

inline float X(const float* p, int i) {
    return p[2 * i];
}
inline float Y(const float* p, int i) {
    return p[2 * i + 1];
}

float Dist(const float* p, int a, int b) {
    const float dx = X(p, a) - X(p, b), dy = Y(p, a) - Y(p, b);
    return std::sqrt(dx * dx + dy * dy);
}

// Outputs are 0..1; an undefined value (degenerate face) counts as 0.
float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// a / b, or the fallback when b is 0 or the quotient is not finite.
float SafeRatio(float a, float b, float fallback) {
    if (b == 0.0f) return fallback;
    const float r = a / b;
    return std::isfinite(r) ? r : fallback;
}

// The smile reference is taken once per process from the neutral face of the
// first mapping; trackers on several threads may map at the same time.
std::once_flag g_smileReferenceOnce;
float g_smileReference = 0;

}  // namespace

// Ignores the points passed in and takes the built-in face. The normalisers come out as (2.934 +
// 3.012) / 2048 = 0.0029 and 20.554 / 1024 = 0.0201, and Calibrate leaves both as they are.
bool ExpressionMapper::LoadNeutral(const float* /*points*/, int count) {
    if (count != kTrackedPointCount) return false;
    std::copy(std::begin(kNeutralFace), std::end(kNeutralFace), m_neutral);
    const float* n = m_neutral;
    m_eyeNormaliser = ((Y(n, 7) - Y(n, 6)) + (Y(n, 18) - Y(n, 17))) / 2048.0f;
    m_distanceNormaliser = (X(n, 1) - X(n, 0)) / 1024.0f;
    m_neutralOpening = Dist(n, 24, 25);
    m_neutralWidth = Dist(n, 10, 21);
    std::fill(std::begin(m_outputs), std::end(m_outputs), 0.0f);
    m_loaded = true;
    return true;
}

bool ExpressionMapper::Calibrate(const float* points, int count) {
    if (count != kTrackedPointCount || points == nullptr) return false;
    // The two normalisers are set only in LoadNeutral, and MapEyesAndBrows divides by them.
    if (!m_loaded) LoadNeutral(nullptr, kTrackedPointCount);
    std::fill(std::begin(m_outputs), std::end(m_outputs), 0.0f);
    std::copy(points, points + 2 * kTrackedPointCount, m_neutral);
    m_neutralOpening = Dist(m_neutral, 24, 25);
    m_neutralWidth = Dist(m_neutral, 10, 21);
    return true;
}

void ExpressionMapper::MapEyesAndBrows(const float* p) {
    const float* n = m_neutral;
    std::fill(std::begin(m_outputs), std::end(m_outputs), 0.0f);
    const float m0 = m_eyeNormaliser, m1 = m_distanceNormaliser;
    const float u6 = (Y(p, 6) - Y(n, 6)) / m0, u7 = (Y(p, 7) - Y(n, 7)) / m0;
    const float u17 = (Y(p, 17) - Y(n, 17)) / m0, u18 = (Y(p, 18) - Y(n, 18)) / m0;
    const float h3 = (X(p, 3) - X(n, 3)) / m1, h14 = (X(p, 14) - X(n, 14)) / m1;

    // The 2048 and 512 reduce to a quarter of the two neutral lid gaps together, 5.945 / 4 =
    // 1.486. A right gap shrinking from 2.934 to 1.934 on the built-in face gives 1 / 1.486 =
    // 0.67.
    float r = (u6 - u7) / 512.0f;
    float l = (u17 - u18) / 512.0f;
    // Eye closing is switched, not graded. A pair such as 0.7 and 0.5 meets none of the cases and
    // leaves both eyes at 0, and so does NaN, since comparisons with it fail.
    if (l > 0.62f && r > 0.62f) {
        l = r = 1.0f;
    } else if (l > 0.8f && r < 0.3f) {
        l = 1.0f;
        r = 0.0f;
    } else if (l < 0.3f && r > 0.8f) {
        l = 0.0f;
        r = 1.0f;
    } else {
        l = r = 0.0f;
    }
    m_outputs[kExprRightEyeClose] = r;
    m_outputs[kExprLeftEyeClose] = l;

    // A neutral brow level with its eye corner gives no raise.
    const float a5 = SafeRatio(Y(p, 16) - Y(p, 14), Y(n, 16) - Y(n, 14), 1.0f);
    const float b5 = SafeRatio(Y(p, 16) - Y(p, 13), Y(n, 16) - Y(n, 13), 1.0f);
    const float a6 = SafeRatio(Y(p, 5) - Y(p, 3), Y(n, 5) - Y(n, 3), 1.0f);
    const float b6 = SafeRatio(Y(p, 5) - Y(p, 2), Y(n, 5) - Y(n, 2), 1.0f);
    // The gap between brow and eye corner must grow by a fifth for the full value: a ratio of 1.1
    // gives 0.5, 1.2 gives 1. Both brows then share the stronger side.
    const float o5 = Clamp01(5.0f * (std::max(a5, b5) - 1.0f));
    const float o6 = Clamp01(5.0f * (std::max(a6, b6) - 1.0f));
    m_outputs[kExprRightEyebrowRaise] = m_outputs[kExprLeftEyebrowRaise] = std::max(o5, o6);

    // Full once points 3 and 14 have closed in by a quarter of the neutral distance between points
    // 0 and 1, which is 5.14 on the built-in face.
    m_outputs[kExprEyebrowFurrow] = Clamp01((h3 - h14) / 256.0f);
}

void ExpressionMapper::MapMouth(const float* p) {
    const float* n = m_neutral;
    std::call_once(g_smileReferenceOnce, [n] { g_smileReference = (Y(n, 21) + Y(n, 10)) * 0.5f - Y(n, 24); });
    const float width = Dist(p, 10, 21);
    const float opening = Dist(p, 24, 25);
    if (opening > m_neutralOpening) {
        // On the built-in face the divisor is 17.374 - 6.838 = 10.536, so an opening 5 units
        // larger gives 6 / 10.536 = 0.57.
        m_outputs[kExprMouthAh] =
            Clamp01(SafeRatio((opening - m_neutralOpening) * 1.2f, m_neutralWidth - m_neutralOpening, 0.0f));
    }
    // A narrowed mouth returns here, so Eh and smile keep the 0 set by MapEyesAndBrows. Ten
    // percent narrower gives an Oh of 0.2; ten percent wider gives an Eh of 0.3.
    if (width < m_neutralWidth) {
        m_outputs[kExprMouthOh] = Clamp01(SafeRatio((m_neutralWidth - width) * 2.0f, m_neutralWidth, 0.0f));
        return;
    }
    m_outputs[kExprMouthEh] = Clamp01(SafeRatio((width - m_neutralWidth) * 3.0f, m_neutralWidth, 0.0f));
    const float rise = SafeRatio((Y(p, 21) + Y(p, 10)) * 0.5f - Y(p, 24), g_smileReference, 1.0f);
    // On the built-in face the reference is 2.714, so corners only 1.357 below point 24 give 0.5,
    // and corners level with it give 1.
    float smile = 1.0f - rise;
    if (!(smile >= 0.000001f)) smile = 0.0f;
    if (smile > 1.0f) smile = 1.0f;
    m_outputs[kExprMouthSmile] = smile;
}

bool ExpressionMapper::Map(const float* points, float* outputs, TrackingPoint* offsets, int count) {
    if (count != kExpressionCount || points == nullptr || outputs == nullptr) return false;
    if (!m_loaded) LoadNeutral(nullptr, kTrackedPointCount);
    MapEyesAndBrows(points);
    MapMouth(points);
    std::copy(std::begin(m_outputs), std::end(m_outputs), outputs);
    if (offsets != nullptr) {
        for (int i = 0; i < kTrackedPointCount; ++i) {
            offsets[i].x = X(points, i) - X(m_neutral, i);
            // Subtracted the other way round from x, so that a point moving up the image has a
            // positive offset.
            offsets[i].y = Y(m_neutral, i) - Y(points, i);
            offsets[i].z = 0.0f;
        }
    }
    return true;
}

}  // namespace tracker
