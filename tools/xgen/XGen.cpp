// xgen: writes the test head model and its companions into a folder.
//
//   head.x        text .X: frames Head_BH > Bone_Root > Bone_Neck > Bone_Head > Bone_Jaw, and the
//                 parts face, mouth and eyes with meshes faceShape, mouthShape, eyesShape (normals,
//                 texture coordinates, materials, skin weights, seam VertexDuplicationIndices),
//                 an animation set "Nod"
//   head.png      the texture that faceShape and mouthShape both name
//   head_bin.x    head.x rewritten through the DirectX file interface in binary
//   head_bzip.x   the same, compressed binary; head_tzip.x compressed text
//   optimize.x    expression offsets for the three parts (blend-shape text, CRLF, no final line end)
//   bench5k.x     a 5,000-vertex grid mesh (text) and bench5k_bin.x (binary)
//   face01/       a photo-built face for the head: face01.obj, eyes.obj, mouth.obj (the parts'
//                 vertices, slightly widened), the 13 expression meshes of each part
//                 ("MouthAh.obj", "MouthAh_mouth.obj", "MouthAh_eyes.obj", ...) and face01.jpg
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "XModel.h"
#include "image/ImageIO.h"

namespace {

using xmodel::convert;
using xmodel::fmt;
using xmodel::matrix;
using xmodel::Part;
using xmodel::reorderSeams;
using xmodel::V3;
using xmodel::writeFile;
using xmodel::writeMesh;

// An ellipsoid as rings x segments with a seam: column `segments` repeats column 0 (other
// texture coordinate) and is appended after every original vertex.
void ellipsoid(Part& p, V3 c, V3 r, int rings, int segments, float uOff) {
    // Indices start from the vertices already in the part, so several ellipsoids can share one
    // Part.
    unsigned base = unsigned(p.pos.size());
    auto add = [&](int ring, int seg) {
        // `th` runs from the top pole (+y) to the bottom one, and `ph` starts at -z, the side
        // where the mouth and eyes lie, then turns towards +x. The seam column therefore runs down
        // the front.
        float th = float(M_PI) * float(ring) / float(rings);
        float ph = 2.0f * float(M_PI) * float(seg) / float(segments);
        V3 n{std::sin(th) * std::sin(ph), std::cos(th), -std::sin(th) * std::cos(ph)};
        p.pos.push_back({c.x + r.x * n.x, c.y + r.y * n.y, c.z + r.z * n.z});
        // The normal of an ellipsoid is the unit-sphere direction divided by the radii and
        // normalised again; `n` itself would be right only for equal radii.
        V3 nn{n.x / r.x, n.y / r.y, n.z / r.z};
        float l = std::sqrt(nn.x * nn.x + nn.y * nn.y + nn.z * nn.z);
        p.nrm.push_back({nn.x / l, nn.y / l, nn.z / l});
        // One turn covers half the texture's width, from uOff to uOff + 0.5.
        p.uv.push_back(uOff + float(seg) / float(segments) * 0.5f);
        p.uv.push_back(float(ring) / float(rings));
    };
    // Both poles are full rings: their vertices coincide in position but differ in texture
    // coordinate.
    for (int ring = 0; ring <= rings; ++ring)
        for (int s = 0; s < segments; ++s) add(ring, s);
    unsigned seamStart = unsigned(p.pos.size());
    for (int ring = 0; ring <= rings; ++ring) add(ring, segments);
    // Maps ring and column to a vertex index, sending the closing column to the appended seam
    // block. With base 0, 12 rings and 16 segments, the 13 * 16 originals end at 207, so at(2, 16)
    // is 208 + 2 = 210, at the same position as at(2, 0) = 32.
    auto at = [&](int ring, int s) {
        return s == segments ? seamStart + unsigned(ring) : base + unsigned(ring * segments + s);
    };
    // Each cell becomes one quad; in the first and last ring two of its corners share a position
    // at the pole.
    for (int ring = 0; ring < rings; ++ring)
        for (int s = 0; s < segments; ++s)
            p.faces.push_back({at(ring, s), at(ring, s + 1), at(ring + 1, s + 1), at(ring + 1, s)});
}

// Collects one ellipsoid per (centre, radii) pair into a single part, noting for each vertex
// whether it is a seam copy and of which original. All balls use the same ring and segment counts.
Part makeSphereish(const std::string& frame, const std::string& mesh,
                   const std::vector<std::pair<V3, V3>>& balls, int rings, int segments) {
    Part p;
    p.frame = frame;
    p.mesh = mesh;
    std::vector<bool> isCopy;
    std::vector<unsigned> copyOf;
    for (auto& [c, r] : balls) {
        unsigned base = unsigned(p.pos.size());
        ellipsoid(p, c, r, rings, segments, 0);
        unsigned n = unsigned(p.pos.size()) - base;
        // Relies on ellipsoid() appending its originals first, then one seam vertex per ring. For
        // an eye with 6 rings and 8 segments there are 56 originals and 7 copies; vertex 57 is the
        // copy for ring 1, so its original is base + (57 - 56) * 8 = base + 8, column 0 of that
        // ring.
        unsigned originals = unsigned((rings + 1) * segments);
        for (unsigned i = 0; i < n; ++i) {
            isCopy.push_back(i >= originals);
            copyOf.push_back(i >= originals ? base + (i - originals) * unsigned(segments) : base + i);
        }
    }
    // Copies are last only within each ball so far; with two balls the first one's copies sit
    // before the second one's originals, and this call moves them behind all originals.
    reorderSeams(p, isCopy, copyOf);
    return p;
}

// Assigns bone weights by position, with the weights of each vertex adding up to 1. The last value
// of each bone is its offset in y, the negated sum of the frame translations in headText(): the
// neck is at -0.35, the head at -0.35 + 0.45 = 0.1 and the jaw at 0.1 - 0.15 = -0.05, giving 0.35,
// -0.1 and 0.05. Changing a frame's translation means changing these too, or the mesh shifts in
// its rest pose.
void skinByHeight(Part& p, bool withNeck) {
    Part::Bone head{"Bone_Head", {}, {}, -0.1f}, jaw{"Bone_Jaw", {}, {}, 0.05f},
        neck{"Bone_Neck", {}, {}, 0.35f};
    for (unsigned i = 0; i < p.pos.size(); ++i) {
        float y = p.pos[i].y;
        // The neck test must come before the jaw test, whose height range includes these vertices.
        if (withNeck && y < -0.45f) {
            neck.v.push_back(i);
            neck.w.push_back(1.0f);
        } else if (y < -0.1f && p.pos[i].z < 0.1f) {
            // Blends from head to jaw over 0.2 units of height: y = -0.2 gives 0.5 to each, and
            // from about y = -0.3 downwards the jaw has full weight and no zero-weight entry is
            // added for the head.
            float t = std::fmin(1.0f, (-0.1f - y) / 0.2f);
            jaw.v.push_back(i);
            jaw.w.push_back(t);
            if (t < 1.0f) {
                head.v.push_back(i);
                head.w.push_back(1.0f - t);
            }
        } else {
            head.v.push_back(i);
            head.w.push_back(1.0f);
        }
    }
    // Bones without vertices are dropped, so the eyes, which lie wholly above -0.1, carry
    // Bone_Head alone.
    for (auto* b : {&head, &jaw, &neck})
        if (!b->v.empty()) p.bones.push_back(*b);
}

// Builds the three parts in the coordinates of one head, in the order face, mouth, eyes. Skinning
// comes after the vertices have their final order, because bones refer to them by index.
std::vector<Part> makeHead() {
    std::vector<Part> parts;
    Part face = makeSphereish("face", "faceShape", {{{0, 0, 0}, {0.5f, 0.65f, 0.55f}}}, 12, 16);
    face.texture = "head.png";
    skinByHeight(face, true);
    parts.push_back(face);

    Part mouth;
    mouth.frame = "mouth";
    mouth.mesh = "mouthShape";
    const int cols = 8, rows = 3;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The mouth is a strip 0.3 wide and 0.06 high, bent slightly backwards at its ends: z
            // is -0.5 in the middle and -0.5 + 0.4 * 0.0225 = -0.491 at x = 0.15.
            float x = -0.15f + 0.3f * float(c) / float(cols - 1);
            float y = -0.3f + 0.06f * float(r) / float(rows - 1);
            mouth.pos.push_back({x, y, -0.5f + 0.4f * x * x});
            mouth.nrm.push_back({0, 0, -1});
            mouth.uv.push_back(0.5f + x);
            mouth.uv.push_back(0.8f + y * 0.2f);
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            // `a` is the corner of the cell at row r, column c; a + cols is the vertex one row
            // further. The 8 x 3 grid gives 24 vertices and 14 quads.
            unsigned a = unsigned(r * cols + c);
            mouth.faces.push_back({a, a + 1, a + 1 + cols, a + cols});
        }
    // This grid has no seam and does not pass through reorderSeams(), so its seam information is
    // filled in by hand: every vertex is an original and duplicates itself. With `original` left
    // at 0, optimizeText() would write no offsets for the mouth.
    mouth.original = unsigned(mouth.pos.size());
    for (unsigned i = 0; i < mouth.original; ++i) mouth.dup.push_back(i);
    mouth.texture = "head.png";
    mouth.colour[0] = 0.8f;
    mouth.colour[1] = 0.3f;
    mouth.colour[2] = 0.3f;
    skinByHeight(mouth, false);
    parts.push_back(mouth);

    Part eyes = makeSphereish(
        "eyes", "eyesShape",
        {{{-0.18f, 0.12f, -0.45f}, {0.07f, 0.07f, 0.07f}}, {{0.18f, 0.12f, -0.45f}, {0.07f, 0.07f, 0.07f}}},
        6, 8);
    // No texture is set, so the eyes are drawn from this near-white colour only.
    eyes.colour[0] = eyes.colour[1] = eyes.colour[2] = 0.95f;
    skinByHeight(eyes, false);
    parts.push_back(eyes);
    return parts;
}

// Writes the bone frames nested in one another, so their translations add up, then each part's
// frame beside Bone_Root under Head_BH. The braces are balanced by hand across these strings: the
// bone chain must be closed before the parts start, and Head_BH after them.
std::string headText(const std::vector<Part>& parts) {
    std::string s = "xof 0303txt 0032\n";
    // The file carries the definitions of the extension templates it uses.
    s += xmodel::extensionTemplates();
    s += "AnimTicksPerSecond {\n 4800;\n}\n\n";
    s += "Frame Head_BH {\n FrameTransformMatrix {\n  " + matrix(0, 0, 0) + "\n }\n";
    s += " Frame Bone_Root {\n  FrameTransformMatrix {\n   " + matrix(0, 0, 0) + "\n  }\n";
    s += "  Frame Bone_Neck {\n   FrameTransformMatrix {\n    " + matrix(0, -0.35f, 0) + "\n   }\n";
    s += "   Frame Bone_Head {\n    FrameTransformMatrix {\n     " + matrix(0, 0.45f, 0) + "\n    }\n";
    s += "    Frame Bone_Jaw {\n     FrameTransformMatrix {\n      " + matrix(0, -0.15f, 0) +
         "\n     }\n    }\n";
    s += "   }\n  }\n }\n";
    for (const Part& p : parts) {
        s += " Frame " + p.frame + " {\n  FrameTransformMatrix {\n   " + matrix(0, 0, 0) + "\n  }\n";
        writeMesh(s, p, "  ");
        s += " }\n";
    }
    s += "}\n\n";
    // Key type 0 is rotation, as quaternions with w first. At 4800 ticks per second the nod lasts
    // one second; the middle key at 2400 has x = 0.130526, the sine of 7.5 degrees, which is a
    // turn of 15 degrees about x.
    s += "AnimationSet Nod {\n Animation {\n  { Bone_Head }\n  AnimationKey {\n   0;\n   3;\n";
    s += "   0;4;1.000000,0.000000,0.000000,0.000000;;,\n";
    s += "   2400;4;0.991445,0.130526,0.000000,0.000000;;,\n";
    s += "   4800;4;1.000000,0.000000,0.000000,0.000000;;;\n  }\n";
    // Key type 2 is position. Both keys repeat Bone_Head's own frame translation of 0.45, so the
    // head turns without leaving its place on the neck.
    s += "  AnimationKey {\n   2;\n   2;\n   0;3;0.000000,0.450000,0.000000;;,\n   "
         "4800;3;0.000000,0.450000,0.000000;;;\n  }\n";
    s += " }\n}\n";
    return s;
}

// Blend-shape text: per part, entries "vertex_shape:dx,dy,dz;..." with CRLF line ends.
std::string optimizeText(const std::vector<Part>& parts) {
    std::string s = "Frame Head {\r\n";
    char b[128];
    for (const Part& p : parts) {
        s += "\tFrame " + p.frame + " {\r\n\t\tMesh " + p.mesh + " {\r\n";
        // Only originals get entries. Since they come first in the part, `v` is also the vertex's
        // index in the mesh written to head.x.
        for (unsigned v = 0; v < p.original; ++v) {
            const V3& q = p.pos[v];
            std::string line;
            // Adds one shape's entry to the vertex's line, and nothing when the offset is zero.
            // The shape numbers are the one-based positions of the names in kExpressions of
            // writeFaceFolder(): MouthAh is 1 and MouthSmile is 12.
            auto offset = [&](int shape, float dx, float dy, float dz) {
                if (dx == 0 && dy == 0 && dz == 0) return;
                std::snprintf(b, sizeof b, "%d:%f,%f,%f;", shape, double(dx), double(dy), double(dz));
                line += b;
            };
            // The same height and depth limits as the jaw's region in skinByHeight().
            bool low = q.y < -0.1f && q.z < 0.1f;
            // The opening grows with the distance below -0.1: a vertex at y = -0.3 moves by -0.06
            // * 0.2 * 4 = -0.048.
            offset(1, 0, low ? -0.06f * (-0.1f - q.y) * 4 : 0, 0);                      // MouthAh
            // Moves against the sign of x, narrowing the mouth: x = 0.15 shifts by -0.009. The
            // smile below does the reverse, by 0.1 * x, and lifts by 0.02.
            offset(2, low ? -0.3f * q.x * 0.2f : 0, 0, 0);                              // MouthOh
            offset(3, 0, q.y > 0.3f && q.z < 0 ? -0.02f : 0, 0);                        // BrowFurrow
            offset(4, 0, q.y > 0.3f && q.x < 0 && q.z < 0 ? 0.03f : 0, 0);              // BrowRaiseL
            offset(5, 0, q.y > 0.3f && q.x > 0 && q.z < 0 ? 0.03f : 0, 0);              // BrowRaiseR
            // 0.12 is the height of the eye centres in makeHead(), so only the upper half of each
            // eyeball moves down.
            offset(6, 0, p.frame == "eyes" && q.x < 0 && q.y > 0.12f ? -0.05f : 0, 0);  // EyeCloseL
            offset(7, 0, p.frame == "eyes" && q.x > 0 && q.y > 0.12f ? -0.05f : 0, 0);  // EyeCloseR
            offset(12, low ? 0.1f * q.x : 0, low ? 0.02f : 0, 0);                       // MouthSmile
            // A vertex that no shape moves gets no line at all. `b` can be reused for the prefix
            // because `line` already holds copies of the entries.
            if (!line.empty()) {
                std::snprintf(b, sizeof b, "\t\t\t%u_", v);
                s += b + line + "\r\n";
            }
        }
        s += "\t\t}\r\n\t}\r\n";
    }
    s += "}";
    return s;
}

// Makes a rippled grid of 100 x 50 = 5000 vertices and 99 * 49 * 2 = 9702 triangles. It has no
// seam information or bones, so writeMesh() leaves out the extension blocks and the text needs no
// extension templates.
std::string benchText() {
    Part p;
    p.frame = "grid";
    p.mesh = "gridShape";
    const int cols = 100, rows = 50;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float x = float(c) / (cols - 1), y = float(r) / (rows - 1);
            p.pos.push_back({x - 0.5f, y - 0.5f, 0.05f * std::sin(x * 12.0f) * std::cos(y * 9.0f)});
            p.nrm.push_back({0, 0, -1});
            p.uv.push_back(x);
            p.uv.push_back(y);
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c) {
            unsigned a = unsigned(r * cols + c);
            // Both triangles share the diagonal from `a` to a + 1 + cols and keep the same
            // winding.
            p.faces.push_back({a, a + 1, a + 1 + cols});
            p.faces.push_back({a, a + 1 + cols, a + cols});
        }
    std::string s =
        "xof 0303txt 0032\nFrame grid {\n FrameTransformMatrix {\n  " + matrix(0, 0, 0) + "\n }\n";
    writeMesh(s, p, " ");
    s += "}\n";
    return s;
}

bool writeTexture(const std::string& path) {
    dova::image::Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // A vertical colour gradient; y is at most 63, so the unsigned subtractions cannot
            // wrap.
            uint32_t r = 0xE0 - uint32_t(y), g = 0xB0 - uint32_t(y) / 2, b = 0x90;
            // One dark bar at x 21 to 43, y 49 to 53, and two dark squares at y 21 to 25: the
            // remainder by 32 repeats x 11 to 15 at 43 to 47.
            bool mark = (y > 48 && y < 54 && x > 20 && x < 44) ||
                        ((y > 20 && y < 26) && (x % 32 > 10 && x % 32 < 16));
            if (mark) r = g = b = 0x30;
            img.setArgb(x, y, 0xFF000000u | (r << 16) | (g << 8) | b);
        }
    return dova::image::savePng(img, path) == dova::image::ImageError::None;
}

// One part as an OBJ mesh: positions (x scaled by widen), texture coordinates, normals, faces.
std::string objText(const Part& p, float widen, int movedVertex, float moveBy) {
    std::string t;
    char line[160];
    for (std::size_t i = 0; i < p.pos.size(); ++i) {
        // A `movedVertex` of -1 matches no index and leaves the shape neutral; otherwise that one
        // vertex is raised by `moveBy`.
        float y = p.pos[i].y + (int(i) == movedVertex ? moveBy : 0.0f);
        std::snprintf(line, sizeof line, "v %f %f %f\n", double(p.pos[i].x * widen), double(y),
                      double(p.pos[i].z));
        t += line;
    }
    for (std::size_t i = 0; i + 1 < p.uv.size(); i += 2) {
        std::snprintf(line, sizeof line, "vt %f %f\n", double(p.uv[i]), double(p.uv[i + 1]));
        t += line;
    }
    for (const V3& n : p.nrm) {
        std::snprintf(line, sizeof line, "vn %f %f %f\n", double(n.x), double(n.y), double(n.z));
        t += line;
    }
    // OBJ indices start at 1, and position, texture coordinate and normal share one index because
    // the part holds one of each per vertex: vertex 0 becomes "1/1/1".
    for (const auto& f : p.faces) {
        t += "f";
        for (unsigned v : f)
            t += " " + std::to_string(v + 1) + "/" + std::to_string(v + 1) + "/" + std::to_string(v + 1);
        t += "\n";
    }
    return t;
}

// The folder a photo face build leaves for the head: each expression moves one vertex of
// every part, so each part gets a shape per expression.
bool writeFaceFolder(const std::string& dir, const std::vector<Part>& parts) {
    static const char* const kExpressions[13] = {
        "MouthAh", "MouthOh",    "BrowFurrow", "BrowRaiseL", "BrowRaiseR", "EyeCloseL",     "EyeCloseR",
        "MouthEh", "MouthFrown", "MouthPullL", "MouthPullR", "MouthSmile", "MouthSmileOpen"};
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    const Part* face = nullptr;
    const Part* eyes = nullptr;
    const Part* mouth = nullptr;
    // Parts are found by frame name, so their order does not matter, but a missing one fails the
    // whole folder.
    for (const Part& p : parts) {
        if (p.frame == "face") face = &p;
        if (p.frame == "eyes") eyes = &p;
        if (p.frame == "mouth") mouth = &p;
    }
    if (!face || !eyes || !mouth) return false;
    const float widen = 1.05f;
    bool ok = writeFile(dir + "face01.obj", objText(*face, widen, -1, 0)) &&
              writeFile(dir + "eyes.obj", objText(*eyes, widen, -1, 0)) &&
              writeFile(dir + "mouth.obj", objText(*mouth, widen, -1, 0));
    // Expression k raises vertex k by 0.01 * (k + 1), from 0.01 for MouthAh to 0.13 for
    // MouthSmileOpen, so each mesh differs from the neutral one and from the others. The remainder
    // keeps the index within the smaller parts; with 24 mouth and 126 eye vertices it changes
    // nothing.
    for (int k = 0; k < 13 && ok; ++k) {
        const float by = 0.01f * float(k + 1);
        ok = writeFile(dir + kExpressions[k] + ".obj", objText(*face, widen, k, by)) &&
             writeFile(dir + kExpressions[k] + "_mouth.obj",
                       objText(*mouth, widen, k % int(mouth->pos.size()), by)) &&
             writeFile(dir + kExpressions[k] + "_eyes.obj",
                       objText(*eyes, widen, k % int(eyes->pos.size()), by));
    }
    // A small picture whose red rises from 0x80 to 0x9F across its width; it is saved only if all
    // meshes were written.
    dova::image::Image img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) img.setArgb(x, y, 0xFF000000u | (uint32_t(0x80 + x) << 16) | 0x6040u);
    return ok && dova::image::saveJpeg(img, dir + "face01.jpg") == dova::image::ImageError::None;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xgen <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    // Later paths are plain concatenations, so the folder must end in a slash; an empty argument
    // stays empty and means the current folder.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::vector<Part> parts = makeHead();
    // The chain stops at the first failure, and its order matters: head.x and bench5k.x must be on
    // disk before convert() reads them. Only face01/ is created on the way, so the output folder
    // itself has to exist beforehand.
    bool ok = writeFile(dir + "head.x", headText(parts)) && writeTexture(dir + "head.png") &&
              writeFile(dir + "optimize.x", optimizeText(parts)) &&
              convert(dir + "head.x", dir + "head_bin.x", DXFILEFORMAT_BINARY) &&
              convert(dir + "head.x", dir + "head_bzip.x", DXFILEFORMAT_BINARY | DXFILEFORMAT_COMPRESSED) &&
              convert(dir + "head.x", dir + "head_tzip.x", DXFILEFORMAT_TEXT | DXFILEFORMAT_COMPRESSED) &&
              writeFile(dir + "bench5k.x", benchText()) &&
              convert(dir + "bench5k.x", dir + "bench5k_bin.x", DXFILEFORMAT_BINARY) &&
              writeFaceFolder(dir + "face01/", parts);
    if (!ok) {
        std::fprintf(stderr, "xgen: could not write the models into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
