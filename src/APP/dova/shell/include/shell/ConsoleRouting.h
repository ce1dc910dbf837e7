// The program's standard output and error, FFmpeg's messages and the sound system's into its log.
// The libraries print their progress lines on standard output, some of their complaints on standard
// error, FFmpeg and ALSA log through handlers of their own; while a ConsoleRouting lives, all of it
// reaches the log file at its level and the console only as far as the log's console threshold lets
// lines through ("dova.console.Threshold" of "dova.properties"), as the program's own lines do. The
// log's echo goes to the console the program was started with.
//
// A line goes into the log when it is made, by the thread that makes it: the stdio streams
// `stdout` and `stderr` are streams of the routing whose complete lines are logged at once, so a
// library's line comes before the program's next line, with its own time. What is written to the
// file descriptor of standard output without stdio (children the program starts inherit it) comes
// through a pipe and a reader thread.
//
// Levels. Lines printed on standard output: "[Error] <text>" is an error, "[Trace] <text>" a trace
// line, anything else a debug line; on standard error the same tags, anything else an error (as
// the console showed them before). Blank lines are dropped. FFmpeg's levels: panic, fatal and error
// are errors, warning and info debug lines, the finer ones trace lines (and only those FFmpeg's own
// level lets through). ALSA's messages are debug lines.
//
// Repeats. What floods is counted, not written line by line: a damaged movie makes FFmpeg say the
// same thing millions of times, and a missing sound device makes ALSA say the same lines at every
// look for it. Lines are "alike" when they come from the same source and say the same without their
// numbers (for FFmpeg and ALSA: the same message of the same component, whatever its values). A
// line floods when more alike lines than are shown came within a second (three shown: the fourth
// within a second of the first); such lines are counted, every other line is written when it comes,
// so a line a person's action makes is never held back however often the person does it. ALSA's
// lines, a dozen at each look every 5 s, are written once and then counted while they come again
// within 20 s. A count line "... repeated N times: <the last of them>" is written when the count
// reaches 10, 100, 1000 and so on (not for ALSA), when alike lines stop flooding (the next of them,
// or their window passing without one), and when the routing ends. So no input fills the disk
// through the log.
//
// One routing at a time, made and ended by the thread that runs the program (main): it owns the
// reader thread and joins it. What is printed after it ended goes to the console directly.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dova::shell {

enum class LineLevel { Trace, Debug, Error };

struct RoutedLine {
    LineLevel level;
    std::string text;
};

// The level and the text (without its tag) of one printed line given without its line end;
// nothing for a blank line. An untagged line has the level given.
std::optional<RoutedLine> routeLine(std::string_view line, LineLevel untagged = LineLevel::Debug);
// Our level of an FFmpeg level (AV_LOG_*).
LineLevel levelOfFfmpeg(int level);
// What alike printed lines share: the line with each number (digits, "0x" addresses) as '#'.
std::string repeatKeyOf(std::string_view line);

// The counting of one source's repeated lines (see above); the caller serialises its use and gives
// each line's time on the log's clock.
class RepeatCounter {
public:
    using Clock = std::chrono::steady_clock;
    // More alike lines than are shown within this time flood. A person repeating an action makes
    // its line more rarely; a line made per frame or per decoded packet makes them far faster.
    static constexpr Clock::duration kFloodWindow = std::chrono::seconds(1);
    // ALSA's window: its lines come again at each look for a sound device, every 5 s.
    static constexpr Clock::duration kQuiet = std::chrono::seconds(20);
    static constexpr size_t kMaxKeys = 64;

    RepeatCounter(int shown, bool tenfold, Clock::duration window = kFloodWindow)
        : m_shown(shown > 0 ? shown : 1), m_tenfold(tenfold), m_window(window) {}
    // The lines to write for one line of this key now: itself (after the count of a flood that
    // ended), nothing, or a count line.
    std::vector<RoutedLine> take(const std::string& key, RoutedLine line, Clock::time_point now);
    // Count lines of the keys with no alike line for the window before now (every key with all),
    // which are forgotten.
    std::vector<RoutedLine> sayQuiet(Clock::time_point now, bool all = false);

private:
    struct Run {
        long long count = 0;   // alike lines since the run began
        long long unsaid = 0;  // of them, not written and not counted in a line yet
        long long nextCount = 10;
        RoutedLine last;
        Clock::time_point seen;
        std::vector<Clock::time_point> recent;  // the times of the last `shown` alike lines
    };
    static RoutedLine countLine(const Run& run);

    size_t m_shown;
    bool m_tenfold;
    Clock::duration m_window;
    std::map<std::string, Run> m_runs;
};

class ConsoleRouting {
public:
    // Starts routing; without a pipe or a copy of standard output it does nothing.
    ConsoleRouting();
    // Every line printed so far reaches the log with the counts still unsaid; standard output and
    // error are the console again and FFmpeg and ALSA log as they did.
    ~ConsoleRouting();
    ConsoleRouting(const ConsoleRouting&) = delete;
    ConsoleRouting& operator=(const ConsoleRouting&) = delete;

    bool active() const { return m_reader.joinable(); }

private:
    friend struct RoutingAccess;
    void read();
    // Reads what the pipe holds (at most maxBytes) and logs its complete lines.
    void takePipe(size_t maxBytes);
    // The same, then the unfinished line at its end too (the pipe's last words).
    void takeRest(size_t maxBytes);
    void sayCounts(bool all);

    int m_console = -1;  // the console standard output was, kept for the end
    int m_pipe = -1;     // the read end
    int m_stop[2] = {-1, -1};
    std::FILE* m_stdout = nullptr;  // the streams stdout and stderr were
    std::FILE* m_stderr = nullptr;
    std::FILE* m_outStream = nullptr;  // the routing's streams (kept open: see the destructor)
    std::FILE* m_errStream = nullptr;
    std::timed_mutex m_pipeLock;  // the pipe's reading and what it left unfinished
    std::string m_pipePending;
    std::thread m_reader;
};

// Ends the program at once with this status, as std::_Exit (no destructor runs, no thread is
// waited for), once what it printed so far is in the log: stdio's streams flushed, what the pipe
// holds logged (the reader waited for at most 300 ms), the counts still unsaid said.
[[noreturn]] void endProgramNow(int status);

}  // namespace dova::shell
