// One tracking update of the xgen head on the real engine, per placement path: the copy
// of the tracker's arrays, calibration and smoothing (levels with five weights), the
// engine's placement, skeleton and blend calls, and the hand-on to one listener.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "d3d9/D3D9Test.h"
#include "engine/DeviceManage.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "ui/WindowFrame.h"

namespace fs = std::filesystem;

namespace {

// Overrides both tracking callbacks with empty bodies, so the hand-on to a listener is timed
// without any work done in the listener.
struct Quiet : PTrackingEventListener {
    void trackingStatusEvent(unsigned char*, int, int, int, int, int) override {}
    void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                       int) override {}
};

// Google Benchmark may call this function several times per argument while it settles the
// iteration count, so all setup and teardown stays outside the timed loop and has to be
// repeatable.
void BM_TrackingUpdate(benchmark::State& state) {
    const int status = static_cast<int>(state.range(0));
    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    const std::string model = (fs::temp_directory_path() / "dova_bench_tracking_head").string();
    fs::create_directories(model);
    fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.x", model + "/Neutral.x",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.png", model + "/head.png",
                  fs::copy_options::overwrite_existing);
    {
        GFXViewManager manager;
        manager.initialize();
        P3DO def;
        def.setFolderPath(model.c_str());
        def.setType("SKINNING");
        for (int i = 0; i < 18; ++i) {
            auto* b = new P3DO::PBlend();
            // Ids run from 1 to 13 and then wrap: i = 12 gives 13, i = 13 gives 1 again and i = 17
            // gives 5, so ids 1 to 5 each carry two expressions.
            b->setID(i % 13 + 1);
            b->setExpression(GFX3DObject::kExpressionNames[i]);
            def.getBlendList()->Add(b);
            auto* e = new P3DO::PExpression();
            e->setEnable(true);
            def.getExpressionList()->Add(e);
        }
        auto* bone = new P3DO::PSkeleton();
        bone->setName("Bone_Head");
        bone->setEnable(true);
        def.getSkeletonList()->Add(bone);
        // All four smoothing groups select level 1, the one level the table below defines.
        for (auto set : {&P3DO::PSmoothing::setEyeLevel, &P3DO::PSmoothing::setMouthLevel,
                         &P3DO::PSmoothing::setPositionLevel, &P3DO::PSmoothing::setRotationLevel})
            (def.getSmoothing()->*set)(1);
        PSmoothings table;
        auto* level = new PSmoothings::PSmoothing();
        level->getLevel()->setValue(1);
        // The five weights add up to 1.0, so a steady input keeps its size under a weighted sum.
        float weights[5] = {0.4f, 0.25f, 0.15f, 0.1f, 0.1f};
        level->getLevel()->setFactors(weights, 5);
        table.getSmoothingList()->Add(level);
        manager.loadObject(&def);
        HWND window = dova::ui::createHeadlessWindow(320, 240);
        PScene scene;
        GFXView* view = manager.createView(&scene, "bench", 0.0f, window);
        GFX3DObject* head = manager.createGFX3DObjectInstance("head", &def, &table);
        head->set3DObjectStatus(status);
        head->setPositioningOffset(0.0f, 0.0f, 0.0f, 1.0f);
        view->addGFX3DObject(head, 0);
        Quiet listener;
        head->addTrackingEventListener(&listener);

        float expressions[18], mapping[6] = {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f},
                               tracking[6] = {160, 120, 1, 0, 0, 0};
        POINT points[22];
        // The points span x 100 to 205 and y 100 to 104, inside the 320x240 frame passed below.
        for (int i = 0; i < 22; ++i) points[i] = {100 + 5 * i, 100 + (i % 5)};
        int n = 0;
        for (auto _ : state) {
            const float t = float(++n) * 0.01f;
            // Each value swings between 0.1 and 0.9 with its own phase, so the inputs differ from
            // one iteration to the next.
            for (int i = 0; i < 18; ++i) expressions[i] = 0.5f + 0.4f * std::sin(t + float(i));
            mapping[0] = 0.1f * std::sin(t);
            // The frame is null with size 0; the update gets only the arrays and the picture's
            // dimensions.
            head->trackingEvent(nullptr, 0, 320, 240, 8, expressions, 18, mapping, 6, tracking, 6, points,
                                22);
        }
        // Teardown runs from the user to the used: the head leaves the view and is released while
        // the listener, definition and table, all locals of this block, still exist.
        view->removeGFX3DObject(head);
        manager.releaseGFX3DObjectInstance(head);
        manager.releaseView(view);
        manager.unloadObject(&def);
        dova::ui::destroyWindow(window);
    }
    // Runs after the block has closed, so the manager is already destroyed when the model folder
    // goes.
    fs::remove_all(model);
    dova::d3d9test::resetAll();
}
// The argument is the status given to set3DObjectStatus; face accessory, status 3, is not
// measured.
BENCHMARK(BM_TrackingUpdate)->Arg(0)->Arg(1)->Arg(2)->ArgName("status");

}  // namespace

BENCHMARK_MAIN();
