/*
 * Appends one line per tracker call to an optional file. The shared log is made on first use and
 * reads the environment only then, so later changes to the variable have no effect. Callers read
 * threadCpuMicros before and after a call, on the same thread, and pass the difference to note,
 * which does nothing without a file.
 */
#include "TrackerCallLog.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace dova::vistrack {

TrackerCallLog& TrackerCallLog::process() {
    static TrackerCallLog log([] {
        const char* path = std::getenv("DOVA_TRACKER_CALLS");
        return std::string(path != nullptr ? path : "");
    }());
    return log;
}

TrackerCallLog::TrackerCallLog(const std::string& path) {
    if (path.empty()) return;
    m_file = std::fopen(path.c_str(), "a");
    if (!m_file)
        std::printf("[TrackerCallLog] cannot write %s; tracker calls are not logged\n", path.c_str());
}

TrackerCallLog::~TrackerCallLog() {
    if (m_file) std::fclose(m_file);
}

std::int64_t TrackerCallLog::threadCpuMicros() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    // 2 s and 5000000 ns give 2005000.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void TrackerCallLog::note(bool detect, int result, std::int64_t cpuMicros) {
    if (!m_file) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // Keeps each line and its flush together. The time was taken before the lock, so lines from
    // several threads can be slightly out of order.
    std::lock_guard lk(m_mutex);
    // Flushed at once: a run that is killed at its end keeps its lines.
    std::fprintf(m_file, "%lld %c %d %lld\n", static_cast<long long>(ms), detect ? 'D' : 'T', result,
                 static_cast<long long>(cpuMicros));
    std::fflush(m_file);
}

}  // namespace dova::vistrack
