// A plain-compiler driver for a fuzz harness: feeds every file named on the command line (folders:
// every file in them, sorted) to the harness once. The normal build makes one per harness and the
// tests replay the seeds and the found inputs, so a harness that stops building, or an input that
// once crashed a reader or ran past the fuzzer's time limit and does so again, fails `make test`
// without clang or libFuzzer. -timeout=<seconds> (libFuzzer's flag) bounds each input: one that runs
// longer ends the replay with a failure.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// Harnesses that prepare something once define it; the others leave it null.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& arg) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(arg, ec))
            if (entry.is_regular_file(ec)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
        files.push_back(arg);
    }
    return files;
}

// The input being replayed and since when (steady clock, ms; 0: none), for the watchdog.
std::atomic<long long> g_startedMs{0};
std::mutex g_currentMutex;
std::string g_current;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends the process with a failure when one input runs longer than limitMs: a hang fails at once,
// not when the test's own time runs out.
void watch(long long limitMs) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long long started = g_startedMs.load();
        if (started == 0 || nowMs() - started <= limitMs) continue;
        std::string name;
        {
            std::lock_guard<std::mutex> lock(g_currentMutex);
            name = g_current;
        }
        std::fprintf(stderr, "replay: %s ran over %lld s, the time limit of one input\n", name.c_str(),
                     limitMs / 1000);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long long limitMs = 0;
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-timeout=", 9) == 0) {
            limitMs = std::atoll(argv[i] + 9) * 1000;
            if (limitMs > 0) std::thread(watch, limitMs).detach();
            continue;
        }
        const std::vector<std::filesystem::path> files = inputsOf(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "replay: %s holds no input\n", argv[i]);
            return 2;
        }
        for (const std::filesystem::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
                return 2;
            }
            // An empty vector's data() may be null; libFuzzer never passes null.
            static const uint8_t kNothing = 0;
            {
                std::lock_guard<std::mutex> lock(g_currentMutex);
                g_current = file.string();
            }
            g_startedMs = nowMs();
            LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
            g_startedMs = 0;
            ++replayed;
        }
    }
    std::printf("replay: %zu inputs, no fault\n", replayed);
    return 0;
}
