// Shared pieces of the face tests: a staged install root, a recording fake of
// the main window and the fixture face the fake build operations write.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "browser/FaceHost.h"
#include "browser/TessiKVAFacePreview.h"
#include "image/ImageIO.h"
#include "shell/TessiLanguage.h"
#include "ui/UiSystem.h"

namespace facetest {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces an existing file. Binary mode keeps "\r\n" as
// written, and the temporary stream closes at the end of the statement, so the file can be read as
// soon as the call returns.
inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A cube of side 2 around the origin: 8 vertices, 4 texture corners, 6 normals, 12 triangles.
inline std::string cubeObj() {
    std::string s;
    // The bits of i pick the signs of x, y and z. For example i = 5, binary 101, gives 1 -1 1 and
    // becomes vertex 6, since OBJ files count from 1.
    for (int i = 0; i < 8; ++i)
        s += "v " + std::string(i & 1 ? "1" : "-1") + " " + (i & 2 ? "1" : "-1") + " " +
             (i & 4 ? "1" : "-1") + "\n";
    // The four corners run round the square in the same order as the vertices of each quad below,
    // so every side shows the whole image.
    s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    s += "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n";
    // Front (z = 1): vertices 5 6 7 8 in 1-based numbering are 4..7 with bit 4 set.
    const int quads[6][4] = {{5, 6, 8, 7}, {2, 1, 3, 4}, {6, 2, 4, 8},
                             {1, 5, 7, 3}, {7, 8, 4, 3}, {1, 2, 6, 5}};
    // Side f uses normal f + 1, so the quads must stay in the order of the vn lines. Each quad is
    // split along its q[0] to q[2] diagonal: the front becomes 5 6 8 and 5 8 7.
    for (int f = 0; f < 6; ++f) {
        const int* q = quads[f];
        const int n = f + 1;
        s += "f " + std::to_string(q[0]) + "/1/" + std::to_string(n) + " " + std::to_string(q[1]) + "/2/" +
             std::to_string(n) + " " + std::to_string(q[2]) + "/3/" + std::to_string(n) + "\n";
        s += "f " + std::to_string(q[0]) + "/1/" + std::to_string(n) + " " + std::to_string(q[2]) + "/3/" +
             std::to_string(n) + " " + std::to_string(q[3]) + "/4/" + std::to_string(n) + "\n";
    }
    return s;
}

// Left half red, right half blue.
inline dova::image::Image twoColourImage(int width, int height) {
    dova::image::Image img(width, height);
    // The middle column belongs to the blue half: at width 64, columns 0 to 31 are red and 32 to
    // 63 blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.setArgb(x, y, x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    return img;
}

// Writes the face a builder would: <name>.obj, <name>.jpg, eyes.obj and mouth.obj.
inline void writeFixtureFace(const fs::path& folder, const std::string& name, int imageSide = 512) {
    fs::create_directories(folder);
    writeText(folder / (name + ".obj"), cubeObj());
    // The eyes and mouth are single triangles at z = 1.1, just in front of the cube's front side
    // at z = 1, so the head does not hide them.
    writeText(folder / "eyes.obj",
              "v 0 0 1.1\nv 0.2 0 1.1\nv 0 0.2 1.1\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
    writeText(folder / "mouth.obj",
              "v 0 -0.5 1.1\nv 0.2 -0.5 1.1\nv 0 -0.3 1.1\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
    // A fatal assertion returns from this helper alone. The test is marked as failed, but its
    // caller carries on.
    ASSERT_EQ(
        dova::image::saveJpeg(twoColourImage(imageSide, imageSide), (folder / (name + ".jpg")).string()),
        dova::image::ImageError::None);
}

// A staged install root, made the working folder for the test's life.
class TempRoot {
public:
    TempRoot() {
        // The process id keeps parallel test runs apart, and the counter separates several roots
        // within one process.
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("dova_faces_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // A process id can be reused, so leftovers of an earlier run are cleared first.
        fs::remove_all(path);
        fs::create_directories(path);
        // The old root must be read before it is replaced, as the destructor puts it back.
        saved = dova::appRoot();
        dova::setAppRoot(path.string());
    }
    ~TempRoot() {
        dova::setAppRoot(saved);
        std::error_code ec;
        // The error_code form does not throw on a file system error, which matters in a
        // destructor.
        fs::remove_all(path, ec);
    }
    std::wstring wide() const { return dova::utf8ToWide(path.string()); }
    fs::path path;
    std::string saved;
};

// Stands in for the main window. Actions are appended to calls as text, so a test can compare
// their order and arguments in one go, while the getters answer from public fields that a test
// sets beforehand. Status text is kept apart from the log, and only the latest is held.
class FakeFaceHost : public CFaceHost {
public:
    // Keeps a reference, so the TempRoot has to outlive the host.
    explicit FakeFaceHost(const TempRoot& root) : root(root) {}
    CTessiLanguage* getLanguage() override { return language; }
    std::wstring getRootPath() override { return root.wide(); }
    std::wstring getFacesEntry() override { return L"KVA\\MyFaces"; }
    std::wstring getUserName() override { return userName; }
    bool isLoggedIn() override { return loggedIn; }
    std::wstring takeWebcamSnapshot() override {
        calls.push_back("takeWebcamSnapshot");
        return webcamPath;
    }
    void setSelectedSceneXml(const std::wstring& sceneXml) override {
        // Cuts off the root, whose name changes from run to run, so the logged text is stable. The
        // path must be at least as long as the root, or substr throws.
        calls.push_back("setSelectedSceneXml " + dova::wideToUtf8(sceneXml.substr(root.wide().size())));
    }
    bool applyScene(const std::wstring& faceId, bool photoFace) override {
        calls.push_back("applyScene " + dova::wideToUtf8(faceId) + (photoFace ? " TRUE" : " FALSE"));
        return sceneLoads;
    }
    void refreshBrowserPages() override { calls.push_back("refreshBrowserPages"); }
    void switchDisplayMode(int mode, bool save) override {
        calls.push_back("switchDisplayMode " + std::to_string(mode) + (save ? " TRUE" : " FALSE"));
    }
    void enableDisplayMode(int mode, bool enable) override {
        calls.push_back("enableDisplayMode " + std::to_string(mode) + (enable ? " on" : " off"));
    }
    void setCurrentDisplayMode(int mode) override {
        calls.push_back("setCurrentDisplayMode " + std::to_string(mode));
    }
    void showGraphicBrowserPage(int tab, int subPage) override {
        calls.push_back("showGraphicBrowserPage " + std::to_string(tab) + " " + std::to_string(subPage));
    }
    void setBrowserStatusText(const std::wstring& text) override { status = text; }

    // The same place as getRootPath joined with getFacesEntry. The user's own folder comes below
    // it.
    fs::path facesFolder() const { return root.path / "KVA" / "MyFaces"; }

    const TempRoot& root;
    // Not owned, and null until a test sets it.
    CTessiLanguage* language = nullptr;
    std::wstring userName = L"alice";
    bool loggedIn = true;
    bool sceneLoads = true;
    std::wstring webcamPath;
    std::wstring status;
    std::vector<std::string> calls;
};

}  // namespace facetest
