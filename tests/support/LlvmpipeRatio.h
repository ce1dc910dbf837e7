// Shared by the benchmarks that draw one scene with our renderer and with Mesa's llvmpipe:
// pixel coverage (to check both drew the same amount), rounds of runs with llvmpipe on one
// thread and on all, and the median of each.
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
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

// Several rounds of a benchmark set with llvmpipe on all the machine's threads in a child
// process (its thread count is fixed per process): every run's time per frame (ms) by name,
// llvmpipe's all-thread runs with "/all" appended.
class Collector : public benchmark::ConsoleReporter {
public:
    explicit Collector(bool quiet) : m_quiet(quiet) {}
    bool ReportContext(const Context& context) override {
        return m_quiet ? true : ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
        if (!m_quiet) ConsoleReporter::ReportRuns(runs);
    }
    // Frames per second of the median run of `name` (0 when it did not run).
    double fps(const std::string& name) const {
        auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return 1000.0 / v[v.size() / 2];
    }
    std::map<std::string, std::vector<double>> times;

private:
    bool m_quiet;
};

inline const char kLlvmpipeChildMark[] = "DOVA_BENCH_LLVMPIPE_CHILD";

// The machine's load average over the last minute (the machine may be shared).
inline double loadAverage() {
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// The benchmarks whose names contain "LLVMpipe" on all the machine's threads in a fresh
// process (this program again); their times go into `into` as "<name>/all".
inline void runLlvmpipeAllThreads(const char* self, const std::string& minTime, Collector& into) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {std::string(kLlvmpipeChildMark) + "=1",
                                    "LP_NUM_THREADS=" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = self, filter = "--benchmark_filter=LLVMpipe", mt = minTime;
    std::vector<char*> args = {exe.data(), filter.data()};
    if (!mt.empty()) args.push_back(mt.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return;
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream lines(text);
    std::string tag, name;
    double ms;
    while (lines >> tag >> name >> ms)
        if (tag == "RESULT") into.times[name + "/all"].push_back(ms);
}

// The main of a benchmark program that compares thread counts: in the llvmpipe child it runs
// its benchmarks quietly and prints their times; otherwise it runs `rounds` rounds
// (DOVA_BENCH_ROUNDS, default 3) of the whole set, each followed by llvmpipe on all threads,
// into `c` and returns true (llvmpipe in this process runs on one thread unless the caller chose).
inline bool runRounds(int& argc, char** argv, Collector& c, int& rounds) {
    if (std::getenv(kLlvmpipeChildMark)) {
        benchmark::Initialize(&argc, argv);
        Collector quiet(true);
        benchmark::RunSpecifiedBenchmarks(&quiet);
        for (auto& [name, ms] : quiet.times)
            for (double t : ms) std::printf("RESULT %s %.6f\n", name.c_str(), t);
        return false;
    }
    setenv("LP_NUM_THREADS", "1", 0);
    std::string minTime;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) minTime = argv[i];
    const char* roundsText = std::getenv("DOVA_BENCH_ROUNDS");
    rounds = std::max(1, roundsText ? std::atoi(roundsText) : 3);
    benchmark::Initialize(&argc, argv);
    for (int r = 0; r < rounds; ++r) {
        benchmark::RunSpecifiedBenchmarks(&c);
        runLlvmpipeAllThreads(argv[0], minTime, c);
    }
    return true;
}

}  // namespace dova::test
