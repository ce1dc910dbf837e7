/*
 * Bends space so that a set of control points lands on their targets and everything between
 * follows smoothly. Solve() inverts the matrix of distances between controls and multiplies it by
 * the wanted displacements to get one weight vector per control; Warped() adds those weights,
 * scaled by distance, to a point. Two flags record which half is out of date, so moving a target
 * reuses the inverse while moving a control does not.
 */
#include "facebuilder/RbfWarp.h"

#include "facebuilder/TriangleMesh.h"

namespace facebuilder {

namespace {
float distance(const Point3& a, const Point3& b) {
    return (a - b).Length();
}
}  // namespace

void RbfWarp::Resize(unsigned n) {
    count = n;
    weights.resize(n);
    displacements.resize(n);
    controls.resize(n);
    targets.resize(n);
    inverse.Resize(static_cast<int>(n));
    // Clearing this flag is enough: after a new inverse, Solve() marks the weights as stale too.
    matrixSolved = false;
}

void RbfWarp::SetControl(unsigned i, const Point3& p) {
    if (i >= count) return;
    controls[i] = p;
    matrixSolved = false;
}

void RbfWarp::SetTarget(unsigned i, const Point3& p) {
    if (i >= count) return;
    targets[i] = p;
    weightsSolved = false;
}

bool RbfWarp::Solve() {
    const int n = static_cast<int>(count);
    if (!matrixSolved) {
        // SquareMatrix counts rows and columns from 1, hence the +1. Two equal controls give two
        // equal rows, and a single control gives a lone 0; neither matrix has an inverse.
        SquareMatrix a(n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a[j + 1][i + 1] = distance(controls[i], controls[j]);
        ++m_matrixSolves;
        m_good = inverse.SetInverseOf(a);
        // matrixSolved stays false here, so the next call tries again.
        if (!m_good) return false;
        matrixSolved = true;
        weightsSolved = false;
    }
    if (!m_good) return false;
    if (!weightsSolved) {
        for (int k = 0; k < n; ++k) displacements[k] = targets[k] - controls[k];
        for (int j = 0; j < n; ++j) {
            double x = 0, y = 0, z = 0;
            for (int k = 0; k < n; ++k) {
                const double m = inverse[j + 1][k + 1];
                x += m * displacements[k].x;
                y += m * displacements[k].y;
                z += m * displacements[k].z;
            }
            weights[j] = Vector3(float(x), float(y), float(z));
        }
        weightsSolved = true;
    }
    return true;
}

Point3 RbfWarp::Warped(const Point3& p) const {
    // With controls at x = 0 and x = 2 and only the second moved by +1, the weights are 0.5 and 0.
    // The point x = 2 gets 2 * 0.5 = 1, and the midpoint x = 1 gets 0.5.
    double x = p.x, y = p.y, z = p.z;
    for (unsigned i = 0; i < count; ++i) {
        const double d = distance(controls[i], p);
        x += weights[i].x * d;
        y += weights[i].y * d;
        z += weights[i].z * d;
    }
    return {float(x), float(y), float(z)};
}

void RbfWarp::WarpPoint(Point3& p) {
    if (!(matrixSolved && weightsSolved) && !Solve()) return;
    if (!m_good) return;
    p = Warped(p);
}

bool RbfWarp::WarpMesh(const TriangleMesh& source, TriangleMesh& destination) {
    if (!Solve()) return false;
    // Surplus destination vertices are left as they are. Source and destination may be the same
    // mesh, since each vertex depends only on its own position.
    if (destination.vertices.size() < source.vertices.size()) return false;
    for (size_t k = 0; k < source.vertices.size(); ++k)
        destination.vertices[k].SetPosition(Warped(source.vertices[k].Position()));
    return true;
}

void RbfWarp::Write(ByteWriter& out) const {
    out.Write(uint32_t(weights.size()));
    out.Write(uint32_t(displacements.size()));
    out.Write(uint32_t(controls.size()));
    out.Write(uint32_t(targets.size()));
    for (const Vector3& v : weights) out.Write(v.x), out.Write(v.y), out.Write(v.z);
    for (const Vector3& v : displacements) out.Write(v.x), out.Write(v.y), out.Write(v.z);
    for (const Point3& p : controls) out.Write(p.x), out.Write(p.y), out.Write(p.z);
    for (const Point3& p : targets) out.Write(p.x), out.Write(p.y), out.Write(p.z);
}

bool RbfWarp::Read(ByteReader& in, unsigned maxControls) {
    uint32_t c[4];
    for (uint32_t& v : c)
        if (!in.Read(v)) return false;
    if (c[1] != c[0] || c[2] != c[0] || c[3] != c[0] || c[0] > maxControls) return false;
    // Four lists of 12-byte elements; checked before any list is resized, so a damaged count
    // cannot cause a huge allocation.
    if (!in.Has(uint64_t(c[0]) * 4, 12)) return false;
    const auto readAll = [&](auto& list) {
        list.resize(c[0]);
        for (auto& v : list) in.Read(v.x), in.Read(v.y), in.Read(v.z);
    };
    // Filled aside, so a failed read leaves this warp unchanged.
    RbfWarp w;
    readAll(w.weights);
    readAll(w.displacements);
    readAll(w.controls);
    readAll(w.targets);
    if (in.Failed()) return false;
    weights = std::move(w.weights);
    displacements = std::move(w.displacements);
    controls = std::move(w.controls);
    targets = std::move(w.targets);
    count = c[2];
    inverse.Resize(static_cast<int>(count));
    // Solved again at first use, from the controls and targets just read.
    matrixSolved = weightsSolved = false;
    m_good = true;
    return true;
}

}  // namespace facebuilder
