#pragma once
// Reads a Wavefront OBJ text file into flat arrays: positions, normals,
// texture coordinates and triangles. The loader owns the model it returns.

// One triangle: per corner 0..2 the file's 1-based index minus 1. Indices the
// file does not give (a corner without "/", a line with fewer than three
// corners) are -1. Indices are not checked against the counts: the consumer
// must check them.
struct ObjFace {
    int vertex[3];
    int normal[3];
    int texCoord[3];
};

struct ObjModel {
    int numVertices;   // "v" lines
    int numNormals;    // "vn" lines
    int numTexCoords;  // "vt" lines
    int numFaces;      // "f" lines
    float* vertices;   // numVertices x (x, y, z)
    float* normals;    // numNormals x (x, y, z)
    float* texCoords;  // numTexCoords x (u, v)
    ObjFace* faces;    // numFaces triangles

    // Zero the counts and pointers (frees nothing).
    void Clear();
    // Free the arrays, nulling each.
    void Free();
};

class MeshIngest {
public:
    MeshIngest();
    // Creates a model and reads the file at once.
    explicit MeshIngest(const char* path);
    ~MeshIngest();

    // The loader owns its model; copying would free it twice.
    MeshIngest(const MeshIngest&) = delete;
    MeshIngest& operator=(const MeshIngest&) = delete;

    // Frees the current model and reads the file into a new one. A file that
    // cannot be read gives a model with zero counts and null arrays.
    void LoadObj(const char* path);

    // The current model (null before any file was read). Valid until the next
    // LoadObj or the loader's destruction.
    ObjModel* ReturnObjPtr();

private:
    void FreeObj();
    void ReadObjFile(const char* path);

    ObjModel* m_pModel;
};
