// OBJ files through the mesh-ingest reader; what loads must hold the counts it claims.
#include "FuzzInput.h"
#include "meshreader/MeshIngest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeScratch(data, size, ".obj");
    MeshIngest reader(path.c_str());
    ObjModel* model = reader.ReturnObjPtr();
    if (!model) return 0;
    // Touch every element the counts promise (ASan reports an array shorter than its count).
    volatile float sink = 0;
    for (int i = 0; i < model->numVertices * 3; ++i) sink = sink + model->vertices[i];
    for (int i = 0; i < model->numNormals * 3; ++i) sink = sink + model->normals[i];
    for (int i = 0; i < model->numTexCoords * 2; ++i) sink = sink + model->texCoords[i];
    for (int i = 0; i < model->numFaces; ++i) sink = sink + static_cast<float>(model->faces[i].vertex[0]);
    return 0;
}
