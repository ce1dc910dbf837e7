/*
 * Turns Part structures into text .X blocks and rewrites finished text files in other .X formats.
 * A part with seams goes through reorderSeams() first, then gets its bones, and is then appended
 * by writeMesh() to a string that the caller wraps in a header and frames. writeFile() stores that
 * string, and convert() reads the stored file back through the DirectX file interface, so it needs
 * the file closed on disk. The functions share no state beyond their arguments.
 */
#include "XModel.h"

#include <cstdio>

namespace xmodel {

// Works out the new order, then rebuilds the vertex arrays from it. Bones are carried over without
// renumbering, so skin weights must be assigned after this call. Both vectors need one entry per
// vertex.
void reorderSeams(Part& p, const std::vector<bool>& isCopy, const std::vector<unsigned>& copyOf) {
    std::vector<unsigned> order, newIndex(p.pos.size());
    for (unsigned i = 0; i < p.pos.size(); ++i)
        if (!isCopy[i]) order.push_back(i);
    p.original = unsigned(order.size());
    for (unsigned i = 0; i < p.pos.size(); ++i)
        if (isCopy[i]) order.push_back(i);
    // `order` maps new index to old; this inverts it, for the faces and duplication indices that
    // hold old indices.
    for (unsigned n = 0; n < order.size(); ++n) newIndex[order[n]] = n;
    Part q = p;
    q.pos.clear();
    q.nrm.clear();
    q.uv.clear();
    q.dup.clear();
    for (unsigned o : order) {
        q.pos.push_back(p.pos[o]);
        q.nrm.push_back(p.nrm[o]);
        q.uv.push_back(p.uv[o * 2]);
        q.uv.push_back(p.uv[o * 2 + 1]);
        // An original points to itself, a copy to its original's new index. For two balls of 56
        // originals and 7 copies each, the second ball's ring 1 copy has old original 63 + 8 = 71,
        // which is now 71 - 7 = 64.
        q.dup.push_back(newIndex[isCopy[o] ? copyOf[o] : o]);
    }
    for (auto& f : q.faces)
        for (auto& i : f) i = newIndex[i];
    p = q;
}

std::string fmt(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", double(v));
    return b;
}

// Every list item ends in ";" and is followed by "," or, for the last one, a second ";", as text
// .X separates array members. The counts written ahead of the lists must match them exactly, or a
// reader loses its place.
void writeMesh(std::string& s, const Part& p, const std::string& ind) {
    s += ind + "Mesh " + p.mesh + " {\n";
    s += ind + " " + std::to_string(p.pos.size()) + ";\n";
    for (size_t i = 0; i < p.pos.size(); ++i)
        s += ind + " " + fmt(p.pos[i].x) + ";" + fmt(p.pos[i].y) + ";" + fmt(p.pos[i].z) + ";" +
             (i + 1 < p.pos.size() ? "," : ";") + "\n";
    // Used for the mesh faces and again for the normals: with one normal per vertex, both lists
    // have the same indices.
    auto faceList = [&](const std::string& pad) {
        s += pad + std::to_string(p.faces.size()) + ";\n";
        for (size_t f = 0; f < p.faces.size(); ++f) {
            s += pad + std::to_string(p.faces[f].size()) + ";";
            for (size_t k = 0; k < p.faces[f].size(); ++k)
                s += (k ? "," : "") + std::to_string(p.faces[f][k]);
            s += std::string(";") + (f + 1 < p.faces.size() ? "," : ";") + "\n";
        }
    };
    faceList(ind + " ");
    if (!p.dup.empty()) {
        s += ind + " VertexDuplicationIndices {\n";
        s += ind + "  " + std::to_string(p.dup.size()) + ";\n" + ind + "  " + std::to_string(p.original) +
             ";\n";
        for (size_t i = 0; i < p.dup.size(); ++i)
            s += ind + "  " + std::to_string(p.dup[i]) + (i + 1 < p.dup.size() ? ",\n" : ";\n");
        s += ind + " }\n";
    }
    // There is a single material, so each face gets index 0.
    s += ind + " MeshMaterialList {\n" + ind + "  1;\n" + ind + "  " + std::to_string(p.faces.size()) + ";\n";
    for (size_t f = 0; f < p.faces.size(); ++f) s += ind + "  0" + (f + 1 < p.faces.size() ? ",\n" : ";;\n");
    s += ind + "  Material {\n" + ind + "   " + fmt(p.colour[0]) + ";" + fmt(p.colour[1]) + ";" +
         fmt(p.colour[2]) + ";" + fmt(p.colour[3]) + ";;\n" + ind + "   " + fmt(p.power) + ";\n" + ind +
         "   " + fmt(p.specular[0]) + ";" + fmt(p.specular[1]) + ";" + fmt(p.specular[2]) + ";;\n" + ind +
         "   0.000000;0.000000;0.000000;;\n";
    if (!p.texture.empty())
        s += ind + "   TextureFilename {\n" + ind + "    \"" + p.texture + "\";\n" + ind + "   }\n";
    s += ind + "  }\n" + ind + " }\n";
    s += ind + " MeshNormals {\n" + ind + "  " + std::to_string(p.nrm.size()) + ";\n";
    for (size_t i = 0; i < p.nrm.size(); ++i)
        s += ind + "  " + fmt(p.nrm[i].x) + ";" + fmt(p.nrm[i].y) + ";" + fmt(p.nrm[i].z) + ";" +
             (i + 1 < p.nrm.size() ? "," : ";") + "\n";
    faceList(ind + "  ");
    s += ind + " }\n";
    // The count comes from the positions, so `uv` must hold two values for each of them.
    s += ind + " MeshTextureCoords {\n" + ind + "  " + std::to_string(p.pos.size()) + ";\n";
    for (size_t i = 0; i < p.pos.size(); ++i)
        s += ind + "  " + fmt(p.uv[i * 2]) + ";" + fmt(p.uv[i * 2 + 1]) + ";" +
             (i + 1 < p.pos.size() ? "," : ";") + "\n";
    s += ind + " }\n";
    // The header gives the most weights per vertex, the most per face, and the number of
    // SkinWeights blocks that follow. The 2 suits skinByHeight(), which splits a vertex between
    // head and jaw at most.
    if (!p.bones.empty()) {
        s += ind + " XSkinMeshHeader {\n" + ind + "  2;\n" + ind + "  6;\n" + ind + "  " +
             std::to_string(p.bones.size()) + ";\n" + ind + " }\n";
        for (const auto& b : p.bones) {
            s += ind + " SkinWeights {\n" + ind + "  \"" + b.name + "\";\n" + ind + "  " +
                 std::to_string(b.v.size()) + ";\n";
            // All indices come first, then all weights in the same order, so `v` and `w` must be
            // equally long.
            for (size_t i = 0; i < b.v.size(); ++i)
                s += ind + "  " + std::to_string(b.v[i]) + (i + 1 < b.v.size() ? ",\n" : ";\n");
            for (size_t i = 0; i < b.w.size(); ++i)
                s += ind + "  " + fmt(b.w[i]) + (i + 1 < b.w.size() ? ",\n" : ";\n");
            // The bone's offset matrix is a pure translation in y, in the fourth row.
            s +=
                ind +
                "  1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,"
                "1.000000,0.000000,0.000000," +
                fmt(b.offsetY) + ",0.000000,1.000000;;\n" + ind + " }\n";
        }
    }
    s += ind + "}\n";
}

// Row-vector layout: the translation stands in the last row, after an identity rotation.
std::string matrix(float tx, float ty, float tz) {
    return "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1."
           "000000,"
           "0.000000," +
           fmt(tx) + "," + fmt(ty) + "," + fmt(tz) + ",1.000000;;";
}

// Cuts the first line off the template text, because the caller writes its own header line and a
// file may have only one.
std::string extensionTemplates() {
    std::string ext = XSKINEXP_TEMPLATES XEXTENSIONS_TEMPLATES;
    return ext.substr(ext.find('\n') + 1);
}

// Binary mode keeps the CR LF pairs of the optimize.x text as they are. fclose is checked too,
// since buffered data may fail only then.
bool writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

bool convert(const std::string& src, const std::string& dst, DXFILEFORMAT format) {
    IDirectXFile* reader = nullptr;
    IDirectXFile* writer = nullptr;
    IDirectXFileEnumObject* en = nullptr;
    IDirectXFileSaveObject* save = nullptr;
    bool ok = false;
    // The writer needs the extension templates registered explicitly, while the reader gets them
    // from the definitions inside the source file. `sizeof ext - 1` leaves out the terminating
    // zero.
    const char ext[] = XSKINEXP_TEMPLATES XEXTENSIONS_TEMPLATES;
    if (SUCCEEDED(DirectXFileCreate(&reader)) &&
        SUCCEEDED(reader->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(reader->CreateEnumObject((void*)src.c_str(), DXFILELOAD_FROMFILE, &en)) &&
        SUCCEEDED(DirectXFileCreate(&writer)) &&
        SUCCEEDED(writer->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(writer->RegisterTemplates((void*)ext, sizeof ext - 1)) &&
        SUCCEEDED(writer->CreateSaveObject(dst.c_str(), format, &save))) {
        ok = true;
        IDirectXFileData* d = nullptr;
        // The loop ends when no further top-level object is returned. A failed save makes the
        // result false but does not stop the remaining objects from being copied.
        while (SUCCEEDED(en->GetNextDataObject(&d))) {
            ok = SUCCEEDED(save->SaveData(d)) && ok;
            d->Release();
        }
    }
    // Pointers not reached by the chain above are still null, so this cleanup serves success and
    // each kind of failure alike.
    if (save) save->Release();
    if (writer) writer->Release();
    if (en) en->Release();
    if (reader) reader->Release();
    return ok;
}

}  // namespace xmodel
