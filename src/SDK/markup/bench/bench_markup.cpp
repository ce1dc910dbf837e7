// Reading a 1 MB catalogue document: our dialect reader against pugixml on
// the same text in the same run.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <string>

#include "markup/CXML.h"
#include "markup/PXML.h"

namespace {

// Builds the document on the first call and returns the same string afterwards, so all the
// benchmarks read identical bytes. They fetch it before their timed loops, which keeps the
// building out of the figures.
const std::string& catalogText() {
    static const std::string text = [] {
        PCatalog c;
        int fileId = 0;
        // The loop has no bound of its own and ends only at the size probe below.
        for (int p = 0;; ++p) {
            auto* pkg = new PCatalog::PPackage;
            pkg->setID(p + 1);
            pkg->setName(("Package number " + std::to_string(p)).c_str());
            pkg->setDescription("A package of scenes, smileys and accessories & more");
            pkg->setCategory(p % 2 ? "Holiday" : "Fun");
            pkg->setThumbnail(("thumb" + std::to_string(p) + ".png").c_str());
            pkg->setThumbnailVersion(p % 7);
            pkg->setLoaded(p % 3 == 0);
            for (int f = 0; f < 8; ++f) {
                auto* file = new PCatalog::PPackage::PFile;
                // The counter runs on across packages, so file ids are unique in the whole
                // catalogue: the first package has 1 to 8, the second 9 to 16.
                file->setID(++fileId);
                file->setName(("file" + std::to_string(fileId)).c_str());
                file->setVersion(f);
                file->setType(f % 5);
                file->setURL(("content\\package" + std::to_string(p) + "\\item" + std::to_string(f)).c_str());
                file->setStatus(f % 2);
                file->setGroup(f % 2 ? "Skin" : "Base");
                pkg->getFileList()->Add(file);
            }
            c.addPPackage(pkg);
            // Composing the whole catalogue is the only way used here to learn its size, and doing
            // so for each package would make building quadratic. Probing at p = 0, 50, 100 and so
            // on means the text can pass 1 MB by up to 50 packages.
            if (p % 50 == 0) {
                CStringA probe;
                PXML::composeCatalogXMLToString(&c, probe);
                if (probe.GetLength() >= 1024 * 1024) break;
            }
        }
        CStringA out;
        PXML::composeCatalogXMLToString(&c, out);
        return out.str();
    }();
    return text;
}

void BM_Markup_ParseCatalogFromString(benchmark::State& state) {
    // The conversion to CStringA happens once, outside the timed loop.
    const CStringA text(catalogText());
    for (auto _ : state) {
        // A fresh catalogue per iteration means that freeing its packages and files is timed along
        // with reading them.
        PCatalog c;
        bool ok = PXML::parseCatalogXMLFromString(&c, text);
        benchmark::DoNotOptimize(ok);
        // An empty catalogue counts as a failure too, so a run that read nothing cannot pass for a
        // fast one.
        if (!ok || c.getPackageListSize() == 0) state.SkipWithError("catalogue not read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.GetLength());
}
BENCHMARK(BM_Markup_ParseCatalogFromString)->Unit(benchmark::kMillisecond);

// Reads the same text into elements without filling a PCatalog. The gap between this and the
// catalogue benchmark above shows roughly what filling the objects costs.
void BM_Markup_ElementTreeOnly(benchmark::State& state) {
    const std::string& text = catalogText();
    for (auto _ : state) {
        CXML root;
        bool ok = root.LoadFromText(text, "PCatalog");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Markup_ElementTreeOnly)->Unit(benchmark::kMillisecond);

void BM_Pugixml_Parse(benchmark::State& state) {
    const std::string& text = catalogText();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a copy of its own and leaves the shared text unchanged, which the
        // other iterations and benchmarks depend on. That copy is part of the measured time.
        pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(r);
        if (!r) state.SkipWithError("pugixml failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pugixml_Parse)->Unit(benchmark::kMillisecond);

// pugixml parsing and filling the same catalogue objects, for a like-for-like figure.
void BM_Pugixml_ParseCatalog(benchmark::State& state) {
    const std::string& text = catalogText();
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        PCatalog c;
        for (pugi::xml_node p : doc.child("PCatalog").children("Package")) {
            auto* pkg = new PCatalog::PPackage;
            // In pugixml a missing attribute reads as 0, false or an empty string, so no lookup
            // here needs a check.
            pkg->setID(p.attribute("id").as_int());
            pkg->setName(p.attribute("name").value());
            pkg->setDescription(p.attribute("description").value());
            pkg->setCategory(p.attribute("category").value());
            pkg->setThumbnail(p.attribute("thumbnail").value());
            pkg->setThumbnailVersion(p.attribute("thumbnailversion").as_int());
            pkg->setLoaded(p.attribute("loaded").as_bool());
            for (pugi::xml_node f : p.children("File")) {
                auto* file = new PCatalog::PPackage::PFile;
                file->setID(f.attribute("id").as_int());
                file->setName(f.attribute("name").value());
                file->setVersion(f.attribute("version").as_int());
                file->setURL(f.attribute("url").value());
                file->setType(f.attribute("type").as_int());
                file->setStatus(f.attribute("status").as_int());
                file->setGroup(f.attribute("group").value());
                pkg->getFileList()->Add(file);
            }
            // The catalogue now owns the package and frees it at the end of the iteration, so this
            // benchmark times the clean-up just as the dialect reader's does.
            c.addPPackage(pkg);
        }
        benchmark::DoNotOptimize(c.getPackageListSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pugixml_ParseCatalog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
