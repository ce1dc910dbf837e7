// Encrypted documents. One case changes the process environment (the
// DovaCrypt key setting), so these run in a binary of their own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestDir.h"
#include "dovacrypt/DovaCrypto.h"
#include "dvcrypt/DVCrypto.h"
#include "markup/PXML.h"

namespace {

// Both directions share this one literal: encrypt passes it as a bare pointer with no length, and
// the parse calls below pass the same pointer. Changing how one side gets its key breaks the round
// trips.
const char kKey[] = "package key";

// Writes the plain document and its DVCrypt form; returns the latter's path.
std::string encrypt(TestDir& dir, const std::string& plainName, const std::string& encName) {
    // The helper returns a value, so it can use only the EXPECT macros; the ASSERT macros need a
    // void function. If encryption fails, the failure is recorded and the path still comes back,
    // so the caller's parse will usually fail as well.
    CDVCrypto crypto;
    const std::string enc = dir.path(encName);
    EXPECT_TRUE(crypto.DoEncryptFile(dir.path(plainName).c_str(), enc.c_str(),
                                     reinterpret_cast<const unsigned char*>(kKey)));
    // The round trip alone would still pass if the cipher copied the bytes unchanged in both
    // directions. Comparing the two files rules that out.
    EXPECT_NE(TestDir::read(enc), TestDir::read(dir.path(plainName)));
    return enc;
}

}  // namespace

// Four document kinds take the same route: compose plain XML, encrypt the file, then parse the
// result into a fresh object. The variable enc is reused along the way and ends up naming
// Smileys.enc, which the wrong-key case at the end depends on.
TEST(EncryptedDocuments, EveryKeyedKindRoundTrips) {
    TestDir dir;

    P3DO o;
    o.setName("head");
    o.getSmoothing()->setMouthLevel(4);
    ASSERT_TRUE(PXML::compose3DOXML(&o, dir.path("3DO.xml").c_str()));
    std::string enc = encrypt(dir, "3DO.xml", "3DO.enc");
    P3DO o2;
    ASSERT_TRUE(PXML::parse3DOXMLEncrypted(&o2, enc.c_str(), kKey));
    EXPECT_EQ(o2.getName().str(), "head");
    EXPECT_EQ(o2.getSmoothing()->getMouthLevel(), 4);
    // The plain file was 3DO.xml, so getting 3DO.enc back shows that the parser records the path
    // it was given. The folder is kept apart from the name.
    EXPECT_EQ(o2.getFileName().str(), "3DO.enc");
    EXPECT_FALSE(o2.getFolderPath().IsEmpty());

    PScene s;
    s.setName("beach");
    s.getSmileyList()->Add(new PScene::PSmiley);
    ASSERT_TRUE(PXML::composeSceneXML(&s, dir.path("Scene.xml").c_str()));
    enc = encrypt(dir, "Scene.xml", "Scene.enc");
    PScene s2;
    ASSERT_TRUE(PXML::parseSceneXMLEncrypted(&s2, enc.c_str(), kKey));
    EXPECT_EQ(s2.getName().str(), "beach");
    EXPECT_EQ(s2.getSmileyList()->GetSize(), 1);
    EXPECT_EQ(s2.getFileName().str(), "Scene.enc");

    PSmoothings t;
    auto* level = new PSmoothings::PSmoothing;
    // The value 15 is also the lookup key for getSmoothing(15) further down. The factors go in as
    // "0.25, 0.75" and come back with six decimals, so the check compares the rewritten form and
    // not the text set here.
    level->getLevel()->setValue(15);
    level->getLevel()->setFactors(CStringA("0.25, 0.75"));
    t.getSmoothingList()->Add(level);
    ASSERT_TRUE(PXML::composeSmoothingsXML(&t, dir.path("Smoothing.xml").c_str()));
    enc = encrypt(dir, "Smoothing.xml", "Smoothing.enc");
    PSmoothings t2;
    ASSERT_TRUE(PXML::parseSmoothingsXMLEncrypted(&t2, enc.c_str(), kKey));
    ASSERT_NE(t2.getSmoothing(15), nullptr);
    EXPECT_EQ(t2.getSmoothing(15)->getLevel()->getFactors().str(), "0.250000, 0.750000");
    EXPECT_EQ(t2.getFileName().str(), "Smoothing.enc");

    PSmileys m;
    m.setName("Fun");
    m.addPSmiley(new PSmileys::PSmiley);
    ASSERT_TRUE(PXML::composeSmileysXML(&m, dir.path("Smileys.xml").c_str()));
    enc = encrypt(dir, "Smileys.xml", "Smileys.enc");
    PSmileys m2;
    ASSERT_TRUE(PXML::parseSmileysXMLEncrypted(&m2, enc.c_str(), kKey));
    EXPECT_EQ(m2.getName().str(), "Fun");
    EXPECT_EQ(m2.getSmileyList()->GetSize(), 1);

    // A wrong key decrypts to noise: no root, the text reader's warning.
    PSmileys m3;
    // This reads the Smileys.enc that was just parsed successfully, so the key is the only thing
    // that differs. The exact comparison also fails if any extra line is printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::parseSmileysXMLEncrypted(&m3, enc.c_str(), "wrong key"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PXML::parseSmileysXMLFromString] Warning Tag Smileys is incorrect\n");
    // The file name is stored although parsing failed, because the file itself could be read. A
    // missing or empty file leaves the name blank, as the next test shows.
    EXPECT_EQ(m3.getFileName().str(), "Smileys.enc");
}

// These failures must come before anything is printed and before the target's file name is set.
// The scene call also passes a null target, which has to give false and not a crash.
TEST(EncryptedDocuments, EmptyOrMissingFilesFailQuietly) {
    TestDir dir;
    TestDir::write(dir.path("empty.enc"), "");
    P3DO o;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::parse3DOXMLEncrypted(&o, dir.path("empty.enc").c_str(), kKey));
    EXPECT_FALSE(PXML::parseSceneXMLEncrypted(nullptr, dir.path("empty.enc").c_str(), kKey));
    PSmoothings t;
    EXPECT_FALSE(PXML::parseSmoothingsXMLEncrypted(&t, dir.path("missing.enc").c_str(), kKey));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(o.getFileName().str(), "");
    EXPECT_EQ(t.getFileName().str(), "");
}

namespace {

// Builds one package, ID 11, holding one file, ID 2. The caller owns the result, and the tests
// wrap it in a unique_ptr. The ampersand in the name has to be escaped in XML, so the round trip
// covers that too.
PCatalog* sampleCatalog() {
    auto* c = new PCatalog;
    auto* p = new PCatalog::PPackage;
    p->setID(11);
    p->setName("Beach & Sun");
    auto* f = new PCatalog::PPackage::PFile;
    f->setID(2);
    f->setType(4);
    f->setURL("beach");
    p->getFileList()->Add(f);
    c->addPPackage(p);
    return c;
}

// Rewrites the stored text with its lines cut every `width` bytes and ended by `eol`.
void rewrite(const std::string& path, size_t width, const std::string& eol) {
    // Old line ends are stripped first, so the new cuts depend on width alone and the function can
    // be run again on its own output.
    std::string text = TestDir::read(path), joined;
    for (char ch : text)
        if (ch != '\r' && ch != '\n') joined += ch;
    std::string out;
    // substr shortens the last piece: 100 characters at width 76 give lines of 76 and 24, both
    // followed by eol. The width must be above zero, or the loop would never advance.
    for (size_t i = 0; i < joined.size(); i += width) out += joined.substr(i, width) + eol;
    TestDir::write(path, out);
}

}  // namespace

// The catalogue calls take no key argument, unlike the keyed kinds above. The stored text has to
// survive being wrapped again, so the reader must accept line ends inside the cipher text.
TEST(EncryptedCatalog, RoundTripsThroughLineEndRewrites) {
    TestDir dir;
    std::unique_ptr<PCatalog> c(sampleCatalog());
    const std::string path = dir.path("catalog.dat");
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(c.get(), path.c_str()));
    const std::string stored = TestDir::read(path);
    EXPECT_EQ(stored.find("PCatalog"), std::string::npos);  // not in clear

    // The first pass reads the file just as it was composed. The later passes rewrap that same
    // file, so the LF pass starts from the CRLF form.
    for (const char* eol : {"", "\r\n", "\n"}) {
        if (*eol) rewrite(path, 76, eol);
        PCatalog back;
        ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&back, path.c_str()))
            << "eol " << (*eol ? (eol[0] == '\r' ? "CRLF" : "LF") : "none");
        ASSERT_NE(back.getPackage(11), nullptr);
        EXPECT_EQ(back.getPackage(11)->getName().str(), "Beach & Sun");
        EXPECT_EQ(back.getPackage(11)->getFile(2)->getURL().str(), "beach");
        EXPECT_EQ(back.getFileName().str(), "catalog.dat");
    }

    // An empty catalogue still writes a non-empty cipher.
    PCatalog empty;
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(&empty, dir.path("empty.dat").c_str()));
    EXPECT_FALSE(TestDir::read(dir.path("empty.dat")).empty());
    PCatalog emptyBack;
    EXPECT_TRUE(PXML::parseCatalogXMLEncrypted(&emptyBack, dir.path("empty.dat").c_str()));
    EXPECT_EQ(emptyBack.getPackageListSize(), 0);
}

TEST(EncryptedCatalog, BrokenFilesKeepThePackages) {
    TestDir dir;
    std::unique_ptr<PCatalog> c(sampleCatalog());
    TestDir::write(dir.path("garbage.dat"), "not a cipher\r\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::parseCatalogXMLEncrypted(c.get(), dir.path("garbage.dat").c_str()));
    // Two lines are expected because decryption yields empty text, which is reported, and the
    // string parser still runs on that text and finds no root.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[parseCatalogXMLEncrypted] Contents is empty. []\n"
              "[PXML::parseCatalogXMLFromString]Warning Tag PCatalog is incorrect\n");
    // A failed read must not cost the caller the packages already held, yet the file name does
    // change to that of the broken file.
    EXPECT_EQ(c->getPackageListSize(), 1);
    EXPECT_EQ(c->getFileName().str(), "garbage.dat");

    PCatalog untouched;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::parseCatalogXMLEncrypted(&untouched, dir.path("missing.dat").c_str()));
    EXPECT_FALSE(PXML::parseCatalogXMLEncrypted(nullptr, dir.path("garbage.dat").c_str()));
    EXPECT_FALSE(PXML::composeCatalogXMLEncrypted(nullptr, dir.path("x.dat").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(untouched.getFileName().str(), "");
}

// A stored catalogue whose document was cut before it was encrypted decrypts fine but is not
// whole: it reads as damaged and the packages stay.
TEST(EncryptedCatalog, ACutDocumentReadsAsDamaged) {
    TestDir dir;
    std::unique_ptr<PCatalog> c(sampleCatalog());
    CStringA text;
    ASSERT_TRUE(PXML::composeCatalogXMLToString(c.get(), text));
    const std::string whole = text.str();
    const std::string path = dir.path("catalog.dat");
    // The three cuts fall before an attribute, before the package's end tag and before the root's
    // end tag. If a marker were absent, find would give npos and substr would return the whole
    // text, which would then parse and trip the EXPECT_FALSE.
    for (size_t at : {whole.find("url="), whole.find("</Package>"), whole.find("</PCatalog>")}) {
        SCOPED_TRACE(at);
        TestDir::write(path, DovaCrypto::EncryptString(whole.substr(0, at).c_str()));
        PCatalog held;
        held.addPPackage(new PCatalog::PPackage);
        // ID 99 does not occur in the sample, so finding it afterwards proves that the held
        // package was neither replaced nor merged.
        held.getPackageList()->GetAt(0)->setID(99);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(PXML::parseCatalogXMLEncrypted(&held, path.c_str()));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning the catalogue ends before"),
                  std::string::npos);
        ASSERT_EQ(held.getPackageListSize(), 1);
        EXPECT_NE(held.getPackage(99), nullptr);
    }
    // Control case: the uncut text goes through the same encryption and the same path and parses,
    // so the failures above come from the cut alone.
    TestDir::write(path, DovaCrypto::EncryptString(whole.c_str()));
    PCatalog back;
    EXPECT_TRUE(PXML::parseCatalogXMLEncrypted(&back, path.c_str()));
    EXPECT_NE(back.getPackage(11), nullptr);
}

TEST(EncryptedCatalog, FailedWritesLeaveTheOldFile) {
    TestDir dir;
    std::unique_ptr<PCatalog> c(sampleCatalog());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::composeCatalogXMLEncrypted(c.get(), dir.path("no/folder/catalog.dat").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[composeCatalogXMLEncrypted] Compose failed.\n");

    const std::string path = dir.path("catalog.dat");
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(c.get(), path.c_str()));
    // The snapshot is taken while the key setting is still untouched; the failed compose below
    // must leave these bytes as they are.
    const std::string good = TestDir::read(path);
    // A key setting that cannot be read makes encryption fail.
    ::setenv("DOVA_CRYPT_KEY_FILE", dir.path("no-such-key-file").c_str(), 1);
    // Between setting and unsetting the variable, use only EXPECT macros. A failing ASSERT would
    // leave the test early and the bad setting would carry over into later tests in this process.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PXML::composeCatalogXMLEncrypted(c.get(), path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("DOVA_CRYPT_KEY_FILE");
    EXPECT_NE(out.find("[composeCatalogXMLEncrypted] Contents is empty.\n"), std::string::npos);
    EXPECT_EQ(TestDir::read(path), good);
}
