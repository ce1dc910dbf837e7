// What CFlashWrapper and its movie process (dova-movie) say to each other. The process is started
// with these descriptors: the movie's bytes (a memfd the wrapper filled), a stream socket for the
// messages below, the frames' shared memory (a memfd the wrapper sizes and seals after the open: two
// slots of frameBytes rounded up to pages), the sound track's memfd (the process writes the samples)
// and a pipe for the one note a process that ends itself leaves (why it ended).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quandel::movie::wire {

constexpr int kMovieFd = 3;
constexpr int kSocketFd = 4;
constexpr int kFramesFd = 5;
constexpr int kTrackFd = 6;
constexpr int kNoteFd = 7;
constexpr std::uint32_t kMagic = 0x31564f4d;  // "MOV1"

// The movie processes are forked by one server process (dova-movie --server, started once with its
// control socket, a SOCK_SEQPACKET socket, as descriptor 3): starting a program with FFmpeg's
// libraries costs tens to hundreds of ms of processor time, a fork of the started one a few ms. The
// server answers each ForkRequest (with the five descriptors above in SCM_RIGHTS) with Forked (and a
// pidfd of the process), and tells of each process it reaped with Ended. It ends when the wrapper's
// end of the socket closes.
constexpr int kControlFd = 3;

struct ForkRequest {
    std::uint64_t id = 0;
    std::int64_t memoryBudget = 0;  // bytes beyond what the process starts with; 0: none
    std::int32_t openBudgetMs = 500;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t areaWidth = 0;
    std::int32_t areaHeight = 0;
    std::int32_t reserved = 0;
};

struct ServerMessage {
    enum Kind : std::uint32_t { Forked = 1, Ended = 2 };
    std::uint32_t kind = Forked;
    std::int32_t pid = 0;    // Forked: -1 when the fork failed
    std::uint64_t id = 0;    // Forked: the request's
    std::int64_t cpuMs = 0;  // Ended: its processor time (user and system)
    std::int64_t peakKb = 0;
    std::int32_t status = 0;  // Ended: its wait status
    std::int32_t reserved = 0;
};

struct OpenReply {
    std::uint32_t magic = kMagic;
    std::int32_t opened = 0;  // movie::Opened
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frameCount = 1;
    std::int32_t ownWidth = 0;
    std::int32_t ownHeight = 0;
    std::int32_t claimedWidth = 0;
    std::int32_t claimedHeight = 0;
    std::int32_t silencedRate = 0;
    std::uint64_t trackSamples = 0;  // written to the track's memfd before this reply
    std::int64_t spentMs = 0;
};

// The wrapper asks for one frame at a time and asks again only once answered.
struct FrameRequest {
    std::uint64_t id = 0;
    std::int32_t frame = 0;
    std::int32_t slot = 0;  // 0 or 1: the one the wrapper is not showing
    std::int32_t budgetMs = 500;
    std::int32_t record = 0;
};

struct FrameReply {
    std::uint64_t id = 0;
    std::int32_t made = 0;         // movie::Made
    std::int32_t madePicture = 0;  // the slot holds a new picture
    std::int64_t tookMs = 0;
    std::uint32_t waveBytes = 0;  // recorded sound following this reply (16-bit mono 44100 Hz)
    std::uint32_t reserved = 0;
};

// Why a movie process ended itself, and the status it exits with.
enum Ending : std::uint8_t {
    kEndedOpenTime = 70,   // its open passed its processor time (the timer behind the open's budget)
    kEndedFrameTime = 71,  // a frame passed its processor time (the timer behind the frame's budget)
    kEndedMemory = 72,     // an allocation failed where it cannot be refused (its memory budget)
    kEndedCrash = 73,      // a fault signal (note.signal)
};

struct Note {
    std::uint8_t ending = 0;
    std::uint8_t signal = 0;
};

// The bytes of one frame slot in the shared memory: whole pages.
inline std::size_t slotBytes(std::size_t frameBytes) {
    constexpr std::size_t kPage = 4096;
    return (frameBytes + kPage - 1) / kPage * kPage;
}

}  // namespace quandel::movie::wire
