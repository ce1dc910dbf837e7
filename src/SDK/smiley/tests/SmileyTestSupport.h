// Shared set-up of the player's tests: a graphics manager on the recording engine, a
// view, a tracked avatar, content folders under a temporary program folder, and
// builders of smiley definitions.
#pragma once

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "graphics/GFX3DObject.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "smiley/Smiley.h"
#include "support/FakeEngine.h"

namespace smileytest {

using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;
using Control = PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;

std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// A definition added to (and owned by) the collection.
PSmileys::PSmiley* addSmiley(PSmileys& smileys, const char* name, const char* mode,
                             const char* group = "STANDARD", float duration = 10000.0f);
Accessory* addAccessory(PSmileys::PSmiley* d, const char* name, const char* type, const char* source,
                        float layer = 0.0f, const char* modeLayer = "FOREGROUND",
                        const char* tracking = "No");
// An object control on the time line at time (made when missing).
Control* addControl(PSmileys::PSmiley* d, int time, const char* name, int type, float duration = 0.0f,
                    int weight = 0);

// Writes a 3D object document "<folder>/<file>" for a plane accessory or a model.
void write3DO(const std::string& folder, const char* file, const char* name, float x = 0, float y = 0,
              float z = 0, float sz = 1, const char* animation = nullptr);

// Waits (at most five seconds) until no movie of the smiley's items still opens on its
// accessory's thread; false when one still does.
bool waitForMovies(const CSmiley* s);
// Waits (at most five seconds) until done; its last answer.
bool waitUntil(const std::function<bool()>& done);

class PlayerWorld {
public:
    PlayerWorld();
    ~PlayerWorld();

    // A smiley wired as the player wires it, built from d.
    CSmiley* makeSmiley(PSmileys::PSmiley* d, GFXObject* tracked, const char* key = nullptr);
    // Loads "<root>/Avatars/DefaultObject" as the default plane accessory (status 1).
    GFX3DObject* loadDefaultPlane();

    std::string root;
    // On the heap: a std::mutex on the stack never tells the thread checker that it ended, so the
    // next test's locks at the same address would inherit its lock order (a false deadlock report).
    std::unique_ptr<dova::test::FakeEngine> ownEngine = std::make_unique<dova::test::FakeEngine>();
    dova::test::FakeEngine& engine = *ownEngine;
    std::unique_ptr<GFXViewManager> ownManager = std::make_unique<GFXViewManager>(&engine);
    GFXViewManager& manager = *ownManager;
    PScene scene;
    PSmoothings smoothings;
    GFXView* view = nullptr;
    P3DO avatarDef;
    GFX3DObject* avatar = nullptr;
    GFXDummyObject dummy;
    PSmileys smileys;
    std::vector<CSmiley*> playing;
    std::vector<CSmiley*> layers;
    std::vector<GFX3DObject*> instances;
    P3DO* defaultDef = nullptr;
    GFX3DObject* defaultPlane = nullptr;
};

}  // namespace smileytest
