// Maps the 26 aligned face points to the 18 expression values by comparing
// them with a neutral face (built in, or the user's own after calibration).
#pragma once

#include "tracker/TrackerTypes.h"

namespace tracker {

enum ExpressionIndex : int {
    kExprEyeClose = 0,
    kExprRightEyeClose = 1,
    kExprLeftEyeClose = 2,
    kExprEyeOpenWide = 3,
    kExprEyebrowRaise = 4,
    kExprRightEyebrowRaise = 5,
    kExprLeftEyebrowRaise = 6,
    kExprEyebrowFurrow = 7,
    kExprMouthAh = 8,
    kExprMouthDisgust = 9,
    kExprMouthDownward = 10,
    kExprMouthOh = 11,
    kExprMouthEh = 12,
    kExprMouthSmile = 13,
    kExprMouthOpenSmile = 14,
    kExprMouthFrown = 15,
    kExprLeftMouthPulldown = 16,
    kExprRightMouthPulldown = 17,
};

class ExpressionMapper {
public:
    // The built-in neutral face, 26 packed (x, y) pairs in face-box units.
    static const float kNeutralFace[2 * kTrackedPointCount];

    ExpressionMapper() = default;
    ~ExpressionMapper() = default;

    // count must be 26; takes the built-in neutral face (points are not read).
    bool LoadNeutral(const float* points, int count);
    // count must be 26; the given points become the neutral face.
    bool Calibrate(const float* points, int count);
    // count must be 18; writes the outputs and, when offsets is not null, 26
    // TrackingPoint records (dx, dy upwards, 0).
    bool Map(const float* points, float* outputs, TrackingPoint* offsets, int count);

    const float* neutral() const { return m_neutral; }

private:
    void MapEyesAndBrows(const float* p);
    void MapMouth(const float* p);

    bool m_loaded = false;
    float m_eyeNormaliser = 0;       // m0
    float m_distanceNormaliser = 0;  // m1
    float m_neutralOpening = 0;
    float m_neutralWidth = 0;
    float m_neutral[2 * kTrackedPointCount] = {};
    float m_outputs[kExpressionCount] = {};
};

}  // namespace tracker
