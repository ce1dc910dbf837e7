// A space warp from n control points to n targets: a point moves by a sum of
// weights times its distances to the controls (kernel phi(r) = r, no affine
// part), so each control lands exactly on its target.
#pragma once

#include <vector>

#include "facebuilder/ByteIo.h"
#include "facebuilder/Maths.h"

namespace facebuilder {

class TriangleMesh;

class RbfWarp {
public:
    unsigned count = 0;
    std::vector<Vector3> weights;
    std::vector<Vector3> displacements;
    std::vector<Point3> controls;
    std::vector<Point3> targets;
    SquareMatrix inverse;
    bool matrixSolved = false;
    bool weightsSolved = false;

    void Resize(unsigned n);
    void SetControl(unsigned i, const Point3& p);
    void SetTarget(unsigned i, const Point3& p);
    // Solves what is not solved. False when the controls make the distance
    // matrix singular (two coincide); the warp then moves nothing and stays unsolved.
    bool Solve();
    bool Usable() const { return matrixSolved && weightsSolved && m_good; }
    // Moves `p` in place (solving first when needed). An unsolvable warp leaves it.
    void WarpPoint(Point3& p);
    Point3 Warped(const Point3& p) const;
    // Moved positions of source vertex k into destination vertex k (same mesh allowed).
    // False when the warp cannot be solved or the destination is smaller.
    bool WarpMesh(const TriangleMesh& source, TriangleMesh& destination);

    void Write(ByteWriter& out) const;
    // False, leaving the warp unchanged, when cut short, when a count exceeds
    // the bytes left or `maxControls`, or the four counts differ. The count decides the size of
    // the system solved at first use (cubic time), so a file may not choose it freely.
    bool Read(ByteReader& in, unsigned maxControls);

    // How many times the distance matrix was inverted (tests watch recomputation).
    unsigned MatrixSolveCount() const { return m_matrixSolves; }

private:
    unsigned m_matrixSolves = 0;
    bool m_good = true;
};

}  // namespace facebuilder
