#pragma once
// Expression-mesh builder: reads neutral and expression OBJ meshes and turns the
// vertices that moved into blend-shape data ("optimize.x").
#include "engine/OptimizeData.h"

struct ObjVec3 {
    float x = 0.f, y = 0.f, z = 0.f;
    ObjVec3* next = nullptr;
};

struct ObjVec2 {
    float u = 0.f, v = 0.f;
    ObjVec2* next = nullptr;
};

struct CObjMeshData {
    ObjVec3* positions = nullptr;
    ObjVec2* texCoords = nullptr;
    ObjVec3* normals = nullptr;
};

class CKVA {
public:
    CKVA() {}
    ~CKVA() {}

    bool loadObjFilePN(char* path, void** out);
    bool loadObjFile(char* path, void** out);
    bool loadVertexDuplicationIndices(char* path, void** out);
    bool doOptimizeOBJ(char* folder, int count, void* faceMesh, void* mouthMesh, void* eyesMesh, void** out);
    void freeObj(void* mesh);
    void freeOptimize(void* data);
    void freeVertexDuplicationIndices(void* record);

    static bool readObjMesh(const char* path, CObjMeshData* target, int withNormals);
    static bool buildShapes(const char* part, const char* const* paths, int count,
                            const CObjMeshData* neutral, COptimizeData* record);
    static bool writeOptimizeX(const char* folder, const COptimizeData* first);

    // The expression names, in shape-number order (shape 1 first).
    static constexpr int kExpressionCount = 13;
    static const char* const kExpressions[kExpressionCount];
};
