/*
 * Pins how smiley and catalogue documents are read and written through the PXML parse and compose
 * calls. A document enters as text or as a file in a TestDir folder, fills a PSmileys or PCatalog
 * tree whose fields are inspected, and goes back out to be compared byte for byte with golden
 * text. Several tests read into an object that already holds data, to show what is replaced,
 * appended or kept on failure. Expected warnings are captured from stdout around the failing
 * calls.
 */
#include <gtest/gtest.h>

#include "TestDir.h"
#include "markup/PXML.h"

using Smiley = PSmileys::PSmiley;
using Accessory = PSmileys::PSmiley::PDefinition::PAccessory;
using TimeLine = PSmileys::PSmiley::PControl::PTimeLine;
using ObjectControl = PSmileys::PSmiley::PControl::PTimeLine::PObjectControl;

namespace {

// Tag names vary in case (smiley, LIGHT) and flags come as yes and TRUE; the reader is expected to
// take them all. Missing attributes, an unknown element and a timeline without children cover gaps
// a document may have.
const char kSmileysDoc[] =
    "<Smileys name=\"Fun\" description=\"d\" updated=\"2024\" url=\"u\">\n"
    "  <Definition><Effects><effect name=\"glow\" source=\"g.swf\" duration=\"1.5\" "
    "type=\"flash\"/></Effects>\n"
    "    <Objects><Object name=\"hat\" source=\"hat\"><tracking mode=\"head\"/><position name=\"p\" "
    "enable=\"yes\"/>"
    "</Object></Objects></Definition>\n"
    "  <smiley id=\"3\" name=\"Wink\" group=\"standard\" category=\"Fun\" speed=\"2\">\n"
    "    <definition><accessory name=\"star\" frame=\"4\" layer=\"1.5\"><size width=\"64\" height=\"32\"/>"
    "<node name=\"n1\" x=\"1\" y=\"-2\"/><mode fullscreen=\"TRUE\" layer=\"top\"/>"
    "<Effect arrival_Animation=\"fade\" exit_Duration=\"0.5\"/></accessory>"
    "<accessory name=\"plain\"><offset x=\"1\"/></accessory></definition>\n"
    "    <settings><setting name=\"loop\" enable=\"yes\" value=\"5\"/></settings>\n"
    "    <control><timeline time=\"100\"><accessory name=\"star\" duration=\"2\"/>"
    "<animation name=\"nod\" duration=\"1\" position=\"left\"/><blend name=\"smile\" weight=\"50\" "
    "duration=\"9\"/>"
    "<LIGHT name=\"l\" duration=\"3\"/><camera name=\"c\"/><background name=\"b\"/><unknown name=\"x\"/>"
    "</timeline><timeline time=\"200\"/></control>\n"
    "  </smiley>\n"
    "</Smileys>\n";

}  // namespace

TEST(DocumentSmileys, ReaderFillsEverything) {
    PSmileys s;
    ASSERT_TRUE(PXML::parseSmileysXMLFromString(&s, kSmileysDoc));
    EXPECT_EQ(s.getName().str(), "Fun");
    // effects and objects are kept as pointers and used again after the second read, so the size
    // checks there need the reader to fill the existing lists rather than swap in new ones.
    auto* effects = s.getDefinition()->getEffects()->getEffectList();
    ASSERT_EQ(effects->GetSize(), 1);
    EXPECT_FLOAT_EQ((*effects)[0]->getDuration(), 1.5f);
    auto* objects = s.getDefinition()->getObjects()->getObjectList();
    ASSERT_EQ(objects->GetSize(), 1);
    EXPECT_EQ((*objects)[0]->getTracking()->getMode().str(), "head");
    EXPECT_TRUE((*(*objects)[0]->getPositionList())[0]->getEnable());

    ASSERT_EQ(s.getSmileyList()->GetSize(), 1);
    Smiley* w = (*s.getSmileyList())[0];
    EXPECT_EQ(w->getID(), 3);
    EXPECT_EQ(w->getMode().str(), "");  // read documents store what they hold
    EXPECT_FLOAT_EQ(w->getSpeed(), 2.0f);
    Accessory* star = (*w->getDefinition()->getAccessoryList())[0];
    EXPECT_EQ(star->getFrame(), 4);
    EXPECT_FLOAT_EQ(star->getLayer(), 1.5f);
    EXPECT_EQ(star->getSize()->getWidth(), 64);
    EXPECT_EQ((*star->getNodeList())[0]->getY(), -2);
    EXPECT_TRUE(star->getMode()->getFullScreen());
    EXPECT_EQ(star->getEffect()->getArrivalAnimation().str(), "fade");
    EXPECT_FLOAT_EQ(star->getEffect()->getExitDuration(), 0.5f);
    EXPECT_FLOAT_EQ(star->getOffset()->getScale(), 1.0f);  // no offset element: kept
    // An absent element and an absent attribute differ: the first leaves the scale at 1, the
    // second stores 0.
    Accessory* plain = (*w->getDefinition()->getAccessoryList())[1];
    EXPECT_FLOAT_EQ(plain->getOffset()->getScale(), 0.0f);  // offset without scale
    Smiley::PSetting* st = (*w->getSettingList())[0];
    EXPECT_TRUE(st->getEnable());
    EXPECT_EQ(st->getValue(), 5);
    auto* tl = w->getControl()->getTimeLineList();
    ASSERT_EQ(tl->GetSize(), 2);
    auto* oc = (*tl)[0]->getObjectControlList();
    // The timeline has seven children, but the unknown element creates no entry.
    ASSERT_EQ(oc->GetSize(), 6);
    // Type numbers by element: accessory 1, animation 2, blend 3, light 6, camera 4, background 5.
    // The list keeps document order, so 6 comes fourth.
    const int types[] = {1, 2, 3, 6, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ((*oc)[i]->getType(), types[i]);
    EXPECT_EQ((*oc)[1]->getPosition().str(), "left");
    EXPECT_EQ((*oc)[2]->getWeight(), 50);
    // A blend carries a weight; the duration of 9 in its text is not taken over.
    EXPECT_FLOAT_EQ((*oc)[2]->getDuration(), 0.0f);
    EXPECT_FLOAT_EQ((*oc)[3]->getDuration(), 3.0f);

    // A second read replaces the smileys but appends the collection-wide parts.
    ASSERT_TRUE(PXML::parseSmileysXMLFromString(&s, kSmileysDoc));
    EXPECT_EQ(s.getSmileyList()->GetSize(), 1);
    EXPECT_EQ(effects->GetSize(), 2);
    EXPECT_EQ(objects->GetSize(), 2);

    // A smiley made in code starts as TIMEBASED, while the one read above, whose element has no
    // mode attribute, holds an empty string: the reader overwrites the default.
    Smiley made;
    EXPECT_EQ(made.getMode().str(), "TIMEBASED");
}

TEST(DocumentSmileys, WriterGoldenAndRoundTrip) {
    TestDir dir;
    PSmileys empty;
    ASSERT_TRUE(PXML::composeSmileysXML(&empty, dir.path("e.xml").c_str()));
    // An empty collection still gets its Definition and Effects elements, but no Smiley.
    EXPECT_EQ(TestDir::read(dir.path("e.xml")),
              "<Smileys description=\"\" name=\"\" updated=\"\" url=\"\">\n"
              "  <Definition>\n"
              "    <Effects/>\n"
              "  </Definition>\n"
              "</Smileys>\n");

    PSmileys s;
    ASSERT_TRUE(PXML::parseSmileysXMLFromString(&s, kSmileysDoc));
    auto* oc = (*(*s.getSmileyList())[0]->getControl()->getTimeLineList())[0]->getObjectControlList();
    auto* seven = new ObjectControl;
    // The writer has no element for type 7 and leaves this entry out, so the golden text below
    // does not contain it.
    seven->setType(7);
    seven->setName("never");
    oc->Add(seven);
    ASSERT_TRUE(PXML::composeSmileysXML(&s, dir.path("s.xml").c_str()));
    const std::string doc = TestDir::read(dir.path("s.xml"));
    // The golden text is a normal form, not a copy of the input: attributes are sorted by name,
    // floats get eight decimals, TRUE becomes Yes, and Size, mode, offset and effect appear even
    // for the accessory that lacked them. The top-level Objects, the animation's position and the
    // blend's duration do not come out. A field added to the writer therefore changes this text.
    EXPECT_EQ(
        doc,
        "<Smileys description=\"d\" name=\"Fun\" updated=\"2024\" url=\"u\">\n"
        "  <Definition>\n"
        "    <Effects>\n"
        "      <Effect duration=\"1.50000000\" name=\"glow\" source=\"g.swf\" type=\"flash\"/>\n"
        "    </Effects>\n"
        "  </Definition>\n"
        "  <Smiley category=\"Fun\" description=\"\" duration=\"0.00000000\" group=\"standard\" hotkey=\"\" "
        "id=\"3\" layer_name=\"\" mode=\"\" name=\"Wink\" speed=\"2.00000000\" thumbnail=\"\">\n"
        "    <Definition>\n"
        "      <Accessory duration=\"0.00000000\" frame=\"4\" layer=\"1.50000000\" name=\"star\" source=\"\" "
        "type=\"\">\n"
        "        <Size height=\"32\" width=\"64\"/>\n"
        "        <mode fullscreen=\"Yes\" layer=\"top\" node=\"\" tracking=\"\"/>\n"
        "        <offset rotation=\"0.00000000\" scale=\"1.00000000\" x=\"0.00000000\" y=\"0.00000000\"/>\n"
        "        <node name=\"n1\" x=\"1\" y=\"-2\"/>\n"
        "        <effect arrival_Animation=\"fade\" arrival_Duration=\"0.00000000\" exit_Animation=\"\" "
        "exit_Duration=\"0.50000000\" source=\"\" type=\"\"/>\n"
        "      </Accessory>\n"
        "      <Accessory duration=\"0.00000000\" frame=\"0\" layer=\"0.00000000\" name=\"plain\" "
        "source=\"\" "
        "type=\"\">\n"
        "        <Size height=\"0\" width=\"0\"/>\n"
        "        <mode fullscreen=\"No\" layer=\"\" node=\"\" tracking=\"\"/>\n"
        "        <offset rotation=\"0.00000000\" scale=\"0.00000000\" x=\"1.00000000\" y=\"0.00000000\"/>\n"
        "        <effect arrival_Animation=\"\" arrival_Duration=\"0.00000000\" exit_Animation=\"\" "
        "exit_Duration=\"0.00000000\" source=\"\" type=\"\"/>\n"
        "      </Accessory>\n"
        "    </Definition>\n"
        "    <Settings>\n"
        "      <Setting enable=\"Yes\" name=\"loop\" value=\"5\"/>\n"
        "    </Settings>\n"
        "    <Control>\n"
        "      <TimeLine time=\"100\">\n"
        "        <Accessory duration=\"2.00000000\" name=\"star\"/>\n"
        "        <Animation duration=\"1.00000000\" name=\"nod\"/>\n"
        "        <Blend name=\"smile\" weight=\"50\"/>\n"
        "        <Light duration=\"3.00000000\" name=\"l\"/>\n"
        "        <Camera duration=\"0.00000000\" name=\"c\"/>\n"
        "        <Background duration=\"0.00000000\" name=\"b\"/>\n"
        "      </TimeLine>\n"
        "      <TimeLine time=\"200\"/>\n"
        "    </Control>\n"
        "  </Smiley>\n"
        "</Smileys>\n");

    PSmileys back;
    ASSERT_TRUE(PXML::parseSmileysXML(&back, dir.path("s.xml").c_str()));
    // Reading from a file also records the bare file name, without its folder.
    EXPECT_EQ(back.getFileName().str(), "s.xml");
    // Whatever the first write left out is gone by now, so the second has to reproduce the first
    // byte for byte.
    ASSERT_TRUE(PXML::composeSmileysXML(&back, dir.path("t.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("t.xml")), doc);
}

TEST(DocumentCatalog, GoldenRoundTripAndRules) {
    TestDir dir;
    PCatalog empty;
    ASSERT_TRUE(PXML::composeCatalogXML(&empty, dir.path("e.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("e.xml")), "<PCatalog/>\n");

    PCatalog c;
    auto* p = new PCatalog::PPackage;
    p->setID(7);
    p->setName("Beach");
    p->setCategory("Holiday");
    p->setThumbnail("t.png");
    p->setThumbnailVersion(2);
    p->setLoaded(true);
    // No status is set on this file, and the golden text shows -1: that is what a new PFile starts
    // with.
    auto* f = new PCatalog::PPackage::PFile;
    f->setID(1);
    f->setName("scene");
    f->setVersion(3);
    f->setType(4);
    f->setURL("beach");
    f->setGroup("Skin");
    p->getFileList()->Add(f);
    EXPECT_EQ(c.addPPackage(p), 0);
    const char* golden =
        "<PCatalog>\n"
        "  <Package category=\"Holiday\" description=\"\" id=\"7\" loaded=\"Yes\" name=\"Beach\" "
        "thumbnail=\"t.png\" thumbnailversion=\"2\">\n"
        "    <File group=\"Skin\" id=\"1\" name=\"scene\" status=\"-1\" type=\"4\" url=\"beach\" "
        "version=\"3\"/>\n"
        "  </Package>\n"
        "</PCatalog>\n";
    ASSERT_TRUE(PXML::composeCatalogXML(&c, dir.path("c.xml").c_str()));
    EXPECT_EQ(TestDir::read(dir.path("c.xml")), golden);
    // The prefix survives, which shows that composing to a string appends; a caller wanting just
    // the document must pass an empty string.
    CStringA text("prefix:");
    ASSERT_TRUE(PXML::composeCatalogXMLToString(&c, text));
    EXPECT_EQ(text.str(), std::string("prefix:") + golden);
    EXPECT_FALSE(PXML::composeCatalogXMLToString(nullptr, text));

    PCatalog back;
    ASSERT_TRUE(PXML::parseCatalogXML(&back, dir.path("c.xml").c_str()));
    EXPECT_EQ(back.getFileName().str(), "c.xml");
    PCatalog::PPackage* bp = back.getPackage(7);
    ASSERT_NE(bp, nullptr);
    EXPECT_TRUE(bp->isLoaded());
    EXPECT_EQ(bp->getThumbnailVersion(), 2);
    EXPECT_EQ(bp->getFile(1)->getStatus(), -1);
    EXPECT_EQ(bp->getFile(1)->getGroup().str(), "Skin");
    EXPECT_EQ(bp->getFile(2), nullptr);
    EXPECT_EQ(back.getPackage(8), nullptr);

    // Reading into a filled catalogue replaces its packages: four here, not five. Other is
    // skipped, the lower-case package counts, and the two entries with id 5 are both kept.
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(
        &back,
        "<PCatalog><Package loaded=\"TRUE\"><File name=\"x\"/></Package><Package id=\"0\" loaded=\"1\"/>"
        "<Other/><package id=\"5\"/><Package id=\"5\" name=\"second\"/></PCatalog>"));
    // A text has no folder, so the path is empty although the same object was just read from a
    // file.
    EXPECT_EQ(back.getFolderPath().str(), "");
    ASSERT_EQ(back.getPackageListSize(), 4);
    PCatalog::PPackage* first = (*back.getPackageList())[0];
    EXPECT_EQ(first->getID(), 0);
    EXPECT_TRUE(first->isLoaded());
    // TRUE counts as loaded, but 1 does not.
    EXPECT_FALSE((*back.getPackageList())[1]->isLoaded());
    PCatalog::PPackage::PFile* bare = (*first->getFileList())[0];
    EXPECT_EQ(bare->getType(), 0);
    // A status missing from the text is stored as 0, whereas a PFile made in code starts at -1.
    EXPECT_EQ(bare->getStatus(), 0);
    // With duplicate ids the lookup returns the earliest in list order, index 2 rather than 3.
    EXPECT_EQ(back.getPackage(5), (*back.getPackageList())[2]);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::parseCatalogXMLFromString(&back, "<Catalog/>"));
    TestDir::write(dir.path("w.xml"), "<Catalog/>");
    EXPECT_FALSE(PXML::parseCatalogXML(&back, dir.path("w.xml").c_str()));
    // Both warnings are compared as one string, so the order of the two reads above matters; the
    // prefix tells which entry point refused the root.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PXML::parseCatalogXMLFromString]Warning Tag PCatalog is incorrect\n"
              "[PXML::parsePCatalogXML]Warning Tag PCatalog is incorrect\n");
    EXPECT_EQ(back.getPackageListSize(), 4);
    EXPECT_FALSE(PXML::parseCatalogXML(nullptr, dir.path("c.xml").c_str()));
}

// A catalogue cut anywhere inside its root reads as damaged: false, and the packages already
// held stay, from a plain file and from a text alike (a cut text used to read as a shorter list).
TEST(DocumentCatalog, ACatalogueCutInsideItsRootReadsAsDamaged) {
    TestDir dir;
    const std::string whole =
        "<?xml version=\"1.0\"?>\n<PCatalog>\n"
        "  <Package id=\"1\" name=\"one\"><File id=\"1\" url=\"a\" type=\"4\"/></Package>\n"
        "  <Package id=\"2\" name=\"two\"><File id=\"2\" url=\"b\" type=\"4\"/></Package>\n"
        "  <Package id=\"3\" name=\"three\"/>\n"
        "</PCatalog>\n";
    // The offsets are find results plus a number of characters to keep: url="b is 6 long, so the
    // first cut falls before the closing quote, and + 4 leaves <Fil. At </PCatalog> itself all
    // three packages are complete and just the root's end is absent.
    const struct {
        const char* where;
        size_t at;
    } cuts[] = {
        {"inside an attribute", whole.find("url=\"b") + 6},
        {"inside a start tag", whole.find("<File id=\"2") + 4},
        {"after a package", whole.find("</Package>") + 10},
        {"before the root's end", whole.find("</PCatalog>")},
        {"inside the root's end", whole.find("</PCatalog>") + 6},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        const std::string text = whole.substr(0, cut.at);
        TestDir::write(dir.path("cut.xml"), text);
        PCatalog held;
        held.addPPackage(new PCatalog::PPackage);
        // Id 99 occurs nowhere in the text, so finding it later shows that the held package
        // survived both failed reads.
        held.getPackageList()->GetAt(0)->setID(99);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(PXML::parseCatalogXMLFromString(&held, text.c_str()));
        EXPECT_FALSE(PXML::parseCatalogXML(&held, dir.path("cut.xml").c_str()));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("[PXML::parseCatalogXMLFromString]Warning the catalogue ends before"),
                  std::string::npos);
        EXPECT_NE(said.find("[PXML::parsePCatalogXML]Warning the catalogue ends before"), std::string::npos);
        ASSERT_EQ(held.getPackageListSize(), 1);
        EXPECT_NE(held.getPackage(99), nullptr);
        // The file name is recorded even though the read failed.
        EXPECT_EQ(held.getFileName().str(), "cut.xml");
    }
    // Whole, and with text after the root, it reads all three.
    for (const std::string& text : {whole, whole + "\n<!-- end -->\n"}) {
        PCatalog read;
        EXPECT_TRUE(PXML::parseCatalogXMLFromString(&read, text.c_str()));
        EXPECT_EQ(read.getPackageListSize(), 3);
    }
}

TEST(DocumentCatalog, FileSelection) {
    PCatalog c;
    auto* p = new PCatalog::PPackage;
    p->setID(3);
    // Files 0 to 3 get types 2, 4, 2, 4, so asking for type 4 selects ids 1 and 3, in list order.
    for (int i = 0; i < 4; ++i) {
        auto* f = new PCatalog::PPackage::PFile;
        f->setID(i);
        f->setType(i % 2 ? 4 : 2);
        p->getFileList()->Add(f);
    }
    c.addPPackage(p);
    auto* sel = c.getKVAObjectFileList(3, 4);
    ASSERT_EQ(sel->GetSize(), 2);
    EXPECT_EQ((*sel)[0]->getID(), 1);
    EXPECT_EQ((*sel)[1]->getID(), 3);
    // An unknown package gives an empty list, not null.
    EXPECT_EQ(c.getKVAObjectFileList(9, 4)->GetSize(), 0);
    // The call hands back the same list object as before, and its size is 2, not 4, so selections
    // do not pile up in it. A caller has to finish with one selection before asking for the next.
    EXPECT_EQ(c.getKVAObjectFileList(3, 2), sel);
    EXPECT_EQ(sel->GetSize(), 2);
    // Removing detaches the package without deleting it, so the test frees it itself.
    c.removePPackageAt(0);
    EXPECT_EQ(c.getPackageListSize(), 0);
    delete p;
}
