// Content trees for the main program's tests, composed with the scene markup
// library in the layout the program reads below its root folder:
//   Avatars/<source>/   Neutral.x, Optimize.x, head.png (the tools/xgen head), 3DO.xml
//   Scenes/<folder>/    Scene.xml, the background picture, camera and light files
//   Smileys/<account>/<collection>/Smileys.xml
// Every writer returns false when a file could not be written.
#pragma once

#include <string>
#include <vector>

namespace dova::test {

struct FixtureSceneObject {
    std::string name;
    std::string source;  // the avatar folder below Avatars
    bool tracks = true;  // a tracking element with a source
};

struct FixtureViewObject {
    std::string object;         // a scene object's name
    std::string position = "";  // a scene position's name, or none
};

struct FixtureScene {
    std::string name = "Fixture Scene";
    std::vector<FixtureSceneObject> objects;
    std::vector<FixtureViewObject> viewObjects;
    std::string viewName = "Main";
    std::string backgroundName = "Backdrop";
    std::string backgroundType = "IMAGE";  // "IMAGE", "FLASH" or "INPUT"
    std::string backgroundSource = "background.png";
    std::string cameraSource = "camera.txt";
    std::string lightSource = "light.txt";
    float cameraX = 0, cameraY = 0, cameraZ = -150;
    std::vector<std::string> positions{"Front"};  // scene positions, each at (0, 0, positionZ) scale 1
    float positionZ = 0;
    std::vector<std::string> smileySources;  // smiley collection folders
};

struct FixtureSmiley {
    std::string name;
    std::string group = "ACCESSORY";
    std::string category = "Fun";
    std::string thumbnail = "thumb.png";
};

// The xgen head as a model folder (head.x, optimize.x, head.png from xfixtures)
// with a 3DO.xml naming it. Placed from tracking like the default avatar: x and y
// are the eye midpoint in pixels of a 320 x 240 frame at 4 mm a pixel, the root
// offset brings a face at (160, 100) to the middle, depth is the scene position's.
bool writeAvatarFolder(const std::string& folder, const std::string& xfixtures);
// Scene.xml and, for an IMAGE background, a 64 x 48 picture; camera and light files.
bool writeSceneFolder(const std::string& folder, const FixtureScene& scene);
// A Smileys.xml of the named collection holding the smileys in order.
bool writeSmileysFolder(const std::string& folder, const std::string& collection,
                        const std::vector<FixtureSmiley>& smileys);
// The collection the detect-fail rule of the main window needs: "ACCESSORY" smileys
// "detect_fail", "detect_fail2", "detect_fail3" and two more.
std::vector<FixtureSmiley> detectFailSmileys();

}  // namespace dova::test
