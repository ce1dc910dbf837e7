// Facial muscle model: anchors and small control triangles on the generic
// head, muscles as piecewise cubic Bezier curves through chains of triangles,
// and actions that move anchors and triangles by offsets times a weight.
// Applying the actions warps the source mesh into the destination mesh with
// the model's own radial-basis warp (anchors + interior muscle samples).
#pragma once

#include <vector>

#include "facebuilder/ByteIo.h"
#include "facebuilder/Maths.h"
#include "facebuilder/RbfWarp.h"

namespace facebuilder {
class TriangleMesh;
}

namespace vesk3d {

using facebuilder::Point3;
using facebuilder::RbfWarp;
using facebuilder::TriangleMesh;
using facebuilder::Vector3;

struct MuscleTriangle {
    Point3 p[3];  // incoming handle, knot, outgoing handle

    MuscleTriangle Added(const MuscleTriangle& o) const;
    MuscleTriangle Scaled(float s) const;
    void Scale(float s);
    void Translate(const Vector3& v);
    void Warp(RbfWarp& w);
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    void Rotate(const Vector3& axis, float a);
};

struct MuscleAnchor {
    Point3 rest, current;
};

struct Muscle {
    const TriangleMesh* source = nullptr;
    const std::vector<MuscleTriangle>* triangles = nullptr;  // the model's current triangles
    int samplesPerSegment = 4;
    std::vector<int> chain;
    std::vector<Point3> restSamples;
    std::vector<float> sampleParams;
    std::vector<Point3> currentSamples;

    // Cubic Bezier of segment floor(p) at p - floor(p), on the current triangles.
    Point3 Evaluate(float param) const;
    void SampleRest();
    void Reevaluate();
    int TriangleAt(int chainPosition) const;
    // Index of the rest sample nearest to p (first of equals) and its distance.
    int NearestRestSample(const Point3& p, float* distance) const;
};

struct MuscleAction {
    float weight = 0;
    std::vector<int> triangleIndices;
    std::vector<MuscleTriangle> triangleOffsets;
    std::vector<int> anchorIndices;
    std::vector<Vector3> anchorOffsets;
};

class MuscleModel {
public:
    // Builds the built-in lists on `source` and copies it into `destination`.
    // A source without the generic head's vertex indices gives an empty model
    // (`IsBuilt()` false).
    MuscleModel(TriangleMesh* source, TriangleMesh* destination);
    virtual ~MuscleModel() = default;

    TriangleMesh* source;
    TriangleMesh* destination;
    RbfWarp warp;
    std::vector<MuscleTriangle> currentTriangles, restTriangles;
    std::vector<MuscleAnchor> anchors;
    std::vector<Muscle> muscles;
    std::vector<MuscleAction> actions;

    bool Build();
    bool IsBuilt() const { return m_built; }
    // After any change of rest geometry: samples, warp controls, distance matrix.
    bool Rebuild();
    bool ApplyActions();
    void ApplyWarp(RbfWarp& w);

    void Scale(float s);
    void Translate(const Vector3& v);
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    void Rotate(const Vector3& axis, float a);

    int ActionCount() const { return static_cast<int>(actions.size()); }
    float ActionWeight(int i) const;
    void SetActionWeight(int i, float w);

    void Write(facebuilder::ByteWriter& out) const;
    // Replaces anchors, rest triangles and actions (weights 0) and rebuilds.
    // False, leaving the model unchanged, on a cut or inconsistent block.
    bool Read(facebuilder::ByteReader& in);

    void DrawMarker() const;

private:
    bool m_built = false;
};

}  // namespace vesk3d
