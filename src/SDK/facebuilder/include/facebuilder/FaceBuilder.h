// The face builder's three operations behind the library's exports, with
// results the exports print. Resource paths ("RES/...", "featurePtConfig.txt")
// resolve against the application root.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "facebuilder/Maths.h"

namespace facebuilder {

// Generic-head vertex of each of the 31 photo feature points.
inline constexpr int kFeaturePointCount = 31;
inline constexpr std::array<int, kFeaturePointCount> FeatureVertexIndices = {
    512, 757, 42,  613, 408,  416,  1164, 1358, 823, 1489, 45,   65,  71,  826, 846, 852,
    683, 275, 273, 294, 1422, 1201, 1044, 1047, 329, 453,  1207, 702, 307, 319, 1075};
// Alignment reference points of the generic frame (outer eye corners, chin).
inline constexpr float kR1[3] = {-3.8037679f, 2.1487110f, 6.7093768f};
inline constexpr float kR2[3] = {3.7944901f, 2.1487110f, 6.7093768f};
inline constexpr float kR3[3] = {0.0f, -7.1068649f, 8.3318005f};
inline constexpr char kGenericFacePath[] = "RES/KVA_GenericFace.fce";
inline constexpr char kMaskPath[] = "RES/mask.jpg";
inline constexpr char kFeatureConfigPath[] = "featurePtConfig.txt";

// What a build saw, for tests: the fitted feature vertices before alignment
// and the fitting camera's matrices.
struct BuildTrace {
    int photoWidth = 0, photoHeight = 0;
    std::vector<Point3> fittedFeatureVertices;  // base-mesh vertices of FeatureVertexIndices
    double modelview[16] = {}, projection[16] = {};
    int viewport[4] = {};
};

// Photo + 31 points -> outputBase ".fce", ".jpg", ".obj". On failure prints why
// and writes nothing. `featurePoints` (62 floats) gets y = H - y once the build
// reaches the fitting.
bool BuildFace(const char* faceModelPath, float* featurePoints, const char* photoPath, const char* outputBase,
               BuildTrace* trace = nullptr);

bool DeformAccessory(const char* facePath, const char* accessoryPath, const char* outputPath);

struct FeaturePointRow {
    std::string name;
    int vertexIndex = 0;
    float s = 0, t = 0;
    float x = 0, y = 0;
};
struct FeaturePointConfig {
    Vec2 a, b;
};
// False when the file does not open or a line does not read; `rows` is then untouched.
bool ReadFeaturePointConfig(const std::string& path, FeaturePointConfig& refs,
                            std::vector<FeaturePointRow>& rows);
void ComputeFeaturePoints(const FeaturePointConfig& refs, std::vector<FeaturePointRow>& rows);
bool EstimateFeaturePoints(const char* photoPath, float* points);

}  // namespace facebuilder
