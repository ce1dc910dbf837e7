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

// The longest quiet stretch (seconds) of the left channel between its first and its last loud
// frame, from byte `from` on.
double longestQuiet(const std::string& path, std::uintmax_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long last = -1, longest = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l;
        std::memcpy(&l, &bytes[i], 2);
        if (std::abs(l) < 2000) continue;
        const long frame = static_cast<long>(i / 4);
        if (last >= 0) longest = std::max(longest, frame - last - 1);
        last = frame;
    }
    return static_cast<double>(longest) / kRate;
}

// A looping movie's sound goes on across its loop as the movie does. The caller steps the frames as
// an overlay's player does, one every 36 ms (its 30 ms and the drawing, on a loaded machine), so
// the picture's loop lasts longer than the sound's: the sound used to stop at its end and wait for
// the first frame (0.09-0.34 s of quiet at each loop of a 2 s movie). A tone of the movie's whole
// length has no quiet of its own at the loop.
TEST(MovieSound, ALoopingMoviesSoundGoesOnAcrossItsLoop) {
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
    for (int n = 0; n < 3 * frames + 3; ++n) {  // three loops and the start of a fourth
        ASSERT_TRUE(player.GetBuffer(movie, n % frames, &pixels));
        std::this_thread::sleep_for(36ms);
    }
    player.DestroyFlash(&movie);
    EXPECT_LT(longestQuiet(played->path(), from), 0.05) << "s of quiet";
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
