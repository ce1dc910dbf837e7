#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MovieFixtures.h"
#include "graphicaccessory/FlashWrapper.h"
#include "graphicaccessory/ImageWrapper.h"
#include "support/TimeScale.h"

namespace fs = std::filesystem;
using quandel::test::MovieKind;

namespace {

// The frame tests wait for every frame they ask for: on a loaded machine a frame may take longer to
// come than a player waits for it. The tests of slow movies wait as a player does.
const bool kWaitForEveryFrame = (quandel::setMovieFrameWait(10000), true);
constexpr int kPlayerWaitMs = 40;

class ScratchDir {
public:
    ScratchDir() {
        path_ = fs::temp_directory_path() /
                ("dova-flash-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
    static inline int next_ = 0;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int expectedGridCount(int count, int fps) {
    return (count * 1000 / fps + 29) / 30;
}

// Drains the process-wide sound buffer.
std::vector<int16_t> drainWave() {
    std::vector<int16_t> all;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        int size = static_cast<int>(chunk.size());
        EXPECT_TRUE(CFlashWrapper::GetGlobalWaveBuffer(chunk.data(), size));
        if (size <= 0) break;
        const std::size_t at = all.size();
        all.resize(at + static_cast<std::size_t>(size) / 2);
        std::memcpy(all.data() + at, chunk.data(), static_cast<std::size_t>(size / 2) * 2);
    }
    return all;
}

struct GridCase {
    MovieKind kind;
    int fps;
    int count;
};

class FlashGridTest : public testing::TestWithParam<GridCase> {};

// Each movie is stored under a name that says nothing of its format and deleted as soon as it is
// opened; frame n must show the source frame on screen at n x 30 ms, with alpha kept where the
// format has it and rows bottom-up.
TEST_P(FlashGridTest, FramesFollowTheThirtyMillisecondGrid) {
    const GridCase c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("movie.bin");
    const int w = 96, h = 64;
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, c.kind, w, h, c.count, c.fps)) << kindName(c.kind);

    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), w, h, &movie));
    ASSERT_TRUE(fs::remove(path));

    int iw = 0, ih = 0, bpp = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &iw, &ih, &bpp, &frames));
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    EXPECT_EQ(bpp, 32);
    ASSERT_EQ(frames, expectedGridCount(c.count, c.fps));

    auto check = [&](int n) {
        unsigned char* px = nullptr;
        ASSERT_TRUE(player.GetBuffer(movie, n, &px));
        const int source = std::min(n * 30 * c.fps / 1000, c.count - 1);
        EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), source) << "grid frame " << n;
        const uint8_t* top = quandel::test::pixelAt(px, w, h, w / 2, h / 8);
        const uint8_t* bottom = quandel::test::pixelAt(px, w, h, w / 2, h * 7 / 8);
        EXPECT_GT(top[3], 223) << "grid frame " << n;
        if (quandel::test::hasAlpha(c.kind)) {
            EXPECT_LT(bottom[3], 32) << "grid frame " << n;
        } else {
            EXPECT_GT(bottom[2], 200) << "grid frame " << n;
            EXPECT_LT(bottom[0], 60) << "grid frame " << n;
            EXPECT_EQ(bottom[3], 255) << "grid frame " << n;
        }
    };
    for (int n = 0; n < frames; ++n) check(n);
    // Going back starts the decoding over.
    check(frames / 3);
    check(0);
    player.DestroyFlash(&movie);
    EXPECT_EQ(movie, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, FlashGridTest,
                         testing::Values(GridCase{MovieKind::Apng, 10, 12},
                                         GridCase{MovieKind::Vp9AlphaWebm, 25, 20},
                                         GridCase{MovieKind::Gif, 10, 12},
                                         GridCase{MovieKind::Ffv1Mkv, 25, 20},
                                         GridCase{MovieKind::SwfFlv, 25, 20}),
                         [](const testing::TestParamInfo<GridCase>& info) {
                             return std::string(quandel::test::kindName(info.param.kind)) + "_" +
                                    std::to_string(info.param.fps) + "fps";
                         });

TEST(FlashWrapper, ScalesToTheRequestedSizeKeepingAlpha) {
    ScratchDir dir;
    const std::string path = dir.file("clip.webm");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, MovieKind::Vp9AlphaWebm, 96, 64, 6, 25));
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 192, 40, &movie));
    int w = 0, h = 0, bpp = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &w, &h, &bpp, &frames));
    EXPECT_EQ(w, 192);
    EXPECT_EQ(h, 40);
    unsigned char* px = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 2, &px));  // 60 ms: source frame 1
    EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), 1);
    EXPECT_GT(quandel::test::pixelAt(px, w, h, 5, 2)[3], 223);
    EXPECT_LT(quandel::test::pixelAt(px, w, h, 5, h - 3)[3], 32);
    player.DestroyFlash(&movie);
}

TEST(FlashWrapper, AMovieThatDoesNotLoopStopsPlayingAfterItsLastFrame) {
    ScratchDir dir;
    const std::string path = dir.file("clip");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, MovieKind::Ffv1Mkv, 64, 32, 5, 10));  // 500 ms
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &movie));  // the movie's own size
    int w = 0, h = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &w, &h, nullptr, &frames));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    ASSERT_EQ(frames, 17);

    unsigned char* px = nullptr;
    EXPECT_TRUE(player.IsPlaying(movie));
    player.SetLoop(movie, false);
    ASSERT_TRUE(player.GetBuffer(movie, frames - 2, &px));
    EXPECT_TRUE(player.IsPlaying(movie));
    ASSERT_TRUE(player.GetBuffer(movie, frames - 1, &px));
    EXPECT_FALSE(player.IsPlaying(movie));
    ASSERT_TRUE(player.GetBuffer(movie, frames + 3, &px));  // past the end: the last frame stays
    EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), 4);
    EXPECT_FALSE(player.IsPlaying(movie));

    player.SetLoop(movie, true);
    EXPECT_TRUE(player.IsPlaying(movie));
    ASSERT_TRUE(player.GetBuffer(movie, frames + 4, &px));  // wraps to grid frame 4 = 120 ms
    EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), 1);
    EXPECT_TRUE(player.IsPlaying(movie));
    player.DestroyFlash(&movie);
}

TEST(FlashWrapper, AFrameOverItsBudgetEndsTheMovieOnItsPictureWithALogLine) {
    ScratchDir dir;
    const std::string path = dir.file("tone.swf");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, MovieKind::SwfFlv, 64, 48, 25, 25));
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 64, 48, &movie));
    player.SetLoop(movie, true);
    unsigned char* px = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 2, &px));
    EXPECT_TRUE(player.IsPlaying(movie));

    quandel::setMovieFrameBudget(-1);  // every frame is over it
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(player.GetBuffer(movie, 3, &px));
    ASSERT_TRUE(player.GetBuffer(movie, 4, &px));
    const std::string log = ::testing::internal::GetCapturedStderr();
    quandel::setMovieFrameBudget(500);
    EXPECT_NE(log.find("movie [" + path + "] ended: frame 3 took "), std::string::npos) << log;
    EXPECT_EQ(log.find("frame 4"), std::string::npos) << "said once: " << log;
    EXPECT_FALSE(player.IsPlaying(movie));
    EXPECT_EQ(quandel::test::frameNumberOf(px, 64, 48), 2);  // 90 ms: frame 3's picture stays

    // Ended for good: neither a new loop nor looping again brings it back.
    player.SetLoop(movie, true);
    ASSERT_TRUE(player.GetBuffer(movie, 0, &px));
    EXPECT_EQ(quandel::test::frameNumberOf(px, 64, 48), 2);
    EXPECT_FALSE(player.IsPlaying(movie));
    player.DestroyFlash(&movie);
}

TEST(FlashWrapper, AnSwfWithNothingDecodableGivesTransparentFramesForItsLength) {
    ScratchDir dir;
    const std::string path = dir.file("shapes.swf");
    writeBytes(path, quandel::test::vectorOnlySwf(320, 240, 15, 10));  // 1.5 s
    CFlashWrapper player;
    HFLASHMOVIE sized = nullptr, own = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 40, 30, &sized));
    unsigned char* px = nullptr;
    for (int n = 0; n < 60; ++n) ASSERT_TRUE(player.GetBuffer(sized, n, &px));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "unsupported movie [" + path + "]\n");
    EXPECT_EQ(std::vector<uint8_t>(px, px + 40 * 30 * 4), std::vector<uint8_t>(40 * 30 * 4, 0));
    int w = 0, h = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(sized, &w, &h, nullptr, &frames));
    EXPECT_EQ(frames, 50);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &own));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(player.GetFlashInfo(own, &w, &h, nullptr, &frames));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    player.DestroyFlash(&sized);
    player.DestroyFlash(&own);
}

TEST(FlashWrapper, FilesThatAreNoMovieFailCleanly) {
    ScratchDir dir;
    writeBytes(dir.file("empty.swf"), {});
    writeBytes(dir.file("text.webm"), std::vector<uint8_t>(4000, 'x'));
    writeBytes(dir.file("cut.swf"), {'F', 'W', 'S', 6});
    CFlashWrapper player;
    for (const std::string name : {"missing.swf", "empty.swf", "text.webm", "cut.swf"}) {
        HFLASHMOVIE movie = reinterpret_cast<HFLASHMOVIE>(&player);
        EXPECT_FALSE(player.CreateFlash(dir.file(name).c_str(), 32, 32, &movie)) << name;
        EXPECT_EQ(movie, nullptr) << name;
    }
    unsigned char* px = nullptr;
    EXPECT_FALSE(player.GetBuffer(nullptr, 0, &px));
    EXPECT_FALSE(player.GetFlashInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(player.IsPlaying(nullptr));
    EXPECT_TRUE(CFlashWrapper::CheckFlashOcxVersion(9));
}

// Counts how often a sound swings from clearly negative to clearly positive, as a frequency over
// the loud part (codec padding at the ends is near silence).
double toneFrequency(const std::vector<int16_t>& s, int rate) {
    int swings = 0;
    bool low = false;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] < -8000) low = true;
        if (low && s[i] > 8000) {
            low = false;
            if (swings++ == 0) first = i;
            last = i;
        }
    }
    return swings > 1 ? (swings - 1) * static_cast<double>(rate) / static_cast<double>(last - first) : 0.0;
}

TEST(FlashWrapper, TheRecordBufferHoldsSoundOnlyWhileRecordingAndNotMuted) {
    ScratchDir dir;
    const std::string path = dir.file("tone.swf");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, MovieKind::SwfFlv, 64, 48, 25, 25));  // 1 s of 440 Hz
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 64, 48, &movie));
    int frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, nullptr, nullptr, nullptr, &frames));
    auto playThrough = [&] {
        unsigned char* px = nullptr;
        for (int n = 0; n < frames; ++n) ASSERT_TRUE(player.GetBuffer(movie, n, &px));
    };
    drainWave();

    CFlashWrapper::SetRecord(false);
    playThrough();
    EXPECT_TRUE(drainWave().empty());

    CFlashWrapper::SetRecord(true);
    player.SetSoundMute(movie, true);
    playThrough();
    EXPECT_TRUE(drainWave().empty());

    player.SetSoundMute(movie, false);
    playThrough();
    int waiting = 0;
    ASSERT_TRUE(CFlashWrapper::GetGlobalWaveBuffer(nullptr, waiting));
    const std::vector<int16_t> wave = drainWave();
    EXPECT_EQ(static_cast<std::size_t>(waiting), wave.size() * 2);
    EXPECT_NEAR(static_cast<double>(wave.size()), 44100.0, 44100.0 * 0.1);
    EXPECT_NEAR(toneFrequency(wave, 44100), 440.0, 10.0);

    CFlashWrapper::SetRecord(false);
    playThrough();
    EXPECT_TRUE(drainWave().empty());
    player.DestroyFlash(&movie);
}

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string foundMovie(const std::string& name) {
    return std::string(DOVA_FOUND_MOVIES) + "/" + name;
}

// Waits for the movie processes closed before (an earlier test's too) and forgets their costs.
void forgetEarlierMovieProcesses() {
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    quandel::takeMovieProcessCosts();
}

// The movie's process, open to close, took its own processor time within a loose bound (the faults
// took 8-14 s of it); the clock is no measure of it on a busy machine.
void expectOpenAndFramesCheap() {
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    const std::vector<quandel::MovieProcessCost> costs = quandel::takeMovieProcessCosts();
    ASSERT_EQ(costs.size(), 1u);
    EXPECT_LT(costs[0].cpuMs, dova::test::scaledMs(2000)) << "ms of processor time its process took";
}

// Found movies whose first frame took 8-14 s of decoding: the caller asking for frames as a player
// does is never held, and the decoder stops when the movie is closed. Times are loose bounds (the
// machine may be loaded); the decoding cost is its own thread's processor time.
TEST(FlashWrapper, AMovieSlowToDecodeNeverHoldsItsCaller) {
    quandel::setMovieFrameWait(kPlayerWaitMs);
    for (const char* name :
         {"movie-compressed-826b.swf", "movie-compressed-840b.swf", "movie-cut-4k-frames.swf"}) {
        SCOPED_TRACE(name);
        CFlashWrapper player;
        HFLASHMOVIE movie = nullptr;
        testing::internal::CaptureStderr();
        forgetEarlierMovieProcesses();
        ASSERT_TRUE(player.CreateFlash(foundMovie(name).c_str(), 128, 128, &movie));
        player.SetLoop(movie, true);
        auto start = std::chrono::steady_clock::now();
        long long longest = 0;
        for (int n = 0; n < 20; ++n) {
            unsigned char* px = nullptr;
            start = std::chrono::steady_clock::now();
            ASSERT_TRUE(player.GetBuffer(movie, n, &px));
            longest = std::max(longest, msSince(start));
            ASSERT_NE(px, nullptr);
        }
        EXPECT_LT(longest, 500) << "ms for one frame";
        start = std::chrono::steady_clock::now();
        player.DestroyFlash(&movie);
        EXPECT_LT(msSince(start), 2000) << "to close";
        testing::internal::GetCapturedStderr();
        expectOpenAndFramesCheap();
    }
    quandel::setMovieFrameWait(10000);
}

// Found movies whose one picture (214 KB of mostly zero bytes, with thousands of places a slice may
// start) kept the decoder inside one call for 72-107 s, writing a line for every block: closing
// such a movie while its decoder works is back within half a second, at an overlay's size and at
// its own, and its frames never hold the caller.
TEST(FlashWrapper, ClosingAMovieWhileItDecodesIsBackWithinHalfASecond) {
    quandel::setMovieFrameWait(kPlayerWaitMs);
    for (const char* name : {"movie-stop-hang-1051b.swf", "movie-slow-unit-1043b.swf"})
        for (const int side : {128, 0}) {
            SCOPED_TRACE(std::string(name) + (side ? " as an overlay" : " at its own size"));
            CFlashWrapper player;
            player.SetOwnSizeArea(640, 480);
            HFLASHMOVIE movie = nullptr;
            testing::internal::CaptureStderr();
            forgetEarlierMovieProcesses();
            ASSERT_TRUE(player.CreateFlash(foundMovie(name).c_str(), side, side, &movie));
            player.SetLoop(movie, true);
            auto start = std::chrono::steady_clock::now();
            long long longest = 0;
            for (int n = 0; n < 5; ++n) {  // its decoder at work on the frames asked for
                unsigned char* px = nullptr;
                start = std::chrono::steady_clock::now();
                ASSERT_TRUE(player.GetBuffer(movie, n, &px));
                longest = std::max(longest, msSince(start));
            }
            EXPECT_LT(longest, 500) << "ms for one frame";
            start = std::chrono::steady_clock::now();
            player.DestroyFlash(&movie);
            EXPECT_LT(msSince(start), 500) << "ms to close";
            testing::internal::GetCapturedStderr();
            expectOpenAndFramesCheap();
        }
    quandel::setMovieFrameWait(10000);
}

// The frame budget ends a movie while its frame decodes, not after it: a frame that needs all of the
// movie's 680 packets (seconds once, about 150 ms at 1920 x 1080 now) ends the movie soon after a
// budget of 20 ms.
TEST(FlashWrapper, AFrameOverItsBudgetIsCutShortWhileItDecodes) {
    quandel::setMovieFrameBudget(20);
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    const std::string path = foundMovie("movie-compressed-826b.swf");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 1920, 1080, &movie));
    const auto start = std::chrono::steady_clock::now();
    unsigned char* px = nullptr;
    while (player.IsPlaying(movie) && msSince(start) < 20000) {
        ASSERT_TRUE(player.GetBuffer(movie, 0, &px));
    }
    player.DestroyFlash(&movie);
    const std::string log = testing::internal::GetCapturedStderr();
    quandel::setMovieFrameBudget(500);
    const std::string said = "movie [" + path + "] ended: frame 0 took ";
    const std::size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    // Processor time of the decoder: the budget and at most one more packet.
    EXPECT_LT(std::atoll(log.c_str() + at + said.size()), 20 + 300) << log;
}

// Pictures whose headers claim more than a 4K picture are refused when the movie opens, before the
// decoder sizes anything by them; the log says what they claimed.
TEST(FlashWrapper, MoviesWhosePicturesClaimHugeSizesAreRefusedWhenOpened) {
    for (const char* name :
         {"movie-frame-15677-200b.swf", "movie-slow-unit-e23ee388", "movie-timeout-2a6125e7"}) {
        SCOPED_TRACE(name);
        CFlashWrapper player;
        for (const int side : {128, 0}) {
            HFLASHMOVIE movie = nullptr;
            testing::internal::CaptureStderr();
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(player.CreateFlash(foundMovie(name).c_str(), side, side, &movie));
            EXPECT_LT(msSince(start), 1000);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(movie, nullptr);
            EXPECT_NE(log.find("] refused: its pictures of 15677x15677 are larger than a movie may have"),
                      std::string::npos)
                << log;
        }
    }
}

struct OwnSizeCase {
    const char* what;
    int width, height;          // the movie's own size
    int areaWidth, areaHeight;  // where it is shown (0 x 0: not said)
    int expectWidth, expectHeight;
};

// A movie opened at its own size is made no larger than it needs to cover the area it fills at its
// own shape, and never larger than a 4K picture; it is never made larger than its own.
TEST(FlashWrapper, AMoviesOwnSizeIsBoundedByWhereItIsShown) {
    ScratchDir dir;
    const OwnSizeCase cases[] = {
        {"wide stage behind a view", 16000, 4000, 640, 480, 1920, 480},
        {"wide stage, no area said", 16000, 4000, 0, 0, 5760, 1440},
        {"tall stage behind a view", 300, 9000, 640, 480, 300, 9000},  // all its width shows
        {"smaller than the view", 320, 240, 640, 480, 320, 240},
        {"larger than the view", 1280, 960, 640, 480, 640, 480},
    };
    for (const OwnSizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("stage.swf");
        writeBytes(path, quandel::test::vectorOnlySwf(c.width, c.height, 3, 10));
        CFlashWrapper player;
        player.SetOwnSizeArea(c.areaWidth, c.areaHeight);
        HFLASHMOVIE own = nullptr, boxed = nullptr;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &own));
        ASSERT_TRUE(player.CreateFlash(path.c_str(), 100, 50, &boxed));  // a box is kept as asked
        testing::internal::GetCapturedStderr();
        int w = 0, h = 0;
        ASSERT_TRUE(player.GetFlashInfo(own, &w, &h, nullptr, nullptr));
        EXPECT_EQ(w, c.expectWidth);
        EXPECT_EQ(h, c.expectHeight);
        unsigned char* px = nullptr;
        ASSERT_TRUE(player.GetBuffer(own, 1, &px));
        EXPECT_EQ(px[static_cast<std::size_t>(w) * h * 4 - 1], 0);
        ASSERT_TRUE(player.GetFlashInfo(boxed, &w, &h, nullptr, nullptr));
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 50);
        player.DestroyFlash(&own);
        player.DestroyFlash(&boxed);
    }
    // A decoded movie is scaled the same way and keeps its pictures.
    const std::string path = dir.file("clip");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, MovieKind::Ffv1Mkv, 64, 32, 5, 10));
    CFlashWrapper player;
    player.SetOwnSizeArea(16, 16);
    HFLASHMOVIE movie = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &movie));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "movie [" + path + "] plays at 32x16: its own size of 64x32 is more than it shows\n");
    int w = 0, h = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &w, &h, nullptr, nullptr));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    unsigned char* px = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 4, &px));  // 120 ms: source frame 1
    EXPECT_EQ(quandel::test::frameNumberOf(px, w, h), 1);
    player.DestroyFlash(&movie);
}

}  // namespace
