// Hostile movies (the inputs fuzzing found: pictures claiming huge sizes, 2 KB files whose frames
// took seconds to decode, a stage of 16000 x 4000) put up in each use a content package can give
// them, on the real engine and player: a smiley's accessory, a face accessory and the view's
// background. Each run is a process of its own (dova-movie-use-run), so that its peak memory is its
// own. The view must go on rendering (what the window and the virtual camera show) while the movie is
// put up, plays and is taken down, and the run must stay within the memory of a small movie. Times
// are loose bounds for a loaded machine; the faults held the view for 10-21 s.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    long peakKb = 0;
    long long openMs = -1, closeMs = -1, frames = -1, longestGapMs = -1;
    std::string output;
};

Run runUse(const std::string& movie, const std::string& use) {
    Run run;
    const std::string out = (fs::temp_directory_path() / ("dova-movie-use-" + std::to_string(::getpid()) + ".txt"))
                                .string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{DOVA_MOVIE_USE_RUN, movie, use};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.status = status;
        run.peakKb = usage.ru_maxrss;
    }
    std::ifstream in(out);
    std::getline(in, run.output);
    std::sscanf(run.output.c_str(), "open_ms=%lld close_ms=%lld frames=%lld longest_gap_ms=%lld", &run.openMs,
                &run.closeMs, &run.frames, &run.longestGapMs);
    fs::remove(out);
    return run;
}

TEST(MovieUse, HostileMoviesNeverHoldTheViewInAnyUse) {
    std::vector<std::string> movies;
    for (const auto& entry : fs::directory_iterator(DOVA_FOUND_MOVIES)) movies.push_back(entry.path().string());
    std::sort(movies.begin(), movies.end());
    for (const char* name : {"movie-compressed-826b.swf", "movie-compressed-840b.swf", "movie-cut-4k-frames.swf",
                             "movie-frame-15677-200b.swf", "movie-stage-16000x4000-25b.swf"})
        ASSERT_TRUE(fs::exists(fs::path(DOVA_FOUND_MOVIES) / name)) << name;
    for (const std::string& movie : movies) {
        for (const char* use : {"smiley", "accessory", "background"}) {
            SCOPED_TRACE(fs::path(movie).filename().string() + " as " + use);
            const Run run = runUse(movie, use);
            ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
                << "status " << run.status << ": " << run.output;
            EXPECT_LT(run.openMs, 1000) << "ms to put it up";
            EXPECT_LT(run.closeMs, 1000) << "ms to take it down";
            EXPECT_LT(run.longestGapMs, 1000) << "ms without a rendered frame";
            EXPECT_GT(run.frames, 5) << "frames rendered in 1.5 s";
            EXPECT_LT(run.peakKb, 200 * 1024) << "KB at the peak";
        }
    }
}

}  // namespace
