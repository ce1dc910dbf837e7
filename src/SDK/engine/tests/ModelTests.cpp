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

// Relies on the position being the first element of a vertex. The stride comes from the mesh, so
// normals, texture coordinates or other data behind it do not matter.
float* positionOf(ID3DXMesh* mesh, void* data, DWORD v) {
    return reinterpret_cast<float*>(static_cast<char*>(data) + size_t(v) * mesh->GetNumBytesPerVertex());
}

// Gives three floats per vertex in buffer order, so vertex v starts at index v * 3 and 221
// vertices give 663 floats. A buffer that cannot be locked gives an empty vector.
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

// Models obtained through the helpers are recorded in loaded and unloaded by TearDown. A test that
// calls load3DObject itself has to add the result to the list, and one that unloads a recorded
// model has to take it out, or it would be unloaded twice.
class ModelTest : public EngineTest {
protected:
    // Uses the path form, which accepts a .x file or a face folder. A failed load returns null and
    // records nothing, so tests can expect null without cleaning up.
    C3DObject* load(const std::string& path, int meshOption = 1) {
        void* object = nullptr;
        if (!engine->load3DObject(const_cast<char*>(path.c_str()), meshOption, 0, &object)) return nullptr;
        loaded.push_back(static_cast<C3DObject*>(object));
        return static_cast<C3DObject*>(object);
    }
    // The length is passed explicitly, so the text's terminator plays no part. The folder is where
    // textures are looked up; without one the model has no path to find files by.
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
        // Overwriting lets a test call this again and get the original files back. Without
        // optimize.x the folder suits a test that has the file generated in place.
        const std::string folder = tempDir + "/face";
        fs::create_directories(folder);
        fs::copy_file(fixture("head.x"), folder + "/Neutral.x", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("head.png"), folder + "/head.png", fs::copy_options::overwrite_existing);
        if (withOptimize)
            fs::copy_file(fixture("optimize.x"), folder + "/optimize.x",
                          fs::copy_options::overwrite_existing);
        return folder;
    }
    void TearDown() override {
        // Copies go before their sources.
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) engine->unload3DObject(*it);
        loaded.clear();
        // Unloading goes through the engine, so the base class may tear down only after the list
        // has been emptied.
        EngineTest::TearDown();
    }
    // Kept in load order, because TearDown walks it backwards.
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
    // The vertices are compared as exact floats below, so the text form has to parse to the same
    // values the binary and compressed forms hold.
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
    // The base count refers to the vertices of the file and the mesh count to those kept by the
    // load. Here both are 221 and toMesh stays empty; in
    // BlendDataAddressesFileVerticesAfterCompaction they are 4 and 3.
    EXPECT_EQ(face->baseVertices->count, 221u);
    EXPECT_TRUE(face->baseVertices->toMesh.empty());
}

TEST_F(ModelTest, TextureNamedByTwoContainersIsLoadedOnceAndShared) {
    C3DObject* model = load(fixture("head.x"));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(engine->getObjectTextureNum(model), 1);
    // The caller supplies the array, with as many slots as getObjectTextureNum reports, and
    // receives the model's own strings.
    char* names[1] = {nullptr};
    engine->getObjectTextureNameList(model, names);
    ASSERT_NE(names[0], nullptr);
    EXPECT_STREQ(names[0], "head.png");
    MeshContainer* face = model->hierarchy.findContainer("faceShape");
    MeshContainer* mouth = model->hierarchy.findContainer("mouthShape");
    ASSERT_TRUE(face && mouth);
    // This compares addresses, not text: both containers must point to the very string in the
    // list. Equal but separate copies of "head.png" would fail.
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
    // An address that is never dereferenced serves as a marker: with a texture count of 0 the call
    // must not write to the array, and a null start value could not show that.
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
    // A folder load takes the shapes as text and reports form 0. Loading the same Neutral.x by its
    // file name reports form 1 with no text attached, even though optimize.x lies next to it.
    EXPECT_NE(fromFolder->optimizeText, nullptr);
    EXPECT_EQ(fromFolder->optimizeForm, 0);
    EXPECT_NE(fromFolder->hierarchy.textureCache[0]->texture, nullptr);

    C3DObject* fromFile = load(folder + "/Neutral.x");
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->optimizeText, nullptr);
    EXPECT_EQ(fromFile->optimizeForm, 1);

    // optimize.x is still in the folder, so this shows that the neutral model is the part a folder
    // load cannot do without.
    fs::remove(folder + "/Neutral.x");
    EXPECT_EQ(load(folder), nullptr);
    EXPECT_EQ(load(tempDir + "/missing.x"), nullptr);

    void* untouched = reinterpret_cast<void*>(1);
    EXPECT_FALSE(engine->load3DObject(nullptr, 1, 0, &untouched));
    // A load refused for a null path leaves the caller's pointer as it was, so callers must go by
    // the return value and not by the pointer.
    EXPECT_EQ(untouched, reinterpret_cast<void*>(1));
}

TEST_F(ModelTest, MemoryLoadTrimsTheTextureFolderAndReadsBlendData) {
    const std::string folder = faceFolder();
    std::string bytes;
    ASSERT_TRUE(dova::readFile(folder + "/Neutral.x", bytes));
    std::string optimize;
    ASSERT_TRUE(dova::readFile(folder + "/optimize.x", optimize));
    // The literal adds two backslashes, so trimming a single one would not be enough to get a
    // clean folder name.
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
    // Reset before each load so that the previous model's pointer cannot pass for the new result.
    object = nullptr;
    // The blend size of 0 marks the second argument as a file path; the text form above passed a
    // buffer with its real length.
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

namespace {

const OptimizeMesh* findShapes(const COptimizeData* d, const char* name) {
    // The loop goes down the first children while recursion covers the siblings. At each node its
    // own mesh is tried first, then the sibling branches, then the child, and the first match
    // wins. A null tree gives null.
    for (; d; d = d->child) {
        if (d->mesh && std::strcmp(d->mesh->name, name) == 0) return d->mesh;
        if (const OptimizeMesh* m = findShapes(d->sibling, name)) return m;
    }
    return nullptr;
}

}  // namespace

TEST_F(ModelTest, BlendWeightsMoveExactlyTheNamedVerticesAndSeamsFollow) {
    C3DObject* model = load(faceFolder());
    ASSERT_NE(model, nullptr);
    // The seam chain has to be present before weights are applied; without it the copies of a
    // vertex stay behind, as the binary case at the end of this test shows.
    ASSERT_TRUE(engine->loadVertexDuplicationIndices(model));
    MeshContainer* face = model->hierarchy.findContainer("faceShape");
    const OptimizeMesh* shapes = findShapes(model->optimizeText, "faceShape");
    CVertexDuplicationIndices* seams = model->findVertexDuplication("faceShape");
    ASSERT_TRUE(face && shapes && shapes->vertexEntries && seams);
    // Of the 221 vertices the first 208 are originals and the other 13 are seam copies, whose
    // entries in indices name the original they repeat.
    ASSERT_EQ(seams->originalVertexCount, 208u);
    ID3DXMesh* mesh = face->MeshData.pMesh;
    const dova::blend::BaseVertices& base = *face->baseVertices;
    // The shape is taken from the data, not fixed, so the test is sure to pick one that moves at
    // least one vertex entry. It has to be below 32 to index the weights.
    const int shape = shapes->vertexEntries->offsets->shape;

    // Expected positions of the originals: base + the offsets of that shape, by weight.
    auto expected = [&](float weight) {
        // The order matters: base positions first, then the weighted offsets, then the seam
        // copies. Copying earlier would give the copies the unmoved positions. An offset of 0.2 at
        // weight 0.5 adds 0.1.
        std::vector<float> p(base.count * 3);
        for (DWORD v = 0; v < base.count; ++v)
            for (int k = 0; k < 3; ++k) p[v * 3 + k] = base.position(v)[k];
        for (const ShapeEntry* e = shapes->vertexEntries; e; e = e->next)
            for (const ShapeOffset* o = e->offsets; o; o = o->next)
                if (o->shape == shape) {
                    p[e->vertex * 3 + 0] += weight * o->dx;
                    p[e->vertex * 3 + 1] += weight * o->dy;
                    p[e->vertex * 3 + 2] += weight * o->dz;
                }
        for (DWORD i = seams->originalVertexCount; i < seams->indexCount; ++i)
            for (int k = 0; k < 3; ++k) p[i * 3 + k] = p[DWORD(seams->indices[i]) * 3 + k];
        return p;
    };
    float weights[32] = {};
    weights[shape] = 1.f;
    model->applyBlendWeights(weights);
    const std::vector<float> moved = positions(mesh);
    EXPECT_EQ(moved, expected(1.f));
    // Guards against a shape whose offsets are all zero, with which the comparison before it would
    // prove nothing.
    EXPECT_NE(moved, expected(0.f));
    // A seam copy of a moved vertex moved with it.
    bool seamMoved = false;
    for (DWORD i = seams->originalVertexCount; i < seams->indexCount; ++i)
        seamMoved |= moved[i * 3 + 1] != base.position(i)[1];
    EXPECT_TRUE(seamMoved);

    // A weight that is not a number has to count as 0; passed into the sum it would turn each
    // vertex it touches into NaN.
    weights[shape] = std::numeric_limits<float>::quiet_NaN();
    model->applyBlendWeights(weights);
    EXPECT_EQ(positions(mesh), expected(0.f));
    // Going to 1 and back to 0 must land exactly on the base. That holds because each call starts
    // from the base positions and does not add to the result of the previous call.
    weights[shape] = 1.f;
    model->applyBlendWeights(weights);
    weights[shape] = 0.f;
    model->applyBlendWeights(weights);
    EXPECT_EQ(positions(mesh), expected(0.f));
    weights[shape] = 0.5f;
    model->applyBlendWeights(weights);
    EXPECT_EQ(positions(mesh), expected(0.5f));

    // The same data through its binary file: the same originals, no seam step.
    const std::string binary = tempDir + "/shapes.bin";
    ASSERT_TRUE(COptimizeData::writeBinary(binary.c_str(), model->optimizeText));
    std::string bytes;
    ASSERT_TRUE(dova::readFile(fixture("head.x"), bytes));
    void* object = nullptr;
    // Loaded from memory without a seam chain, so the originals have to move while vertices 208 to
    // 220 keep their base positions. The two loops below check these ranges separately.
    ASSERT_TRUE(engine->load3DObject(bytes.data(), const_cast<char*>(binary.c_str()), int(bytes.size()), 0,
                                     nullptr, 1, 0, 1, &object));
    auto* fromBinary = static_cast<C3DObject*>(object);
    loaded.push_back(fromBinary);
    weights[shape] = 1.f;
    fromBinary->applyBlendWeights(weights);
    const std::vector<float> binMoved =
        positions(fromBinary->hierarchy.findContainer("faceShape")->MeshData.pMesh);
    const std::vector<float> want = expected(1.f);
    // Exact comparison works here because the binary file keeps the offsets as the text reader
    // produced them.
    for (DWORD v = 0; v < seams->originalVertexCount; ++v)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(binMoved[v * 3 + k], want[v * 3 + k]) << "vertex " << v;
    for (DWORD v = seams->originalVertexCount; v < base.count; ++v)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(binMoved[v * 3 + k], base.position(v)[k]) << "seam " << v;
}

TEST_F(ModelTest, BlendingSkipsHiddenMeshesAndReplacementWritesBaseAndSeams) {
    C3DObject* model = load(faceFolder());
    ASSERT_NE(model, nullptr);
    MeshContainer* face = model->hierarchy.findContainer("faceShape");
    const std::vector<float> before = positions(face->MeshData.pMesh);
    // Showing one part restricts blending as well as drawing: a mesh outside the list keeps its
    // vertices even with all weights at 1.
    ASSERT_TRUE(engine->showObjectPart(model, const_cast<char*>("MOUTH")));  // case differs from "mouth"
    float weights[32];
    for (float& w : weights) w = 1.f;
    model->applyBlendWeights(weights);
    EXPECT_EQ(positions(face->MeshData.pMesh), before);  // faceShape is not shown
    engine->restoreObject(model);

    // Replacement needs the seam chain, then writes the positions in vertex order (only with normals).
    CObjMeshData obj;
    std::vector<ObjVec3> points(300), normals(1);  // more positions than the mesh has vertices
    for (size_t i = 0; i < points.size(); ++i) {
        // The points form a linked list through addresses inside the vector, so the vector must
        // not grow after this loop. Each x equals the point's index, which later tells which point
        // a vertex received.
        points[i] = {float(i), 1.f, 2.f, i + 1 < points.size() ? &points[i + 1] : nullptr};
    }
    obj.positions = &points[0];
    // Three calls with the same mesh pass the conditions one by one: first there is no seam chain,
    // then no normals, and only the third writes. A single normal is enough to meet the second
    // condition.
    engine->replaceObjectVertices(model, &obj, const_cast<char*>("faceShape"));
    EXPECT_EQ(positions(face->MeshData.pMesh), before);  // no chain yet
    ASSERT_TRUE(engine->loadVertexDuplicationIndices(model));
    engine->replaceObjectVertices(model, &obj, const_cast<char*>("faceShape"));
    EXPECT_EQ(positions(face->MeshData.pMesh), before);  // no normals
    obj.normals = &normals[0];
    engine->replaceObjectVertices(model, &obj, const_cast<char*>("faceShape"));
    const std::vector<float> now = positions(face->MeshData.pMesh);
    CVertexDuplicationIndices* seams = model->findVertexDuplication("faceShape");
    for (DWORD v = 0; v < 221; ++v) {
        // An original takes the point with its own number. A seam copy takes the point of its
        // original, so the points from 208 on are not used by position.
        const DWORD source = v < seams->originalVertexCount ? v : DWORD(seams->indices[v]);
        ASSERT_EQ(now[v * 3], float(source)) << v;
        ASSERT_EQ(face->baseVertices->position(v)[0], float(source)) << v;
    }
    // Blending starts from the replaced base now.
    for (float& w : weights) w = 0.f;
    // Zero weights bring a mesh back to its base. The replaced positions survive that because the
    // replacement was written to the base as well as to the mesh.
    model->applyBlendWeights(weights);
    EXPECT_EQ(positions(face->MeshData.pMesh), now);
}

TEST_F(ModelTest, SkinnedHeadDrawsAsTheGolden) {
    C3DObject* model = load(faceFolder(), 0);
    ASSERT_NE(model, nullptr);
    float x, y, z;
    engine->GetInitialCameraPosition(model, x, y, z);
    EXPECT_EQ(x, 0.f);
    EXPECT_EQ(y, model->hierarchy.sphereCentre.y);
    // The camera sits two radii in front of the origin at the height of the sphere's centre: a
    // radius of 1.5 gives z = -3. The draws below take -z because drawOffscreen expects a positive
    // distance.
    EXPECT_EQ(z, -2.f * model->hierarchy.sphereRadius);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const Image rest = drawOffscreen(engine->device(), model, world, 64, 64, y, -z);
    // A failed draw returns an empty image, so the size is checked before any pixel is read.
    ASSERT_EQ(rest.width(), 64);
    EXPECT_NE(rest.argb(32, 32), rest.argb(0, 0));  // the head covers the centre

    // Open the jaw: the skinned vertices follow the bone.
    MeshFrame* jaw = static_cast<MeshFrame*>(D3DXFrameFind(model->rootFrame(), "Bone_Jaw"));
    ASSERT_NE(jaw, nullptr);
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, 0.2f);
    // With row vectors the left factor acts first, so the jaw turns by 0.2 radians in its own
    // space and is then placed by its loaded matrix. Starting from asLoadedMatrix keeps the turn
    // from accumulating.
    D3DXMatrixMultiply(&jaw->TransformationMatrix, &turn, &jaw->asLoadedMatrix);
    const Image open = drawOffscreen(engine->device(), model, world, 64, 64, y, -z);
    EXPECT_TRUE(matchesGolden(open, "model_skinned_head", 1));
    // A pose that leaves the skin untouched would hardly differ from the rest picture, so more
    // than ten changed pixels are required.
    int differing = 0;
    for (int py = 0; py < 64; ++py)
        for (int px = 0; px < 64; ++px) differing += rest.argb(px, py) != open.argb(px, py);
    EXPECT_GT(differing, 10);
    engine->resetObject(model);
    EXPECT_EQ(std::memcmp(&jaw->TransformationMatrix, &jaw->asLoadedMatrix, sizeof(D3DXMATRIX)), 0);
    const Image again = drawOffscreen(engine->device(), model, world, 64, 64, y, -z);
    EXPECT_TRUE(matchesGolden(again, "model_skinned_head_rest", 1));
    // After the reset the picture must equal the first one pixel for pixel, which also shows that
    // skinning starts from the rest vertices and not from those of the last pose.
    for (int py = 0; py < 64; ++py)
        for (int px = 0; px < 64; ++px) ASSERT_EQ(again.argb(px, py), rest.argb(px, py));
}

namespace {

// Black diffuse and white emissive: such quads look the same under any light, so tests need only
// tell them from the background.
const QuadMaterial kWhite{{0, 0, 0, 1}, {1, 1, 1}, ""};

// The hat lies at (-2, 0), the quad nested below it at (-2, 2) and the body at (2, 0), each 1 unit
// wide, so a ray or pixel can address one without touching another. The two frames without meshes
// serve the name rules.
std::string partsModel() {
    return std::string(kXHeader) + "Frame Root {\n Frame Hat_bh {\n" +
           quadMesh("hat", -2, 0, 0.5f, {kWhite}) + "  Frame Inner {\n" +
           quadMesh("hatInner", -2, 2, 0.5f, {kWhite}) + "  }\n }\n Frame Body {\n" +
           quadMesh("body", 2, 0, 0.5f, {kWhite}) + " }\n Frame Empty {\n }\n Frame _BH {\n }\n}\n";
}

bool hits(C3DObject* model, float x, float y) {
    // The ray runs parallel to the z axis, so it meets a quad of partsModel exactly when (x, y)
    // lies within 0.5 of the quad's centre on both axes.
    const float origin[3] = {x, y, -5}, direction[3] = {0, 0, 1};
    return model->intersect(origin, direction);
}

D3DXMATRIX identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

}  // namespace

TEST_F(ModelTest, PartsRestrictWhatIsDrawnAndPicked) {
    C3DObject* model = loadMemory(partsModel());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(hits(model, -2, 0));
    EXPECT_TRUE(hits(model, 2, 0));
    EXPECT_FALSE(hits(model, 0, 5));

    // By name ignoring case; everything below the frame comes along.
    ASSERT_TRUE(engine->showObjectPart(model, const_cast<char*>("HAT_BH")));
    EXPECT_EQ(model->partsShown, 1);
    EXPECT_TRUE(model->isMeshShown("hat"));
    EXPECT_TRUE(model->isMeshShown("hatInner"));
    EXPECT_FALSE(model->isMeshShown("body"));
    EXPECT_FALSE(model->isMeshShown(nullptr));
    EXPECT_TRUE(hits(model, -2, 2));
    EXPECT_FALSE(hits(model, 2, 0));
    // A name that matches no frame must leave the current selection alone instead of clearing it,
    // hence the size is compared before and after.
    const size_t shown = model->hierarchy.shownParts.size();
    EXPECT_FALSE(engine->showObjectPart(model, const_cast<char*>("Nowhere")));
    EXPECT_EQ(model->hierarchy.shownParts.size(), shown);
    EXPECT_FALSE(engine->showObjectPart(model, nullptr));

    engine->restoreObject(model);
    EXPECT_EQ(model->partsShown, 0);
    EXPECT_TRUE(hits(model, 2, 0));

    // A frame without meshes: false on an empty list, true once something is shown.
    EXPECT_FALSE(engine->showObjectPart(model, const_cast<char*>("Empty")));
    EXPECT_EQ(model->partsShown, 0);
    EXPECT_TRUE(engine->showObjectPart(model, const_cast<char*>("body")));
    EXPECT_TRUE(engine->showObjectPart(model, const_cast<char*>("empty")));
    engine->restoreObject(model);

    // "_BH" frames: "Hat_bh" qualifies, the three-letter "_BH" does not.
    ASSERT_TRUE(engine->autoShowObjectPart(model));
    EXPECT_EQ(model->partsShown, 1);
    ASSERT_EQ(model->hierarchy.bhFrameNames.size(), 1u);
    EXPECT_STREQ(model->hierarchy.bhFrameNames[0], "Hat_bh");
    EXPECT_TRUE(model->isMeshShown("hatInner"));
    EXPECT_FALSE(model->isMeshShown("body"));
    // The drawing follows the list: the body's side of the picture stays background.
    const Image img = drawOffscreen(engine->device(), model, identity(), 48, 24, 0, 8);
    // At distance 8 the hat covers roughly columns 14 to 17 and the body 30 to 34, so these two
    // pixels and the corner tell hat, body and background apart.
    EXPECT_NE(img.argb(16, 12), img.argb(0, 0));
    EXPECT_EQ(img.argb(32, 12), img.argb(0, 0));

    C3DObject* plain = loadMemory(kTriangleX);
    ASSERT_NE(plain, nullptr);
    // With no qualifying frame the call reports false and sets no restriction, so the model is
    // still drawn whole.
    EXPECT_FALSE(engine->autoShowObjectPart(plain));
    EXPECT_EQ(plain->partsShown, 0);
    // An object that has loaded nothing has no frames to walk; picking and showing parts must
    // simply answer false.
    C3DObject empty;
    EXPECT_FALSE(hits(&empty, 0, 0));
    EXPECT_FALSE(empty.showPart("x", "HEAD"));
    EXPECT_FALSE(empty.autoShowParts());
}

TEST_F(ModelTest, HalfTransparentMaterialBlendsAndStatesAreSetBack) {
    const QuadMaterial half{{0, 0, 0, 0.5f}, {1, 0, 0}, ""}, opaque{{0, 0, 0, 1}, {0, 1, 0}, ""};
    C3DObject* model =
        loadMemory(std::string(kXHeader) + "Frame F {\n" + quadMesh("q", 0, 0, 1, {half, opaque}) + "}\n");
    ASSERT_NE(model, nullptr);
    IDirect3DDevice9* device = engine->device();
    // Untextured: the material's alpha reaches the blender through the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Both start values are needed: a renderer that merely switched blending off afterwards would
    // pass with FALSE and fail with TRUE.
    for (DWORD before : {FALSE, TRUE}) {
        SCOPED_TRACE(before);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, before);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        const Image img = drawOffscreen(device, model, identity(), 32, 32, 0, 4);
        // Upper-left triangle: red at half over the background (20, 30, 60); lower-right: green.
        const uint32_t blended = img.argb(12, 12), solidGreen = img.argb(20, 20);
        // Red is (255 + 20) / 2 = 137 and blue 60 / 2 = 30, since the source has no blue. The
        // tolerance of 2 absorbs rounding in the blender.
        EXPECT_NEAR(int((blended >> 16) & 0xFF), (255 + 20) / 2, 2);
        EXPECT_NEAR(int(blended & 0xFF), 60 / 2, 2);
        EXPECT_EQ(solidGreen & 0xFFFFFF, 0x00FF00u);
        DWORD state = 0;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &state);
        EXPECT_EQ(state, before);
        device->GetRenderState(D3DRS_SRCBLEND, &state);
        EXPECT_EQ(state, DWORD(D3DBLEND_ONE));
        device->GetRenderState(D3DRS_DESTBLEND, &state);
        EXPECT_EQ(state, DWORD(D3DBLEND_ZERO));
        device->GetRenderState(D3DRS_ALPHATESTENABLE, &state);
        EXPECT_EQ(state, DWORD(FALSE));
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

TEST_F(ModelTest, CopiesShareTheModelAndDrawEveryMaterialBlended) {
    // A texture at half alpha on an opaque material: the model draws it opaque, a copy blends it.
    const std::string folder = tempDir + "/tex";
    fs::create_directories(folder);
    // The alpha byte is 0x80, that is 128 of 255, while the material's alpha is 1. Any see-through
    // effect can therefore come only from the texture.
    const auto png = pngBytes(solid(2, 2, 0x80FF0000));
    std::ofstream(folder + "/half.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const QuadMaterial textured{{1, 1, 1, 1}, {1, 1, 1}, "half.png"};
    std::ofstream(folder + "/model.x") << kXHeader << "Frame F {\n"
                                       << quadMesh("q", 0, 0, 1, {textured}) << "}\n";
    C3DObject* model = load(folder + "/model.x");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->hierarchy.textureCache[0]->texture, nullptr);
    const Image own = drawOffscreen(engine->device(), model, identity(), 32, 32, 0, 4);
    EXPECT_EQ(own.argb(16, 16) & 0xFFFFFF, 0xFF0000u);

    void* handle = nullptr;
    engine->copy3DObject(model, &handle);
    auto* copy = static_cast<C3DObject*>(handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->isCopy, 1);
    // The copy uses the very frames of its source, so the source has to outlive it. It has no path
    // of its own, and its camera position comes out as zeros.
    EXPECT_EQ(copy->rootFrame(), model->rootFrame());
    EXPECT_EQ(copy->xPath, nullptr);
    EXPECT_EQ(copy->hierarchy.textureCache[0]->texture, model->hierarchy.textureCache[0]->texture);
    // Started at 1 so that the zeros expected below prove the call wrote them.
    float x = 1, y = 1, z = 1;
    engine->GetInitialCameraPosition(copy, x, y, z);
    EXPECT_EQ(x, 0.f);
    EXPECT_EQ(y, 0.f);
    EXPECT_EQ(z, 0.f);
    IDirect3DDevice9* device = engine->device();
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const Image blended = drawOffscreen(device, copy, identity(), 32, 32, 0, 4);
    // Red is (255 * 128 + 20 * 127) / 255 = 137 and blue 60 * 127 / 255 = 29: the texture's alpha
    // weighs the red against the background.
    EXPECT_NEAR(int((blended.argb(16, 16) >> 16) & 0xFF), (255 * 128 + 20 * 127) / 255, 2);
    EXPECT_NEAR(int(blended.argb(16, 16) & 0xFF), 60 * 127 / 255, 2);
    DWORD state = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &state);
    EXPECT_EQ(state, DWORD(FALSE));
    device->GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, &state);
    EXPECT_EQ(state, DWORD(FALSE));

    // A texture loaded into the copy leaves the source's texture alone; unloading the copy leaves
    // the source drawable.
    const auto blue = pngBytes(solid(2, 2, 0xFF0000FF));
    EXPECT_TRUE(engine->loadObjectTexture(copy, const_cast<unsigned char*>(blue.data()), int(blue.size()),
                                          const_cast<char*>("half.png")));
    // The copy was never put into loaded, so it is unloaded here, while its source still exists.
    engine->unload3DObject(copy);
    const Image after = drawOffscreen(device, model, identity(), 32, 32, 0, 4);
    for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 32; ++px) ASSERT_EQ(after.argb(px, py), own.argb(px, py));
    void* none = reinterpret_cast<void*>(1);
    // A null source sets the output to null, unlike a load refused for a null path, which leaves
    // the output untouched.
    engine->copy3DObject(nullptr, &none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ModelTest, TexturesPreloadSwapReleaseAndReplace) {
    const std::string folder = tempDir + "/tex";
    fs::create_directories(folder);
    const auto red = pngBytes(solid(2, 2, 0xFFFF0000)), blue = pngBytes(solid(2, 2, 0xFF0000FF)),
               green = pngBytes(solid(2, 2, 0xFF00FF00));
    std::ofstream(folder + "/red.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(red.data()), std::streamsize(red.size()));
    const QuadMaterial textured{{1, 1, 1, 1}, {1, 1, 1}, "red.png"};
    std::ofstream(folder + "/model.x") << kXHeader << "Frame F {\n"
                                       << quadMesh("q", 0, 0, 1, {textured}) << "}\n";
    C3DObject* model = load(folder + "/model.x");
    ASSERT_NE(model, nullptr);
    // Draws anew on each call, so it shows the effect of the texture change just made. The mask
    // drops alpha and leaves the plain RRGGBB value.
    auto centre = [&] {
        return drawOffscreen(engine->device(), model, identity(), 16, 16, 0, 4).argb(8, 8) & 0xFFFFFF;
    };
    EXPECT_EQ(centre(), 0xFF0000u);
    IDirect3DTexture9* own = model->hierarchy.textureCache[0]->texture;
    ASSERT_NE(own, nullptr);
    // The extra reference keeps the texture alive beyond the model, so the count returned by the
    // last Release can be checked.
    own->AddRef();

    auto bytes = [](const std::vector<unsigned char>& v) { return const_cast<unsigned char*>(v.data()); };
    EXPECT_EQ(engine->preloadTexture(model, const_cast<char*>("blue"), bytes(blue), int(blue.size()), 1),
              S_OK);
    // A second preload under a used name succeeds but keeps the first texture: the count stays 1,
    // and the later swap to "blue" shows blue although green bytes were passed here.
    EXPECT_EQ(engine->preloadTexture(model, const_cast<char*>("blue"), bytes(green), int(green.size()), 1),
              S_OK);
    EXPECT_EQ(model->hierarchy.preloadedTextures.size(), 1u);
    const std::string redPath = folder + "/red.png";
    EXPECT_EQ(engine->preloadTexture(model, const_cast<char*>("green"), bytes(green), int(green.size()), 1),
              S_OK);
    // With the last argument 0 the data is a path and the size is not needed; with 1 it is an
    // image in memory.
    EXPECT_EQ(
        engine->preloadTexture(model, const_cast<char*>("byPath"), const_cast<char*>(redPath.c_str()), 0, 0),
        S_OK);
    const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(FAILED(engine->preloadTexture(model, const_cast<char*>("junk"),
                                              const_cast<unsigned char*>(junk), int(sizeof junk), 1)));
    // The three are blue, green and byPath. The junk image was refused and must not leave an entry
    // under its name.
    EXPECT_EQ(model->hierarchy.preloadedTextures.size(), 3u);
    EXPECT_EQ(engine->preloadTexture(model, nullptr, bytes(blue), 1, 1), E_FAIL);

    engine->swapTexture(model, const_cast<char*>("q"), const_cast<char*>("blue"));
    EXPECT_EQ(centre(), 0x0000FFu);
    engine->swapTexture(model, const_cast<char*>("q"), const_cast<char*>("green"));
    EXPECT_EQ(centre(), 0x00FF00u);
    // The first swap put the model's own texture into the list next to the three preloaded ones;
    // the second swap must not add it again.
    EXPECT_EQ(model->hierarchy.preloadedTextures.size(), 4u);  // the model's own texture is kept once
    // An unknown mesh or texture name changes nothing, which the unchanged centre colour confirms.
    engine->swapTexture(model, const_cast<char*>("nomesh"), const_cast<char*>("blue"));
    engine->swapTexture(model, const_cast<char*>("q"), const_cast<char*>("nothing"));
    EXPECT_EQ(centre(), 0x00FF00u);

    // Releasing the preloaded texture that is swapped in leaves the drawing intact.
    EXPECT_EQ(engine->releaseTexture(model, const_cast<char*>("green")), 0);
    // Releasing a name that is already gone returns 0 as well. The mesh still draws green, so the
    // swapped-in texture must be held by more than the list.
    EXPECT_EQ(engine->releaseTexture(model, const_cast<char*>("green")), 0);
    EXPECT_EQ(centre(), 0x00FF00u);

    // Replacing the texture by name from image data.
    EXPECT_FALSE(
        engine->loadObjectTexture(model, bytes(blue), int(blue.size()), const_cast<char*>("other.png")));
    EXPECT_FALSE(engine->loadObjectTexture(model, bytes(blue), 0, const_cast<char*>("red.png")));
    EXPECT_TRUE(
        engine->loadObjectTexture(model, bytes(blue), int(blue.size()), const_cast<char*>("red.png")));
    EXPECT_EQ(centre(), 0x0000FFu);
    EXPECT_FALSE(engine->loadObjectTexture(model, const_cast<unsigned char*>(junk), int(sizeof junk),
                                           const_cast<char*>("red.png")));
    // A failed replacement does not keep the previous texture: the cache entry is null and the
    // quad shows its plain white material.
    EXPECT_EQ(model->hierarchy.textureCache[0]->texture, nullptr);
    EXPECT_NE(centre(), 0u);  // drawn without texture

    // Cleared first, because this test unloads the model itself and TearDown would otherwise
    // unload it again.
    loaded.clear();
    engine->unload3DObject(model);
    EXPECT_EQ(own->Release(), 0u);  // the model's own texture was released exactly once
}

TEST_F(ModelTest, DrawsThroughTheViewEffect) {
    C3DObject* model = loadMemory(partsModel());
    ASSERT_NE(model, nullptr);
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromResourceA(engine->device(), nullptr, MAKEINTRESOURCEA(102), nullptr,
                                            nullptr, 0, nullptr, &effect, nullptr),
              S_OK);
    model->setEffect(effect);
    ID3DXEffect* other = nullptr;
    D3DXCreateEffectFromResourceA(engine->device(), nullptr, MAKEINTRESOURCEA(102), nullptr, nullptr, 0,
                                  nullptr, &other, nullptr);
    // A second effect is ignored while one is set; to change it the slot has to be cleared with
    // null first.
    model->setEffect(other);
    EXPECT_EQ(model->effect(), effect);  // the first effect stays
    effect->SetTechnique("RenderScene");
    D3DXMATRIX view, proj, viewProj;
    D3DXVECTOR3 eye(0, 0, -8), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.7f, 2.f, 0.1f, 100.f);
    D3DXMatrixMultiply(&viewProj, &view, &proj);
    // The effect takes its camera from this parameter, so it is built with the values
    // drawOffscreen uses for this picture: eye at z = -8, a field of view of 0.7 and the aspect 48
    // / 24 = 2.
    effect->SetMatrix("g_mViewProj", &viewProj);
    const Image img = drawOffscreen(engine->device(), model, identity(), 48, 24, 0, 8);
    EXPECT_NE(img.argb(16, 12), img.argb(0, 0));
    EXPECT_NE(img.argb(32, 12), img.argb(0, 0));
    // Detached before the test gives up its own references, so the model no longer points to the
    // effect when it is released.
    model->setEffect(nullptr);
    EXPECT_EQ(model->effect(), nullptr);
    other->Release();
    effect->Release();
}

TEST_F(ModelTest, NeutralHeadRewrittenInBinaryLoadsTheSame) {
    const std::string destination = tempDir + "/Neutral_bin.x";
    engine->saveNeutralToBinaryFile(const_cast<char*>(fixture("head.x").c_str()),
                                    const_cast<char*>(destination.c_str()));
    std::string bytes;
    ASSERT_TRUE(dova::readFile(destination, bytes));
    EXPECT_EQ(bytes.compare(0, 16, "xof 0302bin 0032"), 0) << bytes.substr(0, 16);
    EXPECT_EQ(bytes.find("template"), std::string::npos);  // no template definitions are written
    C3DObject* text = load(fixture("head.x"));
    C3DObject* binary = load(destination);
    ASSERT_TRUE(text && binary);
    EXPECT_EQ(describeHierarchy(binary->rootFrame()), describeHierarchy(text->rootFrame()));
    EXPECT_EQ(positions(binary->hierarchy.findContainer("faceShape")->MeshData.pMesh),
              positions(text->hierarchy.findContainer("faceShape")->MeshData.pMesh));
    DWORD originals = 0;
    std::vector<DWORD> seams;
    // The seam information has to survive the rewriting as well: the mesh from the binary file
    // still reports 208 originals, as the text form does.
    EXPECT_TRUE(dova::d3dx::getVertexDuplication(binary->hierarchy.findContainer("faceShape")->MeshData.pMesh,
                                                 &originals, &seams));
    EXPECT_EQ(originals, 208u);

    // A missing source, null arguments and an engine without device write nothing.
    const std::string none = tempDir + "/none.x";
    engine->saveNeutralToBinaryFile(const_cast<char*>((tempDir + "/missing.x").c_str()),
                                    const_cast<char*>(none.c_str()));
    EXPECT_FALSE(fs::exists(none));
    engine->saveNeutralToBinaryFile(nullptr, const_cast<char*>(none.c_str()));
    engine->saveNeutralToBinaryFile(const_cast<char*>(fixture("head.x").c_str()), nullptr);
    EXPECT_FALSE(fs::exists(none));
    // An engine that was never given a device must refuse both saving and loading, without
    // creating the file or touching the output pointer.
    CEngineManage bare;
    bare.saveNeutralToBinaryFile(const_cast<char*>(fixture("head.x").c_str()),
                                 const_cast<char*>(none.c_str()));
    EXPECT_FALSE(fs::exists(none));
    void* object = nullptr;
    EXPECT_FALSE(bare.load3DObject(const_cast<char*>(fixture("head.x").c_str()), 1, 0, &object));
    EXPECT_EQ(object, nullptr);
}

TEST_F(ModelTest, ExpressionMeshesBecomeBlendShapesTheModelApplies) {
    // Neutral faceShape positions as an OBJ face mesh; the first expression moves vertex 5 up.
    C3DObject* reference = load(fixture("head.x"));
    ASSERT_NE(reference, nullptr);
    // A reference into the first model, which stays valid because that model is unloaded only in
    // TearDown.
    const dova::blend::BaseVertices& base = *reference->hierarchy.findContainer("faceShape")->baseVertices;
    const std::string folder = faceFolder(false);
    auto writeObj = [&](const std::string& path, float lift) {
        std::ofstream out(path);
        // Nine significant digits are enough to restore a float exactly, so the two meshes differ
        // in vertex 5 and nowhere else. With the default six digits rounding could blur that.
        out.precision(9);
        for (DWORD v = 0; v < base.count; ++v)
            out << "v " << base.position(v)[0] << " " << base.position(v)[1] + (v == 5 ? lift : 0.f) << " "
                << base.position(v)[2] << "\n";
        out << "vn 0 0 1\n";
    };
    writeObj(folder + "/neutral.obj", 0.f);
    // The tool finds an expression by its file name. The first entry of kExpressions becomes shape
    // number 1, not 0, as the text checked below shows.
    const std::string expression = folder + "/" + CKVA::kExpressions[0] + ".obj";
    writeObj(expression, 0.1f);
    CKVA kva;
    void* neutral = nullptr;
    ASSERT_TRUE(kva.loadObjFilePN(const_cast<char*>((folder + "/neutral.obj").c_str()), &neutral));
    void* shapes = nullptr;
    ASSERT_TRUE(kva.doOptimizeOBJ(const_cast<char*>(folder.c_str()), 1, neutral, nullptr, nullptr, &shapes));
    kva.freeObj(neutral);
    engine->unloadOptimize(shapes);
    EXPECT_FALSE(fs::exists(expression));  // deleted once optimize.x was written
    std::string written;
    ASSERT_TRUE(dova::readFile(folder + "/optimize.x", written));
    // A shape line reads vertex_shape:dx,dy,dz, so 5_1 is vertex 5 in shape 1, raised by 0.1.
    // Vertices that did not move get no line. The comparison also fixes the tabs and the CR LF
    // line ends.
    EXPECT_EQ(
        written,
        "Frame Head {\r\n\tFrame face {\r\n\t\tMesh faceShape {\r\n\t\t\t5_1:0.000000,0.100000,0.000000;\r\n"
        "\t\t}\r\n\t}\r\n}");

    C3DObject* model = load(folder);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->optimizeText, nullptr);
    ID3DXMesh* mesh = model->hierarchy.findContainer("faceShape")->MeshData.pMesh;
    const std::vector<float> rest = positions(mesh);
    float weights[32] = {};
    weights[1] = 1.f;
    model->applyBlendWeights(weights);
    std::vector<float> moved = positions(mesh);
    // A small tolerance is needed because the offset went through text with six decimals and was
    // then added in float.
    EXPECT_NEAR(moved[5 * 3 + 1], rest[5 * 3 + 1] + 0.1f, 1e-6f);
    // Putting the one expected change back lets a single exact comparison cover all the other
    // coordinates.
    moved[5 * 3 + 1] = rest[5 * 3 + 1];
    EXPECT_EQ(moved, rest);  // nothing else moved

    // The engine's own blend-shape slots: the folder's text, the binary file written from it.
    void* data = nullptr;
    ASSERT_TRUE(engine->loadOptimize(const_cast<char*>(folder.c_str()), &data));
    const std::string binary = tempDir + "/shapes.bin";
    engine->saveOptimizeToBinaryFile(const_cast<char*>(binary.c_str()), data);
    engine->unloadOptimize(data);
    std::string text = written;
    data = nullptr;
    // The flag 1 marks the first argument as the text itself; the two-argument form takes a
    // folder.
    EXPECT_TRUE(engine->loadOptimize(text.data(), 1, &data));
    ASSERT_NE(data, nullptr);
    engine->attachOptimizetoObject(model, data);
    EXPECT_EQ(model->optimizeText, data);
    // The model holds the pointer without a copy, so it is detached before the data is unloaded.
    engine->attachOptimizetoObject(model, nullptr);
    engine->unloadOptimize(data);
    void* untouched = reinterpret_cast<void*>(1);
    EXPECT_FALSE(engine->loadOptimize(const_cast<char*>((tempDir + "/nothing").c_str()), &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(1));
    std::string bytes;
    ASSERT_TRUE(dova::readFile(folder + "/Neutral.x", bytes));
    void* fromBinary = nullptr;
    ASSERT_TRUE(engine->load3DObject(bytes.data(), const_cast<char*>(binary.c_str()), int(bytes.size()), 0,
                                     nullptr, 1, 0, 1, &fromBinary));
    loaded.push_back(static_cast<C3DObject*>(fromBinary));
    static_cast<C3DObject*>(fromBinary)->applyBlendWeights(weights);
    // Whole vectors can be compared because neither model has read its seam chain, so seam copies
    // stay put in both.
    EXPECT_EQ(
        positions(static_cast<C3DObject*>(fromBinary)->hierarchy.findContainer("faceShape")->MeshData.pMesh),
        positions(mesh));
}

TEST_F(ModelTest, WorldMatrixEntersTheFramesOnlyWithMeshOptionOne) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 4.f, 0.f, 0.f);
    const std::string text = partsModel();
    for (int option : {1, 0}) {
        SCOPED_TRACE(option);
        void* object = nullptr;
        ASSERT_TRUE(engine->load3DObject(const_cast<char*>(text.data()), nullptr, int(text.size()), 0,
                                         nullptr, option, 0, 1, &object));
        auto* model = static_cast<C3DObject*>(object);
        loaded.push_back(model);
        // The view sets the instance's world matrix first; with option 1 the frames carry it too.
        engine->device()->SetTransform(D3DTS_WORLD, &world);
        const Image img = drawOffscreen(engine->device(), model, world, 48, 24, 0, 8);
        MeshFrame* body = model->hierarchy.findFrame("Body");
        ASSERT_NE(body, nullptr);
        // The Body frame has no matrix of its own, so its combined matrix shows just what entered
        // from outside: the translation by 4 with option 1, nothing with option 0.
        EXPECT_EQ(body->combinedMatrix._41, option == 1 ? 4.f : 0.f);
        // The hat quad at x = -2 moves to x = 2 only when the world is applied (the frames' matrices
        // replace the view's world matrix for plain containers).
        EXPECT_EQ(img.argb(16, 12) == img.argb(0, 0), option == 1);
        EXPECT_NE(img.argb(32, 12), img.argb(0, 0));  // the body, or the moved hat
    }
    // A file path through the memory form (any sourceKind but 1): the path is kept.
    const std::string path = fixture("head.x");
    void* object = nullptr;
    ASSERT_TRUE(
        engine->load3DObject(const_cast<char*>(path.c_str()), nullptr, 0, 0, nullptr, 1, 0, 0, &object));
    loaded.push_back(static_cast<C3DObject*>(object));
    ASSERT_NE(static_cast<C3DObject*>(object)->xPath, nullptr);
    // This works because the path was kept: the seam chain is read from the model file, which a
    // load from bytes cannot name.
    EXPECT_TRUE(engine->loadVertexDuplicationIndices(object));
    EXPECT_NE(static_cast<C3DObject*>(object)->findVertexDuplication("eyesShape"), nullptr);
}

TEST_F(ModelTest, BlendDataAddressesFileVerticesAfterCompaction) {
    // Vertex 1 is used by no face: the load's compaction drops it and renumbers 2 and 3.
    const std::string text =
        std::string(kXHeader) +
        "Frame F {\n Mesh m {\n  4; 0;0;0;, 9;9;9;, 1;0;0;, 0;1;0;;\n  1; 3;0,2,3;;\n }\n}\n";
    C3DObject* model = loadMemory(text);
    ASSERT_NE(model, nullptr);
    MeshContainer* c = model->hierarchy.findContainer("m");
    ASSERT_NE(c, nullptr);
    // The mesh keeps file vertices 0, 2 and 3 as 0, 1 and 2, while the base still counts all four
    // of the file.
    ASSERT_EQ(c->MeshData.pMesh->GetNumVertices(), 3u);
    EXPECT_EQ(c->baseVertices->count, 4u);
    COptimizeData* data = nullptr;
    ASSERT_TRUE(COptimizeData::readXTextFromMemory(
        "Frame H {\n Frame P {\n  Mesh m {\n3_1:0,0,5;\n1_1:7,7,7;\n  }\n }\n}", &data));
    engine->attachOptimizetoObject(model, data);
    float weights[32] = {};
    weights[1] = 1.f;
    model->applyBlendWeights(weights);
    // File vertex 3 (0, 1, 0) is mesh vertex 2 now; the dropped vertex 1 moves nothing.
    EXPECT_EQ(positions(c->MeshData.pMesh), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 5}));
    engine->attachOptimizetoObject(model, nullptr);
    engine->unloadOptimize(data);

    // Skin influences follow the renumbering too.
    const std::string skinned =
        std::string(kXHeader) +
        "Frame F {\n Frame Bone {\n  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,3,1;; }\n }\n"
        " Mesh s {\n  4; 0;0;0;, 9;9;9;, 1;0;0;, 0;1;0;;\n  1; 3;0,2,3;;\n"
        "  XSkinMeshHeader { 1; 1; 1; }\n"
        "  SkinWeights { \"Bone\"; 2; 1, 3; 1.0, 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n }\n}\n";
    void* object = nullptr;
    ASSERT_TRUE(engine->load3DObject(const_cast<char*>(skinned.data()), nullptr, int(skinned.size()), 0,
                                     nullptr, 0, 0, 1, &object));
    auto* skin = static_cast<C3DObject*>(object);
    loaded.push_back(skin);
    MeshContainer* sc = skin->hierarchy.findContainer("s");
    ASSERT_TRUE(sc && sc->pSkinInfo && sc->skinnedClone);
    EXPECT_EQ(sc->pSkinInfo->GetNumVertices(), 3u);
    // The positions are read from the skinned clone, so the pose has to be computed first. The
    // bone sits at z = 3 and holds file vertex 3 with weight 1, giving (0, 1, 3); the two vertices
    // without influence keep their place.
    skin->update(0.f, nullptr);
    EXPECT_EQ(positions(sc->skinnedClone), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 3}));

    // A bone that names no frame fails the load.
    std::string orphan = skinned;
    // The search includes the quotes, so it finds the name inside SkinWeights and not the unquoted
    // Frame Bone. The frame remains, and only the reference to it breaks.
    orphan.replace(orphan.find("\"Bone\""), 6, "\"Gone\"");
    object = nullptr;
    EXPECT_FALSE(engine->load3DObject(const_cast<char*>(orphan.data()), nullptr, int(orphan.size()), 0,
                                      nullptr, 0, 0, 1, &object));
    EXPECT_EQ(object, nullptr);
}
