// Shared set-up of the engine tests: an initialised engine, headless windows, golden images.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d3d9/D3D9Test.h"
#include "engine/EngineManage.h"
#include "engine/ViewWnd.h"
#include "image/Image.h"
#include "ui/WindowFrame.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A view on a new headless window of w x h.
    CViewWnd* makeView(int w, int h, HWND* window = nullptr);
    void destroyView(CViewWnd* view);
    dova::image::Image windowImage(HWND window);
    std::string tempPath(const std::string& name);

    std::unique_ptr<CEngineManage> engine;
    std::vector<HWND> windows;
    std::vector<CViewWnd*> views;
    std::string tempDir;
};

// Compares with tests/golden/<name>.png (per channel within tolerance). With DOVA_UPDATE_GOLDENS=1
// the golden is written instead.
::testing::AssertionResult matchesGolden(const dova::image::Image& img, const std::string& name,
                                         int tolerance = 0);

// A small PNG in memory: w x h of one colour, with an optional second colour in the left half.
std::vector<unsigned char> pngBytes(const dova::image::Image& img);
dova::image::Image solid(int w, int h, uint32_t argb);
