// The .X model writer shared by xgen (test models) and dova-content (the default avatar):
// parts with meshes, seam information, materials and skin weights, written as text .X,
// and the rewrite of a text .X through the DirectX file interface (binary, compressed).
#pragma once

#include <string>
#include <vector>

#include "d3d9/XFile.h"

namespace xmodel {

struct V3 {
    float x, y, z;
};

struct Part {
    std::string frame, mesh;
    std::vector<V3> pos, nrm;
    std::vector<float> uv;  // 2 per vertex
    std::vector<std::vector<unsigned>> faces;
    unsigned original = 0;      // vertices before the seam copies
    std::vector<unsigned> dup;  // duplication indices, one per vertex
    std::string texture;        // empty: colour only
    float colour[4] = {1, 1, 1, 1};
    float power = 20.0f;
    float specular[3] = {0.2f, 0.2f, 0.2f};
    struct Bone {
        std::string name;
        std::vector<unsigned> v;
        std::vector<float> w;
        float offsetY = 0;
    };
    std::vector<Bone> bones;
};

// Puts a part's original vertices first and its seam copies last, as the seam information
// expects; `copyOf[i]` is the original of copy i. Faces and duplication indices follow.
void reorderSeams(Part& p, const std::vector<bool>& isCopy, const std::vector<unsigned>& copyOf);
// "%.6f", the number form of every generated model.
std::string fmt(float v);
// A translation as a FrameTransformMatrix body.
std::string matrix(float tx, float ty, float tz);
// One Mesh block of a part, each line starting with `ind`.
void writeMesh(std::string& s, const Part& p, const std::string& ind);
// The templates of the extensions every generated file carries, after the header line.
std::string extensionTemplates();
bool writeFile(const std::string& path, const std::string& text);
// Rewrites a .X file through the DirectX file interface, as the engine's neutral-head
// conversion does.
bool convert(const std::string& src, const std::string& dst, DXFILEFORMAT format);

}  // namespace xmodel
