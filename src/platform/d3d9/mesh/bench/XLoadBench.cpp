// Load time of a 5,000-vertex .X mesh, text and binary, through the hierarchy loader.
#include <benchmark/benchmark.h>

#include "TestSupport.h"

namespace {

void loadFile(benchmark::State& state, const char* name) {
    std::string path = xtest::fixture(name);
    for (auto _ : state) {
        xtest::Loaded h;
        if (!h.fromFile(path)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(h.root);
    }
}

void BM_Load5kText(benchmark::State& state) {
    loadFile(state, "bench5k.x");
}
void BM_Load5kBinary(benchmark::State& state) {
    loadFile(state, "bench5k_bin.x");
}

}  // namespace

BENCHMARK(BM_Load5kText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load5kBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
