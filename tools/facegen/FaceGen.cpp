// facegen <folder>: writes the face builder's content, deterministically:
//   RES/KVA_GenericFace.fce   the generic head (mesh, muscles, skin texture)
//   RES/mask.jpg              the 800 x 800 blend mask (white on the face)
//   featurePtConfig.txt       feature points relative to the eye corners
//   KVA/Res/KVA_GenericFace_Male.fce, KVA_GenericFace_Female.fce
// The head is a closed parametric surface facing +z, sampled more densely on
// the face; the grid vertex nearest each named feature is moved to the index
// the builder and the muscle model use for it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Path.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "facebuilder/FittingCamera.h"
#include "facebuilder/TextureUnwrap.h"
#include "kvaimage/KvaImage.h"

using namespace facebuilder;

namespace {

constexpr int kRows = 44, kCols = 48;
constexpr double kPi = 3.14159265358979323846;
// Texture layout: frontal projection, 0.025 texture units per head unit.
constexpr double kUCentre = 0.484, kVCentre = 0.518, kUvScale = 0.025;

struct HeadShape {
    double rx = 8.0, ry = 11.0, rz = 9.0, cy = 1.0;
    double chin = 7.5, jaw = 1.0;  // the chin sits where the face falls off: large bump, small weight
};

double gauss(double x, double y, double cx, double cy, double sx, double sy) {
    const double dx = (x - cx) / sx, dy = (y - cy) / sy;
    return std::exp(-0.5 * (dx * dx + dy * dy));
}

// Point of the head for latitude theta (0 top .. pi bottom) and longitude phi (0 front).
Point3 surface(const HeadShape& s, double theta, double phi) {
    double x = s.rx * std::sin(theta) * std::sin(phi);
    double y = s.cy + s.ry * std::cos(theta);
    double z = s.rz * std::sin(theta) * std::cos(phi);
    // Narrower jaw below the mouth.
    if (y < -3) x *= 1.0 - 0.04 * s.jaw * (-3 - y);
    const double front = std::max(0.0, z / s.rz);
    const double w = std::pow(front, 3.0);
    double dz = 2.0 * gauss(x, y, 0, -0.6, 0.8, 1.6)       // nose
                + 0.8 * gauss(x, y, 0, 1.2, 0.6, 1.2)      // bridge
                + s.chin * gauss(x, y, 0, -6.4, 2.4, 1.4)  // chin
                + 0.9 * gauss(x, y, 0, -3.6, 1.9, 1.0)     // mouth
                - 1.1 * gauss(x, y, -3.0, 2.2, 1.1, 0.8)   // eye sockets
                - 1.1 * gauss(x, y, 3.0, 2.2, 1.1, 0.8) + 0.35 * gauss(x, y, -3.0, 3.9, 1.4, 0.5) +
                0.35 * gauss(x, y, 3.0, 3.9, 1.4, 0.5);  // brows
    z += dz * w;
    return {float(x), float(y), float(z)};
}

struct Named {
    int index;
    double x, y;
};

// Named vertices: feature points, muscle anchors and landmarks (x, y on the face).
const std::vector<Named>& namedVertices() {
    static const std::vector<Named> v = {
        // outline, top of the forehead round to the chin and back
        {512, 0, 8.0},
        {757, -6.6, 3.5},
        {42, -7.0, -1.5},
        {613, -6.0, -4.8},
        {408, -3.3, -6.6},
        {416, 0, -7.1},
        {1164, 3.3, -6.6},
        {1358, 6.0, -4.8},
        {823, 7.0, -1.5},
        {1489, 6.6, 3.5},
        // brows
        {45, -4.8, 3.8},
        {65, -3.2, 4.3},
        {71, -1.5, 3.9},
        {826, 1.5, 3.9},
        {846, 3.2, 4.3},
        {852, 4.8, 3.8},
        // eyes: top, outer corner, bottom, inner corner (right: top, inner, bottom, outer)
        {683, -2.7, 2.6},
        {275, -3.8037679, 2.148711},
        {273, -2.7, 1.7},
        {294, -1.6, 2.15},
        {1422, 2.7, 2.6},
        {1201, 1.6, 2.15},
        {1044, 2.7, 1.7},
        {1047, 3.7944901, 2.148711},
        // nose: tip, left and right wings
        {329, 0, -1.0},
        {453, -1.3, -1.5},
        {1207, 1.3, -1.5},
        // mouth: upper lip centre, left corner, lower lip centre, right corner
        {702, 0, -3.1},
        {307, -1.65, -3.5},
        {319, 0, -3.75},
        {1075, 1.65, -3.5},
        // further anchors
        {339, 0, 6.0},
        {130, -3.0, -0.5},
        {333, 0, 1.0},
        {649, 3.0, -0.5},
        {1027, 1.0, -1.95},
        {341, 0, -2.55},
        {610, 0, -4.25},
        {77, -3.2, 5.0},
        {44, -5.6, 3.0},
        {857, 3.2, 5.0},
        {825, 5.6, 3.0},
        {370, 0, 3.5},
        // landmarks
        {185, -4.6, 3.5},
        {357, -1.3, 4.0},
        {582, -2.2, -2.2},
        {114, -4.5, -5.0},
        {179, -2.4, -3.6},
        {176, -1.0, -2.45},
        {703, 0, -3.35},
        {951, 2.4, -3.6},
        {947, 1.0, -2.45},
        {1328, 2.2, -2.2},
        {894, 4.5, -5.0},
        {956, 4.6, 3.5},
        {1115, 1.3, 4.0},
    };
    return v;
}

TriangleMesh makeHead(const HeadShape& shape) {
    // Latitude and longitude denser on the face (equator, front).
    std::vector<Point3> grid;
    grid.push_back(surface(shape, 0, 0));
    for (int r = 1; r <= kRows; ++r) {
        const double t = kPi * r / (kRows + 1);
        const double theta = t + 0.3 * std::sin(2 * t);
        for (int c = 0; c < kCols; ++c) {
            const double s = -kPi + 2 * kPi * c / kCols;
            const double phi = s - 0.6 * std::sin(s);
            grid.push_back(surface(shape, theta, phi));
        }
    }
    grid.push_back(surface(shape, kPi, 0));
    const int n = static_cast<int>(grid.size());
    const auto at = [](int r, int c) { return 1 + (r - 1) * kCols + ((c % kCols) + kCols) % kCols; };
    std::vector<std::array<int, 3>> tris;
    for (int c = 0; c < kCols; ++c) tris.push_back({0, at(1, c + 1), at(1, c)});
    for (int r = 1; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            tris.push_back({at(r, c), at(r, c + 1), at(r + 1, c)});
            tris.push_back({at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)});
        }
    for (int c = 0; c < kCols; ++c) tris.push_back({n - 1, at(kRows, c), at(kRows, c + 1)});

    // perm[index] = grid vertex placed at that index.
    std::vector<int> perm(n), where(n);
    for (int i = 0; i < n; ++i) perm[i] = where[i] = i;
    std::vector<bool> taken(n, false);
    for (const Named& nv : namedVertices()) {
        int best = -1;
        double bestD = 1e30;
        for (int g = 0; g < n; ++g) {
            if (taken[g] || grid[g].z < 3.0) continue;  // front of the head only
            const double d = std::hypot(grid[g].x - nv.x, grid[g].y - nv.y);
            if (d < bestD) bestD = d, best = g;
        }
        taken[best] = true;
        const int pos = where[best], other = perm[nv.index];
        std::swap(perm[pos], perm[nv.index]);
        where[best] = nv.index;
        where[other] = pos;
    }
    TriangleMesh mesh;
    mesh.vertices.resize(n);
    mesh.texcoords.resize(n);
    mesh.normals.assign(n, Vector3());
    for (int i = 0; i < n; ++i) {
        const Point3& p = grid[perm[i]];
        mesh.vertices[i].SetPosition(p);
        mesh.texcoords[i] = Vec2(float(kUCentre + p.x * kUvScale), float(kVCentre - p.y * kUvScale));
    }
    // Back faces first: the photo unwrap draws later faces over earlier ones.
    std::stable_sort(tris.begin(), tris.end(), [&](const auto& a, const auto& b) {
        const auto zc = [&](const std::array<int, 3>& t) {
            return grid[t[0]].z + grid[t[1]].z + grid[t[2]].z;
        };
        return zc(a) < zc(b);
    });
    for (const auto& t : tris) {
        MeshFace f;
        for (int k = 0; k < 3; ++k) f.v[k] = f.t[k] = f.n[k] = where[t[k]];
        mesh.faces.push_back(f);
        mesh.AddFaceEdges(f.v[0], f.v[1], f.v[2]);
        const Vector3 fn = (grid[t[1]] - grid[t[0]]).Cross(grid[t[2]] - grid[t[0]]);
        for (int k = 0; k < 3; ++k) mesh.normals[where[t[k]]] += fn;
    }
    for (Vector3& v : mesh.normals) v.Normalise();
    mesh.BuildAdjacency();
    return mesh;
}

struct Rgb {
    double r, g, b;
};

// The generic skin texture, drawn in head units through the frontal layout.
std::vector<unsigned char> makeTexture(const Rgb& skin) {
    std::vector<unsigned char> px(kTextureBytes);
    for (int row = 0; row < kTextureSide; ++row)
        for (int col = 0; col < kTextureSide; ++col) {
            const double x = ((col + 0.5) / kTextureSide - kUCentre) / kUvScale;
            const double y = (kVCentre - (row + 0.5) / kTextureSide) / kUvScale;
            Rgb c = skin;
            const double shade = 1.0 - 0.04 * std::sin(x * 0.3) * std::cos(y * 0.25);
            c = {c.r * shade, c.g * shade, c.b * shade};
            const auto mix = [&](const Rgb& to, double w) {
                c = {c.r + (to.r - c.r) * w, c.g + (to.g - c.g) * w, c.b + (to.b - c.b) * w};
            };
            mix({180, 80, 85}, 0.8 * gauss(x, y, 0, -3.45, 1.5, 0.32));
            for (double side : {-1.0, 1.0}) {
                mix({90, 60, 45}, 0.85 * gauss(x, y, side * 3.1, 4.0, 1.4, 0.22));
                mix({245, 245, 240}, 0.9 * gauss(x, y, side * 2.7, 2.15, 0.9, 0.3));
                mix({70, 90, 110}, 0.95 * gauss(x, y, side * 2.7, 2.15, 0.28, 0.28));
                mix({20, 20, 20}, 0.95 * gauss(x, y, side * 2.7, 2.15, 0.1, 0.1));
            }
            unsigned char* p = &px[(size_t(row) * kTextureSide + col) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
        }
    return px;
}

// White over the face (an ellipse in texture space), black elsewhere, soft edge.
std::vector<unsigned char> makeMask() {
    std::vector<unsigned char> px(kTextureBytes);
    const double cu = kUCentre, cv = kVCentre + 0.5 * kUvScale, ru = 6.0 * kUvScale, rv = 6.8 * kUvScale;
    for (int row = 0; row < kTextureSide; ++row)
        for (int col = 0; col < kTextureSide; ++col) {
            const double du = ((col + 0.5) / kTextureSide - cu) / ru,
                         dv = ((row + 0.5) / kTextureSide - cv) / rv;
            const double r = std::sqrt(du * du + dv * dv);
            const double t = std::clamp((1.0 - r) / 0.2, 0.0, 1.0);
            const unsigned char m = static_cast<unsigned char>(std::lround(255 * t * t * (3 - 2 * t)));
            unsigned char* p = &px[(size_t(row) * kTextureSide + col) * 3];
            p[0] = p[1] = p[2] = m;
        }
    return px;
}

bool saveJpeg(const std::string& path, const std::vector<unsigned char>& rgb) {
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(
        CreateKVAImage(kTextureSide, kTextureSide, rgb.data(), "RGB"), DeleteKVAImage);
    return img->IsValid() && img->Save(path.c_str());
}

bool writeFace(const std::string& path, const HeadShape& shape, const Rgb& skin) {
    FaceModel face;
    face.baseMesh = makeHead(shape);
    face.muscles = std::make_unique<vesk3d::MuscleModel>(&face.baseMesh, &face.workMesh);
    if (!face.muscles->IsBuilt()) return false;
    face.texture = makeTexture(skin);
    return face.WriteFce(path);
}

// Feature points as s and t along and below the line between the outer eye
// corners, measured on the generic head seen by the fitting camera.
bool writeFeatureConfig(const std::string& path) {
    const TriangleMesh head = makeHead(HeadShape());
    FittingCamera cam;
    cam.imageWidth = 640;
    cam.imageHeight = 480;
    cam.viewportWidth = 640;
    cam.viewportHeight = 480;
    cam.ComputeProjection();
    const double f = (cam.imageHeight / 2) / std::tan(cam.fovY * kPi / 360.0);
    const auto project = [&](int i) {
        const MeshVertex& v = head.vertices[i];
        const double d = cam.eye.z - v.z;
        return Vec2(float(cam.imageWidth / 2 + f * v.x / d), float(cam.imageHeight / 2 - f * v.y / d));
    };
    const Vec2 a = project(275), b = project(1047);
    const Vec2 u = b - a, v(-u.y, 1.1f * u.x);
    const double det = double(u.x) * v.y - double(u.y) * v.x;
    static const char* const kNames[kFeaturePointCount] = {
        "outline0", "outline1", "outline2", "outline3", "outline4", "outline5",    "outline6", "outline7",
        "outline8", "outline9", "browL0",   "browL1",   "browL2",   "browR0",      "browR1",   "browR2",
        "eyeL0",    "eyeL1",    "eyeL2",    "eyeL3",    "eyeR0",    "eyeR1",       "eyeR2",    "eyeR3",
        "noseTip",  "noseL",    "noseR",    "mouthTop", "mouthL",   "mouthBottom", "mouthR"};
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "%d\r\n%.6f\t%.6f\r\n%.6f\t%.6f\r\n", kFeaturePointCount,
                  a.x / cam.imageWidth, a.y / cam.imageHeight, b.x / cam.imageWidth, b.y / cam.imageHeight);
    text += line;
    for (int j = 0; j < kFeaturePointCount; ++j) {
        const Vec2 d = project(FeatureVertexIndices[j]) - a;
        const double s = (double(d.x) * v.y - double(d.y) * v.x) / det;
        const double t = (double(u.x) * d.y - double(u.y) * d.x) / det;
        std::snprintf(line, sizeof line, "%s\t%d\t%.6f\t%.6f\r\n", kNames[j], FeatureVertexIndices[j], s, t);
        text += line;
    }
    return dova::writeFileAtomic(path, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: facegen <content folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    for (const char* sub : {"/RES", "/KVA/Res"}) dova::createDirectories(out + sub);
    HeadShape female;
    female.rx = 7.6;
    female.chin = 6.5;
    female.jaw = 1.4;
    const bool ok = writeFace(out + "/RES/KVA_GenericFace.fce", HeadShape(), {222, 170, 138}) &&
                    saveJpeg(out + "/RES/mask.jpg", makeMask()) &&
                    writeFeatureConfig(out + "/featurePtConfig.txt") &&
                    writeFace(out + "/KVA/Res/KVA_GenericFace_Male.fce", HeadShape(), {214, 160, 128}) &&
                    writeFace(out + "/KVA/Res/KVA_GenericFace_Female.fce", female, {232, 184, 156});
    if (!ok) {
        std::fprintf(stderr, "facegen: could not write the content into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
