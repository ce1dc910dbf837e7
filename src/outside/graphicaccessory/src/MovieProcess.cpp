// dova-movie: one movie's reading, demuxing and decoding, in a process of its own forked for
// CFlashWrapper by the server this program also is (MovieWire.h says what they say). Before a movie's
// process reads anything it takes its bounds: no
// core file, its memory (RLIMIT_DATA: what it has when it starts plus the budget it was given), a
// processor-time timer for the open (the open's own budget checks come first; the timer ends what
// no check reaches, inside one FFmpeg call) and one for each frame, and it dies with its parent. A
// bound passed ends the process with a note saying which; the wrapper says it in the log.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "MovieDecoder.h"
#include "MovieWire.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DOVA_MOVIE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DOVA_MOVIE_SANITIZED 1
#endif
#endif

namespace wire = quandel::movie::wire;
namespace movie = quandel::movie;

namespace {

volatile sig_atomic_t g_phase = wire::kEndedOpenTime;  // what a timer's signal ends

void note(std::uint8_t ending, std::uint8_t signal) {
    const wire::Note n{ending, signal};
    [[maybe_unused]] const ssize_t w = ::write(wire::kNoteFd, &n, sizeof n);
}

void onTimer(int) {
    note(static_cast<std::uint8_t>(g_phase), 0);
    ::_exit(g_phase);
}

[[maybe_unused]] void onFault(int sig) {
    note(wire::kEndedCrash, static_cast<std::uint8_t>(sig));
    ::_exit(wire::kEndedCrash);
}

void onNoMemory() {
    note(wire::kEndedMemory, 0);
    ::_exit(wire::kEndedMemory);
}

// Bytes of private writable memory the process has now (VmData), the base its budget adds to.
long long dataBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmData: %lld kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

timer_t g_timer{};
bool g_haveTimer = false;

// Ends the process (g_phase says why) once it has used ms more of processor time; ms < 0 disarms.
void armTimer(long long ms) {
    if (!g_haveTimer) return;
    itimerspec spec{};
    if (ms >= 0) {
        ms = std::max(ms, 1LL);
        spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    }
    timer_settime(g_timer, 0, &spec, nullptr);
}

bool readAll(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* buffer, std::size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// FFmpeg's messages: the first few of this movie, then one saying the rest are not shown (a damaged
// movie can have the decoder say "illegal dc" millions of times).
void ffmpegMessage(void* avcl, int level, const char* format, va_list args) {
    static int said = 0;
    constexpr int kMost = 20;
    if (level > av_log_get_level() || said > kMost) return;
    if (++said > kMost) {
        std::fputs("dova-movie: further FFmpeg messages of this movie are not shown\n", stderr);
        return;
    }
    av_log_default_callback(avcl, level, format, args);
}

}  // namespace

// One movie, its descriptors in place (MovieWire.h): returns its exit status.
int runMovie(const wire::ForkRequest& asked) {
    const long long memoryBudget = asked.memoryBudget;
    movie::OpenRequest request;
    request.budgetMs = asked.openBudgetMs;
    request.width = asked.width;
    request.height = asked.height;
    request.areaWidth = asked.areaWidth;
    request.areaHeight = asked.areaHeight;
    const pid_t parent = ::getppid();
    // Dies with the server that forked it (which ends with the program).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 0;

    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::set_new_handler(onNoMemory);
#ifndef DOVA_MOVIE_SANITIZED
    // The sanitizers reserve terabytes of address space of their own: no data limit can apply there.
    if (memoryBudget > 0) {
        const auto most = static_cast<rlim_t>(dataBytes() + memoryBudget);
        const rlimit data{most, most};
        ::setrlimit(RLIMIT_DATA, &data);
    }
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, onFault);
#else
    (void)memoryBudget;
#endif
    struct sigaction onXcpu {};
    onXcpu.sa_handler = onTimer;
    ::sigaction(SIGXCPU, &onXcpu, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;
    g_haveTimer = timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &g_timer) == 0;
    av_log_set_callback(ffmpegMessage);

    // The open: its budget's own checks, then the timer a little after it.
    g_phase = wire::kEndedOpenTime;
    armTimer(request.budgetMs + 100);
    struct stat st {};
    if (::fstat(wire::kMovieFd, &st) != 0 || st.st_size <= 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* file = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, wire::kMovieFd, 0);
    if (file == MAP_FAILED) return 1;
    movie::OpenInfo info;
    std::vector<int16_t> track;
    std::unique_ptr<movie::MovieDecoder> decoder =
        movie::openMovie(static_cast<const uint8_t*>(file), size, request, info, track);
    armTimer(-1);
    ::munmap(file, size);
    ::close(wire::kMovieFd);
    if (!track.empty() && !writeAll(wire::kTrackFd, track.data(), track.size() * sizeof(int16_t)))
        track.clear();
    ::close(wire::kTrackFd);
    wire::OpenReply reply;
    reply.opened = static_cast<std::int32_t>(info.opened);
    reply.width = info.width;
    reply.height = info.height;
    reply.frameCount = info.frameCount;
    reply.ownWidth = info.ownWidth;
    reply.ownHeight = info.ownHeight;
    reply.claimedWidth = info.claimedWidth;
    reply.claimedHeight = info.claimedHeight;
    reply.silencedRate = info.silencedRate;
    reply.trackSamples = track.size();
    reply.spentMs = info.spentMs;
    std::vector<int16_t>().swap(track);
    if (!writeAll(wire::kSocketFd, &reply, sizeof reply) || !decoder) return 0;

    // The frames, one request at a time, into the slot the wrapper is not showing.
    const std::size_t frameBytes = movie::frameBytes(info.width, info.height);
    const std::size_t slot = wire::slotBytes(frameBytes);
    uint8_t* frames = nullptr;
    std::vector<int16_t> wave;
    for (;;) {
        wire::FrameRequest ask;
        if (!readAll(wire::kSocketFd, &ask, sizeof ask)) return 0;  // the wrapper closed the movie
        if (!frames) {
            if (::fstat(wire::kFramesFd, &st) != 0 || static_cast<std::size_t>(st.st_size) < 2 * slot)
                return 1;
            void* shared = ::mmap(nullptr, 2 * slot, PROT_READ | PROT_WRITE, MAP_SHARED, wire::kFramesFd, 0);
            if (shared == MAP_FAILED) return 1;
            frames = static_cast<uint8_t*>(shared);
        }
        if (ask.slot != 0 && ask.slot != 1) return 1;
        g_phase = wire::kEndedFrameTime;
        armTimer(2LL * std::max(ask.budgetMs, 0) + 250);
        wave.clear();
        long long took = 0;
        bool madePicture = false;
        const movie::Made made =
            decoder->make(ask.frame, ask.budgetMs, ask.record != 0,
                          frames + static_cast<std::size_t>(ask.slot) * slot, wave, took, madePicture);
        armTimer(-1);
        wire::FrameReply answer;
        answer.id = ask.id;
        answer.made = static_cast<std::int32_t>(made);
        answer.madePicture = madePicture ? 1 : 0;
        answer.tookMs = took;
        answer.waveBytes = static_cast<std::uint32_t>(wave.size() * sizeof(int16_t));
        if (!writeAll(wire::kSocketFd, &answer, sizeof answer) ||
            (answer.waveBytes && !writeAll(wire::kSocketFd, wave.data(), answer.waveBytes)))
            return 0;
        if (made == movie::Made::OverBudget) return 0;  // the movie ended: nothing more to make
    }
}

namespace {

void sendMessage(const wire::ServerMessage& m, int fdToPass) {
    msghdr msg{};
    iovec iov{const_cast<wire::ServerMessage*>(&m), sizeof m};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fdToPass >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fdToPass, sizeof(int));
    }
    while (::sendmsg(wire::kControlFd, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Tells of every movie process that ended, without waiting.
void reapEnded() {
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t pid = ::wait4(-1, &status, WNOHANG, &usage);
        if (pid <= 0) return;
        wire::ServerMessage m;
        m.kind = wire::ServerMessage::Ended;
        m.pid = pid;
        m.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        m.peakKb = usage.ru_maxrss;
        m.status = status;
        sendMessage(m, -1);
    }
}

int serve() {
    ::syscall(SYS_close_range, wire::kControlFd + 1, ~0U, 0);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &children, nullptr);
    const int ended = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd fds[2] = {{wire::kControlFd, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 100) < 0 && errno != EINTR) return 1;
        if (ended >= 0 && (fds[1].revents & POLLIN)) {
            signalfd_siginfo info;
            while (::read(ended, &info, sizeof info) > 0) {
            }
        }
        reapEnded();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        wire::ForkRequest asked;
        iovec iov{&asked, sizeof asked};
        alignas(cmsghdr) char control[CMSG_SPACE(5 * sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(wire::kControlFd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // the program closed its end: its movies' processes end with their sockets
        int passed[5] = {-1, -1, -1, -1, -1};
        int count = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
                std::memcpy(passed, CMSG_DATA(c), static_cast<std::size_t>(std::min(count, 5)) * sizeof(int));
            }
        wire::ServerMessage reply;
        reply.kind = wire::ServerMessage::Forked;
        reply.id = asked.id;
        reply.pid = -1;
        int pidfd = -1;
        if (n == static_cast<ssize_t>(sizeof asked) && count == 5) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The movie's descriptors as 3..7, nothing else of the server's.
                int high[5];
                for (int i = 0; i < 5; ++i) high[i] = ::fcntl(passed[i], F_DUPFD, 100);
                ::syscall(SYS_close_range, 3, 99, 0);
                for (int i = 0; i < 5; ++i) {
                    ::dup2(high[i], wire::kMovieFd + i);
                    ::close(high[i]);
                }
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::_exit(runMovie(asked));
            }
            if (pid > 0) {
                reply.pid = pid;
                pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            }
        }
        for (int i = 0; i < std::min(count, 5); ++i) ::close(passed[i]);
        sendMessage(reply, pidfd);
        if (pidfd >= 0) ::close(pidfd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--server") == 0) return serve();
    std::fprintf(stderr, "dova-movie: started by CFlashWrapper only\n");
    return 2;
}
