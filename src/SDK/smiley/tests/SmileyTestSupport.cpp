/*
 * Prepares what the smiley tests run on: content files in a temporary folder, smiley definitions
 * in memory, and a PlayerWorld that ties both to a graphics manager, a view and an avatar. Smiley
 * definitions are built directly as objects, while 3D objects are written to disk as XML and
 * parsed back before the manager loads them. A test makes a world, loads the default plane if it
 * needs one, adds a definition with its accessories and controls, and then has makeSmiley build
 * the player object. The two wait helpers poll, because movies open on other threads.
 */
#include "SmileyTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/Path.h"
#include "graphics/GFXAccessory.h"
#include "markup/PXML.h"

namespace smileytest {

// The random number keeps worlds of the same tag apart, as in "dova-smiley-world-" followed by the
// number. An existing folder of that name is no error for create_directories and would be shared.
std::string makeTempDir(const std::string& tag) {
    std::random_device rd;
    const auto dir =
        std::filesystem::temp_directory_path() / ("dova-smiley-" + tag + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The error code overload reports a failed removal in ec, which is dropped. That matters to
// ~PlayerWorld, where an exception would end the program.
void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the function returns. Binary mode keeps line-end bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

PSmileys::PSmiley* addSmiley(PSmileys& smileys, const char* name, const char* mode, const char* group,
                             float duration) {
    auto* d = new PSmileys::PSmiley;
    d->setName(name);
    d->setMode(mode);
    d->setGroup(group);
    d->setDuration(duration);
    smileys.getSmileyList()->Add(d);
    return d;
}

// The name is what addControl refers to when it puts the accessory on the timeline. Each accessory
// gets the size 32 by 24.
Accessory* addAccessory(PSmileys::PSmiley* d, const char* name, const char* type, const char* source,
                        float layer, const char* modeLayer, const char* tracking) {
    auto* a = new Accessory;
    a->setName(name);
    a->setType(type);
    a->setSource(source);
    a->setLayer(layer);
    a->getMode()->setLayer(modeLayer);
    a->getMode()->setTracking(tracking);
    a->getSize()->setWidth(32);
    a->getSize()->setHeight(24);
    d->getDefinition()->getAccessoryList()->Add(a);
    return a;
}

// Controls of one time share one line: two calls at 0 give a single line with two controls. New
// lines are appended in the order of the calls and not sorted by time.
Control* addControl(PSmileys::PSmiley* d, int time, const char* name, int type, float duration, int weight) {
    auto* lines = d->getControl()->getTimeLineList();
    PSmileys::PSmiley::PControl::PTimeLine* line = nullptr;
    for (INT_PTR i = 0; i < lines->GetSize(); ++i)
        if (lines->GetAt(i)->getTime() == time) line = lines->GetAt(i);
    if (!line) {
        line = new PSmileys::PSmiley::PControl::PTimeLine;
        line->setTime(time);
        lines->Add(line);
    }
    auto* c = new Control;
    c->setName(name);
    c->setType(type);
    c->setDuration(duration);
    c->setWeight(weight);
    line->getObjectControlList()->Add(c);
    return c;
}

void write3DO(const std::string& folder, const char* file, const char* name, float x, float y, float z,
              float sz, const char* animation) {
    std::filesystem::create_directories(folder);
    P3DO def;
    def.setName(name);
    def.setType("SKINNING");
    auto* offset = def.getPositioning()->getOffset();
    offset->setX(x);
    offset->setY(y);
    offset->setZ(z);
    offset->setSZ(sz);
    if (animation) {
        auto* a = new P3DO::PAnimation;
        a->setName(animation);
        // This only names the animation's source in the document; no such file is written here.
        a->setSource(std::string(animation) + ".anim");
        def.getAnimationList()->Add(a);
    }
    // A fatal assertion needs a function that returns void, and it leaves only this function: the
    // caller goes on after a failure.
    ASSERT_TRUE(PXML::compose3DOXML(&def, (folder + "/" + file).c_str())) << folder;
}

bool waitForMovies(const CSmiley* s) {
    const auto opening = [s] {
        for (const CSmileyControlItem* item : s->getItems())
            if (item && item->getAccessory() && item->getAccessory()->isOpening()) return true;
        return false;
    };
    for (int i = 0; i < 500 && opening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so that a movie that finishes during the last sleep still
    // counts as opened.
    return !opening();
}

bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The root comes first because the graphic paths and the avatar's document are built from it. The
// avatar's document must be written, parsed and loaded before an instance can be made from it.
PlayerWorld::PlayerWorld() {
    root = makeTempDir("world");
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.c_str());
    GFXViewManager::setGraphicPaths(paths);
    view = manager.createView(&scene, "main", 25, nullptr);
    write3DO(root + "/Avatars/Avatar", "3DO.xml", "Avatar", 0, 0, 0, 1, "Wave");
    PXML::parse3DOXML(&avatarDef, (root + "/Avatars/Avatar/3DO.xml").c_str());
    manager.loadObject(&avatarDef);
    avatar = manager.createGFX3DObjectInstance("Avatar", &avatarDef, &smoothings);
    smileys.setFolderPath((root + "/Smileys/Fun").c_str());
}

// Instances go before the definitions they were made from, and the folder goes last. Smileys from
// makeSmiley are not released here: the test deletes them while the world, whose view, manager and
// lists they point to, still exists.
PlayerWorld::~PlayerWorld() {
    if (defaultPlane) manager.releaseGFX3DObjectInstance(defaultPlane);
    if (defaultDef) {
        manager.unloadObject(defaultDef);
        delete defaultDef;
    }
    if (avatar) manager.releaseGFX3DObjectInstance(avatar);
    manager.unloadObject(&avatarDef);
    if (view) manager.releaseView(view);
    removeTree(root);
}

// Call it before makeSmiley, which hands over defaultPlane as it is at that moment, and once per
// world, since the destructor releases just the pointers stored last.
GFX3DObject* PlayerWorld::loadDefaultPlane() {
    write3DO(root + "/Avatars/DefaultObject", "3DO.xml", "DefaultObject");
    defaultDef = new P3DO;
    PXML::parse3DOXML(defaultDef, (root + "/Avatars/DefaultObject/3DO.xml").c_str());
    manager.loadObject(defaultDef);
    defaultPlane = manager.createGFX3DObjectInstance("DefaultObject", defaultDef, &smoothings);
    if (defaultPlane) defaultPlane->set3DObjectStatus(1);
    return defaultPlane;
}

CSmiley* PlayerWorld::makeSmiley(PSmileys::PSmiley* d, GFXObject* tracked, const char* key) {
    auto* s = new CSmiley(&scene, view, tracked, &manager);
    s->setDefault3DAccessory(defaultPlane);
    s->setLayerOrderList(&layers);
    s->setAccessoryInstanceList(&instances);
    s->setSmoothings(&smoothings);
    s->setAccessoryKey(key);
    s->setPSmileys(&smileys);
    s->setPlayingList(&playing);
    // The definition goes in last, once the lists, the folder and the default plane are in place;
    // callers read getItems() right after this returns. The caller owns the smiley.
    s->setPSmiley(d);
    return s;
}

}  // namespace smileytest
