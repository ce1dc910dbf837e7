#include "Documents.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ContentImages.h"
#include "Effects.h"
#include "ServerFiles.h"
#include "XModel.h"
#include "markup/PCatalog.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "markup/PXML.h"

namespace content {

namespace fs = std::filesystem;
using dova::image::Image;

namespace {

bool makeDir(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// The camera stands where the view puts it over the live video, 150 units before the origin:
// overlays that do not follow the face sit at the origin, and show at the same size in both
// views (with the camera at the origin they would fill the picture).
constexpr float kCameraZ = -150.0f;
// The default avatar's depth: 3.9 units from the camera, the head fills a good part of a 4:3 view.
constexpr float kAvatarDepth = kCameraZ + 3.9f;

// Camera and light files: one base frame that places them. The engine negates the camera's z,
// so the camera at 0 looks along +z at the avatar.
std::string nodeFile(const std::string& frame, float x, float y, float z) {
    return "Frame " + frame + " {\r\n  FrameTransformMatrix {\r\n    1,0,0,0,0,1,0,0,0,0,1,0," +
           xmodel::fmt(x) + "," + xmodel::fmt(y) + "," + xmodel::fmt(z) + ",1;;\r\n  }\r\n}\r\n";
}

bool writeCameraAndLight(const std::string& cameraPath, const std::string& lightPath) {
    return makeDir(fs::path(cameraPath).parent_path().string()) &&
           makeDir(fs::path(lightPath).parent_path().string()) &&
           xmodel::writeFile(cameraPath, nodeFile("Camera01", 0, 0, -kCameraZ)) &&
           xmodel::writeFile(lightPath, nodeFile("Light01", 0, 2, -5));
}

void fillScene(PScene& s, const SceneSpec& spec, const std::string& backgroundSource,
               const char* backgroundType) {
    s.setName(spec.name.c_str());
    s.setDescription(("Scene " + spec.name.substr(spec.name.find('_') + 1)).c_str());
    s.setUpdated("20070625");
    s.setMyFace(0);
    auto* object = new PScene::PObject;
    object->setName("Avatar");
    object->setSource(spec.avatar.c_str());
    object->getTracking()->setMode("FACE");
    object->getTracking()->setSource("Actor1");
    s.getObjectList()->Add(object);

    auto* input = new PScene::PVideoInput;
    input->setName("Actor1");
    input->setSource("0");
    input->setTracking(true);
    input->setType("DEVICE");
    input->getFormat()->setWidth(320);
    input->getFormat()->setHeight(240);
    input->getFormat()->setFrameRate(30);
    s.getVideoInputList()->Add(input);

    auto* view = new PScene::PView;
    view->setName("Main");
    view->setDeviceId(0);
    view->setWidth(640);
    view->setHeight(480);
    view->setFrameRate(30);
    view->setVisible(true);
    view->getBackground()->setName("Room");
    view->getCamera()->setName("Camera 01");
    view->getLight()->setName("Light 01");
    auto* viewObject = new PScene::PView::PObject;
    viewObject->setName("Avatar");
    viewObject->getPosition()->setName("Avatar Pos 1");
    view->getObjectList()->Add(viewObject);
    s.getViewList()->Add(view);

    auto* output = new PScene::POutput;
    output->setView("Main");
    output->setTarget("1");
    output->setFrameRate(0);
    s.getOutputList()->Add(output);

    for (const std::string& c : spec.smileyCollections) {
        auto* smiley = new PScene::PSmiley;
        smiley->setName(c.c_str());
        smiley->setSource(c.c_str());
        s.getSmileyList()->Add(smiley);
    }

    PScene::PComponents* comp = s.getComponents();
    auto* bg = new PScene::PComponents::PBackground;
    bg->setName("Room");
    bg->setType(backgroundType);
    bg->setSource(backgroundSource.c_str());
    comp->getBackgroundList()->Add(bg);
    auto* cam = new PScene::PComponents::PCamera;
    cam->setName("Camera 01");
    cam->setSource("Cameras\\camera.x");
    cam->getDefaultPosition()->setZ(kCameraZ);
    cam->getAnimated()->setSpeed(5);
    comp->getCameraList()->Add(cam);
    auto* light = new PScene::PComponents::PLight;
    light->setName("Light 01");
    light->setSource("Lights\\light.x");
    light->getAnimated()->setSpeed(5);
    comp->getLightList()->Add(light);
    auto* pos = new PScene::PComponents::PPosition;
    pos->setName("Avatar Pos 1");
    pos->getOffset()->setZ(kAvatarDepth);
    pos->getOffset()->setAX(1);
    pos->getOffset()->setAY(1);
    pos->getOffset()->setSX(1);
    pos->getOffset()->setSY(1);
    pos->getOffset()->setSZ(1);
    comp->getPositionList()->Add(pos);
}

// ---- smileys ----

using Smiley = PSmileys::PSmiley;
using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;

// `layerMode` is where the view draws an overlay: "FOREGROUND" in front of the head and in the
// pictures sent on (virtual camera, recording), "BACKGROUND" behind it, "TOP_FOREGROUND" on the
// screen only. `layer` keeps apart overlays that may show together: a second one on the same layer
// replaces the first.
Accessory* accessory(const char* name, const char* type, const char* source, float layer,
                     const char* tracking, int w, int h, float duration,
                     const char* layerMode = "FOREGROUND") {
    auto* a = new Accessory;
    a->setName(name);
    a->setType(type);
    a->setSource(source);
    a->setLayer(layer);
    a->setDuration(duration);
    a->getSize()->setWidth(w);
    a->getSize()->setHeight(h);
    a->getMode()->setTracking(tracking);
    a->getMode()->setLayer(layerMode);
    a->getOffset()->setScale(0.0f);
    return a;
}

// One time line at `time` with one object control.
void control(Smiley* s, int time, const char* name, int type, float duration, int weight = 0) {
    auto* line = new PSmileys::PSmiley::PControl::PTimeLine;
    line->setTime(time);
    auto* c = new PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;
    c->setName(name);
    c->setType(type);
    c->setDuration(duration);
    c->setWeight(weight);
    line->getObjectControlList()->Add(c);
    s->getControl()->getTimeLineList()->Add(line);
}

Smiley* smiley(int id, const char* name, const char* group, const char* category, const char* thumbnail,
               const char* mode, float duration) {
    auto* s = new Smiley;
    s->setID(id);
    s->setName(name);
    s->setDescription(name);
    s->setGroup(group);
    s->setCategory(category);
    s->setThumbnail(thumbnail);
    s->setMode(mode);
    s->setSpeed(1.0f);
    s->setDuration(duration);
    s->setLayerName("FOREGROUND");
    return s;
}

// A picture drawn at `scale` of its size about the middle of a frame of its size (nearest pixel).
Image scaledAbout(const Image& picture, double scale) {
    Image frame(picture.width(), picture.height());
    frame.fill(0);
    if (scale <= 0.0) return frame;
    const double cx = picture.width() / 2.0, cy = picture.height() / 2.0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int sx = int(std::floor((x + 0.5 - cx) / scale + cx));
            const int sy = int(std::floor((y + 0.5 - cy) / scale + cy));
            if (sx >= 0 && sy >= 0 && sx < picture.width() && sy < picture.height())
                frame.setArgb(x, y, picture.argb(sx, sy));
        }
    return frame;
}

// The face-found cues, each played once (100 ms a frame): a tick that pops up, stays a moment and
// shrinks away, and five small stars that fly out from the middle.
std::vector<Image> foundFrames() {
    const Image tick = smileyImage("found", 128);
    std::vector<Image> frames;
    for (double s : {0.3, 0.6, 0.9, 1.05, 1.0, 1.0, 1.0, 1.0, 1.0, 0.8, 0.5, 0.2})
        frames.push_back(scaledAbout(tick, s));
    return frames;
}
std::vector<Image> burstFrames() {
    constexpr double kPi = 3.14159265358979323846;
    // Sky blue, unlike the yellow question mark they follow.
    Image star = smileyImage("stars", 24);
    for (int y = 0; y < star.height(); ++y)
        for (int x = 0; x < star.width(); ++x)
            if (const uint32_t argb = star.argb(x, y); argb >> 24)
                star.setArgb(x, y, (argb & 0xFF000000u) | 0x66CCFFu);
    std::vector<Image> frames;
    for (int i = 0; i < 10; ++i) {
        Image frame(128, 128);
        frame.fill(0);
        const double r = 8.0 + 5.5 * i;
        for (int k = 0; k < 5; ++k) {
            const double a = k * 2.0 * kPi / 5.0 - kPi / 2.0;
            const int left = int(std::lround(64 + r * std::cos(a))) - 12,
                      top = int(std::lround(64 + r * std::sin(a))) - 12;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    if (left + x >= 0 && top + y >= 0 && left + x < 128 && top + y < 128 &&
                        (star.argb(x, y) >> 24) != 0)
                        frame.setArgb(left + x, top + y, star.argb(x, y));
        }
        frames.push_back(frame);
    }
    return frames;
}

// One second of a timed smiley's time line.
constexpr float kTimedSecond = 2000.0f;

// Accessories that follow the face and the three shown while no face is found.
bool writeAccessoryCollection(const std::string& folder) {
    const int kSize = 128;
    if (!saveImage(smileyImage("glasses", kSize), folder + "/glasses.png") ||
        !saveImage(smileyImage("hat", kSize), folder + "/hat.png") ||
        !saveImage(smileyImage("question", kSize), folder + "/question.png") ||
        !saveImage(smileyImage("heart", kSize), folder + "/heart.png"))
        return false;
    std::vector<Image> frames;
    for (int i = 0; i < 6; ++i) {
        Image star = smileyImage("stars", 64);
        Image frame(64, 64);
        frame.fill(0);
        const int shift = (i * 5) % 16 - 8;  // the star bobs up and down
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                int sy = y - shift;
                if (sy >= 0 && sy < 64) frame.setArgb(x, y, star.argb(x, sy));
            }
        frames.push_back(frame);
    }
    if (!writeGif(folder + "/stars.gif", frames, 100) || !writeWav(folder + "/lost.wav", 400, 660, 330) ||
        !writeGif(folder + "/found.gif", foundFrames(), 100) ||
        !writeGif(folder + "/burst.gif", burstFrames(), 100) ||
        !saveImage(smileyImage("glasses", 48), folder + "/thumbnail.png") ||
        !saveImage(resample(backgroundImage("winter", 640, 480), 64, 48), folder + "/snowday.png") ||
        !writeProtectedJpeg(backgroundImage("winter", 640, 480), folder + "/snowday.djv", "") ||
        !writeBubblesMovie(folder + "/bubbles.mkv") ||
        !saveImage(smileyImage("bubble", 48), folder + "/bubbles.png"))
        return false;

    PSmileys c;
    c.setName("Smiley_Accessories");
    c.setDescription("Accessories Smileys");
    c.setUpdated("20070625");
    auto add = [&](Smiley* s, Accessory* a) {
        s->getDefinition()->getAccessoryList()->Add(a);
        c.addPSmiley(s);
    };
    Smiley* s = smiley(1, "Sunglasses", "ACCESSORY", "Glasses", "glasses.png", "MANUAL", -1);
    // On the face the sprite scale is (offset scale + 3) x eye distance / accessory width (at 320
    // pixels): the lenses, 56 of 128 pixels apart, then sit on eyes 64 pixels apart.
    Accessory* glasses = accessory("glasses", "FLASH", "glasses.png", 3, "Yes", 128, 128, -1);
    glasses->getOffset()->setScale(128.0f / 56.0f - 3.0f);
    add(s, glasses);
    control(s, 0, "glasses", 1, -1);
    s = smiley(2, "Top Hat", "ACCESSORY", "Hats", "hat.png", "MANUAL", -1);
    // The hat picture spans 3.5 eye distances with its brim above the middle, where the eyes are.
    // Its own layer: glasses and a hat are worn together.
    Accessory* hat = accessory("hat", "FLASH", "hat.png", 4, "Yes", 128, 128, -1);
    hat->getOffset()->setScale(3.5f * 128.0f / 128.0f - 3.0f);
    add(s, hat);
    control(s, 0, "hat", 1, -1);
    // Played from the content browser, accessories show over the live video, where the avatar is
    // hidden and a timed smiley shows nothing: the stars twinkle until they are stopped.
    s = smiley(3, "Stars", "ACCESSORY", "Animated Effect", "stars.gif", "MANUAL", -1);
    add(s, accessory("stars", "FLASH", "stars.gif", 6, "No", 64, 64, -1));
    control(s, 0, "stars", 1, -1);
    // Shown while the tracker finds no face: a question mark with a sound, until the face is found.
    s = smiley(4, "detect_fail", "ACCESSORY", "System", "question.png", "MANUAL", -1);
    s->getDefinition()->getAccessoryList()->Add(
        accessory("question", "FLASH", "question.png", 5, "No", 128, 128, -1));
    add(s, accessory("lost", "WAV", "lost.wav", 0, "No", 0, 0, 400));
    control(s, 0, "question", 1, -1);
    control(s, 0, "lost", 1, 400);
    // Started when the face is found again (the burst too over the live video): each plays its
    // movie once (control duration 0) and ends by itself, so nothing stays over the face. The tick
    // takes the question mark's layer (it replaces the mark); the burst has its own, to show with it.
    s = smiley(5, "detect_fail2", "ACCESSORY", "System", "question.png", "MANUAL", -1);
    add(s, accessory("found", "FLASH", "found.gif", 5, "No", 128, 128, 0));
    control(s, 0, "found", 1, 0);
    s = smiley(6, "detect_fail3", "ACCESSORY", "System", "stars.gif", "MANUAL", -1);
    add(s, accessory("burst", "FLASH", "burst.gif", 8, "No", 128, 128, 0));
    control(s, 0, "burst", 1, 0);
    // A picture behind the head, in place of the scene's own until it is stopped. Background
    // pictures are read protected: "snowday.jpg" names the protected "snowday.djv".
    s = smiley(7, "Snowy Day", "ACCESSORY", "Backgrounds", "snowday.png", "MANUAL", -1);
    add(s, accessory("snowday", "IMAGE", "snowday.jpg", 0, "No", 640, 480, -1, "BACKGROUND"));
    control(s, 0, "snowday", 1, -1);
    // The effects page ("Animated Effect"): a movie with its sound over the whole picture, in a loop.
    s = smiley(8, "Bubbles", "ACCESSORY", "Animated Effect", "bubbles.png", "MANUAL", -1);
    Accessory* bubbles = accessory("bubbles", "FLASH", "bubbles.mkv", 7, "No", 320, 240, -1);
    bubbles->getMode()->setFullScreen(true);
    add(s, bubbles);
    control(s, 0, "bubbles", 1, -1);
    return PXML::composeSmileysXML(&c, (folder + "/Smileys.xml").c_str());
}

// A standard smiley's thumbnail under "Images/Smiley" with the hover ("Hove") and pressed ("Down")
// pictures the standard-smiley panel forms from its name.
bool writeThumbnail(const std::string& folder, const std::string& kind) {
    const int kSize = 34;  // the panel's button size
    Image normal = smileyImage(kind, kSize), hover = normal, down = normal;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint8_t* h = hover.pixel(x, y);
            uint8_t* p = down.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                h[c] = uint8_t(std::min(255, h[c] + 40));
                p[c] = uint8_t(p[c] * 3 / 4);
            }
        }
    return saveImage(normal, folder + "/" + kind + ".png") &&
           saveImage(hover, folder + "/" + kind + "Hove.png") &&
           saveImage(down, folder + "/" + kind + "Down.png");
}

// Blend weights (percent) of a time-based expression: up in a quarter of a second, held, down
// at the end.
void expression(Smiley* s, const std::vector<std::pair<int, int>>& blends, int length) {
    const int ramp = int(kTimedSecond / 4);
    for (const auto& [blend, weight] : blends) {
        const std::string id = std::to_string(blend);
        control(s, 0, id.c_str(), 3, 0, 0);
        control(s, ramp, id.c_str(), 3, 0, weight);
        control(s, length - ramp, id.c_str(), 3, 0, weight);
        control(s, length, id.c_str(), 3, 0, 0);
    }
}

// The five standard smileys of the smiley button: expressions the avatar makes (blend ids as the
// avatar numbers them), Love with a heart and a sound.
bool writeStandardCollection(const std::string& folder, const std::string& thumbnails) {
    if (!makeDir(thumbnails)) return false;
    for (const char* kind : {"happy", "sad", "mad", "shocked", "heart"})
        if (!writeThumbnail(thumbnails, kind)) return false;
    if (!saveImage(smileyImage("heart", 128), folder + "/heart.png") ||
        !writeWav(folder + "/pop.wav", 250, 440, 880) ||
        !saveImage(smileyImage("happy", 48), folder + "/thumbnail.png"))
        return false;
    PSmileys c;
    c.setName("Smiley_Standard");
    c.setDescription("Standard Smileys");
    c.setUpdated("20070625");
    struct Feeling {
        const char* name;
        const char* thumbnail;
        const char* hotKey;
        std::vector<std::pair<int, int>> blends;
    };
    const Feeling feelings[] = {
        {"Happy", "happy.png", "F2", {{13, 100}, {8, 50}}},
        // Each reads in a 320 x 240 picture, and no two share their main shape: Happy the
        // corners up on an open mouth, Sad the corners down under worried (half-raised) brows,
        // Mad the brows slanted into a V over a wide mouth, Shocked the jaw dropped.
        {"Sad", "sad.png", "F3", {{15, 100}, {5, 50}, {6, 50}}},
        {"Mad", "mad.png", "F4", {{7, 100}, {12, 100}, {15, 40}}},
        {"Shocked", "shocked.png", "F5", {{8, 100}, {5, 100}, {6, 100}}},
        {"Love", "heart.png", "F6", {{13, 80}, {1, 60}, {2, 60}}},
    };
    int id = 11;
    for (const Feeling& f : feelings) {
        // Two seconds. Every item of a timed smiley bounds its play (it ends when the time leaves
        // any item's window), so the heart and the sound span the whole of it.
        const int length = int(kTimedSecond * 2);
        Smiley* s = smiley(id++, f.name, "STANDARD", "Feelings", f.thumbnail, "TIMEBASED", float(length));
        s->setHotKey(f.hotKey);
        expression(s, f.blends, length);
        if (std::string(f.name) == "Happy") {
            // A hop for joy: the avatar's keyframe animation. Its keys play at four ticks a real
            // millisecond (the smiley's doubled time, doubled again); the smiley ends first.
            control(s, 0, "Bounce", 2, float(kBounceTicks));
        }
        if (std::string(f.name) == "Love") {
            // A movie in a timed smiley stops it at half its duration.
            s->getDefinition()->getAccessoryList()->Add(
                accessory("heart", "FLASH", "heart.png", 3, "No", 128, 128, float(length * 2)));
            s->getDefinition()->getAccessoryList()->Add(
                accessory("pop", "WAV", "pop.wav", 0, "No", 0, 0, float(length)));
            control(s, 0, "heart", 1, float(length * 2));
            control(s, 0, "pop", 1, float(length));
        }
        c.addPSmiley(s);
    }
    return PXML::composeSmileysXML(&c, (folder + "/Smileys.xml").c_str());
}

bool writeSmoothings(const std::string& path) {
    PSmoothings t;
    t.setMaxSmoothingThreshold(0.5f);
    // Level n: a moving average over n + 1 frames, the newest weighted most.
    const std::vector<std::vector<float>> levels{{1.0f},
                                                 {0.6f, 0.4f},
                                                 {0.45f, 0.3f, 0.25f},
                                                 {0.35f, 0.27f, 0.21f, 0.17f},
                                                 {0.3f, 0.24f, 0.19f, 0.15f, 0.12f}};
    for (size_t n = 0; n < levels.size(); ++n) {
        auto* s = new PSmoothings::PSmoothing;
        s->getLevel()->setValue(int(n));
        std::vector<float> f = levels[n];
        s->getLevel()->setFactors(f.data(), int(f.size()));
        t.getSmoothingList()->Add(s);
    }
    return PXML::composeSmoothingsXML(&t, path.c_str());
}

PCatalog::PPackage::PFile* catalogueFile(int id, const char* name, int type, const std::string& url) {
    auto* f = new PCatalog::PPackage::PFile;
    f->setID(id);
    f->setName(name);
    f->setType(type);
    f->setVersion(1);
    f->setURL(url.c_str());
    f->setStatus(1);
    f->setGroup("Default");
    return f;
}

bool writeCatalogue(const std::string& path) {
    PCatalog cat;
    int fileId = 1;
    auto* avatar = new PCatalog::PPackage;
    avatar->setID(1);
    avatar->setName("Default Avatar");
    avatar->setDescription("The default head");
    avatar->setCategory("Avatars");
    avatar->setLoaded(true);
    avatar->getFileList()->Add(catalogueFile(fileId++, "Default", 2, "Default"));
    cat.addPPackage(avatar);
    int packageId = 2;
    for (const SceneSpec& sc : defaultScenes()) {
        auto* p = new PCatalog::PPackage;
        p->setID(packageId++);
        p->setName(sc.name.c_str());
        p->setDescription(("Scene " + sc.name).c_str());
        p->setCategory("Scenes");
        p->setLoaded(true);
        p->getFileList()->Add(catalogueFile(fileId++, sc.name.c_str(), 4, "Default/" + sc.name));
        cat.addPPackage(p);
    }
    for (const std::string& c : defaultSmileyCollections()) {
        auto* p = new PCatalog::PPackage;
        p->setID(packageId++);
        p->setName(c.c_str());
        p->setDescription(("Smileys " + c).c_str());
        p->setCategory("Smileys");
        p->setLoaded(true);
        p->getFileList()->Add(catalogueFile(fileId++, c.c_str(), 3, "Default/" + c));
        cat.addPPackage(p);
    }
    // The big-head model that the scene "Scene_BigHead" names, listed last so that the packages
    // before it keep their numbers.
    auto* bigHead = new PCatalog::PPackage;
    bigHead->setID(packageId++);
    bigHead->setName("Big Head");
    bigHead->setDescription("A big head over the live video");
    bigHead->setCategory("Avatars");
    bigHead->setLoaded(true);
    bigHead->getFileList()->Add(catalogueFile(fileId++, "BigHead", 2, "BigHead"));
    cat.addPPackage(bigHead);
    return PXML::composeCatalogXML(&cat, path.c_str());
}

}  // namespace

const std::vector<SceneSpec>& defaultScenes() {
    static const std::vector<SceneSpec> scenes{
        {"Scene_Cameleon", "studio", {"Smiley_Accessories", "Smiley_Standard"}, ""},
        {"Scene_Outdoor", "outdoor", {"Smiley_Accessories", "Smiley_Standard"}, "clouds.mkv"},
        // The big-head model: Space (or the display-mode panel) shows its head over the live video.
        {"Scene_BigHead", "studio", {"Smiley_Accessories", "Smiley_Standard"}, "", "BigHead"},
    };
    return scenes;
}

const std::vector<std::string>& defaultSmileyCollections() {
    static const std::vector<std::string> collections{"Smiley_Accessories", "Smiley_Standard"};
    return collections;
}

// A scene's background picture, and its protected form beside it: a background smiley that
// ends puts the scene's picture back from the protected form (".jpg" read as ".djv").
bool writeBackground(const std::string& folder, const std::string& style, const std::string& name) {
    const Image picture = backgroundImage(style, 640, 480);
    return makeDir(folder) && saveImage(picture, folder + "/" + name + ".jpg") &&
           writeProtectedJpeg(picture, folder + "/" + name + ".djv", "");
}

bool writeSceneFolder(const std::string& folder, const SceneSpec& spec, const std::string& url) {
    const std::string bgName = spec.background + ".jpg";
    if (!writeBackground(folder + "/Backgrounds", spec.background, spec.background) ||
        (!spec.movie.empty() && !writeCloudsMovie(folder + "/Backgrounds/" + spec.movie)) ||
        !writeCameraAndLight(folder + "/Cameras/camera.x", folder + "/Lights/light.x") ||
        !saveImage(resample(backgroundImage(spec.background, 640, 480), 96, 72), folder + "/thumbnail.jpg"))
        return false;
    PScene s;
    if (spec.movie.empty())
        fillScene(s, spec, "Backgrounds\\" + bgName, "IMAGE");
    else
        fillScene(s, spec, "Backgrounds\\" + spec.movie, "FLASH");
    s.setURL(url.c_str());
    return PXML::composeSceneXML(&s, (folder + "/Scene.xml").c_str());
}

bool writeScene(const std::string& root, const std::string& user, const SceneSpec& spec) {
    // The camera is read from the scene's folder, the light from "Scenes/<scene name>": the
    // install keeps a copy of the light where it is read.
    return writeSceneFolder(root + "/Scenes/" + user + "/" + spec.name, spec, "") &&
           writeCameraAndLight(root + "/Scenes/" + user + "/" + spec.name + "/Cameras/camera.x",
                               root + "/Scenes/" + spec.name + "/Lights/light.x");
}

bool writeDocuments(const std::string& root, const std::string& catalogueXml) {
    for (const SceneSpec& s : defaultScenes())
        if (!writeScene(root, "Default", s)) return false;
    // The files the built-in scene names: its document is written into "Scenes", so the background
    // and camera are read from there and the light from "Scenes/Scene_Default".
    if (!writeBackground(root + "/Scenes/Backgrounds", "studio", "background") ||
        !writeCameraAndLight(root + "/Scenes/Cameras/camera3.x",
                             root + "/Scenes/Scene_Default/Lights/light.x"))
        return false;
    // The light of the scene the content server offers: an install puts a server scene below
    // "Scenes/<user>", while its light is read from "Scenes/<scene name>".
    const std::string offeredLights = root + "/Scenes/" + serverOffer().scene + "/Lights";
    if (!makeDir(offeredLights) ||
        !xmodel::writeFile(offeredLights + "/light.x", nodeFile("Light01", 0, 2, -5)))
        return false;
    // The default 3D accessory object the smiley player loads for plane accessories.
    if (!writeDefaultObject(root + "/Avatars/Default/3DAccessories/DefaultObject")) return false;
    const std::string smileys = root + "/Smileys/Default/";
    if (!makeDir(smileys + "Smiley_Accessories") || !makeDir(smileys + "Smiley_Standard") ||
        !writeAccessoryCollection(smileys + "Smiley_Accessories") ||
        !writeStandardCollection(smileys + "Smiley_Standard", root + "/Images/Smiley"))
        return false;
    if (!makeDir(root + "/XMLs") || !writeSmoothings(root + "/XMLs/Smoothings01.xml")) return false;
    return makeDir(fs::path(catalogueXml).parent_path().string()) && writeCatalogue(catalogueXml);
}

}  // namespace content
