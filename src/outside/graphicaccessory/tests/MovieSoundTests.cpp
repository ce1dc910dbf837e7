// A movie's sound heard through the sound layer (SDL's disk driver writes what is played).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MovieFixtures.h"
#include "graphicaccessory/FlashWrapper.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

struct Burst {
    double seconds;
};

// The process's one sound device writes every frame it plays into this file (SDL's disk driver
// reads the name once, when the device opens at the first sound). The device stays open for the
// rest of the process, so the file outlives each test: a test reads what was played after it began.
class PlayedFile : public ::testing::Environment {
public:
    PlayedFile()
        : m_dir(fs::temp_directory_path() / ("dova-moviesound-" + std::to_string(::getpid()))),
          m_path((m_dir / "played.raw").string()) {
        fs::create_directories(m_dir);
        ::setenv("SDL_DISKAUDIOFILE", m_path.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    const std::string& path() const { return m_path; }
    fs::path folder() const { return m_dir; }
    // Where the next played frame lands (whole stereo frames).
    std::uintmax_t end() const {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(m_path, ec);
        return ec ? 0 : size / 4 * 4;
    }

private:
    fs::path m_dir;
    std::string m_path;
};

PlayedFile* const played = static_cast<PlayedFile*>(::testing::AddGlobalTestEnvironment(new PlayedFile));

// Loud stretches of the left channel of a 16-bit stereo file from byte `from` on, split by 100 ms
// of quiet.
std::vector<Burst> bursts(const std::string& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Burst> out;
    long start = -1, last = -1;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l;
        std::memcpy(&l, &bytes[i], 2);
        const long frame = static_cast<long>(i / 4);
        if (std::abs(l) < 2000) continue;
        if (start >= 0 && frame - last > kRate / 10) {
            out.push_back({static_cast<double>(last - start) / kRate});
            start = -1;
        }
        if (start < 0) start = frame;
        last = frame;
    }
    if (start >= 0) out.push_back({static_cast<double>(last - start) / kRate});
    return out;
}

// The sound heard from byte `from` on: from the first loud frame of the left channel to its last
// (seconds), and the longest quiet stretch between them.
struct Heard {
    double seconds = 0;
    double longestQuiet = 0;
};
Heard heard(const std::string& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long first = -1, last = -1, longest = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l;
        std::memcpy(&l, &bytes[i], 2);
        if (std::abs(l) < 2000) continue;
        const long frame = static_cast<long>(i / 4);
        if (last >= 0) longest = std::max(longest, frame - last - 1);
        if (first < 0) first = frame;
        last = frame;
    }
    Heard h;
    if (first >= 0) h.seconds = static_cast<double>(last - first) / kRate;
    h.longestQuiet = static_cast<double>(longest) / kRate;
    return h;
}

// A looping movie's sound goes on across its loop as the movie does. The caller steps the frames as
// an overlay's player does, one every 36 ms (its 30 ms and the drawing, on a loaded machine), so
// the picture's loop and the sound's differ: the sound used to stop at its end and wait for the
// first frame (0.09-0.34 s of quiet at each loop of a 2 s movie). The movie (a tone of its whole
// length, one second) plays until the sound device has played three of its lengths, by the device's
// own count of frames: the tone is heard for more than two of them (it came round) without a gap.
TEST(MovieSound, ALoopingMoviesSoundGoesOnAcrossItsLoop) {
    constexpr double kTrackSeconds = 1.0;  // 10 frames at 10 a second
    const std::uintmax_t from = played->end();
    const std::string path = (played->folder() / "looped.mkv").string();
    ASSERT_TRUE(
        quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 32, 24, 10, 10, true));
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &movie));
    player.SetLoop(movie, true);
    int w = 0, h = 0, bits = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &w, &h, &bits, &frames));
    unsigned char* pixels = nullptr;
    const std::uintmax_t enough = from + static_cast<std::uintmax_t>(3 * kTrackSeconds * kRate) * 4;
    const auto deadline = std::chrono::steady_clock::now() + 60s;  // a bound for a stalled device only
    for (int n = 0; played->end() < enough && std::chrono::steady_clock::now() < deadline; ++n) {
        ASSERT_TRUE(player.GetBuffer(movie, n % frames, &pixels));
        std::this_thread::sleep_for(36ms);
    }
    player.DestroyFlash(&movie);
    ASSERT_GE(played->end(), enough) << "the sound device did not play three seconds in a minute";
    const Heard tone = heard(played->path(), from);
    EXPECT_GT(tone.seconds, 2 * kTrackSeconds) << "s of tone: the sound did not come round";
    EXPECT_LT(tone.longestQuiet, 0.05) << "s of quiet";
    fs::remove(path);
}

TEST(MovieSound, PlaysFromTheFirstFrameUnlessMuted) {
    const std::uintmax_t from = played->end();
    const std::string path = (played->folder() / "tone.mkv").string();
    ASSERT_TRUE(
        quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 32, 24, 10, 10, true));

    CFlashWrapper player;
    unsigned char* pixels = nullptr;
    HFLASHMOVIE heard = nullptr, muted = nullptr, cut = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &heard));
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &muted));
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &cut));

    ASSERT_TRUE(player.GetBuffer(heard, 0, &pixels));  // one second of tone
    ASSERT_TRUE(player.GetBuffer(heard, 0, &pixels));  // the same frame again starts nothing
    std::this_thread::sleep_for(1500ms);
    player.SetSoundMute(muted, true);
    ASSERT_TRUE(player.GetBuffer(muted, 0, &pixels));  // silent
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(player.GetBuffer(cut, 0, &pixels));
    std::this_thread::sleep_for(300ms);
    player.SetSoundMute(cut, true);  // stops what plays
    std::this_thread::sleep_for(800ms);

    const std::vector<Burst> b = bursts(played->path(), from);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0].seconds, 1.0, 0.15);
    EXPECT_LT(b[1].seconds, 0.7);
    EXPECT_GT(b[1].seconds, 0.1);
    player.DestroyFlash(&heard);
    player.DestroyFlash(&muted);
    player.DestroyFlash(&cut);
    fs::remove(path);
}

}  // namespace
