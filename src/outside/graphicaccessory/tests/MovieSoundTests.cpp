// A movie's sound heard through the sound layer (SDL's disk driver writes what is played).
#include <gtest/gtest.h>

#include <unistd.h>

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

// Loud stretches of the left channel of a 16-bit stereo file, split by 100 ms of quiet.
std::vector<Burst> bursts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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

TEST(MovieSound, PlaysFromTheFirstFrameUnlessMuted) {
    const fs::path dir = fs::temp_directory_path() / ("dova-moviesound-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string played = (dir / "played.raw").string();
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    const std::string path = (dir / "tone.mkv").string();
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

    const std::vector<Burst> b = bursts(played);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0].seconds, 1.0, 0.15);
    EXPECT_LT(b[1].seconds, 0.7);
    EXPECT_GT(b[1].seconds, 0.1);
    player.DestroyFlash(&heard);
    player.DestroyFlash(&muted);
    player.DestroyFlash(&cut);
    fs::remove_all(dir);
}

}  // namespace
