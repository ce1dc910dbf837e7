// The muscle model's built-in lists (indices and fixed points of the generic head).
#pragma once

namespace vesk3d::tables {

enum class PointKind { Anchor, Landmark, Fixed };

struct TrianglePointRef {
    PointKind kind;
    int index;  // anchor or landmark number
    float fixed[3];
};

struct ActionEntry {
    int action;
    bool triangle;  // else an anchor (first offset only)
    int index;
    float offsets[3][3];
};

// Source vertices of the 30 anchors and the 14 landmarks.
inline constexpr int kAnchorVertices[30] = {339,  130,  333, 329,  649, 453, 1027, 416, 275, 294,
                                            1201, 1047, 307, 1075, 341, 610, 45,   65,  71,  77,
                                            44,   826,  846, 852,  857, 825, 370,  512, 757, 1489};
inline constexpr int kLandmarkVertices[14] = {185, 357, 582, 114,  179, 176, 703,
                                              319, 951, 947, 1328, 894, 956, 1115};

struct MuscleDef {
    int chain[3];
    int length;
    int samplesPerSegment;
};
inline constexpr MuscleDef kMuscles[14] = {
    {{0, 1, 2}, 3, 8}, {{3, 4, 5}, 3, 8}, {{6, 7}, 2, 4},   {{8, 9}, 2, 4},   {{10, 11}, 2, 4},
    {{12, 13}, 2, 4},  {{14, 15}, 2, 4},  {{16, 17}, 2, 4}, {{18, 19}, 2, 4}, {{20, 21}, 2, 4},
    {{24, 25}, 2, 4},  {{22, 23}, 2, 4},  {{28, 29}, 2, 4}, {{26, 27}, 2, 4},
};
inline constexpr int kActionCount = 19;

extern const TrianglePointRef kTriangles[30][3];
extern const ActionEntry kActionEntries[];
extern const int kActionEntryCount;

}  // namespace vesk3d::tables
