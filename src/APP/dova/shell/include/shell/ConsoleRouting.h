// The program's standard output and FFmpeg's messages into its log. The libraries print their
// progress lines on standard output and FFmpeg logs on standard error; while a ConsoleRouting
// lives, both reach the log file at their level and the console only as far as the log's console
// threshold lets lines through ("dova.console.Threshold" of "dova.properties"), as the program's
// own lines do. The log's echo goes to the console the program was started with.
//
// Lines a library prints: "[Error] <text>" is an error, "[Trace] <text>" a trace line, anything
// else a debug line; blank lines are dropped. FFmpeg's levels: panic, fatal and error are errors,
// warning and info debug lines, the finer ones trace lines (and only those FFmpeg's own level
// lets through). The sound system's library (ALSA) writes its messages to standard error; while
// routing they are debug lines of the log.
//
// One routing at a time, made and ended by the thread that runs the program (main): it owns the
// reader thread and joins it. What is printed after it ended goes to the console directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace dova::shell {

enum class LineLevel { Trace, Debug, Error };

struct RoutedLine {
    LineLevel level;
    std::string text;
};

// The level and the text (without its tag) of one printed line given without its line end;
// nothing for a blank line.
std::optional<RoutedLine> routeLine(std::string_view line);
// Our level of an FFmpeg level (AV_LOG_*).
LineLevel levelOfFfmpeg(int level);

class ConsoleRouting {
public:
    // Starts routing; without a pipe or a copy of standard output it does nothing.
    ConsoleRouting();
    // Every line printed so far reaches the log; standard output is the console again and
    // FFmpeg logs as it did.
    ~ConsoleRouting();
    ConsoleRouting(const ConsoleRouting&) = delete;
    ConsoleRouting& operator=(const ConsoleRouting&) = delete;

    bool active() const { return m_reader.joinable(); }

private:
    void read();

    int m_console = -1;  // the console standard output was, kept for the end
    int m_pipe = -1;     // the read end
    int m_stop[2] = {-1, -1};
    std::thread m_reader;
};

}  // namespace dova::shell
