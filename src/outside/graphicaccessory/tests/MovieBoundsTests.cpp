// What a hostile movie may cost: files made here, one per kind of fault seen (many streams, millions
// of tiny packets, a sound track padded to a claimed length, a sound claiming 1 Hz, an SWF inflating
// to hundreds of MB of empty tags), each opened as an overlay (or refused with its one line), played
// and closed. Judged by the figures of the movie's process (its processor time and peak memory, as
// the reaper read them) and by this process's peak; and an open in progress is aborted from another
// thread. A binary of its own, so that no other test's peak hides theirs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MovieFixtures.h"
#include "graphicaccessory/FlashWrapper.h"
#include "support/TimeScale.h"

namespace fs = std::filesystem;
using quandel::test::SwfTag;

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("dova-moviebounds-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return (dir / name).string();
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> manyStreams() {
    std::vector<SwfTag> tags;
    const std::vector<uint8_t> picture = quandel::test::flv1NotCodedPicture(3840, 2160);
    for (int id = 1; id <= 150; ++id) {
        tags.push_back(quandel::test::swfVideoStream(id, 3840, 2160));
        tags.push_back(quandel::test::swfVideoFrame(id, 0, picture));
    }
    return quandel::test::swfFile(tags, true);
}

std::vector<uint8_t> tinyPackets() {
    const std::vector<uint8_t> picture = quandel::test::flv1NotCodedPicture(16, 16);
    return quandel::test::swfFile({quandel::test::swfVideoStream(1, 16, 16)}, true, 25 * 256,
                                  quandel::test::swfVideoFrame(1, 0, picture), 2000000);
}

// One block of sound (2,000 samples of 16-bit PCM at 44100 Hz) in a movie whose last picture is frame
// 65,535 at 1/256 frame a second: 194 days, which the track was padded to.
std::vector<uint8_t> paddedSound() {
    const std::vector<uint8_t> picture = quandel::test::flv1GreyPicture(16, 16);
    std::vector<uint8_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); i += 2) samples[i + 1] = (i / 2) % 100 < 50 ? 0x30 : 0xd0;
    return quandel::test::swfFile({quandel::test::swfVideoStream(1, 16, 16),
                                   {45, {0x3e, 0x3e, 0xd0, 0x07}},  // PCM, 44100 Hz, 16-bit mono
                                   {19, samples},
                                   quandel::test::swfVideoFrame(1, 0, picture),
                                   quandel::test::swfVideoFrame(1, 65535, picture)},
                                  false, 1);
}

// 512 MB of empty tags deflated into a few hundred KB, after a picture.
std::vector<uint8_t> inflationBomb() {
    const std::vector<uint8_t> picture = quandel::test::flv1NotCodedPicture(16, 16);
    return quandel::test::swfFile(
        {quandel::test::swfVideoStream(1, 16, 16), quandel::test::swfVideoFrame(1, 0, picture)}, true,
        25 * 256, SwfTag{43, {}}, 256LL << 20);
}

struct HostileCase {
    const char* what;
    std::function<bool(const std::string&)> write;
    const char* said;  // the one line it gets (after "movie [path] ")
    bool opens;
};

// Each hostile file costs its process at most its open's budget and the frames played (and its
// start), and no more memory than its budget besides what it starts with; the line says why.
TEST(MovieBounds, EachHostileFileIsOpenedOrRefusedWithinItsBudget) {
    const HostileCase cases[] = {
        {"150 streams of 4K pictures", [](const std::string& p) { return writeBytes(p, manyStreams()); },
         "refused: it holds more than 8 streams", false},
        {"2,000,000 tiny packets", [](const std::string& p) { return writeBytes(p, tinyPackets()); },
         "refused: it holds more than 100000 packets", false},
        {"a sound block padded to 194 days",
         [](const std::string& p) { return writeBytes(p, paddedSound()); }, nullptr, true},
        {"a sound claiming 1 Hz",
         [](const std::string& p) { return quandel::test::writeMovieWithSoundRate(p, 1, 44100); },
         "plays without sound: its sound's rate of 1 Hz is no rate a sound has", true},
        {"512 MB of empty tags", [](const std::string& p) { return writeBytes(p, inflationBomb()); },
         "refused: its open took more than 500 ms of processor time", false},
    };
    quandel::takeMovieProcessCosts();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch("hostile.movie");
        ASSERT_TRUE(c.write(path));
        const long before = peakKilobytes();
        CFlashWrapper player;
        HFLASHMOVIE movie = nullptr;
        testing::internal::CaptureStderr();
        const bool opened = player.CreateFlash(path.c_str(), 128, 128, &movie);
        int frames = 0;
        if (opened) {
            player.SetLoop(movie, true);
            ASSERT_TRUE(player.GetFlashInfo(movie, nullptr, nullptr, nullptr, &frames));
            for (int n = 0; n < 60 && player.IsPlaying(movie); ++n) {
                unsigned char* px = nullptr;
                ASSERT_TRUE(player.GetBuffer(movie, n % frames, &px));
            }
            player.DestroyFlash(&movie);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.opens) << log;
        if (c.said) {
            const std::string line = "movie [" + path + "] ";
            bool said = log.find(line + c.said + "\n") != std::string::npos;
            // A sanitizer build reads a file several times slower: the open's time budget may end it
            // before the bound the case is about.
            if (!said && dova::test::timeScale() > 1)
                said = log.find(line + "refused: its open took more than 500 ms of processor time\n") !=
                       std::string::npos;
            EXPECT_TRUE(said) << log;
        }
        // One line of the wrapper's (FFmpeg's own may come beside it).
        std::size_t lines = 0;
        for (std::size_t at = log.find("movie ["); at != std::string::npos; at = log.find("movie [", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.said ? 1u : 0u) << log;
        ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
        const std::vector<quandel::MovieProcessCost> costs = quandel::takeMovieProcessCosts();
        ASSERT_EQ(costs.size(), 1u);
        // The open's budget (500 ms), the process's start and the frames played (a few ms each).
        EXPECT_LT(costs[0].cpuMs, dova::test::scaledMs(1500)) << "ms of processor time";
        // What the process starts with (its libraries: about 30 MB) and its budget of 64 MB. Sanitizer
        // builds (time scale above 1) have shadow memory and no data limit.
        if (dova::test::timeScale() == 1) {
            EXPECT_LT(costs[0].peakKb, 110 * 1024) << "KB at its peak";
            EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "KB more at this process's peak";
        }
        fs::remove(path);
    }
}

// Every process of the machine: its pid, its parent's and its name.
std::map<long, std::pair<long, std::string>> processTable() {
    std::map<long, std::pair<long, std::string>> processes;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, program;
        long ppid = -1;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) program = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) ppid = std::stol(line.substr(5));
        }
        processes[std::stol(name)] = {ppid, program};
    }
    return processes;
}

// The movie processes of this one: those the movie server (a child of this process running the movie
// program) forked.
std::vector<long> movieProcesses() {
    const std::map<long, std::pair<long, std::string>> processes = processTable();
    std::vector<long> found;
    for (const auto& [pid, p] : processes) {
        const auto parent = processes.find(p.first);
        if (p.second == "dova-movie" && parent != processes.end() && parent->second.first == ::getpid() &&
            parent->second.second == "dova-movie")
            found.push_back(pid);
    }
    return found;
}

int movieProcessesLeft() {
    return static_cast<int>(movieProcesses().size());
}

// The movie server: the child of this process running the movie program; 0 when none runs.
pid_t movieServer() {
    for (const auto& [pid, p] : processTable())
        if (p.second == "dova-movie" && p.first == ::getpid()) return static_cast<pid_t>(pid);
    return 0;
}

// Whether a thread of this process sleeps on a futex (a condition variable's wait).
bool waitsOnAFutex(pid_t tid) {
    std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("futex") != std::string::npos;
}

// A movie whose process dies while it plays (a fault, its frame's timer) ends as a frame over its
// budget does: on its last picture, not playing, with one line; closing it is as quick as ever.
TEST(MovieBounds, AMovieWhoseProcessDiesEndsOnItsLastPicture) {
    const std::string path = scratch("clip.mkv");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 64, 32, 10, 10));
    quandel::setMovieFrameWait(10000);
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 64, 32, &movie));
    player.SetLoop(movie, true);
    unsigned char* px = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 4, &px));  // 120 ms: source frame 1
    EXPECT_EQ(quandel::test::frameNumberOf(px, 64, 32), 1);
    const std::vector<long> processes = movieProcesses();
    ASSERT_EQ(processes.size(), 1u);
    ASSERT_EQ(::kill(static_cast<pid_t>(processes[0]), SIGSEGV), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(player.GetBuffer(movie, 7, &px));
    ASSERT_TRUE(player.GetBuffer(movie, 8, &px));
    const std::string log = testing::internal::GetCapturedStderr();
    quandel::setMovieFrameWait(40);
    // The fault's line (a sanitizer build's own handler ends the process without the note).
    EXPECT_TRUE(log == "movie [" + path + "] ended: frame 7: its decoder failed (signal 11)\n" ||
                (dova::test::timeScale() > 1 && log.find("movie [" + path + "] ended: frame 7: ") == 0))
        << log;
    EXPECT_FALSE(player.IsPlaying(movie));
    EXPECT_EQ(quandel::test::frameNumberOf(px, 64, 32), 1);
    player.DestroyFlash(&movie);
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    EXPECT_EQ(movieProcessesLeft(), 0);
    fs::remove(path);
}

// An owner going away while its movie opens: the open of a file that would take seconds (its budget
// made long) ends at once when aborted from another thread, and its process is gone.
TEST(MovieBounds, AnOpenInProgressEndsAtOnceWhenAborted) {
    const std::string path = scratch("bomb.swf");
    ASSERT_TRUE(writeBytes(path, inflationBomb()));
    quandel::setMovieOpenBudget(60000);
    quandel::takeMovieProcessCosts();
    CFlashWrapper player;
    std::atomic<bool> done{false};
    bool opened = true;
    std::chrono::steady_clock::time_point ended;
    std::thread opener([&] {
        HFLASHMOVIE movie = nullptr;
        opened = player.CreateFlash(path.c_str(), 128, 128, &movie);
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    // Its process is at work.
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(10000));
    while (movieProcessesLeft() == 0 && !done && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(done.load()) << "the open ended by itself";
    const auto aborted = std::chrono::steady_clock::now();
    player.AbortOpen();
    opener.join();
    quandel::setMovieOpenBudget(500);
    EXPECT_FALSE(opened);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - aborted).count(),
              dova::test::scaledMs(300))
        << "ms from the abort to the open's end";
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    EXPECT_EQ(movieProcessesLeft(), 0);
    const std::vector<quandel::MovieProcessCost> costs = quandel::takeMovieProcessCosts();
    ASSERT_EQ(costs.size(), 1u);
    EXPECT_TRUE(WIFSIGNALED(costs[0].status) && WTERMSIG(costs[0].status) == SIGKILL);
    HFLASHMOVIE later = nullptr;
    EXPECT_FALSE(player.CreateFlash(path.c_str(), 128, 128, &later));  // every later open fails at once
    fs::remove(path);
}

// The movie system's start starts the movie server, so that a person's first effect does not wait while
// the server loads (seconds on a busy machine). Run in a fresh process, where no movie has started it.
TEST(MovieBounds, TheMovieServerRunsFromTheMovieSystemsStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = movieServer() > 0;
            CFlashWrapper::InitFlashSystem();
            std::_Exit(!before && movieServer() > 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A movie server that does not answer (stopped, or starved on a busy machine) holds no open that is
// aborted: the owner's abort ends it at once, and the process the server forks for it later is ended
// as its answer comes.
TEST(MovieBounds, AnOpenWaitingForAStalledServerEndsAtOnceWhenAborted) {
    const std::string path = scratch("clip-for-server.mkv");
    ASSERT_TRUE(quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 64, 32, 10, 10));
    {
        CFlashWrapper first;  // the server runs from the first movie on
        HFLASHMOVIE movie = nullptr;
        ASSERT_TRUE(first.CreateFlash(path.c_str(), 64, 32, &movie));
        first.DestroyFlash(&movie);
    }
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    quandel::takeMovieProcessCosts();
    const pid_t server = movieServer();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    CFlashWrapper player;
    std::atomic<pid_t> openerTid{0};
    std::atomic<bool> done{false};
    bool opened = true;
    std::chrono::steady_clock::time_point ended;
    testing::internal::CaptureStderr();
    std::thread opener([&] {
        openerTid = ::gettid();
        HFLASHMOVIE movie = nullptr;
        opened = player.CreateFlash(path.c_str(), 64, 32, &movie);
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    // The open has asked the server and waits for its answer.
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(10000));
    while ((openerTid == 0 || !waitsOnAFutex(openerTid)) && !done && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto aborted = std::chrono::steady_clock::now();
    player.AbortOpen();
    opener.join();
    const std::string log = testing::internal::GetCapturedStderr();
    ::kill(server, SIGCONT);
    EXPECT_FALSE(opened);
    EXPECT_NE(log.find("movie [" + path + "] not opened: its open was abandoned"), std::string::npos) << log;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - aborted).count(),
              dova::test::scaledMs(300))
        << "ms from the abort to the open's end";
    // The process the server forked once it went on is ended, the wait for the movie processes
    // waits for it, and nothing is left of it. It is killed as its answer comes; on a busy machine
    // it may have opened the small movie first and ended writing its answer to nobody (SIGPIPE).
    ASSERT_TRUE(quandel::waitForMovieProcesses(dova::test::scaledMs(10000)));
    const std::vector<quandel::MovieProcessCost> costs = quandel::takeMovieProcessCosts();
    ASSERT_EQ(costs.size(), 1u);
    const int status = costs[0].status;
    EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGPIPE))
        << "status " << status;
    EXPECT_EQ(movieProcessesLeft(), 0);
    fs::remove(path);
}

}  // namespace
