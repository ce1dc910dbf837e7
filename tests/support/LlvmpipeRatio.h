// Shared by the benchmarks that draw one scene with our renderer and with Mesa's llvmpipe:
// pixel coverage (to check both drew the same amount) and a closing line with the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace dova::test {

// Pixels of a width x height frame (rows `stride` pixels apart) that are not black.
inline int coveredPixels(const std::uint32_t* px, int width, int height, int stride) {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) n += (px[y * stride + x] & 0xFFFFFF) != 0;
    return n;
}

// Keeps each benchmark's time per frame to print both rates and the ratio at the end.
// Our benchmark's name contains `oursKey`, llvmpipe's contains "LLVMpipe".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string oursKey, std::string oursLabel)
        : m_oursKey(std::move(oursKey)), m_oursLabel(std::move(oursLabel)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred)
                m_msPerFrame[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void report() const {
        double ours = 0, mesa = 0;
        for (auto& [name, ms] : m_msPerFrame) {
            if (name.find(m_oursKey) != std::string::npos) ours = ms;
            if (name.find("LLVMpipe") != std::string::npos) mesa = ms;
        }
        if (ours > 0) std::printf("%s: %.1f fps\n", m_oursLabel.c_str(), 1000.0 / ours);
        if (mesa > 0)
            std::printf("llvmpipe (OSMesa, LP_NUM_THREADS=%s): %.1f fps\n",
                        std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "default",
                        1000.0 / mesa);
        if (ours > 0 && mesa > 0)
            std::printf("ratio %s / llvmpipe: %.2f\n", m_oursLabel.c_str(), mesa / ours);
    }

private:
    std::string m_oursKey, m_oursLabel;
    std::map<std::string, double> m_msPerFrame;
};

// The benchmark program's main: llvmpipe renders on one thread too unless the caller chose.
inline int runWithRatio(int argc, char** argv, const char* oursKey, const char* oursLabel) {
    setenv("LP_NUM_THREADS", "1", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(oursKey, oursLabel);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.report();
    benchmark::Shutdown();
    return 0;
}

}  // namespace dova::test
