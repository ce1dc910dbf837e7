// A textured object that can be attached to a face (glasses, a hat): a mesh
// whose faces select materials, descriptive texts and the path it came from.
// Imports OBJ with its MTL library (textures kept as JPEG bytes), stores
// itself as a binary object file and draws with its materials in OpenGL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facebuilder/TriangleMesh.h"

namespace facebuilder {

struct Material {
    std::string textureFile;
    unsigned glTexture = 0;
    uint32_t jpegSize = 0;
    std::vector<unsigned char> jpegBytes;
    int hasTexture = 1;
    std::string name = "material";
    float Ns = 32, Ni = 1;
    float Ka[4] = {0, 0, 0, 1};
    float Kd[4] = {1, 1, 1, 1};
    float Ks[4] = {0.8f, 0.8f, 0.8f, 1};
    int32_t illum = 2;  // kept in the binary file
    float d = 1;
};

class AccessoryObject {
public:
    TriangleMesh mesh;
    std::vector<Material> materials;
    std::string author, keyword, dateOfCreation, dateOfLastModification, descriptor, path;
    bool texturesReady = false;

    AccessoryObject() = default;
    AccessoryObject(const AccessoryObject& o);
    AccessoryObject& operator=(const AccessoryObject& o);
    ~AccessoryObject();

    void SetPath(const std::string& p) { path = p; }
    bool ReadHeader();
    // False, leaving the object unchanged, when the file does not open or is damaged.
    bool ReadObject();
    bool WriteObject() const;
    std::string ObjectBytes() const;
    bool ParseObject(ByteReader& in, bool headerOnly);
    bool ImportObj(const std::string& objPath);
    void ReadMtl(const std::string& mtlPath);
    int MaterialIndex(const std::string& name) const;
    void Draw();
    void Clear();

private:
    void PrepareTextures();
    void ReleaseTextures();
};

}  // namespace facebuilder
