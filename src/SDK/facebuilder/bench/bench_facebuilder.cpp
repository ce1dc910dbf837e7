// The face builder's costly steps on the generated generic head: one muscle
// pose (weights, warp of every vertex), the fitting warp solve, and a whole
// build from a 640 x 480 photo (OSMesa fitting, unwrap, blend, three files).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/Path.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "kvaimage/KvaImage.h"

namespace {

using namespace facebuilder;

void UseContent() {
    dova::setAppRoot(DOVA_FACEGEN_CONTENT_DIR);
}

void BM_MusclePose(benchmark::State& state) {
    UseContent();
    FaceModel face;
    if (!face.Load(kGenericFacePath)) {
        state.SkipWithError("no generic face");
        return;
    }
    float w = 0;
    for (auto _ : state) {
        w = w > 0.9f ? 0 : w + 0.1f;
        face.SetActionWeight(0, w);
        face.SetActionWeight(6, 1 - w);
        benchmark::DoNotOptimize(face.ApplyActions());
    }
    state.counters["vertices"] = double(face.workMesh.vertices.size());
}
BENCHMARK(BM_MusclePose)->Unit(benchmark::kMicrosecond);

void BM_MuscleRebuild(benchmark::State& state) {
    UseContent();
    FaceModel face;
    if (!face.Load(kGenericFacePath)) {
        state.SkipWithError("no generic face");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(face.muscles->Rebuild());  // 96 x 96 distance matrix
}
BENCHMARK(BM_MuscleRebuild)->Unit(benchmark::kMicrosecond);

void BM_BuildFace(benchmark::State& state) {
    UseContent();
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench_facebuilder_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> px(640 * 480 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(120 + (i / 3 % 640) / 8);
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(640, 480, px.data(), "RGB"),
                                                         DeleteKVAImage);
    const std::string photo = (dir / "photo.jpg").string();
    img->Save(photo.c_str());
    // The generic head's points as facegen's configuration places them.
    std::array<float, 62> points{};
    FeaturePointConfig refs;
    std::vector<FeaturePointRow> rows;
    if (!ReadFeaturePointConfig(kFeatureConfigPath, refs, rows)) {
        state.SkipWithError("no featurePtConfig.txt");
        return;
    }
    refs.a = Vec2(refs.a.x * 640, refs.a.y * 480);
    refs.b = Vec2(refs.b.x * 640, refs.b.y * 480);
    ComputeFeaturePoints(refs, rows);
    const std::string out = (dir / "face").string();
    for (auto _ : state) {
        for (size_t i = 0; i < rows.size(); ++i) points[2 * i] = rows[i].x, points[2 * i + 1] = rows[i].y;
        if (!BuildFace(kGenericFacePath, points.data(), photo.c_str(), out.c_str())) {
            state.SkipWithError("build failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuildFace)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
