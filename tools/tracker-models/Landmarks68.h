// The 26 tracked points from the 68 points of the landmark scheme that dlib's
// predictor gives (and that dlib's example data sets carry). One mapping for
// the annotator and for the data-set reader, so their files agree.
#pragma once

#include <array>
#include <cmath>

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
    // Lower nose at the nostril wings; the upper nose points on the sides of
    // the nose straight above them (across the eye line), level with the
    // bridge point between the eyes and the tip (dlib's 29): where the
    // tracker's built-in neutral face has them.
    p[9] = at(31);
    p[20] = at(35);
    {
        const double ex = p[1].x - p[0].x, ey = p[1].y - p[0].y;
        const double len = std::sqrt(ex * ex + ey * ey);
        const LandmarkPoint down{len > 0 ? -ey / len : 0, len > 0 ? ex / len : 1};
        auto level = [&](LandmarkPoint wing) {
            const LandmarkPoint bridge = at(29);
            const double t = (bridge.x - wing.x) * down.x + (bridge.y - wing.y) * down.y;
            return LandmarkPoint{wing.x + t * down.x, wing.y + t * down.y};
        };
        p[8] = level(p[9]);
        p[19] = level(p[20]);
    }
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
