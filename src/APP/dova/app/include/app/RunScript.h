// A timed script that drives the running program without a user: the main job
// and the end-to-end test read it from DOVA_RUN_SCRIPT. One step a line:
//   <ms after start> <action> [arguments]     ("#" starts a comment)
// A step is handed to the window's thread at its time, but not before the one before it has
// run there, so that it comes after what that one's input brought.
// Actions: text <characters>
//   | key <F1..F12, RETURN, TAB, ESCAPE, SPACE or a number> [ms] (pressed in the main window:
//     while a dialog has the keys it waits for them, at most that long (30 s); later steps move
//     by the wait, and a key still not taken is not pressed)
//   | click <control id> | focus <control id> (a child of the active window, else of the main
//     window, else the first shown control with that id inside them or the content browser)
//   | item <control id> <index> [double] (a click, or a double click, on that item of a list
//     view or tab of a tab control)
//   | command <menu id> | post <message> <wParam> <lParam> | png <file> (the main window)
//   | snapshot <file> (the rendered view) | log <text>
//   | answer <path> (what the next file dialog answers; none = Cancel)
//   | wait <path> <ms> (until the file exists, at most that long; later steps move by the wait)
//   | shown <ms> (until the main window shows, takes the keys (no dialog over it) and its
//     engine's view is started, at most that long; later steps move by the wait)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDovaDlg;

namespace dova::app {

struct RunStep {
    unsigned atMs = 0;
    std::string action;
    std::string argument;  // the rest of the line
};

// Parses a script; bad lines are reported in errors and skipped.
std::vector<RunStep> parseRunScript(const std::string& text, std::vector<std::string>* errors = nullptr);
// The virtual-key code of a key name, or -1.
int keyCode(const std::string& name);

class RunScript {
public:
    RunScript(CDovaDlg* main, std::vector<RunStep> steps);
    ~RunScript();  // stops and joins
    void start();
    void stop();

private:
    void run();
    void perform(const RunStep& step);
    // Blocks this thread until the step's file exists (or the main window shows) or its time
    // is up; the time it took.
    std::chrono::steady_clock::duration waitFor(const RunStep& step);
    // Blocks this thread until the main window takes keys, then presses the key there; the
    // time it took.
    std::chrono::steady_clock::duration pressKey(const RunStep& step);

    static constexpr long long kKeyWaitMs = 30000;

    // How long a step may wait for the window's thread to run it.
    static constexpr int kPerformLimitMs = 30000;

    // Writes the pictures "png" steps took until stop() has ended the steps.
    void writeShots();
    // A window's picture taken by a "png" step, to be written on the writer's thread.
    struct Shot {
        std::string path;
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
    };

    CDovaDlg* m_pMain;
    std::vector<RunStep> m_steps;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    bool m_bPerformed = false;  // the last posted step has run
    std::vector<Shot> m_shots;  // taken, not yet written
    bool m_bWritten = false;    // no more pictures come: the writer ends once it has written them
    std::thread m_writer;
};

}  // namespace dova::app
