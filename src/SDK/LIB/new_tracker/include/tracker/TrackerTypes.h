// Shared types of the facial feature tracker: the 26 tracked points, the
// outputs handed to callers, and the result and warning codes.
#pragma once

#include <cstdint>

namespace tracker {

// Number of tracked facial points and of expression values.
constexpr int kTrackedPointCount = 26;
constexpr int kExpressionCount = 18;
constexpr int kHeadPoseCount = 6;

// Indices of the tracked points. Eye A is the eye with the smaller image x.
// Points k and k + 11 (k = 2..12) are mirror pairs.
enum TrackedPoint : int {
    kEyeCentreA = 0,
    kEyeCentreB = 1,
    kBrowOuterA = 2,
    kBrowInnerA = 3,
    kEyeOuterA = 4,
    kEyeInnerA = 5,
    kUpperLidA = 6,
    kLowerLidA = 7,
    kNostrilA = 8,
    kLowerNoseA = 9,
    kMouthCornerA = 10,
    kUpperLipA = 11,
    kLowerLipA = 12,
    kBrowOuterB = 13,
    kBrowInnerB = 14,
    kEyeOuterB = 15,
    kEyeInnerB = 16,
    kUpperLidB = 17,
    kLowerLidB = 18,
    kNostrilB = 19,
    kLowerNoseB = 20,
    kMouthCornerB = 21,
    kUpperLipB = 22,
    kLowerLipB = 23,
    kUpperLipCentre = 24,
    kLowerLipCentre = 25,
};

// Points 0 and 1 (the eye centres) are derived from the corners; the points
// from here on are searched and tracked on their own.
constexpr int kFirstFeaturePoint = kBrowOuterA;

// The four eye corners, which place the face before any other point.
constexpr int kEyeCorners[4] = {kEyeOuterA, kEyeInnerA, kEyeOuterB, kEyeInnerB};

constexpr bool IsEyeCorner(int k) {
    return k == kEyeOuterA || k == kEyeInnerA || k == kEyeOuterB || k == kEyeInnerB;
}
// Lids are placed from the corners, not tracked.
constexpr bool IsLidPoint(int k) {
    return k == kUpperLidA || k == kLowerLidA || k == kUpperLidB || k == kLowerLidB;
}
// The four lip points between a mouth corner and a lip centre.
constexpr bool IsSideLipPoint(int k) {
    return k == kUpperLipA || k == kLowerLipA || k == kUpperLipB || k == kLowerLipB;
}

// Mirror partner of a tracked point (the eye centres swap, the lip centres
// are their own partners).
constexpr int MirrorPoint(int k) {
    if (k == kEyeCentreA) return kEyeCentreB;
    if (k == kEyeCentreB) return kEyeCentreA;
    if (k >= 2 && k <= 12) return k + 11;
    if (k >= 13 && k <= 23) return k - 11;
    return k;
}

// One tracked point record: x and y are written by detection and tracking; the
// mapping writes (dx, dy, 0) into the first three floats. The last two floats
// belong to the caller.
struct TrackingPoint {
    float x;
    float y;
    float z;
    float u;
    float v;
};
static_assert(sizeof(TrackingPoint) == 5 * sizeof(float));

// Head placement: midpoint of the eye centres, face scale, then the three pose
// angles (third, second, first) in radians.
struct HeadPose {
    float x;
    float y;
    float scale;
    float third;
    float second;
    float first;
};
static_assert(sizeof(HeadPose) == kHeadPoseCount * sizeof(float));

// 26 packed (x, y) pairs in the 64 x 64 face box, frontal view.
struct AlignedFacePoints {
    float xy[2 * kTrackedPointCount];
};

// 18 expression values, each 0..1.
struct ExpressionValues {
    float value[kExpressionCount];
};

// Result codes of Detect and Track (0: face found or followed).
enum TrackResult : int {
    kResultOk = 0,
    kResultNoFace = 1,
    kResultStartFailed = 3,
    kResultLostThirdAngle = 4,
    kResultLostSecondAngle = 5,
    kResultLostFirstAngle = 6,
    kResultTooLarge = 7,
    kResultTooSmall = 8,
    kResultBorder = 9,
    kResultLost = 10,
    kResultNullFrame = 11,
};

// Warning codes written by Track (0: nothing to say).
enum TrackWarning : int {
    kWarningNone = 0,
    kWarningThirdAngle = 4,
    kWarningSecondAngle = 5,
    kWarningFirstAngle = 6,
    kWarningClose = 7,
    kWarningFar = 8,
    kWarningBorder = 9,
    kWarningLost = 10,
    kWarningNullFrame = 11,
};

// A point of two doubles, image or face-box-grid coordinates, y down.
struct Point2D64 {
    double x;
    double y;
};

// A point of two floats.
struct Point2D32 {
    float x;
    float y;
};

}  // namespace tracker
