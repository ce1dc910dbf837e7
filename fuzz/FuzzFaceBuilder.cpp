// The face builder's readers. The first byte picks one:
//   0 the ".fce" face file; a face that reads is written, and what it wrote must read
//   1 the compact mesh block: what reads saves again to the same bytes (no drift)
//   2 OBJ text: what reads is written and must read back with the same faces
//   3 the binary object file (mesh, materials with JPEG textures, texts)
//   4 an OBJ file with its MTL library (the rest of the input after the first NUL is the library)
//   5 the feature-point configuration ("featurePtConfig.txt")
#include <cstring>

#include "FuzzInput.h"
#include "facebuilder/AccessoryObject.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"

using namespace facebuilder;

namespace {

void faceFile(const std::string& bytes) {
    FaceModel face;
    ByteReader in(bytes);
    if (!face.ReadFce(in)) return;
    ByteWriter first;
    face.WriteFce(first);
    FaceModel back;
    ByteReader again(first.Data());
    if (!back.ReadFce(again)) __builtin_trap();  // our own file reads
}

void meshBlock(const std::string& bytes) {
    TriangleMesh mesh;
    ByteReader in(bytes);
    if (!mesh.ReadMeshBlock(in)) return;
    ByteWriter first;
    mesh.WriteMeshBlock(first);
    TriangleMesh back;
    ByteReader again(first.Data());
    if (!back.ReadMeshBlock(again)) __builtin_trap();
    ByteWriter second;
    back.WriteMeshBlock(second);
    if (second.Data() != first.Data()) __builtin_trap();
}

void objText(const std::string& text) {
    TriangleMesh mesh;
    if (mesh.ParseObj(text) != TriangleMesh::kReadOk) return;
    TriangleMesh back;
    if (back.ParseObj(mesh.ObjText()) != TriangleMesh::kReadOk) __builtin_trap();
    if (back.faces.size() != mesh.faces.size() || back.vertices.size() != mesh.vertices.size())
        __builtin_trap();
    for (size_t i = 0; i < mesh.faces.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (back.faces[i].v[k] != mesh.faces[i].v[k] || back.faces[i].n[k] != mesh.faces[i].n[k])
                __builtin_trap();
}

void objectFile(const std::string& bytes) {
    AccessoryObject object;
    ByteReader in(bytes);
    if (!object.ParseObject(in, false)) return;
    const std::string written = object.ObjectBytes();
    AccessoryObject back;
    ByteReader again(written);
    if (!back.ParseObject(again, false)) __builtin_trap();
}

void objWithMtl(const std::string& bytes) {
    const size_t nul = bytes.find('\0');
    const std::string mtlPath = fuzz::scratchPath(".mtl");
    if (FILE* f = std::fopen(mtlPath.c_str(), "wb")) {
        if (nul != std::string::npos) std::fwrite(bytes.data() + nul + 1, 1, bytes.size() - nul - 1, f);
        std::fclose(f);
    }
    // The OBJ names the library by its file name in the same folder.
    std::string obj = "mtllib " + mtlPath.substr(mtlPath.find_last_of('/') + 1) + "\n" + bytes.substr(0, nul);
    const std::string objPath =
        fuzz::writeScratch(reinterpret_cast<const uint8_t*>(obj.data()), obj.size(), ".obj");
    AccessoryObject object;
    object.ImportObj(objPath);
}

void featureConfig(const std::string& bytes) {
    const std::string path =
        fuzz::writeScratch(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ".txt");
    FeaturePointConfig refs;
    std::vector<FeaturePointRow> rows;
    if (ReadFeaturePointConfig(path, refs, rows)) ComputeFeaturePoints(refs, rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input input = fuzz::split(data, size);
    const std::string bytes = input.text();
    switch (input.selector % 6) {
        case 0:
            faceFile(bytes);
            break;
        case 1:
            meshBlock(bytes);
            break;
        case 2:
            objText(bytes);
            break;
        case 3:
            objectFile(bytes);
            break;
        case 4:
            objWithMtl(bytes);
            break;
        default:
            featureConfig(bytes);
            break;
    }
    return 0;
}
