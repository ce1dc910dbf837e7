// The 26 tracked points from the 68 points of the landmark scheme that dlib's
// predictor gives (and that dlib's example data sets carry). One mapping for
// the annotator and for the data-set reader, so their files agree.
#pragma once

#include <array>

namespace trackermodels {

struct LandmarkPoint {
    double x, y;
};

// at(i) gives point i of the 68.
template <class At>
std::array<LandmarkPoint, 26> TrackedFrom68(At at) {
    auto mid = [](LandmarkPoint a, LandmarkPoint b) {
        return LandmarkPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
    };
    std::array<LandmarkPoint, 26> p{};
    // Eye A is the eye with the smaller image x: points 36-41.
    p[4] = at(36);
    p[5] = at(39);
    p[0] = mid(p[4], p[5]);
    p[6] = {p[0].x, mid(at(37), at(38)).y};
    p[7] = {p[0].x, mid(at(40), at(41)).y};
    p[15] = at(45);
    p[16] = at(42);
    p[1] = mid(p[15], p[16]);
    p[17] = {p[1].x, mid(at(43), at(44)).y};
    p[18] = {p[1].x, mid(at(46), at(47)).y};
    p[2] = at(18);
    p[3] = at(21);
    p[13] = at(25);
    p[14] = at(22);
    // Lower nose at the nostril wings; the upper nose points above them,
    // 40 per cent of the way down from the inner eye corners.
    p[9] = at(31);
    p[20] = at(35);
    p[8] = {p[9].x, p[5].y + 0.4 * (p[9].y - p[5].y)};
    p[19] = {p[20].x, p[16].y + 0.4 * (p[20].y - p[16].y)};
    p[10] = at(48);
    p[21] = at(54);
    // The side lip points lie on the outer lip line, as in the neutral face
    // (the upper ones at the peaks of the upper lip, above its centre) and
    // as the tracker derives them from the corners and lip centres.
    p[11] = at(50);
    p[22] = at(52);
    p[12] = at(58);
    p[23] = at(56);
    p[24] = at(51);
    p[25] = at(57);
    return p;
}

}  // namespace trackermodels
