// Test fixtures shared by the skinned controls' tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../../platform/ui/tests/UiTestUtil.h"
#include "base/Path.h"
#include "gdi/GdiSurface.h"

namespace fs = std::filesystem;

// A w x h image of one colour whose top-left pixel is fully transparent.
inline fs::path writePng(const fs::path& p, std::uint32_t colour, int w, int h) {
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * h, colour);
    px[0] = 0x00000000u;
    dova::gdi::writePng(p.string(), px, w, h, false);
    return p;
}

// A skin folder in the temporary directory holding "DovaUI.ini" and its images;
// relative paths resolve there while it lives.
struct SkinFolder {
    fs::path dir;
    std::string old;
    SkinFolder() {
        dir = fs::temp_directory_path() / ("dova_skin_" + std::to_string(::getpid()));
        fs::create_directories(dir / "img");
        old = dova::appRoot();
        dova::setAppRoot(dir.string());
    }
    ~SkinFolder() {
        dova::setAppRoot(old);
        fs::remove_all(dir);
    }
    void writeIni(const std::string& text) const { std::ofstream(dir / "DovaUI.ini") << text; }
};
