// Face accessories on the recording engine with scripted movie players: play types,
// pause, keyed movies, face placement, and the view's accessory list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsTestSupport.h"
#include "base/Path.h"
#include "dvcrypt/DVCrypto.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "support/FakeEngine.h"
#include "support/FakeGraphicAccessory.h"
#include "ui/WindowFrame.h"

namespace fs = std::filesystem;
using dova::test::FakeEngine;
using dova::test::fakeFrameByte;
using dova::test::FakeGraphicAccessory;
using dova::test::FakeMovieScript;
using PAccessory = GFXAccessory::PAccessory;

namespace {

// Polls for at most five seconds.
bool waitUntil(const std::function<bool()>& done) {
    // 500 rounds of 10 ms make the five seconds; the check after the loop counts what the last
    // sleep brought.
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Lists files and folders at any depth by their path relative to dir, so that a folder can be
// compared before and after a step.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(e.path().lexically_relative(dir).string());
    return out;
}

// Gives the tests a 320x240 headless window, a manager on a recording engine, one view named
// "main" and two small files to open. The files hold plain text, since the scripted players decide
// size, frame count and failure. Members are destroyed in reverse order, so accessories go before
// definitions, and the manager goes before the engine it borrows.
class AccessoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = gfxtest::makeTempDir("acc");
        window = dova::ui::createHeadlessWindow(320, 240);
        view = manager.createView(&scene, "main", 25, window);
        ASSERT_NE(view, nullptr);
        gfxtest::writeBytes(dir + "/movie.swf", "movie bytes");
        gfxtest::writeBytes(dir + "/pic.png", "picture bytes");
    }
    void TearDown() override {
        // The view lets its accessories go before they are deleted.
        if (view) manager.releaseView(view);
        accessories.clear();
        dova::ui::destroyWindow(window);
        gfxtest::removeTree(dir);
    }

    PAccessory* def(const char* type, const char* source, int width = 64, int height = 48,
                    const char* layer = "FOREGROUND") {
        // The definition is held by unique_ptr, so the returned pointer stays valid while the
        // vector grows.
        defs.push_back(std::make_unique<PAccessory>());
        PAccessory* d = defs.back().get();
        d->setName("acc");
        d->setType(type);
        d->setSource(source);
        d->getSize()->setWidth(width);
        d->getSize()->setHeight(height);
        d->getMode()->setLayer(layer);
        return d;
    }
    GFXAccessory* make(PAccessory* d, int playType) {
        accessories.push_back(std::make_unique<GFXAccessory>(dir.c_str(), d, playType));
        return accessories.back().get();
    }
    // initialize, then a wait until a movie's open (on the accessory's thread) has ended.
    bool initialized(GFXAccessory* a) {
        // A movie's initialize returns before its file is open, so the wait is needed before a
        // test looks at the player.
        return a->initialize() && waitUntil([a] { return !a->isOpening(); });
    }
    // Null while the accessory is in no view, since the sprite comes with the view and goes with
    // it.
    const void* spriteOf(GFXAccessory* a) { return a->getSprite() ? a->getSprite()->getHandle() : nullptr; }
    std::vector<unsigned char> pixelsOf(GFXAccessory* a) { return engine.spritePixels(spriteOf(a)); }
    bool called(const std::string& call) {
        for (const auto& c : fake->calls())
            if (c == call) return true;
        return false;
    }

    // A fresh set of scripted players; the accessories of the old set must be closed.
    FakeGraphicAccessory& renew() {
        // The old set is destroyed before the new one is built, so two never exist side by side.
        fake.reset();
        fake = std::make_unique<FakeGraphicAccessory>();
        return *fake;
    }

    // Declared first and so destroyed last, after any accessory that may still hold one of its
    // players.
    std::unique_ptr<FakeGraphicAccessory> fake = std::make_unique<FakeGraphicAccessory>();
    FakeEngine engine;
    GFXViewManager manager{&engine};
    PScene scene;
    HWND window = nullptr;
    GFXView* view = nullptr;
    std::string dir;
    std::vector<std::unique_ptr<PAccessory>> defs;
    // Declared last: accessories go before their definitions.
    std::vector<std::unique_ptr<GFXAccessory>> accessories;
};

}  // namespace

// Takes one movie file through the three play types in turn. The fake is not renewed between them,
// so framesAsked keeps growing and the later parts count on the frames of the earlier ones.
TEST_F(AccessoryTest, MoviePlayTypes) {
    ASSERT_TRUE(view->startRender());
    fake->setDefault(FakeMovieScript{64, 48, 4, false, false});

    // Play type 1: opened by initialize, drawn only on draw.
    GFXAccessory* manual = make(def("flash", "movie.swf"), GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(manual));
    manual->setLoop(true);
    manual->setSoundMute(true);
    EXPECT_FALSE(manual->isPlaying());
    // Loop and mute were set above, yet no player has been called: the settings wait for the movie
    // to open.
    EXPECT_TRUE(fake->calls().empty());
    ASSERT_TRUE(initialized(manual));
    // The mute and loop asked before the movie opened reach it before any frame.
    EXPECT_EQ(fake->calls(),
              (std::vector<std::string>{"CreateFlash " + dova::resolvePath(dir + "/movie.swf") + " 64x48",
                                        "GetFlashInfo", "SetSoundMute 1", "SetLoop 1"}));
    manual->setLoop(false);
    manual->setSoundMute(false);
    EXPECT_TRUE(called("SetLoop 0"));
    EXPECT_TRUE(called("SetSoundMute 0"));
    EXPECT_TRUE(manual->isPlaying());
    EXPECT_EQ(manual->getAccessoryType(), GFXAccessory::ACC_FLASH);
    EXPECT_EQ(manual->getTotalFrame(), 4);
    EXPECT_TRUE(called("CreateFlash " + dova::resolvePath(dir + "/movie.swf") + " 64x48"));
    // Time enough for a worker to draw, had one been started; a manual accessory must have asked
    // for no frame.
    pause(100);
    EXPECT_TRUE(fake->framesAsked().empty());
    EXPECT_TRUE(manual->draw(2));
    EXPECT_EQ(fake->framesAsked(), std::vector<int>{2});
    // The fake fills a whole frame with one byte value per frame number, so 64 * 48 * 4 = 12288
    // equal bytes prove which frame reached the sprite.
    EXPECT_EQ(pixelsOf(manual), std::vector<unsigned char>(64 * 48 * 4, fakeFrameByte(2)));
    unsigned char* current = nullptr;
    EXPECT_EQ(manual->getBuffer(current), 64 * 48 * 4);
    EXPECT_EQ(current[0], fakeFrameByte(2));
    // Frame 3 is the last of four, and setLoop(false) was called above, so drawing it ends the
    // playing state.
    EXPECT_TRUE(manual->draw(3));  // the last frame of a movie that does not loop
    EXPECT_FALSE(manual->isPlaying());
    EXPECT_TRUE(manual->uninitialize());
    // A second uninitialize finds nothing to close and says so with false.
    EXPECT_FALSE(manual->uninitialize());
    EXPECT_EQ(fake->openHandles(), 0);

    // Play type 2: frames 0..9 once, then the worker closes the movie by itself.
    fake->setDefault(FakeMovieScript{64, 48, 10, false, false});
    GFXAccessory* once = make(def("FLASH", "movie.swf"), GFXAccessory::PLAY_AUTO_ONCE);
    ASSERT_TRUE(view->addGFXAccessory(once));
    ASSERT_TRUE(initialized(once));
    // No test code closes the movie here: the count reaches 0 because the worker closes it after
    // the last frame.
    ASSERT_TRUE(waitUntil([&] { return fake->openHandles() == 0; }));
    // The leading 2 and 3 are the manual draws from the first part, followed by the ten frames of
    // this movie: twelve entries in all.
    EXPECT_EQ(fake->framesAsked(), (std::vector<int>{2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(pixelsOf(once), std::vector<unsigned char>(64 * 48 * 4, fakeFrameByte(9)));
    EXPECT_FALSE(once->isPlaying());
    // The accessory still counts as initialised after its movie has closed itself, so this returns
    // true.
    EXPECT_TRUE(once->uninitialize());

    // Play type 0: wraps to frame 0 until stopped.
    fake->setDefault(FakeMovieScript{64, 48, 3, false, false});
    GFXAccessory* loop = make(def("Flash", "movie.swf"), GFXAccessory::PLAY_AUTO_LOOP);
    ASSERT_TRUE(view->addGFXAccessory(loop));
    ASSERT_TRUE(initialized(loop));
    // Twelve frames are left from the two parts before, and seven more show a three-frame movie
    // wrapping twice.
    ASSERT_TRUE(waitUntil([&] { return fake->framesAsked().size() >= 12 + 7; }));
    ASSERT_TRUE(loop->uninitialize());
    std::vector<int> asked = fake->framesAsked();
    asked.erase(asked.begin(), asked.begin() + 12);
    // The worker may have drawn more than seven frames before it was stopped; the surplus is cut
    // so that the comparison has a fixed length.
    asked.resize(7);
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(fake->openHandles(), 0);
    EXPECT_EQ(fake->liveWrappers(), 0);
    EXPECT_TRUE(view->stopRender());
}

// Shows how the frame count of an image, together with the play type, decides what is drawn. Each
// row gets a fresh fake, so its frame list starts empty.
TEST_F(AccessoryTest, ImagesByFrameCount) {
    ASSERT_TRUE(view->startRender());
    struct Row {
        int frames, playType;
        // The frames expected in order; an empty list means that nothing may be drawn at all.
        std::vector<int> drawn;
    } rows[] = {
        {1, GFXAccessory::PLAY_AUTO_LOOP, {0}},  // drawn once by initialize, no worker
        {1, GFXAccessory::PLAY_AUTO_ONCE, {0}}, {3, GFXAccessory::PLAY_AUTO_ONCE, {0, 1, 2}},
        {0, GFXAccessory::PLAY_AUTO_LOOP, {}},  {5, GFXAccessory::PLAY_MANUAL, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.frames) + " frames, play type " + std::to_string(r.playType));
        FakeGraphicAccessory& scoped = renew();
        scoped.setDefault(FakeMovieScript{40, 30, r.frames, false, false});
        PAccessory* d = def("image", "pic.png", 40, 30);
        GFXAccessory* a = make(d, r.playType);
        ASSERT_TRUE(view->addGFXAccessory(a));
        ASSERT_TRUE(initialized(a));
        EXPECT_EQ(a->getAccessoryType(), GFXAccessory::ACC_IMAGE);
        // Several frames come from a worker and need a wait. A single frame has been drawn by the
        // time initialized returns.
        if (r.drawn.size() > 1) {
            ASSERT_TRUE(waitUntil([&] { return scoped.framesAsked().size() >= r.drawn.size(); }));
        }
        // Leaves time for frames too many, so the exact comparison below also catches a worker
        // that should not run or does not stop.
        pause(120);
        EXPECT_EQ(scoped.framesAsked(), r.drawn);
        EXPECT_EQ(d->getSize()->getWidth(), 40);
        if (!r.drawn.empty()) {
            // The last frame drawn stays on the sprite: for three frames that is the byte of frame
            // 2, over 40 * 30 * 4 = 4800 bytes.
            EXPECT_EQ(pixelsOf(a), std::vector<unsigned char>(40 * 30 * 4, fakeFrameByte(r.drawn.back())));
        }
        EXPECT_TRUE(a->uninitialize());
        // The accessory leaves the view before the next round replaces the fake.
        EXPECT_TRUE(view->removeGFXAccessory(a));
        EXPECT_EQ(scoped.openHandles(), 0);
    }
    // The definition takes the image's own size.
    FakeGraphicAccessory& scoped = renew();
    scoped.setDefault(FakeMovieScript{40, 30, 1, false, false});
    // Asks for 7x9 while the script says 40x30. The accessory is in no view, so the size is taken
    // over by initialize alone.
    PAccessory* d = def("IMAGE", "pic.png", 7, 9);
    GFXAccessory* a = make(d, GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(initialized(a));
    EXPECT_EQ(d->getSize()->getWidth(), 40);
    EXPECT_EQ(d->getSize()->getHeight(), 30);
    EXPECT_TRUE(view->stopRender());
}

TEST_F(AccessoryTest, PauseKeepsThePlace) {
    ASSERT_TRUE(view->startRender());
    // A thousand frames, so the movie does not wrap to 0 while the test compares neighbouring
    // frame numbers.
    fake->setDefault(FakeMovieScript{64, 48, 1000, false, false});
    GFXAccessory* a = make(def("FLASH", "movie.swf"), GFXAccessory::PLAY_AUTO_LOOP);
    ASSERT_TRUE(view->addGFXAccessory(a));
    ASSERT_TRUE(initialized(a));
    ASSERT_TRUE(waitUntil([&] { return fake->framesAsked().size() >= 3; }));
    a->pausePlayAuto(true);
    pause(80);  // a step under way finishes
    // Taken after the short wait, so a frame that was already being drawn when the pause came is
    // part of the list.
    const std::vector<int> before = fake->framesAsked();
    pause(150);
    EXPECT_EQ(fake->framesAsked(), before);
    a->pausePlayAuto(false);
    ASSERT_TRUE(waitUntil([&] { return fake->framesAsked().size() > before.size(); }));
    // The first frame after the pause follows the last one before it: if the list ended with 4,
    // the next entry must be 5, neither a restart at 0 nor a jump over the paused time.
    EXPECT_EQ(fake->framesAsked()[before.size()], before.back() + 1);
    EXPECT_TRUE(a->uninitialize());
    EXPECT_TRUE(view->stopRender());
}

// Separates two kinds of failure: initialize itself returns false, or it returns true and
// openFailed reports later that the movie did not open.
TEST_F(AccessoryTest, InitializeResults) {
    FakeMovieScript broken{64, 48, 10, true, false};
    // This script applies to the one file name; other files keep the default.
    fake->script("broken.swf", broken);
    gfxtest::writeBytes(dir + "/broken.swf", "x");
    // The accessory type is expected even where the open fails. An unknown type text gives
    // ACC_NONE and a failed initialize.
    struct Row {
        const char* type;
        const char* source;
        int playType;
        bool result;
        bool openFails;  // a movie's open, on the accessory's thread, ends without a movie
        GFXAccessory::ACC_TYPE accType;
    } rows[] = {
        {"FLASH", "movie.swf", 1, true, false, GFXAccessory::ACC_FLASH},
        {"FLASH", "missing.swf", 1, true, true, GFXAccessory::ACC_FLASH},
        // A movie that does not open is reported for self-playing accessories too.
        {"FLASH", "missing.swf", 0, true, true, GFXAccessory::ACC_FLASH},
        {"FLASH", "broken.swf", 2, true, true, GFXAccessory::ACC_FLASH},
        {"IMAGE", "missing.png", 0, false, false, GFXAccessory::ACC_IMAGE},
        {"image_sprite", "pic.png", 0, true, false, GFXAccessory::ACC_IMAGE_SPRITE},
        {"VIDEO", "movie.swf", 0, false, false, GFXAccessory::ACC_NONE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.source + " " + std::to_string(r.playType));
        GFXAccessory* a = make(def(r.type, r.source), r.playType);
        EXPECT_EQ(a->initialize(), r.result);
        EXPECT_EQ(a->isInited(), r.result);
        // Where initialize failed nothing is opening, so this returns at once.
        ASSERT_TRUE(waitUntil([a] { return !a->isOpening(); }));
        EXPECT_EQ(a->openFailed(), r.openFails);
        EXPECT_EQ(a->getAccessoryType(), r.accType);
        // uninitialize succeeds exactly where initialize did, so a movie that failed to open must
        // still be uninitialised.
        EXPECT_EQ(a->uninitialize(), r.result);
    }
    GFXAccessory noDefinition(dir.c_str(), nullptr, 0);
    EXPECT_FALSE(noDefinition.initialize());

    // A second initialize changes nothing.
    GFXAccessory* a = make(def("FLASH", "movie.swf"), GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(initialized(a));
    // The calls and handles before the second initialize, to show that it neither reaches a player
    // nor opens another handle.
    const auto calls = fake->calls();
    const int handles = fake->openHandles();
    EXPECT_FALSE(a->initialize());
    EXPECT_EQ(fake->calls(), calls);
    EXPECT_EQ(fake->openHandles(), handles);
    EXPECT_TRUE(a->isInited());
    // Once uninitialised it opens again.
    EXPECT_TRUE(a->uninitialize());
    EXPECT_TRUE(initialized(a));
    // Equal to the count before, so closing and opening again leaks no handle.
    EXPECT_EQ(fake->openHandles(), handles);
}

// Follows a keyed movie from its package to the player. The player must see the plain bytes in a
// private folder, that copy must be gone afterwards, and the content folder must stay as it was.
TEST_F(AccessoryTest, KeyedMoviesAreDecryptedPrivatelyAndOnlyThePlainCopyGoes) {
    const char* key = "movie key";
    const std::string plain = "the plain movie";
    const std::string content = dir + "/content";
    const std::string decrypt = dir + "/decrypted";
    const std::string tmp = dir + "/tmp";
    // A folder that itself ends in ".swf", to show that the package name is derived from the file
    // name alone.
    fs::create_directories(content + "/old.swf");
    fs::create_directories(decrypt);
    fs::create_directories(tmp);
    gfxtest::writeBytes(dir + "/plain", plain);
    CDVCrypto crypto;
    // Encrypts the same plain file to the given path, so the expected content is the same for all
    // rows.
    auto package = [&](const std::string& path) {
        ASSERT_TRUE(crypto.DoEncryptFile((dir + "/plain").c_str(), path.c_str(),
                                         reinterpret_cast<const unsigned char*>(key)));
    };
    package(content + "/hat.dxv");
    package(content + "/hat.mov");
    package(content + "/old.swf/cap.dxv");
    const std::string packaged = gfxtest::readBytes(content + "/hat.dxv");
    // Guards the test itself: if encryption changed nothing, the checks below would prove nothing.
    ASSERT_NE(packaged, plain);
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    // Points the temporary folder into the test's own tree, so that files left there can be seen.
    // The old value is put back after the loop.
    setenv("TMPDIR", tmp.c_str(), 1);

    struct Row {
        // "hat.swf" is found as hat.dxv, while "hat.mov" is encrypted under its own name.
        const char* source;
        const char* decryptFolder;
        std::string privateUnder;
    } rows[] = {
        {"hat.swf", decrypt.c_str(), decrypt},
        {"old.swf\\cap.swf", decrypt.c_str(), decrypt},  // only the file name changes
        {"hat.mov", "", tmp},                            // no decrypt folder: the temporary folder
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source);
        FakeGraphicAccessory& scoped = renew();
        const auto before = namesIn(content);
        // Local to the round, so it is closed before renew destroys the fake it uses.
        GFXAccessory a(key, r.decryptFolder, content.c_str(), def("FLASH", r.source),
                       GFXAccessory::PLAY_MANUAL);
        ASSERT_TRUE(initialized(&a));
        const auto opened = scoped.openedContents();
        ASSERT_EQ(opened.size(), 1u);
        const std::string path = opened.begin()->first;
        // rfind with position 0 is a starts-with test; the slash keeps a sibling folder with a
        // longer name from matching.
        EXPECT_EQ(path.rfind(dova::resolvePath(r.privateUnder) + "/", 0), 0u) << path;
        // The fake keeps what it read when the movie was opened, so the content can be compared
        // though the file is gone.
        EXPECT_EQ(opened.begin()->second, plain);
        EXPECT_FALSE(fs::exists(path));
        // Not only the file but also any folder made for it must have been removed.
        EXPECT_TRUE(namesIn(r.privateUnder).empty());
        EXPECT_EQ(namesIn(content), before);
        EXPECT_EQ(gfxtest::readBytes(content + "/hat.dxv"), packaged);
        EXPECT_EQ(gfxtest::readBytes(content + "/hat.mov"), packaged);
    }
    if (oldTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmp.c_str(), 1);

    // Without the key the source is opened as it is; an over-long key opens nothing packaged.
    {
        FakeGraphicAccessory& scoped = renew();
        gfxtest::writeBytes(content + "/plain.swf", plain);
        GFXAccessory a(content.c_str(), def("FLASH", "plain.swf"), GFXAccessory::PLAY_MANUAL);
        ASSERT_TRUE(initialized(&a));
        ASSERT_EQ(scoped.openedContents().size(), 1u);
        // Without a key the player gets the source path itself, with no private copy, and the file
        // must still be there afterwards.
        EXPECT_EQ(scoped.openedContents().begin()->first, dova::resolvePath(content + "/plain.swf"));
        EXPECT_TRUE(fs::exists(content + "/plain.swf"));
    }
    {
        FakeGraphicAccessory& scoped = renew();
        const std::string longKey(300, 'k');
        GFXAccessory a(longKey.c_str(), decrypt.c_str(), content.c_str(), def("FLASH", "hat.swf"),
                       GFXAccessory::PLAY_MANUAL);
        // initialize returns true even with the refused key, because opening happens later; the
        // failure shows in openFailed, and no player has read a file.
        ASSERT_TRUE(initialized(&a));
        EXPECT_TRUE(a.openFailed());
        EXPECT_TRUE(scoped.openedContents().empty());
        EXPECT_EQ(gfxtest::readBytes(content + "/hat.dxv"), packaged);
    }
}

// Checks scale, position and rotation of a face accessory against hand-worked values, first with a
// straight head and no offsets, then with both. The definition is changed between calls, so the
// offsets are read anew at each tracking event.
TEST_F(AccessoryTest, FacePlacement) {
    fake->setDefault(FakeMovieScript{192, 96, 2, false, false});
    PAccessory* d = def("FLASH", "movie.swf", 192, 96);
    d->getOffset()->setScale(0.0f);
    GFXAccessory* a = make(d, GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(initialized(a));
    float mapping[6] = {0, 0, 0, 0, 0, 0};
    // The first two points are the eyes, 64 pixels apart at height 100; the third lies halfway
    // between them at x = 160.
    POINT points[3] = {{128, 100}, {192, 100}, {160, 100}};

    // Not in a view yet: nothing, and the setters only say so.
    engine.clearCalls();
    a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, points, 3);
    testing::internal::CaptureStdout();
    a->setPosition(1, 2, 3);
    a->setRotation(1, 2, 3);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[Debug] [GFXAccessory::setPosition] Please add it into GFXView before calling this function.\n"
        "[Debug] [GFXAccessory::setRotation] Please add it into GFXView before calling this function.\n");
    EXPECT_EQ(engine.calls().size(), 0u);

    ASSERT_TRUE(view->addGFXAccessory(a));
    const void* sprite = spriteOf(a);
    ASSERT_NE(sprite, nullptr);
    engine.clearCalls();
    // Eyes 64 pixels apart on a 320-wide frame, accessory 192 wide, offset scale 0: scale 1.0.
    a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, points, 3);
    auto scale = engine.callsOf("setSpriteScale");
    ASSERT_EQ(scale.size(), 1u);
    EXPECT_EQ(scale[0].handles[0], sprite);
    // All the scale numbers are equal, so the accessory keeps its proportions.
    for (double v : scale[0].numbers) EXPECT_NEAR(v, 1.0, 1e-6);
    // Between the eyes at (160, 100): no camera, so the world point is the perspective point at depth 0.
    auto position = engine.callsOf("setSpritePosition");
    ASSERT_EQ(position.size(), 1u);
    // 159.5 is half of 320 - 1, so pixel 0 maps to -1 and pixel 319 to 1; x = 160 gives about
    // 0.0031. The height is flipped: 1 - 100 / 119.5 is about 0.163, above the centre.
    EXPECT_NEAR(position[0].numbers[0], 160.0 / 159.5 - 1.0, 1e-5);
    EXPECT_NEAR(position[0].numbers[1], 1.0 - 100.0 / 119.5, 1e-5);
    EXPECT_NEAR(position[0].numbers[2], 0.0, 1e-6);
    auto rotation = engine.callsOf("setSpriteRotation");
    ASSERT_EQ(rotation.size(), 1u);
    for (double v : rotation[0].numbers) EXPECT_NEAR(v, 0.0, 1e-6);

    // Offsets and head angles: the offset turns with the head.
    d->getOffset()->setScale(1.0f);  // (1 + 3) / 3: scale 4/3
    d->getOffset()->setX(30.0f);
    d->getOffset()->setY(-15.0f);
    d->getOffset()->setRotation(0.1f);
    // Three different angles, so that a mix-up of the mapping entries 3, 4 and 5 shows in the
    // results.
    const float m3 = 0.2f, m4 = 0.3f, m5 = 0.5f;
    float turned[6] = {0, 0, 0, m3, m4, m5};
    engine.clearCalls();
    a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, turned, 6, nullptr, 0, points, 3);
    const double s = 4.0 / 3.0;
    ASSERT_EQ(engine.callsOf("setSpriteScale").size(), 1u);
    EXPECT_NEAR(engine.callsOf("setSpriteScale")[0].numbers[0], s, 1e-5);
    position = engine.callsOf("setSpritePosition");
    ASSERT_EQ(position.size(), 1u);
    const double wx = 160.0 / 159.5 - 1.0, wy = 1.0 - 100.0 / 119.5;
    // The offset (30, -15) is turned by m5, shortened by the cosine of the other angle and scaled.
    // For x: 30 * 0.8776 - 15 * 0.4794 = 19.14, times cos 0.3 and 4/3 gives 24.38 with the base
    // point added.
    EXPECT_NEAR(position[0].numbers[0], wx + s * std::cos(m4) * (30 * std::cos(m5) - 15 * std::sin(m5)),
                1e-4);
    // For y the turned offset is 30 * 0.4794 + 15 * 0.8776 = 27.55, which is subtracted after cos
    // 0.2 and 4/3, giving about -35.83.
    EXPECT_NEAR(position[0].numbers[1], wy - s * std::cos(m3) * (30 * std::sin(m5) + 15 * std::cos(m5)),
                1e-4);
    rotation = engine.callsOf("setSpriteRotation");
    ASSERT_EQ(rotation.size(), 1u);
    const double deg = 57.295826;
    // The offset rotation 0.1 is added on all three axes, but the head angle m4 is added while m3
    // and m5 are subtracted: about -5.73, 22.92 and -22.92 degrees.
    EXPECT_NEAR(rotation[0].numbers[0], (0.1 - m3) * deg, 1e-3);
    EXPECT_NEAR(rotation[0].numbers[1], (0.1 + m4) * deg, 1e-3);
    EXPECT_NEAR(rotation[0].numbers[2], (0.1 - m5) * deg, 1e-3);

    // Nothing for short mapping arrays, a frame without width, or a missing point array.
    engine.clearCalls();
    // Each of these calls spoils one argument and keeps the others valid, so each check is tested
    // by itself: five mapping values instead of six, width 0, and no points.
    a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 5, nullptr, 0, points, 3);
    a->trackingEvent(nullptr, 0, 0, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, points, 3);
    a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, nullptr, 0);
    a->trackingStatusEvent(nullptr, 0, 320, 240, 24, 1);
    EXPECT_EQ(engine.calls().size(), 0u);

    // An accessory whose movie never opened has no width: no placement.
    GFXAccessory* closed = make(def("FLASH", "missing.swf", 192, 96), GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(closed));
    engine.clearCalls();
    closed->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, points, 3);
    EXPECT_EQ(engine.calls().size(), 0u);
}

// Follows accessories into and out of a view and looks at the engine calls: which sprite list they
// get, what a repeated add does, and what releasing the view takes along.
TEST_F(AccessoryTest, ViewAccessoryList) {
    // A wrong layer text is logged and nothing is added.
    GFXAccessory* middle = make(def("FLASH", "movie.swf", 64, 48, "MIDDLE"), GFXAccessory::PLAY_MANUAL);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(view->addGFXAccessory(middle));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error] GFXView::addGFXAccessory layer is wrong\n");
    EXPECT_FALSE(view->removeGFXAccessory(middle));
    EXPECT_EQ(engine.count("createSprite"), 0);
    EXPECT_FALSE(view->addGFXAccessory(nullptr));
    EXPECT_FALSE(view->removeGFXAccessory(nullptr));

    // The layer text is matched without regard to case. mode is what the accessory reports, list
    // is what GFXView::spriteListOfLayer makes of it: 1 to 1, 2 to 0, 3 to 2.
    struct Row {
        const char* layer;
        int mode, list;
    } rows[] = {{"foreground", 1, 1}, {"BACKGROUND", 2, 0}, {"Top_Foreground", 3, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layer);
        engine.clearCalls();
        PAccessory* d = def("FLASH", "movie.swf", 64, 48, r.layer);
        d->getMode()->setFullScreen(true);
        GFXAccessory* a = make(d, GFXAccessory::PLAY_MANUAL);
        ASSERT_TRUE(view->addGFXAccessory(a));
        EXPECT_EQ(a->getLayerMode(), r.mode);
        EXPECT_EQ(a->getView(), view);
        auto made = engine.callsOf("createSprite");
        ASSERT_EQ(made.size(), 1u);
        // In order: sprite list, sort key 0, width, height, 32 bits per pixel, and 1 for full
        // screen.
        EXPECT_EQ(made[0].numbers, (std::vector<double>{double(r.list), 0, 64, 48, 32, 1}));
        EXPECT_FALSE(view->addGFXAccessory(a));  // already there
        // Kept now, because getSprite returns null once the accessory is out of the view.
        const void* sprite = spriteOf(a);
        EXPECT_TRUE(view->removeGFXAccessory(a));
        EXPECT_EQ(a->getSprite(), nullptr);
        EXPECT_EQ(a->getView(), nullptr);
        auto released = engine.callsOf("removeSprite");
        ASSERT_EQ(released.size(), 1u);
        // The first handle of the call is the view, the second the sprite.
        EXPECT_EQ(released[0].handles[1], sprite);
        EXPECT_FALSE(view->removeGFXAccessory(a));
    }

    // An image sprite is loaded by the view, again on a second add.
    engine.clearCalls();
    GFXAccessory* image = make(def("IMAGE_SPRITE", "pic.png"), GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(image));
    auto made = engine.callsOf("createSprite:image");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].texts, std::vector<std::string>{"pic.png"});
    // Unlike the accessories above, an image sprite may be added again: its texture is loaded once
    // more into the sprite it has.
    EXPECT_TRUE(view->addGFXAccessory(image));
    engine.setFailing("loadSpriteTexture");
    EXPECT_FALSE(view->addGFXAccessory(image));
    // The failed load is counted too, which makes two, while the sprite was created only by the
    // first add.
    EXPECT_EQ(engine.count("loadSpriteTexture"), 2);
    EXPECT_EQ(engine.count("createSprite:image"), 1);

    // Releasing the view takes the sprites of what is still in it.
    GFXAccessory* left = make(def("FLASH", "movie.swf"), GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(left));
    engine.clearCalls();
    // Two accessories are still in the view, the image sprite and the movie, so two sprites go.
    // Both accessories live on and only lose their sprite and view.
    manager.releaseView(view);
    view = nullptr;
    EXPECT_EQ(engine.count("removeSprite"), 2);
    EXPECT_EQ(image->getView(), nullptr);
    EXPECT_EQ(left->getSprite(), nullptr);
}

// Covers the order opposite to the other tests: the image is opened first and gets its sprite
// later, so its single frame has to be drawn by the add.
TEST_F(AccessoryTest, InitialisedBeforeAddedShowsItsFirstFrameWithTheSprite) {
    ASSERT_TRUE(view->startRender());
    fake->setDefault(FakeMovieScript{40, 30, 1, false, false});
    GFXAccessory* a = make(def("IMAGE", "pic.png", 40, 30), GFXAccessory::PLAY_AUTO_LOOP);
    ASSERT_TRUE(initialized(a));  // no view yet: nothing drawn
    EXPECT_TRUE(fake->framesAsked().empty());
    ASSERT_TRUE(view->addGFXAccessory(a));
    // No wait is needed, as the frame has been drawn when addGFXAccessory returns.
    EXPECT_EQ(fake->framesAsked(), std::vector<int>{0});
    EXPECT_EQ(pixelsOf(a), std::vector<unsigned char>(40 * 30 * 4, fakeFrameByte(0)));
    EXPECT_TRUE(view->stopRender());
}

TEST_F(AccessoryTest, PlayingTrackedAndMovedBetweenViewsAtOnce) {
    // The worker draws, the tracker places, and the owner takes the accessory out of the
    // view and puts it back, all at once: the sprite is never used after it is released.
    ASSERT_TRUE(view->startRender());
    fake->setDefault(FakeMovieScript{64, 48, 5, false, false});
    // Looping, so the worker still has frames to draw through all the rounds below.
    GFXAccessory* a = make(def("FLASH", "movie.swf"), GFXAccessory::PLAY_AUTO_LOOP);
    ASSERT_TRUE(initialized(a));
    std::atomic<bool> stop{false};
    std::thread tracker([&] {
        float mapping[6] = {0, 0, 0, 0.1f, 0.2f, 0.3f};
        POINT points[3] = {{100, 100}, {140, 100}, {120, 100}};
        while (!stop)
            a->trackingEvent(nullptr, 0, 320, 240, 0, nullptr, 0, mapping, 6, nullptr, 0, points, 3);
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(view->addGFXAccessory(a));
        // Gives the worker and the tracker time to use the sprite before it is taken away again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(view->removeGFXAccessory(a));
    }
    stop = true;
    // The tracker holds a bare pointer to the accessory, so it is joined before the accessory is
    // closed.
    tracker.join();
    EXPECT_TRUE(a->uninitialize());
    // Twenty rounds, twenty sprites made and twenty released: none is left behind or released
    // twice.
    EXPECT_EQ(engine.count("createSprite"), 20);
    EXPECT_EQ(engine.count("removeSprite"), 20);
    EXPECT_TRUE(view->stopRender());
}
