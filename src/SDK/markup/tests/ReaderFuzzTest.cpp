// Bounded random and truncation runs of the reader: whatever the input, it
// returns (no crash, hang, leak or out-of-bounds read; the sanitizer build
// checks the last two).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/CXML.h"
#include "markup/PXML.h"

using markup::CMarkupFile;

namespace {

// Small enough to cut at every byte, yet it mixes a declaration, a comment, single and double
// quotes, an entity, self-closing elements and text with a bare < between quotes, so cuts and
// edits land in many different parser states.
const char kSample[] =
    "<?xml version=\"1.0\"?>\n<!-- sample -->\n"
    "<Scene category=\"fun\" id=\"7\" my_face='Yes' name=\"a&amp;b\">\n"
    "  <Objects>\n    <Object name=\"head\" source=\"h.x\">\n      <Tracking mode=\"face\" source=\"\"/>\n"
    "      <Position enable=\"Yes\" factor=\"1.00000000\" name=\"p\"/>\n    </Object>\n  </Objects>\n"
    "  <Views><View name=\"v\"><Camera name=\"c\"/></View></Views>\n"
    "  <Text>say \"x<y\" now</Text>\n</Scene>\n";

// Nothing is asserted here: coming back is the result. When FindRoot fails, Load is skipped and
// the root is still written and reread as it stands, so the writer and LoadFromText are run after
// failed reads too.
void readAll(const std::string& doc, size_t window) {
    CXML root;
    CMarkupFile file(doc);
    file.SetWindowSize(window);
    if (root.FindRoot(file, "Scene")) root.Load(file, "Scene");
    std::string out;
    root.WriteToText(out, 0);
    CXML again;
    again.LoadFromText(out, "Scene");
}

}  // namespace

TEST(CXMLReaderFuzz, EveryTruncationTerminates) {
    // Swallows whatever the reader prints. Googletest allows one stdout capture at a time, so the
    // closing GetCapturedStdout call has to stay paired with this.
    testing::internal::CaptureStdout();
    const std::string sample = kSample;
    // n runs from the empty text to the whole sample, both included. A window of 8192 exceeds the
    // sample's length, while 1 and 5 are shorter than a name such as Objects.
    for (size_t n = 0; n <= sample.size(); ++n)
        for (size_t window : {1u, 5u, 8192u}) readAll(sample.substr(0, n), window);
    testing::internal::GetCapturedStdout();
}

TEST(CXMLReaderFuzz, RandomMutationsTerminate) {
    testing::internal::CaptureStdout();
    // The fixed seed makes a failing document come back on the next run.
    std::mt19937 rng(12345);
    const std::string sample = kSample;
    // The explicit \0 belongs to the alphabet: sizeof minus 1 drops just the implicit terminator,
    // so NUL bytes do reach the reader.
    const char alphabet[] = "<>/\"'=!?- \n\r\t&;aZ\0";
    for (int iter = 0; iter < 3000; ++iter) {
        std::string doc = sample;
        int edits = 1 + static_cast<int>(rng() % 8);
        // An erase can empty the text, and rng() % doc.size() would then divide by zero.
        for (int e = 0; e < edits && !doc.empty(); ++e) {
            size_t at = rng() % doc.size();
            char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
                case 0:
                    doc[at] = c;
                    break;
                case 1:
                    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    doc.erase(at, 1 + rng() % 16);
                    break;
            }
        }
        readAll(doc, 1 + rng() % 40);
    }
    // Pure noise.
    for (int iter = 0; iter < 500; ++iter) {
        std::string doc(rng() % 600, ' ');
        for (char& c : doc) c = alphabet[rng() % (sizeof alphabet - 1)];
        // The intact start tag gives FindRoot something to match, so the noise is met as content
        // of Scene.
        readAll("<Scene>" + doc, 1 + rng() % 40);
    }
    testing::internal::GetCapturedStdout();
}

// The document readers on mutated documents of every kind.
TEST(CXMLReaderFuzz, DocumentReadersTerminate) {
    // One text per document kind; the 5 in iter % 5 has to match their number.
    const char* docs[] = {
        "<3DO name=\"h\"><Positioning xR=\"1\"><Offset x=\"1\"/><Position name=\"p\"/></Positioning>"
        "<Skeleton_Control><Skeleton><Flag x=\"1\"/><Factor y=\"2\"/></Skeleton></Skeleton_Control>"
        "<Smoothing><Eye level=\"3\"/></Smoothing></3DO>",
        "<Scene id=\"1\"><Objects><Object><Tracking/><Position/></Object></Objects><Views><View><Object>"
        "<Position name=\"p\"/></Object><Camera name=\"c\"/></View></Views><Components><Cameras><Camera>"
        "<Animated speed=\"1\"/></Camera></Cameras></Components></Scene>",
        "<Smoothing max_smoothing_threshold=\"1\"><Level value=\"2\" factor=\"0.5, 0.5\"/></Smoothing>",
        "<Smileys><Definition><Effects><Effect/></Effects></Definition><Smiley><Definition><Accessory><Size/>"
        "<node/></Accessory></Definition><Control><TimeLine><Blend "
        "weight=\"5\"/></TimeLine></Control></Smiley>"
        "</Smileys>",
        "<PCatalog><Package id=\"1\"><File id=\"2\" type=\"4\"/></Package></PCatalog>",
    };
    testing::internal::CaptureStdout();
    std::mt19937 rng(777);
    const char alphabet[] = "<>/\"'= \nxa1";
    for (int iter = 0; iter < 1500; ++iter) {
        std::string doc = docs[iter % 5];
        for (int e = 0; e < 4; ++e) {
            size_t at = rng() % doc.size();
            if (rng() % 2)
                doc[at] = alphabet[rng() % (sizeof alphabet - 1)];
            else
                doc.erase(at, 1 + rng() % 8);
            if (doc.empty()) break;
        }
        CStringA text(doc);
        P3DO o;
        PScene s;
        PSmoothings t;
        PSmileys m;
        PCatalog c;
        // Every text goes to all five readers, so at least four of them meet a foreign root.
        // Results are ignored, and the catalogue is composed even when its read failed.
        PXML::parse3DOXMLFromString(&o, text);
        PXML::parseSceneXMLFromString(&s, text);
        PXML::parseSmoothingsXMLFromString(&t, text);
        PXML::parseSmileysXMLFromString(&m, text);
        PXML::parseCatalogXMLFromString(&c, text);
        CStringA out;
        PXML::composeCatalogXMLToString(&c, out);
    }
    testing::internal::GetCapturedStdout();
}
