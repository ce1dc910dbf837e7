/*
 * Relates photo pixels, window pixels and 3D positions for a mesh laid over a photo, and finds
 * what lies at a window position. ComputeProjection derives the view values from the film, lens,
 * image and viewport settings; drawing, window conversion and picking use them, so it must run
 * again after such a setting changes. UnprojectDirection takes its matrices from OpenGL and
 * therefore also needs Apply first. The free functions do line and triangle geometry and vertex
 * picking.
 */
#include "facebuilder/FittingCamera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "facebuilder/TriangleMesh.h"

namespace facebuilder {

namespace {
constexpr double kPi = 3.1415927;
// Mode 1 fits the photo to the window's width, mode 2 picks the side that keeps the whole photo
// visible, and other modes fit the height. In mode 2 a square photo in an 800 x 600 window has
// 1.33 > 1, so it fits the height.
bool horizontalFit(const FittingCamera& c) {
    return c.fitMode == 1 || (c.fitMode == 2 && !(c.viewportAspect > c.imageAspect));
}
}  // namespace

void FittingCamera::ComputeProjection() {
    pixelsPerMm = imageWidth / filmWidth;
    principalX = imageWidth / 2;
    principalY = imageHeight / 2;
    pixelAspect = 1;
    // The photo stands one hundredth of the depth range before the far plane, so it is not
    // clipped: near 1 and far 101 give 100.
    backdropDistance = farPlane - (farPlane - nearPlane) / 100;
    const float viewWidth = float(double(filmWidth) * backdropDistance / focalLength);
    imageAspect = imageWidth / imageHeight;
    backdropHeight = float(double(filmHeight) * viewWidth / filmWidth);
    backdropWidth = backdropHeight * imageAspect;
    viewportAspect = float(viewportWidth) / float(viewportHeight);
    // fovY is a vertical angle, so a fit to the width first converts the backdrop's width to a
    // height: width 3 at window aspect 1.5 gives 2.
    const double h =
        horizontalFit(*this) ? double(backdropHeight) * imageAspect / viewportAspect : backdropHeight;
    fovY = float(2.0 * std::atan(h / (2.0 * backdropDistance)) * 180.0 / kPi);
}

void FittingCamera::Apply() const {
    glViewport(0, 0, viewportWidth, viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovY, viewportAspect, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, center.x, center.y, center.z, up.x, up.y, up.z);
}

// d is the photo's drawn size along the side that need not fill the window, and it is centred
// there. For a 400 x 400 photo fitted to the height of an 800 x 600 window, d = 600: x = 100 maps
// to 0 and x = 700 to 400. Positions beside the photo give values outside its range.
Vec2 FittingCamera::WindowToFilm(float x, float y) const {
    if (!horizontalFit(*this)) {
        const double d = double(imageAspect) * viewportHeight;
        return {float((2.0 * x - viewportWidth + d) / (2.0 * d) * imageWidth),
                float(double(y) / viewportHeight * imageHeight)};
    }
    const double d = double(viewportWidth) / imageAspect;
    return {float(double(x) / viewportWidth * imageWidth),
            float((2.0 * y - viewportHeight + d) / (2.0 * d) * imageHeight)};
}

// Solves the formulas of WindowToFilm for the window position, so both must change together.
Vec2 FittingCamera::FilmToWindow(float x, float y) const {
    if (!horizontalFit(*this)) {
        const double d = double(imageAspect) * viewportHeight;
        return {float((double(x) / imageWidth * 2.0 * d - d + viewportWidth) / 2.0),
                float(double(y) / imageHeight * viewportHeight)};
    }
    const double d = double(viewportWidth) / imageAspect;
    return {float(double(x) / imageWidth * viewportWidth),
            float((double(y) / imageHeight * 2.0 * d - d + viewportHeight) / 2.0)};
}

// The corners are in eye space, so the model-view matrix must be the identity here. Texture row 0
// goes to the top edge.
void FittingCamera::DrawBackdrop(unsigned texture) const {
    const float w = backdropWidth / 2, h = backdropHeight / 2, z = -backdropDistance;
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(-w, h, z);
    glTexCoord2f(1, 0), glVertex3f(w, h, z);
    glTexCoord2f(1, 1), glVertex3f(w, -h, z);
    glTexCoord2f(0, 1), glVertex3f(-w, -h, z);
    glEnd();
}

// Rows 0 to 2 of the 3 x 4 matrix give camera x, y and depth; a point at depth 0 has no image, and
// the division breaks down.
Vec2 FittingCamera::ProjectPoint(const Point3& p) const {
    const auto row = [&](int r) {
        return double(projection[r][0]) * p.x + double(projection[r][1]) * p.y +
               double(projection[r][2]) * p.z + projection[r][3];
    };
    const double w = row(2);
    return {float(row(0) / w * pixelsPerMm + principalX),
            float(row(1) / w * pixelsPerMm * pixelAspect + principalY)};
}

// Here column 3 is the camera's position: it is subtracted first, and the transposed 3 x 3 part
// then turns the difference into camera axes.
Vec2 FittingCamera::ProjectPointCentered(const Point3& p) const {
    const double d[3] = {double(p.x) - projection[0][3], double(p.y) - projection[1][3],
                         double(p.z) - projection[2][3]};
    double q[3];
    for (int r = 0; r < 3; ++r)
        q[r] = projection[0][r] * d[0] + projection[1][r] * d[1] + projection[2][r] * d[2];
    return {float(q[0] / q[2] * pixelsPerMm + principalX),
            float(q[1] / q[2] * pixelsPerMm * pixelAspect + principalY)};
}

Vector3 FittingCamera::UnprojectDirection(float x, float y) const {
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    GLdouble ox = 0, oy = 0, oz = 0;
    // Window y runs downwards but OpenGL's upwards, hence the flip. Depth 0 is the near plane, so
    // the result runs from the eye to that plane and is not normalised.
    gluUnProject(x, view[3] - y, 0.0, model, proj, view, &ox, &oy, &oz);
    return Vector3(float(ox), float(oy), float(oz)) - eye.AsVector();
}

// Treats both pairs as endless lines. Returns 0 with out set, or leaves out alone and returns 1 if
// the second line has no length, 2 if the first has none, 3 if they are parallel. Mode 0 gives the
// point on the first line, 1 the midpoint, others the point on the second. The x axis and a line
// along y through (0, 1, 1) meet closest at (0, 0, 0) and (0, 0, 1), midpoint (0, 0, 0.5).
int ClosestPointsOfLines(const Point3& p1, const Point3& p2, const Point3& p3, const Point3& p4, Point3& out,
                         int mode) {
    constexpr float kEps = 1e-5f;
    const auto tiny = [&](const Vector3& v) {
        return std::fabs(v.x) < kEps && std::fabs(v.y) < kEps && std::fabs(v.z) < kEps;
    };
    const Vector3 dB = p4 - p3;
    if (tiny(dB)) return 1;
    const Vector3 dA = p2 - p1;
    if (tiny(dA)) return 2;
    const Vector3 d13 = p1 - p3;
    const double d1343 = double(d13.x) * dB.x + double(d13.y) * dB.y + double(d13.z) * dB.z;
    const double d4321 = double(dB.x) * dA.x + double(dB.y) * dA.y + double(dB.z) * dA.z;
    const double d1321 = double(d13.x) * dA.x + double(d13.y) * dA.y + double(d13.z) * dA.z;
    const double d4343 = double(dB.x) * dB.x + double(dB.y) * dB.y + double(dB.z) * dB.z;
    const double d2121 = double(dA.x) * dA.x + double(dA.y) * dA.y + double(dA.z) * dA.z;
    const double denom = d2121 * d4343 - d4321 * d4321;
    if (std::fabs(denom) < kEps) return 3;
    const double mua = (d1343 * d4321 - d1321 * d4343) / denom;
    const double mub = (d1343 + mua * d4321) / d4343;
    const Point3 pa(float(p1.x + mua * dA.x), float(p1.y + mua * dA.y), float(p1.z + mua * dA.z));
    const Point3 pb(float(p3.x + mub * dB.x), float(p3.y + mub * dB.y), float(p3.z + mub * dB.z));
    out = mode == 0 ? pa : mode == 1 ? Point3((pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2) : pb;
    return 0;
}

int RayHitsTriangle(const Point3& origin, const Vector3& direction, const Point3& v0, const Point3& v1,
                    const Point3& v2) {
    constexpr double kEps = 1e-6;
    Vector3 n = (v1 - v0).Cross(v2 - v0);
    n.Normalise();
    const double nd = n.Dot(direction);
    if (std::fabs(nd) < kEps) return 0;
    // t is the distance to the plane in units of direction's length; planes behind or at the
    // origin are no hit. Either side of the triangle can be hit.
    const double t = -(double(n.Dot(origin.AsVector())) - n.Dot(v0.AsVector())) / nd;
    if (t < kEps) return 0;
    const double hit[3] = {origin.x + t * direction.x, origin.y + t * direction.y,
                           origin.z + t * direction.z};
    // Drop the normal's largest component: (i, j) are the kept coordinates.
    const double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    const int drop = (an[0] >= an[1] && an[0] >= an[2]) ? 0 : (an[1] >= an[2] ? 1 : 2);
    const int i = drop == 0 ? 1 : 0, j = drop == 2 ? 1 : 2;
    const Point3* vs[3] = {&v0, &v1, &v2};
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
        px[k] = (*vs[k])[i];
        py[k] = (*vs[k])[j];
    }
    const double hx = hit[i], hy = hit[j];
    if (hx < std::min({px[0], px[1], px[2]}) || hx > std::max({px[0], px[1], px[2]}) ||
        hy < std::min({py[0], py[1], py[2]}) || hy > std::max({py[0], py[1], py[2]}))
        return 0;
    int crossings = 0;
    // Counts the edges crossed to the right of the point; an odd count means inside. For (0,0),
    // (4,0), (0,4) and the point (1,1), only the slanted edge counts, at x = 3, so the result is
    // 1.
    for (int k = 0; k < 3; ++k) {
        const double ax = px[k], ay = py[k], bx = px[(k + 1) % 3], by = py[(k + 1) % 3];
        if (std::fabs(ay - by) < kEps) {
            // A level edge counts only on the point's line with nothing to its right.
            if (std::fabs(hy - ay) < kEps && !(ax > hx) && !(bx > hx)) ++crossings;
            continue;
        }
        if ((ay > hy && by > hy) || (ay < hy && by < hy)) continue;
        if (ax < hx && bx < hx) continue;
        if (ax > hx && bx > hx) {
            ++crossings;
            continue;
        }
        const double cx = ax + (hy - ay) * (bx - ax) / (by - ay);
        if (cx > hx) ++crossings;
    }
    return crossings % 2;
}

// Draws each vertex as a point named by its index in selection mode and returns the first hit
// within 5 x 5 pixels, or -1. The first record belongs to the lowest index, not to the vertex
// nearest the eye.
int PickVertex(const TriangleMesh& mesh, float x, float y, const FittingCamera& camera) {
    std::vector<GLuint> buffer(512);
    GLint view[4];
    glGetIntegerv(GL_VIEWPORT, view);
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The pick matrix must come before the perspective so that it narrows the finished projection
    // to the pixels around the cursor.
    gluPickMatrix(x, view[3] - y, 5, 5, view);
    gluPerspective(camera.fovY, camera.viewportAspect, camera.nearPlane, camera.farPlane);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(camera.eye.x, camera.eye.y, camera.eye.z, camera.center.x, camera.center.y, camera.center.z,
              camera.up.x, camera.up.y, camera.up.z);
    glInitNames();
    // glLoadName replaces the top name and is an error on an empty stack, so a placeholder goes on
    // first.
    glPushName(0);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        glLoadName(static_cast<GLuint>(i));
        glBegin(GL_POINTS);
        glVertex3f(mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z);
        glEnd();
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    const GLint hits = glRenderMode(GL_RENDER);
    // Records are (name count, zmin, zmax, names...); a full buffer gives -1 hits.
    if (hits == 0) return -1;
    if (hits < 0) return buffer[3] < mesh.vertices.size() ? static_cast<int>(buffer[3]) : -1;
    return static_cast<int>(buffer[3]);
}

}  // namespace facebuilder
