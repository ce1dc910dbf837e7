/*
 * Turns landmark XML into one text file per image. A line-by-line scan gathers the parts of each
 * box, and a box with all 68 numbered parts becomes a DataSetFace of 26 points. The command reads
 * every data set before it touches the folder, so an unreadable one stops the run with nothing
 * written. It then groups the faces by image and passes over images that already have a file of
 * their own.
 */
#include "DlibXml.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace trackermodels {

namespace {

namespace fs = std::filesystem;

// The value of name='...' (or name="...") in one tag line; false when absent.
bool Attribute(const std::string& line, const std::string& name, std::string& value) {
    for (const char quote : {'\'', '"'}) {
        // The leading space keeps a short name from matching the end of a longer one: a search for
        // x does not hit max='3'.
        const std::string key = " " + name + "=" + quote;
        const size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const size_t begin = at + key.size();
        const size_t end = line.find(quote, begin);
        if (end == std::string::npos) return false;
        value = line.substr(begin, end - begin);
        return true;
    }
    return false;
}

// The whole text must be a number: strtod stops at the first character it cannot use, so "12px"
// leaves end on the p and fails. Empty text is refused first because end would then already sit on
// the terminator.
bool Number(const std::string& text, double& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == 0;
}

}  // namespace

bool ReadDlibDataSet(const std::string& path, std::vector<DataSetFace>& faces, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line, image;
    std::map<int, LandmarkPoint> parts;
    bool inBox = false;
    while (std::getline(in, line)) {
        std::string value;
        if (line.find("<image ") != std::string::npos) {
            // An image tag without a file name clears the old name, so its boxes are dropped
            // instead of being credited to the previous image.
            image = Attribute(line, "file", value) ? value : std::string();
        } else if (line.find("<box ") != std::string::npos) {
            inBox = true;
            parts.clear();
        } else if (inBox && line.find("<part ") != std::string::npos) {
            std::string name, xs, ys;
            double n = 0, x = 0, y = 0;
            if (Attribute(line, "name", name) && Attribute(line, "x", xs) && Attribute(line, "y", ys) &&
                Number(name, n) && Number(xs, x) && Number(ys, y) && n >= 0 && n < 68)
                parts[static_cast<int>(n)] = {x, y};
        } else if (line.find("</box>") != std::string::npos) {
            inBox = false;
            // Keys are limited to 0..67, so a size of 68 means that each number is present and
            // parts.at cannot throw below. A repeated number overwrites its entry: 68 tags with
            // one repeat give 67 and the box is left out.
            if (parts.size() != 68 || image.empty()) continue;
            DataSetFace f;
            f.image = image;
            f.points = TrackedFrom68([&parts](int i) { return parts.at(i); });
            faces.push_back(f);
        }
    }
    return true;
}

int RunDlibXmlCommand(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tracker-models dlibxml <landmarks-dir> <data-set.xml>...\n");
        return 2;
    }
    const fs::path dir = argv[1];
    // Faces by image, in the order the data sets give them.
    std::vector<std::pair<std::string, std::vector<DataSetFace>>> byImage;
    for (int i = 2; i < argc; ++i) {
        std::vector<DataSetFace> faces;
        std::string error;
        if (!ReadDlibDataSet(argv[i], faces, error)) {
            std::fprintf(stderr, "tracker-models: %s\n", error.c_str());
            return 1;
        }
        for (const DataSetFace& f : faces) {
            // A linear search instead of a map keeps the order of first appearance, and it joins
            // faces of one image that come from different data sets.
            auto it = byImage.begin();
            while (it != byImage.end() && it->first != f.image) ++it;
            if (it == byImage.end()) it = byImage.insert(byImage.end(), {f.image, {}});
            it->second.push_back(f);
        }
    }
    int written = 0;
    for (const auto& [image, faces] : byImage) {
        // Only a plain file name: the name becomes part of an output path.
        if (image.find('/') != std::string::npos || image.find('\\') != std::string::npos || image.empty() ||
            image[0] == '.')
            continue;
        const std::string stem = fs::path(image).stem().string();
        const fs::path out = dir / ("dlib-" + stem + "-jetsonly.txt");
        if (fs::exists(dir / ("dlib-" + stem + ".txt")) ||
            fs::exists(dir / ("dlib-" + stem + "-heldout.txt"))) {
            // With an error code the removal does not throw, and a file that was never there is no
            // error.
            std::error_code ec;
            fs::remove(out, ec);  // the annotator's own file now covers the photo
            continue;
        }
        FILE* f = std::fopen(out.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "tracker-models: cannot write %s\n", out.c_str());
            return 1;
        }
        for (const DataSetFace& face : faces) {
            std::fprintf(f, "%s\n", image.c_str());
            for (const LandmarkPoint& q : face.points) std::fprintf(f, "%.2f %.2f\n", q.x, q.y);
        }
        // Output is buffered, so a full disk may show only when the file is closed.
        if (std::fclose(f) != 0) {
            std::fprintf(stderr, "tracker-models: cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("dlibxml: %zu faces of %s -> %s\n", faces.size(), image.c_str(), out.filename().c_str());
        ++written;
    }
    return 0;
}

}  // namespace trackermodels
