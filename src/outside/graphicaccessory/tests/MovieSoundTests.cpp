// A movie's sound heard through the sound layer (SDL's disk driver writes what is played).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "MovieFixtures.h"
#include "graphicaccessory/FlashWrapper.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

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

// What the device played from a byte of its file on, in frames from there: their number, the loud
// stretches of the left channel (split by 100 ms of quiet) and the longest quiet between two loud
// frames.
struct Stretch {
    long first = 0;
    long last = 0;
    double seconds() const { return static_cast<double>(last - first) / kRate; }
};
struct Played {
    long frames = 0;
    std::vector<Stretch> loud;
    long longestQuiet = 0;
    // Frames of quiet after the last loud one (all of them when nothing was loud).
    long quietAtEnd() const { return loud.empty() ? frames : frames - 1 - loud.back().last; }
};

// Follows the device's file from a byte on, reading what it adds at each look.
class Listener {
public:
    explicit Listener(std::uintmax_t from) : m_from(from) {}

    const Played& look() {
        const std::uintmax_t at = m_from + static_cast<std::uintmax_t>(m_p.frames) * 4;
        const std::uintmax_t end = played->end();
        if (end <= at) return m_p;
        std::ifstream in(played->path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at));
        std::vector<char> bytes(static_cast<size_t>(end - at));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const long added = static_cast<long>(in.gcount() / 4);
        for (long i = 0; i < added; ++i) {
            int16_t l;
            std::memcpy(&l, &bytes[static_cast<size_t>(i) * 4], 2);
            const long frame = m_p.frames + i;
            if (std::abs(l) < 2000) continue;
            if (m_last >= 0) m_p.longestQuiet = std::max(m_p.longestQuiet, frame - m_last - 1);
            if (m_last < 0 || frame - m_last > kRate / 10) m_p.loud.push_back({frame, frame});
            m_p.loud.back().last = frame;
            m_last = frame;
        }
        m_p.frames += added;
        return m_p;
    }

    // Waits until what the device played is `done`, by the device's own progress (its frames),
    // however slowly a loaded machine lets it play; the bound is for a stalled device only. False
    // when the bound came first.
    template <class Done>
    bool waitFor(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done(look())) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The byte after the last frame looked at.
    std::uintmax_t at() const { return m_from + static_cast<std::uintmax_t>(m_p.frames) * 4; }

private:
    std::uintmax_t m_from;
    Played m_p;
    long m_last = -1;  // the last loud frame
};

// A listener from where the device has played a fifth of a second of quiet: an earlier test's sound,
// whose last blocks may reach the file a little after it stopped, is behind it. With no device yet
// (the first sound opens it) from the start.
Listener afterQuiet() {
    Listener device(played->end());
    if (played->end() == 0) return device;
    EXPECT_TRUE(device.waitFor([](const Played& p) { return p.quietAtEnd() >= kRate / 5; }))
        << "the device never went quiet";
    return Listener(device.at());
}

// A looping movie's sound goes on across its loop as the movie does, for a caller that steps the
// frames at `pace` (or `quarterSeconds` for the first quarter of the picture's loop, when given).
// The movie (a tone of its whole length, one second) plays until the sound device has played three
// of its lengths since its first frame, by the device's own count of frames: the tone is heard for
// more than two of them (it came round) without a gap. A caller that stops asking for frames may
// hear the sound stop: a try in which the test's thread was held up between two frames for more than
// 0.4 s of sound judges nothing (`judged` stays false).
void playsOnAcrossItsLoop(std::chrono::milliseconds pace, double quarterSeconds, bool& judged) {
    constexpr double kTrackSeconds = 1.0;  // 10 frames at 10 a second
    Listener device = afterQuiet();
    const std::string path = (played->folder() / "looped.mkv").string();
    ASSERT_TRUE(
        quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 32, 24, 10, 10, true));
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &movie));
    player.SetLoop(movie, true);
    int w = 0, h = 0, bits = 0, frames = 0;
    ASSERT_TRUE(player.GetFlashInfo(movie, &w, &h, &bits, &frames));
    ASSERT_GE(frames, 4);
    if (quarterSeconds > 0)
        pace =
            std::chrono::milliseconds(static_cast<int>(1000 * quarterSeconds * kTrackSeconds / (frames / 4)));
    unsigned char* pixels = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 0, &pixels));
    // Counted from the first frame: what the device played while the movie opened is not its sound.
    const long enough = device.look().frames + static_cast<long>(3 * kTrackSeconds * kRate);
    const auto deadline = std::chrono::steady_clock::now() + 60s;  // a bound for a stalled device only
    long asked = device.look().frames, longestBetween = 0;
    for (int n = 1; device.look().frames < enough && std::chrono::steady_clock::now() < deadline; ++n) {
        std::this_thread::sleep_for(pace);  // the caller's pace, not a wait for the program
        const long now = device.look().frames;
        longestBetween = std::max(longestBetween, now - asked);
        asked = now;
        ASSERT_TRUE(player.GetBuffer(movie, n % frames, &pixels));
    }
    player.DestroyFlash(&movie);
    const Played& tone = device.look();
    ASSERT_GE(tone.frames, enough)
        << "the sound device did not play three seconds in a minute, or no sound opened it";
    ASSERT_FALSE(tone.loud.empty()) << "the movie was not heard";
    fs::remove(path);
    if (longestBetween > kRate * 4 / 10) return;
    judged = true;
    EXPECT_GT(static_cast<double>(tone.loud.back().last - tone.loud.front().first) / kRate, 2 * kTrackSeconds)
        << "s of tone: the sound did not come round";
    EXPECT_LT(static_cast<double>(tone.longestQuiet) / kRate, 0.05) << "s of quiet";
}

// Tries until one judges (a few at most).
void playsOnAcrossItsLoop(std::chrono::milliseconds pace, double quarterSeconds) {
    bool judged = false;
    for (int attempt = 0; attempt < 4 && !judged && !::testing::Test::HasFatalFailure(); ++attempt)
        playsOnAcrossItsLoop(pace, quarterSeconds, judged);
    EXPECT_TRUE(judged) << "the test's thread was held up between two frames in every try";
}

// An overlay's player steps one frame every 30 ms; with its drawing on a loaded machine, 36 ms. The
// picture's loop and the sound's differ: the sound used to stop at its end and wait for the first
// frame (0.09-0.34 s of quiet at each loop of a 2 s movie).
TEST(MovieSound, ALoopingMoviesSoundGoesOnAcrossItsLoop) {
    playsOnAcrossItsLoop(36ms, 0);
}

// A caller held up far more (a machine loaded many times over): the first quarter of the picture's
// loop lasts one and a half of the sound's lengths. The sound used to stop at its end there and stay
// silent until the picture's next loop.
TEST(MovieSound, ALoopingMoviesSoundGoesOnForACallerFarBehind) {
    playsOnAcrossItsLoop(0ms, 1.5);
}

// A movie's first frame plays its whole sound once; a muted movie's plays nothing; muting a playing
// movie stops its sound. Each step waits for the device to have played what it is about (by its
// frames), so a loaded machine that plays late only makes the test take longer.
TEST(MovieSound, PlaysFromTheFirstFrameUnlessMuted) {
    Listener device = afterQuiet();
    const std::string path = (played->folder() / "tone.mkv").string();
    ASSERT_TRUE(
        quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 32, 24, 10, 10, true));

    CFlashWrapper player;
    unsigned char* pixels = nullptr;
    HFLASHMOVIE heard = nullptr, muted = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &heard));
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &muted));

    // One second of tone. The same frame asked again, while its picture has not come (a loaded
    // machine: here the caller waits for no picture) and the tone is past half, neither starts it
    // over nor has it come round.
    quandel::setMovieFrameWait(0);
    ASSERT_TRUE(player.GetBuffer(heard, 0, &pixels));
    ASSERT_TRUE(device.waitFor(
        [](const Played& p) { return !p.loud.empty() && p.frames - p.loud[0].first >= kRate * 6 / 10; }));
    ASSERT_TRUE(player.GetBuffer(heard, 0, &pixels));
    quandel::setMovieFrameWait(40);  // the player's own wait again
    ASSERT_TRUE(device.waitFor([](const Played& p) {
        return !p.loud.empty() && p.quietAtEnd() >= kRate / 3;
    })) << "no tone that ended was heard";
    ASSERT_EQ(device.look().loud.size(), 1u);
    EXPECT_NEAR(device.look().loud[0].seconds(), 1.0, 0.15);

    // Nothing is heard for longer than the muted movie's tone would last.
    player.SetSoundMute(muted, true);
    ASSERT_TRUE(player.GetBuffer(muted, 0, &pixels));
    const long mutedAsked = device.look().frames;
    ASSERT_TRUE(device.waitFor([&](const Played& p) { return p.frames >= mutedAsked + kRate * 12 / 10; }));
    EXPECT_EQ(device.look().loud.size(), 1u) << "the muted movie was heard";

    // The mute stops what plays at once: the tone, heard for a fifth of a second, ends within the
    // device's blocks under way and what its file has not yet written (a quarter of a second at
    // most). A try judges only when the mute came at least half a second before the tone's own end,
    // so that a mute left undone would go on past that; a test thread held up longer tries again
    // with a fresh movie.
    bool judged = false;
    for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
        HFLASHMOVIE cut = nullptr;
        ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &cut));
        const std::size_t before = device.look().loud.size();
        ASSERT_TRUE(player.GetBuffer(cut, 0, &pixels));
        ASSERT_TRUE(device.waitFor([&](const Played& p) {
            return p.loud.size() > before && p.frames - p.loud.back().first >= kRate / 5;
        })) << "the first frame started no sound";
        const long toneStart = device.look().loud.back().first;
        player.SetSoundMute(cut, true);
        const long mutedAt = device.look().frames;
        ASSERT_TRUE(device.waitFor([&](const Played& p) { return p.frames >= mutedAt + kRate * 6 / 10; }));
        player.DestroyFlash(&cut);
        if (mutedAt - toneStart > kRate / 2) continue;
        judged = true;
        ASSERT_EQ(device.look().loud.size(), before + 1);
        EXPECT_LE(device.look().loud.back().last, mutedAt + kRate / 4)
            << "the tone went on after the mute at frame " << mutedAt;
    }
    EXPECT_TRUE(judged) << "the test never muted the tone before its end";
    player.DestroyFlash(&heard);
    player.DestroyFlash(&muted);
    fs::remove(path);
}

}  // namespace
