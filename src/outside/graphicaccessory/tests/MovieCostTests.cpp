// What hostile movies cost: the movies fuzzing found (fuzz/found/movie), among them files of a few KB
// whose pictures or stage claim sizes of thousands of pixels a side. Each is played as a looping
// overlay of 128 x 128 shows it and at its own size behind a 640 x 480 view, twice through; the
// memory the process needed shows what their frames cost. A binary of its own, so that no other
// test's peak hides theirs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "graphicaccessory/FlashWrapper.h"

namespace fs = std::filesystem;

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(MovieCost, FoundMoviesPlayWithinBoundedMemory) {
    const fs::path found = DOVA_FOUND_MOVIES;
    int played = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(found)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const char* name : {"movie-001c6e45.swf", "movie-81c438eb.swf", "movie-frame-15677-200b.swf",
                             "movie-stage-16000x4000-25b.swf", "movie-cut-4k-frames.swf"})
        ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    for (const std::string& name : names)
        for (const int side : {128, 0}) {
            SCOPED_TRACE(name + (side ? " as an overlay" : " at its own size"));
            const std::string path = (found / name).string();
            const long before = peakKilobytes();
            CFlashWrapper player;
            player.SetOwnSizeArea(640, 480);
            HFLASHMOVIE movie = nullptr;
            if (!player.CreateFlash(path.c_str(), side, side, &movie)) continue;  // refusing is bounded too
            ++played;
            player.SetLoop(movie, true);
            int frames = 0;
            ASSERT_TRUE(player.GetFlashInfo(movie, nullptr, nullptr, nullptr, &frames));
            for (int n = 0; n < 2 * frames && player.IsPlaying(movie); ++n) {
                unsigned char* px = nullptr;
                ASSERT_TRUE(player.GetBuffer(movie, n, &px));
                ASSERT_NE(px, nullptr);
            }
            player.DestroyFlash(&movie);
            // Before the bound a single frame took about 750 MB.
            EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "KB more at the peak";
        }
    EXPECT_GT(played, 0);
}

}  // namespace
