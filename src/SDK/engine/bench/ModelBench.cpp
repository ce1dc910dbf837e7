// Model load time of a 5,000-vertex .X (text and binary) through the engine, and the
// per-frame work of a skinned head: blend application, frame matrices and skinning.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/EngineManage.h"
#include "engine/Model.h"

namespace {

std::string fixture(const char* name) {
    return std::string(DOVA_XFIXTURES) + "/" + name;
}

CEngineManage& engine() {
    static std::unique_ptr<CEngineManage> e = [] {
        auto made = std::make_unique<CEngineManage>();
        made->initialize();
        return made;
    }();
    return *e;
}

void loadModel(benchmark::State& state, const char* name) {
    std::string path = fixture(name);
    for (auto _ : state) {
        void* object = nullptr;
        if (!engine().load3DObject(path.data(), 1, 0, &object)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(object);
        engine().unload3DObject(object);
    }
}

void BM_ModelLoad5kText(benchmark::State& state) {
    loadModel(state, "bench5k.x");
}
void BM_ModelLoad5kBinary(benchmark::State& state) {
    loadModel(state, "bench5k_bin.x");
}

// One frame of a skinned, blended head: weights applied to the base vertices, then the frame
// matrices and the software skinning (what render does before drawing).
void BM_HeadBlendAndSkinFrame(benchmark::State& state) {
    std::string path = fixture("head.x");
    void* object = nullptr;
    if (!engine().load3DObject(path.data(), 0, 0, &object)) {
        state.SkipWithError("load failed");
        return;
    }
    auto* model = static_cast<C3DObject*>(object);
    model->loadOptimizeFromFolder((std::string(DOVA_XFIXTURES) + "/").c_str());
    model->loadVertexDuplicationIndices();
    float weights[32] = {};
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < 14; ++i) weights[i] = float((frame + i) % 10) / 10.f;
        model->applyBlendWeights(weights);
        model->update(0.f, nullptr);
        ++frame;
    }
    engine().unload3DObject(object);
}

}  // namespace

BENCHMARK(BM_ModelLoad5kText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoad5kBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadBlendAndSkinFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
