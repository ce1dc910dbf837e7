/*
 * Checks that the PXML compose and parse functions agree with each other and with fixed texts for
 * the 3DO, Scene and Smoothing documents. The round trips fill an object tree, compose it to a
 * file in a TestDir, parse that file into a new object and compare fields; for 3DO and Scene the
 * parsed object is composed again and must give the same bytes. The remaining tests feed short
 * literal documents to pin what the readers accept, what they keep and what they replace. Items
 * made with new are handed to their lists and not deleted by the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestDir.h"
#include "markup/PXML.h"

namespace {

struct Captured {
    bool ok;
    std::string out;
};

// Runs f with stdout redirected, so a test can check a reader's result and its printed warning
// together. The result is stored before the capture is ended, because the text must be collected
// after f has finished. Googletest allows one stdout capture at a time, so calls must not be
// nested.
template <class F>
Captured capture(F f) {
    testing::internal::CaptureStdout();
    bool ok = f();
    return {ok, testing::internal::GetCapturedStdout()};
}

// Compared byte for byte, so attribute order (sorted by name), eight decimals for floats and two
// spaces per level all count. Empty lists still appear as empty elements, and the smoothing levels
// of a new P3DO are -1. There is no width attribute.
const char k3DOGolden[] =
    "<3DO bighead=\"No\" description=\"\" name=\"head\" type=\"\" updated=\"\" url=\"\">\n"
    "  <Positioning rotation=\"\" xR=\"0.00000000\" yR=\"0.00000000\" zR=\"0.00000000\">\n"
    "    <Offset aX=\"0.00000000\" aY=\"0.00000000\" aZ=\"0.00000000\" sX=\"0.00000000\" sY=\"0.00000000\" "
    "sZ=\"0.00000000\" x=\"0.00000000\" y=\"0.00000000\" z=\"0.00000000\"/>\n"
    "    <Root_Offset scale=\"0.00000000\" x=\"0.00000000\" y=\"0.00000000\" z=\"0.00000000\"/>\n"
    "  </Positioning>\n"
    "  <Skeleton_Control/>\n"
    "  <Animations/>\n"
    "  <Expressions/>\n"
    "  <Blends/>\n"
    "  <Smoothing>\n"
    "    <Position level=\"-1\"/>\n"
    "    <Rotation level=\"-1\"/>\n"
    "    <Eye level=\"-1\"/>\n"
    "    <Mouth level=\"-1\"/>\n"
    "  </Smoothing>\n"
    "</3DO>\n";

// Serves as expected output and, in sub/Scene.xml, as input. It has my_face="No", so the tests
// comparing against it call setMyFace(0) first and don't depend on what a new PScene starts with.
const char kSceneGolden[] =
    "<Scene category=\"\" customizable=\"\" description=\"\" id=\"0\" my_face=\"No\" name=\"\" updated=\"\" "
    "url=\"\">\n"
    "  <Objects/>\n"
    "  <Video_Inputs/>\n"
    "  <Views/>\n"
    "  <Outputs/>\n"
    "  <Smileys/>\n"
    "  <Components>\n"
    "    <Backgrounds/>\n"
    "    <Cameras/>\n"
    "    <Lights/>\n"
    "    <Positions/>\n"
    "  </Components>\n"
    "</Scene>\n";

}  // namespace

// ------------------------------------------------------------------- 3DO

TEST(Document3DO, GoldenAndRoundTrip) {
    TestDir dir;
    P3DO fresh;
    fresh.setName("head");
    ASSERT_TRUE(PXML::compose3DOXML(&fresh, dir.path("3DO.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("3DO.xml")), k3DOGolden);

    P3DO o;
    // The ampersand and the quotes must be written as entities and decoded once on reading;
    // otherwise the attribute would end early or come back changed.
    o.setName("big & \"bold\"");
    o.setBigHead(true);
    o.setWidth(2.5f);
    o.getPositioning()->setRotation("xyz");
    o.getPositioning()->setY(-1.5f);
    o.getPositioning()->getOffset()->setSZ(3.0f);
    o.getPositioning()->getRootOffset()->setScale(0.25f);
    auto* pos = new P3DO::PPositioning::PPosition;
    pos->setName("tx");
    pos->setEnable(true);
    // 0.001 has no exact float form; eight decimals give 0.00100000, which still reads back as the
    // same float.
    pos->setFactor(0.001f);
    o.getPositioning()->getPositionList()->Add(pos);
    auto* sk = new P3DO::PSkeleton;
    sk->setName("neck");
    sk->getFlag()->setZ(-7);
    // Floats of this size are 16 apart and 150000000 is a multiple of 16, so it is held exactly.
    // With eight decimals its text is 18 characters long.
    sk->getFactor()->setY(150000000.0f);
    o.getSkeletonList()->Add(sk);
    auto* an = new P3DO::PAnimation;
    an->setName("nod");
    an->setSource("nod.anim");
    an->setDuration(12.5f);
    o.getAnimationList()->Add(an);
    auto* ex = new P3DO::PExpression;
    ex->setName("smile");
    ex->setMaximum(0.5f);
    o.getExpressionList()->Add(ex);
    auto* bl = new P3DO::PBlend;
    bl->setID(4);
    bl->setExpression("smile");
    o.getBlendList()->Add(bl);
    o.getSmoothing()->setEyeLevel(3);
    const std::string path = dir.path("full.xml");
    ASSERT_TRUE(PXML::compose3DOXML(&o, path.c_str()));
    const std::string first = TestDir::read(path);

    P3DO back;
    ASSERT_TRUE(PXML::parse3DOXML(&back, path.c_str()));
    EXPECT_EQ(back.getName().str(), "big & \"bold\"");
    EXPECT_TRUE(back.getBigHead());
    // back is a new object and the file has no width, so 45 is the value a P3DO starts with, not
    // the 2.5 set on o.
    EXPECT_FLOAT_EQ(back.getWidth(), 45.0f);  // the width is never written
    EXPECT_EQ(back.getPositioning()->getRotation().str(), "xyz");
    EXPECT_FLOAT_EQ(back.getPositioning()->getY(), -1.5f);
    EXPECT_FLOAT_EQ(back.getPositioning()->getOffset()->getSZ(), 3.0f);
    EXPECT_FLOAT_EQ(back.getPositioning()->getRootOffset()->getScale(), 0.25f);
    ASSERT_EQ(back.getPositioning()->getPositionList()->GetSize(), 1);
    EXPECT_FLOAT_EQ((*back.getPositioning()->getPositionList())[0]->getFactor(), 0.001f);
    EXPECT_TRUE((*back.getPositioning()->getPositionList())[0]->getEnable());
    ASSERT_EQ(back.getSkeletonList()->GetSize(), 1);
    EXPECT_EQ((*back.getSkeletonList())[0]->getFlag()->getZ(), -7);
    EXPECT_FLOAT_EQ((*back.getSkeletonList())[0]->getFactor()->getY(), 150000000.0f);
    EXPECT_FLOAT_EQ((*back.getAnimationList())[0]->getDuration(), 12.5f);
    EXPECT_FLOAT_EQ((*back.getExpressionList())[0]->getMaximum(), 0.5f);
    EXPECT_EQ((*back.getBlendList())[0]->getID(), 4);
    EXPECT_EQ(back.getSmoothing()->getEyeLevel(), 3);
    EXPECT_EQ(back.getSmoothing()->getMouthLevel(), -1);
    // Parsing from a file also records the file's name and folder. Parsing from a string leaves
    // both empty on a new object, as ReaderRules checks.
    EXPECT_EQ(back.getFileName().str(), "full.xml");
    // The test directory's path ends in a separator, so parent_path only strips that: "/tmp/x/"
    // becomes "/tmp/x", the form expected of the folder.
    EXPECT_EQ(back.getFolderPath().str(),
              std::filesystem::path(dir.path()).lexically_normal().parent_path().string());

    // Writing what was read gives the same bytes again.
    ASSERT_TRUE(PXML::compose3DOXML(&back, dir.path("again.xml").c_str()));
    // This also covers written fields that have no check of their own above. The widths differ
    // (2.5 in o, 45 in back), yet the bytes match because width is not part of the file.
    EXPECT_EQ(TestDir::read(dir.path("again.xml")), first);
}

// Element names match ignoring case, repeated containers add to the same list, unknown children
// are skipped, and whatever the document leaves out keeps its value or gets a default.
TEST(Document3DO, ReaderRules) {
    P3DO o;
    o.setWidth(7.0f);
    const char* doc =
        "<3DO bighead=\"TRUE\" name=\"n\">"
        "<Animations><Animation name=\"a\"/></Animations>"
        "<ANIMATIONS><animation name=\"b\"/><other/></ANIMATIONS>"
        "<smoothing><eye level=\"3\"/></smoothing>"
        "<Skeleton_Control><skeleton name=\"s\"/></Skeleton_Control>"
        "</3DO>";
    ASSERT_TRUE(PXML::parse3DOXMLFromString(&o, doc));
    EXPECT_TRUE(o.getBigHead());
    EXPECT_FLOAT_EQ(o.getWidth(), 7.0f);  // no width attribute: kept
    // One item comes from Animations and one from ANIMATIONS; the "other" element between them and
    // the end adds none.
    ASSERT_EQ(o.getAnimationList()->GetSize(), 2);
    EXPECT_EQ((*o.getAnimationList())[1]->getName().str(), "b");
    EXPECT_EQ(o.getSmoothing()->getEyeLevel(), 3);
    // The smoothing element holds only an eye level, so the position level stays at -1.
    EXPECT_EQ(o.getSmoothing()->getPositionLevel(), -1);
    P3DO::PSkeleton* s = (*o.getSkeletonList())[0];
    // The skeleton has no flag or factor children, so 2 and 1.0 are the values an item has when
    // nothing is read for it.
    EXPECT_EQ(s->getFlag()->getY(), 2);
    EXPECT_FLOAT_EQ(s->getFactor()->getZ(), 1.0f);
    EXPECT_EQ(o.getFolderPath().str(), "");
    EXPECT_EQ(o.getFileName().str(), "");

    const struct {
        const char* value;
        bool flag;
    } flags[] = {{"TRUE", true}, {"yes", true}, {"Yes", true}, {"1", false}, {"No", false}, {"", false}};
    // Only "true" and "yes", in either case, count as set; "1" does not. All rows parse into the
    // same object, so "1" following "Yes" also shows that the flag is overwritten with false and
    // not merely left alone.
    for (const auto& f : flags) {
        ASSERT_TRUE(PXML::parse3DOXMLFromString(
            &o, CStringA((std::string("<3DO bighead=\"") + f.value + "\" width=\"2.5\"/>").c_str())));
        EXPECT_EQ(o.getBigHead(), f.flag) << f.value;
        EXPECT_FLOAT_EQ(o.getWidth(), 2.5f);
    }
    // Reading replaced the lists.
    EXPECT_EQ(o.getAnimationList()->GetSize(), 0);
}

// ---------------------------------------------------- document operations

TEST(DocumentOperations, WrongRootMissingFileAndUnwritablePath) {
    TestDir dir;
    TestDir::write(dir.path("other.xml"), "<Other/>");
    PScene scene;
    // One item is put in beforehand so that a reader clearing its lists before checking the root
    // tag would be noticed.
    scene.getSmileyList()->Add(new PScene::PSmiley);
    Captured wrong = capture([&] { return PXML::parseSceneXML(&scene, dir.path("other.xml").c_str()); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.out, "[PXML::parseSceneXML] Warning Tag Scene is incorrect\n");
    EXPECT_EQ(scene.getSmileyList()->GetSize(), 1);  // lists untouched
    // The file name is recorded although the parse failed: the file was opened, and only its root
    // was wrong. With a missing file, below, the name stays empty.
    EXPECT_EQ(scene.getFileName().str(), "other.xml");

    P3DO o;
    Captured silent = capture([&] { return PXML::parse3DOXML(&o, dir.path("other.xml").c_str()); });
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(silent.out, "");  // the 3DO file reader prints nothing
    // The same wrong root does print a warning when it comes from a string, under that function's
    // own name.
    Captured text = capture([&] { return PXML::parse3DOXMLFromString(&o, "<Other/>"); });
    EXPECT_EQ(text.out, "[PXML::parse3DOXMLFromString] Warning Tag 3DO is incorrect\n");

    PScene untouched;
    EXPECT_FALSE(PXML::parseSceneXML(&untouched, dir.path("missing.xml").c_str()));
    EXPECT_EQ(untouched.getFileName().str(), "");
    EXPECT_FALSE(PXML::parseSceneXML(nullptr, dir.path("other.xml").c_str()));

    // Windows separators are accepted and names match ignoring case.
    TestDir::write(dir.path("sub/Scene.xml"), kSceneGolden);
    // dir.path() already ends in a separator, so this names SUB\scene.XML inside the test
    // directory and has to find sub/Scene.xml.
    std::string winPath = dir.path() + "SUB\\scene.XML";
    EXPECT_TRUE(PXML::parseSceneXML(&untouched, winPath.c_str()));
    // The name recorded is the spelling found on disk, not the one the caller passed.
    EXPECT_EQ(untouched.getFileName().str(), "Scene.xml");

    EXPECT_FALSE(PXML::compose3DOXML(&o, dir.path("no/such/folder/3DO.xml").c_str()));
    // The writer fails on a missing folder instead of creating it; even the first level must not
    // appear.
    EXPECT_FALSE(std::filesystem::exists(dir.path("no")));
}

TEST(DocumentOperations, WriterReplacesAtomically) {
    TestDir dir;
    const std::string path = dir.path("Scene.xml");
    TestDir::write(path, "old content");
    PScene s;
    s.setMyFace(0);
    ASSERT_TRUE(PXML::composeSceneXML(&s, path.c_str()));
    EXPECT_EQ(TestDir::read(path), kSceneGolden);
    // The directory is new and Scene.xml is the only file put there, so a count above one means
    // the writer left something behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);  // no temporary left behind

    // A read-only file is not replaced.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // The name makes the new output differ from the golden text, so a write that went through
    // would show in the comparison below.
    s.setName("changed");
    // On POSIX, renaming over a file needs write permission on its folder, not on the file itself.
    // A writer that replaces by rename must therefore test the file's own permission to refuse
    // here.
    EXPECT_FALSE(PXML::composeSceneXML(&s, path.c_str()));
    EXPECT_EQ(TestDir::read(path), kSceneGolden);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// ----------------------------------------------------------------- Scene

TEST(DocumentScene, GoldenAndRoundTrip) {
    TestDir dir;
    PScene fresh;
    fresh.setMyFace(0);
    ASSERT_TRUE(PXML::composeSceneXML(&fresh, dir.path("a.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("a.xml")), kSceneGolden);

    PScene s;
    s.setID(12);
    s.setName("Sunny Beach");
    s.setCategory("Holiday");
    s.setMyFace(1);
    auto* obj = new PScene::PObject;
    obj->setName("head");
    // The literal holds a single backslash. It is data here, so it must come back unchanged,
    // although backslashes in path arguments are taken as separators.
    obj->setSource("head\\3DO.xml");
    obj->getTracking()->setMode("face");
    auto* op = new PScene::PObject::PPosition;
    op->setName("tx");
    op->setMinimum(-2.0f);
    obj->getPositionList()->Add(op);
    s.getObjectList()->Add(obj);
    auto* vi = new PScene::PVideoInput;
    vi->setName("cam");
    vi->setTracking(true);
    vi->getFormat()->setWidth(320);
    vi->getFormat()->setHeight(240);
    vi->getFormat()->setFrameRate(15.0f);
    s.getVideoInputList()->Add(vi);
    auto* view = new PScene::PView;
    view->setName("main");
    view->setDeviceId(-1);
    view->setVisible(true);
    // PView::PObject is a different type from PScene::PObject and sits in the view's own list. The
    // two share the name "head", just as "cam1" and "center" recur among the components; this test
    // compares such names only as text.
    auto* vo = new PScene::PView::PObject;
    vo->setName("head");
    vo->getPosition()->setName("center");
    view->getObjectList()->Add(vo);
    view->getCamera()->setName("cam1");
    s.getViewList()->Add(view);
    auto* out = new PScene::POutput;
    out->setView("main");
    out->setTarget("vcam");
    s.getOutputList()->Add(out);
    auto* sm = new PScene::PSmiley;
    sm->setName("fun");
    sm->setSource("FunPack");
    s.getSmileyList()->Add(sm);
    auto* cam = new PScene::PComponents::PCamera;
    cam->setName("cam1");
    cam->getAnimated()->setSpeed(2.0f);
    cam->getDefaultRotation()->setY(90.0f);
    s.getComponents()->getCameraList()->Add(cam);
    auto* light = new PScene::PComponents::PLight;
    light->getAnimated()->setSpeed(0.5f);
    s.getComponents()->getLightList()->Add(light);
    auto* bg = new PScene::PComponents::PBackground;
    bg->setType("image");
    s.getComponents()->getBackgroundList()->Add(bg);
    auto* pp = new PScene::PComponents::PPosition;
    pp->setName("center");
    pp->getOffset()->setAZ(0.125f);
    pp->getOffset()->setSX(2.0f);
    s.getComponents()->getPositionList()->Add(pp);
    ASSERT_TRUE(PXML::composeSceneXML(&s, dir.path("b.xml").c_str()));
    const std::string first = TestDir::read(dir.path("b.xml"));

    PScene b;
    // Here the path is passed as a CStringA, where the other calls use a const char*.
    ASSERT_TRUE(PXML::parseSceneXML(&b, CStringA(dir.path("b.xml").c_str())));
    EXPECT_EQ(b.getID(), 12);
    EXPECT_EQ(b.getMyFace(), 1);
    EXPECT_EQ(b.getName().str(), "Sunny Beach");
    PScene::PObject* bo = (*b.getObjectList())[0];
    EXPECT_EQ(bo->getSource().str(), "head\\3DO.xml");
    EXPECT_EQ(bo->getTracking()->getMode().str(), "face");
    EXPECT_FLOAT_EQ((*bo->getPositionList())[0]->getMinimum(), -2.0f);
    PScene::PVideoInput* bv = (*b.getVideoInputList())[0];
    EXPECT_TRUE(bv->getTracking());
    EXPECT_EQ(bv->getFormat()->getHeight(), 240);
    EXPECT_FLOAT_EQ(bv->getFormat()->getFrameRate(), 15.0f);
    PScene::PView* bw = (*b.getViewList())[0];
    EXPECT_EQ(bw->getDeviceId(), -1);
    EXPECT_EQ((*bw->getObjectList())[0]->getPosition()->getName().str(), "center");
    EXPECT_EQ(bw->getCamera()->getName().str(), "cam1");
    // No background was set on the view, yet the getter still gives an object, with an empty name,
    // so callers need no null test in this case.
    EXPECT_EQ(bw->getBackground()->getName().str(), "");
    EXPECT_EQ((*b.getOutputList())[0]->getTarget().str(), "vcam");
    EXPECT_EQ((*b.getSmileyList())[0]->getSource().str(), "FunPack");
    PScene::PComponents* c = b.getComponents();
    EXPECT_FLOAT_EQ((*c->getCameraList())[0]->getAnimated()->getSpeed(), 2.0f);
    EXPECT_FLOAT_EQ((*c->getCameraList())[0]->getDefaultRotation()->getY(), 90.0f);
    EXPECT_FLOAT_EQ((*c->getLightList())[0]->getAnimated()->getSpeed(), 0.5f);
    EXPECT_EQ((*c->getBackgroundList())[0]->getType().str(), "image");
    EXPECT_FLOAT_EQ((*c->getPositionList())[0]->getOffset()->getAZ(), 0.125f);
    EXPECT_FLOAT_EQ((*c->getPositionList())[0]->getOffset()->getSX(), 2.0f);

    // A writable char array is the third form of path argument tried. snprintf would cut a path of
    // 512 characters or more, so the test directory's path must stay shorter.
    char path[512];
    std::snprintf(path, sizeof path, "%s", dir.path("c.xml").c_str());
    ASSERT_TRUE(PXML::composeSceneXML(&b, path));
    PScene viaCharPath;
    EXPECT_TRUE(PXML::parseSceneXML(&viaCharPath, path));
    // Equal bytes also cover the fields not compared one by one above, such as the view's visible
    // flag.
    EXPECT_EQ(TestDir::read(path), first);
}

TEST(DocumentScene, ReaderRules) {
    PScene s;
    ASSERT_TRUE(PXML::parseSceneXMLFromString(
        &s,
        "<Scene my_face=\"yes\"><objects><object name=\"a\"/></objects><Objects><Object "
        "name=\"b\"/></Objects>"
        "<Video_Inputs><Video_Input name=\"v\"/></Video_Inputs>"
        "<Components><Cameras><Camera name=\"c\"/></Cameras></Components></Scene>"));
    EXPECT_EQ(s.getMyFace(), 1);
    // Both containers, "objects" and "Objects", feed one list in document order, so b is at index
    // 1.
    ASSERT_EQ(s.getObjectList()->GetSize(), 2);
    EXPECT_EQ((*s.getObjectList())[1]->getName().str(), "b");
    PScene::PVideoInput* v = (*s.getVideoInputList())[0];
    // The input has no format element: width is then 0, while the frame rate is 30.
    EXPECT_EQ(v->getFormat()->getWidth(), 0);
    EXPECT_FLOAT_EQ(v->getFormat()->getFrameRate(), 30.0f);
    PScene::PComponents::PCamera* cam = (*s.getComponents()->getCameraList())[0];
    // A camera without child elements still has its animated and default position parts, with
    // zeros in them.
    EXPECT_FLOAT_EQ(cam->getAnimated()->getSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(cam->getDefaultPosition()->getX(), 0.0f);
    ASSERT_TRUE(PXML::parseSceneXMLFromString(&s, "<Scene my_face=\"2\"/>"));
    // my_face follows the yes/no text rule, so "2" gives 0 and replaces the 1 left by the first
    // parse. The object list is emptied too, as this document has none.
    EXPECT_EQ(s.getMyFace(), 0);
    EXPECT_EQ(s.getObjectList()->GetSize(), 0);
}

// ------------------------------------------------------------- Smoothing

TEST(DocumentSmoothing, GoldenLookupAndFactors) {
    TestDir dir;
    PSmoothings t;
    auto* s = new PSmoothings::PSmoothing;
    // Factors are joined with a comma and a space at six decimals, whereas the threshold in the
    // same file gets eight.
    float f[] = {0.5f, 0.5f};
    s->getLevel()->setValue(3);
    s->getLevel()->setFactors(f, 2);
    t.getSmoothingList()->Add(s);
    ASSERT_TRUE(PXML::composeSmoothingsXML(&t, dir.path("s.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("s.xml")),
              "<Smoothing max_smoothing_threshold=\"0.00000000\">\n"
              "  <Level factor=\"0.500000, 0.500000\" value=\"3\"/>\n"
              "</Smoothing>\n");

    PSmoothings r;
    EXPECT_EQ(r.getSmoothing(3), nullptr);
    ASSERT_TRUE(PXML::parseSmoothingsXMLFromString(
        &r,
        "<Smoothing max_smoothing_threshold=\"0.75\"><LEVEL value=\"2\" factor=\"0.5, 0.25 ,1\"/>"
        "<level value=\"2\" factor=\"9\"/><Levels value=\"5\"/><Level value=\"4\"/></Smoothing>"));
    EXPECT_FLOAT_EQ(r.getMaxSmoothingThreshold(), 0.75f);
    // Four children are read but "Levels" is not a level, which leaves three. The two entries with
    // value 2 are both kept.
    ASSERT_EQ(r.getSmoothingList()->GetSize(), 3);
    PSmoothings::PSmoothing* two = r.getSmoothing(2);
    // With duplicate values the lookup gives the first in list order, so the factors are those of
    // LEVEL and not the later 9.
    ASSERT_EQ(two, (*r.getSmoothingList())[0]);
    EXPECT_EQ(two->getLevel()->getFactors().str(), "0.500000, 0.250000, 1.000000");
    float* values;
    int count;
    two->getLevel()->getFactors(values, count);
    ASSERT_EQ(count, 3);
    EXPECT_FLOAT_EQ(values[1], 0.25f);
    // Level 4 has no factor attribute, so the count is 0 and the array must not be read.
    r.getSmoothing(4)->getLevel()->getFactors(values, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(r.getSmoothing(5), nullptr);

    // The level's own array may be handed back.
    two->getLevel()->getFactors(values, count);
    // The source may be the level's own storage, so setFactors must copy the values before it
    // releases or overwrites the old array.
    two->getLevel()->setFactors(values, count);
    EXPECT_EQ(two->getLevel()->getFactors().str(), "0.500000, 0.250000, 1.000000");

    Captured wrong = capture([&] { return PXML::parseSmoothingsXMLFromString(&r, "<Smoothings/>"); });
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.out, "[PXML::parseSmoothingsXMLFromString] Warning Tag Smoothing is incorrect\n");
    // The root must be exactly "Smoothing"; the plural is refused, and the three levels read
    // before remain.
    EXPECT_EQ(r.getSmoothingList()->GetSize(), 3);
    TestDir::write(dir.path("w.xml"), "<Other/>");
    Captured wrongFile = capture([&] { return PXML::parseSmoothingsXML(&r, dir.path("w.xml").c_str()); });
    // Unlike the string reader's warning, this one has no space after the bracket, and the
    // comparison is exact.
    EXPECT_EQ(wrongFile.out, "[PXML::parseSmoothingsXML]Warning Tag Smoothing is incorrect\n");

    ASSERT_TRUE(PXML::parseSmoothingsXML(&r, dir.path("s.xml").c_str()));
    // A successful parse replaces everything: one level instead of three, and threshold 0 instead
    // of 0.75.
    EXPECT_EQ(r.getSmoothingList()->GetSize(), 1);
    EXPECT_FLOAT_EQ(r.getMaxSmoothingThreshold(), 0.0f);
}

// An empty piece with text after it gives 0 and ends the list, so "0.5,,0.3" yields 0.5 and 0 and
// loses 0.3. A trailing comma adds nothing. A piece that is not a plain decimal number, such as
// "nan" or "0x10", gives 0 but reading goes on.
TEST(DocumentSmoothing, FactorTextPieces) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"0.5, 0.25 ,1", "0.500000, 0.250000, 1.000000"},
        {"0.5,", "0.500000"},
        {"0.5,,0.3", "0.500000, 0.000000"},
        {",0.5", "0.000000"},
        {"", ""},
        {"abc, nan, 0x10, inf", "0.000000, 0.000000, 0.000000, 0.000000"},
        {"-1.5e2", "-150.000000"},
    };
    for (const auto& c : cases) {
        PSmoothings::PSmoothing::PLevel level;
        level.setFactors(CStringA(c.text));
        EXPECT_EQ(level.getFactors().str(), c.canonical) << c.text;
    }
    // Pieces have no length limit.
    PSmoothings::PSmoothing::PLevel level;
    // The first piece is 2003 characters long: 1000 spaces, "0.5" and 1000 zeros. Cutting it at a
    // fixed size could lose the number or the comma, and with it the second factor.
    level.setFactors(CStringA((std::string(1000, ' ') + "0.5" + std::string(1000, '0') + ",2").c_str()));
    EXPECT_EQ(level.getFactors().str(), "0.500000, 2.000000");
}
