// A recording is on disk while it records: its file grows as the pictures come (with or without
// sound), and a recording process killed outright leaves a file that plays to within a few
// seconds of the kill, in every container the recorder writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "support/TimeScale.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kKillAtMs = 20000;
constexpr int kLookEveryMs = 5000;
constexpr double kFps = 25.0;
// What a kill may cost: the sound's allowed lag behind the pictures, a second between flushes
// (or fragments), and the encoder's queue on a busy machine.
constexpr double kMayLoseSeconds = 5.0;

struct Recording {
    const char* name;
    const char* kind;
    bool sound;
};

struct Child {
    std::string name;
    std::string kind;
    bool sound = false;
    std::string path;
    pid_t pid = -1;
    int out = -1;  // the child's standard output
    std::string pending;
    int recordedMs = 0;
    std::vector<std::pair<int, std::int64_t>> sizes;  // recording time (ms), file size then
    bool killed = false;
    int status = 0;
};

bool spawnChild(Child& c) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args{RECORDING_CHILD, c.path, c.kind, c.sound ? "sound" : "silent",
                                  std::to_string(kKillAtMs / 1000 + 30)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    c.out = fds[0];
    return true;
}

std::int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// Takes the child's "recorded <ms>" lines; at every 5 s of recording the file's size is noted,
// and at 20 s the child is killed.
void takeOutput(Child& c) {
    char buf[512];
    const ssize_t got = ::read(c.out, buf, sizeof buf);
    if (got <= 0) {
        ::close(c.out);
        c.out = -1;
        return;
    }
    c.pending.append(buf, static_cast<std::size_t>(got));
    for (std::size_t nl; (nl = c.pending.find('\n')) != std::string::npos;) {
        const std::string line = c.pending.substr(0, nl);
        c.pending.erase(0, nl + 1);
        if (line.rfind("recorded ", 0) != 0 || c.killed) continue;
        c.recordedMs = std::atoi(line.c_str() + 9);
        if (c.recordedMs % kLookEveryMs == 0) c.sizes.emplace_back(c.recordedMs, sizeOf(c.path));
        if (c.recordedMs >= kKillAtMs) {
            ::kill(c.pid, SIGKILL);
            c.killed = true;
        }
    }
}

// The child was killed 20 s in; its file grew each time it was looked at and plays to within
// a few seconds of the kill, the sound track (silence without a microphone) along with it.
void expectPlaysUpToTheKill(const Child& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.killed) << "the child recorded only " << c.recordedMs << " ms";
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == SIGKILL);
    std::string seen;
    for (const auto& [ms, size] : c.sizes) seen += " " + std::to_string(ms) + " ms: " + std::to_string(size);
    ASSERT_EQ(c.sizes.size(), static_cast<std::size_t>(kKillAtMs / kLookEveryMs)) << seen;
    EXPECT_GT(c.sizes.front().second, 0) << seen;
    for (std::size_t i = 1; i < c.sizes.size(); ++i)
        EXPECT_GT(c.sizes[i].second, c.sizes[i - 1].second) << seen;

    const DecodedFile d = decodeFile(c.path);
    ASSERT_TRUE(d.ok) << d.error;
    const double pictureSeconds = static_cast<double>(d.frames.size()) / kFps;
    EXPECT_GE(pictureSeconds, kKillAtMs / 1000.0 - kMayLoseSeconds) << seen;
    EXPECT_LE(pictureSeconds, kKillAtMs / 1000.0 + 1.0);
    ASSERT_GT(d.sampleRate, 0);
    const double soundSeconds = static_cast<double>(d.samples.size()) / d.sampleRate;
    EXPECT_GE(soundSeconds, pictureSeconds - 2.5) << "pictures " << pictureSeconds;
    const std::uint8_t* p = d.pixel(d.frames.size() / 2, d.width / 2, d.height / 4);
    EXPECT_GT(p[0], 180) << "the pictures are the child's";
}

}  // namespace

TEST(RecorderKill, TheFileGrowsWhileRecordingAndAKilledRecordingPlaysUpToSecondsBeforeTheKill) {
    const fs::path dir = fs::temp_directory_path() / ("dova_recorder_kill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The record bar's types without a microphone, the MPEG default also with one, and the
    // QuickTime family the recorder also writes. All record side by side.
    const Recording recordings[] = {
        {"silent.mpg", "9", false},  {"silent.avi", "8", false}, {"silent.flv", "10", false},
        {"silent.3gp", "11", false}, {"silent.mp4", "8", false}, {"silent.mov", "10", false},
        {"sound.mpg", "9", true},    {"sound.3gp", "11", true},
    };
    std::vector<Child> children(std::size(recordings));
    for (std::size_t i = 0; i < children.size(); ++i) {
        Child& c = children[i];
        c.name = recordings[i].name;
        c.kind = recordings[i].kind;
        c.sound = recordings[i].sound;
        c.path = (dir / c.name).string();
        ASSERT_TRUE(spawnChild(c)) << c.name;
    }
    // 20 s of recording in real time; a busy machine's child may fall behind, never this far.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(kKillAtMs + 40000));
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Child*> open;
        for (Child& c : children)
            if (c.out >= 0) {
                fds.push_back({c.out, POLLIN, 0});
                open.push_back(&c);
            }
        if (fds.empty() || std::chrono::steady_clock::now() > deadline) break;
        if (::poll(fds.data(), fds.size(), 500) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) takeOutput(*open[i]);
    }
    for (Child& c : children) {
        if (!c.killed) ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, &c.status, 0);
        if (c.out >= 0) ::close(c.out);
    }
    for (const Child& c : children) expectPlaysUpToTheKill(c);
    fs::remove_all(dir);
}
