// Hostile movies (the inputs fuzzing found: pictures claiming huge sizes, 2 KB files whose frames
// took seconds to decode, a stage of 16000 x 4000) put up in each use a content package can give
// them, on the real engine and player: a smiley's accessory, a face accessory and the view's
// background. Each run is a process of its own (dova-movie-use-run), so that its peak memory is its
// own. The view must go on rendering (what the window and the virtual camera show) while the movie is
// put up, plays and is taken down, and the run must stay within the memory of a small movie. Times
// are loose bounds for a loaded machine (the bench has the real ones: tens of ms); the faults held
// the view or its caller for 5-21 s.
#include <gtest/gtest.h>
#include <fcntl.h>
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

struct UseRun {
    int status = -1;
    long peakKb = 0;
    long long openMs = -1, closeMs = -1, frames = -1, longestGapMs = -1, movieCpuMs = -1;
    int shown = -1;
    std::string output;
};

UseRun runUse(const std::string& movie, const std::string& use) {
    UseRun run;
    const std::string out =
        (fs::temp_directory_path() / ("dova-movie-use-" + std::to_string(::getpid()) + ".txt")).string();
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
    // The result is the runner's line that starts with "open_ms=" (the engine writes lines of its own).
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("open_ms=", 0) == 0) run.output = line;
    std::sscanf(run.output.c_str(),
                "open_ms=%lld close_ms=%lld frames=%lld longest_gap_ms=%lld shown=%d movie_cpu_ms=%lld",
                &run.openMs, &run.closeMs, &run.frames, &run.longestGapMs, &run.shown, &run.movieCpuMs);
    fs::remove(out);
    return run;
}

TEST(MovieUse, HostileMoviesNeverHoldTheViewInAnyUse) {
    std::vector<std::string> movies;
    for (const auto& entry : fs::directory_iterator(DOVA_FOUND_MOVIES))
        movies.push_back(entry.path().string());
    std::sort(movies.begin(), movies.end());
    for (const char* name :
         {"movie-compressed-826b.swf", "movie-compressed-840b.swf", "movie-cut-4k-frames.swf",
          "movie-frame-15677-200b.swf", "movie-stage-16000x4000-25b.swf", "movie-stop-hang-1051b.swf",
          "movie-slow-unit-1043b.swf"})
        ASSERT_TRUE(fs::exists(fs::path(DOVA_FOUND_MOVIES) / name)) << name;
    for (const std::string& movie : movies) {
        for (const char* use : {"smiley", "accessory", "background"}) {
            SCOPED_TRACE(fs::path(movie).filename().string() + " as " + use);
            // Movies with pictures claiming 15677 x 15677 or 21895 x 7271 are refused, and so are those
            // past the open's bounds (150 streams, 2,000,000 packets); the others play.
            const std::string name = fs::path(movie).filename().string();
            const bool refused = name == "movie-frame-15677-200b.swf" || name == "movie-slow-unit-e23ee388" ||
                                 name == "movie-timeout-2a6125e7" || name == "movie-001c6e45.swf" ||
                                 name == "movie-81c438eb.swf" || name == "swf-streams-150x4k.swf" ||
                                 name == "swf-tiny-frames-2m.swf";
            const UseRun run = runUse(movie, use);
            ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
                << "status " << run.status << ": " << run.output;
            if (std::string(use) == "smiley") {
                // A smiley is up once its movie's process has opened the movie: that open is bounded
                // by the process's own processor time, which a busy machine stretches on the clock.
                EXPECT_GE(run.movieCpuMs, 0) << run.output;
                EXPECT_LT(run.movieCpuMs, 2000) << "ms of processor time its movie's process took";
            } else {
                EXPECT_LT(run.openMs, 2000) << "ms its caller was held putting it up";
            }
            // Movies whose decoder was once found busy inside one picture for a minute when they
            // were taken down: back within half a second.
            const bool busyAtItsEnd =
                name == "movie-stop-hang-1051b.swf" || name == "movie-slow-unit-1043b.swf";
            EXPECT_LT(run.closeMs, busyAtItsEnd ? 500 : 2000) << "ms to take it down";
            EXPECT_LT(run.longestGapMs, 1500) << "ms without a rendered frame";
            EXPECT_GT(run.frames, 5) << "frames rendered in 1.5 s";
#if !defined(__SANITIZE_ADDRESS__)
            // (An address-sanitizer build holds freed memory in quarantine and shadows all of it:
            // its peaks say nothing of the movie's.)
            EXPECT_LT(run.peakKb, 200 * 1024) << "KB at the peak";
#endif
            EXPECT_EQ(run.shown, refused ? 0 : 1);
        }
    }
}

}  // namespace
