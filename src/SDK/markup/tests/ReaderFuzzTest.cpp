// Bounded random and truncation runs of the reader: whatever the input, it
// returns (no crash, hang, leak or out-of-bounds read; the sanitizer build
// checks the last two).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/CXML.h"

using markup::CMarkupFile;

namespace {

const char kSample[] =
    "<?xml version=\"1.0\"?>\n<!-- sample -->\n"
    "<Scene category=\"fun\" id=\"7\" my_face='Yes' name=\"a&amp;b\">\n"
    "  <Objects>\n    <Object name=\"head\" source=\"h.x\">\n      <Tracking mode=\"face\" source=\"\"/>\n"
    "      <Position enable=\"Yes\" factor=\"1.00000000\" name=\"p\"/>\n    </Object>\n  </Objects>\n"
    "  <Views><View name=\"v\"><Camera name=\"c\"/></View></Views>\n"
    "  <Text>say \"x<y\" now</Text>\n</Scene>\n";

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
    testing::internal::CaptureStdout();
    const std::string sample = kSample;
    for (size_t n = 0; n <= sample.size(); ++n)
        for (size_t window : {1u, 5u, 8192u}) readAll(sample.substr(0, n), window);
    testing::internal::GetCapturedStdout();
}

TEST(CXMLReaderFuzz, RandomMutationsTerminate) {
    testing::internal::CaptureStdout();
    std::mt19937 rng(12345);
    const std::string sample = kSample;
    const char alphabet[] = "<>/\"'=!?- \n\r\t&;aZ\0";
    for (int iter = 0; iter < 3000; ++iter) {
        std::string doc = sample;
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !doc.empty(); ++e) {
            size_t at = rng() % doc.size();
            char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
                case 0: doc[at] = c; break;
                case 1: doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: doc.erase(at, 1 + rng() % 16); break;
            }
        }
        readAll(doc, 1 + rng() % 40);
    }
    // Pure noise.
    for (int iter = 0; iter < 500; ++iter) {
        std::string doc(rng() % 600, ' ');
        for (char& c : doc) c = alphabet[rng() % (sizeof alphabet - 1)];
        readAll("<Scene>" + doc, 1 + rng() % 40);
    }
    testing::internal::GetCapturedStdout();
}
