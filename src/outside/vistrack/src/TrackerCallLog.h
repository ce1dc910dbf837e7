// Which tracker call each frame took and what it cost, for the main job's summary: a lost face
// costs a start search (Detect, tens of ms) on the next frame instead of a Track (about 1 ms), so
// runs that lose the face a different number of times differ in CPU for that reason alone.
// Off unless DOVA_TRACKER_CALLS names a file; then each call appends one line:
//
//   <wall ms> <D|T> <result> <thread CPU us>
//
// (D: Detect, T: Track; result 0 is a held face; the CPU the call took on the tracking thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace dova::vistrack {

class TrackerCallLog {
public:
    // The process's log: the file DOVA_TRACKER_CALLS names, or off.
    static TrackerCallLog& process();

    explicit TrackerCallLog(const std::string& path);  // empty: off
    ~TrackerCallLog();
    TrackerCallLog(const TrackerCallLog&) = delete;
    TrackerCallLog& operator=(const TrackerCallLog&) = delete;

    bool on() const { return m_file != nullptr; }
    // The calling thread's CPU time in microseconds.
    static std::int64_t threadCpuMicros();
    void note(bool detect, int result, std::int64_t cpuMicros);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

}  // namespace dova::vistrack
