/*
 * Logs how long frames take to pass through a pipeline, when DOVA_FRAME_DELAY names an output
 * file. sourceArrived() numbers a frame and stamps its arrival, tracked() and rendered() add their
 * times under that number, and fed() writes a line for the newest rendered frame. All of it meets
 * in one Probe behind a mutex; when logging is off, calls return early and frame numbers are 0.
 */
#include "base/FrameDelay.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace dova::framedelay {
namespace {

// Frames more than this many behind the newest have long left every stage.
constexpr std::size_t kKept = 1024;

struct Times {
    std::uint64_t frame = 0;
    double arrived = 0, tracked = 0, rendered = 0;
};

struct Probe {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::array<Times, kKept> times{};
    std::uint64_t newest = 0, newestTracked = 0, newestRendered = 0;

    ~Probe() {
        if (file) std::fclose(file);
    }
    // Times live in a ring, so the stored number must be checked. Frame 1025 reuses index 1, and a
    // late stamp for frame 1 then gets null instead of spoiling the newer entry. Number 0 means no
    // frame.
    Times* slot(std::uint64_t n) {
        if (n == 0) return nullptr;
        Times& t = times[n % kKept];
        return t.frame == n ? &t : nullptr;
    }
};

std::atomic<bool> g_on{false};
std::once_flag g_fromEnvironment;

Probe& probe() {
    static Probe p;
    return p;
}

double nowMs() {
    using namespace std::chrono;
    // Wall-clock time can be compared with stamps from other processes, but a clock adjustment
    // shows up in the differences.
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void open(const char* path) {
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    if (p.file) std::fclose(p.file);
    p.file = nullptr;
    p.times = {};
    p.newest = p.newestTracked = p.newestRendered = 0;
    if (path && *path) p.file = std::fopen(path, "w");
    if (path && *path && !p.file) std::fprintf(stderr, "DOVA_FRAME_DELAY: cannot write %s\n", path);
    // The relaxed load in enabled() is enough, because the file and the times are read under the
    // mutex.
    g_on.store(p.file != nullptr);
}

}  // namespace

bool enabled() {
    std::call_once(g_fromEnvironment, [] { open(std::getenv("DOVA_FRAME_DELAY")); });
    return g_on.load(std::memory_order_relaxed);
}

std::uint64_t sourceArrived() {
    if (!enabled()) return 0;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    const std::uint64_t n = ++p.newest;
    p.times[n % kKept] = Times{n, nowMs(), 0, 0};
    return n;
}

std::uint64_t newestSource() {
    if (!enabled()) return 0;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    return p.newest;
}

void tracked(std::uint64_t n) {
    if (!enabled() || n == 0) return;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    // Only the first stamp counts when a frame passes this stage repeatedly; 0 means not stamped
    // yet.
    if (Times* t = p.slot(n); t && t->tracked == 0) t->tracked = nowMs();
    if (n > p.newestTracked) p.newestTracked = n;
}

std::uint64_t newestTracked() {
    if (!enabled()) return 0;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    return p.newestTracked;
}

void rendered(std::uint64_t n) {
    if (!enabled() || n == 0) return;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    if (Times* t = p.slot(n); t && t->rendered == 0) t->rendered = nowMs();
    if (n > p.newestRendered) p.newestRendered = n;
}

void fed() {
    if (!enabled()) return;
    Probe& p = probe();
    std::lock_guard lk(p.mutex);
    const Times* t = p.slot(p.newestRendered);
    // Nothing is written until a frame has been rendered, or if its slot has been reused.
    if (!p.file || !t) return;
    std::fprintf(p.file, "%.1f %llu %.1f %.1f %.1f %llu\n", nowMs(),
                 static_cast<unsigned long long>(t->frame), t->arrived, t->tracked, t->rendered,
                 static_cast<unsigned long long>(p.newest));
    // Flushed per line so the log survives a process that is killed.
    std::fflush(p.file);
}

void startForTest(const std::string& path) {
    // Uses up the once-flag, so a later enabled() can't reopen the file from the environment over
    // this one.
    std::call_once(g_fromEnvironment, [] {});
    open(path.c_str());
}

}  // namespace dova::framedelay
