/*
 * Exercises the operations that merge, search, copy and filter smiley collections, catalogues and
 * scenes held in memory; the scene queries also read scene files from a temporary folder tree.
 * Small builders create the objects, and list-to-vector helpers turn results into plain strings so
 * that content and order are compared in one step. Many cases reuse an output list that already
 * holds entries, to show whether a call clears it, appends to it or leaves it alone. Several
 * expectations therefore depend on the calls before them and cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "TestDir.h"
#include "markup/PXML.h"

using Smiley = PSmileys::PSmiley;
using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;
using TimeLine = PSmileys::PSmiley::PControl::PTimeLine;
using ObjectControl = PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;
using Package = PCatalog::PPackage;
using File = PCatalog::PPackage::PFile;

namespace {

// Returns a raw heap object; the tests hand it straight to a collection.
Smiley* smiley(const char* name, const char* group = "", const char* category = "") {
    auto* s = new Smiley;
    s->setName(name);
    s->setGroup(group);
    s->setCategory(category);
    return s;
}

// The status is left at its default. Tests that care about status set it afterwards on the stored
// file.
File* file(int id, const char* name, int type = 0, const char* url = "", const char* group = "") {
    auto* f = new File;
    f->setID(id);
    f->setName(name);
    f->setType(type);
    f->setURL(url);
    f->setGroup(group);
    return f;
}

// Dereferences each entry, so it suits query results but not a collection's own list, where some
// tests put a null entry on purpose.
std::vector<std::string> names(CArray<Smiley*, Smiley*>& list) {
    std::vector<std::string> v;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) v.push_back(list[i]->getName().str());
    return v;
}

std::vector<std::string> fileNames(Package* p) {
    std::vector<std::string> v;
    for (INT_PTR i = 0; i < p->getFileList()->GetSize(); ++i)
        v.push_back((*p->getFileList())[i]->getName().str());
    return v;
}

std::vector<std::string> strings(CArray<CStringA, CStringA>& list) {
    std::vector<std::string> v;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) v.push_back(list[i].str());
    return v;
}

}  // namespace

// ----------------------------------------------------------------- merge

TEST(MergeSmileys, AddsOnlyMissingSmileysAsDeepCopies) {
    // The source ends up with four entries: " Wink ", "Star", " STAR" and a null. Names match
    // after trimming and without regard to case, so the first is already in the target, the third
    // matches the fresh copy and the null is skipped. Only "Star" is added, which makes two.
    PSmileys source, target;
    source.setName("Fun");
    target.setName("Fun");
    target.addPSmiley(smiley("wink"));
    source.addPSmiley(smiley(" Wink "));
    Smiley* s = smiley("Star");
    s->setID(9);
    s->setSpeed(1.5f);
    auto* a = new Accessory;
    a->setName("acc");
    // Set only to show that it is lost: the merged copy is expected to have an empty arrival
    // animation. The same goes for the position of the "nod" control below, while its duration is
    // kept.
    a->getEffect()->setArrivalAnimation("fade");
    a->getOffset()->setScale(2.0f);
    auto* node = new Accessory::PNode;
    node->setName("n");
    node->setX(3);
    a->getNodeList()->Add(node);
    s->getDefinition()->getAccessoryList()->Add(a);
    auto* setting = new Smiley::PSetting;
    setting->setName("loop");
    setting->setValue(4);
    s->getSettingList()->Add(setting);
    s->getControl()->getTimeLineList()->Add(new TimeLine);  // empty: not copied
    auto* tl = new TimeLine;
    tl->setTime(10);
    auto* anim = new ObjectControl;
    anim->setType(2);
    anim->setName("nod");
    anim->setDuration(1.0f);
    anim->setPosition("left");
    tl->getObjectControlList()->Add(anim);
    auto* blend = new ObjectControl;
    blend->setType(3);
    blend->setWeight(50);
    tl->getObjectControlList()->Add(blend);
    s->getControl()->getTimeLineList()->Add(tl);
    source.addPSmiley(s);
    source.addPSmiley(smiley(" STAR"));  // finds the copy made just before
    source.getSmileyList()->Add(nullptr);

    ASSERT_TRUE(PXML::mergeSmileys(&source, &target));
    ASSERT_EQ(target.getSmileyList()->GetSize(), 2);
    EXPECT_EQ((*target.getSmileyList())[0]->getName().str(), "wink");
    Smiley* copy = (*target.getSmileyList())[1];
    EXPECT_NE(copy, s);
    EXPECT_EQ(copy->getName().str(), "Star");
    EXPECT_EQ(copy->getID(), 9);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 1.5f);
    Accessory* ca = (*copy->getDefinition()->getAccessoryList())[0];
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->getEffect()->getArrivalAnimation().str(), "");
    EXPECT_FLOAT_EQ(ca->getOffset()->getScale(), 2.0f);
    EXPECT_EQ((*ca->getNodeList())[0]->getX(), 3);
    EXPECT_EQ((*copy->getSettingList())[0]->getValue(), 4);
    // The source smiley has two time lines, but the one without object controls is dropped, so the
    // filled one moves from index 1 to index 0.
    ASSERT_EQ(copy->getControl()->getTimeLineList()->GetSize(), 1);
    TimeLine* ct = (*copy->getControl()->getTimeLineList())[0];
    EXPECT_EQ(ct->getTime(), 10);
    ObjectControl* ca0 = (*ct->getObjectControlList())[0];
    EXPECT_EQ(ca0->getPosition().str(), "");
    EXPECT_FLOAT_EQ(ca0->getDuration(), 1.0f);
    EXPECT_EQ((*ct->getObjectControlList())[1]->getWeight(), 50);

    // Deleting the source leaves the target whole (nothing shared).
    source.removeAll();
    // Only the copy may be used from here on; s, a and the other source pointers must not be
    // touched after removeAll.
    EXPECT_EQ((*copy->getDefinition()->getAccessoryList())[0]->getName().str(), "acc");
}

TEST(MergeSmileys, NamesAndEmptyLists) {
    PSmileys a, b;
    // Collection names are compared with case, unlike smiley names: "Fun" and "fun" do not match,
    // so the merge is refused and b keeps its single smiley.
    a.setName("Fun");
    b.setName("fun");
    b.addPSmiley(smiley("x"));
    a.addPSmiley(smiley("y"));
    EXPECT_FALSE(PXML::mergeSmileys(&a, &b));
    EXPECT_EQ(b.getSmileyList()->GetSize(), 1);

    PSmileys emptySource, emptyTarget;
    // With matching names, the result does not say whether something was copied. The same empty
    // source gives false for an empty target and true once the target holds a smiley, and a null
    // source behaves like an empty one there.
    EXPECT_FALSE(PXML::mergeSmileys(&emptySource, &emptyTarget));
    emptyTarget.addPSmiley(smiley("z"));
    EXPECT_TRUE(PXML::mergeSmileys(&emptySource, &emptyTarget));
    EXPECT_TRUE(PXML::mergeSmileys(nullptr, &emptyTarget));
    EXPECT_FALSE(PXML::mergeSmileys(&a, nullptr));
}

// ------------------------------------------------------- catalogue queries

TEST(CatalogQueries, FindCopyUpdate) {
    PCatalog c;
    // ID 7 is there twice on purpose: lookups must return the first match, index 1.
    for (int id : {5, 7, 7}) {
        auto* p = new Package;
        p->setID(id);
        c.addPPackage(p);
    }
    EXPECT_EQ(PXML::findPPackageIndex(7, &c), 1);
    EXPECT_EQ(PXML::findPPackageIndex(8, &c), -1);
    EXPECT_EQ(PXML::findPPackageIndex(7, nullptr), -1);
    // The typed null picks the overload that takes a package and not the one that takes an ID.
    EXPECT_EQ(PXML::findPPackageIndex(static_cast<Package*>(nullptr), &c), -1);
    EXPECT_EQ(PXML::findPPackage(7, &c), (*c.getPackageList())[1]);
    EXPECT_EQ(PXML::findPPackage(static_cast<Package*>(nullptr), &c), nullptr);

    Package from;
    from.setID(7);
    from.setName("new name");
    from.setLoaded(true);
    // The character code serves as the file ID, so 'a' can be used again below to address the same
    // file.
    for (const char* n : {"a", "b", "c"})
        from.getFileList()->Add(file(static_cast<int>(n[0]), n, 1, "u", "g"));
    (*from.getFileList())[0]->setStatus(3);
    Package to;
    to.getFileList()->Add(file(99, "old"));
    EXPECT_EQ(PXML::copyPPackage(&from, &to, true), 1);
    // The copy replaces the old list and reverses the order, so index 2 is "a". Its source status
    // was 3, but the copy has -1; the group and the loaded flag are not carried over either.
    EXPECT_EQ(fileNames(&to), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ((*to.getFileList())[2]->getStatus(), -1);
    EXPECT_EQ((*to.getFileList())[2]->getGroup().str(), "");
    EXPECT_FALSE(to.isLoaded());
    EXPECT_EQ(PXML::copyPPackage(nullptr, &to, true), 0);

    // Update: one file updated in place (status kept), one appended.
    Package* stored = (*c.getPackageList())[1];
    // It shares the ID 'a' with a file in the update, so it is overwritten in place and this
    // pointer stays usable for the checks below. Unlike copyPPackage, the update does take over
    // the group.
    File* kept = file('a', "a-old");
    kept->setStatus(2);
    stored->getFileList()->Add(kept);
    stored->getFileList()->Add(file(500, "only-stored"));
    Package update;
    update.setID(7);
    update.setName("renamed");
    update.getFileList()->Add(file('a', "a-new", 1, "url", "grp"));
    update.getFileList()->Add(file('z', "z"));
    EXPECT_EQ(PXML::updatePPackage(&update, &c), 1);
    EXPECT_EQ(stored->getName().str(), "renamed");
    // Files keep their positions, a stored file that the update lacks is not removed, and the new
    // 'z' goes to the end.
    EXPECT_EQ(fileNames(stored), (std::vector<std::string>{"a-new", "only-stored", "z"}));
    EXPECT_EQ(kept->getStatus(), 2);
    EXPECT_EQ(kept->getGroup().str(), "grp");
    EXPECT_EQ((*stored->getFileList())[2]->getStatus(), -1);
    Package unknown;
    unknown.setID(42);
    EXPECT_EQ(PXML::updatePPackage(&unknown, &c), 0);
    EXPECT_EQ(PXML::updatePPackage(&update, nullptr), 0);

    // The catalogue already has two packages with ID 7, yet this one is added as the fourth:
    // adding does not look for duplicates. With false as the last argument the new package gets no
    // files, although the source has three.
    EXPECT_EQ(PXML::addPPackage(&from, &c, false), 1);
    EXPECT_EQ(c.getPackageListSize(), 4);
    EXPECT_EQ((*c.getPackageList())[3]->getFileListSize(), 0);
    EXPECT_EQ(PXML::addPPackage(&from, nullptr, true), 0);
}

TEST(CatalogQueries, GroupsOfFiles) {
    Package p;
    p.setID(3);
    p.getFileList()->Add(file(1, "one", 0, "", "Skin"));
    p.getFileList()->Add(file(2, "two", 0, "", "other"));
    p.getFileList()->Add(file(3, "three", 0, "", "SKIN"));
    (*p.getFileList())[0]->setStatus(1);
    Package to;
    to.getFileList()->Add(file(9, "stale"));
    // "Skin" and "SKIN" both match, the stale file is gone, and the copied file has status -1
    // although its source had 1.
    EXPECT_EQ(PXML::getPackageByGroup(&p, &to, "skin"), 2);
    EXPECT_EQ(fileNames(&to), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ((*to.getFileList())[0]->getStatus(), -1);
    EXPECT_EQ(to.getID(), 3);
    EXPECT_EQ(PXML::getPackageByGroup(nullptr, &to, "skin"), 0);
    // Source and target are the same package here. Emptying the target before reading the source
    // would find nothing, so the matches have to be collected first.
    EXPECT_EQ(PXML::getPackageByGroup(&p, &p, "skin"), 2);  // in place is safe

    Package g;
    // "A" and "a" count as one group and the first spelling is kept. The empty group is listed
    // too, which makes three.
    for (const char* grp : {"A", "a", "B", ""}) g.getFileList()->Add(file(0, "f", 0, "", grp));
    CArray<CStringA, CStringA> groups;
    EXPECT_EQ(PXML::getFileGroupNameList(&g, &groups), 3);
    EXPECT_EQ(strings(groups), (std::vector<std::string>{"A", "B", ""}));
    EXPECT_EQ(PXML::getFileGroupNameList(nullptr, &groups), 0);
    // False is the result for a list that was emptied, so it does not signal failure.
    // removeSceneList below returns true instead.
    EXPECT_FALSE(PXML::removeAllOfList(&groups));
    EXPECT_EQ(groups.GetSize(), 0);
}

// ------------------------------------------------------ scene and smileys

namespace {

// The folder must exist before the scene is written into it. A failing ASSERT in here ends only
// this helper, and the calling test carries on.
void writeScene(const std::string& folder, const char* name, const char* category, int myFace) {
    PScene s;
    s.setName(name);
    s.setCategory(category);
    s.setMyFace(myFace);
    auto* ref = new PScene::PSmiley;
    ref->setName("pack");
    ref->setSource("Missing");
    s.getSmileyList()->Add(ref);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(PXML::composeSceneXML(&s, CStringA((folder + "/Scene.xml").c_str())));
}

}  // namespace

TEST(SceneQueries, ListByCategoryOnFixtureTree) {
    TestDir dir;
    const std::string root = dir.path("Scenes");
    writeScene(root + "/beach", "Sunny Beach", "Holiday", 0);
    writeScene(root + "/city", "City Lights", "Urban", 0);
    writeScene(root + "/me", "My Beach", "Holiday", 1);
    // A valid scene that would pass the filters lies outside the root. Only the check on the path
    // can keep files 7 and 8 out of the result.
    writeScene(dir.path("outside"), "Escaped", "Holiday", 0);
    PCatalog c;
    auto* p = new Package;
    // Of the eight files, "beach" and "city" remain. The second beach entry adds nothing new, file
    // 4 has type 2 where the scenes have 4, file 5 has no folder, file 6 has my-face 1 while 0 is
    // asked for, and files 7 and 8 point outside the root.
    p->getFileList()->Add(file(1, "beach", 4, "beach"));
    p->getFileList()->Add(file(2, "beach again", 4, "BEACH\\."));
    p->getFileList()->Add(file(3, "city", 4, "city"));
    p->getFileList()->Add(file(4, "not a scene", 2, "city"));
    p->getFileList()->Add(file(5, "missing", 4, "nowhere"));
    p->getFileList()->Add(file(6, "me", 4, "me"));
    p->getFileList()->Add(file(7, "escape", 4, "..\\outside"));
    p->getFileList()->Add(file(8, "absolute", 4, (dir.path("outside")).c_str()));
    c.addPPackage(p);
    c.addPPackage(new Package);  // no files

    CArray<PScene*, PScene*> scenes;
    testing::internal::CaptureStdout();
    int n = PXML::getSceneListByCategory(&c, &scenes, root.c_str(), "", "", 0);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(n, 2);  // the BEACH\. url reaches the same folder only on a case-insensitive layer
    EXPECT_EQ(scenes[0]->getName().str(), "Sunny Beach");
    EXPECT_EQ(scenes[1]->getName().str(), "City Lights");
    EXPECT_NE(out.find("[PXML::getSceneListByCategory] Warning url ..\\outside leaves the scenes folder"),
              std::string::npos);

    testing::internal::CaptureStdout();
    // Category and name ignore case, and the name only has to contain the text. "My Beach" fits
    // both but is left out by the 0 at the end; asking for 1 returns it alone.
    EXPECT_EQ(PXML::getSceneListByCategory(&c, &scenes, root.c_str(), "holiday", "beach", 0), 1);
    EXPECT_EQ(scenes[0]->getName().str(), "Sunny Beach");
    EXPECT_EQ(PXML::getSceneListByCategory(&c, &scenes, root.c_str(), "", "BEACH", 1), 1);
    EXPECT_EQ(scenes[0]->getName().str(), "My Beach");
    EXPECT_EQ(PXML::getSceneListByCategory(nullptr, &scenes, root.c_str(), "", "", 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(PXML::removeSceneList(&scenes));
}

TEST(SceneQueries, SameFolderTwiceIsListedOnce) {
    TestDir dir;
    const std::string root = dir.path("Scenes");
    writeScene(root + "/beach", "Sunny Beach", "Holiday", 0);
    PCatalog c;
    auto* p = new Package;
    p->getFileList()->Add(file(1, "a", 4, "beach"));
    // The trailing backslash makes the text differ while the folder is the same, so comparing the
    // url strings alone would list the scene twice.
    p->getFileList()->Add(file(2, "b", 4, "beach\\"));
    c.addPPackage(p);
    CArray<PScene*, PScene*> scenes;
    EXPECT_EQ(PXML::getSceneListByCategory(&c, &scenes, root.c_str(), "", "", 0), 1);
    PXML::removeSceneList(&scenes);
}

TEST(SmileyQueries, ListsByGroupCategoryAndName) {
    PSmileys a, b;
    a.addPSmiley(smiley("Happy Wink", "STANDARD", "Fun"));
    a.addPSmiley(smiley("Sad", "standard", "fun"));
    a.addPSmiley(smiley("Other", "extra", "Fun"));
    a.getSmileyList()->Add(nullptr);
    b.addPSmiley(smiley("wink too", "standard", "Love"));

    CArray<Smiley*, Smiley*> list;
    // Puts in a smiley from b first. It is missing from the result below, which shows that the
    // query clears the list before filling it.
    list.Add((*b.getSmileyList())[0]);
    EXPECT_EQ(PXML::getSmileyListByGroup("standard", &a, &list, ""), 2);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Happy Wink", "Sad"}));
    EXPECT_EQ(PXML::getSmileyListByGroup("standard", &a, &list, "WINK"), 1);
    EXPECT_EQ(PXML::getSmileyListByCategory("FUN", &a, &list, ""), 3);

    // The last argument decides whether the list is cleared. With true, "Happy Wink" and "Sad"
    // match category "fun" and contain an "a", giving 2; the next call passes false and appends
    // "wink too", giving 3.
    EXPECT_EQ(PXML::getSmileyList(&a, &list, "", "fun", "a", true), 2);
    EXPECT_EQ(PXML::getSmileyList(&b, &list, "standard", "", "", false), 3);

    CArray<PSmileys*, PSmileys*> collections;
    collections.Add(&a);
    collections.Add(&b);
    EXPECT_EQ(PXML::getSmileyList(&collections, &list, "standard", "", "wink"), 2);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Happy Wink", "wink too"}));
    CArray<PSmileys*, PSmileys*> noCollections;
    // No collections leaves the two earlier entries in place and returns their count, whereas a
    // null collection list returns 0.
    EXPECT_EQ(PXML::getSmileyList(&noCollections, &list, "", "", ""), 2);  // left as it was
    EXPECT_EQ(PXML::getSmileyList(nullptr, &list, "", "", ""), 0);

    CArray<CStringA, CStringA> cats;
    // The last argument makes "Fun" and "fun" count as one. The later smiley's spelling comes
    // first in the result, so "fun" is the one that survives; with false both are listed, in that
    // same reversed order.
    EXPECT_EQ(PXML::getSmileyCategoryNameListByGroup("standard", &a, &cats, true), 1);
    EXPECT_EQ(strings(cats), std::vector<std::string>{"fun"});
    EXPECT_EQ(PXML::getSmileyCategoryNameListByGroup("STANDARD", &a, &cats, false), 2);
    EXPECT_EQ(strings(cats), (std::vector<std::string>{"fun", "Fun"}));
    // The collections are taken in the order given, so "fun" from a comes before "Love" from b.
    EXPECT_EQ(PXML::getSmileyCategoryNameListByGroup("standard", &collections, &cats), 2);
    EXPECT_EQ(strings(cats), (std::vector<std::string>{"fun", "Love"}));

    // Empties the list of pointers only. The count of 4 below includes the null entry added at the
    // start.
    EXPECT_FALSE(PXML::removeAllOfList(&list));
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(a.getSmileyList()->GetSize(), 4);  // the smileys stay with their collection
}
