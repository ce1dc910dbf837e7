// View backgrounds on the recording engine: plain and protected images, the movie
// background, and the live video with its sprite and its registration.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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
#include "videoinput/PVideoInput.h"

using dova::test::EngineCall;
using dova::test::FakeEngine;
using dova::test::FakeGraphicAccessory;
using dova::test::FakeMovieScript;

namespace {

const char* kKey = "background key";

// Polls for at most five seconds.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = gfxtest::makeTempDir("bg");
        window = dova::ui::createHeadlessWindow(320, 240);
        view = manager.createView(&scene, "main", 25, window);
        ASSERT_NE(view, nullptr);
        gfxtest::writeBytes(dir + "/movie.swf", "movie bytes");
        // The memory form's bytes are copied while the engine has them.
        engine.setCallHook([this](const EngineCall& call) {
            if (call.slot != "setBackground:memory") return;
            std::lock_guard lk(shownMutex);
            shown.emplace_back(static_cast<const char*>(call.handles[1]),
                               static_cast<std::size_t>(call.numbers[0]));
        });
        engine.clearCalls();
    }
    void TearDown() override {
        if (view) manager.releaseView(view);
        dova::ui::destroyWindow(window);
        gfxtest::removeTree(dir);
    }

    // A protected image: the bytes given, encrypted with kKey.
    std::string protectedImage(const std::string& name, const std::string& bytes) {
        const std::string plain = dir + "/" + name + ".plain";
        gfxtest::writeBytes(plain, bytes);
        CDVCrypto crypto;
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(
            crypto.DoEncryptFile(plain.c_str(), path.c_str(), reinterpret_cast<const unsigned char*>(kKey)));
        return path;
    }
    std::vector<std::string> shownImages() {
        std::lock_guard lk(shownMutex);
        return shown;
    }
    // Sets the movie background and waits until its open has ended (on the accessory's thread).
    bool setOpenedMovieBackground(const std::string& path) {
        if (!view->setBackgroundFlash(path.c_str())) return false;
        GFXAccessory* movie = GFXViewTestAccess::backgroundMovie(view);
        return movie && waitUntil([movie] { return !movie->isOpening(); });
    }
    std::vector<std::string> fileBackgrounds() {
        std::vector<std::string> out;
        for (const auto& c : engine.callsOf("setBackground")) out.push_back(c.texts[0]);
        return out;
    }

    FakeGraphicAccessory fake;
    FakeEngine engine;
    GFXViewManager manager{&engine};
    PScene scene;
    HWND window = nullptr;
    GFXView* view = nullptr;
    std::string dir;
    std::mutex shownMutex;
    std::vector<std::string> shown;
};

// A video source whose frames the test hands out itself.
struct ScriptedInput {
    explicit ScriptedInput(int width = 320, int height = 240, int bits = 24) : input(&info) {
        info.setWidth(width);
        info.setHeight(height);
        info.setBitCount(bits);
    }
    void fire() {
        std::vector<unsigned char> frame(
            static_cast<std::size_t>(info.getWidth()) * info.getHeight() * info.getBitCount() / 8, 7);
        PVideoInput* cell = &input;
        PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    }
    char location[4] = "cam";
    PVideoInputInfo info{1, location};
    PVideoInput input;
};

}  // namespace

TEST_F(BackgroundTest, ImagesPlainAndProtected) {
    EXPECT_TRUE(view->setBackgroundImage("bg\\beach.jpg"));
    EXPECT_EQ(fileBackgrounds(), std::vector<std::string>{"bg\\beach.jpg"});
    engine.failNext("setBackground", 1);
    EXPECT_FALSE(view->setBackgroundImage("bg\\other.jpg"));
    EXPECT_TRUE(view->removeBackgroundImage());
    EXPECT_EQ(fileBackgrounds().back(), "(null)");

    const std::string first = protectedImage("first.djv", "FIRST IMAGE");
    const std::string second = protectedImage("second.djv", "SECOND");
    EXPECT_TRUE(view->setEncryptedBackgroundImage(first.c_str(), kKey, true));
    // Remember off: the stored path is shown, the one given is ignored.
    EXPECT_TRUE(view->setEncryptedBackgroundImage(second.c_str(), kKey, false));
    EXPECT_EQ(shownImages(), (std::vector<std::string>{"FIRST IMAGE", "FIRST IMAGE"}));
    for (const auto& c : engine.callsOf("setBackground:memory")) EXPECT_EQ(c.numbers[1], 1.0);

    // Missing or empty files and over-long keys leave the background as it was.
    gfxtest::writeBytes(dir + "/empty.djv", "");
    const size_t before = engine.calls().size();
    EXPECT_FALSE(view->setEncryptedBackgroundImage((dir + "/missing.djv").c_str(), kKey, true));
    EXPECT_FALSE(view->setEncryptedBackgroundImage((dir + "/empty.djv").c_str(), kKey, true));
    EXPECT_FALSE(view->setEncryptedBackgroundImage(first.c_str(), std::string(260, 'k').c_str(), true));
    EXPECT_EQ(engine.calls().size(), before);

    // Without an engine every operation is false.
    GFXView* bare = GFXViewTestAccess::make(nullptr, nullptr, 25, nullptr, &scene);
    EXPECT_FALSE(bare->setBackgroundImage("a.jpg"));
    EXPECT_FALSE(bare->setEncryptedBackgroundImage(first.c_str(), kKey, true));
    EXPECT_FALSE(bare->removeBackgroundImage());
    EXPECT_FALSE(bare->setBackgroundFlash((dir + "/movie.swf").c_str()));
    EXPECT_FALSE(bare->removeBackgroundFlash());
    delete bare;
}

TEST_F(BackgroundTest, MovieBackground) {
    // A movie that does not open fails on its own thread: no sprite is made, and the stored
    // accessory goes with the next removal.
    EXPECT_TRUE(view->setBackgroundFlash((dir + "/missing.swf").c_str()));
    GFXAccessory* missing = GFXViewTestAccess::backgroundMovie(view);
    ASSERT_NE(missing, nullptr);
    ASSERT_TRUE(waitUntil([&] { return missing->openFailed(); }));
    EXPECT_EQ(engine.count("createSprite"), 0);
    EXPECT_TRUE(view->removeBackgroundFlash());
    EXPECT_FALSE(view->removeBackgroundFlash());
    EXPECT_EQ(fake.liveWrappers(), 0);

    engine.clearCalls();
    ASSERT_TRUE(view->startRender());
    EXPECT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    EXPECT_EQ(fileBackgrounds(), std::vector<std::string>{"(null)"});  // the image went first
    auto made = engine.callsOf("createSprite");
    ASSERT_EQ(made.size(), 1u);
    // Behind the 3D objects, full screen, at the movie's own size (64 x 48 here): the engine fills
    // the view with it at its own shape.
    EXPECT_EQ(made[0].numbers, (std::vector<double>{0, 0, 64, 48, 32, 1}));
    bool created = false;
    for (const auto& c : fake.calls())
        if (c == "CreateFlash " + dova::resolvePath(dir + "/movie.swf") + " 0x0") created = true;
    EXPECT_TRUE(created);
    // It plays by itself.
    const std::size_t asked = fake.framesAsked().size();
    ASSERT_TRUE(waitUntil([&] { return fake.framesAsked().size() > asked + 2; }));

    // A new image replaces it.
    EXPECT_TRUE(view->setBackgroundImage("bg.jpg"));
    EXPECT_EQ(engine.count("removeSprite"), 1);
    EXPECT_EQ(fake.liveWrappers(), 0);
    EXPECT_FALSE(view->removeBackgroundFlash());

    // A movie background still there when the view goes is closed with it.
    EXPECT_TRUE(view->setBackgroundFlash((dir + "/movie.swf").c_str()));
    EXPECT_TRUE(view->stopRender());
    manager.releaseView(view);
    view = nullptr;
    EXPECT_EQ(fake.liveWrappers(), 0);
    EXPECT_EQ(fake.openHandles(), 0);
}

// A scene's movie background opens on the accessory's own thread: the caller (the window's thread
// in the program, which sets the background before it starts the render loop) has its answer while
// the movie still opens, the render loop keeps its pace meanwhile, and the movie shows at its own
// size once it is open.
TEST_F(BackgroundTest, ASlowMovieBackgroundOpensWhileTheViewRenders) {
    FakeMovieScript slow;
    slow.openBlockMs = 8000;  // opened on the caller's thread, the call would take this long
    fake.script("slow.swf", slow);
    gfxtest::writeBytes(dir + "/slow.swf", "slow movie");
    ASSERT_TRUE(view->setBackgroundFlash((dir + "/slow.swf").c_str()));
    ASSERT_TRUE(view->startRender());
    ASSERT_TRUE(waitUntil([&] { return fake.opensBlocked() == 1; })) << "the call waited for the open";
    const int before = engine.renders();
    ASSERT_TRUE(waitUntil([&] { return engine.renders() >= before + 5; }));
    EXPECT_EQ(fake.opensBlocked(), 1) << "the renders came while the movie opened";
    EXPECT_EQ(engine.count("createSprite"), 0) << "no size is known before the movie is open";

    fake.releaseOpens();
    GFXAccessory* movie = GFXViewTestAccess::backgroundMovie(view);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(waitUntil([&] { return movie->getSprite() != nullptr; }));
    const auto made = engine.callsOf("createSprite");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].numbers, (std::vector<double>{0, 0, 64, 48, 32, 1}));
    const std::size_t asked = fake.framesAsked().size();
    ASSERT_TRUE(waitUntil([&] { return fake.framesAsked().size() > asked + 2; })) << "it plays by itself";
}

// A scene change, a removal or the view's end while the background movie still opens aborts the
// open instead of waiting for it: each open below ends by the abort, none by its eight seconds.
TEST_F(BackgroundTest, LeavingASlowMovieBackgroundAbortsItsOpen) {
    FakeMovieScript slow;
    slow.openBlockMs = 8000;
    fake.script("slow.swf", slow);
    gfxtest::writeBytes(dir + "/slow.swf", "slow movie");
    const std::string path = dir + "/slow.swf";
    const auto aborted = [&] {
        int n = 0;
        for (const auto& c : fake.calls()) n += c == "OpenAborted";
        return n;
    };
    ASSERT_TRUE(view->startRender());
    const std::function<void()> leaves[] = {
        [&] { EXPECT_TRUE(view->setBackgroundFlash((dir + "/movie.swf").c_str())); },  // the next scene's
        [&] { EXPECT_TRUE(view->setBackgroundImage("bg.jpg")); },
        [&] { EXPECT_TRUE(view->removeBackgroundFlash()); },
        [&] {
            EXPECT_TRUE(view->stopRender());
            manager.releaseView(view);
            view = nullptr;
        },
    };
    int n = 0;
    for (const auto& leave : leaves) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(view->setBackgroundFlash(path.c_str()));
        ASSERT_TRUE(waitUntil([&] { return fake.opensBlocked() == 1; }));
        leave();
        EXPECT_EQ(aborted(), ++n);
        EXPECT_EQ(fake.opensBlocked(), 0);
    }
    EXPECT_EQ(fake.liveWrappers(), 0);
    EXPECT_EQ(fake.openHandles(), 0);
}

TEST_F(BackgroundTest, VideoWithoutSource) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(view->enableVideoBackground(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Debug] [GFXView::enableVideoBackground] Error - Put VideoInput by calling "
              "\"setBackgroundVideoInput\" function.\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(view->enableVideoBackground(false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(view->setBackgroundVideoInput(nullptr));
    EXPECT_TRUE(engine.calls().empty());
}

TEST_F(BackgroundTest, VideoSpriteAndRegistration) {
    ScriptedInput camera;
    EXPECT_TRUE(view->setBackgroundVideoInput(&camera.input));
    EXPECT_TRUE(engine.calls().empty());  // nothing until switched on

    // A movie background behind the objects and one in front.
    ASSERT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    GFXAccessory::PAccessory frontDef;
    frontDef.setType("FLASH");
    frontDef.setSource("movie.swf");
    frontDef.getSize()->setWidth(32);
    frontDef.getSize()->setHeight(32);
    frontDef.getMode()->setLayer("FOREGROUND");
    GFXAccessory front(dir.c_str(), &frontDef, GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(&front));
    ASSERT_TRUE(view->setBackgroundImage("plain.jpg"));  // replaces the movie background
    ASSERT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    GFXAccessory::PAccessory backDef;
    backDef.setType("FLASH");
    backDef.setSource("movie.swf");
    backDef.getSize()->setWidth(32);
    backDef.getSize()->setHeight(32);
    backDef.getMode()->setLayer("BACKGROUND");
    GFXAccessory back(dir.c_str(), &backDef, GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(view->addGFXAccessory(&back));
    engine.clearCalls();

    // On twice: one sprite, one registration.
    EXPECT_TRUE(view->enableVideoBackground(true));
    EXPECT_TRUE(view->enableVideoBackground(true));
    auto made = engine.callsOf("createSprite");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].numbers, (std::vector<double>{0, 0, 320, 240, 24, 1}));
    EXPECT_EQ(fileBackgrounds(), (std::vector<std::string>{"(null)", "(null)"}));
    EXPECT_TRUE(back.isPaused());
    EXPECT_FALSE(front.isPaused());
    engine.clearCalls();
    camera.fire();
    EXPECT_EQ(engine.count("setSprite"), 1);

    // Off: no frames, sprite hidden and kept, backgrounds back.
    engine.clearCalls();
    EXPECT_TRUE(view->enableVideoBackground(false));
    camera.fire();
    EXPECT_EQ(engine.count("setSprite"), 0);
    EXPECT_EQ(engine.count("removeSprite"), 0);
    auto shownFlags = engine.callsOf("enableSprite");
    ASSERT_FALSE(shownFlags.empty());
    EXPECT_EQ(shownFlags[0].handles[0], GFXViewTestAccess::videoSprite(view)->getHandle());
    EXPECT_EQ(shownFlags[0].numbers[0], 0.0);
    EXPECT_FALSE(back.isPaused());
    EXPECT_EQ(fileBackgrounds(), std::vector<std::string>{"plain.jpg"});

    // A new resolution: a new sprite of the new size.
    camera.info.setWidth(160);
    camera.info.setHeight(120);
    engine.clearCalls();
    EXPECT_TRUE(view->enableVideoBackground(true));
    EXPECT_EQ(engine.count("removeSprite"), 1);
    made = engine.callsOf("createSprite");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].numbers, (std::vector<double>{0, 0, 160, 120, 24, 1}));
    engine.clearCalls();
    camera.fire();
    EXPECT_EQ(engine.count("setSprite"), 1);

    // Another source: the old one no longer reaches the view.
    ScriptedInput other;
    EXPECT_TRUE(view->setBackgroundVideoInput(&other.input));
    engine.clearCalls();
    camera.fire();
    EXPECT_EQ(engine.count("setSprite"), 0);
    view->removeGFXAccessory(&front);
    view->removeGFXAccessory(&back);
    view->setBackgroundVideoInput(nullptr);  // the sources go before the view
}

TEST_F(BackgroundTest, PausedMovieBackgroundIsNotDrawnOverTheVideo) {
    ScriptedInput camera;
    ASSERT_TRUE(view->setBackgroundVideoInput(&camera.input));
    ASSERT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    GFXAccessory* movie = GFXViewTestAccess::backgroundMovie(view);
    ASSERT_TRUE(movie && movie->getSprite());
    // What the engine was last told about a sprite's showing (-1: nothing).
    const auto shownState = [&](GFXSprite* sprite) {
        double last = -1;
        for (const auto& c : engine.callsOf("enableSprite"))
            if (c.handles[0] == sprite->getHandle()) last = c.numbers[0];
        return last;
    };
    // The movie shares the video's layer: paused, its last frame would cover the live picture.
    ASSERT_TRUE(view->enableVideoBackground(true));
    EXPECT_TRUE(movie->isPaused());
    EXPECT_EQ(shownState(movie->getSprite()), 0.0);
    EXPECT_EQ(shownState(GFXViewTestAccess::videoSprite(view)), 1.0);
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_FALSE(movie->isPaused());
    EXPECT_EQ(shownState(movie->getSprite()), 1.0);

    // A movie background set while the video shows waits behind it too.
    ASSERT_TRUE(view->enableVideoBackground(true));
    ASSERT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    movie = GFXViewTestAccess::backgroundMovie(view);
    ASSERT_TRUE(movie && movie->getSprite());
    EXPECT_TRUE(movie->isPaused());
    EXPECT_EQ(shownState(movie->getSprite()), 0.0);
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_EQ(shownState(movie->getSprite()), 1.0);
    view->setBackgroundVideoInput(nullptr);
}

TEST_F(BackgroundTest, ProtectedBackgroundComesBackAfterTheVideo) {
    ScriptedInput camera;
    const std::string image = protectedImage("bg.djv", "PROTECTED PICTURE");
    ASSERT_TRUE(view->setEncryptedBackgroundImage(image.c_str(), kKey, true));
    ASSERT_TRUE(view->setBackgroundVideoInput(&camera.input));
    ASSERT_TRUE(view->enableVideoBackground(true));
    // Changed on disk meanwhile: it is read again from the stored path.
    protectedImage("bg.djv", "NEW PICTURE BYTES");
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_EQ(shownImages(), (std::vector<std::string>{"PROTECTED PICTURE", "NEW PICTURE BYTES"}));

    // A plain picture after it comes back plain.
    ASSERT_TRUE(view->setBackgroundImage("plain.jpg"));
    ASSERT_TRUE(view->enableVideoBackground(true));
    engine.clearCalls();
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_EQ(fileBackgrounds(), std::vector<std::string>{"plain.jpg"});
    EXPECT_EQ(engine.count("setBackground:memory"), 0);
    view->setBackgroundVideoInput(nullptr);
}

TEST_F(BackgroundTest, PictureProtectedWithoutKeyComesBackAfterTheVideo) {
    // Content packed without a key is protected all the same: read as a plain file it would not
    // load and the view would show its clear colour.
    ScriptedInput camera;
    const std::string plain = dir + "/snow.plain", image = dir + "/snow.djv";
    gfxtest::writeBytes(plain, "SNOW PICTURE");
    CDVCrypto crypto;
    ASSERT_TRUE(
        crypto.DoEncryptFile(plain.c_str(), image.c_str(), reinterpret_cast<const unsigned char*>("")));
    ASSERT_TRUE(view->setEncryptedBackgroundImage(image.c_str(), "", true));
    ASSERT_TRUE(view->setBackgroundVideoInput(&camera.input));
    ASSERT_TRUE(view->enableVideoBackground(true));
    engine.clearCalls();
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_EQ(shownImages(), (std::vector<std::string>{"SNOW PICTURE", "SNOW PICTURE"}));
    EXPECT_EQ(engine.count("setBackground"), 0);

    // A movie background after it stays after the video (the picture comes back under it).
    ASSERT_TRUE(setOpenedMovieBackground(dir + "/movie.swf"));
    ASSERT_TRUE(view->enableVideoBackground(true));
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_NE(GFXViewTestAccess::backgroundMovie(view), nullptr);
    view->setBackgroundVideoInput(nullptr);
}

TEST_F(BackgroundTest, ViewLeavesItsSourceWhenItGoes) {
    // No sprite (the engine refuses it), still registered: the view must leave on release.
    ScriptedInput camera;
    engine.setFailing("createSprite");
    ASSERT_TRUE(view->setBackgroundVideoInput(&camera.input));
    ASSERT_TRUE(view->enableVideoBackground(true));
    camera.fire();
    manager.releaseView(view);
    view = nullptr;
    engine.clearCalls();
    camera.fire();  // a released view would be called here
    EXPECT_TRUE(engine.calls().empty());
}
