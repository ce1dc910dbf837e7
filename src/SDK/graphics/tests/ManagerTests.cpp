// GFXViewManager on the recording engine: model folders (plain, ".dat", keyed),
// views, back-buffer resizes, device refresh and the content-folder table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/FakeEngine.h"
#include "GraphicsTestSupport.h"
#include "dovacrypt/DovaCrypto.h"
#include "dvcrypt/DVCrypto.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"

using dova::test::EngineCall;
using dova::test::FakeEngine;
using gfxtest::exists;
using gfxtest::readBytes;
using gfxtest::writeBytes;

namespace {

const char* kKey = "package key";

// Each test gets its own engine, manager and temporary folder, and def names that folder as the
// model's. The manager is declared after the engine and so is destroyed before it, while the
// engine pointer it was given is still good.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = gfxtest::makeTempDir("manager");
        def.setFolderPath(dir.c_str());
    }
    void TearDown() override { gfxtest::removeTree(dir); }

    std::string file(const std::string& name) const { return dir + "/" + name; }
    // Encrypts through a side file and deletes that file, so the folder ends up with the protected
    // form only. A failed ASSERT_TRUE leaves this helper, not the test that called it, and the
    // side file then stays.
    void protectDat(const std::string& name, const std::string& plain) {
        writeBytes(file(name + ".plain"), plain);
        ASSERT_TRUE(DovaCrypto::EncryptFileA(file(name + ".plain").c_str(), file(name + ".dat").c_str()));
        std::remove(file(name + ".plain").c_str());
    }
    // The same steps with a key. The caller gives the whole output name, because keyed files have
    // several extensions: .dxv, .djv and .dpv.
    void protectKeyed(const std::string& name, const std::string& plain) {
        writeBytes(file(name + ".plain"), plain);
        CDVCrypto crypto;
        ASSERT_TRUE(crypto.DoEncryptFile(file(name + ".plain").c_str(), file(name).c_str(),
                                         reinterpret_cast<const unsigned char*>(kKey)));
        std::remove(file(name + ".plain").c_str());
    }

    FakeEngine engine;
    GFXViewManager manager{&engine};
    P3DO def;
    std::string dir;
    PScene scene;
};

// Follows the two numbers that loadObject passes on. In these rows the first is 0 for the type
// SKINNING and the second 1 for the rotation VERTICAL, in upper or lower case alike; empty strings
// give 1 and 0, the same as STATIC and HORIZONTAL.
TEST_F(ManagerTest, ModelFlagsFollowTypeAndRotation) {
    struct Row {
        const char* type;
        const char* rotation;
        double notSkinned, vertical;
    } rows[] = {
        {"SKINNING", "VERTICAL", 0, 1},
        {"skinning", "vertical", 0, 1},
        {"STATIC", "HORIZONTAL", 1, 0},
        {"", "", 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + "/" + row.rotation);
        // With an engine and manager of its own, a row finds one load in the record, so loads[0]
        // cannot be that of an earlier row.
        FakeEngine fresh;
        GFXViewManager m(&fresh);
        P3DO d;
        d.setFolderPath(dir.c_str());
        d.setType(row.type);
        d.getPositioning()->setRotation(row.rotation);
        ASSERT_TRUE(m.loadObject(&d));
        auto loads = fresh.callsOf("load3DObject");
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].texts[0], dir);
        EXPECT_EQ(loads[0].numbers, (std::vector<double>{row.notSkinned, row.vertical}));
        EXPECT_TRUE(m.unloadObject(&d));
    }
}

// The names in the folder, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so without the sort a comparison with a fixed list
    // could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

// The model text must reach the engine from memory while the folder shows nothing but its three
// .dat files, both during the load and after it. Optimize.dat cannot be decrypted: that gives
// "(null)" as the second text and a log line, but the load as a whole still succeeds.
TEST_F(ManagerTest, DatFilesAreDecryptedInMemoryAndNothingInClearReachesTheFolder) {
    protectDat("Neutral", "neutral model");
    protectDat("Mapping", "mapping");
    writeBytes(file("Optimize.dat"), "not a protected file");
    // Written in sorted order, as namesIn returns its names.
    const std::vector<std::string> protectedOnly{"Mapping.dat", "Neutral.dat", "Optimize.dat"};
    // What a crash during the load would leave behind.
    std::vector<std::string> duringLoad;
    // The hook lists the folder at the moment of the engine call. rfind with position 0 is a
    // prefix test, so it catches both load3DObject and load3DObject:memory.
    engine.setCallHook([&](const EngineCall& call) {
        if (call.slot.rfind("load3DObject", 0) == 0) duringLoad = namesIn(dir);
    });
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(manager.loadObject(&def));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(duringLoad, protectedOnly);
    EXPECT_EQ(namesIn(dir), protectedOnly);
    auto loads = engine.callsOf("load3DObject:memory");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].texts, (std::vector<std::string>{"neutral model", "(null)", dir}));
    EXPECT_EQ(loads[0].numbers.back(), 1.0) << "model bytes in memory";
    // Slot names are counted whole: 0 here beside one memory call shows that the load by folder
    // path was not used.
    EXPECT_EQ(engine.count("load3DObject"), 0);
    // The match is on the literal log text, spelling included, and on a path whose last separator
    // is a backslash although file() joins with a slash.
    EXPECT_NE(out.find("[Debug] [decryptFile] Decrytped failed [" + dir + "\\Optimize.dat]."),
              std::string::npos)
        << out;

    // Already loaded: true at once, nothing decrypted, no engine call.
    duringLoad.clear();
    EXPECT_TRUE(manager.loadObject(&def));
    // The hook would have filled the cleared list again on a load call, so an empty list means
    // there was none.
    EXPECT_TRUE(duringLoad.empty());
    EXPECT_EQ(engine.callsOf("load3DObject:memory").size(), 1u);
}

// The file decrypts well and the engine then refuses the model. loadObject must return false, log
// the folder, leave Neutral.dat as the only file and not count the definition as loaded.
TEST_F(ManagerTest, FailedLoadLeavesNoTemporaryAndIsLogged) {
    protectDat("Neutral", "neutral model");
    engine.setFailing("load3DObject:memory");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.loadObject(&def));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Debug] [GFXViewManager::loadObject] Can't load 3DO [" + dir + "]"),
              std::string::npos);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"Neutral.dat"}));
    EXPECT_FALSE(manager.isLoaded(&def));
}

// In the first row a plain model with other bytes than the protected text is read in place of
// Neutral.dat and is kept. In the other two the plain file holds exactly the decrypted text; it is
// gone after the load, and the engine has read that same text.
TEST_F(ManagerTest, PlainFilesBesideProtectedFormsLeftoversGoTheFolderOwnStay) {
    // modelRead and optimizeRead are the first and second texts of the in-memory load; plainKept
    // tells whether plainName is still there afterwards.
    struct Row {
        const char* what;
        const char* plainName;
        const char* plainBytes;
        bool plainKept;
        const char* modelRead;
        const char* optimizeRead;
    } rows[] = {
        {"the folder's own model beside its protected form", "neutral.x", "the folder's own model", true,
         "the folder's own model", "protected shapes"},
        {"a decrypted model left by an interrupted load", "Neutral.x", "protected model", false,
         "protected model", "protected shapes"},
        {"decrypted shapes left by an interrupted load", "Optimize.x", "protected shapes", false,
         "protected model", "protected shapes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeEngine fresh;
        GFXViewManager m(&fresh);
        P3DO d;
        d.setFolderPath(dir.c_str());
        protectDat("Neutral", "protected model");
        protectDat("Optimize", "protected shapes");
        writeBytes(file(row.plainName), row.plainBytes);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(m.loadObject(&d));
        ::testing::internal::GetCapturedStdout();
        auto loads = fresh.callsOf("load3DObject:memory");
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].texts[0], row.modelRead);
        EXPECT_EQ(loads[0].texts[1], row.optimizeRead);
        EXPECT_EQ(exists(file(row.plainName)), row.plainKept);
        // A kept file must also be unchanged, not merely present under its name.
        if (row.plainKept) {
            EXPECT_EQ(readBytes(file(row.plainName)), row.plainBytes);
        }
        EXPECT_TRUE(m.unloadObject(&d));
        // The next row needs an empty folder at the same path; the neutral.x kept by the first row
        // would otherwise still lie beside the files of the second.
        gfxtest::removeTree(dir);
        std::filesystem::create_directories(dir);
    }
    // Half protected: the plain model with the decrypted shapes.
    protectDat("Optimize", "protected shapes");
    // There is no Neutral.dat this time, so the plain model is read and kept, yet the protected
    // Optimize.dat is enough to send the load through the memory slot.
    writeBytes(file("Neutral.x"), "plain model");
    EXPECT_TRUE(manager.loadObject(&def));
    auto loads = engine.callsOf("load3DObject:memory");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].texts[0], "plain model");
    EXPECT_EQ(loads[0].texts[1], "protected shapes");
    EXPECT_EQ(readBytes(file("Neutral.x")), "plain model");
}

// In a keyed package the model and the optimize file end in .dxv, a .jpg texture in .djv and a
// .png texture in .dpv. Once the model is in, the texture names known to the engine are looked up
// under these endings and the decrypted bytes are passed to loadObjectTexture.
TEST_F(ManagerTest, KeyedPackageLoadsModelOptimizeAndTextures) {
    protectKeyed("Neutral.dxv", "binary model bytes");
    protectKeyed("Optimize.dxv", "optimize text");
    protectKeyed("skin.djv", "skin jpeg");
    protectKeyed("eyes.dpv", "eyes png");
    // A folder with a name ending in .jpg shows that only the last extension is exchanged:
    // maps.jpg/detail.png is found as maps.jpg/detail.dpv.
    std::filesystem::create_directories(file("maps.jpg"));
    protectKeyed("maps.jpg/detail.dpv", "detail png");
    // Three of these six names lead to a texture call. missing.jpg has no file, ../outside.jpg
    // points out of the folder and /abs.png is absolute; they are passed over and the load still
    // succeeds.
    engine.setTextureNames(
        {"skin.jpg", "missing.jpg", "eyes.png", "../outside.jpg", "/abs.png", "maps.jpg/detail.png"});
    engine.failNext("load3DObject:memory", 1);  // the optimize file is not in the plain binary form

    ASSERT_TRUE(manager.loadEncryptedObject(&def, kKey));
    auto loads = engine.callsOf("load3DObject:memory");
    ASSERT_EQ(loads.size(), 2u);
    // First attempt: the engine reads the optimize file itself.
    EXPECT_EQ(loads[0].texts[0], "binary model bytes");
    EXPECT_EQ(loads[0].texts[1], dir + "\\Optimize.dxv");
    // The leading 18 is the length of "binary model bytes". The second number is 0 here, where the
    // optimize file is given as a path, and 13 in the second attempt, the length of "optimize
    // text".
    EXPECT_EQ(loads[0].numbers, (std::vector<double>{18, 0, 1, 0, 1}));
    // Second attempt: the decrypted optimize text.
    EXPECT_EQ(loads[1].texts[1], "optimize text");
    EXPECT_EQ(loads[1].numbers[1], 13);
    EXPECT_EQ(loads[1].texts[2], dir);

    auto textures = engine.callsOf("loadObjectTexture");
    ASSERT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures[0].texts, (std::vector<std::string>{"skin.jpg", "skin jpeg"}));
    EXPECT_EQ(textures[1].texts, (std::vector<std::string>{"eyes.png", "eyes png"}));
    EXPECT_EQ(textures[2].texts, (std::vector<std::string>{"maps.jpg/detail.png", "detail png"}));
    EXPECT_TRUE(manager.isLoaded(&def));
    // Loading a loaded definition again succeeds without the engine, so the count stays at the two
    // attempts above.
    EXPECT_TRUE(manager.loadEncryptedObject(&def, kKey));
    EXPECT_EQ(engine.count("load3DObject:memory"), 2);
}

// The missing model file, the overlong key and the null key must each be refused before the engine
// is asked, which is why the load count is still 0 after them. Only the last case gets as far as
// the engine.
TEST_F(ManagerTest, KeyedPackageFailures) {
    // No model file.
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.loadEncryptedObject(&def, kKey));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Can't load 3DO"), std::string::npos);
    EXPECT_EQ(engine.count("load3DObject:memory"), 0);

    // A key longer than 259 characters is refused, not cut.
    protectKeyed("Neutral.dxv", "model");
    // One character above the limit, the shortest key that must be refused.
    std::string longKey(260, 'k');
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.loadEncryptedObject(&def, longKey.c_str()));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[Error]"), std::string::npos);
    EXPECT_FALSE(manager.loadEncryptedObject(&def, nullptr));
    EXPECT_EQ(engine.count("load3DObject:memory"), 0);

    // Both attempts refused by the engine.
    engine.setFailing("load3DObject:memory");
    // Neutral.dxv is in place by now and the key fits, so this false comes from the engine's
    // refusal.
    EXPECT_FALSE(manager.loadEncryptedObject(&def, kKey));
    EXPECT_FALSE(manager.isLoaded(&def));
}

// Each load can be undone once: unloadObject gives false before the load, true after it and false
// again. The handle is read before the unload, so it can be compared with the one the engine is
// told to free.
TEST_F(ManagerTest, UnloadAndDuplicateBookkeeping) {
    EXPECT_FALSE(manager.unloadObject(&def));
    ASSERT_TRUE(manager.loadObject(&def));
    void* handle = manager.getObjectHandle(&def);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(manager.unloadObject(&def));
    auto unloads = engine.callsOf("unload3DObject");
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0].handles[0], handle);
    EXPECT_FALSE(manager.unloadObject(&def));
    EXPECT_FALSE(manager.isLoaded(&def));
}

// isInitialized follows the latest call of initialize, not the first success: an E_FAIL after a
// good start turns it back to false.
TEST_F(ManagerTest, InitializeReportsTheEngineResult) {
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_TRUE(manager.initialize());
    engine.setResult("initialize", static_cast<long long>(E_FAIL));
    EXPECT_FALSE(manager.initialize());
    EXPECT_FALSE(manager.isInitialized());
}

// createView returns null for a null scene and when the engine refuses. releaseView takes the
// pointer by reference: success sets the caller's variable to null, while a refusal leaves it as
// it was.
TEST_F(ManagerTest, ViewsAreMadeAndReleasedByTheirOwnManagerOnly) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(manager.createView(nullptr, "v", 25, nullptr), nullptr);
    EXPECT_NE(
        ::testing::internal::GetCapturedStdout().find("[Debug] [GFXViewManager::createView] pScene is null"),
        std::string::npos);
    engine.failNext("createView", 1);
    EXPECT_EQ(manager.createView(&scene, "v", 25, nullptr), nullptr);

    GFXView* view = manager.createView(&scene, "v", 25, nullptr);
    ASSERT_NE(view, nullptr);
    void* handle = view->getViewHandle();
    FakeEngine otherEngine;
    GFXViewManager other(&otherEngine);
    // A copy is handed to the other manager, so that a wrongful release could not null the pointer
    // the rest of the test needs.
    GFXView* same = view;
    EXPECT_FALSE(other.releaseView(same));
    EXPECT_EQ(same, view);
    EXPECT_EQ(otherEngine.count("destroyView"), 0);

    EXPECT_TRUE(manager.releaseView(view));
    EXPECT_EQ(view, nullptr);
    auto destroyed = engine.callsOf("destroyView");
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].handles[0], handle);
    // view is null since the release above, so this covers a null pointer as well.
    EXPECT_FALSE(manager.releaseView(view));
}

// Views 0 and 2 run and view 1 does not, and the same pattern must hold after the resize. The
// whole list of calls is compared: the new size first, then a single device reset for all three
// views.
TEST_F(ManagerTest, ResizeRestartsExactlyTheViewsThatRan) {
    GFXView* views[3];
    for (auto& v : views) v = manager.createView(&scene, "v", 0, nullptr);
    ASSERT_TRUE(views[0]->startRender());
    ASSERT_TRUE(views[2]->startRender());
    // Drops the calls that made and started the views, which the full comparison below would
    // otherwise include.
    engine.clearCalls();
    EXPECT_TRUE(manager.setSizeOfViewsBackBuffer(640, 480));
    EXPECT_TRUE(views[0]->isRunning());
    EXPECT_FALSE(views[1]->isRunning());
    EXPECT_TRUE(views[2]->isRunning());
    EXPECT_EQ(engine.slotNames(), (std::vector<std::string>{"setsizeofBackBuffer", "resetDevice"}));
    EXPECT_EQ(engine.callsOf("setsizeofBackBuffer")[0].numbers, (std::vector<double>{640, 480}));
    for (auto& v : views) EXPECT_TRUE(manager.releaseView(v));
}

// refresh first asks whether the device needs a reset and stops there if it does not. Otherwise it
// resets, and changeStateforDevice with 0 follows only if the reset succeeded; after E_FAIL the
// round ends. The view goes on running in either case.
TEST_F(ManagerTest, RefreshResetsOnlyWhenTheDeviceNeedsIt) {
    GFXView* view = manager.createView(&scene, "v", 0, nullptr);
    ASSERT_TRUE(view->startRender());
    engine.clearCalls();
    manager.refresh();
    EXPECT_EQ(engine.slotNames(), (std::vector<std::string>{"checkDeviceNeedReset"}));
    EXPECT_FALSE(manager.isNeedToRefresh());

    struct Row {
        long long resetResult;
        std::vector<std::string> calls;
    } rows[] = {
        {0, {"checkDeviceNeedReset", "resetDevice", "changeStateforDevice"}},
        {static_cast<long long>(E_FAIL), {"checkDeviceNeedReset", "resetDevice"}},
    };
    // Stays set for both rows, so the failed reset is also tried on a device that needs one.
    engine.setNeedReset(true);
    for (const Row& row : rows) {
        engine.clearCalls();
        engine.setResult("resetDevice", row.resetResult);
        manager.refresh();
        EXPECT_EQ(engine.slotNames(), row.calls);
        for (const EngineCall& call : engine.callsOf("changeStateforDevice")) EXPECT_EQ(call.numbers[0], 0);
        EXPECT_TRUE(view->isRunning());
    }
    EXPECT_TRUE(manager.releaseView(view));
}

// The table is static: setGraphicPaths changes it without a manager, and constructing any manager
// writes the defaults again. The test stores "Elsewhere", reads it back and then builds a second
// manager to see "Avatars" return.
TEST_F(ManagerTest, GraphicPathsAreOneTableResetByEveryManager) {
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    // 1300 is 5 times 260, one fixed field for each of the five paths read below, with no padding
    // between them.
    static_assert(sizeof(paths) == 1300);
    GFXViewManager::getGraphicPaths(&paths);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The default root is the working directory of the process; the other four defaults are
    // relative.
    EXPECT_STREQ(paths.szRootPath, cwd);
    EXPECT_STREQ(paths.szAvatarsPath, "Avatars");
    EXPECT_STREQ(paths.szScenesPath, "Scenes");
    EXPECT_STREQ(paths.szSmileysPath, "Smileys");
    EXPECT_STREQ(paths.szMyFacesPath, "MyGraphics\\MyFaces");

    std::strcpy(paths.szAvatarsPath, "Elsewhere");
    GFXViewManager::setGraphicPaths(paths);
    // A null target must be accepted and change nothing, as the next read shows.
    GFXViewManager::getGraphicPaths(nullptr);
    GFXViewManager::ST_GRAPHIC_PATHS read{};
    GFXViewManager::getGraphicPaths(&read);
    EXPECT_STREQ(read.szAvatarsPath, "Elsewhere");

    FakeEngine second;
    GFXViewManager secondManager(&second);
    GFXViewManager::getGraphicPaths(&read);
    EXPECT_STREQ(read.szAvatarsPath, "Avatars");

    // A field without its terminating zero is read within its 260 bytes.
    std::memset(read.szScenesPath, 'S', sizeof read.szScenesPath);
    // memset has overwritten the terminating zero, so an ordinary C string read would run past the
    // field. fieldText is given the size and stops there.
    EXPECT_EQ(gfx::fieldText(read.szScenesPath, sizeof read.szScenesPath), std::string(260, 'S'));
}

// With true as its second argument fileExists also wants content, so "empty" passes with false and
// fails with true. A folder does not count as a file. getFileSize gives 0 for a missing file, so a
// 0 alone does not prove that the file is there.
TEST(SharedFunctions, FileTestsAndLogLines) {
    std::string dir = gfxtest::makeTempDir("shared");
    writeBytes(dir + "/empty", "");
    writeBytes(dir + "/full", "12345");
    EXPECT_TRUE(fileExists((dir + "/empty").c_str(), false));
    EXPECT_FALSE(fileExists((dir + "/empty").c_str(), true));
    EXPECT_TRUE(fileExists((dir + "/full").c_str(), true));
    EXPECT_FALSE(fileExists((dir + "/none").c_str(), false));
    EXPECT_FALSE(fileExists(dir.c_str(), false));
    EXPECT_EQ(getFileSize((dir + "/full").c_str()), 5u);
    EXPECT_EQ(getFileSize((dir + "/none").c_str()), 0u);
    gfxtest::removeTree(dir);

    ::testing::internal::CaptureStdout();
    logDebug("value %d", 7);
    // Of 2000 characters 1023 are printed. The limit applies to the message without its "[Error] "
    // prefix, and the newline is still added after the cut.
    logError("%s", std::string(2000, 'x').c_str());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Debug] value 7\n[Error] " + std::string(1023, 'x') + "\n");
}

}  // namespace
