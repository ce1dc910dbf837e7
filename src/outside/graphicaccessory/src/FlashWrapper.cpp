// CFlashWrapper: each movie is read, demuxed and decoded by a process of its own (dova-movie,
// MovieProcess.cpp, over MovieDecoder.cpp), started with posix_spawn and handed the movie's bytes in
// a memfd; its frames come back through shared memory (two slots: the one shown and the one being
// made), its sound track through a memfd and its recorded sound with each frame's answer. The
// process runs under its own memory and processor-time bounds; an open that passes them refuses the
// movie with one line saying why, a process that dies while playing ends its movie on the picture it
// has, and closing a movie kills its process, which a reaper thread waits for.
#include "graphicaccessory/FlashWrapper.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MovieDecoder.h"
#include "MovieSound.h"
#include "MovieWire.h"

extern char** environ;

namespace quandel {

namespace wire = movie::wire;

namespace {

using movie::kWaveCapacity;
// A movie file larger than this is refused before it is read.
constexpr off_t kMaxMovieBytes = off_t{1} << 30;
// The processor time a movie's frame may take to decode and scale; a frame that takes longer ends
// its movie. Processor time of the movie's process, not the clock: a loaded machine that preempts it
// ends nothing. Checked between the packets a frame needs, and a timer at twice it ends the process
// when one FFmpeg call holds it.
std::atomic<int> g_frameBudgetMs{500};
// How long a caller waits for the frame it asked for: about one frame step. A frame that takes longer
// is not waited for; the caller shows the last picture made.
std::atomic<int> g_frameWaitMs{40};
std::atomic<int> g_openBudgetMs{500};
std::atomic<long long> g_memoryBudget{64LL << 20};
// The clock's bound on an open, for a process that uses no processor time (stopped): the open's
// budget is processor time, and a loaded machine may take many times as long to give it.
constexpr int kOpenClockLimitMs = 30000;

std::atomic<bool> g_record{false};
std::mutex g_waveMutex;
std::deque<char> g_wave;

void appendWave(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_waveMutex);
    if (size >= kWaveCapacity) {
        g_wave.assign(data + (size - kWaveCapacity), data + size);
        return;
    }
    const std::size_t over = g_wave.size() + size > kWaveCapacity ? g_wave.size() + size - kWaveCapacity : 0;
    g_wave.erase(g_wave.begin(), g_wave.begin() + static_cast<std::ptrdiff_t>(over));
    g_wave.insert(g_wave.end(), data, data + size);
}

std::atomic<FlashWrapperMaker> g_flashMaker{nullptr};

// The movie program: DOVA_MOVIE_PROCESS when set, else dova-movie beside this library.
const std::string& movieProgram() {
    static const std::string path = [] {
        if (const char* set = std::getenv("DOVA_MOVIE_PROCESS"); set && *set) return std::string(set);
        Dl_info info{};
        std::string dir = ".";
        if (::dladdr(reinterpret_cast<void*>(&movieProgram), &info) && info.dli_fname) {
            const std::string lib = info.dli_fname;
            const std::size_t slash = lib.rfind('/');
            if (slash != std::string::npos) dir = lib.substr(0, slash);
        }
        return dir + "/dova-movie";
    }();
    return path;
}

// The movie server's environment: this program's, with malloc asked to back its large blocks with
// huge pages. Every movie process is a fresh fork whose decoder tables (a few MB for a picture of
// 4K) are first touched there; page by page that was most of an open's time, in huge pages a few
// faults. A tunable given by the person's own GLIBC_TUNABLES comes later and wins.
std::vector<std::string> serverEnvironment() {
    constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
    std::vector<std::string> env;
    bool tuned = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("GLIBC_TUNABLES=", 0) == 0) {
            entry = std::string("GLIBC_TUNABLES=") + kTunable + ":" + entry.substr(15);
            tuned = true;
        }
        env.push_back(std::move(entry));
    }
    if (!tuned) env.push_back(std::string("GLIBC_TUNABLES=") + kTunable);
    return env;
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads size bytes, waiting for each part at most untilMs (steady clock); false at the end of the
// stream, on an error or past the time.
bool readFully(int fd, void* buffer, std::size_t size, long long untilMs) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        pollfd pfd{fd, POLLIN, 0};
        const long long left = untilMs - nowMs();
        if (left < 0) return false;
        const int r = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, std::size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The note a process that ended itself left (ending 0: none).
wire::Note readNote(int fd) {
    wire::Note note;
    if (fd < 0) return note;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::read(fd, &note, sizeof note) != static_cast<ssize_t>(sizeof note)) note = {};
    return note;
}

// A descriptor moved above the ones the process is given, close-on-exec.
int high(int fd) {
    if (fd < 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 16);
    ::close(fd);
    return moved;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int pidfdKill(int pidfd) {
    return pidfd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)) : -1;
}

// The one server process that forks the movies' processes (MovieWire.h), started with the movie
// system (else at the first movie), and the thread that hears from it: which process a request made, and what
// each one cost once it ended (the server reaps them at once; no caller waits for it). Never freed, so that
// it outlives every static at the program's end; the server ends when the program does (its socket closes).
class MovieServer {
public:
    static MovieServer& get() {
        static MovieServer* const server = new MovieServer;
        return *server;
    }

    // A process for one movie from the descriptors (movie, socket, frames, track, note); its pid and a
    // pidfd to end it by, or -1. Gives up when abort is set (wake() tells it) or the server does not
    // answer; a process forked for an answer given up is ended as the answer comes.
    pid_t fork(const wire::ForkRequest& request, const int (&fds)[5], const std::atomic<bool>& abort,
               int& pidfd, std::string& why) {
        pidfd = -1;
        std::shared_ptr<Link> link = connect(why);
        if (!link) return -1;
        wire::ForkRequest asked = request;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            asked.id = ++m_nextId;
        }
        msghdr msg{};
        iovec iov{&asked, sizeof asked};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(c), fds, sizeof fds);
        ssize_t sent = -1;
        {
            std::lock_guard<std::mutex> lk(link->sendLock);
            do {
                sent = ::sendmsg(link->fd, &msg, MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
        }
        if (sent != static_cast<ssize_t>(sizeof asked)) {
            why = "the movie server is gone";
            return -1;
        }
        std::unique_lock<std::mutex> lk(m_lock);
        m_changed.wait_for(lk, std::chrono::milliseconds(kOpenClockLimitMs),
                           [&] { return m_forked.count(asked.id) > 0 || link->dead || abort.load(); });
        if (!m_forked.count(asked.id)) {
            if (!link->dead) m_abandoned.insert(asked.id);
            why = abort.load() ? "its open was abandoned" : "the movie server did not answer";
            return -1;
        }
        const auto [pid, fd] = m_forked[asked.id];
        m_forked.erase(asked.id);
        pidfd = fd;
        if (pid <= 0) why = "the movie server could not fork";
        return pid;
    }

    // Starts the server now, so that the first movie's open does not wait for it to load its libraries.
    bool start(std::string& why) { return connect(why) != nullptr; }

    // Wakes a fork() waiting for the server, to see its abort.
    void wake() {
        std::lock_guard<std::mutex> lk(m_lock);
        m_changed.notify_all();
    }

    // The process is ended or ending: waitIdle waits for it.
    void ending(pid_t pid) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_live.count(pid)) m_ending.insert(pid);
    }

    std::vector<MovieProcessCost> take() {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<MovieProcessCost> out;
        out.swap(m_costs);
        return out;
    }

    bool waitIdle(int ms) {
        std::unique_lock<std::mutex> lk(m_lock);
        // An open given up before the server answered has a process coming, which ends as it comes.
        return m_changed.wait_for(lk, std::chrono::milliseconds(ms),
                                  [&] { return m_ending.empty() && m_abandoned.empty(); });
    }

private:
    struct Link {
        int fd = -1;
        bool dead = false;  // under the server's lock
        std::mutex sendLock;
        ~Link() { closeFd(fd); }
    };

    std::shared_ptr<Link> connect(std::string& why) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_link && !m_link->dead) return m_link;
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            why = "no socket for the movie server";
            return nullptr;
        }
        const int mine = high(pair[0]);
        const int theirs = high(pair[1]);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_adddup2(&actions, theirs, wire::kControlFd);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string program = movieProgram();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--server"), nullptr};
        std::vector<std::string> envStrings = serverEnvironment();
        std::vector<char*> env;
        for (std::string& e : envStrings) env.push_back(e.data());
        env.push_back(nullptr);
        pid_t pid = -1;
        const int r = ::posix_spawn(&pid, argv[0], &actions, &attr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(theirs);
        if (r != 0 || mine < 0) {
            why = "its program " + program + " cannot start (" + std::strerror(r) + ")";
            ::close(mine);
            return nullptr;
        }
        auto link = std::make_shared<Link>();
        link->fd = mine;
        try {
            std::thread([this, link, pid] { listen(link, pid); }).detach();
        } catch (const std::system_error&) {
            ::kill(pid, SIGKILL);
            why = "no thread to hear the movie server";
            return nullptr;
        }
        m_link = link;
        return link;
    }

    void listen(std::shared_ptr<Link> link, pid_t serverPid) {
        for (;;) {
            wire::ServerMessage m;
            iovec iov{&m, sizeof m};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(link->fd, &msg, MSG_CMSG_CLOEXEC);
            if (n < 0 && errno == EINTR) continue;
            int passed = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    std::memcpy(&passed, CMSG_DATA(c), sizeof(int));
            std::lock_guard<std::mutex> lk(m_lock);
            if (n != static_cast<ssize_t>(sizeof m)) {
                // The server is gone: its processes were reaped by the system, never by us.
                closeFd(passed);
                link->dead = true;
                m_live.clear();
                m_ending.clear();
                m_abandoned.clear();
                m_changed.notify_all();
                int status = 0;
                ::waitpid(serverPid, &status, 0);
                return;
            }
            if (m.kind == wire::ServerMessage::Forked && m_abandoned.erase(m.id)) {
                // Nobody waits for this process: it ends now and is reported as it is reaped.
                if (passed >= 0) pidfdKill(passed);
                closeFd(passed);
                if (m.pid > 0) {
                    m_live.insert(m.pid);
                    m_ending.insert(m.pid);
                }
            } else if (m.kind == wire::ServerMessage::Forked) {
                // Live from here: its end, which may come before the open that asked for it wakes, is
                // the next message about it.
                if (m.pid > 0) m_live.insert(m.pid);
                m_forked[m.id] = {m.pid, passed};
            } else {
                closeFd(passed);
                m_live.erase(m.pid);
                m_ending.erase(m.pid);
                MovieProcessCost cost;
                cost.pid = m.pid;
                cost.cpuMs = m.cpuMs;
                cost.peakKb = static_cast<long>(m.peakKb);
                cost.status = m.status;
                if (m_costs.size() < 1024) m_costs.push_back(cost);
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::shared_ptr<Link> m_link;
    uint64_t m_nextId = 0;
    std::map<uint64_t, std::pair<pid_t, int>> m_forked;
    std::set<uint64_t> m_abandoned;  // asked for, no longer waited for
    std::set<pid_t> m_live;
    std::set<pid_t> m_ending;
    std::vector<MovieProcessCost> m_costs;
};

// The movie's bytes in a memfd of their own; -1 when the file is missing, empty or too large.
int movieBytes(const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat st {};
    int out = -1;
    if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxMovieBytes)
        out = ::memfd_create("dova-movie-file", MFD_CLOEXEC);
    off_t left = out >= 0 ? st.st_size : 0;
    while (out >= 0 && left > 0) {
        const ssize_t n = ::sendfile(out, in, nullptr, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            closeFd(out);
        else
            left -= n;
    }
    ::close(in);
    return out;
}

std::string describeEnd(const wire::Note& note) {
    switch (note.ending) {
        case wire::kEndedMemory:
            return "needed more memory than its budget";
        case wire::kEndedCrash:
            return "its decoder failed (signal " + std::to_string(note.signal) + ")";
        default:
            return "its decoder ended unexpectedly";
    }
}

}  // namespace

struct FlashMovie {
    std::string path;
    int width = 0;
    int height = 0;
    int frameCount = 1;
    bool loop = true;
    std::atomic<bool> mute{false};
    bool ended = false;
    bool stopped = false;       // ended for good, looping or not (its process may end it)
    bool soundStopped = false;  // the caller stopped the sound of a stopped movie
    int shownFrame = -1;
    int askedFrame = -1;                // the frame the caller asked for last, shown or not yet
    std::unique_ptr<MovieSound> sound;  // the audible track; null without one
    std::vector<uint8_t> blank;         // the frames of a movie with nothing decodable

    // The movie's process and what it shares; none for a movie with nothing decodable.
    pid_t child = -1;
    int pidfd = -1;  // ends the process whatever pid it has by then
    int sock = -1;
    int note = -1;
    uint8_t* shared = nullptr;
    std::size_t sharedBytes = 0;
    std::size_t slot = 0;
    int shownSlot = 0;
    bool waiting = false;  // a request is out
    wire::FrameRequest asked;
    uint64_t nextId = 0;
    std::vector<char> waveScratch;

    ~FlashMovie() { endProcess(); }

    uint8_t* pixels() { return shared ? shared + static_cast<std::size_t>(shownSlot) * slot : blank.data(); }

    // Kills the process and hands it to the reaper; the last picture stays readable until the movie
    // is closed.
    void endProcess() {
        if (child > 0) {
            pidfdKill(pidfd);
            MovieServer::get().ending(child);
            child = -1;
        }
        closeFd(pidfd);
        closeFd(sock);
        closeFd(note);
        waiting = false;
        if (shared && shared != MAP_FAILED) ::munmap(shared, sharedBytes);
        shared = nullptr;
    }

    // Ends the movie on its picture: its process is gone or must go. The picture shown stays.
    void endOnPicture(const std::string& why) {
        std::fprintf(stderr, "movie [%s] ended: %s\n", path.c_str(), why.c_str());
        stopped = true;
        if (shared) {
            blank.assign(
                shared + static_cast<std::size_t>(shownSlot) * slot,
                shared + static_cast<std::size_t>(shownSlot) * slot + movie::frameBytes(width, height));
        }
        endProcess();
    }

    // The process ended while a frame was asked of it: says why, from its note.
    void processDied(int frame) {
        const wire::Note n = readNote(note);
        if (n.ending == wire::kEndedFrameTime)
            endOnPicture("frame " + std::to_string(frame) + " took more than " +
                         std::to_string(2 * std::max(asked.budgetMs, 0) + 250) +
                         " ms of processor time, over its budget of " + std::to_string(asked.budgetMs) +
                         " ms");
        else
            endOnPicture("frame " + std::to_string(frame) + ": " + describeEnd(n));
    }

    // Takes the answer to the request out, waiting until untilMs at most; true when taken.
    bool takeAnswer(long long untilMs) {
        pollfd pfd{sock, POLLIN, 0};
        for (;;) {
            const long long left = untilMs - nowMs();
            const int r = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            break;
        }
        wire::FrameReply answer;
        // The answer is written whole once the frame is made: a short bound for the rest of it.
        const long long partBound = nowMs() + 2000;
        if (!readFully(sock, &answer, sizeof answer, partBound) || answer.id != asked.id ||
            answer.waveBytes > kWaveCapacity || answer.waveBytes % 2 != 0) {
            processDied(asked.frame);
            return true;
        }
        waveScratch.resize(answer.waveBytes);
        if (answer.waveBytes && !readFully(sock, waveScratch.data(), answer.waveBytes, partBound)) {
            processDied(asked.frame);
            return true;
        }
        waiting = false;
        if (answer.waveBytes) appendWave(waveScratch.data(), answer.waveBytes);
        if (answer.madePicture) shownSlot = asked.slot;
        if (answer.made == static_cast<int32_t>(movie::Made::OverBudget)) {
            endOnPicture("frame " + std::to_string(asked.frame) + " took " + std::to_string(answer.tookMs) +
                         " ms, over its budget of " + std::to_string(asked.budgetMs) + " ms");
        }
        return true;
    }

    // The caller's side of a frame: asks the process for it and waits a little; takes the newest
    // picture made, whichever frame it shows.
    void fetch(int frame) {
        const long long until = nowMs() + std::max(0, g_frameWaitMs.load());
        if (waiting) {
            if (!takeAnswer(until)) return;  // still making an earlier frame
            if (stopped) return;
            if (asked.frame == frame) {
                shownFrame = frame;
                return;
            }
        }
        asked.id = ++nextId;
        asked.frame = frame;
        asked.slot = 1 - shownSlot;
        asked.budgetMs = g_frameBudgetMs.load();
        asked.record = g_record.load() && !mute.load() ? 1 : 0;
        if (!writeFully(sock, &asked, sizeof asked)) {
            processDied(frame);
            return;
        }
        waiting = true;
        if (takeAnswer(until) && !stopped) shownFrame = frame;
    }
};

namespace {

// One open's process and the descriptors the wrapper keeps of it.
struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int sock = -1;
    int frames = -1;
    int track = -1;
    int note = -1;
    ~Spawned() {
        closeFd(pidfd);
        closeFd(sock);
        closeFd(frames);
        closeFd(track);
        closeFd(note);
    }
};

// Has the movie server fork a process for the bytes in movieFd; false (with a line) when it cannot.
bool spawnMovie(const std::string& path, int movieFd, int width, int height, int areaW, int areaH,
                const std::atomic<bool>& abort, Spawned& out) {
    int pair[2] = {-1, -1};
    int notes[2] = {-1, -1};
    int childSock = -1, childNote = -1;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        out.sock = pair[0];
        childSock = pair[1];
    }
    if (::pipe2(notes, O_CLOEXEC) == 0) {
        out.note = notes[0];
        childNote = notes[1];
    }
    out.frames = ::memfd_create("dova-movie-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    out.track = ::memfd_create("dova-movie-track", MFD_CLOEXEC);
    bool ok = out.sock >= 0 && childSock >= 0 && out.note >= 0 && childNote >= 0 && out.frames >= 0 &&
              out.track >= 0;
    std::string why = "no descriptors for its process";
    if (ok) {
        // The memory it may have besides what it starts with: the budget and the pictures it shows
        // (at its own size: as large as a 4K picture may be, twice, the decoder's and the scaler's).
        const long long shown =
            width > 0 && height > 0 ? static_cast<long long>(width) * height : movie::kMaxDecodePixels;
        const long long budget = g_memoryBudget.load();
        wire::ForkRequest request;
        request.memoryBudget = budget > 0 ? budget + 2 * shown * 4 : 0;
        request.openBudgetMs = std::max(0, g_openBudgetMs.load());
        request.width = width;
        request.height = height;
        request.areaWidth = areaW;
        request.areaHeight = areaH;
        const int fds[5] = {movieFd, childSock, out.frames, out.track, childNote};
        out.pid = MovieServer::get().fork(request, fds, abort, out.pidfd, why);
        ok = out.pid > 0;
    }
    if (!ok) std::fprintf(stderr, "movie [%s] not opened: %s\n", path.c_str(), why.c_str());
    closeFd(childSock);
    closeFd(childNote);
    return ok;
}

std::string refusal(const wire::OpenReply& reply, const wire::Note& note, int openBudgetMs) {
    using movie::Opened;
    switch (static_cast<Opened>(reply.opened)) {
        case Opened::PicturesTooLarge:
            return "its pictures of " + std::to_string(reply.claimedWidth) + "x" +
                   std::to_string(reply.claimedHeight) + " are larger than a movie may have";
        case Opened::OverTime:
            return "its open took more than " + std::to_string(openBudgetMs) + " ms of processor time";
        case Opened::OverMemory:
            return "its open needed more than its memory budget";
        case Opened::TooManyStreams:
            return "it holds more than " + std::to_string(movie::kMaxStreams) + " streams";
        case Opened::TooManyPackets:
            return "it holds more than " + std::to_string(movie::kMaxPackets) + " packets";
        case Opened::PacketsTooLarge:
            return "its packets take more than " + std::to_string(movie::kMaxPacketBytes >> 20) + " MB";
        default:
            break;
    }
    if (note.ending == wire::kEndedOpenTime)
        return "its open took more than " + std::to_string(openBudgetMs) + " ms of processor time";
    if (note.ending == wire::kEndedMemory) return "its open needed more than its memory budget";
    if (note.ending == wire::kEndedCrash)
        return "its decoder failed while opening it (signal " + std::to_string(note.signal) + ")";
    return {};
}

}  // namespace

void setMovieFrameBudget(int milliseconds) {
    g_frameBudgetMs.store(milliseconds);
}

void setMovieFrameWait(int milliseconds) {
    g_frameWaitMs.store(milliseconds);
}

void setMovieOpenBudget(int milliseconds) {
    g_openBudgetMs.store(milliseconds);
}

void setMovieMemoryBudget(long long bytes) {
    g_memoryBudget.store(std::max(0LL, bytes));
}

std::vector<MovieProcessCost> takeMovieProcessCosts() {
    return MovieServer::get().take();
}

bool waitForMovieProcesses(int milliseconds) {
    return MovieServer::get().waitIdle(milliseconds);
}

void setFlashWrapperMaker(FlashWrapperMaker maker) {
    g_flashMaker.store(maker);
}

CFlashWrapper* newFlashWrapper() {
    const FlashWrapperMaker maker = g_flashMaker.load();
    return maker ? maker() : new CFlashWrapper;
}

}  // namespace quandel

using quandel::FlashMovie;

bool CFlashWrapper::InitFlashSystem() {
    // Loading the server's libraries takes a quarter of a second of processor time, seconds on a busy
    // machine: it happens now, beside the program's start, not under a person's first effect.
    std::string why;
    if (!quandel::MovieServer::get().start(why))
        std::fprintf(stderr, "movie server not started: %s\n", why.c_str());
    return true;
}

bool CFlashWrapper::UninitFlashSystem() {
    return true;
}

bool CFlashWrapper::SetRecord(bool on) {
    quandel::g_record.store(on);
    return true;
}

bool CFlashWrapper::GetGlobalWaveBuffer(char* buffer, int& size) {
    if (size < 0) return false;
    std::lock_guard<std::mutex> lock(quandel::g_waveMutex);
    auto& wave = quandel::g_wave;
    if (!buffer) {
        size = static_cast<int>(wave.size());
        return true;
    }
    const std::size_t n = std::min(wave.size(), static_cast<std::size_t>(size));
    std::copy_n(wave.begin(), n, buffer);
    wave.erase(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(n));
    size = static_cast<int>(n);
    return true;
}

bool CFlashWrapper::CheckFlashOcxVersion(int) {
    return true;
}

bool CFlashWrapper::CreateFlash(const char* path, int width, int height, HFLASHMOVIE* movie) {
    namespace wire = quandel::movie::wire;
    using quandel::movie::Opened;
    if (!movie) return false;
    *movie = nullptr;
    if (!path || openAborted()) return false;
    const int bytes = quandel::movieBytes(path);
    if (bytes < 0) return false;
    quandel::Spawned child;
    const bool started =
        quandel::spawnMovie(path, bytes, width, height, m_ownAreaWidth, m_ownAreaHeight, m_abortOpen, child);
    ::close(bytes);
    if (!started) return false;
    {
        std::lock_guard<std::mutex> lk(m_openingLock);
        m_opening.push_back(child.pidfd);
    }
    // An abort from now on kills the process; one that came before is seen here.
    if (openAborted()) quandel::pidfdKill(child.pidfd);
    wire::OpenReply reply;
    const int openBudgetMs = std::max(0, quandel::g_openBudgetMs.load());
    const bool answered =
        quandel::readFully(child.sock, &reply, sizeof reply, quandel::nowMs() + quandel::kOpenClockLimitMs) &&
        reply.magic == wire::kMagic;
    {
        std::lock_guard<std::mutex> lk(m_openingLock);
        m_opening.erase(std::remove(m_opening.begin(), m_opening.end(), child.pidfd), m_opening.end());
    }
    const Opened opened = answered ? static_cast<Opened>(reply.opened) : Opened::NotAMovie;
    auto dropChild = [&] {
        quandel::pidfdKill(child.pidfd);
        quandel::MovieServer::get().ending(child.pid);
        child.pid = -1;
    };
    if (openAborted()) {
        dropChild();
        return false;
    }
    if (opened != Opened::Movie && opened != Opened::Transparent) {
        const wire::Note note = answered ? wire::Note{} : quandel::readNote(child.note);
        const std::string why = quandel::refusal(reply, note, openBudgetMs);
        if (!why.empty()) std::fprintf(stderr, "movie [%s] refused: %s\n", path, why.c_str());
        dropChild();
        return false;
    }
    auto m = std::make_unique<FlashMovie>();
    m->path = path;
    m->width = reply.width;
    m->height = reply.height;
    m->frameCount = std::max(1, reply.frameCount);
    const std::size_t frameBytes = quandel::movie::frameBytes(m->width, m->height);
    if (reply.ownWidth > 0)
        std::fprintf(stderr, "movie [%s] plays at %dx%d: its own size of %dx%d is more than it shows\n", path,
                     m->width, m->height, reply.ownWidth, reply.ownHeight);
    if (opened == Opened::Transparent) {
        std::fprintf(stderr, "unsupported movie [%s]\n", path);
        dropChild();
        m->blank.assign(frameBytes, 0);
        *movie = m.release();
        return true;
    }
    if (reply.silencedRate > 0)
        std::fprintf(stderr,
                     "movie [%s] plays without sound: its sound's rate of %d Hz is no rate a sound has\n",
                     path, reply.silencedRate);
    // The sound track, written before the answer.
    constexpr std::size_t kMostTrackBytes = quandel::movie::kMaxTrackSamples * sizeof(int16_t);
    struct stat st {};
    if (reply.trackSamples > 0 && ::fstat(child.track, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) == reply.trackSamples * sizeof(int16_t) &&
        static_cast<std::size_t>(st.st_size) <= kMostTrackBytes) {
        std::vector<int16_t> track(reply.trackSamples);
        if (::pread(child.track, track.data(), static_cast<std::size_t>(st.st_size), 0) == st.st_size)
            m->sound = std::make_unique<quandel::MovieSound>(std::move(track));
    }
    // The frames' two slots, sized and sealed before the process maps them.
    m->slot = wire::slotBytes(frameBytes);
    m->sharedBytes = 2 * m->slot;
    if (::ftruncate(child.frames, static_cast<off_t>(m->sharedBytes)) != 0 ||
        ::fcntl(child.frames, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        std::fprintf(stderr, "movie [%s] not opened: no memory for its frames\n", path);
        dropChild();
        return false;
    }
    void* shared = ::mmap(nullptr, m->sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, child.frames, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "movie [%s] not opened: no memory for its frames\n", path);
        dropChild();
        return false;
    }
    m->shared = static_cast<uint8_t*>(shared);
    m->child = child.pid;
    child.pid = -1;
    m->pidfd = child.pidfd;
    child.pidfd = -1;
    m->sock = child.sock;
    child.sock = -1;
    m->note = child.note;
    child.note = -1;
    *movie = m.release();
    return true;
}

void CFlashWrapper::SetOwnSizeArea(int width, int height) {
    m_ownAreaWidth = std::max(0, width);
    m_ownAreaHeight = std::max(0, height);
}

bool CFlashWrapper::GetFlashInfo(HFLASHMOVIE movie, int* width, int* height, int* bitsPerPixel,
                                 int* frameCount) {
    if (!movie) return false;
    if (width) *width = movie->width;
    if (height) *height = movie->height;
    if (bitsPerPixel) *bitsPerPixel = 32;
    if (frameCount) *frameCount = movie->frameCount;
    return true;
}

bool CFlashWrapper::GetBuffer(HFLASHMOVIE movie, int frame, unsigned char** pixels) {
    if (!movie || !pixels) return false;
    const int count = movie->frameCount;
    frame = std::max(frame, 0);
    if (frame >= count) frame = movie->loop ? frame % count : count - 1;
    // The sound plays from its start each time the caller asks for the first frame again (not the
    // same ask repeated while a loaded machine is late with its picture). A looping
    // movie's sound is set to come round by itself from a quarter of each loop on, so that it goes
    // on across the loop point however late a loaded caller reaches it (it is then left where it
    // is, unless far out of step); a caller that stops asking for frames hears at most one more loop.
    // A caller slowed down so much that the track nears its end while the picture is still in the
    // first quarter of its loop has the track come round from its half on, once past the first frame
    // (a caller that asks for the first frame only hears the track once).
    if (movie->sound && !movie->mute && !movie->stopped) {
        if (frame == 0 && movie->askedFrame != 0) movie->sound->playFromStart(movie->loop);
        movie->sound->wrapAround(movie->loop &&
                                 (frame >= count / 4 || (frame > 0 && movie->sound->pastHalf())));
    }
    movie->askedFrame = frame;
    if (movie->child > 0 && frame != movie->shownFrame && !movie->stopped) movie->fetch(frame);
    movie->ended = movie->stopped || (!movie->loop && frame == count - 1);
    if (movie->stopped && !movie->soundStopped) {
        if (movie->sound) movie->sound->stop();
        movie->soundStopped = true;
    }
    *pixels = movie->pixels();
    return true;
}

void CFlashWrapper::SetLoop(HFLASHMOVIE movie, bool loop) {
    if (!movie) return;
    movie->loop = loop;
    if (loop && !movie->stopped) movie->ended = false;
}

void CFlashWrapper::SetSoundMute(HFLASHMOVIE movie, bool mute) {
    if (!movie) return;
    movie->mute = mute;
    if (mute && movie->sound) movie->sound->stop();
}

bool CFlashWrapper::IsPlaying(HFLASHMOVIE movie) {
    return movie && !movie->ended && !movie->stopped;
}

void CFlashWrapper::AbortOpen() {
    m_abortOpen.store(true);
    quandel::MovieServer::get().wake();
    std::lock_guard<std::mutex> lk(m_openingLock);
    for (const int pidfd : m_opening) quandel::pidfdKill(pidfd);
}

void CFlashWrapper::DestroyFlash(HFLASHMOVIE* movie) {
    if (!movie) return;
    delete *movie;
    *movie = nullptr;
}
