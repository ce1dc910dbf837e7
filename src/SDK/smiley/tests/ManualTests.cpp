// Manual playback on the recording engine: Flash once / loop / still, the stop-Flash
// mark, the layer rules, the background image and the row of tracking 3D accessories.
#include <gtest/gtest.h>

#include "SmileyTestSupport.h"
#include "base/Path.h"
#include "graphics/GFXAccessory.h"
#include "support/FakeGraphicAccessory.h"

using namespace smileytest;

namespace {

// One row per play mode; updateManualFlash picks the mode from the duration alone.
struct FlashCase {
    const char* what;
    float duration;
    int frames;
    // Ticks sent after the movie has opened; the tick that shows it is not counted.
    int ticks;
    std::vector<int> drawn;  // frames asked after the show
    bool runningAtEnd;
};

// Play-once needs one tick more than it has frames: with 5 frames, ticks 1 to 5 draw 0 to 4 and
// tick 6 finds none left and stops. The loop of 3 frames spends its fourth tick on the wrap, so 7
// ticks draw 6 frames. A duration of 2.5 is neither mode: nothing is drawn and the smiley keeps
// running.
TEST(ManualSmiley, FlashPlaysOnceLoopsOrStandsStillByItsDuration) {
    const FlashCase cases[] = {
        {"once", 0.0f, 5, 6, {0, 1, 2, 3, 4}, false},
        {"loop", -1.0f, 3, 7, {0, 1, 2, 0, 1, 2}, true},
        {"still", 2.5f, 5, 6, {}, true},
    };
    for (const FlashCase& c : cases) {
        PlayerWorld w;
        dova::test::FakeGraphicAccessory fakes;
        dova::test::FakeMovieScript held{64, 48, c.frames, false, false};
        held.openBlockMs = 60000;  // opens once the first tick is over, however slow this build is
        fakes.setDefault(held);
        writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
        auto* d = addSmiley(w.smileys, "Movie", "MANUAL");
        addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
        addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, c.duration);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        // The playing list is filled by hand; the layer rule scans it and passes over the smiley
        // itself.
        w.playing.push_back(s);
        ASSERT_TRUE(w.view->startRender());  // frames are drawn while the view renders
        s->start();
        // Remembers how many frames were asked for so far, so that only later requests are
        // compared.
        const size_t before = fakes.framesAsked().size();
        s->update(10.0);  // shown: the movie opens on its accessory's thread
        // The open is released only once it is known to be waiting, which proves that the first
        // tick did start it.
        ASSERT_TRUE(waitUntil([&] { return fakes.opensBlocked() == 1; })) << c.what;
        fakes.releaseOpens();
        // Without this wait early ticks could return at the isInited check and draw nothing, and
        // the expected frames would come up short.
        ASSERT_TRUE(waitForMovies(s)) << c.what;
        for (int i = 0; i < c.ticks; ++i) s->update(40.0 + i * 30);
        std::vector<int> asked = fakes.framesAsked();
        asked.erase(asked.begin(), asked.begin() + static_cast<long>(before));
        EXPECT_EQ(asked, c.drawn) << c.what;
        EXPECT_EQ(s->isRunning(), c.runningAtEnd) << c.what;
        delete s;
    }
}

// Runs with two keys because updateManualFlash branches on m_szKey, and the mark has to end the
// play in both cases.
TEST(ManualSmiley, TheStopFlashMarkStopsAtTheNextTick) {
    for (const char* key : {"k3y", ""}) {
        PlayerWorld w;
        dova::test::FakeGraphicAccessory fakes;
        writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
        auto* d = addSmiley(w.smileys, "Movie", "MANUAL");
        addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
        // A looping movie never ends by itself, so the stop seen below can only come from the
        // mark.
        addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, -1.0f);
        CSmiley* s = w.makeSmiley(d, w.avatar, key);
        s->start();
        s->update(10.0);
        ASSERT_TRUE(s->isRunning()) << key;
        s->setStopFlash(true);
        s->update(40.0);
        EXPECT_FALSE(s->isRunning()) << "key [" << key << "]";
        EXPECT_FALSE(s->isStopFlash()) << "the stop clears the mark";
        delete s;
    }
}

// At 10.0 A is shown while B is still inactive, so nothing is stopped; then B is shown, finds A
// active on layer 2 and stops it. On layer 0 the check for a layer above zero skips the scan and
// both go on.
TEST(ManualSmiley, AFlashAccessoryStopsOthersOnItsLayerAboveZero) {
    for (float layer : {2.0f, 0.0f}) {
        PlayerWorld w;
        dova::test::FakeGraphicAccessory fakes;
        writeBytes(w.root + "/Smileys/Fun/a.swf", "FWS");
        writeBytes(w.root + "/Smileys/Fun/b.swf", "FWS");
        auto* da = addSmiley(w.smileys, "A", "MANUAL");
        addAccessory(da, "A", "FLASH", "a.swf", layer);
        addControl(da, 0, "A", CSmiley::ITEM_ACCESSORY, -1.0f);
        auto* db = addSmiley(w.smileys, "B", "MANUAL");
        addAccessory(db, "B", "FLASH", "b.swf", layer);
        addControl(db, 0, "B", CSmiley::ITEM_ACCESSORY, -1.0f);
        CSmiley* a = w.makeSmiley(da, w.avatar);
        CSmiley* b = w.makeSmiley(db, w.avatar);
        // Both smileys must be in the playing list, as stopSameLayerSmileys finds its rivals only
        // there.
        w.playing = {a, b};
        a->start();
        b->start();
        // The second round shows that the result lasts: a stopped A is not shown again by its next
        // update.
        for (double now : {10.0, 40.0}) {
            a->update(now);
            b->update(now);
        }
        // A survives only on layer 0; B, updated last, survives on both.
        EXPECT_EQ(a->isRunning(), layer == 0.0f) << "layer " << layer;
        EXPECT_TRUE(b->isRunning());
        delete a;
        delete b;
    }
}

TEST(ManualSmiley, AWaveItemPlaysOncePerStart) {
    // The sound manager is not set: nothing is made and nothing fails.
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Beep", "MANUAL");
    addAccessory(d, "Beep", "WAV", "beep.wav");
    addControl(d, 0, "Beep", CSmiley::ITEM_ACCESSORY);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    // The mixed separators are expected: collectionFile joins the folder and the source with a
    // backslash and leaves the folder as it was given.
    EXPECT_STREQ(s->getItems()[0]->getPath().GetString(), (w.root + "/Smileys/Fun\\beep.wav").c_str());
    s->start();
    s->update(10.0);
    // A second tick goes through the same early return of playWave; neither tick may end the
    // smiley.
    s->update(40.0);
    EXPECT_TRUE(s->isRunning());
    delete s;
}

// A blend item falls into the default branch of updateManual, so two ticks must leave the engine
// without a blend call and the smiley running.
TEST(ManualSmiley, BlendsAndForeignAnimationsDoNothing) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Quiet", "MANUAL");
    addControl(d, 0, "2", CSmiley::ITEM_BLEND, 0, 100);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    // Drops the calls recorded during setup and start, so the count below covers the two ticks
    // alone.
    w.engine.clearCalls();
    s->update(10.0);
    s->update(40.0);
    EXPECT_EQ(w.engine.count("set3DBlend"), 0);
    EXPECT_TRUE(s->isRunning());
    delete s;
}

TEST(ManualSmiley, AnImageItemReplacesTheBackgroundUntilItsStop) {
    PlayerWorld w;
    // The file on disk has the protected extension while the accessory below names "bg.png"; the
    // path rules turn one into the other. Its content is no picture, yet the item becomes active,
    // since that depends on the view rendering again.
    writeBytes(w.root + "/Smileys/Fun/bg.dpv", "not an image");
    auto* d = addSmiley(w.smileys, "Bg", "MANUAL", "ACCESSORY");
    addAccessory(d, "Bg", "IMAGE", "bg.png", 0.0f, "BACKGROUND");
    addControl(d, 0, "Bg", CSmiley::ITEM_ACCESSORY);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    // Only the file name is mapped, ".png" to ".dpv"; the folder part is unchanged.
    EXPECT_STREQ(s->getItems()[0]->getPath().GetString(), (w.root + "/Smileys/Fun\\bg.dpv").c_str());
    s->start();
    s->update(10.0);
    EXPECT_TRUE(w.view->isRunning()) << "the view renders again after the change";
    EXPECT_TRUE(s->getItems()[0]->isActive());
    // The argument selects whether the scene's background is put back; with false the test needs
    // no scene background.
    EXPECT_TRUE(s->stop(false));
    EXPECT_FALSE(s->getItems()[0]->isActive());
    w.view->stopRender();
    delete s;
}

// The scene's background is found by names: the output names the view "main", the view names the
// background "sky", and the component called "sky" holds the type and the source. All three links
// are built below.
TEST(ManualSmiley, AStoppedPictureGivesAMovieSceneItsMovieBack) {
    PlayerWorld w;
    auto* output = new PScene::POutput;
    output->setView("main");
    w.scene.getOutputList()->Add(output);
    auto* v = new PScene::PView;
    v->setName("main");
    v->getBackground()->setName("sky");
    w.scene.getViewList()->Add(v);
    w.scene.setFolderPath((w.root + "/Scenes/S").c_str());
    auto* movie = new PScene::PComponents::PBackground;
    movie->setName("sky");
    // The type decides how the background is restored, not the extension: a ".mkv" source under
    // FLASH is still a movie.
    movie->setType("FLASH");
    movie->setSource("clouds.mkv");
    w.scene.getComponents()->getBackgroundList()->Add(movie);
    writeBytes(w.root + "/Scenes/S/clouds.mkv", "movie bytes");
    writeBytes(w.root + "/Smileys/Fun/bg.dpv", "picture bytes");
    auto* d = addSmiley(w.smileys, "Bg", "MANUAL", "ACCESSORY");
    addAccessory(d, "Bg", "IMAGE", "bg.png", 0.0f, "BACKGROUND");
    addControl(d, 0, "Bg", CSmiley::ITEM_ACCESSORY);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    s->update(10.0);
    // Proves that the picture really replaced the background; without it the checks after the stop
    // could pass with nothing to restore.
    ASSERT_EQ(w.engine.count("setBackground:memory"), 1) << "the smiley's picture shows";
    // From here on only what the stop itself causes is counted.
    w.engine.clearCalls();
    EXPECT_TRUE(s->stop(true));
    // The movie comes back as the view's movie background (the picture goes first); read as a
    // protected picture it would show nothing.
    EXPECT_EQ(w.engine.count("setBackground:memory"), 0);
    const auto files = w.engine.callsOf("setBackground");
    ASSERT_FALSE(files.empty());
    // The last file background call must carry no path, so no still picture is left set over the
    // movie.
    EXPECT_EQ(files.back().texts[0], "(null)");
    w.view->removeBackgroundFlash();
    w.view->stopRender();
    delete s;
}

// Three smileys each show one tracking accessory, and the place in the row sets its depth and
// size. The expected values depend on the dimensions given to write3DO, so the two must be changed
// together.
TEST(ManualSmiley, ThreeTrackingAccessoriesStandInARow) {
    PlayerWorld w;
    ASSERT_NE(w.loadDefaultPlane(), nullptr);
    std::vector<CSmiley*> row;
    const char* names[] = {"Left", "Middle", "Right"};
    for (int i = 0; i < 3; ++i) {
        const std::string folder = w.root + "/Avatars/" + names[i];
        write3DO(folder, "3DO.XML", names[i], 10.0f, 4.0f, 2.0f, 1.7f);
        // "b.png" is written before "A.png", so neither creation order nor a case-sensitive
        // extension can explain the texture checked further down.
        writeBytes(folder + "/b.png", "png");
        writeBytes(folder + "/A.png", "png");
        auto* d = addSmiley(w.smileys, names[i], "MANUAL", "ACCESSORY");
        // Each accessory gets its own layer, 1, 2 and 3; on a shared layer they would stop one
        // another instead of forming a row.
        addAccessory(d, names[i], "3DO", names[i], 1.0f + i, "FOREGROUND", "Yes");
        addControl(d, 0, names[i], CSmiley::ITEM_ACCESSORY);
        row.push_back(w.makeSmiley(d, w.avatar));
        ASSERT_EQ(row.back()->getItems().size(), 1u) << names[i];
    }
    w.playing = row;
    for (CSmiley* s : row) s->start();
    // A single tick each, in row order: the layer order is built as the accessories are shown, so
    // it must equal the order of these updates.
    for (CSmiley* s : row) s->update(10.0);
    ASSERT_EQ(w.layers, row);
    // Depth steps of the row, left to right: 5, 0 and -5.
    const double k[] = {5.0, 0.0, -5.0};
    for (int i = 0; i < 3; ++i) {
        float x, y, z, scale;
        row[i]->getItems()[0]->get3DObject()->getPositioningOffset(&x, &y, &z, &scale);
        // With the size 10 by 4 this gives x = -9 and y = -2 for all three; only z and the scale
        // differ along the row.
        EXPECT_FLOAT_EQ(x, 10.0f * 0.5f - 14.0f);
        EXPECT_FLOAT_EQ(y, 4.0f * -0.5f);
        // Gives 7, 2 and -3 from left to right.
        EXPECT_FLOAT_EQ(z, static_cast<float>(k[i] + 2.0)) << names[i];
        // The constants 1.7 * 2 / 17 come to 0.2, so the middle one has scale 0.2, the left about
        // 0.226 and the right about 0.174.
        EXPECT_FLOAT_EQ(scale, static_cast<float>((k[i] + 39.0) * 1.7 * 2.0 / 17.0 / 39.0)) << names[i];
    }
    // The texture is the first png of the folder in name order, whatever the case.
    const auto swaps = w.engine.callsOf("swapTexture");
    ASSERT_FALSE(swaps.empty());
    EXPECT_NE(swaps.back().texts.back().find("A.png"), std::string::npos);
    // Stopping a smiley takes every one of its entries out of the row.
    row[1]->stop();
    // The remaining two must keep their relative order, which is why the whole vector is compared
    // and not just its size.
    EXPECT_EQ(w.layers, (std::vector<CSmiley*>{row[0], row[2]}));
    for (CSmiley* s : row) delete s;
    // Deleting a smiley must also take it out of the lists it shares with others, or they would
    // keep dangling pointers.
    EXPECT_TRUE(w.layers.empty());
    EXPECT_TRUE(w.instances.empty());
}

// Without a key the search takes ordinary pictures, with a key the protected ones. "a.PNG" beats
// "b.png" by name although its extension is in upper case, and an empty or missing folder yields
// an empty string.
TEST(ManualSmiley, FirstImageOfAFolder) {
    PlayerWorld w;
    const std::string folder = w.root + "/img";
    writeBytes(folder + "/b.png", "1");
    writeBytes(folder + "/a.PNG", "1");
    writeBytes(folder + "/c.dpv", "1");
    auto* d = addSmiley(w.smileys, "F", "MANUAL");
    // The blend item is only filler here; the folder search does not use it.
    addControl(d, 0, "1", CSmiley::ITEM_BLEND);
    CSmiley* plain = w.makeSmiley(d, w.avatar);
    CSmiley* keyed = w.makeSmiley(d, w.avatar, "key");
    EXPECT_STREQ(plain->findImageInFolder((folder + "/").c_str()).GetString(), (folder + "/a.PNG").c_str());
    // The same folder without its trailing separator must give the same path, with exactly one
    // separator added.
    EXPECT_STREQ(plain->findImageInFolder(folder.c_str()).GetString(), (folder + "/a.PNG").c_str());
    EXPECT_STREQ(keyed->findImageInFolder(folder.c_str()).GetString(), (folder + "/c.dpv").c_str());
    EXPECT_STREQ(plain->findImageInFolder("").GetString(), "");
    EXPECT_STREQ(plain->findImageInFolder((w.root + "/none").c_str()).GetString(), "");
    delete plain;
    delete keyed;
}

}  // namespace

namespace {

// The accessory listens to the object it tracks. When the tracked object changes, the listener has
// to leave the old one, or the old one would later call an instance already deleted.
TEST(ManualSmiley, ANewTrackedObjectTakesOverTheAccessoriesFromTheOldOne) {
    PlayerWorld w;
    ASSERT_NE(w.loadDefaultPlane(), nullptr);
    write3DO(w.root + "/Avatars/Hat", "3DO.XML", "Hat");
    auto* d = addSmiley(w.smileys, "Hat", "MANUAL", "ACCESSORY");
    addAccessory(d, "Hat", "3DO", "Hat", 1.0f, "FOREGROUND", "Yes");
    addControl(d, 0, "Hat", CSmiley::ITEM_ACCESSORY);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    // First the dummy, then the avatar: the second call is the one that must detach the accessory
    // from the dummy.
    s->updateGFXObject(&w.dummy);
    s->updateGFXObject(w.avatar);
    delete s;  // releases the accessory's instance
    // The dummy no longer lists the deleted instance (ASan would see the call).
    float expressions[18] = {}, mapping[6] = {}, positions[6] = {};
    POINT points[22] = {};
    // Twelve bytes are exactly one frame of 2 by 2 pixels at 24 bits, matching the sizes passed to
    // trackingEvent.
    unsigned char frame[12] = {};
    w.dummy.trackingEvent(frame, sizeof frame, 2, 2, 24, expressions, 18, mapping, 6, positions, 6, points,
                          22);
    EXPECT_TRUE(w.instances.empty());
}

}  // namespace

namespace {

// Layer 0 is used on purpose: unlike Flash, the 3D branch scans for rivals on every layer. The
// first hat is shown at 10.0 and then stopped by the second one's update in the same round.
TEST(ManualSmiley, ThreeDAccessoriesOnOneLayerReplaceEachOther) {
    PlayerWorld w;
    ASSERT_NE(w.loadDefaultPlane(), nullptr);
    std::vector<CSmiley*> hats;
    for (const char* name : {"First", "Second"}) {
        write3DO(w.root + "/Avatars/" + name, "3DO.XML", name);
        auto* d = addSmiley(w.smileys, name, "MANUAL", "ACCESSORY");
        addAccessory(d, name, "3DO", name, 0.0f, "FOREGROUND", "No");
        addControl(d, 0, name, CSmiley::ITEM_ACCESSORY);
        hats.push_back(w.makeSmiley(d, w.avatar));
    }
    w.playing = hats;
    for (CSmiley* s : hats) s->start();
    for (double now : {10.0, 40.0})
        for (CSmiley* s : hats) s->update(now);
    EXPECT_FALSE(hats[0]->isRunning());
    EXPECT_TRUE(hats[1]->isRunning());
    for (CSmiley* s : hats) delete s;
}

TEST(ManualSmiley, AnAvatarAccessoryWithoutTrackingBecomesItsChildAtTheOrigin) {
    // The accessory's own status (1) decides, whatever the avatar's.
    for (int avatarStatus : {0, 1, 2, 3}) {
        SCOPED_TRACE(avatarStatus);
        PlayerWorld w;
        ASSERT_NE(w.loadDefaultPlane(), nullptr);
        w.avatar->set3DObjectStatus(avatarStatus);
        write3DO(w.root + "/Avatars/Hat", "3DO.XML", "Hat");
        auto* d = addSmiley(w.smileys, "Hat", "MANUAL", "ACCESSORY");
        addAccessory(d, "Hat", "3DO", "Hat", 0.0f, "FOREGROUND", "No");
        addControl(d, 0, "Hat", CSmiley::ITEM_ACCESSORY);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        s->start();
        // Cleared just before the tick that shows the hat, so the single setParentInstObject call
        // expected below belongs to that show.
        w.engine.clearCalls();
        s->update(10.0);
        GFX3DObject* hat = s->getItems()[0]->get3DObject();
        ASSERT_EQ(hat->get3DObjectStatus(), 1);
        const void* instance = hat->getInstanceHandle();
        // The view places an object it is given; the smiley then puts it at the origin.
        const auto positions = w.engine.callsOf("set3DPosition");
        ASSERT_FALSE(positions.empty());
        // Only the last position call matters, because an earlier one comes from the view's own
        // placement.
        EXPECT_EQ(positions.back().handles[0], instance);
        EXPECT_EQ(positions.back().numbers, (std::vector<double>{0, 0, 0}));
        const auto parents = w.engine.callsOf("setParentInstObject");
        ASSERT_EQ(parents.size(), 1u);
        // The order of the handles matters: the child's instance first, then the avatar as its
        // parent.
        EXPECT_EQ(parents[0].handles, (std::vector<const void*>{instance, w.avatar->getInstanceHandle()}));
        delete s;
    }
}

// A stop destroys the Flash accessory and clears the item's pointer, so code that holds on to
// getAccessory() across a stop would be left with a dead object. The next show has to make a new
// one.
TEST(ManualSmiley, AFlashAccessoryEndedByAStopIsMadeAgainAtTheNextStart) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
    auto* d = addSmiley(w.smileys, "Movie", "MANUAL");
    addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
    addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, -1.0f);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    // The accessory exists before the first start, so the first show has it ready and only a later
    // one must create it.
    ASSERT_NE(s->getItems()[0]->getAccessory(), nullptr);
    s->start();
    s->update(10.0);
    EXPECT_EQ(fakes.liveWrappers(), 1);
    EXPECT_TRUE(s->stop());
    EXPECT_EQ(s->getItems()[0]->getAccessory(), nullptr);
    // The wrapper count shows that the object was really freed and not merely unlinked from the
    // item.
    EXPECT_EQ(fakes.liveWrappers(), 0);
    s->start();
    s->update(40.0);
    ASSERT_NE(s->getItems()[0]->getAccessory(), nullptr);
    EXPECT_TRUE(s->getItems()[0]->isActive());
    EXPECT_TRUE(s->getItems()[0]->getAccessory()->isInited());
    delete s;
    // Deleting a smiley that is still running must free its accessory too.
    EXPECT_EQ(fakes.liveWrappers(), 0);
}

// A movie that does not open (refused, damaged, missing) is tried once per start, not at every
// tick: it was opened, read and told of on the console 30 times a second while the smiley ran.
TEST(ManualSmiley, AMovieThatDoesNotOpenIsTriedOncePerStart) {
    // Both playback modes are covered because each calls dropUnopenedFlash in its own update, and
    // each is run with two keys.
    for (const char* mode : {"MANUAL", "TIMEBASED"}) {
        for (const char* key : {"", "k3y"}) {
            SCOPED_TRACE(std::string(mode) + " key [" + key + "]");
            PlayerWorld w;
            dova::test::FakeGraphicAccessory fakes;
            // The fourth value makes every open fail; the play tests above pass false there.
            fakes.setDefault({64, 48, 5, true, false});
            writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
            const bool timed = std::string(mode) == "TIMEBASED";
            auto* d = addSmiley(w.smileys, "Movie", mode);
            addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
            // The timed play ends as soon as t passes its duration, so 1000 keeps all the ticks up
            // to 30.0 inside the window. The manual one loops with -1 and has no end.
            addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, timed ? 1000.0f : -1.0f);
            CSmiley* s = w.makeSmiley(d, w.avatar, key);
            auto opens = [&fakes] {
                int n = 0;
                // rfind with position 0 matches only at the start of the text, so this counts
                // calls that begin with "CreateFlash".
                for (const std::string& c : fakes.calls()) n += c.rfind("CreateFlash", 0) == 0;
                return n;
            };
            ASSERT_TRUE(w.view->startRender());
            s->start();
            s->update(1.0);  // the open fails on the accessory's thread; a later tick finds it
            ASSERT_TRUE(waitForMovies(s));
            // 29 further ticks, each of which would be a chance to open the movie again if the
            // refusal were not remembered.
            for (int i = 1; i < 30; ++i) s->update(1.0 + i);
            EXPECT_EQ(opens(), 1);
            EXPECT_FALSE(s->getItems()[0]->isActive());
            EXPECT_TRUE(s->getItems()[0]->isRefused());
            // A refused accessory is kept, unlike after a stop; it is only inactive and out of the
            // view.
            ASSERT_NE(s->getItems()[0]->getAccessory(), nullptr);
            EXPECT_EQ(s->getItems()[0]->getAccessory()->getView(), nullptr) << "it left the view";
            s->stop();
            s->start();
            s->update(1.0);
            ASSERT_TRUE(waitForMovies(s));
            for (int i = 1; i < 5; ++i) s->update(1.0 + i);
            // The count runs over both starts: one open from the first and one from the second.
            EXPECT_EQ(opens(), 2) << "the next start tries again";
            delete s;
        }
    }
}

// The prefix is written in lower case to check that isFaceBuilderAccessory ignores case. The
// document is stored under its plain name, and the accessory must load from it with either key.
TEST(ManualSmiley, FaceBuilderAccessoriesLoadFromTheirPlainDocumentAlsoWithAKey) {
    for (const char* key : {"", "k3y"}) {
        PlayerWorld w;
        write3DO(w.root + "/Avatars/kvaaccessories/Glasses", "3DO.xml", "Glasses");
        auto* d = addSmiley(w.smileys, "Glasses", "MANUAL", "ACCESSORY");
        // The source uses a backslash although the folder was created with "/"; both must lead to
        // the same place.
        addAccessory(d, "Glasses", "3DO", "kvaaccessories\\Glasses", 0.0f, "FOREGROUND", "Yes");
        addControl(d, 0, "Glasses", CSmiley::ITEM_ACCESSORY);
        CSmiley* s = w.makeSmiley(d, w.avatar, key);
        ASSERT_EQ(s->getItems().size(), 1u) << "key [" << key << "]";
        GFX3DObject* o = s->getItems()[0]->get3DObject();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->get3DObjectStatus(), 1);
        EXPECT_EQ(s->get3DAccessoryInstanceInSmiley(), o);
        // The object is entered in the shared instance list as soon as the smiley is made, before
        // any start, and leaves it when the smiley is deleted.
        EXPECT_EQ(w.instances, (std::vector<GFX3DObject*>{o}));
        delete s;
        EXPECT_TRUE(w.instances.empty());
    }
}

TEST(ManualSmiley, RestoringTheSceneBackgroundIsTheStopsChoice) {
    PlayerWorld w;
    auto* output = new PScene::POutput;
    output->setView("main");
    w.scene.getOutputList()->Add(output);
    auto* v = new PScene::PView;
    // The case differs from the output's "main", as "SKY" below differs from "sky": names in the
    // scene are matched whatever the case.
    v->setName("MAIN");
    v->getBackground()->setName("sky");
    w.scene.getViewList()->Add(v);
    w.scene.setFolderPath((w.root + "/Scenes/S").c_str());
    struct Kind {
        const char* type;
        const char* source;
        const char* path;  // below the scene folder, "" for none
    };
    // An image is expected under its protected name, a movie under its plain one, and an input has
    // no file, so its path is empty.
    const Kind kinds[] = {
        {"IMAGE", "sky.png", "\\sky.dpv"}, {"flash", "sky.swf", "\\sky.swf"}, {"INPUT", "", ""}};
    for (const Kind& k : kinds) {
        // Placed ahead of the wanted background, so a lookup that simply took the first entry
        // would return the wrong file.
        auto* other = new PScene::PComponents::PBackground;
        other->setName("other");
        other->setType("IMAGE");
        other->setSource("other.png");
        auto* b = new PScene::PComponents::PBackground;
        b->setName("SKY");
        b->setType(k.type);
        b->setSource(k.source);
        w.scene.getComponents()->getBackgroundList()->Add(other);
        w.scene.getComponents()->getBackgroundList()->Add(b);
        auto* d = addSmiley(w.smileys, "Bg", "MANUAL", "ACCESSORY");
        addControl(d, 0, "1", CSmiley::ITEM_BLEND);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        const std::string expected = *k.path ? w.root + "/Scenes/S" + k.path : "";
        EXPECT_STREQ(s->findSceneBackground(&w.scene).GetString(), expected.c_str()) << k.type;
        delete s;
        // The list is emptied before the two objects are deleted, so it never holds dangling
        // pointers and the next kind starts with an empty list.
        w.scene.getComponents()->getBackgroundList()->RemoveAll();
        delete other;
        delete b;
    }
}

}  // namespace
