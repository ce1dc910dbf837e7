// The graphics manager on the real engine: the xgen head as plain, ".dat" and keyed
// model folders, a headless view's off-screen frames, sprites and image capture, a
// lost device, and a rendered frame through the virtual camera's Y4M file decoded
// back by FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "GraphicsTestSupport.h"
#include "d3d9/D3D9Test.h"
#include "engine/DeviceManage.h"
#include "engine/EngineManage.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "graphics/GFXVirtualWebcam.h"
#include "image/Image.h"
#include "ui/WindowFrame.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace fs = std::filesystem;
using gfxtest::exists;
using gfxtest::readBytes;
using gfxtest::writeBytes;

namespace {

// Each test drives a view manager over the engine it creates itself and judges the result from
// outside: files left in a folder, frame bytes, window pixels or captured standard output. Model
// folders are put together in a temporary directory from copied fixtures, and protected ones are
// encrypted by running the packing tool as a separate process. Views, model definitions and
// windows made through the fixture's helpers are recorded there and given back in TearDown, also
// when an assertion ends a test early. The virtual camera driver is set outside the fixture, so
// the test that installs one has to remove it again.
const char* kKey = "avatar package key";

// Runs tools/dova-pack; true when it succeeded.
bool pack(const std::string& mode, const std::string& cipher, const std::string& in, const std::string& out,
          const char* key = nullptr) {
    // The command goes through a shell, so paths and key are put in single quotes; the key used
    // here contains spaces and would otherwise split into several arguments. None of them may
    // contain a single quote itself.
    std::string cmd =
        std::string("'") + DOVA_PACK + "' " + mode + " " + cipher + " '" + in + "' '" + out + "'";
    if (key) cmd += std::string(" --key '") + key + "'";
    return std::system(cmd.c_str()) == 0;
}

// Maps each file name to its contents, so comparing two snapshots catches added, removed and
// rewritten files alike. It does not descend, so the folder should hold files only.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = readBytes(e.path());
    return files;
}

// Directory iteration has no fixed order; passing through the map sorts the names bytewise, upper
// case before lower case. Expected lists must follow that, as in "Optimize.dat" before "head.png".
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : snapshot(dir)) out.push_back(name);
    return out;
}

class RealEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::d3d9test::resetAll();
        CDeviceManage::setDesktopClientSize(1024, 768);
        manager = std::make_unique<GFXViewManager>();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(manager->initialize());
        root = gfxtest::makeTempDir("real");
    }
    void TearDown() override {
        for (GFXView*& v : views) manager->releaseView(v);
        // Covers every definition, including those whose load failed or that a test has already
        // unloaded, so the result is ignored.
        for (auto& d : defs) manager->unloadObject(d.get());
        manager.reset();
        // Windows go last because views were created on them.
        for (HWND w : windows) dova::ui::destroyWindow(w);
        gfxtest::removeTree(root);
        dova::d3d9test::resetAll();
    }

    // A model folder with the xgen head as "Neutral.x", its "optimize.x" and texture.
    std::string headFolder(const std::string& name) {
        std::string dir = root + "/" + name;
        fs::create_directories(dir);
        // Copies let a test encrypt, delete or replace files without touching the shared fixtures.
        // The copy throws if the target exists, so a folder name can be used only once per test.
        fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.x", dir + "/Neutral.x");
        fs::copy_file(std::string(DOVA_XFIXTURES) + "/optimize.x", dir + "/optimize.x");
        fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.png", dir + "/head.png");
        return dir;
    }
    P3DO* def(const std::string& dir) {
        // Each definition is held by its own pointer, so the address handed out stays valid when a
        // later call makes the vector grow.
        defs.push_back(std::make_unique<P3DO>());
        defs.back()->setFolderPath(dir.c_str());
        defs.back()->setType("SKINNING");
        return defs.back().get();
    }
    GFXView* view(float rate, int w = 320, int h = 240) {
        HWND window = dova::ui::createHeadlessWindow(w, h);
        // Recorded before the view is created, so the window is destroyed even if creation returns
        // null. It also makes windows.back() the window of the latest view.
        windows.push_back(window);
        GFXView* v = manager->createView(&scene, "main", rate, window);
        if (v) views.push_back(v);
        return v;
    }
    // The cast is unchecked and relies on the manager having been built without an engine of the
    // test's own.
    CEngineManage* engine() { return static_cast<CEngineManage*>(manager->getEngine()); }

    std::unique_ptr<GFXViewManager> manager;
    std::vector<std::unique_ptr<P3DO>> defs;
    std::vector<GFXView*> views;
    std::vector<HWND> windows;
    // Its address goes to each view the helper makes; as a member it lives on until TearDown has
    // released them.
    PScene scene;
    std::string root;
};

TEST_F(RealEngineTest, PlainFolderLoadsAndStaysUntouched) {
    std::string dir = headFolder("plain");
    auto before = snapshot(dir);
    P3DO* d = def(dir);
    ASSERT_TRUE(manager->loadObject(d));
    EXPECT_NE(manager->getObjectHandle(d), nullptr);
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_TRUE(manager->unloadObject(d));
}

TEST_F(RealEngineTest, DatFolderLeavesNoPlainFileAlsoWhenTheLoadFails) {
    std::string dir = headFolder("dat");
    ASSERT_TRUE(pack("enc", "dova", dir + "/Neutral.x", dir + "/Neutral.dat"));
    ASSERT_TRUE(pack("enc", "dova", dir + "/optimize.x", dir + "/Optimize.dat"));
    // With the plain files gone, the load can succeed only through the ".dat" forms.
    fs::remove(dir + "/Neutral.x");
    fs::remove(dir + "/optimize.x");
    ASSERT_TRUE(manager->loadObject(def(dir)));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"Neutral.dat", "Optimize.dat", "head.png"}));

    // A protected model the engine cannot read, and one that does not decrypt.
    std::string bad = root + "/bad";
    fs::create_directories(bad);
    // The header is in order but the Frame block never closes, so this decrypts properly and then
    // fails to parse. Mapping.dat below covers the other case, failing at decryption.
    writeBytes(bad + "/model.txt", "xof 0303txt 0032\nFrame broken {");
    ASSERT_TRUE(pack("enc", "dova", bad + "/model.txt", bad + "/Neutral.dat"));
    fs::remove(bad + "/model.txt");
    writeBytes(bad + "/Mapping.dat", "not protected");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager->loadObject(def(bad)));
    std::string out = ::testing::internal::GetCapturedStdout();
    // The text must match the program's message letter for letter, spelling included.
    EXPECT_NE(out.find("Decrytped failed"), std::string::npos);
    EXPECT_NE(out.find("Can't load 3DO [" + bad + "]"), std::string::npos);
    EXPECT_EQ(names(bad), (std::vector<std::string>{"Mapping.dat", "Neutral.dat"}));
}

TEST_F(RealEngineTest, PlainFileBesideItsDatFormIsKeptByteForByte) {
    std::string dir = headFolder("both");
    writeBytes(dir + "/other.txt", "xof 0303txt 0032\nFrame broken {");
    ASSERT_TRUE(pack("enc", "dova", dir + "/other.txt", dir + "/Neutral.dat"));
    fs::remove(dir + "/other.txt");
    auto before = snapshot(dir);
    ASSERT_TRUE(manager->loadObject(def(dir)));  // the plain head, not the broken protected model
    // Decrypting over Neutral.x, or deleting it afterwards as if it were a temporary file, would
    // show up as a difference here.
    EXPECT_EQ(snapshot(dir), before);
}

TEST_F(RealEngineTest, KeyedPackageLoadsWithATextureMissingAndFailsOnADamagedModel) {
    std::string source = headFolder("source");
    std::string dir = root + "/keyed";
    fs::create_directories(dir);
    std::string binary = source + "/neutral.bin";
    engine()->saveNeutralToBinaryFile(const_cast<char*>((source + "/Neutral.x").c_str()),
                                      const_cast<char*>(binary.c_str()));
    // The save's own outcome is not looked at, so the file's presence is what proves it worked.
    ASSERT_TRUE(exists(binary));
    ASSERT_TRUE(pack("enc", "dv", binary, dir + "/Neutral.dxv", kKey));
    ASSERT_TRUE(pack("enc", "dv", source + "/optimize.x", dir + "/Optimize.dxv", kKey));
    // No "head.dpv": the texture is missing.
    P3DO* d = def(dir);
    ASSERT_TRUE(manager->loadEncryptedObject(d, kKey));
    EXPECT_NE(manager->getObjectHandle(d), nullptr);
    // The model still reports a texture although its file is absent.
    EXPECT_GE(engine()->getObjectTextureNum(manager->getObjectHandle(d)), 1);

    std::string withTexture = root + "/keyed2";
    fs::create_directories(withTexture);
    fs::copy_file(dir + "/Neutral.dxv", withTexture + "/Neutral.dxv");
    fs::copy_file(dir + "/Optimize.dxv", withTexture + "/Optimize.dxv");
    ASSERT_TRUE(pack("enc", "dv", source + "/head.png", withTexture + "/head.dpv", kKey));
    EXPECT_TRUE(manager->loadEncryptedObject(def(withTexture), kKey));

    std::string damaged = root + "/damaged";
    fs::create_directories(damaged);
    std::string bytes = readBytes(dir + "/Neutral.dxv");
    // Keeps the first 16 bytes and alters bytes 16, 23, 30 and so on. XOR with a nonzero value
    // changes every byte it touches.
    for (std::size_t i = 16; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    writeBytes(damaged + "/Neutral.dxv", bytes);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(manager->loadEncryptedObject(def(damaged), kKey));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Can't load 3DO [" + damaged + "]"),
              std::string::npos);
    // The wrong key gives wrong bytes: no model either.
    EXPECT_FALSE(manager->loadEncryptedObject(def(dir + "/../keyed"), "wrong key"));
}

// A 320x240 32-bit picture, top-down.
dova::image::Image picture(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br) {
    dova::image::Image img(320, 240);
    // Rows 0 to 119 take the top colours and columns 0 to 159 the left ones, so pixel (160, 120)
    // already belongs to br.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) img.setArgb(x, y, y < 120 ? (x < 160 ? tl : tr) : (x < 160 ? bl : br));
    return img;
}

// Returns null when the view gives no sprite; callers assert on that and release the sprite
// themselves.
GFXSprite* fullViewSprite(GFXView* v, int layer, const dova::image::Image& img) {
    GFXSprite* s = v->createSprite(layer, 0, img.width(), img.height(), 32, true);
    if (!s) return nullptr;
    s->updateSprite(img.data(), static_cast<int>(img.byteSize()), true);
    s->update();
    return s;
}

TEST_F(RealEngineTest, HeadlessViewFramesSpriteListsAndCapture) {
    GFXView* v = view(25);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->get2DViewWidth(), 320);
    EXPECT_EQ(v->get2DViewHeight(), 240);
    // The result is the frame size in bytes: 320 * 240 * 3 = 230400 for 24-bit pixels.
    EXPECT_EQ(v->initOffScreenBuffer(320, 240, true, 2, 1), 230400);
    const std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    GFXSprite* inFrames = fullViewSprite(v, 1, picture(red, red, red, red));
    GFXSprite* onTop = fullViewSprite(v, 3, picture(green, green, green, green));
    ASSERT_NE(inFrames, nullptr);
    ASSERT_NE(onTop, nullptr);
    v->render();

    unsigned char* frame = nullptr;
    ASSERT_EQ(v->getOffScreenBuffer(frame, 2), 230400);
    const unsigned char* centre = frame + (120 * 320 + 160) * 3;
    // Red from layer 1 is expected although opaque green covers it on layer 3, so the off-screen
    // frame must leave the upper layer out. With green included this would read 0, 255, 0.
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2]}), (std::vector<int>{0, 0, 255}));  // B, G, R
    std::vector<std::uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::readWindowPixels(windows.back(), shown, w, h));
    // The window, unlike the frame, shows the green sprite. The mask drops the top byte so that
    // only colour is compared.
    EXPECT_EQ(shown[static_cast<std::size_t>(120 * w + 160)] & 0xFFFFFF, green & 0xFFFFFF);

    // The save is served by a render: nothing while the thread is stopped.
    std::string shot = root + "/shot.jpg";
    // True means the request was taken, not that a file exists yet.
    EXPECT_TRUE(v->captureImage(shot.c_str(), 160, 120));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(exists(shot));
    ASSERT_TRUE(v->startRender());
    // Polls for up to about two seconds, since the picture is written while the render thread
    // runs.
    for (int i = 0; i < 100 && !exists(shot); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(exists(shot));
    // The thread is stopped before the sprites are released, so it cannot be drawing them at that
    // moment.
    EXPECT_TRUE(v->stopRender());
    EXPECT_TRUE(v->releaseSprite(inFrames));
    EXPECT_TRUE(v->releaseSprite(onTop));
}

TEST_F(RealEngineTest, LostDeviceKeepsViewsMarkedWhileTheResetFails) {
    GFXView* running = view(25);
    GFXView* idle = view(25);
    ASSERT_TRUE(running->startRender());
    IDirect3DDevice9* device = engine()->device();
    // Lost, then resettable: the running view's next frame marks it for a reset.
    dova::d3d9test::loseDevice(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While the device is lost but not yet resettable, no refresh may be asked for.
    EXPECT_FALSE(manager->isNeedToRefresh());
    dova::d3d9test::allowDeviceReset(device);
    for (int i = 0; i < 200 && !manager->isNeedToRefresh(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(manager->isNeedToRefresh());
    // Makes one reset fail, so the first refresh leaves the mark standing and the second clears
    // it. After both, the running view must be running again and the idle one must not have been
    // started.
    dova::d3d9test::failReset(device, D3DERR_DEVICELOST, 1);
    manager->refresh();
    EXPECT_TRUE(running->isRunning());
    EXPECT_FALSE(idle->isRunning());
    EXPECT_TRUE(manager->isNeedToRefresh());
    manager->refresh();
    EXPECT_TRUE(running->isRunning());
    EXPECT_FALSE(idle->isRunning());
    EXPECT_FALSE(manager->isNeedToRefresh());
}

// Decodes every frame of a Y4M file to top-down RGB24.
std::vector<std::vector<std::uint8_t>> decodeY4m(const std::string& path, int& width, int& height) {
    std::vector<std::vector<std::uint8_t>> frames;
    AVFormatContext* fmt = nullptr;
    // An unreadable file gives an empty list and leaves width and height alone, which the caller's
    // frame count check catches.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodecParameters* par = fmt->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, codec, nullptr);
    width = par->width;
    height = par->height;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    auto drain = [&] {
        // One packet may yield no frame or several, so this reads until the decoder has nothing
        // more to give.
        while (avcodec_receive_frame(ctx, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            // Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * 3.
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
            std::uint8_t* dst[1] = {rgb.data()};
            int stride[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            frames.push_back(std::move(rgb));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        drain();
    }
    // A null packet tells the decoder that input has ended, so the next drain also collects frames
    // it was holding back.
    avcodec_send_packet(ctx, nullptr);
    drain();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return frames;
}

TEST_F(RealEngineTest, RenderedQuadrantsReachTheY4mFileUprightAndInPlace) {
    const std::string y4m = root + "/live.y4m";
    // Has to be in place before the webcam is initialized, so that its output goes to this file.
    dova::vcam::setDriver(dova::vcam::makeFileDriver(y4m));
    GFXView* v = view(25);
    ASSERT_EQ(v->initOffScreenBuffer(320, 240, true, 2, 1), 230400);
    const std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    GFXSprite* s = fullViewSprite(v, 2, picture(red, green, blue, white));
    ASSERT_NE(s, nullptr);
    v->render();
    unsigned char* frame = nullptr;
    ASSERT_EQ(v->getOffScreenBuffer(frame, 2), 230400);

    {
        GFXVirtualWebcam webcam;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(webcam.initialize("Dova Live Cam"));
        EXPECT_TRUE(webcam.IsStreamOpen());
        EXPECT_TRUE(webcam.fillBuffer(frame, 230400));
        // The same picture is sent twice, so the file must decode to exactly two frames.
        EXPECT_TRUE(webcam.fillBuffer(frame, 230400));
        webcam.uninitialize();
        ::testing::internal::GetCapturedStdout();
    }
    // Removed before decoding, after the webcam has been shut down and destroyed, and so that
    // later tests do not inherit it.
    dova::vcam::setDriver(nullptr);
    v->releaseSprite(s);

    int w = 0, h = 0;
    auto frames = decodeY4m(y4m, w, h);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Each spot is the centre of a quadrant, well away from the edges where colours blend. An
    // upside-down picture would put blue at (80, 60) and a mirrored one green.
    struct Spot {
        int x, y;
        int r, g, b;
    } spots[] = {{80, 60, 255, 0, 0}, {240, 60, 0, 255, 0}, {80, 180, 0, 0, 255}, {240, 180, 255, 255, 255}};
    for (const Spot& spot : spots) {
        const std::uint8_t* p = frames[0].data() + (spot.y * 320 + spot.x) * 3;
        SCOPED_TRACE(std::to_string(spot.x) + "," + std::to_string(spot.y));
        // The tolerance absorbs losses from colour conversion and scaling, while swapped red and
        // blue would be off by about 255. Decoded pixels are in R, G, B order, unlike the B, G, R
        // frame sent in.
        EXPECT_NEAR(p[0], spot.r, 24);
        EXPECT_NEAR(p[1], spot.g, 24);
        EXPECT_NEAR(p[2], spot.b, 24);
    }
}

}  // namespace
