// The player on the real engine: content made here (a Smileys document written by the
// markup writer, an APNG stored as a movie, protected backgrounds, a sine wave and a
// textured plane as the default 3D accessory object), a headless view, the real player
// thread and sound through SDL's disk driver.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "SmileyTestSupport.h"
#include "base/Path.h"
#include "d3d9/D3D9Test.h"
#include "dsound/SoundManager.h"
#include "engine/DeviceManage.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "markup/PXML.h"
#include "smiley/EmoteRunner.h"
#include "ui/WindowFrame.h"

using namespace smileytest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "party-key";
constexpr int kRate = 44100;
constexpr int kToneHz = 1000;
constexpr int kToneMs = 150;
// The timed play's length on its time line: 0.8 s at the player's speed factor 2.
constexpr int kLoveLength = 1600;

struct Rgba {
    uint8_t r, g, b, a;
};

// A width x height picture: colour `fill` in the rectangle [x0, x1) x [y0, y1), `rest` elsewhere.
dova::image::Image picture(int width, int height, Rgba fill, Rgba rest = {0, 0, 0, 0}, int x0 = 0, int y0 = 0,
                           int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = width;
    if (y1 < 0) y1 = height;
    dova::image::Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = (x >= x0 && x < x1 && y >= y0 && y < y1) ? fill : rest;
            uint8_t* p = img.data() + y * img.stride() + x * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = c.a;
        }
    return img;
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(len, 4);
    const std::string body = std::string(type, 4) + data;
    out += body;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    const char c[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.append(c, 4);
}

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A one-frame animated PNG: the PNG with its animation control and frame control.
std::string apng(const dova::image::Image& img) {
    std::vector<uint8_t> png;
    EXPECT_EQ(dova::image::encodePng(img, png), dova::image::ImageError::None);
    const std::string bytes(png.begin(), png.end());
    const size_t idat = bytes.find("IDAT") - 4;
    std::string out = bytes.substr(0, 8 + 25);  // signature and IHDR
    putChunk(out, "acTL", be32(1) + be32(0));
    out += bytes.substr(8 + 25, idat - (8 + 25));  // ancillary chunks
    std::string fctl = be32(0) + be32(img.width()) + be32(img.height()) + be32(0) + be32(0);
    fctl += std::string{0, 1, 0, 10, 0, 0};  // delay 1/10 s, dispose none, blend source
    putChunk(out, "fcTL", fctl);
    out += bytes.substr(idat);
    return out;
}

std::string sineWave(int hz, int ms) {
    const int frames = kRate * ms / 1000;
    std::string data;
    for (int i = 0; i < frames; ++i) {
        const int16_t v = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * hz * i / kRate)));
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    std::string wav = "RIFF";
    const auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    wav += le32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
           le32(kRate) + le32(kRate * 2) + le16(2) + le16(16) + "data" +
           le32(static_cast<uint32_t>(data.size())) + data;
    return wav;
}

// A unit square facing the camera, its mesh and material named pPlaneShape1.
const char* kPlaneX = R"(xof 0303txt 0032
Frame pPlane1 {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
 Mesh pPlaneShape1 {
  4;
  -0.5;-0.5;0.0;, 0.5;-0.5;0.0;, 0.5;0.5;0.0;, -0.5;0.5;0.0;;
  2;
  3;0,2,1;, 3;0,3,2;;
  MeshNormals { 1; 0.0;0.0;-1.0;; 2; 3;0,0,0;, 3;0,0,0;; }
  MeshTextureCoords { 4; 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;; }
  MeshMaterialList { 1; 2; 0, 0;;
   Material pPlaneShape1 { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 1.0;1.0;1.0;;
    TextureFilename { "plane.png"; } }
  }
 }
}
)";

bool pack(const std::string& in, const std::string& out) {
    const std::string cmd =
        std::string("'") + DOVA_PACK + "' enc dv '" + in + "' '" + out + "' --key '" + kKey + "' >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

void writePng(const dova::image::Image& img, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(dova::image::savePng(img, path), dova::image::ImageError::None);
}

// Bursts of sound (runs of loud samples at least 50 ms apart) in a 16-bit stereo file.
int bursts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    long quietSince = -100000;
    bool loud = false;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l;
        std::memcpy(&l, &bytes[i], 2);
        const long frame = static_cast<long>(i / 4);
        if (std::abs(l) > 3000) {
            if (!loud && frame - quietSince > kRate / 20) ++count;
            loud = true;
            quietSince = frame;
        } else if (loud && frame - quietSince > kRate / 20) {
            loud = false;
        }
    }
    return count;
}

class RealRun : public ::testing::Test {
protected:
    void SetUp() override {
        dova::d3d9test::resetAll();
        CDeviceManage::setDesktopClientSize(1024, 768);
        root = makeTempDir("real");
        dova::setAppRoot(root);
        ::setenv("SDL_DISKAUDIOFILE", (root + "/played.raw").c_str(), 1);
        GFXViewManager::ST_GRAPHIC_PATHS paths{};
        std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.c_str());
        GFXViewManager::setGraphicPaths(paths);
        ASSERT_TRUE(manager.initialize());
        makeContent();
        window = dova::ui::createHeadlessWindow(320, 240);
        view = manager.createView(&scene, "main", 25, window);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->initOffScreenBuffer(320, 240, true, 2, 1), 230400);
        ASSERT_TRUE(view->setEncryptedBackgroundImage((root + "/Scenes/S\\scene.dpv").c_str(), kKey, true));
        ASSERT_TRUE(view->startRender());
        ASSERT_EQ(sound.initialize(nullptr, DSSCL_PRIORITY), S_OK);
        ASSERT_EQ(sound.setPrimaryBufferFormat(2, kRate, 16), S_OK);
    }
    void TearDown() override {
        if (view) manager.releaseView(view);
        if (window) dova::ui::destroyWindow(window);
        removeTree(root);
        dova::d3d9test::resetAll();
    }

    void makeContent() {
        const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255};
        // The default 3D accessory object and one plane accessory using it.
        const std::string def = root + "/Avatars/DefaultObject";
        writeBytes(def + "/Neutral.x", kPlaneX);
        writePng(picture(8, 8, green), def + "/plane.png");
        write3DO(def, "3DO.xml", "DefaultObject", 0, 0, 0, 1);
        write3DO(root + "/Avatars/Hat", "3DO.XML", "Hat", 0, 0, 0, 1);
        writePng(picture(8, 8, green), root + "/Avatars/Hat/hat.png");

        // The collection: a movie on the top-left quarter, a tone, the plane, two backgrounds.
        const std::string fun = root + "/Smileys/Party";
        writeBytes(fun + "/hat.swf", apng(picture(320, 240, red, {0, 0, 0, 0}, 0, 0, 80, 60)));
        writeBytes(fun + "/beep.wav", sineWave(kToneHz, kToneMs));
        for (auto [name, colour] :
             {std::pair{"bg", Rgba{0, 0, 255, 255}}, std::pair{"bg2", Rgba{0, 255, 255, 255}}}) {
            writePng(picture(32, 24, colour), root + "/plain/" + name + ".png");
            ASSERT_TRUE(pack(root + "/plain/" + name + ".png", fun + "/" + name + ".dpv"));
        }
        writePng(picture(32, 24, {255, 255, 0, 255}), root + "/plain/scene.png");
        fs::create_directories(root + "/Scenes/S");
        ASSERT_TRUE(pack(root + "/plain/scene.png", root + "/Scenes/S/scene.dpv"));

        PSmileys written;
        auto* party = addSmiley(written, "Party", "MANUAL", "STANDARD");
        auto* hat = addAccessory(party, "Hat", "FLASH", "hat.swf", 1.0f, "FOREGROUND", "No");
        hat->getSize()->setWidth(320);
        hat->getSize()->setHeight(240);
        hat->getMode()->setFullScreen(true);
        addAccessory(party, "Beep", "WAV", "beep.wav");
        // Off layer 0: a 3D accessory stops every other smiley showing something on its layer.
        addAccessory(party, "Plane", "3DO", "Hat", 2.0f, "FOREGROUND", "No");
        addControl(party, 0, "Hat", CSmiley::ITEM_ACCESSORY, -1.0f);
        addControl(party, 0, "Beep", CSmiley::ITEM_ACCESSORY);
        addControl(party, 0, "Plane", CSmiley::ITEM_ACCESSORY);
        for (const char* name : {"bg", "bg2"}) {
            auto* d = addSmiley(written, name, "MANUAL", "ACCESSORY");
            addAccessory(d, name, "IMAGE", (std::string(name) + ".png").c_str(), 0.0f, "BACKGROUND");
            addControl(d, 0, name, CSmiley::ITEM_ACCESSORY);
        }
        // A timed play as the standard Love smiley makes it: a movie of one frame (far shorter
        // than the play) whose item runs twice the play's length, and a tone as long as the play.
        auto* love = addSmiley(written, "Love", "TIMEBASED", "STANDARD", float(kLoveLength));
        auto* heart = addAccessory(love, "Heart", "FLASH", "hat.swf", 3.0f, "FOREGROUND", "No");
        heart->getSize()->setWidth(320);
        heart->getSize()->setHeight(240);
        heart->getMode()->setFullScreen(true);
        addAccessory(love, "Beep", "WAV", "beep.wav");
        addControl(love, 0, "Heart", CSmiley::ITEM_ACCESSORY, float(kLoveLength * 2));
        addControl(love, 0, "Beep", CSmiley::ITEM_ACCESSORY, float(kLoveLength));
        ASSERT_TRUE(PXML::composeSmileysXML(&written, (fun + "/Smileys.xml").c_str()));
        ASSERT_TRUE(PXML::parseSmileysXML(&smileys, (fun + "/Smileys.xml").c_str()));
        ASSERT_EQ(smileys.getSmileyList()->GetSize(), 4);

        // The scene whose background a stop with restore brings back.
        scene.setFolderPath((root + "/Scenes/S").c_str());
        auto* output = new PScene::POutput;
        output->setView("main");
        scene.getOutputList()->Add(output);
        auto* v = new PScene::PView;
        v->setName("MAIN");
        v->getBackground()->setName("sky");
        scene.getViewList()->Add(v);
        auto* b = new PScene::PComponents::PBackground;
        b->setName("sky");
        b->setType("IMAGE");
        b->setSource("scene.png");
        scene.getComponents()->getBackgroundList()->Add(b);
    }

    // Waits (bounded) until the rendered frame satisfies test.
    bool frameShows(const std::function<bool(const unsigned char* bgr)>& test) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            unsigned char* frame = nullptr;
            if (view->getOffScreenBuffer(frame, 2) == 230400 && frame && test(frame)) return true;
            std::this_thread::sleep_for(20ms);
        }
        unsigned char* frame = nullptr;
        view->getOffScreenBuffer(frame, 2);
        if (frame)
            for (int y : {2, 120, 237}) {
                const unsigned char* p = frame + (y * 320 + 316) * 3;
                ADD_FAILURE() << "row " << y << " right: " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]);
            }
        return false;
    }
    static bool anyPixel(const unsigned char* bgr, int b, int g, int r) {
        for (int i = 0; i < 320 * 240; ++i)
            if (std::abs(bgr[i * 3] - b) < 40 && std::abs(bgr[i * 3 + 1] - g) < 40 &&
                std::abs(bgr[i * 3 + 2] - r) < 40)
                return true;
        return false;
    }
    // Colour of the pixel near the bottom-right corner (outside the movie and the plane).
    static bool cornerIs(const unsigned char* bgr, int b, int g, int r) {
        for (int y : {2, 237}) {
            const unsigned char* p = bgr + (y * 320 + 316) * 3;
            if (std::abs(p[0] - b) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - r) < 40) return true;
        }
        return false;
    }
    PSmileys::PSmiley* definition(const char* name) {
        for (INT_PTR i = 0; i < smileys.getSmileyList()->GetSize(); ++i)
            if (smileys.getSmileyList()->GetAt(i)->getName().str() == name)
                return smileys.getSmileyList()->GetAt(i);
        return nullptr;
    }

    std::string root;
    GFXViewManager manager;
    PScene scene;
    PSmoothings smoothings;
    PSmileys smileys;
    HWND window = nullptr;
    GFXView* view = nullptr;
    CSoundManager sound;
};

// Not a check: writes the test's animation to the file DUMP_APNG names, for a look at it
// (--gtest_also_run_disabled_tests --gtest_filter=*DumpApng).
TEST(RealRunContent, DISABLED_DumpApng) {
    ASSERT_NE(std::getenv("DUMP_APNG"), nullptr) << "DUMP_APNG names the file to write";
    writeBytes(std::getenv("DUMP_APNG"),
               apng(picture(320, 240, {255, 0, 0, 255}, {0, 0, 0, 0}, 0, 0, 80, 60)));
}

TEST_F(RealRun, SmileysShowPlayAndReleaseOnTheRealEngine) {
    ASSERT_TRUE(frameShows([](const unsigned char* f) { return cornerIs(f, 0, 255, 255); }))
        << "scene background";
    GFXDummyObject tracked;
    CEmoteRunner::SmileysList list;
    list.Add(&smileys);
    {
        CEmoteRunner runner(&manager, 30);
        runner.setDefault3DAceessoryPath("DefaultObject");
        ASSERT_TRUE(runner.initialize(&list, &smoothings, &sound));
        CSmiley* party = runner.initSmiley(definition("Party"), &scene, view, &tracked);
        ASSERT_NE(party, nullptr);
        ASSERT_EQ(party->getItems().size(), 3u);
        ASSERT_NE(runner.getDefault3DAccessory(), nullptr);

        ASSERT_TRUE(runner.startSmiley(party));
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return anyPixel(f, 0, 0, 255); })) << "the movie";
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return anyPixel(f, 0, 255, 0); })) << "the plane";

        // Backgrounds: the second replaces the first without a restore, its stop restores.
        CSmiley* bg = runner.initSmiley(definition("bg"), &smileys, &scene, view, &tracked, kKey);
        CSmiley* bg2 = runner.initSmiley(definition("bg2"), &smileys, &scene, view, &tracked, kKey);
        ASSERT_TRUE(runner.startSmiley(bg));
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return cornerIs(f, 255, 0, 0); })) << "blue";
        ASSERT_TRUE(runner.startSmiley(bg2));
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return cornerIs(f, 255, 255, 0); })) << "cyan";
        EXPECT_FALSE(bg->isRunning());
        EXPECT_TRUE(runner.stopSmiley(bg2, &scene));
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return cornerIs(f, 0, 255, 255); }))
            << "restored";

        // Stopped and started again: the tone once more.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(runner.stopSmiley(party));  // a keyed player stops movies on its own tick
        for (int i = 0; i < 500 && party->isRunning(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(party->isRunning());
        ASSERT_TRUE(runner.startSmiley(party));
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return anyPixel(f, 0, 0, 255); }));
        std::this_thread::sleep_for(300ms);

        PSmileys mine;
        EXPECT_TRUE(runner.generateCombined3DAccessories(&mine, view, "Mine"));
        EXPECT_TRUE(fs::exists(root + "/data/graphics/default/MySmileys/Image/Mine.jpg"));
        ASSERT_EQ(mine.getSmileyList()->GetSize(), 1);
        EXPECT_EQ(mine.getSmileyList()->GetAt(0)->getDefinition()->getAccessoryList()->GetSize(), 3);

        EXPECT_TRUE(runner.releaseAllSmiley());
        EXPECT_EQ(runner.getSize(), 0);
        EXPECT_EQ(runner.get3DAccessoryInstanceCount(), 0u);
    }
    list.RemoveAll();
    std::this_thread::sleep_for(150ms);
    sound.release();
    EXPECT_EQ(bursts(root + "/played.raw"), 2) << "one tone per start";
}

// The movie of a timed play is seen in every frame for as long as the play runs, although the
// movie itself is one frame long: it ends with the play (at length / factor), not before.
TEST_F(RealRun, ATimedPlaysMovieShowsForItsWholePlay) {
    GFXDummyObject tracked;
    CEmoteRunner::SmileysList list;
    list.Add(&smileys);
    {
        CEmoteRunner runner(&manager, 30);
        runner.setDefault3DAceessoryPath("DefaultObject");
        ASSERT_TRUE(runner.initialize(&list, &smoothings, &sound));
        CSmiley* love = runner.initSmiley(definition("Love"), &scene, view, &tracked);
        ASSERT_NE(love, nullptr);
        ASSERT_EQ(love->getItems().size(), 2u);

        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(runner.startSmiley(love));
        ASSERT_TRUE(frameShows([](const unsigned char* f) { return anyPixel(f, 0, 0, 255); })) << "the movie";
        // Each frame is read before the play's state: a frame without the movie while the play
        // still runs is a movie gone early (the player ends the play before it takes the movie off).
        int framesRead = 0, framesWithout = 0;
        while (runner.isRunning(love) && std::chrono::steady_clock::now() < started + 10s) {
            unsigned char* frame = nullptr;
            ASSERT_EQ(view->getOffScreenBuffer(frame, 2), 230400);
            const bool shows = anyPixel(frame, 0, 0, 255);
            if (!runner.isRunning(love)) break;
            ++framesRead;
            if (!shows) ++framesWithout;
            std::this_thread::sleep_for(10ms);
        }
        const auto played =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_FALSE(runner.isRunning(love)) << "the play ends by itself";
        // A few frames suffice when each read is slow (a sanitizer build on a busy machine).
        EXPECT_GE(framesRead, 3) << "frames read while the play ran";
        EXPECT_EQ(framesWithout, 0) << "of " << framesRead << " frames while the play ran";
        // Not before its length at the speed factor (0.8 s).
        EXPECT_GE(played.count(), kLoveLength / 2);
        EXPECT_TRUE(frameShows([](const unsigned char* f) { return !anyPixel(f, 0, 0, 255); }))
            << "the movie is gone after the play";
        EXPECT_TRUE(runner.releaseAllSmiley());
    }
    list.RemoveAll();
    sound.release();
}

}  // namespace
