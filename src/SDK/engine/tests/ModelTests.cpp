// Models: loading, parts, textures, blend weights, drawing and picking.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ModelTestSupport.h"
#include "engine/BlendApply.h"
#include "engine/KVA.h"
#include "engine/Model.h"
#include "engine/OptimizeData.h"
#include "engine/XTextParser.h"

namespace fs = std::filesystem;
using dova::image::Image;

namespace {

float* positionOf(ID3DXMesh* mesh, void* data, DWORD v) {
    return reinterpret_cast<float*>(static_cast<char*>(data) + size_t(v) * mesh->GetNumBytesPerVertex());
}

std::vector<float> positions(ID3DXMesh* mesh) {
    std::vector<float> out;
    void* data = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) return out;
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        const float* p = positionOf(mesh, data, v);
        out.insert(out.end(), p, p + 3);
    }
    mesh->UnlockVertexBuffer();
    return out;
}

}  // namespace

class ModelTest : public EngineTest {
protected:
    C3DObject* load(const std::string& path, int meshOption = 1) {
        void* object = nullptr;
        if (!engine->load3DObject(const_cast<char*>(path.c_str()), meshOption, 0, &object)) return nullptr;
        loaded.push_back(static_cast<C3DObject*>(object));
        return static_cast<C3DObject*>(object);
    }
    C3DObject* loadMemory(const std::string& text, const char* folder = nullptr) {
        void* object = nullptr;
        if (!engine->load3DObject(const_cast<char*>(text.data()), nullptr, int(text.size()), 0,
                                  const_cast<char*>(folder), 1, 0, 1, &object))
            return nullptr;
        loaded.push_back(static_cast<C3DObject*>(object));
        return static_cast<C3DObject*>(object);
    }
    // A face folder: Neutral.x, its texture and (optionally) optimize.x.
    std::string faceFolder(bool withOptimize = true) {
        const std::string folder = tempDir + "/face";
        fs::create_directories(folder);
        fs::copy_file(fixture("head.x"), folder + "/Neutral.x", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("head.png"), folder + "/head.png", fs::copy_options::overwrite_existing);
        if (withOptimize)
            fs::copy_file(fixture("optimize.x"), folder + "/optimize.x", fs::copy_options::overwrite_existing);
        return folder;
    }
    void TearDown() override {
        // Copies go before their sources.
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) engine->unload3DObject(*it);
        loaded.clear();
        EngineTest::TearDown();
    }
    std::vector<C3DObject*> loaded;
};

TEST_F(ModelTest, EveryEncodingGivesTheSameHierarchyAndVertices) {
    C3DObject* text = load(fixture("head.x"));
    ASSERT_NE(text, nullptr);
    const std::string expected = describeHierarchy(text->rootFrame());
    EXPECT_NE(expected.find("Head_BH"), std::string::npos);
    EXPECT_NE(expected.find("faceShape"), std::string::npos);
    MeshContainer* face = text->hierarchy.findContainer("faceShape");
    ASSERT_NE(face, nullptr);
    const std::vector<float> textVertices = positions(face->MeshData.pMesh);
    for (const char* name : {"head_bin.x", "head_bzip.x", "head_tzip.x"}) {
        SCOPED_TRACE(name);
        C3DObject* other = load(fixture(name));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(describeHierarchy(other->rootFrame()), expected);
        EXPECT_EQ(positions(other->hierarchy.findContainer("faceShape")->MeshData.pMesh), textVertices);
    }
    // The file's vertex order and count are kept: 221 vertices, the first at the top of the head.
    EXPECT_EQ(face->MeshData.pMesh->GetNumVertices(), 221u);
    EXPECT_EQ(face->baseVertices->count, 221u);
    EXPECT_TRUE(face->baseVertices->toMesh.empty());
}

TEST_F(ModelTest, TextureNamedByTwoContainersIsLoadedOnceAndShared) {
    C3DObject* model = load(fixture("head.x"));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(engine->getObjectTextureNum(model), 1);
    char* names[1] = {nullptr};
    engine->getObjectTextureNameList(model, names);
    ASSERT_NE(names[0], nullptr);
    EXPECT_STREQ(names[0], "head.png");
    MeshContainer* face = model->hierarchy.findContainer("faceShape");
    MeshContainer* mouth = model->hierarchy.findContainer("mouthShape");
    ASSERT_TRUE(face && mouth);
    EXPECT_EQ(face->materials[0].pTextureFilename, names[0]);
    EXPECT_EQ(mouth->materials[0].pTextureFilename, names[0]);
    EXPECT_NE(model->hierarchy.textureCache[0]->texture, nullptr);
    // eyesShape names no texture.
    EXPECT_EQ(model->hierarchy.findContainer("eyesShape")->materials[0].pTextureFilename, nullptr);
}

TEST_F(ModelTest, MeshWithoutMaterialsGetsTheDefaultMaterial) {
    C3DObject* model = loadMemory(kTriangleX);
    ASSERT_NE(model, nullptr);
    MeshContainer* c = static_cast<MeshContainer*>(model->rootFrame()->pMeshContainer);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->NumMaterials, 1u);
    const D3DMATERIAL9& m = c->materials[0].MatD3D;
    EXPECT_EQ(m.Diffuse.r, 0.5f);
    EXPECT_EQ(m.Diffuse.a, 0.0f);
    EXPECT_EQ(m.Specular.g, 0.5f);
    EXPECT_EQ(m.Specular.a, 0.0f);
    EXPECT_EQ(m.Ambient.r, 0.0f);
    EXPECT_EQ(c->materials[0].pTextureFilename, nullptr);
    EXPECT_EQ(engine->getObjectTextureNum(model), 0);
    char* untouched = reinterpret_cast<char*>(1);
    engine->getObjectTextureNameList(model, &untouched);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(1));
    // Loaded from memory: no path, so no seam information can be read.
    EXPECT_EQ(model->xPath, nullptr);
    EXPECT_FALSE(engine->loadVertexDuplicationIndices(model));
}

TEST_F(ModelTest, FolderLoadsNeutralAndOptimizeButAFileNeverReadsOptimize) {
    const std::string folder = faceFolder();
    C3DObject* fromFolder = load(folder);
    ASSERT_NE(fromFolder, nullptr);
    EXPECT_NE(fromFolder->optimizeText, nullptr);
    EXPECT_EQ(fromFolder->optimizeForm, 0);
    EXPECT_NE(fromFolder->hierarchy.textureCache[0]->texture, nullptr);

    C3DObject* fromFile = load(folder + "/Neutral.x");
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->optimizeText, nullptr);
    EXPECT_EQ(fromFile->optimizeForm, 1);

    fs::remove(folder + "/Neutral.x");
    EXPECT_EQ(load(folder), nullptr);
    EXPECT_EQ(load(tempDir + "/missing.x"), nullptr);

    void* untouched = reinterpret_cast<void*>(1);
    EXPECT_FALSE(engine->load3DObject(nullptr, 1, 0, &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(1));
}

TEST_F(ModelTest, MemoryLoadTrimsTheTextureFolderAndReadsBlendData) {
    const std::string folder = faceFolder();
    std::string bytes;
    ASSERT_TRUE(dova::readFile(folder + "/Neutral.x", bytes));
    std::string optimize;
    ASSERT_TRUE(dova::readFile(folder + "/optimize.x", optimize));
    const std::string trailing = folder + "\\\\";
    void* object = nullptr;
    ASSERT_TRUE(engine->load3DObject(bytes.data(), optimize.data(), int(bytes.size()), int(optimize.size()),
                                     const_cast<char*>(trailing.c_str()), 1, 1, 1, &object));
    auto* model = static_cast<C3DObject*>(object);
    loaded.push_back(model);
    EXPECT_TRUE(model->isVertical());
    EXPECT_NE(model->hierarchy.textureCache[0]->texture, nullptr);  // found through "<folder>\head.png"
    EXPECT_NE(model->optimizeText, nullptr);
    EXPECT_EQ(model->optimizeForm, 0);

    // Binary blend data from a file; a missing file fails the whole load.
    const std::string binary = tempDir + "/shapes.bin";
    ASSERT_TRUE(COptimizeData::writeBinary(binary.c_str(), model->optimizeText));
    object = nullptr;
    ASSERT_TRUE(engine->load3DObject(bytes.data(), const_cast<char*>(binary.c_str()), int(bytes.size()), 0,
                                     nullptr, 1, 0, 1, &object));
    loaded.push_back(static_cast<C3DObject*>(object));
    EXPECT_NE(static_cast<C3DObject*>(object)->optimizeBinary, nullptr);
    EXPECT_EQ(static_cast<C3DObject*>(object)->optimizeForm, 1);
    object = nullptr;
    const std::string missing = tempDir + "/none.bin";
    EXPECT_FALSE(engine->load3DObject(bytes.data(), const_cast<char*>(missing.c_str()), int(bytes.size()), 0,
                                      nullptr, 1, 0, 1, &object));
    EXPECT_EQ(object, nullptr);
}
