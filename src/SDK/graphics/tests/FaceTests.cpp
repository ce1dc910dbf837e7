// Photo-built faces on 3D objects: the real mesh reader and optimisation builder on the
// face folder xgen writes, the recording engine, and the protected forms of the plain files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsTestSupport.h"
#include "dovacrypt/DovaCrypto.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXViewManager.h"
#include "support/FakeEngine.h"

namespace fs = std::filesystem;
using dova::test::EngineCall;
using dova::test::FakeEngine;
using gfxtest::exists;
using gfxtest::readBytes;
using gfxtest::writeBytes;

namespace {

// Gives each test its own temporary root, a loaded model folder and a manager that talks to a
// recording engine instead of a real one. A test usually copies a face folder into place, makes an
// object, clears the recorded calls and applies the face. It then checks both sides of the result:
// which engine calls were recorded, with their order and arguments, and which files are left on
// disk. Protected files are compared by decrypting them back to text. TearDown releases the
// objects while manager and engine are still alive.
class FaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = gfxtest::makeTempDir("face");
        GFXViewManager::ST_GRAPHIC_PATHS paths{};
        GFXViewManager::getGraphicPaths(&paths);
        // The copy is taken before the root and faces paths are changed, so TearDown can restore
        // what was there.
        saved = paths;
        std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.c_str());
        std::snprintf(paths.szMyFacesPath, sizeof paths.szMyFacesPath, "%s", "MyGraphics\\MyFaces");
        GFXViewManager::setGraphicPaths(paths);
        modelDir = root + "/model";
        fs::create_directories(modelDir);
        def.setFolderPath(modelDir.c_str());
        // The recording engine's optimisation handles are not the mesh library's: let its
        // loads fail so that nothing frees a fake handle.
        engine.setFailing("loadOptimize");
        ASSERT_TRUE(manager.loadObject(&def));
    }
    void TearDown() override {
        for (GFX3DObject*& o : made) manager.releaseGFX3DObjectInstance(o);
        GFXViewManager::setGraphicPaths(saved);
        gfxtest::removeTree(root);
    }
    // A copy of xgen's face under the faces folder, as `name` (which may hold folders; the
    // meshes are found when its last component is "face01").
    std::string face(const std::string& name) {
        // A name such as "case1//face01" is joined as it stands; the doubled slash still leads to
        // the folder case1/face01.
        std::string dir = root + "/MyGraphics/MyFaces/" + name;
        fs::create_directories(dir);
        fs::copy(std::string(DOVA_XFIXTURES) + "/face01", dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return dir;
    }
    GFX3DObject* make() {
        GFX3DObject* o = manager.createGFX3DObjectInstance("avatar", &def, nullptr);
        made.push_back(o);
        return o;
    }
    static std::string decrypted(const std::string& path) {
        // Decryption goes from file to file, so the plain text lands beside the source for a
        // moment and is removed once read.
        std::string plain = path + ".plain";
        EXPECT_TRUE(DovaCrypto::DecryptFileA(path.c_str(), plain.c_str()));
        std::string text = readBytes(plain);
        fs::remove(plain);
        return text;
    }

    // Declared before the manager, which holds its address: members are destroyed in reverse
    // order, so the engine outlives the manager.
    FakeEngine engine;
    GFXViewManager manager{&engine};
    P3DO def;
    std::string root, modelDir;
    GFXViewManager::ST_GRAPHIC_PATHS saved{};
    std::vector<GFX3DObject*> made;
};

TEST_F(FaceTest, OptimisationFilesEndProtected) {
    struct Row {
        const char* name;
        bool plain, protectedForm;
        bool loadsPlain;  // the engine reads "optimize.x"
    } rows[] = {
        {"optimize.x only", true, false, true},
        {"optimize.dat only", false, true, true},
        {"neither: built from the expression meshes", false, false, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new folder, case1 to case3, so the optimize.dat left by one row can't
        // serve the next.
        std::string name = "case" + std::to_string(++n) + "//face01";
        std::string dir = face(name);
        // A short marker rather than real mesh data: finding exactly this text in optimize.dat
        // later shows that the given file was kept and not rebuilt.
        const std::string text = "Frame Head {}";
        if (row.plain) writeBytes(dir + "/optimize.x", text);
        if (row.protectedForm) {
            writeBytes(dir + "/o.plain", text);
            ASSERT_TRUE(
                DovaCrypto::EncryptFileA((dir + "/o.plain").c_str(), (dir + "/optimize.dat").c_str()));
            fs::remove(dir + "/o.plain");
        }
        GFX3DObject* o = make();
        // Drops the calls recorded by earlier rows and by creating the object, so the counts below
        // belong to this applyFace.
        engine.clearCalls();
        ASSERT_TRUE(o->applyFace(name.c_str()));
        EXPECT_FALSE(exists(dir + "/optimize.x"));
        ASSERT_TRUE(exists(dir + "/optimize.dat"));
        // The engine is set to fail loadOptimize, but the attempt is still recorded. One attempt
        // is expected when a file was supplied, even if only in protected form.
        EXPECT_EQ(engine.count("loadOptimize") == 1, row.loadsPlain);
        if (row.loadsPlain) {
            EXPECT_EQ(decrypted(dir + "/optimize.dat"), text);
        } else {
            // Built from the 13 expression meshes of each part, which the build used up.
            EXPECT_EQ(decrypted(dir + "/optimize.dat").rfind("Frame Head {", 0), 0u);
            EXPECT_FALSE(exists(dir + "/MouthAh.obj"));
            EXPECT_FALSE(exists(dir + "/MouthAh_mouth.obj"));
            auto attach = engine.callsOf("attachOptimizetoObject");
            ASSERT_FALSE(attach.empty());
            // A null second handle takes the optimisation off the model, so the last attach must
            // carry a real one.
            EXPECT_NE(attach.back().handles[1], nullptr);
        }
    }
}

TEST_F(FaceTest, EngineStepsAndNames) {
    std::string dir = face("a/face01");
    GFX3DObject* o = make();
    engine.clearCalls();
    std::string texturePath;  // the path is lent for the call only
    engine.setCallHook([&](const EngineCall& c) {
        if (c.slot == "preloadTexture") texturePath = static_cast<const char*>(c.handles[1]);
    });
    ASSERT_TRUE(o->applyFace("a//face01"));
    // The hook writes to a local of this test, while TearDown still uses the engine after the body
    // has returned, so it is cleared here.
    engine.setCallHook(nullptr);
    EXPECT_EQ(o->getFaceName().str(), "face01");
    EXPECT_EQ(o->getFaceChildPath().str(), "a//face01");
    // The first face takes nothing off the model (its own expressions go with the new face).
    EXPECT_EQ(engine.slotNames({"loadOptimize"}),
              (std::vector<std::string>{"loadVertexDuplicationIndices", "releaseTexture", "preloadTexture",
                                        "swapTexture", "replaceObjectVertices", "replaceObjectVertices",
                                        "replaceObjectVertices", "attachOptimizetoObject"}));
    auto preload = engine.callsOf("preloadTexture")[0];
    EXPECT_EQ(preload.texts[0], "face");
    EXPECT_EQ(preload.numbers, (std::vector<double>{0, 0}));
    // The root, the faces path from SetUp and the name are joined with backslashes, and the name
    // keeps its doubled slash. The file name repeats the last component of the name: face01 gives
    // face01.jpg.
    EXPECT_EQ(texturePath, root + "\\MyGraphics\\MyFaces\\a//face01\\face01.jpg");
    EXPECT_TRUE(exists(dir + "/face01.jpg"));
    auto meshes = engine.callsOf("replaceObjectVertices");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(meshes[i].handles[1], nullptr) << i;
    EXPECT_EQ(meshes[0].texts[0], "faceShape");
    EXPECT_EQ(meshes[1].texts[0], "eyesShape");
    EXPECT_EQ(meshes[2].texts[0], "mouthShape");

    // A second face first takes the first one's data off the model.
    engine.clearCalls();
    // Applying the same name again is not skipped: it runs as a new face and starts by detaching.
    ASSERT_TRUE(o->applyFace("a//face01"));
    auto first = engine.calls().front();
    EXPECT_EQ(first.slot, "attachOptimizetoObject");
    EXPECT_EQ(first.handles[1], nullptr);
}

TEST_F(FaceTest, NeutralModelIsKeptProtected) {
    face("someone");
    const std::string neutral = "xof 0303txt 0032\nFrame Head {}\n";
    writeBytes(modelDir + "/Neutral.x", neutral);
    bool plainWhileRead = false;
    engine.setCallHook([&](const EngineCall& c) {
        // Reads the file from inside the engine call, the one moment when the plain form has to be
        // on disk; after applyFace only the protected form remains.
        if (c.slot == "loadVertexDuplicationIndices")
            plainWhileRead = readBytes(modelDir + "/Neutral.x") == neutral;
    });
    GFX3DObject* o = make();
    ASSERT_TRUE(o->applyFace("someone"));
    engine.setCallHook(nullptr);
    EXPECT_TRUE(plainWhileRead);
    EXPECT_FALSE(exists(modelDir + "/Neutral.x"));
    EXPECT_EQ(decrypted(modelDir + "/Neutral.dat"), neutral);
}

TEST_F(FaceTest, UnsafeOrMissingNames) {
    writeBytes(root + "/outside.x", "keep");
    GFX3DObject* o = make();
    // Names are relative to MyGraphics/MyFaces: "../.." would lead to the root itself and
    // "a/../../b" to MyGraphics/b. They must be refused before the engine is called at all.
    for (const char* name : {"../..", "../outside", "/etc", "a/../../b"}) {
        SCOPED_TRACE(name);
        engine.clearCalls();
        EXPECT_FALSE(o->applyFace(name));
        EXPECT_TRUE(engine.calls().empty());
    }
    EXPECT_EQ(readBytes(root + "/outside.x"), "keep");
    EXPECT_FALSE(o->applyFace(nullptr));

    // A face folder that is not there: the steps go on with nothing loaded.
    ASSERT_TRUE(o->applyFace("nobody"));
    for (const EngineCall& c : engine.callsOf("replaceObjectVertices")) EXPECT_EQ(c.handles[1], nullptr);
}

TEST_F(FaceTest, FaceAccessory) {
    face("someone");
    GFX3DObject* o = make();
    engine.clearCalls();
    // The false result does not mean that nothing was done: the status changes and one mesh is
    // replaced with a loaded one.
    EXPECT_FALSE(o->applyFaceAccessory("someone", "eyes.obj"));
    EXPECT_EQ(o->get3DObjectStatus(), 3);
    auto meshes = engine.callsOf("replaceObjectVertices");
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].texts[0], "MeshShape");
    EXPECT_NE(meshes[0].handles[1], nullptr);
    EXPECT_FALSE(o->applyFaceAccessory("someone", "../../model/x.obj"));
    // The calls were not cleared in between, so a count of 1 is the first accessory's and the
    // refused path added none.
    EXPECT_EQ(engine.count("replaceObjectVertices"), 1);
}

// Two avatars of one model take faces at once: they share the model folder's "Neutral.x".
TEST_F(FaceTest, TwoObjectsAtOnce) {
    const std::string neutral = "xof 0303txt 0032\nFrame Head {}\n";
    writeBytes(modelDir + "/Neutral.x", neutral);
    face("first/face01");
    face("second/face01");
    GFX3DObject* a = make();
    GFX3DObject* b = make();
    // Each thread writes only its own flag, and both are read after the joins. Every round
    // overwrites the flag, so it holds the result of the third.
    bool okA = false, okB = false;
    std::thread ta([&] {
        for (int i = 0; i < 3; ++i) okA = a->applyFace("first//face01");
    });
    std::thread tb([&] {
        for (int i = 0; i < 3; ++i) okB = b->applyFace("second//face01");
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_FALSE(exists(modelDir + "/Neutral.x"));
    // After six applications across both threads, the shared model file must still decrypt to the
    // original text, neither cut short nor protected twice.
    EXPECT_EQ(decrypted(modelDir + "/Neutral.dat"), neutral);
    for (const char* name : {"first/face01", "second/face01"}) {
        std::string dir = root + "/MyGraphics/MyFaces/" + name;
        EXPECT_TRUE(exists(dir + "/optimize.dat")) << name;
        EXPECT_FALSE(exists(dir + "/optimize.x")) << name;
    }
}

}  // namespace
