// When the program has drawn after a change, by its own records: its log says the change came
// (a display mode, the window's new size), the window's thread has fed a virtual-camera frame
// since (it paints the window before it runs its timers, so the window's own repaint of the
// change is done by then), and a frame whose source picture was tracked after that feed has been
// rendered, and so shown in the window. A picture of the window taken after that render shows
// what the program drew after the change; one taken before may show the window between the two
// (black while the view waits for its first frame at a new size).
//
// DrawnGates watches the log and the frame-delay file while the program runs and makes a marker
// file once a change has been drawn (and, when asked, enough frames of it made), so that the run
// script can wait for it (bounded) before it takes its picture or goes on; drawnAfter() gives the
// same moments after the run, to judge by.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramLog.h"

// One line of the frame-delay file (epoch ms): when the frame was fed to the virtual camera,
// when its source picture was tracked, and when its render ended.
struct FrameRecord {
    long long fed = 0, tracked = 0, rendered = 0;
};

inline std::vector<FrameRecord> readFrameRecords(const std::filesystem::path& path) {
    std::vector<FrameRecord> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        double fed = 0, arrived = 0, tracked = 0, rendered = 0;
        unsigned long long frame = 0;
        if (std::sscanf(line.c_str(), "%lf %llu %lf %lf %lf", &fed, &frame, &arrived, &tracked, &rendered) ==
            5)
            out.push_back({static_cast<long long>(fed), static_cast<long long>(tracked),
                           static_cast<long long>(rendered)});
    }
    return out;
}

// A change to wait for: the first line holding `confirmation` after the line holding `anchor`
// (empty: from the log's start); drawn once `frames` frames tracked from `settleMs` after it on
// have been fed.
struct Change {
    std::string anchor, confirmation;
    long long settleMs = 0;
    int frames = 1;
};

// The moments of a change as the program drew it (epoch ms; -1 for what has not happened).
struct Drawn {
    long long came = -1;     // the log's line that the change came
    long long painted = -1;  // the first frame fed after it: the window's repaint is done
    long long shown = -1;    // the render of the first frame tracked after that
    long long settled = -1;  // the feed of the last of the change's frames
    bool done() const { return shown > 0 && settled > 0; }
};

inline Drawn drawnAfter(const std::vector<LogLine>& log, const std::vector<FrameRecord>& frames,
                        const Change& change) {
    Drawn d;
    const std::size_t from = change.anchor.empty() ? 0 : findLine(log, 0, change.anchor);
    if (from >= log.size()) return d;
    const std::size_t at = findLine(log, from, change.confirmation);
    if (at >= log.size()) return d;
    d.came = log[at].ms;
    int counted = 0;
    for (const FrameRecord& f : frames) {
        if (d.painted < 0 && f.fed >= d.came) d.painted = f.fed;
        if (d.painted < 0 || f.tracked < d.painted) continue;
        if (d.shown < 0) d.shown = f.rendered;
        if (f.tracked >= d.came + change.settleMs && ++counted == change.frames) {
            d.settled = f.fed;
            break;
        }
    }
    return d;
}

// Makes `marker` for each change once it has been drawn; it looks every 50 ms.
class DrawnGates {
public:
    struct Gate {
        Change change;
        std::filesystem::path marker;
    };
    DrawnGates(std::filesystem::path log, std::filesystem::path frames, std::vector<Gate> gates)
        : m_log(std::move(log)), m_frames(std::move(frames)), m_gates(std::move(gates)) {}
    ~DrawnGates() { stop(); }
    void start() {
        m_thread = std::thread([this] {
            std::vector<bool> open(m_gates.size(), false);
            while (!m_stop) {
                const std::vector<LogLine> log = readLog(m_log);
                const std::vector<FrameRecord> frames = readFrameRecords(m_frames);
                for (std::size_t i = 0; i < m_gates.size(); ++i)
                    if (!open[i] && drawnAfter(log, frames, m_gates[i].change).done())
                        open[i] = static_cast<bool>(std::ofstream(m_gates[i].marker) << "drawn\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::filesystem::path m_log, m_frames;
    std::vector<Gate> m_gates;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
