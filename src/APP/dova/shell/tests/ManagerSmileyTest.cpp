// The scene's smileys over the recording engine: collections from every account
// folder, one handle per smiley, start, stop and restart, thumbnails.
#include <gtest/gtest.h>

#include <filesystem>

#include "ManagerTestSupport.h"
#include "support/ContentFixture.h"
#include "ui/WindowFrame.h"

using dova::test::FixtureScene;
using dova::test::FixtureSmiley;
using managertest::FakeMainWindow;
using managertest::ManagerTest;

namespace {

// Sets up two account folders with the collections SetA and SetB in each, two smileys per
// collection, and loads a scene that refers to both sets. That makes 2 * 2 * 2 = 8 smileys, whose
// names tell the account, the set and the position, such as first-SetA-one.
class ManagerSmileys : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        useFakeEngine();
        window = dova::ui::createHeadlessWindow(320, 240);
        std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.path().c_str());
        std::snprintf(paths.szAvatarsPath, sizeof paths.szAvatarsPath, "Avatars");
        std::snprintf(paths.szSmileysPath, sizeof paths.szSmileysPath, "Smileys");
        ASSERT_TRUE(dova::test::writeAvatarFolder(root.file("Avatars/Head"), DOVA_XFIXTURES));
        for (const char* account : {"first", "second"}) {
            for (const char* set : {"SetA", "SetB"}) {
                const std::string prefix = std::string(account) + "-" + set + "-";
                // The first smiley of a collection keeps the fixture's defaults, and the second is
                // in the group STANDARD with its own thumbnail std.png. The group and thumbnail
                // tests depend on this difference.
                ASSERT_TRUE(dova::test::writeSmileysFolder(
                    root.file(std::string("Smileys/") + account + "/" + set), set,
                    {{prefix + "one"}, {prefix + "two", "STANDARD", "Fun", "std.png"}}));
            }
        }
        FixtureScene spec;
        spec.objects = {{"Avatar", "Head", true}};
        spec.viewObjects = {{"Avatar", ""}};
        // The scene names the sets without an account; the account folders come from
        // setSmileyFolders.
        spec.smileySources = {"SetA", "SetB"};
        ASSERT_TRUE(dova::test::writeSceneFolder(root.file("Scenes/Fun"), spec));
        manager = std::make_unique<CTessimondManager>();
        manager->setMainWindow(&mainWindow);
        // Has to come before loadScene, which reads the collections from these folders. Their
        // order here decides the order of the smileys in the list.
        manager->setSmileyFolders({"first", "second"});
        testing::internal::CaptureStdout();
        ASSERT_TRUE(manager->initialize());
        const std::string file = root.file("Scenes/Fun/Scene.xml");
        ASSERT_TRUE(manager->loadScene(std::wstring(file.begin(), file.end()), window, &paths));
        out = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        // The manager is destroyed while the window that its scene was loaded on still exists.
        manager.reset();
        testing::internal::GetCapturedStdout();
        dova::ui::destroyWindow(window);
        ManagerTest::TearDown();
    }
    // The index runs over the smileys of all collections and is the same one used for
    // getSmileyHandles. The list is read anew on each call, so after reloadSmileys the result
    // follows the new list.
    PSmileys::PSmiley* smiley(int i) { return (*manager->getSmileyList())[i]; }

    HWND window = nullptr;
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    FakeMainWindow mainWindow;
    std::unique_ptr<CTessimondManager> manager;
    std::string out;
};

}  // namespace

// The references form the outer order and the account folders the inner one: SetA from first and
// second, then SetB from first and second. So first-SetB-one has index 4, after the four smileys
// of SetA.
TEST_F(ManagerSmileys, EveryReferenceIsReadFromEveryFolderInOrder) {
    auto* collections = manager->getSmileysList();
    ASSERT_EQ(collections->GetSize(), 4) << out;
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < manager->getSmileyList()->GetSize(); ++i)
        names.push_back(std::string(smiley(static_cast<int>(i))->getName()));
    EXPECT_EQ(names, (std::vector<std::string>{"first-SetA-one", "first-SetA-two", "second-SetA-one",
                                               "second-SetA-two", "first-SetB-one", "first-SetB-two",
                                               "second-SetB-one", "second-SetB-two"}));
    // There is one slot per listed smiley, and a slot stays null until its smiley is started.
    EXPECT_EQ(manager->getSmileyHandles().size(), 8u);
    for (CSmiley* handle : manager->getSmileyHandles()) EXPECT_EQ(handle, nullptr);

    // A folder without the collection is logged and skipped: no fault, so no error line; a damaged
    // collection is an error.
    std::filesystem::remove_all(root.file("Smileys/second/SetB"));
    // One of the four collections is gone, so 3 collections and 3 * 2 = 6 handles remain. The
    // reload still reports success, and the level in front of the log line tells a missing folder
    // from a damaged file.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->reloadSmileys());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(manager->getSmileysList()->GetSize(), 3);
    EXPECT_NE(log.find("[Debug] [CTessimondManager] Loaded Smileys ["), std::string::npos) << log;
    EXPECT_EQ(log.find("[Error] [CTessimondManager] Loaded Smileys ["), std::string::npos) << log;
    EXPECT_EQ(manager->getSmileyHandles().size(), 6u);
    std::filesystem::create_directories(root.file("Smileys/second/SetB"));
    // The file now exists but is empty, so it cannot be parsed. This is logged as an error, the
    // collection stays out of the list, and the reload still returns true.
    root.write("Smileys/second/SetB/Smileys.xml", "");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->reloadSmileys());
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(manager->getSmileysList()->GetSize(), 3);
    EXPECT_NE(log.find("[Error] [CTessimondManager] Loaded Smileys ["), std::string::npos) << log;
}

TEST_F(ManagerSmileys, StartTwiceKeepsOneHandleAndStopReleasesIt) {
    PSmileys::PSmiley* s = smiley(0);
    // The capture covers the starts and stops up to the log check below, because the line written
    // for the smiley that was never started is looked for there.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manager->startSmiley(s));
    CSmiley* handle = manager->getSmileyHandles()[0];
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(manager->isSmileyRunning(s));
    // Starting a running smiley succeeds and reuses its handle. A new handle in the slot would
    // leave the old one without an owner in this list.
    ASSERT_TRUE(manager->startSmiley(s));
    EXPECT_EQ(manager->getSmileyHandles()[0], handle);

    EXPECT_TRUE(manager->stopSmiley(s));
    EXPECT_EQ(manager->getSmileyHandles()[0], nullptr);
    EXPECT_FALSE(manager->isSmileyRunning(s));
    // Stopping what never started only writes the debug line.
    EXPECT_TRUE(manager->stopSmiley(smiley(1)));
    ASSERT_TRUE(manager->startSmiley(s));
    EXPECT_NE(manager->getSmileyHandles()[0], nullptr);

    // Stop-all keeps the handles; a group stop releases them.
    manager->stopAllSmileys();
    EXPECT_NE(manager->getSmileyHandles()[0], nullptr);
    EXPECT_FALSE(manager->isSmileyRunning(s));
    ASSERT_TRUE(manager->startSmiley(s));
    EXPECT_TRUE(manager->stopSmileysOfGroup("ACCESSORY"));
    EXPECT_EQ(manager->getSmileyHandles()[0], nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Stop to play smiley first-SetA-two"), std::string::npos);

    // A definition the manager does not list is refused.
    PSmileys::PSmiley stranger;
    EXPECT_FALSE(manager->startSmiley(&stranger));
    EXPECT_FALSE(manager->stopSmiley(&stranger));
    EXPECT_FALSE(manager->isSmileyRunning(&stranger));
}

TEST_F(ManagerSmileys, ThumbnailPaths) {
    PSmileys::PSmiley* plain = smiley(4);     // first-SetB-one, group ACCESSORY
    PSmileys::PSmiley* standard = smiley(1);  // first-SetA-two, group STANDARD
    // Index 2 is SetB of the account first, because both SetA collections come before it. It is
    // the collection that the smiley at index 4 belongs to.
    const std::string folder = std::string((*manager->getSmileysList())[2]->getFolderPath());
    // Three places are possible: an ACCESSORY smiley has its thumbnail in the folder of its
    // collection, a STANDARD one in the shared image folder, and the category "my accessories"
    // moves the latter to the personal folder.
    EXPECT_EQ(manager->getSmileyThumbnailPath(plain), folder + "\\thumb.png");
    EXPECT_EQ(manager->getSmileyThumbnailPath(standard), "Images\\Smiley\\std.png");
    standard->setCategory("my accessories");
    EXPECT_EQ(manager->getSmileyThumbnailPath(standard), "MyGraphics\\My_Smileys\\std.png");
    PSmileys::PSmiley stranger;
    EXPECT_EQ(manager->getSmileyThumbnailPath(&stranger), "");
    // A thumbnail name that climbs out of the collection folder gives an empty path, the same
    // answer as for a smiley that is not listed.
    plain->setThumbnail("../../../etc/passwd");
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager->getSmileyThumbnailPath(plain), "");
    testing::internal::GetCapturedStdout();
}

// Files are added from the least to the most preferred kind: png wins over bmp, and jpg then wins
// over png. A folder without a thumbnail gives an empty string.
TEST_F(ManagerSmileys, FindThumbnailPrefersTheEarlierKind) {
    root.write("thumbs/thumbnail.bmp", "");
    std::filesystem::create_directories(root.file("thumbs"));
    root.write("thumbs/thumbnail.bmp", "b");
    root.write("thumbs/thumbnail.png", "p");
    const std::string folder = root.file("thumbs");
    const std::wstring wide(folder.begin(), folder.end());
    EXPECT_EQ(CTessimondManager::findThumbnail(wide), wide + L"\\thumbnail.png");
    root.write("thumbs/thumbnail.jpg", "j");
    EXPECT_EQ(CTessimondManager::findThumbnail(wide), wide + L"\\thumbnail.jpg");
    const std::string empty = root.file("Scenes");
    EXPECT_EQ(CTessimondManager::findThumbnail(std::wstring(empty.begin(), empty.end())), L"");
}

// The middle name belongs to a smiley that is listed in this fixture, and the answer is still
// false. So hasSmiley does not look in the scene's smileys, and saving a combined accessory is
// refused for these names as well.
TEST_F(ManagerSmileys, PersonalAccessoriesAreNeverThere) {
    for (const char* name : {"", "first-SetA-one", "anything"}) {
        EXPECT_FALSE(manager->hasSmiley(name));
        EXPECT_FALSE(manager->saveCombined3DAccessory(name));
    }
}
