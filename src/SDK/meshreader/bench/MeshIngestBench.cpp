// Loading a ~50k-line OBJ (a mesh of the size the face builder writes, scaled up).
#include "meshreader/MeshIngest.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The stream closes when the function returns, so the file is complete before the caller loads it.
std::string makeObj() {
    const auto path =
        std::filesystem::temp_directory_path() / ("bench_meshingest_" + std::to_string(::getpid()) + ".obj");
    std::ofstream out(path, std::ios::binary);
    out << "# generated\n";
    const int grid = 100;  // 10,000 each of v, vt, vn; ~19,600 faces
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
            out << "v " << x * 0.01 << ' ' << y * 0.01 << ' ' << (x * y % 17) * 0.001 << '\n';
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) out << "vt " << x / 99.0 << ' ' << y / 99.0 << '\n';
    for (int i = 0; i < grid * grid; ++i) out << "vn 0 0 1\n";
    for (int y = 0; y + 1 < grid; ++y)
        for (int x = 0; x + 1 < grid; ++x) {
            // OBJ indices start at 1, hence the + 1. The first cell gives a=1, b=2, c=101, d=102,
            // split into the triangles 1 2 101 and 2 102 101.
            const int a = y * grid + x + 1, b = a + 1, c = a + grid, d = c + 1;
            out << "f " << a << '/' << a << '/' << a << ' ' << b << '/' << b << '/' << b << ' ' << c << '/'
                << c << '/' << c << '\n';
            // This half uses the v//vn form, without texture indices, so both face syntaxes are
            // loaded.
            out << "f " << b << "//" << b << ' ' << d << "//" << d << ' ' << c << "//" << c << '\n';
        }
    return path.string();
}

void BM_LoadObj50k(benchmark::State& state) {
    const std::string path = makeObj();
    // The file is written once, outside the timed loop, and one loader serves all iterations, so
    // later ones measure reloading.
    MeshIngest loader;
    for (auto _ : state) {
        loader.LoadObj(path.c_str());
        benchmark::DoNotOptimize(loader.ReturnObjPtr()->numFaces);
    }
    // 30,000 vertex lines plus 19,602 faces give 49,602.
    state.counters["lines"] = 10000 * 3 + 99 * 99 * 2;
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadObj50k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
