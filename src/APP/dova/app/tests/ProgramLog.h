// The program's log as the end-to-end tests read it: each line's time (the log writes local time
// to the millisecond) and its text, and the lines the run script writes for its actions.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct LogLine {
    long long ms;  // epoch ms (the log writes local time)
    std::string text;
};

// One line of the program's log; false for a line without the log's time in front.
inline bool parseLogLine(const std::string& line, LogLine& out) {
    std::tm tm{};
    int millis = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &millis) != 7 ||
        line.size() < 24) {
        return false;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    out = {static_cast<long long>(std::mktime(&tm)) * 1000 + millis, line.substr(24)};
    return true;
}

inline std::vector<LogLine> readLog(const std::filesystem::path& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string line;
    for (LogLine l; std::getline(in, line);)
        if (parseLogLine(line, l)) lines.push_back(std::move(l));
    return lines;
}

// The log's line of a scripted action: the run script writes it on the window's thread as the
// action begins, so a picture the action changes comes after it.
inline std::string performedLine(int scriptMs, const std::string& action) {
    return "[RunScript] " + std::to_string(scriptMs) + " " + action;
}

// Whether a line's text holds `fragment` (when `whole`, followed by the line's end or a colon).
inline bool holds(const std::string& text, const std::string& fragment, bool whole) {
    const size_t at = text.find(fragment);
    if (at == std::string::npos) return false;
    const size_t after = at + fragment.size();
    return !whole || after == text.size() || text[after] == ':';
}

// The index of the first line from `from` on that holds `fragment`; lines.size() when none does.
inline std::size_t findLine(const std::vector<LogLine>& lines, size_t from, const std::string& fragment,
                            bool whole = false) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (holds(lines[i].text, fragment, whole)) return i;
    return lines.size();
}
