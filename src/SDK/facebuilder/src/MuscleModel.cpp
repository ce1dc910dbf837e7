/*
 * Deforms a face mesh by moving control points and letting a warp carry the vertices along. Build
 * fills anchors, triangles, muscle curves and actions from the tables; Rebuild samples the curves
 * at rest and solves the warp for those controls. ApplyActions then adds weighted offsets to a
 * fresh copy of the rest shape, hands the moved controls to the warp as targets and has it warp
 * the source into the destination. Controls and targets must be numbered alike. Scale, Translate
 * and the rotations change the rest shape and call Rebuild, and Read replaces it with saved data.
 */
#include "facebuilder/MuscleModel.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "MuscleTables.h"
#include "facebuilder/TriangleMesh.h"

namespace vesk3d {

namespace {
// Sums in double and rounds to float once per coordinate.
Point3 combine(double a, const Point3& p, double b, const Point3& q, double c, const Point3& r, double d,
               const Point3& s) {
    return {float(a * p.x + b * q.x + c * r.x + d * s.x), float(a * p.y + b * q.y + c * r.y + d * s.y),
            float(a * p.z + b * q.z + c * r.z + d * s.z)};
}
}  // namespace

MuscleTriangle MuscleTriangle::Added(const MuscleTriangle& o) const {
    MuscleTriangle r;
    for (int k = 0; k < 3; ++k) r.p[k] = p[k].Add(o.p[k]);
    return r;
}
MuscleTriangle MuscleTriangle::Scaled(float s) const {
    MuscleTriangle r;
    for (int k = 0; k < 3; ++k) r.p[k] = p[k] * s;
    return r;
}
void MuscleTriangle::Scale(float s) {
    *this = Scaled(s);
}
void MuscleTriangle::Translate(const Vector3& v) {
    for (Point3& q : p) q += v;
}
void MuscleTriangle::Warp(RbfWarp& w) {
    for (Point3& q : p) w.WarpPoint(q);
}
void MuscleTriangle::RotateX(float a) {
    for (Point3& q : p) q.RotateX(a);
}
void MuscleTriangle::RotateY(float a) {
    for (Point3& q : p) q.RotateY(a);
}
void MuscleTriangle::RotateZ(float a) {
    for (Point3& q : p) q.RotateZ(a);
}
void MuscleTriangle::Rotate(const Vector3& axis, float a) {
    for (Point3& q : p) q.Rotate(axis, a);
}

// The chain is a piecewise cubic Bezier curve: p[1] of each triangle lies on the curve, p[2] is
// the handle leaving it and p[0] the handle arriving. The whole part of param picks the segment
// and the remainder is t, so on three triangles 1.25 blends the second and third with t = 0.25.
// The chain must not be empty.
Point3 Muscle::Evaluate(float param) const {
    const int last = static_cast<int>(chain.size()) - 1;
    int seg = static_cast<int>(std::floor(param));
    if (seg >= last) return (*triangles)[chain[last]].p[1];
    // A negative param extrapolates the first segment, since t goes below zero while seg is held
    // at 0.
    if (seg < 0) seg = 0;
    const double t = double(param) - seg, u = 1.0 - t;
    const MuscleTriangle& P = (*triangles)[chain[seg]];
    const MuscleTriangle& Q = (*triangles)[chain[seg + 1]];
    return combine(u * u * u, P.p[1], 3 * t * u * u, P.p[2], 3 * t * t * u, Q.p[0], t * t * t, Q.p[1]);
}

// Fixes the params once, so that Reevaluate later yields the same number of samples in the same
// order. Three triangles at 8 samples per segment give 2 * 8 + 1 = 17 points. The triangles
// pointed to must hold the rest shape at this moment.
void Muscle::SampleRest() {
    sampleParams.clear();
    const float step = 1.0f / static_cast<float>(samplesPerSegment);
    const int segments = static_cast<int>(chain.size()) - 1;
    for (int i = 0; i < segments; ++i)
        for (float t = 0; t < 1.0f; t += step) sampleParams.push_back(static_cast<float>(i) + t);
    sampleParams.push_back(static_cast<float>(segments));
    restSamples.clear();
    for (float p : sampleParams) restSamples.push_back(Evaluate(p));
    currentSamples = restSamples;
}

void Muscle::Reevaluate() {
    currentSamples.resize(sampleParams.size());
    for (size_t j = 0; j < sampleParams.size(); ++j) currentSamples[j] = Evaluate(sampleParams[j]);
}

int Muscle::TriangleAt(int chainPosition) const {
    return (chainPosition >= 0 && size_t(chainPosition) < chain.size()) ? chain[chainPosition] : -1;
}

// With no samples the result is -1 and the distance the largest float. Of equally near samples the
// first wins, and distance may be null.
int Muscle::NearestRestSample(const Point3& p, float* distance) const {
    float best = std::numeric_limits<float>::max();
    int index = -1;
    for (size_t i = 0; i < restSamples.size(); ++i) {
        const float d = (restSamples[i] - p).Length();
        if (d < best) {
            best = d;
            index = static_cast<int>(i);
        }
    }
    if (distance) *distance = best;
    return index;
}

MuscleModel::MuscleModel(TriangleMesh* src, TriangleMesh* dst) : source(src), destination(dst) {
    Build();
    // The copy does not depend on Build succeeding, so the destination starts as the undeformed
    // source.
    if (destination && source) destination->CopyFrom(*source);
}

bool MuscleModel::Build() {
    namespace T = tables;
    m_built = false;
    anchors.clear();
    restTriangles.clear();
    muscles.clear();
    actions.clear();
    int maxIndex = 0;
    for (int v : T::kAnchorVertices) maxIndex = std::max(maxIndex, v);
    for (int v : T::kLandmarkVertices) maxIndex = std::max(maxIndex, v);
    // The highest index in the tables is 1489, so a source with fewer than 1490 vertices is turned
    // down and the lists stay empty.
    if (!source || source->vertices.size() <= size_t(maxIndex)) return false;

    for (int v : T::kAnchorVertices) {
        const Point3 p = source->vertices[v].Position();
        anchors.push_back({p, p});
    }
    Point3 landmarks[14];
    for (int i = 0; i < 14; ++i) landmarks[i] = source->vertices[T::kLandmarkVertices[i]].Position();
    for (const auto& refs : T::kTriangles) {
        MuscleTriangle t;
        for (int k = 0; k < 3; ++k) {
            const auto& r = refs[k];
            t.p[k] = r.kind == T::PointKind::Anchor     ? anchors[r.index].rest
                     : r.kind == T::PointKind::Landmark ? landmarks[r.index]
                                                        : Point3(r.fixed[0], r.fixed[1], r.fixed[2]);
        }
        restTriangles.push_back(t);
    }
    for (const auto& def : T::kMuscles) {
        Muscle m;
        m.source = source;
        m.triangles = &currentTriangles;
        m.samplesPerSegment = def.samplesPerSegment;
        m.chain.assign(def.chain, def.chain + def.length);
        muscles.push_back(std::move(m));
    }
    actions.resize(T::kActionCount);
    for (int i = 0; i < T::kActionEntryCount; ++i) {
        const auto& e = T::kActionEntries[i];
        MuscleAction& a = actions[e.action];
        // Index and offset lists grow together: position i in one belongs to position i in the
        // other, which ApplyActions and ApplyWarp rely on.
        if (e.triangle) {
            MuscleTriangle o;
            for (int k = 0; k < 3; ++k) o.p[k] = Point3(e.offsets[k][0], e.offsets[k][1], e.offsets[k][2]);
            a.triangleIndices.push_back(e.index);
            a.triangleOffsets.push_back(o);
        } else {
            a.anchorIndices.push_back(e.index);
            a.anchorOffsets.emplace_back(e.offsets[0][0], e.offsets[0][1], e.offsets[0][2]);
        }
    }
    m_built = Rebuild();
    return m_built;
}

// The controls are the anchors followed by the interior samples of each curve, without its two
// ends. With the built-in tables that makes 30 anchors, 2 * 15 samples from the long chains and 12
// * 3 from the short ones, 96 in all. The count has to agree with the loops that set the controls,
// because it sizes the warp.
bool MuscleModel::Rebuild() {
    currentTriangles = restTriangles;
    unsigned n = static_cast<unsigned>(anchors.size());
    for (Muscle& m : muscles) {
        m.triangles = &currentTriangles;
        m.SampleRest();
        if (m.restSamples.size() >= 2) n += static_cast<unsigned>(m.restSamples.size() - 2);
    }
    warp.Resize(n);
    unsigned k = 0;
    for (const MuscleAnchor& a : anchors) warp.SetControl(k++, a.rest);
    for (const Muscle& m : muscles)
        for (size_t j = 1; j + 1 < m.restSamples.size(); ++j) warp.SetControl(k++, m.restSamples[j]);
    return warp.Solve();
}

bool MuscleModel::ApplyActions() {
    if (!m_built || !source || !destination) return false;
    // Starting from rest makes the weights absolute, so repeated calls do not pile up. Offsets
    // from several actions add linearly: an offset of 2 at weight 0.5 moves a point by 1.
    for (MuscleAnchor& a : anchors) a.current = a.rest;
    currentTriangles = restTriangles;
    for (const MuscleAction& act : actions) {
        const float w = act.weight;
        for (size_t i = 0; i < act.anchorIndices.size(); ++i)
            anchors[act.anchorIndices[i]].current += act.anchorOffsets[i] * w;
        for (size_t i = 0; i < act.triangleIndices.size(); ++i) {
            MuscleTriangle& t = currentTriangles[act.triangleIndices[i]];
            t = t.Added(act.triangleOffsets[i].Scaled(w));
        }
    }
    // Targets must follow the numbering Rebuild gave the controls, or points would be pulled
    // towards places meant for others.
    unsigned k = 0;
    for (const MuscleAnchor& a : anchors) warp.SetTarget(k++, a.current);
    for (Muscle& m : muscles) {
        m.Reevaluate();
        for (size_t j = 1; j + 1 < m.currentSamples.size(); ++j) warp.SetTarget(k++, m.currentSamples[j]);
    }
    return warp.WarpMesh(*source, *destination);
}

// A warp can bend space, so an offset cannot be warped by itself; both of its ends are warped and
// subtracted. If 1 moves to 1.5 and 3 moves to 4, the offset 2 becomes 2.5. The curve samples and
// the solved warp keep the earlier shape until Rebuild runs.
void MuscleModel::ApplyWarp(RbfWarp& w) {
    for (MuscleAction& act : actions) {
        for (size_t i = 0; i < act.triangleIndices.size(); ++i) {
            const MuscleTriangle& base = restTriangles[act.triangleIndices[i]];
            MuscleTriangle abs = base.Added(act.triangleOffsets[i]);
            MuscleTriangle movedBase = base;
            abs.Warp(w);
            movedBase.Warp(w);
            for (int c = 0; c < 3; ++c) act.triangleOffsets[i].p[c] = abs.p[c].Sub(movedBase.p[c]);
        }
        for (size_t i = 0; i < act.anchorIndices.size(); ++i) {
            Point3 base = anchors[act.anchorIndices[i]].rest;
            Point3 abs = base + act.anchorOffsets[i];
            w.WarpPoint(abs);
            w.WarpPoint(base);
            act.anchorOffsets[i] = abs - base;
        }
    }
    // The rest points move last because the offsets above are measured from their unwarped
    // positions.
    for (MuscleTriangle& t : restTriangles) t.Warp(w);
    for (MuscleAnchor& a : anchors) w.WarpPoint(a.rest);
}

// Offsets are distances and scale along with the points. The source and destination meshes are not
// touched here.
void MuscleModel::Scale(float s) {
    for (MuscleTriangle& t : restTriangles) t.Scale(s);
    for (MuscleAnchor& a : anchors) a.rest *= s, a.current *= s;
    for (MuscleAction& act : actions) {
        for (MuscleTriangle& o : act.triangleOffsets) o.Scale(s);
        for (Vector3& o : act.anchorOffsets) o *= s;
    }
    Rebuild();
}

// Offsets are differences between points, so a shift leaves them unchanged.
void MuscleModel::Translate(const Vector3& v) {
    for (MuscleTriangle& t : restTriangles) t.Translate(v);
    for (MuscleAnchor& a : anchors) a.rest += v, a.current += v;
    Rebuild();
}

// The turn is about the origin, so offsets rotate exactly as points do. Current anchor positions
// are skipped because ApplyActions resets them from rest.
#define DOVA_MUSCLE_ROTATION(Name, ...)                                     \
    for (MuscleTriangle & t : restTriangles) t.Name(__VA_ARGS__);           \
    for (MuscleAnchor & an : anchors) an.rest.Name(__VA_ARGS__);            \
    for (MuscleAction & act : actions) {                                    \
        for (MuscleTriangle & o : act.triangleOffsets) o.Name(__VA_ARGS__); \
        for (Vector3 & o : act.anchorOffsets) o.Name(__VA_ARGS__);          \
    }                                                                       \
    Rebuild();

void MuscleModel::RotateX(float a) {
    DOVA_MUSCLE_ROTATION(RotateX, a)
}
void MuscleModel::RotateY(float a) {
    DOVA_MUSCLE_ROTATION(RotateY, a)
}
void MuscleModel::RotateZ(float a) {
    DOVA_MUSCLE_ROTATION(RotateZ, a)
}
void MuscleModel::Rotate(const Vector3& axis, float a) {
    DOVA_MUSCLE_ROTATION(Rotate, axis, a)
}
#undef DOVA_MUSCLE_ROTATION

float MuscleModel::ActionWeight(int i) const {
    return (i >= 0 && i < ActionCount()) ? actions[i].weight : 0.0f;
}

// An index out of range is ignored, and a new weight shows only after the next ApplyActions.
void MuscleModel::SetActionWeight(int i, float w) {
    if (i >= 0 && i < ActionCount()) actions[i].weight = w;
}

namespace {
void writePoint(facebuilder::ByteWriter& out, const Point3& p) {
    out.Write(p.x), out.Write(p.y), out.Write(p.z);
}
template <class P>
void readPoint(facebuilder::ByteReader& in, P& p) {
    in.Read(p.x), in.Read(p.y), in.Read(p.z);
}
}  // namespace

// Order and widths must stay in step with Read. Action weights and muscle chains are not stored.
void MuscleModel::Write(facebuilder::ByteWriter& out) const {
    out.Write(uint32_t(anchors.size()));
    for (const MuscleAnchor& a : anchors) writePoint(out, a.rest);
    out.Write(uint32_t(restTriangles.size()));
    for (const MuscleTriangle& t : restTriangles)
        for (const Point3& p : t.p) writePoint(out, p);
    out.Write(uint32_t(actions.size()));
    for (const MuscleAction& a : actions) {
        out.Write(uint32_t(a.anchorOffsets.size()));
        for (const Vector3& o : a.anchorOffsets) out.Write(o.x), out.Write(o.y), out.Write(o.z);
        out.Write(uint32_t(a.anchorIndices.size()));
        for (int i : a.anchorIndices) out.Write(int32_t(i));
        out.Write(uint32_t(a.triangleOffsets.size()));
        for (const MuscleTriangle& t : a.triangleOffsets)
            for (const Point3& p : t.p) writePoint(out, p);
        out.Write(uint32_t(a.triangleIndices.size()));
        for (int i : a.triangleIndices) out.Write(int32_t(i));
    }
}

// Parses into local lists and moves them into the model after the last check, so rejected data
// leaves the model as it was. Counts are checked before the lists are resized, using 12 bytes for
// a point, 36 for a triangle and 16 for the four counts that even an empty action has.
bool MuscleModel::Read(facebuilder::ByteReader& in) {
    constexpr size_t kChainTriangles = 30;  // the muscles' chains use triangles 0..29
    uint32_t na = 0, nt = 0, nact = 0;
    std::vector<MuscleAnchor> newAnchors;
    std::vector<MuscleTriangle> newTriangles;
    std::vector<MuscleAction> newActions;
    // Every anchor is a control of the warp solved at once (cubic in their number): a face has the
    // generic head's anchors, and a file may not ask for more.
    if (!in.Read(na) || na > std::size(tables::kAnchorVertices) || !in.Has(na, 12)) return false;
    newAnchors.resize(na);
    for (MuscleAnchor& a : newAnchors) readPoint(in, a.rest), a.current = a.rest;
    if (!in.Read(nt) || !in.Has(nt, 36) || nt < kChainTriangles) return false;
    newTriangles.resize(nt);
    for (MuscleTriangle& t : newTriangles)
        for (Point3& p : t.p) readPoint(in, p);
    if (!in.Read(nact) || !in.Has(nact, 16)) return false;
    newActions.resize(nact);
    for (MuscleAction& a : newActions) {
        uint32_t n = 0;
        if (!in.Read(n) || !in.Has(n, 12)) return false;
        a.anchorOffsets.resize(n);
        for (Vector3& o : a.anchorOffsets) readPoint(in, o);
        // Both lists need the same length because ApplyActions walks them with one index.
        if (!in.Read(n) || n != a.anchorOffsets.size() || !in.Has(n, 4)) return false;
        a.anchorIndices.resize(n);
        for (int& i : a.anchorIndices) {
            int32_t v = 0;
            in.Read(v);
            // ApplyActions uses these indices without a check, so their range has to be settled
            // here.
            if (v < 0 || uint32_t(v) >= na) return false;
            i = v;
        }
        if (!in.Read(n) || !in.Has(n, 36)) return false;
        a.triangleOffsets.resize(n);
        for (MuscleTriangle& t : a.triangleOffsets)
            for (Point3& p : t.p) readPoint(in, p);
        if (!in.Read(n) || n != a.triangleOffsets.size() || !in.Has(n, 4)) return false;
        a.triangleIndices.resize(n);
        for (int& i : a.triangleIndices) {
            int32_t v = 0;
            in.Read(v);
            if (v < 0 || uint32_t(v) >= nt) return false;
            i = v;
        }
    }
    if (in.Failed()) return false;
    anchors = std::move(newAnchors);
    restTriangles = std::move(newTriangles);
    actions = std::move(newActions);
    if (muscles.empty()) {  // a model built on a mesh without the generic indices
        for (const auto& def : tables::kMuscles) {
            Muscle m;
            m.source = source;
            m.samplesPerSegment = def.samplesPerSegment;
            m.chain.assign(def.chain, def.chain + def.length);
            // The triangles pointer is left to Rebuild, which aims it at currentTriangles.
            muscles.push_back(std::move(m));
        }
    }
    // The return value tells that the data was read; whether the warp could be solved is kept in
    // m_built, which ApplyActions tests.
    m_built = Rebuild();
    return true;
}

// Marks vertex 339, the first anchor of the table, with a sphere of radius 0.5 in mesh units. It
// needs a current OpenGL context, and the matrix push and pop keep the shift out of later drawing.
void MuscleModel::DrawMarker() const {
    if (!source || source->vertices.size() <= 339) return;
    const auto& v = source->vertices[339];
    GLUquadric* q = gluNewQuadric();
    if (!q) return;
    glPushMatrix();
    glTranslatef(v.x, v.y, v.z);
    gluQuadricDrawStyle(q, GLU_FILL);
    gluSphere(q, 0.5, 20, 20);
    glPopMatrix();
    gluDeleteQuadric(q);
}

}  // namespace vesk3d
