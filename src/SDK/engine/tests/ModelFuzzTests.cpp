// Truncated and mutated inputs through every reader a model uses (the .X loader in all its
// encodings, both blend-shape forms, the seam parser, OBJ face meshes and texture images):
// each load succeeds or fails cleanly and whatever loads can be posed, blended and drawn.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ModelTestSupport.h"
#include "engine/KVA.h"
#include "engine/Model.h"
#include "engine/OptimizeData.h"

namespace fs = std::filesystem;

namespace {

// The result of readFile is dropped, so a missing fixture can show up only through the returned
// contents. Callers that go on to variants need a non-empty string.
std::string readBytes(const std::string& path) {
    std::string bytes;
    dova::readFile(path, bytes);
    return bytes;
}

// The temporary stream closes at the end of the statement, so the file is complete before a loader
// opens it. Opening it this way also discards the previous variant's contents, and binary mode
// keeps newline bytes as they are.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Cuts at spread lengths, then copies with a few bytes changed (digits, braces and counts
// are the interesting targets, so some mutations pick from those).
std::vector<std::string> variants(const std::string& full, int cuts, int mutations, unsigned seed) {
    // Cut i keeps size * i / cuts bytes: 1000 bytes and 20 cuts give 0, 50 and so on up to 950, so
    // the empty input is among them. Mutated copies keep the full length. When mutations are asked
    // for, full must not be empty, because positions are drawn modulo its size.
    std::vector<std::string> out;
    for (int i = 0; i < cuts; ++i) out.push_back(full.substr(0, full.size() * size_t(i) / size_t(cuts)));
    // The standard fixes the sequence of mt19937, so a given seed yields the same variants on each
    // run and a failing one can be reproduced. Adding or reordering rng() calls changes the
    // variants that follow.
    std::mt19937 rng(seed);
    const char interesting[] = "{};,0123456789-9e+\"\n";
    for (int i = 0; i < mutations; ++i) {
        std::string m = full;
        const int changes = 1 + int(rng() % 6);
        for (int k = 0; k < changes; ++k) {
            size_t at = rng() % m.size();
            // Even odds between an arbitrary byte, which may be zero, and a syntax character. The
            // - 1 keeps the string's own terminator out of the choice.
            m[at] = (rng() & 1) ? char(rng() & 0xFF) : interesting[rng() % (sizeof interesting - 1)];
        }
        out.push_back(std::move(m));
    }
    return out;
}

float kWeights[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

// The results of the calls in exercise are ignored on purpose: a damaged model may have no parts
// to show or lie off the ray, and either is fine. A test fails here through a crash, not through a
// wrong picture.
class ModelFuzz : public EngineTest {
protected:
    // Whatever loaded must survive every model operation.
    void exercise(C3DObject* model) {
        model->applyBlendWeights(kWeights);
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        drawOffscreen(engine->device(), model, world, 8, 8, 0, 3);
        const float origin[3] = {0, 0, -5}, direction[3] = {0, 0, 1};
        model->intersect(origin, direction);
        // Restoring afterwards clears the list of shown parts again, so the model is left
        // unrestricted whether or not a part was found.
        engine->autoShowObjectPart(model);
        engine->restoreObject(model);
    }
};

TEST_F(ModelFuzz, ModelFilesInEveryEncoding) {
    int loadedCount = 0;
    for (const char* name : {"head.x", "head_bin.x", "head_bzip.x", "head_tzip.x"}) {
        SCOPED_TRACE(name);
        const std::string full = readBytes(fixture(name));
        ASSERT_FALSE(full.empty());
        // The sixth character of the name varies the seed: 'x' gives 131, 'b' gives 109 for both
        // head_bin.x and head_bzip.x, and 't' gives 127.
        for (const std::string& bytes : variants(full, 20, 80, 11u + unsigned(name[5]))) {
            void* object = nullptr;
            if (!engine->load3DObject(const_cast<char*>(bytes.data()), nullptr, int(bytes.size()), 0, nullptr,
                                      0, 0, 1, &object))
                continue;
            ++loadedCount;
            exercise(static_cast<C3DObject*>(object));
            engine->unload3DObject(object);
        }
    }
    EXPECT_GT(loadedCount, 0);  // the uncut files at least
}

TEST_F(ModelFuzz, BlendShapeTextAndBinaryData) {
    const std::string model = readBytes(fixture("head.x"));
    const std::string text = readBytes(fixture("optimize.x"));
    COptimizeData* data = nullptr;
    ASSERT_TRUE(COptimizeData::readXText(fixture("optimize.x").c_str(), &data));
    const std::string binPath = tempDir + "/shapes.bin";
    ASSERT_TRUE(COptimizeData::writeBinary(binPath.c_str(), data));
    COptimizeData::freeTree(data);
    const std::string binary = readBytes(binPath);
    void* base = nullptr;
    ASSERT_TRUE(engine->load3DObject(const_cast<char*>(model.data()), nullptr, int(model.size()), 0, nullptr,
                                     1, 0, 1, &base));
    auto* target = static_cast<C3DObject*>(base);
    for (const std::string& t : variants(text, 20, 80, 5)) {
        // Both text readers, attached to a loaded model and applied.
        const std::string zeroTerminated = t.c_str();
        COptimizeData* a = nullptr;
        // The text readers take no length, so the variant was cut at its first zero byte above.
        // Both pointers start out null, so a reader that stores nothing passes null on to the
        // attach and free calls below.
        COptimizeData::readTextFromMemory(zeroTerminated.c_str(), &a);
        COptimizeData* b = nullptr;
        COptimizeData::readXTextFromMemory(zeroTerminated.c_str(), &b);
        for (COptimizeData* d : {a, b}) {
            engine->attachOptimizetoObject(target, d);
            target->applyBlendWeights(kWeights);
            // The model keeps the pointer it was given, and the same target serves the next
            // variant, so the tree has to be detached before it is freed.
            engine->attachOptimizetoObject(target, nullptr);
            COptimizeData::freeTree(d);
        }
    }
    for (const std::string& b : variants(binary, 20, 80, 7)) {
        writeBytes(binPath, b);
        void* object = nullptr;
        // With a blend size of 0 the second argument is the path of a binary shape file. The model
        // bytes are intact here, so a failed load comes from the damaged shapes.
        if (engine->load3DObject(const_cast<char*>(model.data()), const_cast<char*>(binPath.c_str()),
                                 int(model.size()), 0, nullptr, 1, 0, 1, &object)) {
            exercise(static_cast<C3DObject*>(object));
            engine->unload3DObject(object);
        }
    }
    engine->unload3DObject(target);
}

TEST_F(ModelFuzz, SeamBlocksFaceMeshesAndTextures) {
    const std::string folder = tempDir + "/face";
    fs::create_directories(folder);
    const std::string full = readBytes(fixture("head.x"));
    fs::copy_file(fixture("optimize.x"), folder + "/optimize.x");
    // A face mesh of positions and normals for faceShape.
    std::string obj;
    // 230 positions are more than the 221 vertices of faceShape, so the uncut mesh has enough
    // points for each vertex.
    for (int i = 0; i < 230; ++i) obj += "v 0." + std::to_string(i) + " 1.5e-01 -2\n";
    obj += "vn 0 0 1\n";
    const std::string objPath = tempDir + "/face.obj";
    const std::string png = readBytes(fixture("head.png"));
    std::vector<std::string> objs = variants(obj, 6, 20, 3), pngs = variants(png, 6, 20, 9);
    int index = 0;
    for (const std::string& x : variants(full, 20, 60, 13)) {
        writeBytes(folder + "/Neutral.x", x);
        void* object = nullptr;
        if (!engine->load3DObject(const_cast<char*>(folder.c_str()), 1, 0, &object)) {
            // The index advances on failed loads too, so variant i is paired with entry i % 26 of
            // both lists whichever models happen to load.
            ++index;
            continue;
        }
        auto* model = static_cast<C3DObject*>(object);
        // Replacing vertices needs the seam chain, so it is read first. Its result is ignored
        // because a damaged file may have none, and the later calls must cope with that as well.
        engine->loadVertexDuplicationIndices(model);
        writeBytes(objPath, objs[size_t(index) % objs.size()]);
        CKVA kva;
        void* mesh = nullptr;
        if (kva.loadObjFilePN(const_cast<char*>(objPath.c_str()), &mesh)) {
            for (const char* name : {"faceShape", "mouthShape", "eyesShape"})
                engine->replaceObjectVertices(model, mesh, const_cast<char*>(name));
            kva.freeObj(mesh);
        }
        const std::string& image = pngs[size_t(index) % pngs.size()];
        engine->loadObjectTexture(model, const_cast<char*>(image.data()), int(image.size()),
                                  const_cast<char*>("head.png"));
        engine->preloadTexture(model, const_cast<char*>("p"), const_cast<char*>(image.data()),
                               int(image.size()), 1);
        // When the preload above failed, "p" names nothing and the swap has no texture to put in;
        // the model is still drawn afterwards.
        engine->swapTexture(model, const_cast<char*>("faceShape"), const_cast<char*>("p"));
        exercise(model);
        engine->unload3DObject(model);
        ++index;
    }
}
