// The pinhole camera that relates photo pixels to 3D space (film back and
// focal length turned into an OpenGL perspective and look-at), and the
// geometry used with it: closest points of two lines, a ray-triangle test and
// picking a mesh vertex under a window position.
#pragma once

#include "facebuilder/Maths.h"

namespace facebuilder {

class TriangleMesh;

class FittingCamera {
public:
    int fitMode = 0;  // 0 vertical, 1 horizontal, 2 by aspect
    float backdropDistance = 0, backdropWidth = 0, backdropHeight = 0;
    float imageAspect = 0;
    float nearPlane = 1, farPlane = 30000;
    float imageWidth = 640, imageHeight = 480;
    Vector3 up{0, 1, 0};
    Point3 eye{0, 0, 100};
    Point3 center{0, 0, 0};
    float pixelAspect = 1;
    float pixelsPerMm = 0;
    float focalLength = 60;
    float principalX = 0, principalY = 0;
    float filmWidth = 36, filmHeight = 24;
    float projection[3][4] = {};
    int viewportWidth = 500, viewportHeight = 500;
    float viewportAspect = 0;
    float fovY = 0;

    void ComputeProjection();
    // Viewport, perspective and look-at on the current context.
    void Apply() const;
    Vec2 WindowToFilm(float x, float y) const;
    Vec2 FilmToWindow(float x, float y) const;
    void DrawBackdrop(unsigned texture) const;
    Vec2 ProjectPoint(const Point3& p) const;
    Vec2 ProjectPointCentered(const Point3& p) const;
    Vector3 UnprojectDirection(float x, float y) const;
};

// Closest points of line A (p1, p2) and line B (p3, p4): 0 and `out` = the
// point on A (mode 0), the midpoint (1) or the point on B (2); 1 when B is a
// point, 2 when A is, 3 when they are parallel (`out` untouched).
int ClosestPointsOfLines(const Point3& p1, const Point3& p2, const Point3& p3, const Point3& p4, Point3& out,
                         int mode);
// 1 when the ray from `origin` along `direction` hits the triangle, else 0.
int RayHitsTriangle(const Point3& origin, const Vector3& direction, const Point3& v0, const Point3& v1,
                    const Point3& v2);
// Lowest-indexed vertex whose point falls in the 5 x 5 pixel square around the
// window position (y down), or -1. Needs a current context.
int PickVertex(const TriangleMesh& mesh, float x, float y, const FittingCamera& camera);

}  // namespace facebuilder
