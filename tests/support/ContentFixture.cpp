/*
 * Writes small avatar, scene and smiley folders for tests, each made of an XML description and,
 * for avatars and scenes, files beside it. A writer creates the folder, fills a document object in
 * memory, hands newly made entries to its lists and lets PXML compose it under a fixed file name.
 * The parts of a scene refer to one another by name only, so the same names must be used in the
 * view, the output and the component lists. The writers report failed copies and writes by
 * returning false.
 */
#include "support/ContentFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/Path.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PXML.h"

namespace fs = std::filesystem;

namespace dova::test {

namespace {

bool copyInto(const std::string& from, const std::string& to) {
    std::error_code ec;
    // The error_code form reports failure through ec and does not throw a filesystem error.
    // Overwriting lets a test write the same folder twice.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as given on every platform, and trunc drops what an earlier
    // run left.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A stream that could not be opened stays in its failed state, so this also covers a missing
    // folder.
    return static_cast<bool>(out);
}

}  // namespace

bool writeAvatarFolder(const std::string& folder, const std::string& xfixtures) {
    std::error_code ec;
    // ec is not looked at here: if the folder could not be made, the first copy below fails and
    // the function returns false.
    fs::create_directories(folder, ec);
    if (!copyInto(xfixtures + "/head.x", folder + "/Neutral.x") ||
        !copyInto(xfixtures + "/optimize.x", folder + "/Optimize.x") ||
        !copyInto(xfixtures + "/head.png", folder + "/head.png"))
        return false;
    P3DO object;
    // The object is named after the last part of the path: "/tmp/head" gives "head". A path ending
    // in a slash would give an empty name.
    object.setName(fs::path(folder).filename().string().c_str());
    object.setType("SKINNING");
    // Scales the offsets below: -160 becomes -0.64 and 100 becomes 0.4. It is also the factor of
    // the X and Y channels.
    constexpr float kPixel = 0.004f;
    P3DO::PPositioning* positioning = object.getPositioning();
    positioning->setRotation("HORIZONTAL");
    positioning->getOffset()->setSX(1.0f);
    positioning->getOffset()->setSY(1.0f);
    positioning->getOffset()->setSZ(1.0f);
    positioning->getRootOffset()->setX(-160.0f * kPixel);
    positioning->getRootOffset()->setY(100.0f * kPixel);
    positioning->getRootOffset()->setScale(1.0f);
    auto channel = [&](const char* name, float factor, float lo, float hi) {
        auto* p = new P3DO::PPositioning::PPosition;
        p->setName(name);
        p->setEnable(true);
        p->setFactor(factor);
        p->setMinimum(lo);
        p->setMaximum(hi);
        // Nothing here deletes the entry after this; the list holds the pointer from now on.
        positioning->getPositionList()->Add(p);
    };
    channel("X", kPixel, -3.0f, 3.0f);
    channel("Y", kPixel, -3.0f, 3.0f);
    // Z is listed and enabled like the others, but its factor and both limits are 0, which leaves
    // it no range.
    channel("Z", 0.0f, 0.0f, 0.0f);
    channel("RX", 1.0f, -1.2f, 1.2f);
    channel("RY", 1.0f, -1.2f, 1.2f);
    channel("RZ", 1.0f, -1.2f, 1.2f);
    return PXML::compose3DOXML(&object, CStringA((folder + "/3DO.xml").c_str()));
}

bool writeSceneFolder(const std::string& folder, const FixtureScene& spec) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    PScene scene;
    scene.setName(spec.name.c_str());
    scene.setDescription("Test scene");
    for (const auto& o : spec.objects) {
        auto* object = new PScene::PObject();
        object->setName(o.name.c_str());
        object->setSource(o.source.c_str());
        if (o.tracks) {
            // "Actor1" must equal the name of the video input added below, since the name is the
            // only link between them. Objects that do not track keep their default tracking
            // settings.
            object->getTracking()->setMode("FACE");
            object->getTracking()->setSource("Actor1");
        }
        scene.getObjectList()->Add(object);
    }
    auto* input = new PScene::PVideoInput();
    input->setName("Actor1");
    input->setSource("0");
    input->setTracking(true);
    input->setType("DEVICE");
    scene.getVideoInputList()->Add(input);

    auto* view = new PScene::PView();
    view->setName(spec.viewName.c_str());
    view->setWidth(320);
    view->setHeight(240);
    view->setFrameRate(30);
    view->setVisible(true);
    // The view only names its background, camera and light. The components further down must carry
    // these same names, "Camera 1" and "Light 1" among them.
    view->getBackground()->setName(spec.backgroundName.c_str());
    view->getCamera()->setName("Camera 1");
    view->getLight()->setName("Light 1");
    for (const auto& v : spec.viewObjects) {
        auto* viewObject = new PScene::PView::PObject();
        // Object and position names are written as the spec gives them, with no check that they
        // exist, so a spec can also describe a scene with a broken reference.
        viewObject->setName(v.object.c_str());
        viewObject->getPosition()->setName(v.position.c_str());
        view->getObjectList()->Add(viewObject);
    }
    scene.getViewList()->Add(view);
    auto* output = new PScene::POutput();
    // Uses the same spec.viewName as the view above, which ties the output to it.
    output->setView(spec.viewName.c_str());
    output->setTarget("1");
    scene.getOutputList()->Add(output);
    for (const auto& source : spec.smileySources) {
        auto* smiley = new PScene::PSmiley();
        smiley->setName((source + " smileys").c_str());
        smiley->setSource(source.c_str());
        scene.getSmileyList()->Add(smiley);
    }

    auto* components = scene.getComponents();
    auto* background = new PScene::PComponents::PBackground();
    background->setName(spec.backgroundName.c_str());
    background->setType(spec.backgroundType.c_str());
    background->setSource(spec.backgroundSource.c_str());
    components->getBackgroundList()->Add(background);
    auto* camera = new PScene::PComponents::PCamera();
    camera->setName("Camera 1");
    camera->setSource(spec.cameraSource.c_str());
    camera->getDefaultPosition()->setX(spec.cameraX);
    camera->getDefaultPosition()->setY(spec.cameraY);
    camera->getDefaultPosition()->setZ(spec.cameraZ);
    components->getCameraList()->Add(camera);
    auto* light = new PScene::PComponents::PLight();
    light->setName("Light 1");
    light->setSource(spec.lightSource.c_str());
    components->getLightList()->Add(light);
    // Positions differ only in name: they share one Z from the spec and a scale of 1, and their X
    // and Y are not set here.
    for (const auto& name : spec.positions) {
        auto* position = new PScene::PComponents::PPosition();
        position->setName(name.c_str());
        position->getOffset()->setZ(spec.positionZ);
        position->getOffset()->setSX(1);
        position->getOffset()->setSY(1);
        position->getOffset()->setSZ(1);
        components->getPositionList()->Add(position);
    }
    if (!PXML::composeSceneXML(&scene, CStringA((folder + "/Scene.xml").c_str()))) return false;

    // The picture is made only for a relative path without "..", so nothing is put outside the
    // folder: "back.png" is written, while "../back.png" or an absolute path appears in the XML
    // alone. No subfolder is created for a path that names one.
    if (spec.backgroundType == "IMAGE" && fs::path(spec.backgroundSource).is_relative() &&
        spec.backgroundSource.find("..") == std::string::npos) {
        dova::image::Image picture(64, 48);
        picture.fill(0xFF285A1E);
        if (dova::image::savePng(picture, folder + "/" + spec.backgroundSource) !=
            dova::image::ImageError::None)
            return false;
    }
    // Frames the engine's camera and light readers take: the camera at the origin looking
    // along +z, the light above and behind it.
    auto frame = [](const char* name, float x, float y, float z) {
        char text[256];
        // The matrix is the identity with the translation in its last row, as .x files store it.
        // The light's last row reads 0.000000,2.000000,-5.000000,1. snprintf would cut a text
        // longer than the buffer, which the short fixed names and small numbers stay well below.
        std::snprintf(
            text, sizeof text,
            "Frame %s {\n  FrameTransformMatrix {\n    1,0,0,0,0,1,0,0,0,0,1,0,%f,%f,%f,1;;\n  }\n}\n", name,
            x, y, z);
        return std::string(text);
    };
    // A source that isConfinedRelative rejects is skipped and counts as success, so a scene may
    // name such a path without a file being written for it.
    const bool cameraWritten = !dova::isConfinedRelative(spec.cameraSource) ||
                               writeText(folder + "/" + spec.cameraSource, frame("Camera01", 0, 0, 0));
    const bool lightWritten = !dova::isConfinedRelative(spec.lightSource) ||
                              writeText(folder + "/" + spec.lightSource, frame("Light01", 0, 2, -5));
    // Both results are worked out before they are combined, so the light file is still attempted
    // when the camera file fails.
    return cameraWritten && lightWritten;
}

bool writeSmileysFolder(const std::string& folder, const std::string& collection,
                        const std::vector<FixtureSmiley>& smileys) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    PSmileys document;
    document.setName(collection.c_str());
    document.setDescription("Test smileys");
    // IDs follow the order of the list and start at 1 again on each call.
    int id = 1;
    for (const auto& s : smileys) {
        auto* smiley = new PSmileys::PSmiley();
        smiley->setID(id++);
        smiley->setName(s.name.c_str());
        smiley->setGroup(s.group.c_str());
        smiley->setCategory(s.category.c_str());
        smiley->setThumbnail(s.thumbnail.c_str());
        smiley->setMode("TIMED");
        smiley->setDuration(1.0f);
        document.getSmileyList()->Add(smiley);
    }
    return PXML::composeSmileysXML(&document, CStringA((folder + "/Smileys.xml").c_str()));
}

// Each entry sets one member and leaves the rest at their defaults. Passed to writeSmileysFolder,
// the list gets IDs 1 to 5, so "hat" becomes 4.
std::vector<FixtureSmiley> detectFailSmileys() {
    return {{"detect_fail"}, {"detect_fail2"}, {"detect_fail3"}, {"hat"}, {"glasses"}};
}

}  // namespace dova::test
