// Markup documents: the element tree at several window sizes (written back and read again), every
// document kind from text, and both encrypted forms (the selector picks).
#include "FuzzInput.h"
#include "markup/CXML.h"
#include "markup/PXML.h"

namespace {

// Sends one input down one of nine markup paths, picked by the selector modulo 9. The first path
// loads the element tree through a window of chosen size, writes it out and loads that output
// again; the next five parse a document kind from memory, and the last three read the raw bytes as
// an encrypted file. Results are not compared, so a rejected document is an ordinary outcome.
void elementTree(const std::string& text, std::size_t window) {
    markup::CMarkupFile file(text);
    file.SetWindowSize(window);
    CXML root;
    // The root must be found before Load continues on the same file; text without a Scene root
    // ends here.
    if (!root.FindRoot(file, "Scene")) return;
    root.Load(file, "Scene");
    std::string out;
    root.WriteToText(out, 0);
    CXML again;
    again.LoadFromText(out, "Scene");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    const std::string text = in.text();
    const CStringA doc(text);
    const char* kKey = "fuzz key";
    switch (in.selector % 9) {
        case 0: {
            static const std::size_t kWindows[] = {1, 3, 64, markup::CMarkupFile::kDefaultWindow};
            // The quotient picks the window separately from the case: selector 18 gives 18 % 9 = 0
            // and 18 / 9 = 2, so the window is 64.
            elementTree(text, kWindows[(in.selector / 9) % 4]);
            break;
        }
        case 1: {
            PScene scene;
            PXML::parseSceneXMLFromString(&scene, doc);
            break;
        }
        case 2: {
            P3DO object;
            PXML::parse3DOXMLFromString(&object, doc);
            break;
        }
        case 3: {
            PSmoothings table;
            PXML::parseSmoothingsXMLFromString(&table, doc);
            break;
        }
        case 4: {
            PSmileys smileys, merged;
            // Merging starts from an empty table and runs only when the parse succeeded.
            if (PXML::parseSmileysXMLFromString(&smileys, doc)) PXML::mergeSmileys(&smileys, &merged);
            break;
        }
        case 5: {
            PCatalog catalog;
            if (PXML::parseCatalogXMLFromString(&catalog, doc)) {
                CStringA back;
                PXML::composeCatalogXMLToString(&catalog, back);
            }
            break;
        }
        case 6: {
            PScene scene;
            // The temporary path string lives until the end of the full expression, so its c_str()
            // stays valid throughout the call.
            PXML::parseSceneXMLEncrypted(&scene, fuzz::writeScratch(in.data, in.size, ".xml").c_str(), kKey);
            break;
        }
        case 7: {
            PCatalog catalog;
            PXML::parseCatalogXMLEncrypted(&catalog, fuzz::writeScratch(in.data, in.size, ".xml").c_str());
            break;
        }
        default: {
            PSmileys smileys;
            PXML::parseSmileysXMLEncrypted(&smileys, fuzz::writeScratch(in.data, in.size, ".xml").c_str(),
                                           kKey);
            break;
        }
    }
    return 0;
}
